// The one path between variants and wire values, both directions: every
// kind the protocol has a tag for arrives unchanged, every other kind (a
// reference inside a value, the kinds only a platform automation server
// answers) is refused with its name, and objects go through the side's
// own table.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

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

}  // namespace
}  // namespace ipc::marshal
