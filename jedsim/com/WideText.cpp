/*
 * Converts by calling the platform twice: first for the size, then into a string of exactly that
 * size. The error flags make the first call return 0 for invalid input, such as a lone surrogate,
 * so the second sees only text that has passed.
 */
#include "jedsim/com/WideText.h"

#include <climits>

namespace jedsim::com {

std::optional<std::string> toUtf8(std::wstring_view text) {
  // Answered here because the platform call returns 0 for a zero length, which below means invalid
  // text.
  if (text.empty()) return std::string();
  if (text.size() > INT_MAX) return std::nullopt;
  const int n = static_cast<int>(text.size());
  const int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), n, nullptr, 0,
                                        nullptr, nullptr);
  if (bytes <= 0) return std::nullopt;
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), n, out.data(), bytes, nullptr,
                      nullptr);
  return out;
}

std::optional<std::wstring> toWide(std::string_view text) {
  if (text.empty()) return std::wstring();
  if (text.size() > INT_MAX) return std::nullopt;
  const int n = static_cast<int>(text.size());
  const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), n, nullptr, 0);
  if (units <= 0) return std::nullopt;
  std::wstring out(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), n, out.data(), units);
  return out;
}

// The caller owns the result; empty text gives an empty BSTR, not nullptr, unless memory runs out.
BSTR newBstr(std::string_view text) {
  const auto wide = toWide(text);
  if (!wide || wide->size() > UINT_MAX) return nullptr;
  return SysAllocStringLen(wide->data(), static_cast<UINT>(wide->size()));
}

}  // namespace jedsim::com
