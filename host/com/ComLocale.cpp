#include "host/com/ComLocale.h"

// clang-format off
#include <windows.h>
// clang-format on

#include <string>
#include <string_view>

#include "text/Utf16.h"

namespace host::com {
namespace {

// One locale text in UTF-8; empty when the platform has none.
std::string localeText(LCID lcid, LCTYPE type) {
  wchar_t wide[16] = {};
  const int n = GetLocaleInfoW(lcid, type, wide, 16);
  if (n <= 1) return {};
  return text::toUtf8(std::wstring_view(wide, static_cast<std::size_t>(n - 1)),
                      text::Mode::Lossless)
      .value();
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
