#pragma once

#include <string>
#include <string_view>

namespace host::com {

// Text crosses to the platform as UTF-16 and comes back as UTF-8, without
// loss either way: a lone surrogate, which UTF-16 text may hold but UTF-8
// cannot, travels as the three bytes its code point would take (the usual
// "WTF-8" extension), so it comes back as it went. Embedded NULs are kept.
std::u16string toUtf16(std::string_view utf8);
std::string toUtf8(std::u16string_view utf16);

}  // namespace host::com
