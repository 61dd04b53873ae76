#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

#include "host/Conversions.h"
#include "host/ExtendedDecimal.h"
#include "host/FloatingPoint.h"
#include "host/tests/Support.h"

namespace {

using host::testing::extendedBits;

struct DecimalCase {
  const char* digits;
  std::int64_t scale;
  long double expected;  // the compiler's own, correctly rounded, reading
};

// Each expected value is a literal the compiler reads at full extended
// precision. A reading at 64-bit real precision, which is what the Windows
// toolchain's library gives, misses most of them.
TEST(ExtendedDecimal, IsTheNearestExtendedValue) {
  // clang-format off
  const DecimalCase cases[] = {
      {"1", -1, 0.1L},
      {"845", -3, 0.845L},
      {"17453292", -9, 0.017453292L},
      {"333333333333333333333333", -24, 0.333333333333333333333333L},
      {"123456789012345678901234567890", 0, 123456789012345678901234567890.0L},
      // halfway between two extended values: to the even one
      {"18446744073709551617", 0, 18446744073709551616.0L},
      {"18446744073709551619", 0, 18446744073709551620.0L},
      // just above halfway, by a digit far beyond what 64 bits hold
      {"184467440737095516170000000000000000000001", -22, 18446744073709551618.0L},
      {"1", 4000, 1e4000L},
      {"1", -4000, 1e-4000L},
      {"36", -4952, 3.6e-4951L},  // subnormal
      {"1", -5000, 0.0L},
      {"0000", 7, 0.0L},
      {"000250", -5, 0.0025L},
  };
  // clang-format on
  for (const DecimalCase& c : cases) {
    SCOPED_TRACE(std::string(c.digits) + "e" + std::to_string(c.scale));
    EXPECT_EQ(extendedBits(host::extendedFromDecimal(c.digits, c.scale)), extendedBits(c.expected));
  }
  EXPECT_EQ(host::extendedFromDecimal("12", 4932), std::numeric_limits<long double>::infinity());
}

TEST(ExtendedDecimal, HostNumbersAreReadAtExtendedPrecision) {
  EXPECT_EQ(extendedBits(*host::parseHostNumber("0.845")), extendedBits(0.845L));
  EXPECT_EQ(extendedBits(*host::parseHostNumber(" -2.5e-1 ")), extendedBits(-0.25L));
  EXPECT_EQ(extendedBits(*host::parseHostNumber("1.00000000000000000005")),
            extendedBits(1.00000000000000000005L));
  EXPECT_FALSE(host::parseHostNumber("1e5000").has_value());
}

// Runs fn on a thread made the way the platform's own libraries make theirs
// (COM's RPC threads among them): CreateThread on Windows.
template <class F>
void onNewThread(F fn) {
#ifdef _WIN32
  auto start = [](void* arg) -> DWORD {
    (*static_cast<F*>(arg))();
    return 0;
  };
  HANDLE thread = CreateThread(nullptr, 0, start, &fn, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
#else
  std::thread(fn).join();
#endif
}

// Such a thread starts, on Windows, with 53-bit significands: there 1 + 2^-60
// rounds back to 1 until the thread asks for extended precision.
TEST(ExtendedPrecision, CanBeSetInAThreadOfItsOwn) {
  EXPECT_TRUE(host::extendedPrecisionInUse());
  volatile long double tiny = 0x1p-60L;
  bool before = false, flagBefore = false, after = false, flagAfter = false;
  onNewThread([&] {
    before = 1.0L + tiny != 1.0L;
    flagBefore = host::extendedPrecisionInUse();
    host::useExtendedPrecision();
    after = 1.0L + tiny != 1.0L;
    flagAfter = host::extendedPrecisionInUse();
  });
#ifdef _WIN32
  EXPECT_FALSE(before) << "new threads no longer start at 53 bits";
  EXPECT_FALSE(flagBefore);
#else
  EXPECT_TRUE(before);
  EXPECT_TRUE(flagBefore);
#endif
  EXPECT_TRUE(after);
  EXPECT_TRUE(flagAfter);
}

}  // namespace
