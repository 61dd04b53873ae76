// Our COM backend against a COM object nobody here wrote: the platform's
// own Scripting.Dictionary, made through the same creation path as the
// editor's object.

#include <gtest/gtest.h>

#include <string>

#include "host/HostError.h"
#include "host/Object.h"
#include "host/Runtime.h"
#include "host/com/ComSession.h"
#include "host/tests/Support.h"

namespace {

using host::Object;
using host::Variant;
using host::testing::errorOf;

class Dictionary : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(apartment_.entered());
    runtime_.initialize();
    runtime_.addLocalServerLocator(host::com::classLocator());
    dict_ = Object(runtime_.create("Scripting.Dictionary"));
  }
  void TearDown() override {
    dict_.reset();
    runtime_.shutdown();
  }
  // Item is a property with an argument: read as a property, not called
  // as a method (which the dictionary refuses, as the tests below show).
  Variant item(Variant key) {
    const host::ObjectRef& d = dict_.ref();
    Variant args[] = {std::move(key)};
    return d->invoke(d->lookup("Item"), "Item", host::CallKind::Get, args);
  }

  host::com::Apartment apartment_;
  host::Runtime runtime_;
  Object dict_;
};

// Stored and read back, every kind comes back as itself.
TEST_F(Dictionary, ValuesOfEveryKindComeBackAsThemselves) {
  const Variant values[] = {
      Variant(),
      Variant::null(),
      Variant(true),
      Variant(-5),
      Variant(0.845),
      Variant("\xC3\x89t\xC3\xA9 \xF0\x9F\x98\x80"),
      Variant::int16(-3),
      Variant::real32(0.1f),
      Variant(host::Currency{8450}),
      Variant(host::Date{45000.25}),
      Variant::int64(-(1LL << 53) - 1),
      Variant::uint64(~0ULL),
      Variant::uint8(200),
      Variant::int8(-100),
      Variant::uint16(60000),
      Variant::uint32(4000000000u),
      Variant(host::Decimal{4, true, 1, 8450}),
  };
  int key = 0;
  for (const Variant& v : values) dict_.call("Add", key++, v);
  EXPECT_EQ(dict_.get("Count"), Variant(key));
  key = 0;
  for (const Variant& v : values) {
    SCOPED_TRACE(v.describe());
    EXPECT_EQ(item(key++), v);
  }
}

// The dictionary reads arguments passed by reference as the values they
// point at, and leaves them as they were.
TEST_F(Dictionary, ReadsArgumentsPassedByReference) {
  std::int32_t intKey = 7;
  double realItem = 2.5;
  Variant textKey("seven");
  dict_.call("Add", Variant::ref(intKey), Variant::ref(realItem));
  dict_.call("Add", Variant::ref(textKey), Variant::ref(intKey));
  EXPECT_EQ(dict_.call("Exists", 7), Variant(true));
  EXPECT_EQ(item(Variant::ref(intKey)), Variant(2.5));
  EXPECT_EQ(item("seven"), Variant(7));
  EXPECT_EQ(dict_.call("Exists", Variant::ref(textKey)), Variant(true));
  EXPECT_EQ(intKey, 7);
  EXPECT_EQ(realItem, 2.5);
  EXPECT_EQ(textKey, Variant("seven"));
}

TEST_F(Dictionary, PropertyPutAndReadBack) {
  dict_.put("CompareMode", 1);
  EXPECT_EQ(dict_.get("CompareMode"), Variant(1));
  dict_.call("Add", "Key", 1);
  EXPECT_EQ(dict_.call("Exists", "KEY"), Variant(true));  // text compare now
}

// The dictionary raises its errors without a description: the report names
// the member and the code it raised.
TEST_F(Dictionary, FailuresNameTheMemberAndTheCode) {
  dict_.call("Add", "k", 1);
  EXPECT_EQ(errorOf([&] { dict_.call("Add", "k", 2); }),
            "the editor failed the call of Add without a description (HRESULT 0x800A01C9)");
  EXPECT_EQ(errorOf([&] { dict_.call("Remove", "nothing"); }),
            "the editor failed the call of Remove without a description (HRESULT 0x800A802B)");
  EXPECT_EQ(errorOf([&] { dict_.call("Item", "k"); }),
            "the editor failed the call of Item (HRESULT 0x80020003 (member not found))");
  EXPECT_EQ(errorOf([&] { dict_.get("NoSuchMember"); }),
            "the editor failed the call of NoSuchMember (HRESULT 0x80020006 (unknown name))");
}

TEST(ComCreation, UnknownClassIsReportedAsNotRegistered) {
  host::com::Apartment apartment;
  host::Runtime runtime;
  runtime.initialize();
  runtime.addLocalServerLocator(host::com::classLocator());
  try {
    runtime.create("Zimbrel.NoSuchClass");
    ADD_FAILURE() << "made an object of no class";
  } catch (const host::HostError& e) {
    EXPECT_STREQ(e.what(), "no class is registered as Zimbrel.NoSuchClass");
  }
}

TEST(ComCreation, ApartmentIsEnteredAndLeft) {
  {
    host::com::Apartment apartment;
    EXPECT_TRUE(apartment.entered());
    host::com::Apartment nested;  // the same apartment again: S_FALSE, still entered
    EXPECT_TRUE(nested.entered());
    EXPECT_EQ(nested.result(), 1);
  }
  // Left: a new one enters afresh.
  host::com::Apartment again;
  EXPECT_EQ(again.result(), 0);
}

}  // namespace
