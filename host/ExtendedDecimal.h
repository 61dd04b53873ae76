#pragma once

#include <cstdint>
#include <string_view>

namespace host {

// The extended-precision (64-bit significand) value nearest to
// significand × 10^scale, ties to even: the one correct rounding of a decimal
// text that every later rounding to a 64-bit real starts from. `significand`
// holds decimal digits only, without a sign. Too large gives +infinity; too
// small gives a subnormal or zero, rounded the same way.
//
// The C++ library's own long double parsing cannot be used for this: the
// Windows toolchain's parses at 64-bit real precision only.
long double extendedFromDecimal(std::string_view significand, std::int64_t scale);

}  // namespace host
