// The one path between variants and wire values, both directions: every
// kind the protocol has a tag for arrives unchanged, every other kind (a
// reference inside a value, the kinds only a platform automation server
// answers) is refused with its name, and objects go through the side's
// own table.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "host/CallArguments.h"
#include "host/Dispatch.h"
#include "host/tests/Support.h"
#include "ipc/Failure.h"
#include "ipc/Marshal.h"

namespace ipc::marshal {
namespace {

using host::Variant;

using Dummy = host::testing::NothingObject;

// Hands out handle 40 + n for the n-th object and gives back what it handed out.
class Table final : public Objects {
 public:
  std::uint32_t exportObject(const host::ObjectRef& obj) override {
    held.push_back(obj);
    return static_cast<std::uint32_t>(40 + held.size() - 1);
  }
  host::ObjectRef importObject(std::uint32_t handle) override {
    if (handle < 40 || handle - 40 >= held.size()) throw Failure("no such handle");
    return held[handle - 40];
  }
  std::vector<host::ObjectRef> held;
};

std::string refusal(const Variant& v) {
  Table t;
  wire::Value out;
  try {
    toWire(v, t, out);
  } catch (const Failure& e) {
    return e.what();
  }
  return "sent";
}

TEST(Marshal, EveryTaggedKindArrivesUnchanged) {
  Table t;
  const auto obj = std::make_shared<Dummy>();
  const double nan = std::bit_cast<double>(std::uint64_t{0x7FF8000000000123});
  const Variant values[] = {Variant(),
                            Variant::null(),
                            Variant(true),
                            Variant(false),
                            Variant(std::numeric_limits<std::int32_t>::min()),
                            Variant(-0.0),
                            Variant(nan),
                            Variant(std::string("a\0b", 3)),
                            Variant(host::ObjectRef(obj)),
                            Variant(host::ObjectRef())};
  for (const Variant& v : values) {
    SCOPED_TRACE(v.describe());
    wire::Value w;
    toWire(v, t, w);
    EXPECT_EQ(fromWire(w, t), v);
  }
  EXPECT_EQ(t.held.size(), 1u);  // only the real object took a handle
}

TEST(Marshal, KindsWithoutATagAndReferencesAreRefusedByName) {
  std::int32_t i = 0;
  double d = 0;
  Variant inner;
  struct Case {
    Variant value;
    const char* reason;
  };
  const Case cases[] = {
      {Variant::ref(i), "a reference to a reference cannot be passed"},
      {Variant::ref(d), "a reference to a reference cannot be passed"},
      {Variant::ref(inner), "a reference to a reference cannot be passed"},
      {Variant::int16(7), "a value of type 16-bit integer cannot be passed"},
      {Variant::uint16(7), "a value of type unsigned 16-bit integer cannot be passed"},
      {Variant::int64(7), "a value of type 64-bit integer cannot be passed"},
      {Variant::real32(0.5f), "a value of type 32-bit real cannot be passed"},
      {Variant(host::Currency{12345}), "a value of type currency cannot be passed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.describe());
    EXPECT_EQ(refusal(c.value), c.reason);
  }
  // Every kind past the by-reference ones is refused, whatever its name.
  const Variant more[] = {Variant::uint64(1), Variant::uint8(1),        Variant::int8(1),
                          Variant::uint32(1), Variant(host::Date{2.5}), Variant(host::Decimal{})};
  for (const Variant& v : more) {
    SCOPED_TRACE(v.describe());
    EXPECT_EQ(refusal(v),
              std::string("a value of type ") + host::varTypeName(v.type()) + " cannot be passed");
  }
}

TEST(Marshal, ArgumentsCarryTheirPassingModeAndCurrentValue) {
  Table t;
  std::int32_t i = 5;
  double d = -2.5;
  Variant v("x");
  wire::Arg a;
  argToWire(Variant::ref(i), t, a);
  EXPECT_EQ(a.pass, wire::Pass::RefInt32);
  EXPECT_EQ(a.value.int32, 5);
  argToWire(Variant::ref(d), t, a);
  EXPECT_EQ(a.pass, wire::Pass::RefReal64);
  EXPECT_EQ(a.value.real, -2.5);
  argToWire(Variant::ref(v), t, a);
  EXPECT_EQ(a.pass, wire::Pass::RefVariant);
  EXPECT_EQ(a.value.text, "x");
  argToWire(Variant(9), t, a);
  EXPECT_EQ(a.pass, wire::Pass::Value);
  EXPECT_EQ(a.value.tag, wire::ValueTag::Int32);
  EXPECT_EQ(a.value.int32, 9);
}

// The caller's variables after a reply: each by-reference argument gets its
// value only when every value written back fits, in the usual answer of
// integers and reals only as in one with a variant among them.
TEST(Marshal, WrittenBackValuesAreStoredAllOrNone) {
  using Why = host::CallerArguments::Refused::Why;
  using wire::Value;
  struct Case {
    const char* name;
    bool withVariant;  // the call: Echo(7, ref i, ref x, ref y[, ref v])
    std::vector<Value> written;
    Why why;
    std::size_t arg, k;  // where a wrong kind was found
    std::int32_t i;      // the variables afterwards; before: 1, 2.5, -3, "old"
    double x, y;
    Variant v;
  };
  const Variant old("old");
  // clang-format off
  const Case cases[] = {
      {"integers and reals", false, {Value::ofInt(-4), Value::ofReal(0.125), Value::ofReal(-0.0)},
       Why::None, 0, 0, -4, 0.125, -0.0, old},
      {"a real for the integer", false, {Value::ofReal(2), Value::ofReal(1), Value::ofReal(2)},
       Why::Kind, 1, 0, 1, 2.5, -3, old},
      {"an integer for the last real", false, {Value::ofInt(2), Value::ofReal(1), Value::ofInt(2)},
       Why::Kind, 3, 2, 1, 2.5, -3, old},
      {"one value short", false, {Value::ofInt(2), Value::ofReal(1)},
       Why::Count, 0, 0, 1, 2.5, -3, old},
      {"one value more", false, {Value::ofInt(2), Value::ofReal(1), Value::ofReal(2), Value::ofReal(4)},
       Why::Count, 0, 0, 1, 2.5, -3, old},
      {"a text in the variant", true, {Value::ofInt(2), Value::ofReal(1), Value::ofReal(2), Value::ofText("new")},
       Why::None, 0, 0, 2, 1, 2, Variant("new")},
      {"an integer in the variant", true, {Value::ofInt(2), Value::ofReal(1), Value::ofReal(2), Value::ofInt(8)},
       Why::None, 0, 0, 2, 1, 2, Variant(8)},
      {"a real for the integer, a variant after", true, {Value::ofReal(2), Value::ofReal(1), Value::ofReal(2), Value::ofInt(8)},
       Why::Kind, 1, 0, 1, 2.5, -3, old},
      {"one value short of the variant", true, {Value::ofInt(2), Value::ofReal(1), Value::ofReal(2)},
       Why::Count, 0, 0, 1, 2.5, -3, old},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Table t;
    std::int32_t i = 1;
    double x = 2.5, y = -3;
    Variant v = old;
    Variant args[] = {Variant(7), Variant::ref(i), Variant::ref(x), Variant::ref(y),
                      Variant::ref(v)};
    const std::size_t n = c.withVariant ? 5 : 4;
    const host::CallerArguments caller(std::span<Variant>(args, n));
    const auto refused = writeBack(caller, c.written, t);
    EXPECT_EQ(refused.why, c.why);
    EXPECT_EQ(refused.refs, n - 1);
    EXPECT_EQ(refused.written, c.written.size());
    if (c.why == Why::Kind) {
      EXPECT_EQ(refused.arg, c.arg);
      EXPECT_EQ(refused.k, c.k);
    }
    EXPECT_EQ(i, c.i);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(x), std::bit_cast<std::uint64_t>(c.x));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(y), std::bit_cast<std::uint64_t>(c.y));
    EXPECT_EQ(v, c.v);
    EXPECT_EQ(args[0], Variant(7));
  }
}

}  // namespace
}  // namespace ipc::marshal
