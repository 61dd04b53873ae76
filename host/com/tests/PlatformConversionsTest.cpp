// One table of answers through our own conversions, on every build; on
// Windows (under Wine) the same table through the platform's own
// (oleaut32, the user's locale, which the tests pin to en-US), so that a
// case where the two differ fails here. A second table does the same in a
// German locale, its characters given to ours and its LCID to the platform.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/Conversions.h"
#include "host/HostError.h"

#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
// clang-format on

#include "host/com/ComLocale.h"
#include "host/com/ComVariant.h"
#include "text/Utf16.h"
#endif

namespace {

using host::Variant;

struct TextCase {
  const char* text;
  std::optional<std::int32_t> integer;   // as a count; nullopt: refused
  std::optional<bool> truth;             // as IsMots; nullopt: refused
  std::optional<std::int64_t> currency;  // as a version text, ten-thousandths
  // Where Wine's oleaut32 is known to read the text otherwise than the
  // platform documents, and ours keeps the documented reading: why.
  const char* wineDiffers = nullptr;
};

constexpr auto no = std::nullopt;

// clang-format off
const std::vector<TextCase> kTextCases = {
    {"5",            5,     true,  50000},
    {" 5 ",          5,     true,  50000},
    {"\t5\r\n",      5,     true,  50000},
    {"\xC2\xA0" "5", 5,     true,  50000},   // a no-break space before
    {"+5",           5,     true,  50000},
    {"-5",          -5,     true, -50000},
    {"5-",          -5,     true, -50000},   // a trailing sign
    {"5 -",         -5,     true, -50000},
    {"(5)",         -5,     true, -50000},   // parentheses for a negative
    {"( 5 )",       -5,     true, -50000},
    {"(-5)",        -5,     true, -50000},
    {"(5",           no,    no,    no},
    {"$5",           5,     true,  50000},   // the currency symbol, before or after
    {"5$",           5,     true,  50000},
    {"-$5",         -5,     true, -50000},
    {"$$5",          no,    no,    no},
    {"1,000",        1000,  true,  10000000}, // thousands separators
    {"1,0",          10,    true,  100000},
    {"1,,2",         12,    true,  120000},
    {"1,",           1,     true,  10000},
    {",5",           no,    no,    no},
    {"12,34.5",      1234,  true,  12345000},
    {"0,845",        845,   true,  8450000},
    {"1 000",        no,    no,    no},
    {"2.5",          2,     true,  25000},   // ties to the even neighbour
    {"3.5",          4,     true,  35000},
    {"-2.5",        -2,     true, -25000},
    {"0.5",          0,     true,  5000},
    {"2.5000000000000000001", 3, true, 25000}, // the decimal value is rounded
    {"2.4999999999999999999", 2, true, 25000},
    {"25e-1",        2,     true,  25000},
    {"35e-1",        4,     true,  35000},
    {"1e3",          1000,  true,  10000000},
    {"1E+3",         1000,  true,  10000000},
    {"1.e3",         1000,  true,  10000000},
    {"1,000.5e1",    10005, true,  100050000},
    {"9.99999e4",    100000, true, 999999000},
    {"1e",           no,    no,    no},
    {"1d3",          no,    no,    no},
    {"5e3.5",        no,    no,    no},
    {".5",           0,     true,  5000},
    {"5.",           5,     true,  50000},
    {"00012",        12,    true,  120000},
    {"-0",           0,     false, 0},
    {"-0.0",         0,     false, 0},
    {"1e-400",       0,     false, 0},       // zero as a 64-bit real
    {"000000000000000000000000000000000001e-30", 0, true, 0},
    {"1e400",        no,    no,    no},
    {"2147483647",   2147483647, true, 21474836470000},
    {"2147483647.5", no,    true,  21474836475000},
    {"-2147483648.5", -2147483647 - 1, true, -21474836485000},
    {"-2147483649",  no,    true, -21474836490000},
    {"&H10",         16,    true,  no},      // hexadecimal and octal patterns
    {"&h10",         16,    true,  no},
    {"&O17",         15,    true,  no},
    {"&O37777777777", -1,   true,  no,  "its boolean reading of a full 32-bit pattern overflows"},
    {"&HFFFFFFFF",   -1,    true,  no,  "its boolean reading of a full 32-bit pattern overflows"},
    {"&H100000000",  no,    no,    no},
    {"&H",           no,    no,    no},
    {"&H1G",         no,    no,    no},
    {"&B1",          no,    no,    no},
    {"0x10",         no,    no,    no},
    {"True",         no,    true,  no},
    {"tRuE",         no,    true,  no},
    {"False",        no,    false, no},
    {"#TRUE#",       no,    true,  no},
    {"#FALSE#",      no,    false, no},
    {"#False#",      no,    false, no,  "it reads #FALSE# in capitals only"},
    {" True",        no,    no,    no},
    {"True ",        no,    no,    no},
    {"yes",          no,    no,    no},
    {"",             no,    no,    no},
    {" ",            no,    no,    no},
    {"abc",          no,    no,    no},
    {"1.2.3",        no,    no,    no},
    {"--5",          no,    no,    no},
    {"\xEF\xBC\x95", no,    no,    no},      // a full-width digit
    {"\xE2\x82\xAC" "5", no, no,   no},      // a currency symbol not the locale's
    {"0.845",        1,     true,  8450},
    {"0.84499",      1,     true,  8450},
    {"0.84494",      1,     true,  8449},
    {"0.84495",      1,     true,  8450, "it rounds the fifth decimal through a 64-bit real"},
    {"0.84485",      1,     true,  8448},
    {"$0.85",        1,     true,  8500},
    {"(0.9)",       -1,     true, -9000},
    {"922337203685477.5807", no, true, INT64_MAX, "it reads currency through a 64-bit real"},
    {"922337203685477.5808", no, true, no},
    {"-922337203685477.5808", no, true, INT64_MIN, "it reads currency through a 64-bit real"},
    {"-&H10",        no,    no,    no,  "it reads the pattern and drops the sign"},
    {"+-5",          no,    no,    no,  "it takes the second sign"},
    {"5$$",          no,    no,    no,  "it takes a second currency symbol"},
    {"1.5,0",        no,    no,    no,  "it stops reading at a separator in the fraction"},
};
// clang-format on

// A German locale: a decimal comma, a full stop between thousands, the euro.
const host::NumberChars kGermanChars{",", ".", "\xE2\x82\xAC"};

// clang-format off
const std::vector<TextCase> kGermanTextCases = {
    {"0,85",         1,     true,  8500},
    {"1.000",        1000,  true,  10000000}, // the full stop separates thousands
    {"1.5",          15,    true,  150000},
    {"1.000,5",      1000,  true,  10005000}, // ties to the even neighbour
    {"2,5",          2,     true,  25000},
    {"3,5",          4,     true,  35000},
    {"-2,5",        -2,     true, -25000},
    {"(1,5)",       -2,     true, -15000},
    {"0,845",        1,     true,  8450},
    {"0,84495",      1,     true,  8450, "it rounds the fifth decimal through a 64-bit real"},
    {"0.845",        845,   true,  8450000},
    {"1,5e3",        1500,  true,  15000000},
    {",5",           0,     true,  5000},
    {".5",           no,    no,    no},
    {"1,5,0",        no,    no,    no},
    {"1,5.0",        no,    no,    no,  "it stops reading at a separator in the fraction"},
    {"\xE2\x82\xAC" "5", 5, true, 50000},    // the euro, before or after
    {"5 \xE2\x82\xAC",  5,     true,  50000},
    {"-5\xE2\x82\xAC", -5,     true, -50000},
    {"\xE2\x82\xAC\xE2\x82\xAC" "5", no, no, no},
    {"$5",           no,    no,    no},      // not this locale's symbol
    {"2147483647,5", no,    true,  21474836475000},
    {"&H10",         16,    true,  no},
    {"True",         no,    true,  no},
    {"",             no,    no,    no},
};
// clang-format on

// What our conversions make of an answer, in the table's terms.
std::optional<std::int32_t> ourInteger(const Variant& v, const host::NumberChars& chars) {
  try {
    return host::toInt32(v, "NSectors", chars);
  } catch (const host::HostError&) {
    return std::nullopt;
  }
}
std::optional<bool> ourTruth(const Variant& v, const host::NumberChars& chars) {
  try {
    return host::isTrue(v, chars);
  } catch (const host::HostError&) {
    return std::nullopt;
  }
}
std::optional<std::int32_t> ourInteger(const Variant& v) {
  return ourInteger(v, host::userNumberChars());
}
std::optional<bool> ourTruth(const Variant& v) {
  return ourTruth(v, host::userNumberChars());
}

void expectOursReadThem(const std::vector<TextCase>& cases, const host::NumberChars& chars) {
  for (const TextCase& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    EXPECT_EQ(ourInteger(Variant(c.text), chars), c.integer);
    EXPECT_EQ(ourTruth(Variant(c.text), chars), c.truth);
    EXPECT_EQ(host::textToCurrency(c.text, chars), c.currency);
    // The version gate takes a text through the currency reading.
    EXPECT_EQ(host::versionAtLeast(Variant(c.text), 8450.0L, chars),
              c.currency && *c.currency >= 8450);
  }
}

TEST(PlatformConversions, TextAnswersAsOursReadThem) {
  expectOursReadThem(kTextCases, host::unitedStatesNumberChars());
}

TEST(PlatformConversions, TextAnswersAsOursReadThemInAGermanLocale) {
  expectOursReadThem(kGermanTextCases, kGermanChars);
}

// Without characters given, a text is read in the user's locale: the United
// States' on Linux, and what the tests pin the Windows locale to.
TEST(PlatformConversions, TextAnswersAreReadInTheUsersLocale) {
  EXPECT_EQ(ourInteger(Variant("1,000.5")), 1000);
  EXPECT_EQ(ourTruth(Variant("0.0")), false);
  EXPECT_EQ(host::textToCurrency("$0.85"), 8500);
  EXPECT_EQ(host::toReal(Variant("1,000.25"), "GetVertexLight"), 1000.25);
  EXPECT_EQ(host::toReal(Variant("1.000,25"), "GetVertexLight", kGermanChars), 1000.25);
  EXPECT_TRUE(host::versionAtLeast(Variant("0.845"), 8450.0L));
}

struct TypedCase {
  Variant answer;
  std::optional<std::int32_t> integer;
  bool truth;
  const char* wineDiffers = nullptr;  // as for the texts
};

// clang-format off
const std::vector<TypedCase> kTypedCases = {
    {Variant(2.5), 2, false},                {Variant(3.5), 4, false},
    {Variant(-0.5), 0, false},               {Variant(-1.0), -1, true},
    {Variant(2147483647.5), no, false},      {Variant(-2147483648.5), -2147483647 - 1, false},
    {Variant(0.49999999999999994), 0, false},
    {Variant::int16(-1), -1, true},          {Variant::int16(32767), 32767, false},
    {Variant::real32(2.5f), 2, false},       {Variant::real32(16777217.0f), 16777216, false},
    {Variant(host::Currency{25000}), 2, false},   {Variant(host::Currency{35000}), 4, false},
    {Variant(host::Currency{-25000}), -2, false}, {Variant(host::Currency{-10000}), -1, true},
    {Variant(host::Currency{5000}), 0, false},    {Variant(host::Currency{21474836475000}), no, false},
    {Variant(host::Date{2.5}), 2, false},
    {Variant::int64(-1), -1, true},          {Variant::int64(1LL << 31), no, false},
    {Variant::uint64(4294967295u), no, false},
    {Variant::uint32(2147483647u), 2147483647, false}, {Variant::uint32(2147483648u), no, false, "it wraps the value round"},
    {Variant::uint8(255), 255, false},       {Variant::int8(-1), -1, true, "its comparison takes an 8-bit integer as unsigned"},
    {Variant::uint16(65535), 65535, false},
    {Variant(host::Decimal{1, false, 0, 25}), 2, false},   // 2.5
    {Variant(host::Decimal{1, true, 0, 35}), -4, false},   // -3.5
    {Variant(host::Decimal{2, true, 0, 100}), -1, true},   // -1.00
    {Variant(host::Decimal{0, false, 1, 0}), no, false},   // 2^64
    {Variant(true), -1, true},               {Variant(false), 0, false},
};
// clang-format on

TEST(PlatformConversions, TypedAnswersAsOursReadThem) {
  for (const TypedCase& c : kTypedCases) {
    SCOPED_TRACE(c.answer.describe());
    EXPECT_EQ(ourInteger(c.answer), c.integer);
    EXPECT_EQ(ourTruth(c.answer), c.truth);
  }
}

TEST(PlatformConversions, VersionAnswersOfEveryKind) {
  // Exact for a currency and a decimal: no rounding on the way to 8450.
  EXPECT_TRUE(host::versionAtLeast(Variant(host::Currency{8450}), 8450.0L));
  EXPECT_FALSE(host::versionAtLeast(Variant(host::Currency{8449}), 8450.0L));
  EXPECT_TRUE(host::versionAtLeast(Variant(host::Decimal{4, false, 0, 8450}), 8450.0L));
  // 0.8449999999999999999999999999: one unit of the 28th decimal short
  const std::uint64_t low = 0x7AE147AE147AE147u;  // with high: 8449999999999999999999999999
  EXPECT_FALSE(host::versionAtLeast(Variant(host::Decimal{28, false, 0x1B4DCF1, low}), 8450.0L));
  EXPECT_TRUE(host::versionAtLeast(Variant::int16(1), 8450.0L));
  EXPECT_TRUE(host::versionAtLeast(Variant::real32(0.845f), 8450.0L));  // 0.84500003...
  EXPECT_FALSE(host::versionAtLeast(Variant::real32(0.8449f), 8450.0L));
  EXPECT_FALSE(host::versionAtLeast(Variant(host::Date{0.84}), 8450.0L));
}

#ifdef _WIN32
constexpr LCID kGermany = 0x0407;

// The platform's readings of the same answers.
std::optional<std::int32_t> platformInteger(const VARIANT& in, LCID lcid = LOCALE_USER_DEFAULT) {
  VARIANT out;
  VariantInit(&out);
  if (FAILED(VariantChangeTypeEx(&out, const_cast<VARIANT*>(&in), lcid, 0, VT_I4)))
    return std::nullopt;
  return static_cast<std::int32_t>(V_I4(&out));
}

std::optional<bool> platformTextTruth(const VARIANT& in, LCID lcid = LOCALE_USER_DEFAULT) {
  VARIANT out;
  VariantInit(&out);
  if (FAILED(VariantChangeTypeEx(&out, const_cast<VARIANT*>(&in), lcid, 0, VT_BOOL)))
    return std::nullopt;
  return V_BOOL(&out) != VARIANT_FALSE;
}

// A numeric answer compared with -1, as the platform compares variants.
bool platformEqualsMinusOne(const VARIANT& in) {
  VARIANT minusOne;
  VariantInit(&minusOne);
  V_VT(&minusOne) = VT_I4;
  V_I4(&minusOne) = -1;
  return VarCmp(const_cast<VARIANT*>(&in), &minusOne, LOCALE_USER_DEFAULT, 0) == VARCMP_EQ;
}

std::optional<std::int64_t> platformCurrency(const char* text, LCID lcid = LOCALE_USER_DEFAULT) {
  std::u16string wide = text::toUtf16(text, text::Mode::Lossless).value();
  CY cy{};
  if (FAILED(VarCyFromStr(reinterpret_cast<OLECHAR*>(wide.data()), lcid, 0, &cy)))
    return std::nullopt;
  return cy.int64;
}

struct PlatformVariant {
  VARIANT v;
  explicit PlatformVariant(const Variant& ours) { host::com::toVariant(ours, "test", v); }
  ~PlatformVariant() { VariantClear(&v); }
};

TEST(PlatformConversions, TheLocaleIsTheOneTheTableIsFor) {
  EXPECT_EQ(GetUserDefaultLCID(), 0x0409u);
}

// Ours takes the locale's characters from the platform, as it does for the
// user's locale: the German ones are the second table's.
TEST(PlatformConversions, OursTakesTheLocalesCharacters) {
  const host::NumberChars german = host::com::localeNumberChars(kGermany);
  EXPECT_EQ(german.decimal, kGermanChars.decimal);
  EXPECT_EQ(german.thousands, kGermanChars.thousands);
  EXPECT_EQ(german.currency, kGermanChars.currency);
  const host::NumberChars user = host::userNumberChars();
  EXPECT_EQ(user.decimal, ".");
  EXPECT_EQ(user.thousands, ",");
  EXPECT_EQ(user.currency, "$");
}

void expectPlatformReadsThem(const std::vector<TextCase>& cases, LCID lcid) {
  for (const TextCase& c : cases) {
    if (c.wineDiffers != nullptr) continue;
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    PlatformVariant in{Variant(c.text)};
    EXPECT_EQ(platformInteger(in.v, lcid), c.integer);
    EXPECT_EQ(platformTextTruth(in.v, lcid), c.truth);
    EXPECT_EQ(platformCurrency(c.text, lcid), c.currency);
  }
}

TEST(PlatformConversions, TextAnswersAsThePlatformReadsThem) {
  expectPlatformReadsThem(kTextCases, LOCALE_USER_DEFAULT);
}

TEST(PlatformConversions, TextAnswersAsThePlatformReadsThemInAGermanLocale) {
  expectPlatformReadsThem(kGermanTextCases, kGermany);
}

TEST(PlatformConversions, TypedAnswersAsThePlatformReadsThem) {
  for (const TypedCase& c : kTypedCases) {
    if (c.wineDiffers != nullptr) continue;
    SCOPED_TRACE(c.answer.describe());
    PlatformVariant in{c.answer};
    EXPECT_EQ(platformInteger(in.v), c.integer);
    if (c.answer.type() != host::VarType::Bool) {
      EXPECT_EQ(platformEqualsMinusOne(in.v), c.truth);
    }
  }
}
// The rows marked as read otherwise by Wine are, still: the notes hold.
TEST(PlatformConversions, WineReadsTheMarkedRowsOtherwise) {
  for (const auto& [cases, lcid] : {std::pair{&kTextCases, LCID{LOCALE_USER_DEFAULT}},
                                    std::pair{&kGermanTextCases, kGermany}}) {
    for (const TextCase& c : *cases) {
      if (c.wineDiffers == nullptr) continue;
      SCOPED_TRACE(std::string("\"") + c.text + "\": " + c.wineDiffers);
      PlatformVariant in{Variant(c.text)};
      EXPECT_TRUE(platformInteger(in.v, lcid) != c.integer ||
                  platformTextTruth(in.v, lcid) != c.truth ||
                  platformCurrency(c.text, lcid) != c.currency);
    }
  }
  for (const TypedCase& c : kTypedCases) {
    if (c.wineDiffers == nullptr) continue;
    SCOPED_TRACE(c.answer.describe() + ": " + c.wineDiffers);
    PlatformVariant in{c.answer};
    EXPECT_TRUE(platformInteger(in.v) != c.integer || platformEqualsMinusOne(in.v) != c.truth);
  }
}
#endif

}  // namespace
