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

// The report of an editor that has gone away, the same as on the
// cross-process transport.
inline constexpr const char* kEditorClosed = "the editor closed the connection";

// Whether the HRESULT says the server process is gone or unreachable.
bool isServerGone(long hr);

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
