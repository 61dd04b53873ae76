// Every numeric kind an editor may answer, read as each of the three things
// the tool reads answers as: a real, a 32-bit integer (rounded to nearest,
// ties to even) and a boolean (true only at -1 among numbers). On every
// build through our conversions; on Windows (under Wine) each answer also
// crosses the platform's VARIANT and is taken back by the COM backend
// first, and the platform's own conversion to a real and an integer must
// agree with the table.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "host/Conversions.h"
#include "host/HostError.h"

#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
// clang-format on

#include "host/com/ComVariant.h"
#endif

namespace {

using host::Variant;

struct NumericCase {
  Variant answer;
  std::optional<double> real;           // nullopt: refused
  std::optional<std::int32_t> integer;  // nullopt: refused
  bool truth;
  // Where Wine's oleaut32 is known to convert otherwise than the platform
  // documents, and ours keeps the documented reading: why.
  const char* wineDiffers = nullptr;
};

constexpr auto no = std::nullopt;
constexpr std::int32_t kMin32 = std::numeric_limits<std::int32_t>::min();

// Ties that go to the even neighbour are told from truncation (-2.5 and 3.5)
// and from rounding away from zero (-2.5, 2.5) in every kind that holds a
// fraction; every signed kind has a negative row and a -1.
// clang-format off
const std::vector<NumericCase> kCases = {
    {Variant::int8(-3),                       -3.0,            -3,     false},
    {Variant::int8(-1),                       -1.0,            -1,     true},
    {Variant::uint8(255),                     255.0,           255,    false},
    {Variant::int16(-32768),                  -32768.0,        -32768, false},
    {Variant::int16(-1),                      -1.0,            -1,     true},
    {Variant::uint16(65535),                  65535.0,         65535,  false},
    {Variant(std::int32_t{-1}),               -1.0,            -1,     true},
    {Variant(kMin32),                         -2147483648.0,   kMin32, false},
    {Variant::uint32(2147483647u),            2147483647.0,    2147483647, false},
    {Variant::uint32(4294967295u),            4294967295.0,    no,     false, "it wraps the value round"},
    {Variant::int64(-1),                      -1.0,            -1,     true},
    {Variant::int64(-(std::int64_t{1} << 40)), -1099511627776.0, no,   false},
    {Variant::int64(kMin32),                  -2147483648.0,   kMin32, false},
    {Variant::uint64(18446744073709551615u),  18446744073709551616.0, no, false},
    {Variant::real32(-2.5f),                  -2.5,            -2,     false},
    {Variant::real32(3.5f),                   3.5,             4,      false},
    {Variant::real32(-1.0f),                  -1.0,            -1,     true},
    {Variant(-2.5),                           -2.5,            -2,     false},
    {Variant(2.5),                            2.5,             2,      false},
    {Variant(-3.5),                           -3.5,            -4,     false},
    {Variant(-0.5),                           -0.5,            0,      false},
    {Variant(-1.0),                           -1.0,            -1,     true},
    {Variant(-2147483648.5),                  -2147483648.5,   kMin32, false},
    {Variant(-2147483649.5),                  -2147483649.5,   no,     false},
    {Variant(host::Currency{-25000}),         -2.5,            -2,     false},
    {Variant(host::Currency{35000}),          3.5,             4,      false},
    {Variant(host::Currency{-35000}),         -3.5,            -4,     false},
    {Variant(host::Currency{-10000}),         -1.0,            -1,     true},
    {Variant(host::Currency{-21474836485000}), -2147483648.5,  kMin32, false},
    {Variant(host::Decimal{1, true, 0, 25}),  -2.5,            -2,     false},
    {Variant(host::Decimal{1, false, 0, 35}), 3.5,             4,      false},
    {Variant(host::Decimal{1, true, 0, 35}),  -3.5,            -4,     false},
    {Variant(host::Decimal{2, true, 0, 100}), -1.0,            -1,     true},
    {Variant(host::Decimal{0, true, 1, 0}),   -18446744073709551616.0, no, false},
    {Variant(host::Date{-2.5}),               -2.5,            -2,     false},
    {Variant(host::Date{3.5}),                3.5,             4,      false},
    {Variant(host::Date{-1.0}),               -1.0,            -1,     true},
    {Variant(true),                           -1.0,            -1,     true},
    {Variant(false),                          0.0,             0,      false},
    {Variant("-2.5"),                         -2.5,            -2,     true},
    {Variant("3.5"),                          3.5,             4,      true},
    {Variant("-1"),                           -1.0,            -1,     true},
    {Variant("0"),                            0.0,             0,      false},
};
// clang-format on

std::optional<double> ourReal(const Variant& v) {
  try {
    return host::toReal(v, "GetVertexLight");
  } catch (const host::HostError&) {
    return std::nullopt;
  }
}
std::optional<std::int32_t> ourInteger(const Variant& v) {
  try {
    return host::toInt32(v, "NSectors");
  } catch (const host::HostError&) {
    return std::nullopt;
  }
}

void expectReadings(const NumericCase& c, const Variant& answer) {
  EXPECT_EQ(ourReal(answer), c.real);
  EXPECT_EQ(ourInteger(answer), c.integer);
  EXPECT_EQ(host::isTrue(answer), c.truth);
}

TEST(NumericAnswers, EveryKindToEveryTarget) {
  for (const NumericCase& c : kCases) {
    SCOPED_TRACE(c.answer.describe());
    expectReadings(c, c.answer);
    // Behind a reference alike.
    Variant held = c.answer;
    expectReadings(c, Variant::ref(held));
  }
}

#ifdef _WIN32
struct Owned {
  VARIANT v;
  Owned() { VariantInit(&v); }
  ~Owned() { VariantClear(&v); }
};

// Each answer as the platform hands it over, then taken by the backend:
// the kind and the value arrive, and the readings are the table's.
TEST(NumericAnswers, EveryKindTakenFromThePlatformToEveryTarget) {
  for (const NumericCase& c : kCases) {
    SCOPED_TRACE(c.answer.describe());
    Owned in;
    host::com::toVariant(c.answer, "test", in.v);
    Owned copy;
    ASSERT_EQ(VariantCopy(&copy.v, &in.v), S_OK);
    const Variant taken = host::com::takeAnswer(copy.v, "NSectors");
    EXPECT_EQ(taken.type(), c.answer.type());
    expectReadings(c, taken);

    // The platform's own readings agree with the table.
    if (c.wineDiffers != nullptr) continue;
    Owned r8, i4;
    const bool realOk = SUCCEEDED(VariantChangeTypeEx(&r8.v, &in.v, LOCALE_USER_DEFAULT, 0, VT_R8));
    EXPECT_EQ(realOk ? std::optional<double>(V_R8(&r8.v)) : std::nullopt, c.real);
    const bool intOk = SUCCEEDED(VariantChangeTypeEx(&i4.v, &in.v, LOCALE_USER_DEFAULT, 0, VT_I4));
    EXPECT_EQ(intOk ? std::optional<std::int32_t>(V_I4(&i4.v)) : std::nullopt, c.integer);
  }
}

// A boolean holds any non-zero value as true, not only VARIANT_TRUE; by
// value and by reference (an answer that points at the server's variable).
TEST(NumericAnswers, ANonCanonicalTrueIsTrue) {
  struct Case {
    const char* name;
    VARIANT_BOOL value;
    bool byReference;
    bool truth;
  };
  const Case cases[] = {
      {"1 by value", 1, false, true},
      {"1 by reference", 1, true, true},
      {"0x7FFF by reference", 0x7FFF, true, true},
      {"0 by reference", VARIANT_FALSE, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VARIANT_BOOL held = c.value;
    VARIANT in;
    if (c.byReference) {
      V_VT(&in) = VT_BOOL | VT_BYREF;
      V_BOOLREF(&in) = &held;
    } else {
      V_VT(&in) = VT_BOOL;
      V_BOOL(&in) = held;
    }
    const Variant taken = host::com::takeAnswer(in, "IsMots");
    ASSERT_EQ(taken.type(), host::VarType::Bool);
    EXPECT_EQ(host::isTrue(taken), c.truth);
    EXPECT_EQ(host::toInt32(taken, "IsMots"), c.truth ? -1 : 0);
    EXPECT_EQ(host::toReal(taken, "IsMots"), c.truth ? -1.0 : 0.0);
  }
}

// The rows marked as read otherwise by Wine are, still: the notes hold.
TEST(NumericAnswers, WineConvertsTheMarkedRowsOtherwise) {
  for (const NumericCase& c : kCases) {
    if (c.wineDiffers == nullptr) continue;
    SCOPED_TRACE(c.answer.describe() + ": " + c.wineDiffers);
    Owned in, i4;
    host::com::toVariant(c.answer, "test", in.v);
    const bool intOk = SUCCEEDED(VariantChangeTypeEx(&i4.v, &in.v, LOCALE_USER_DEFAULT, 0, VT_I4));
    EXPECT_NE(intOk ? std::optional<std::int32_t>(V_I4(&i4.v)) : std::nullopt, c.integer);
  }
}
#endif

}  // namespace
