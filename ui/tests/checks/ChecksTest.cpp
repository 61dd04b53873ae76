/*
 * Pins down how the text of the array fields is turned into numbers, and how those numbers are
 * checked and stored. Most tests are tables: each row goes through parseWholeNumber,
 * parseDecimalNumber or checkParameters under a trace naming it, and the outcome is compared
 * exactly. The checkParameters table seeds a fresh SharedState with marker values, edits a set of
 * valid texts, then compares both the reported failure and the stored parameters, so a value
 * written too early or not at all shows up. No window or editor is involved.
 */
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "ui/NumberFormat.h"
#include "ui/ParamChecks.h"

namespace {

using ui::Field;

// ---------------------------------------------------------------- whole numbers

struct WholeCase {
  const char* text;
  std::optional<std::int32_t> expected;
};

// Hexadecimal and decimal are limited in different ways. After $, leading zeros are free and up to
// eight significant digits form a bit pattern, so $0000000ABCDEF01 passes with eight while
// $0000000ABCDEF012 fails with nine. Decimal is limited by value: 00000000002147483647 passes,
// 2147483648 does not. In both forms spaces may lead, but may not trail or follow the sign.
TEST(WholeNumber, Table) {
  // The table reaches this value through hexadecimal alone: $80000000 is its bit pattern, and
  // negating that wraps back to it, while -2147483648 in decimal is refused.
  constexpr std::int32_t kLowest = std::numeric_limits<std::int32_t>::min();
  // clang-format off
  const std::vector<WholeCase> cases = {
      // hexadecimal: 32-bit two's complement, at most eight significant digits
      {"$7FFFFFFF", 2147483647},
      {"$FFFFFFFF", -1},
      {"$ffffffff", -1},
      {"$80000000", kLowest},
      {"$123456789", std::nullopt},
      {"$000000001", 1},
      {"$00000000000000000", 0},
      {"$0000000ABCDEF01", static_cast<std::int32_t>(0xABCDEF01u)},
      {"$0000000ABCDEF012", std::nullopt},
      {"$1A", 26},
      {"  $1a", 26},
      {"$", std::nullopt},
      {"$g", std::nullopt},
      {"$1G", std::nullopt},
      {"$ 1", std::nullopt},
      {"$-1", std::nullopt},
      {"$1 ", std::nullopt},
      // a sign before "$" negates the 32-bit pattern, wrapping
      {"-$10", -16},
      {"+$10", 16},
      {"-$FFFFFFFF", 1},
      {"-$80000000", kLowest},
      {"- $10", std::nullopt},
      // decimal: symmetric 32-bit range
      {"2147483647", 2147483647},
      {"-2147483647", -2147483647},
      {"-2147483648", std::nullopt},
      {"2147483648", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"00000000002147483647", 2147483647},
      {"0005", 5},
      {"-0", 0},
      {"+5", 5},
      {" 5", 5},
      {"  -12", -12},
      {"5 ", std::nullopt},
      {"- 5", std::nullopt},
      {"--5", std::nullopt},
      {"+-5", std::nullopt},
      {"\t5", std::nullopt},
      {"", std::nullopt},
      {" ", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"12a", std::nullopt},
      {"\xEF\xBC\x91", std::nullopt},  // a full-width digit one
  };
  // clang-format on
  for (const WholeCase& c : cases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    EXPECT_EQ(ui::parseWholeNumber(c.text), c.expected);
  }
}

TEST(WholeNumber, EmbeddedNulIsAnotherCharacter) {
  // The explicit length keeps the NUL in the view; built from the bare literal, the view would end
  // after the 5 and parse as a valid number.
  EXPECT_EQ(ui::parseWholeNumber(std::string_view("5\0", 2)), std::nullopt);
  EXPECT_EQ(ui::parseWholeNumber(std::string_view("$5\0", 3)), std::nullopt);
}

// ---------------------------------------------------------------- decimal numbers

struct DecimalCase {
  const char* text;
  // The decimal separator is a string because it may take two bytes, or be empty, in which case a
  // full stop is accepted.
  const char* separator;
  std::optional<double> expected;
};

// Bit-exact comparison, so that -0 and 0 are told apart.
void expectSameDouble(std::optional<double> actual, std::optional<double> expected) {
  // ASSERT returns from this helper only, not from the calling test, so a table carries on with
  // its next row. It also guards the dereference below: past this point actual has a value
  // whenever expected has one.
  ASSERT_EQ(actual.has_value(), expected.has_value())
      << "got " << (actual ? std::to_string(*actual) : "not a number");
  if (expected) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*actual), std::bit_cast<std::uint64_t>(*expected))
        << "got " << *actual << ", expected " << *expected;
  }
}

// Several rules here are easy to break. A lone separator counts as zero and keeps a sign ("-."
// gives -0.0), yet "-" and "e5" are not numbers. An exponent may lack its digits: "1e+" is 1. The
// two ends of the range differ: too large is refused, too small becomes a zero with the text's
// sign, so 1e400 gives no value and -1e-400 gives -0.0. Unlike whole numbers, trailing spaces are
// accepted.
TEST(DecimalNumber, Table) {
  // The largest finite double. 1.7976931348623158e308 still rounds down to it, whereas
  // 1.7976931348623159e308 lies more than half a step above it and is refused.
  constexpr double kMax = std::numeric_limits<double>::max();
  // clang-format off
  const std::vector<DecimalCase> cases = {
      // mantissa forms
      {"1", ".", 1.0},
      {"+.5", ".", 0.5},
      {"-.5", ".", -0.5},
      {"5.", ".", 5.0},
      {"-0", ".", -0.0},
      {"-0.0e5", ".", -0.0},
      {"007.250", ".", 7.25},
      {".", ".", 0.0},
      {" . ", ".", 0.0},
      {"-.", ".", -0.0},
      {".e5", ".", 0.0},
      {",", ",", 0.0},
      {"1.2.3", ".", std::nullopt},
      {"1..2", ".", std::nullopt},
      {"--1", ".", std::nullopt},
      {"+-1", ".", std::nullopt},
      {"0x10", ".", std::nullopt},
      {"1_000", ".", std::nullopt},
      {"inf", ".", std::nullopt},
      {"nan", ".", std::nullopt},
      // not a number at all
      {"", ".", std::nullopt},
      {"   ", ".", std::nullopt},
      {"+", ".", std::nullopt},
      {"-", ".", std::nullopt},
      {"e5", ".", std::nullopt},
      {"E", ".", std::nullopt},
      // spaces: leading and trailing, nowhere inside
      {" 2.5 ", ".", 2.5},
      {"   -3.25e+2   ", ".", -325.0},
      {"1e5 ", ".", 100000.0},
      {"- 1", ".", std::nullopt},
      {"1 e5", ".", std::nullopt},
      {"1e 5", ".", std::nullopt},
      {"1 .5", ".", std::nullopt},
      {"1\t", ".", std::nullopt},
      {"\t1", ".", std::nullopt},
      // the exponent and its missing digits
      {"1e", ".", 1.0},
      {"1e+", ".", 1.0},
      {"1E-", ".", 1.0},
      {"1E-2", ".", 0.01},
      {"1e+2", ".", 100.0},
      {"2.5E3", ".", 2500.0},
      {"1e5.5", ".", std::nullopt},
      {"1e5e5", ".", std::nullopt},
      {"1ee5", ".", std::nullopt},
      {"1e+-5", ".", std::nullopt},
      // the separator is the locale's, and only the locale's
      {"2,5", ",", 2.5},
      {"2.5", ",", std::nullopt},
      {"2,5", ".", std::nullopt},
      {".", ",", std::nullopt},
      {",", ".", std::nullopt},
      {"1,000", ".", std::nullopt},
      {"1.000", ",", std::nullopt},
      {"1.000,5", ",", std::nullopt},
      {"-1,5e3", ",", -1500.0},
      {" ,25 ", ",", 0.25},
      {"2.5", "", 2.5},                 // no locale character: a full stop
      {"2\xD9\xAB" "5", "\xD9\xAB", 2.5},  // a two-byte separator (Arabic decimal sign)
      {"2\xD9" "5", "\xD9\xAB", std::nullopt},
      {"2.5", "\xD9\xAB", std::nullopt},
      // range of a 64-bit real
      {"1e308", ".", 1e308},
      {"1.7976931348623157e308", ".", kMax},
      {"1.7976931348623158e308", ".", kMax},
      {"1.7976931348623159e308", ".", std::nullopt},  // rounds past the largest value
      {"1e309", ".", std::nullopt},
      {"1e400", ".", std::nullopt},
      {"-1e400", ".", std::nullopt},
      {"1e4940", ".", std::nullopt},  // beyond even the extended range
      {"1e99999999999999999999999", ".", std::nullopt},
      {"1e-400", ".", 0.0},
      {"-1e-400", ".", -0.0},
      {"1e-4940", ".", 0.0},  // below even the extended range
      {"1e-99999999999999999999999", ".", 0.0},
      {"0e99999999999999999999999", ".", 0.0},
      {"4.9406564584124654e-324", ".", std::numeric_limits<double>::denorm_min()},
      {"2.2250738585072014e-308", ".", std::numeric_limits<double>::min()},
  };
  // clang-format on
  for (const DecimalCase& c : cases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\", separator \"" + c.separator + "\"");
    expectSameDouble(ui::parseDecimalNumber(c.text, c.separator), c.expected);
  }
}

// Digit position and exponent have to be combined before the range is judged. Cutting off a long
// run of zeros, or rejecting the mantissa or the exponent by itself, would break these cases.
TEST(DecimalNumber, LongDigitRunsKeepTheirScale) {
  // 10^-401 written out in full, then scaled by 10^400: 0.1
  const std::string tiny = "0." + std::string(400, '0') + "1e400";
  // The mantissa alone would underflow to 0 and 1e400 alone is refused; only their sum gives the
  // right scale: -401 + 400 = -1.
  expectSameDouble(ui::parseDecimalNumber(tiny, "."), 0.1);
  // 10^1000 written out in full, then scaled back: 1
  const std::string huge = "1" + std::string(1000, '0') + "e-1000";
  expectSameDouble(ui::parseDecimalNumber(huge, "."), 1.0);
  // 10^1000 written out in full is far too large
  expectSameDouble(ui::parseDecimalNumber("1" + std::string(1000, '0'), "."), std::nullopt);
  // an exponent that would overflow any counter, offset by a long fraction
  const std::string offset = "0." + std::string(5000, '0') + "1e99999999999999999999";
  // The fraction lowers the power by 5001, which is nothing against an exponent this long. A
  // counter that wrapped around could land back in range and return a number.
  expectSameDouble(ui::parseDecimalNumber(offset, "."), std::nullopt);
}

// The text is rounded to extended precision and only then to a 64-bit real.
// 1 + 2^-53 is exactly halfway between 1 and the next 64-bit real; this text
// lies a hair above it, so a direct conversion rounds up, while the extended
// value is the halfway point itself, which then rounds to even: 1.
TEST(DecimalNumber, RoundsTwiceThroughExtendedPrecision) {
  // The digits up to 203125 are 1 + 2^-53 written in full; the final 0001 adds 1e-57.
  const std::string text = "1.000000000000000111022302462515654042363166809082031250001";
  double direct = 0.0;
  std::from_chars(text.data(), text.data() + text.size(), direct);
  ASSERT_EQ(direct, 1.0000000000000002);  // the case really does tell the two paths apart
  // Near 1, extended values lie 2^-63 (about 1.1e-19) apart, so the extra 1e-57 is lost in the
  // first rounding.
  expectSameDouble(ui::parseDecimalNumber(text, "."), 1.0);
  // More than half an extended step above the halfway point, both paths round up.
  expectSameDouble(ui::parseDecimalNumber("1.0000000000000001117", "."), 1.0000000000000002);
}

// ---------------------------------------------------------------- CREATE checks

// Values the state holds before the checks run, so that a field left alone is
// told apart from one that was written.
constexpr std::int32_t kOldCount = -55;
constexpr double kOld = -777.25;

// What a row expects to find in the state after the checks. Fields a row leaves out keep the
// marker, which asserts that they were not written: {.NumU = 3, .NumV = 1} demands that both
// vectors and both angles are still -777.25.
struct Stored {
  std::int32_t NumU = kOldCount;
  std::int32_t NumV = kOldCount;
  engine::Point3 Vec1{kOld, kOld, kOld};
  engine::Point3 Vec2{kOld, kOld, kOld};
  double StartAngle = kOld;
  double EndAngle = kOld;
};

// These texts pass for array types 1 to 3, so a failure comes from a row's edit or its selection
// counts. Type 1 stores U 3, V 1 and the first vector; type 2 stores V 2 and adds the second
// vector; type 3 stores V 1 and adds the angles 0 and 360. Each call returns a new object, so
// edits do not reach the next row.
ui::FieldTexts validTexts() {
  return ui::FieldTexts{.N1Box = "3",
                        .N2Box = "2",
                        .XC1 = "1",
                        .YC1 = "2",
                        .ZC1 = "3",
                        .XC2 = "4",
                        .YC2 = "5",
                        .ZC2 = "6",
                        .SABox = "0",
                        .EABox = "360"};
}

// A row gives an edit of the valid texts and the outcome it must have. Rows are aggregates, so the
// trailing members keep their defaults unless spelled out: the final 0, 0, 1 of "only a light
// selected" are numSC, numTH and numLT.
struct CheckCase {
  const char* name;
  std::int32_t arrayType;
  // A plain function pointer, to which captureless lambdas convert. It is called for every row, so
  // a row without changes passes noEdit, not null.
  void (*edit)(ui::FieldTexts&);  // changes to the valid texts
  const char* message;            // "" when every check passes
  Field focus;
  Stored stored;
  // By default the counts make a selection, because with all three at 0 the checks stop before
  // storing any field.
  std::int32_t numSC = 2;
  std::int32_t numTH = 1;
  std::int32_t numLT = 0;
  const char* separator = ".";
};

void noEdit(ui::FieldTexts&) {}

// What the valid texts store, up to and including each step.
constexpr engine::Point3 kVec1{1, 2, 3};
constexpr engine::Point3 kVec2{4, 5, 6};

// The rows fix the order of the checks and what each leaves behind. Selection comes first, then U,
// V for type 2, the first vector, the second for type 2, and the angles for type 3; the first
// failure ends the run, so later fields keep their markers. Text that does not parse leaves its
// field alone, while a number out of range is stored before it is refused: N1Box "0" leaves NumU
// at 0 and NumV at -55.
TEST(CheckParameters, Table) {
  // clang-format off
  const std::vector<CheckCase> cases = {
      // nothing multiselected wins over every field
      {"nothing selected", 3, [](ui::FieldTexts& t) { t = ui::FieldTexts{}; },
       "NOTHING HAS BEEN MULTISELECTED", Field::None, {}, 0, 0, 0},
      {"nothing selected, fields valid", 1, noEdit, "NOTHING HAS BEEN MULTISELECTED", Field::None, {}, 0, 0, 0},
      {"only a light selected", 1, noEdit, "", Field::None, {.NumU = 3, .NumV = 1, .Vec1 = kVec1}, 0, 0, 1},
      {"only a thing selected", 1, noEdit, "", Field::None, {.NumU = 3, .NumV = 1, .Vec1 = kVec1}, 0, 1, 0},
      {"only a sector selected", 1, noEdit, "", Field::None, {.NumU = 3, .NumV = 1, .Vec1 = kVec1}, 1, 0, 0},

      // U copies
      {"U not a number", 1, [](ui::FieldTexts& t) { t.N1Box = "abc"; t.XC1 = "x"; },
       "INVALID COPY NUMBER FOR U", Field::N1Box, {}},
      {"U empty", 2, [](ui::FieldTexts& t) { t.N1Box = ""; }, "INVALID COPY NUMBER FOR U", Field::N1Box, {}},
      {"U zero is stored", 1, [](ui::FieldTexts& t) { t.N1Box = "0"; t.XC1 = "x"; },
       "MINIMUM U COPIES IS ONE", Field::N1Box, {.NumU = 0}},
      {"U $FFFFFFFF is -1", 1, [](ui::FieldTexts& t) { t.N1Box = "$FFFFFFFF"; },
       "MINIMUM U COPIES IS ONE", Field::N1Box, {.NumU = -1}},
      {"U one passes", 3, [](ui::FieldTexts& t) { t.N1Box = "1"; }, "", Field::None,
       {.NumU = 1, .NumV = 1, .Vec1 = kVec1, .StartAngle = 0, .EndAngle = 360}},
      {"U in hex", 1, [](ui::FieldTexts& t) { t.N1Box = "$10"; }, "", Field::None,
       {.NumU = 16, .NumV = 1, .Vec1 = kVec1}},

      // V copies: rectangular arrays only
      {"V not a number", 2, [](ui::FieldTexts& t) { t.N2Box = "2 "; }, "INVALID COPY NUMBER FOR V", Field::N2Box,
       {.NumU = 3}},
      {"V zero is stored", 2, [](ui::FieldTexts& t) { t.N2Box = "-0"; }, "MINIMUM V COPIES IS ONE", Field::N2Box,
       {.NumU = 3, .NumV = 0}},
      {"bad V ignored in linear", 1, [](ui::FieldTexts& t) { t.N2Box = "x"; t.XC2 = "x"; t.YC2 = ""; t.ZC2 = "?"; },
       "", Field::None, {.NumU = 3, .NumV = 1, .Vec1 = kVec1}},
      {"bad V ignored in circular", 3, [](ui::FieldTexts& t) { t.N2Box = "0"; t.XC2 = "x"; t.YC2 = ""; },
       "", Field::None, {.NumU = 3, .NumV = 1, .Vec1 = kVec1, .StartAngle = 0, .EndAngle = 360}},
      {"rectangular passes", 2, noEdit, "", Field::None, {.NumU = 3, .NumV = 2, .Vec1 = kVec1, .Vec2 = kVec2}},

      // U offset / centre, one field at a time; earlier fields stay stored
      {"U-offset X", 1, [](ui::FieldTexts& t) { t.XC1 = "1,5"; }, "INVALID U-OFFSET X COORDINATE", Field::XC1,
       {.NumU = 3, .NumV = 1}},
      {"U-offset Y", 2, [](ui::FieldTexts& t) { t.YC1 = ""; }, "INVALID U-OFFSET Y COORDINATE", Field::YC1,
       {.NumU = 3, .NumV = 2, .Vec1 = {1, kOld, kOld}}},
      {"U-offset Z", 1, [](ui::FieldTexts& t) { t.ZC1 = "1e400"; }, "INVALID U-OFFSET Z COORDINATE", Field::ZC1,
       {.NumU = 3, .NumV = 1, .Vec1 = {1, 2, kOld}}},
      {"centre X", 3, [](ui::FieldTexts& t) { t.XC1 = "x"; }, "INVALID CENTER X COORDINATE", Field::XC1,
       {.NumU = 3, .NumV = 1}},
      {"centre Y", 3, [](ui::FieldTexts& t) { t.YC1 = "-"; }, "INVALID CENTER Y COORDINATE", Field::YC1,
       {.NumU = 3, .NumV = 1, .Vec1 = {1, kOld, kOld}}},
      {"centre Z", 3, [](ui::FieldTexts& t) { t.ZC1 = "1.2.3"; t.SABox = "x"; }, "INVALID CENTER Z COORDINATE",
       Field::ZC1, {.NumU = 3, .NumV = 1, .Vec1 = {1, 2, kOld}}},

      // V offset
      {"V-offset X", 2, [](ui::FieldTexts& t) { t.XC2 = "x"; }, "INVALID V-OFFSET X COORDINATE", Field::XC2,
       {.NumU = 3, .NumV = 2, .Vec1 = kVec1}},
      {"V-offset Y", 2, [](ui::FieldTexts& t) { t.YC2 = "5 5"; }, "INVALID V-OFFSET Y COORDINATE", Field::YC2,
       {.NumU = 3, .NumV = 2, .Vec1 = kVec1, .Vec2 = {4, kOld, kOld}}},
      {"V-offset Z", 2, [](ui::FieldTexts& t) { t.ZC2 = "e"; }, "INVALID V-OFFSET Z COORDINATE", Field::ZC2,
       {.NumU = 3, .NumV = 2, .Vec1 = kVec1, .Vec2 = {4, 5, kOld}}},

      // angles
      {"angles -90 to 90", 3, [](ui::FieldTexts& t) { t.SABox = "-90"; t.EABox = "90"; }, "", Field::None,
       {.NumU = 3, .NumV = 1, .Vec1 = kVec1, .StartAngle = -90, .EndAngle = 90}},
      {"angles 360 to 360", 3, [](ui::FieldTexts& t) { t.SABox = "360"; t.EABox = " 360 "; }, "", Field::None,
       {.NumU = 3, .NumV = 1, .Vec1 = kVec1, .StartAngle = 360, .EndAngle = 360}},
      {"equal angles", 3, [](ui::FieldTexts& t) { t.SABox = "45"; t.EABox = "4.5e1"; }, "", Field::None,
       {.NumU = 3, .NumV = 1, .Vec1 = kVec1, .StartAngle = 45, .EndAngle = 45}},
      {"start 360.5 is stored", 3, [](ui::FieldTexts& t) { t.SABox = "360.5"; t.EABox = "x"; },
       "INVALID START ANGLE", Field::SABox, {.NumU = 3, .NumV = 1, .Vec1 = kVec1, .StartAngle = 360.5}},
      {"start 400 above end", 3, [](ui::FieldTexts& t) { t.SABox = "400"; t.EABox = "10"; },
       "INVALID START ANGLE", Field::SABox, {.NumU = 3, .NumV = 1, .Vec1 = kVec1, .StartAngle = 400}},
      {"start not a number", 3, [](ui::FieldTexts& t) { t.SABox = ""; }, "INVALID START ANGLE", Field::SABox,
       {.NumU = 3, .NumV = 1, .Vec1 = kVec1}},
      {"end 360.5 is stored", 3, [](ui::FieldTexts& t) { t.EABox = "360.5"; }, "INVALID END ANGLE", Field::EABox,
       {.NumU = 3, .NumV = 1, .Vec1 = kVec1, .StartAngle = 0, .EndAngle = 360.5}},
      {"end not a number", 3, [](ui::FieldTexts& t) { t.EABox = "90deg"; }, "INVALID END ANGLE", Field::EABox,
       {.NumU = 3, .NumV = 1, .Vec1 = kVec1, .StartAngle = 0}},
      {"start above end stores both", 3, [](ui::FieldTexts& t) { t.SABox = "90"; t.EABox = "45"; },
       "START ANGLE IS GREATER THAN END ANGLE", Field::SABox,
       {.NumU = 3, .NumV = 1, .Vec1 = kVec1, .StartAngle = 90, .EndAngle = 45}},
      {"start 360 above end -1", 3, [](ui::FieldTexts& t) { t.SABox = "360"; t.EABox = "-1"; },
       "START ANGLE IS GREATER THAN END ANGLE", Field::SABox,
       {.NumU = 3, .NumV = 1, .Vec1 = kVec1, .StartAngle = 360, .EndAngle = -1}},
      {"angles ignored in linear", 1, [](ui::FieldTexts& t) { t.SABox = "x"; t.EABox = "999"; }, "", Field::None,
       {.NumU = 3, .NumV = 1, .Vec1 = kVec1}},
      {"angles ignored in rectangular", 2, [](ui::FieldTexts& t) { t.SABox = "90"; t.EABox = "45"; }, "",
       Field::None, {.NumU = 3, .NumV = 2, .Vec1 = kVec1, .Vec2 = kVec2}},

      // the locale's separator
      {"comma separator", 3, [](ui::FieldTexts& t) { t.XC1 = "1,5"; t.SABox = "-22,5"; t.EABox = "22,5e0"; }, "",
       Field::None, {.NumU = 3, .NumV = 1, .Vec1 = {1.5, 2, 3}, .StartAngle = -22.5, .EndAngle = 22.5}, 2, 1, 0,
       ","},
      {"full stop under a comma locale", 3, [](ui::FieldTexts& t) { t.XC1 = "1.5"; }, "INVALID CENTER X COORDINATE",
       Field::XC1, {.NumU = 3, .NumV = 1}, 2, 1, 0, ","},

      // an array type outside 1..3 is neither rectangular nor circular
      {"array type 0", 0, [](ui::FieldTexts& t) { t.N2Box = "x"; t.XC2 = "x"; t.SABox = "x"; }, "", Field::None,
       {.NumU = 3, .NumV = 1, .Vec1 = kVec1}},
      {"array type 4 offset message", 4, [](ui::FieldTexts& t) { t.XC1 = "x"; }, "INVALID U-OFFSET X COORDINATE",
       Field::XC1, {.NumU = 3, .NumV = 1}},
  };
  // clang-format on

  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    engine::SharedState state;
    // Once U has passed, types other than 2 get NumV 1 whatever N2Box says. Only type 3 reads the
    // angles and words its messages with CENTER; types 0 and 4 behave as linear.
    state.ArrayType = c.arrayType;
    state.NumSC = c.numSC;
    state.NumTH = c.numTH;
    state.NumLT = c.numLT;
    state.NumU = kOldCount;
    state.NumV = kOldCount;
    state.Vec1 = {kOld, kOld, kOld};
    state.Vec2 = {kOld, kOld, kOld};
    state.StartAngle = kOld;
    state.EndAngle = kOld;
    state.CopyIndex = 7;
    state.Shift = {8, 9, 10};
    state.AngleStep = 11;

    ui::FieldTexts texts = validTexts();
    c.edit(texts);
    // Angles, traced: SABox 90 and EABox 45 both pass the limit of 360 and are stored, then the
    // comparison fails and points to SABox. With 400 and 10 the limit on the start fails first, so
    // EndAngle stays unwritten.
    const std::optional<ui::CheckFailure> failure = ui::checkParameters(texts, c.separator, state);

    // An empty message marks a row that has to pass. The stored values are compared after either
    // branch, so the partial writes of a failed run are tested too.
    if (std::string(c.message).empty()) {
      EXPECT_FALSE(failure.has_value()) << "failed with " << failure->message;
    } else {
      // Needed before the dereferences below. It returns from the whole test, so the rows after
      // one that fails here do not run.
      ASSERT_TRUE(failure.has_value());
      EXPECT_EQ(failure->message, c.message);
      EXPECT_EQ(failure->focus, c.focus);
    }

    EXPECT_EQ(state.NumU, c.stored.NumU);
    EXPECT_EQ(state.NumV, c.stored.NumV);
    EXPECT_EQ(state.Vec1.X, c.stored.Vec1.X);
    EXPECT_EQ(state.Vec1.Y, c.stored.Vec1.Y);
    EXPECT_EQ(state.Vec1.Z, c.stored.Vec1.Z);
    EXPECT_EQ(state.Vec2.X, c.stored.Vec2.X);
    EXPECT_EQ(state.Vec2.Y, c.stored.Vec2.Y);
    EXPECT_EQ(state.Vec2.Z, c.stored.Vec2.Z);
    EXPECT_EQ(state.StartAngle, c.stored.StartAngle);
    EXPECT_EQ(state.EndAngle, c.stored.EndAngle);

    // The checks read the snapshot and write parameters, nothing else.
    EXPECT_EQ(state.ArrayType, c.arrayType);
    EXPECT_EQ(state.NumSC, c.numSC);
    EXPECT_EQ(state.NumTH, c.numTH);
    EXPECT_EQ(state.NumLT, c.numLT);
    EXPECT_EQ(state.CopyIndex, 7);
    EXPECT_EQ(state.Shift.X, 8);
    EXPECT_EQ(state.Shift.Y, 9);
    EXPECT_EQ(state.Shift.Z, 10);
    EXPECT_EQ(state.AngleStep, 11);
    // Axis is not set above, so this compares with what a new SharedState starts with.
    EXPECT_EQ(state.Axis.X, 0);
    EXPECT_EQ(state.Axis.Y, 0);
    EXPECT_EQ(state.Axis.Z, 1);
  }
}

// A failed release followed by a corrected one: the second release reads
// every field afresh and its values replace the first's.
TEST(CheckParameters, CorrectedFieldPassesOnTheNextRelease) {
  // Used for both calls, so the second one starts from what the failed one stored.
  engine::SharedState state;
  state.ArrayType = 3;
  state.NumSC = 1;
  ui::FieldTexts texts = validTexts();
  texts.SABox = "90";
  texts.EABox = "45";
  const auto first = ui::checkParameters(texts, ".", state);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->message, "START ANGLE IS GREATER THAN END ANGLE");
  // Only the end angle is corrected: 90 is now below 180, so the comparison of the two passes.
  texts.EABox = "180";
  EXPECT_FALSE(ui::checkParameters(texts, ".", state).has_value());
  // The failed call had already stored 90 and 45, so it is EndAngle at 180 that shows the second
  // call wrote again; StartAngle would read 90 either way.
  EXPECT_EQ(state.StartAngle, 90);
  EXPECT_EQ(state.EndAngle, 180);
}

}  // namespace
