#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/HostError.h"
#include "host/JedObjects.h"
#include "host/Object.h"
#include "host/Runtime.h"

namespace host {
namespace {

// Records each call as it arrives and answers from a small script.
class RecordingObject : public Dispatch {
 public:
  struct Call {
    std::string member;
    CallKind kind;
    std::vector<VarType> argTypes;
  };
  std::vector<Call> calls;
  int lookups = 0;
  Variant answer;

  DispId lookup(std::string_view member) override {
    ++lookups;
    if (member == "Missing") throw HostError("unknown member Missing");
    return static_cast<DispId>(member.size());
  }
  Variant invoke(DispId, std::string_view member, CallKind kind, std::span<Variant> args) override {
    Call c{std::string(member), kind, {}};
    for (auto& a : args) {
      c.argTypes.push_back(a.type());
      // Out arguments: the host writes into whatever is passed by reference.
      if (a.type() == VarType::RefReal64) a.refReal() = 1.5;
      if (a.type() == VarType::RefInt32) a.refInt() = 42;
      if (a.type() == VarType::RefVariant) a.refVariant() = Variant("written");
    }
    calls.push_back(std::move(c));
    return answer;
  }
};

TEST(Object, EachCallLooksUpThenInvokesWithItsKind) {
  auto rec = std::make_shared<RecordingObject>();
  Object o(rec);
  o.get("NSectors");
  o.call("Update");
  o.put("MapMode", Variant(3));
  ASSERT_EQ(rec->calls.size(), 3u);
  EXPECT_EQ(rec->lookups, 3);
  EXPECT_EQ(rec->calls[0].kind, CallKind::Get);
  EXPECT_EQ(rec->calls[1].kind, CallKind::Method);
  EXPECT_EQ(rec->calls[2].kind, CallKind::Put);
  EXPECT_EQ(rec->calls[2].argTypes, std::vector<VarType>{VarType::Int32});
}

TEST(Object, ByReferenceArgumentsReceiveWhatTheHostWrote) {
  auto rec = std::make_shared<RecordingObject>();
  Object o(rec);
  double x = 0, y = 0;
  std::int32_t n = 0;
  Variant v;
  o.call("Anything", Variant::ref(x), y, Variant::ref(n), Variant::ref(v));
  EXPECT_EQ(x, 1.5);
  EXPECT_EQ(y, 0.0);  // passed by value: untouched
  EXPECT_EQ(n, 42);
  EXPECT_EQ(v, Variant("written"));
}

TEST(Object, FailuresAreHostErrorsWithTheDescription) {
  auto rec = std::make_shared<RecordingObject>();
  Object o(rec);
  try {
    o.get("Missing");
    FAIL() << "no error";
  } catch (const HostError& e) {
    EXPECT_STREQ(e.what(), "unknown member Missing");
  }
  EXPECT_THROW(Object().get("Level"), HostError);
  rec->answer = Variant(5);
  EXPECT_THROW(Object::fromResult(o.get("Level"), "Level"), HostError);
}

TEST(JedObjects, WrappersUseTheDocumentedArgumentForms) {
  auto rec = std::make_shared<RecordingObject>();
  rec->answer = Variant(0);
  JedSector sector(Object{rec});
  JedThing thing(Object{rec});
  JedApp app(Object{rec});
  double x, y, z;
  std::int32_t s = 1, f = 2;
  sector.GetVertex(0, x, y, z);
  sector.AddVertex(1, 2, 3);
  thing.SetOrient(x, 90.0, z);
  app.SetCurSF(s, f);
  app.setCurTH(s);
  using T = VarType;
  ASSERT_EQ(rec->calls.size(), 5u);
  EXPECT_EQ(rec->calls[0].argTypes, (std::vector<T>{T::Int32, T::RefReal64, T::RefReal64, T::RefReal64}));
  EXPECT_EQ(rec->calls[1].argTypes, (std::vector<T>{T::Real64, T::Real64, T::Real64}));
  EXPECT_EQ(rec->calls[2].argTypes, (std::vector<T>{T::RefReal64, T::Real64, T::RefReal64}));
  EXPECT_EQ(rec->calls[3].argTypes, (std::vector<T>{T::RefInt32, T::RefInt32}));
  EXPECT_EQ(rec->calls[4].member, "CurTH");
  EXPECT_EQ(rec->calls[4].kind, CallKind::Put);
  EXPECT_EQ(rec->calls[4].argTypes, (std::vector<T>{T::RefInt32}));
}

TEST(Variant, EqualityKeepsTypeAndBits) {
  EXPECT_NE(Variant(3), Variant(3.0));
  EXPECT_NE(Variant(0.0), Variant(-0.0));
  EXPECT_EQ(Variant(0.1), Variant(0.1));
  EXPECT_NE(Variant("1"), Variant(1));
  EXPECT_NE(Variant::null(), Variant());
}

TEST(Runtime, CreatesRegisteredClassesAndConsultsLocalServers) {
  Runtime rt;
  EXPECT_THROW(rt.create("JED.App"), HostError);  // not initialised
  rt.initialize();
  EXPECT_THROW(rt.create("JED.App"), HostError);  // nothing registered
  int located = 0;
  rt.addLocalServerLocator([&](std::string_view id) -> ObjectRef {
    ++located;
    return id == "JED.App" ? std::make_shared<RecordingObject>() : nullptr;
  });
  EXPECT_NE(rt.create("JED.App"), nullptr);
  EXPECT_EQ(located, 1);
  auto inProcess = std::make_shared<RecordingObject>();
  rt.registerClass("JED.App", [&] { return inProcess; });
  EXPECT_EQ(rt.create("JED.App"), inProcess);
  EXPECT_EQ(located, 1);  // the registered class wins
  rt.shutdown();
  EXPECT_THROW(rt.create("JED.App"), HostError);
}

}  // namespace
}  // namespace host
