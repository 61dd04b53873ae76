/*
 * Turns failed COM calls into HostError and remembers once the editor's server has gone. A failed
 * HRESULT enters throwCallError, which prefers the server's own description, then asks
 * isServerGone, and otherwise builds a text with describeHresult. Finding the server gone sets a
 * process-wide flag; together with the opt-in of leaveObjectsOfAVanishedEditor it turns
 * objectsAreReleased false, which ComDispatch and Apartment ask in their destructors. The two text
 * conversions at the end serve the other COM code as well.
 */
#include "host/com/ComErrors.h"

// The platform headers, windows.h first.
#include <windows.h>
// clang-format off
#include <ole2.h>
#include <oleauto.h>
// clang-format on

#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

#include "host/HostError.h"
#include "text/Utf16.h"

namespace host::com {
namespace {

struct KnownCode {
  HRESULT hr;
  const char* meaning;
};

// clang-format off
constexpr KnownCode kKnownCodes[] = {
    {DISP_E_UNKNOWNNAME, "unknown name"},
    {DISP_E_MEMBERNOTFOUND, "member not found"},
    {DISP_E_TYPEMISMATCH, "type mismatch"},
    {DISP_E_BADPARAMCOUNT, "wrong number of arguments"},
    {DISP_E_PARAMNOTOPTIONAL, "argument not optional"},
    {DISP_E_PARAMNOTFOUND, "argument not found"},
    {DISP_E_NONAMEDARGS, "named arguments not supported"},
    {DISP_E_OVERFLOW, "out of present range"},
    {DISP_E_BADVARTYPE, "bad variable type"},
    {DISP_E_EXCEPTION, "exception occurred"},
    {DISP_E_UNKNOWNINTERFACE, "unknown interface"},
    {DISP_E_BADINDEX, "invalid index"},
    {E_NOTIMPL, "not implemented"},
    {E_INVALIDARG, "invalid argument"},
    {E_OUTOFMEMORY, "out of memory"},
    {E_FAIL, "unspecified error"},
    {E_NOINTERFACE, "no such interface supported"},
    {E_ACCESSDENIED, "access denied"},
    {REGDB_E_CLASSNOTREG, "class not registered"},
    {CO_E_CLASSSTRING, "invalid class string"},
    {CO_E_SERVER_EXEC_FAILURE, "server execution failed"},
    {CO_E_NOTINITIALIZED, "CoInitialize has not been called"},
    {RPC_E_WRONG_THREAD, "called from the wrong thread"},
};
// clang-format on

// The RPC errors as HRESULTs (HRESULT_FROM_WIN32 is no constant expression).
constexpr HRESULT fromRpcStatus(unsigned long status) {
  // The status fills the low 16 bits below the Win32 facility: 1722, which is 0x6BA, becomes
  // 0x800706BA.
  return static_cast<HRESULT>(0x80070000UL | status);
}
constexpr HRESULT kServerUnavailable = fromRpcStatus(RPC_S_SERVER_UNAVAILABLE);
constexpr HRESULT kCallFailed = fromRpcStatus(RPC_S_CALL_FAILED);
constexpr HRESULT kCallFailedNotExecuted = fromRpcStatus(RPC_S_CALL_FAILED_DNE);

// Both flags only go from false to true, so once objectsAreReleased has answered false it stays
// false for the rest of the process.
std::atomic<bool> gLeaveObjectsOfAVanishedEditor{false};
std::atomic<bool> gEditorGone{false};

// The flag is set before the throw, so handles destroyed while the exception unwinds already find
// the editor gone.
[[noreturn]] void throwServerGone(long hr) {
  gEditorGone = true;
  throw HostError(serverGoneText(hr));
}

}  // namespace

void leaveObjectsOfAVanishedEditor() {
  gLeaveObjectsOfAVanishedEditor = true;
}

bool objectsAreReleased() {
  return !(gLeaveObjectsOfAVanishedEditor && gEditorGone);
}

// Decides by the code alone. A code missing from this list is reported as an ordinary failed call
// and leaves gEditorGone unset, so objects go on being released.
bool isServerGone(long hr) {
  switch (static_cast<HRESULT>(hr)) {
    case RPC_E_DISCONNECTED:
    case RPC_E_SERVER_DIED:
    case RPC_E_SERVER_DIED_DNE:
    case CO_E_OBJNOTCONNECTED:
    case kServerUnavailable:
    case kCallFailed:
    case kCallFailedNotExecuted:
      return true;
    default:
      return false;
  }
}

std::string systemMessage(long hr) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the buffer
  // parameter, hence the cast of &text. IGNORE_INSERTS leaves placeholders such as %1 as they
  // stand, since no arguments are passed for them.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) return {};
  // The system's buffer must go back through LocalFree, also when the conversion below throws.
  const std::unique_ptr<wchar_t, decltype(&LocalFree)> owned(text, &LocalFree);
  std::u16string_view view(reinterpret_cast<const char16_t*>(text), length);
  while (!view.empty() && (view.back() <= u' ' || view.back() == u'.')) view.remove_suffix(1);
  return ourText(view);
}

std::string serverGoneText(long hr) {
  std::string text = systemMessage(hr);
  return text.empty() ? std::string(kEditorClosed) : text;
}

std::string describeHresult(long hr) {
  // Ten characters and the terminating zero fit: "0x" and eight hex digits.
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08lX", static_cast<unsigned long>(hr));
  for (const KnownCode& k : kKnownCodes)
    if (k.hr == hr) return std::string(buf) + " (" + k.meaning + ")";
  return buf;
}

void throwCallError(long hr, std::string_view member, EXCEPINFO* info, unsigned argError,
                    unsigned argCount) {
  // Each path below ends in a throw. The order matters: the server's exception information is used
  // up first, then a vanished server is recognised, and what remains gets the general text.
  const std::string name(member);
  if (hr == DISP_E_EXCEPTION && info != nullptr) {
    if (info->pfnDeferredFillIn != nullptr) info->pfnDeferredFillIn(info);
    std::string description;
    if (info->bstrDescription != nullptr)
      description =
          ourText(std::u16string_view(reinterpret_cast<const char16_t*>(info->bstrDescription),
                                      SysStringLen(info->bstrDescription)));
    // The server's own code, when it gave one, says more than DISP_E_EXCEPTION, and may itself
    // mean that the server is gone.
    const HRESULT code = info->scode != 0 ? info->scode : hr;
    SysFreeString(info->bstrSource);
    SysFreeString(info->bstrDescription);
    SysFreeString(info->bstrHelpFile);
    // The caller's structure must not keep pointers to the strings just freed.
    info->bstrSource = info->bstrDescription = info->bstrHelpFile = nullptr;
    if (!description.empty()) throw HostError(description);
    if (isServerGone(code)) throwServerGone(code);
    throw HostError("the editor failed the call of " + name + " without a description (HRESULT " +
                    describeHresult(code) + ")");
  }
  if (isServerGone(hr)) throwServerGone(hr);
  std::string where;
  // Invoke counts from the last argument, so the position is turned round: of 3 arguments,
  // argError 0 is argument 3 and argError 2 is argument 1. The bound keeps the unsigned
  // subtraction from wrapping and names no argument where there are none, as in a name lookup.
  if ((hr == DISP_E_TYPEMISMATCH || hr == DISP_E_PARAMNOTFOUND) && argError < argCount)
    where = ", argument " + std::to_string(argCount - argError);
  throw HostError("the editor failed the call of " + name + where + " (HRESULT " +
                  describeHresult(hr) + ")");
}

std::u16string editorText(std::string_view utf8) {
  std::optional<std::u16string> wide = text::toUtf16(utf8, text::Mode::Lossless);
  if (!wide) throw HostError("a text that is not valid UTF-8 cannot be passed to the editor");
  return std::move(*wide);
}

std::string ourText(std::u16string_view utf16) {
  // Under the lossless rule every UTF-16 text has a UTF-8 form.
  return text::toUtf8(utf16, text::Mode::Lossless).value();
}

}  // namespace host::com
