#include "host/com/ComLocale.h"

// clang-format off
#include <windows.h>
// clang-format on

#include <string>

namespace host::com {
namespace {

// One locale text in UTF-8; empty when the platform has none.
std::string localeText(LCID lcid, LCTYPE type) {
  wchar_t wide[16] = {};
  const int n = GetLocaleInfoW(lcid, type, wide, 16);
  if (n <= 1) return {};
  char utf8[64] = {};
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, wide, n - 1, utf8, sizeof utf8, nullptr, nullptr);
  return std::string(utf8, bytes > 0 ? static_cast<std::size_t>(bytes) : 0);
}

}  // namespace

NumberChars localeNumberChars(std::uint32_t lcid) {
  NumberChars chars;
  if (std::string s = localeText(lcid, LOCALE_SDECIMAL); !s.empty()) chars.decimal = s;
  if (std::string s = localeText(lcid, LOCALE_STHOUSAND); !s.empty()) chars.thousands = s;
  if (std::string s = localeText(lcid, LOCALE_SCURRENCY); !s.empty()) chars.currency = s;
  return chars;
}

}  // namespace host::com

namespace host {

NumberChars userNumberChars() {
  return com::localeNumberChars(LOCALE_USER_DEFAULT);
}

}  // namespace host
