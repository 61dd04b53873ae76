#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "host/com/Utf16.h"

namespace ui::win32 {

// The window's texts are UTF-8; the platform's wide calls take UTF-16
// (wchar_t is 16 bits on this platform).
inline std::wstring widen(std::string_view utf8) {
  const std::u16string wide = host::com::toUtf16(utf8);
  return std::wstring(wide.begin(), wide.end());
}

inline std::string narrow(std::wstring_view utf16) {
  return host::com::toUtf8(std::u16string(utf16.begin(), utf16.end()));
}

// A window's whole text, UTF-8.
inline std::string windowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  return narrow(text);
}

}  // namespace ui::win32
