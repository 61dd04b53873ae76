#include <gtest/gtest.h>

#include <string>

#include "engine/ExtendedTrig.h"
#include "host/tests/Support.h"

namespace {

using host::testing::extendedBits;

struct TrigCase {
  double x;
  long double cos, sin;  // correctly rounded, from a 500-bit reference
};

// Near the multiples of a quarter turn the result is tiny and every bit of
// the reduction counts: the x87 instructions are hundreds of units off
// there. Elsewhere a unit off in the last place would show too.
TEST(ExtendedTrig, IsCorrectlyRoundedAtTheHardPlaces) {
  // clang-format off
  const TrigCase cases[] = {
      {0x1.0000000000000p-1, 0xe0a94032dbea7ceep-64L, 0xf57743a2582f7f44p-65L},
      {0x1.921fb54442d18p+0, 0x8d313198a2e03707p-117L, 1.0L},              // pi/2
      {0x1.921fb54442d18p+1, -1.0L, 0x8d313198a2e03707p-116L},             // pi
      {0x1.2d97c7f3321d2p+2, -0xd3c9ca64f450528bp-116L, -1.0L},            // 3 pi/2
      {0x1.921fb54442d18p+2, 1.0L, -0x8d313198a2e03707p-115L},             // 2 pi
      {0x1.9000000000000p+6, 0xdcc0edfb32fefb20p-64L, -0x81a12dbc626dc038p-64L},
      {0x1.4f8b588e368f1p-17, 0xffffffffc906404cp-64L, 0xa7c5ac470f4512ebp-80L},
      {-0x1.0000000000000p+1, -0xd51132ba9b902522p-65L, -0xe8c7b7568da22efdp-64L},
      {0x1.921fb54442d18p-1, 0xb504f333f9de6614p-64L, 0xb504f333f9de62f5p-64L},  // pi/4
      {0x1.873ba575ce6bep+4, 0xc6f301f7c4016ec5p-64L, -0xa11b2da1aa48de09p-64L}, // 1401 degrees
  };
  // clang-format on
  for (const TrigCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.x));
    const engine::CosSin r = engine::cosSin(c.x);
    EXPECT_EQ(extendedBits(r.cos), extendedBits(c.cos));
    EXPECT_EQ(extendedBits(r.sin), extendedBits(c.sin));
  }
}

}  // namespace
