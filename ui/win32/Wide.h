#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "host/HostError.h"
#include "text/Utf16.h"

namespace ui::win32 {

// The window's texts are UTF-8; the platform's wide calls take UTF-16. A
// text the user typed, or one the editor gave, comes back unchanged.
inline std::wstring widen(std::string_view utf8) {
  std::optional<std::wstring> wide = text::toWide(utf8, text::Mode::Lossless);
  if (!wide) throw host::HostError("a text that is not valid UTF-8 cannot be shown");
  return std::move(*wide);
}

inline std::string narrow(std::wstring_view utf16) {
  // Under the lossless rule every UTF-16 text has a UTF-8 form.
  return text::toUtf8(utf16, text::Mode::Lossless).value();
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
