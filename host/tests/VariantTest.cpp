#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "host/Dispatch.h"
#include "host/Variant.h"
#include "host/tests/Support.h"

namespace host {
namespace {

using testing::NothingObject;

// One value of every kind, each with bits that a copy of the wrong width or
// of another kind's bytes would not reproduce.
struct Samples {
  ObjectRef object = std::make_shared<NothingObject>();
  std::int32_t referredInt = 7;
  double referredReal = 0.1;
  Variant referredVariant = Variant("pointed at");

  std::vector<Variant> all() {
    return {
        Variant(),
        Variant::null(),
        Variant(true),
        Variant(std::int32_t{-123456789}),
        Variant(0.1),
        Variant(std::string(40, 'x')),  // longer than a short string's buffer
        Variant("short"),
        Variant(object),
        Variant::ref(referredInt),
        Variant::ref(referredReal),
        Variant::ref(referredVariant),
        Variant::int16(-12345),
        Variant::real32(0.1f),
        Variant(Currency{-922337203685477580}),
        Variant(Date{45000.75}),
        Variant::int64(std::numeric_limits<std::int64_t>::min() + 3),
        Variant::uint64(std::numeric_limits<std::uint64_t>::max() - 5),
        Variant::uint8(0xA5),
        Variant::int8(-100),
        Variant::uint16(0xBEEF),
        Variant::uint32(0xDEADBEEF),
        Variant(Decimal{27, true, 0x12345678, 0x0123456789ABCDEFull}),
    };
  }
};

TEST(VariantTest, EveryKindSurvivesCopyMoveAndAssignmentOverEveryOther) {
  Samples samples;
  const std::vector<Variant> kinds = samples.all();
  for (const Variant& from : kinds) {
    SCOPED_TRACE(from.describe());
    const Variant copied(from);
    EXPECT_EQ(copied, from);
    Variant source(from);
    const Variant moved(std::move(source));
    EXPECT_EQ(moved, from);
    for (const Variant& over : kinds) {
      SCOPED_TRACE("over " + over.describe());
      Variant a(over);
      a = from;
      EXPECT_EQ(a, from);
      EXPECT_EQ(a.describe(), from.describe());
      Variant b(over);
      Variant c(from);
      b = std::move(c);
      EXPECT_EQ(b, from);
    }
  }
  // Copies, moves and assignments over every kind hold and drop exactly
  // the references they take.
  EXPECT_EQ(samples.object.use_count(), 2);  // ours and the one in `kinds`
}

TEST(VariantTest, ObjectsAreReleasedWhenTheLastHolderGoes) {
  ObjectRef object = std::make_shared<NothingObject>();
  {
    Variant held(object);
    Variant second = held;
    EXPECT_EQ(object.use_count(), 3);
    second = Variant(5);  // an object replaced by a number
    EXPECT_EQ(object.use_count(), 2);
    held = held;  // itself
    EXPECT_EQ(object.use_count(), 2);
    Variant taken(std::move(held));
    EXPECT_EQ(object.use_count(), 2);
    EXPECT_EQ(held.type(), VarType::Object);  // left empty of its kind
    EXPECT_EQ(held.asObject(), nullptr);
    taken = Variant("text");
    EXPECT_EQ(object.use_count(), 1);
  }
  EXPECT_EQ(object.use_count(), 1);
}

TEST(VariantTest, ReferencesWriteThroughToTheCallersStorage) {
  std::int32_t i = 1;
  double d = 1.0;
  Variant v(2);
  const Variant ri = Variant::ref(i), rd = Variant::ref(d), rv = Variant::ref(v);
  const Variant copy = ri;  // a copied reference points at the same place
  copy.refInt() = 11;
  rd.refReal() = 0.25;
  rv.refVariant() = Variant("now text");
  EXPECT_EQ(i, 11);
  EXPECT_EQ(d, 0.25);
  EXPECT_EQ(v, Variant("now text"));
  EXPECT_EQ(ri.deref(), Variant(std::int32_t{11}));
  EXPECT_EQ(rv.deref(), Variant("now text"));
}

TEST(VariantTest, AccessAsAnotherKindThrows) {
  const Variant real(1.0), text("1"), number(std::int32_t{1});
  EXPECT_THROW(real.asInt(), std::bad_variant_access);
  EXPECT_THROW(number.asReal(), std::bad_variant_access);
  EXPECT_THROW(text.asObject(), std::bad_variant_access);
  EXPECT_THROW(number.refInt(), std::bad_variant_access);
  EXPECT_THROW(number.as<std::uint32_t>(), std::bad_variant_access);  // same width, other kind
  EXPECT_THROW(Variant::int16(1).as<std::uint16_t>(), std::bad_variant_access);
}

}  // namespace
}  // namespace host
