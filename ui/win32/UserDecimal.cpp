#include "ui/win32/UserDecimal.h"

#include <string_view>

#include "ui/win32/Wide.h"

namespace ui::win32 {

std::optional<std::wstring> decimalValueIn(HKEY international) {
  // The platform allows three characters; room for more, and a longer value
  // is one the platform never writes.
  wchar_t buffer[16] = {};
  DWORD bytes = sizeof buffer;
  if (RegGetValueW(international, nullptr, L"sDecimal", RRF_RT_REG_SZ, nullptr, buffer, &bytes) !=
      ERROR_SUCCESS)
    return std::nullopt;
  // The byte count includes the closing zero.
  const std::size_t length = bytes / sizeof(wchar_t);
  if (length <= 1) return std::nullopt;
  return std::wstring(buffer, length - 1);
}

namespace {

std::optional<std::wstring> registryDecimal() {
  HKEY international = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Control Panel\\International", 0, KEY_QUERY_VALUE,
                    &international) != ERROR_SUCCESS)
    return std::nullopt;
  std::optional<std::wstring> value = decimalValueIn(international);
  RegCloseKey(international);
  return value;
}

std::optional<std::wstring> localeDecimal() {
  wchar_t buffer[8] = {};
  const int got = GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, buffer, 8);
  // The count includes the closing zero.
  if (got <= 1) return std::nullopt;
  return std::wstring(buffer, static_cast<std::size_t>(got - 1));
}

}  // namespace

std::string userDecimalSeparator() {
  std::optional<std::wstring> point = registryDecimal();
  if (!point) point = localeDecimal();
  return point ? narrow(*point) : std::string();
}

}  // namespace ui::win32
