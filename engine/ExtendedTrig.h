#pragma once

namespace engine {

struct CosSin {
  long double cos;
  long double sin;
};

// Cosine and sine in extended precision, the same on every build and almost
// always correctly rounded. Neither C library serves: the Windows
// toolchain's cosl and sinl are the x87 instructions, which reduce by a
// 66-bit pi and lose hundreds of units in the last place near the multiples
// of a quarter turn, and the Linux one is now and then a unit off, which
// about once in fifty thousand points shows in the stored 64-bit real.
CosSin cosSin(long double x);

}  // namespace engine
