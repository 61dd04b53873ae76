#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace ui::win32 {

// The user's decimal character (UTF-8) as the regional settings hold it now,
// empty when they give none. The user's own value is read from the registry,
// where a change made by another program (the regional settings page) shows
// at once; the locale call, which Wine answers from a copy each process keeps
// from its start, is only the fallback for a user who has no such value.
std::string userDecimalSeparator();

// The decimal character held by a key laid out as the user's international
// settings (HKCU\Control Panel\International); none when the value is
// missing, empty or not a string.
std::optional<std::wstring> decimalValueIn(HKEY international);

}  // namespace ui::win32
