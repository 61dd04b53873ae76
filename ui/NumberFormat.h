#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The two number formats of the window's edits. Pure text rules: nothing here
// consults the C library's locale, so the result never depends on the process
// locale; the decimal separator is always passed in.
namespace ui {

// A copy count: leading spaces, an optional sign, then decimal digits up to the
// end of the text (the value must lie in -2147483647..2147483647); or "$" and
// hexadecimal digits, at most eight significant, read as a 32-bit
// two's-complement value ("$FFFFFFFF" is -1). A sign may stand before "$" and
// negates that value modulo 2^32 ("-$10" is -16, "-$80000000" stays
// -2147483648). No trailing spaces, no other characters.
std::optional<std::int32_t> parseWholeNumber(std::string_view text);

// A coordinate or an angle: optional leading and trailing spaces, an optional
// sign, digits with at most one `decimalSeparator` (UTF-8; "." when empty),
// and an optional exponent "E"/"e", its own optional sign and digits that may
// be missing ("1e" and "1e+" are 1). The mantissa needs a digit or the
// separator: a lone separator is 0, while an empty or all-space text, or a
// lone sign, is not a number. The value is rounded to extended precision first
// and then stored as a 64-bit real; a value too large for a 64-bit real is not
// a number, one too small for it becomes zero.
std::optional<double> parseDecimalNumber(std::string_view text, std::string_view decimalSeparator);

}  // namespace ui
