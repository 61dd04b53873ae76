#pragma once

namespace engine {

struct CosSin {
  long double cos;
  long double sin;
};

// Cosine and sine in extended precision. The Linux C library reduces any
// argument exactly; the Windows toolchain's cosl and sinl are the x87
// instructions, which reduce by a 66-bit pi and lose hundreds of units in the
// last place near the multiples of a quarter turn. There the argument is
// reduced here first, so both builds place the same points.
CosSin cosSin(long double x);

}  // namespace engine
