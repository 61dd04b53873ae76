#pragma once

// What a failed call reports. Windows only.

// The platform headers, windows.h first.
#include <windows.h>
// clang-format off
#include <ole2.h>
#include <oleauto.h>
// clang-format on

#include <string>
#include <string_view>

namespace host::com {

// The report of an editor that has gone away when the platform has no text
// for the code, the same as on the cross-process transport.
inline constexpr const char* kEditorClosed = "the editor closed the connection";

// Whether the HRESULT says the server process is gone or unreachable.
bool isServerGone(long hr);

// The platform's own text for an error code, as its default error report
// shows it: the system's message with the line end and the closing full
// stops taken off (the report puts its own full stop back). Empty when the
// system has no message for the code.
std::string systemMessage(long hr);

// What a call to a vanished editor reports: the platform's text for the
// code, or kEditorClosed where it has none.
std::string serverGoneText(long hr);

// A program that reaches one editor for its whole run says so at its start.
// Once a call of such a program has found the editor's server gone, every
// release of an object of that editor fails to return its reference to the
// server, and the platform reports each failure (under Wine, an error line
// apiece on the program's console), whether the object is released on its
// own or when the apartment is left. Its objects are then left to the
// process's end, which reclaims them. A process that serves or reaches one
// server after another (the tests) keeps releasing every object.
void leaveObjectsOfAVanishedEditor();
// False once a call found the editor gone, in a program that said the above.
bool objectsAreReleased();

// "0x80020006 (unknown name)": the code and, where known, what it means.
std::string describeHresult(long hr);

// The HostError for a failed GetIDsOfNames or Invoke of `member`. For
// DISP_E_EXCEPTION the exception information is filled in first if the
// server deferred that, its description is taken unchanged and its texts
// are freed. `argError` is the position Invoke named for a type mismatch
// or a missing argument, counted from the last argument.
[[noreturn]] void throwCallError(long hr, std::string_view member, EXCEPINFO* info,
                                 unsigned argError, unsigned argCount);

// Text on its way to the editor and back, under the lossless rule of
// text/Utf16.h: what the editor gave comes back to it unchanged. Bytes that
// are no text at all are refused with a HostError.
std::u16string editorText(std::string_view utf8);
std::string ourText(std::u16string_view utf16);

}  // namespace host::com
