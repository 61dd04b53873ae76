#include "engine/ExtendedTrig.h"

#include <cmath>

namespace engine {

#ifdef _WIN32
namespace {
// pi/2 in three parts: two of 32 significant bits, so that n times either is
// exact for any quarter-turn count n below 2^32, and the rest to 64 bits.
constexpr long double kHalfPi1 = 0xc90fdaa2p-31L;
constexpr long double kHalfPi2 = 0x85a308d3p-65L;
constexpr long double kHalfPi3 = 0x98cc51701b839a25p-132L;
constexpr long double kTwoOverPi = 0xa2f9836e4e44152ap-64L;
}  // namespace

CosSin cosSin(long double x) {
  const long double n = std::nearbyint(x * kTwoOverPi);
  // x - n pi/2, the first two steps exact; |r| <= pi/4 and a little.
  const long double r = ((x - n * kHalfPi1) - n * kHalfPi2) - n * kHalfPi3;
  const long double c = std::cos(r);
  const long double s = std::sin(r);
  const long double quarter = n - 4.0L * std::floor(n / 4.0L);
  if (quarter == 0.0L) return {c, s};
  if (quarter == 1.0L) return {-s, c};
  if (quarter == 2.0L) return {-c, -s};
  return {s, -c};
}
#else
CosSin cosSin(long double x) {
  return {std::cos(x), std::sin(x)};
}
#endif

}  // namespace engine
