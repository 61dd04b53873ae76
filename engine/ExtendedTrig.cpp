#include "engine/ExtendedTrig.h"

#include <cmath>

namespace engine {

namespace {
using ext = long double;

// pi/2 in three parts: two of 32 significant bits, so that n times either is
// exact for any quarter-turn count n below 2^32, and the rest to 64 bits.
constexpr ext kHalfPi1 = 0xc90fdaa2p-31L;
constexpr ext kHalfPi2 = 0x85a308d3p-65L;
constexpr ext kHalfPi3 = 0x98cc51701b839a25p-132L;
constexpr ext kTwoOverPi = 0xa2f9836e4e44152ap-64L;

// A value as an unevaluated sum hi + lo, |lo| below half a unit of hi: about
// 128 significant bits from 64-bit arithmetic, enough that the one rounding
// at the end is almost always the correct one.
struct Wide {
  ext hi, lo;
};

Wide twoSum(ext a, ext b) {
  const ext s = a + b;
  const ext bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

// Dekker's exact product, with a splitting of the 64-bit significand into
// two halves of 32 bits (no fused multiply-add on the x87 unit).
Wide twoProduct(ext a, ext b) {
  constexpr ext kSplit = 4294967297.0L;  // 2^32 + 1
  const ext p = a * b;
  const ext ta = kSplit * a, tb = kSplit * b;
  const ext ah = ta - (ta - a), al = a - ah;
  const ext bh = tb - (tb - b), bl = b - bh;
  return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

Wide times(Wide a, Wide b) {
  const Wide p = twoProduct(a.hi, b.hi);
  return twoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

Wide plus(Wide a, Wide b) {
  const Wide s = twoSum(a.hi, b.hi);
  return twoSum(s.hi, s.lo + a.lo + b.lo);
}

// 1/k! for the series, k up to 24; the leading ones to 128 bits.
constexpr ext inverseFactorial(int k) {
  ext f = 1.0L;
  for (int i = 2; i <= k; ++i) f *= i;
  return 1.0L / f;
}
// -1/6 and 1/24 as hi + lo (1/2 is exact)
constexpr Wide kMinusSixth = {-0xaaaaaaaaaaaaaaabp-66L, 0xaaaaaaaaaaaaaaabp-131L};
constexpr Wide kTwentyFourth = {0xaaaaaaaaaaaaaaabp-68L, -0xaaaaaaaaaaaaaaabp-133L};

// sin and cos of r = hi + lo, |r| <= pi/4 and a little.
CosSin kernel(Wide r) {
  const Wide r2 = plus(twoProduct(r.hi, r.hi), Wide{2.0L * r.hi * r.lo, 0.0L});
  const ext x2 = r2.hi;
  // The series' tails beyond the terms kept wide, in plain extended
  // precision: they lie far below the last place of the result.
  ext sinTail = 0.0L, cosTail = 0.0L;
  for (int k = 23; k >= 5; k -= 2)
    sinTail = (sinTail + ((k / 2) % 2 == 0 ? 1 : -1) * inverseFactorial(k)) * x2;
  for (int k = 24; k >= 6; k -= 2)
    cosTail = (cosTail + ((k / 2) % 2 == 0 ? 1 : -1) * inverseFactorial(k)) * x2;
  // sin r = r + r^3 (-1/6 + tail), cos r = 1 + r^2 (-1/2 + r^2 (1/24 + tail))
  const Wide r3 = times(r2, r);
  const Wide sinCoefficient = plus(kMinusSixth, Wide{sinTail, 0.0L});
  const Wide sinValue = plus(r, times(r3, sinCoefficient));
  const Wide cosInner = times(r2, plus(kTwentyFourth, Wide{cosTail, 0.0L}));
  const Wide cosCoefficient = plus(Wide{-0.5L, 0.0L}, cosInner);
  const Wide cosValue = plus(Wide{1.0L, 0.0L}, times(r2, cosCoefficient));
  return {cosValue.hi + cosValue.lo, sinValue.hi + sinValue.lo};
}
}  // namespace

CosSin cosSin(ext x) {
  const ext n = std::nearbyint(x * kTwoOverPi);
  // x - n pi/2 as hi + lo: the first two steps exact, the third with its
  // rounding error kept.
  const ext r1 = x - n * kHalfPi1;
  const Wide r2 = twoSum(r1, -(n * kHalfPi2));
  const Wide p3 = twoProduct(n, kHalfPi3);
  const Wide r = plus(r2, Wide{-p3.hi, -p3.lo});
  const CosSin k = kernel(r);
  const ext quarter = n - 4.0L * std::floor(n / 4.0L);
  if (quarter == 0.0L) return k;
  if (quarter == 1.0L) return {-k.sin, k.cos};
  if (quarter == 2.0L) return {-k.cos, -k.sin};
  return {k.sin, -k.cos};
}

}  // namespace engine
