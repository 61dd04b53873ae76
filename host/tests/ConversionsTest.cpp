/*
 * Checks how answers from the host are turned into whole numbers, version verdicts, currency
 * amounts and truth values. Most tests are tables: a row pairs an input with the result wanted,
 * and one loop runs the conversion on each row under a trace that names it. Refusal takes a
 * different shape in each conversion: toInt32 and isTrue throw HostError, versionAtLeast answers
 * false, and textToCurrency and parseHostNumber return an empty optional. The tests share no
 * state, so rows and tests can be added in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "host/Conversions.h"
#include "host/HostError.h"

namespace host {
namespace {

struct IntCase {
  Variant answer;
  std::optional<std::int32_t> expected;  // nullopt: a host error
};

// Rounding comes before the range check: 2147483647.4 rounds down to the largest int32 and is
// taken, while 2147483647.5 ties to the even 2147483648 and is refused. Numeric text is rounded by
// the same rule, so "4.5" gives 4. An empty variant counts as 0, but null and empty text are
// errors.
TEST(ToInt32, ConvertsCountAnswers) {
  // clang-format off
  const std::vector<IntCase> cases = {
      {Variant(7), 7},
      {Variant(-3), -3},
      {Variant(2.5), 2},  // ties go to the even neighbour
      {Variant(3.5), 4},
      {Variant(-2.5), -2},
      {Variant(2.4999), 2},
      {Variant(2.6), 3},
      {Variant(2147483647.0), 2147483647},
      {Variant(2147483647.4), 2147483647},
      {Variant(2147483647.5), std::nullopt},
      {Variant(-2147483648.0), -2147483647 - 1},
      {Variant(-2147483648.6), std::nullopt},
      {Variant(std::numeric_limits<double>::quiet_NaN()), std::nullopt},
      {Variant(std::numeric_limits<double>::infinity()), std::nullopt},
      {Variant("12"), 12},
      {Variant(" 12 "), 12},
      {Variant("4.5"), 4},
      {Variant("1e3"), 1000},
      {Variant("twelve"), std::nullopt},
      {Variant(""), std::nullopt},
      {Variant("99999999999"), std::nullopt},
      {Variant(true), -1},
      {Variant(false), 0},
      {Variant(), 0},
      {Variant::null(), std::nullopt},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer.describe());
    if (c.expected) {
      EXPECT_EQ(toInt32(c.answer, "NSectors"), *c.expected);
    } else {
      // Caught by hand rather than with EXPECT_THROW because the message must also contain the
      // member name given as the second argument. ADD_FAILURE covers the case where the conversion
      // returns normally.
      try {
        toInt32(c.answer, "NSectors");
        ADD_FAILURE() << "no error";
      } catch (const HostError& e) {
        EXPECT_NE(std::string(e.what()).find("NSectors"), std::string::npos) << e.what();
      }
    }
  }
}

// A referenced real is rounded like a plain one, so 6.5 ties to the even 6; a reference to a
// variant yields what that variant holds.
TEST(ToInt32, ReadsThroughReferences) {
  double d = 6.5;
  Variant inner(9);
  EXPECT_EQ(toInt32(Variant::ref(d), "x"), 6);
  EXPECT_EQ(toInt32(Variant::ref(inner), "x"), 9);
}

struct VersionCase {
  const char* name;
  Variant answer;
  bool accepted;
};

// The minimum is in ten-thousandths, so 8450 means 0.845. A real is scaled without rounding, which
// is why the double nearest 0.845 falls just short and the next one up passes. Text is first
// rounded to four decimals, so "0.84499" becomes 8450 and passes. Infinities are refused although
// positive infinity exceeds the minimum, and unusable answers give false instead of an error.
TEST(VersionGate, ComparesScaledValueWithMinimum) {
  // A named variable because the by-reference row needs something to point at while the loop runs.
  double infinity = std::numeric_limits<double>::infinity();
  // clang-format off
  const std::vector<VersionCase> cases = {
      {"0.84", Variant(0.84), false},
      {"0.85", Variant(0.85), true},
      {"nearest double to 0.845 scales just below", Variant(0.845), false},
      {"0.8450000000000001", Variant(std::nextafter(0.845, 1.0)), true},
      {"integer 1", Variant(1), true},
      {"integer 0", Variant(0), false},
      {"text 0.845 goes through currency", Variant("0.845"), true},
      {"text 0.84499 rounds to 0.8450", Variant("0.84499"), true},
      {"text 0.84494 rounds to 0.8449", Variant("0.84494"), false},
      {"text 0.84", Variant("0.84"), false},
      {"text 9", Variant("9"), true},
      {"text not a number", Variant("eight"), false},
      {"boolean true", Variant(true), false},
      {"boolean false", Variant(false), false},
      {"null", Variant::null(), false},
      {"empty", Variant(), false},
      {"NaN", Variant(std::numeric_limits<double>::quiet_NaN()), false},
      {"infinity", Variant(std::numeric_limits<double>::infinity()), false},
      {"minus infinity", Variant(-std::numeric_limits<double>::infinity()), false},
      {"32-bit infinity", Variant::real32(std::numeric_limits<float>::infinity()), false},
      {"infinite date", Variant(Date{std::numeric_limits<double>::infinity()}), false},
      {"the largest real", Variant(std::numeric_limits<double>::max()), true},
      {"infinity by reference", Variant::ref(infinity), false},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(versionAtLeast(c.answer, 8450.0L), c.accepted);
  }
}

// Only exact ties go to even: 0.00005 is half a unit and gives 0, 0.00015 is 1.5 units and gives
// 2, but 0.000051 is 0.51 units and gives 1. The largest int64 is still accepted; one unit more
// yields nullopt.
TEST(Currency, RoundsHalfToEvenAtTheFifthDecimal) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> tenThousandths;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"0.845", 8450},     {"1", 10000},          {"-1.5", -15000},   {"0.00005", 0},
      {"0.00015", 2},      {"0.000051", 1},       {"1e-4", 1},        {" 2.25 ", 22500},
      {"922337203685477.5807", std::numeric_limits<std::int64_t>::max()},
      {"922337203685477.5808", std::nullopt},      {"abc", std::nullopt}, {"", std::nullopt},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(textToCurrency(c.text), c.tenThousandths);
  }
}

// The optional separates an answer of false from a thrown error, so the loop must test for
// presence first and only then dereference.
struct TruthCase {
  Variant answer;
  std::optional<bool> expected;  // nullopt: a host error
};

// A numeric answer counts only when it is -1; a text answer as the platform
// converts it, where any number but zero is true.
TEST(IsTrue, CountsOnlyMinusOneAmongNumbers) {
  // clang-format off
  const std::vector<TruthCase> cases = {
      {Variant(true), true},      {Variant(false), false},     {Variant(-1), true},
      {Variant(1), false},        {Variant(0), false},         {Variant(-1.0), true},
      {Variant(1.0), false},      {Variant("True"), true},     {Variant("false"), false},
      {Variant("TRUE"), true},    {Variant("-1"), true},       {Variant("1"), true},
      {Variant::null(), false},   {Variant(), false},          {Variant("maybe"), std::nullopt},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer.describe());
    if (c.expected) {
      EXPECT_EQ(isTrue(c.answer), *c.expected);
    } else {
      EXPECT_THROW(isTrue(c.answer), HostError);
    }
  }
}

// The point is the decimal mark and commas are dropped, so "0,5" reads as 5. An exponent without
// digits and a point without digits are both refused.
TEST(ParseHostNumber, IgnoresTheCLocale) {
  // Asserted, since the next line dereferences the result.
  ASSERT_TRUE(parseHostNumber("0.5").has_value());
  EXPECT_EQ(*parseHostNumber("0.5"), 0.5L);
  EXPECT_EQ(*parseHostNumber("-2.5e1"), -25.0L);
  EXPECT_EQ(*parseHostNumber("0,5"), 5.0L);  // "," separates thousands
  EXPECT_FALSE(parseHostNumber("1e").has_value());
  EXPECT_FALSE(parseHostNumber(".").has_value());
}

}  // namespace
}  // namespace host
