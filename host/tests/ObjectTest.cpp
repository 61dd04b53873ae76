/*
 * Checks the host's late-bound object layer by putting a recording fake where the editor's objects
 * would be. A call made through Object, or through a typed Jed wrapper built on one, reaches the
 * fake as a look-up followed by an invoke; the fake logs name, call kind and argument types,
 * writes into by-reference arguments and returns a scripted answer. The tests then read that log
 * and compare it with hand-written expectations or with the jedsim member table. Value equality
 * and the way Runtime picks the source of a new object are tested separately at the end.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/HostError.h"
#include "host/JedObjects.h"
#include "host/Object.h"
#include "host/Runtime.h"
#include "jedsim/Members.h"

namespace host {
namespace {

// Records each call as it arrives and answers from a small script.
class RecordingObject : public Dispatch {
 public:
  // One invoke as the fake saw it. The name is copied into a string of its own because invoke
  // receives only a view, and the log is read after the call has returned. Argument types are kept
  // but not argument values, so a test that cares about a value has to look at the caller's own
  // variable.
  struct Call {
    std::string member;
    CallKind kind;
    std::vector<VarType> argTypes;
  };
  // In order of arrival, so a test can match calls[0], calls[1] and so on with the statements it
  // ran. A look-up that throws leaves no entry here, since invoke is then not reached.
  std::vector<Call> calls;
  // Counted before the scripted failure is thrown, so a failed look-up counts too. Compared with
  // calls.size(), it shows whether a wrapper looked a name up more often than it called it.
  int lookups = 0;
  // Returned by each invoke for as long as answerFor is empty; it is not used up, so one setting
  // serves a whole run of calls.
  Variant answer;
  std::function<Variant(std::string_view member)> answerFor;  // instead of `answer`

  // The id is just the length of the name, so different members can share one: "Flags" and "Layer"
  // both give 5. That does no harm because invoke ignores the id and records the name passed
  // beside it. A test relying on ids to tell members apart would need another scheme. "Missing" is
  // the one name that fails.
  DispId lookup(std::string_view member) override {
    ++lookups;
    if (member == "Missing") throw HostError("unknown member Missing");
    return static_cast<DispId>(member.size());
  }
  // The type of each argument is logged before anything is written, so the log shows what the
  // caller passed. Each by-reference argument is written to, even one the wrapper means purely as
  // input: after SetTint(r, r, r) the caller's r is 1.5, and after SetCurSF(n, n) its n is 42.
  // By-value arguments match none of the three tests and stay as they are.
  Variant invoke(DispId, std::string_view member, CallKind kind, std::span<Variant> args) override {
    Call c{std::string(member), kind, {}};
    for (auto& a : args) {
      c.argTypes.push_back(a.type());
      // Out arguments: the host writes into whatever is passed by reference.
      if (a.type() == VarType::RefReal64) a.refReal() = 1.5;
      if (a.type() == VarType::RefInt32) a.refInt() = 42;
      if (a.type() == VarType::RefVariant) a.refVariant() = Variant("written");
    }
    // The entry is moved into the log here, so the script below is asked with the member parameter
    // and not with c.member, which may no longer hold the name.
    calls.push_back(std::move(c));
    return answerFor ? answerFor(member) : answer;
  }
};

// The three ways of using a member differ in the kind that reaches invoke: get gives Get, call
// gives Method even without arguments, and put gives Put with the new value as its single
// argument. Three uses make three look-ups, one before each invoke.
TEST(Object, EachCallLooksUpThenInvokesWithItsKind) {
  auto rec = std::make_shared<RecordingObject>();
  Object o(rec);
  o.get("NSectors");
  o.call("Update");
  o.put("MapMode", Variant(3));
  // Fatal on purpose: the lines below index calls[0] to calls[2], which would run past the end of
  // a shorter log.
  ASSERT_EQ(rec->calls.size(), 3u);
  EXPECT_EQ(rec->lookups, 3);
  EXPECT_EQ(rec->calls[0].kind, CallKind::Get);
  EXPECT_EQ(rec->calls[1].kind, CallKind::Method);
  EXPECT_EQ(rec->calls[2].kind, CallKind::Put);
  EXPECT_EQ(rec->calls[2].argTypes, std::vector<VarType>{VarType::Int32});
}

// Variant::ref ties an argument to the caller's variable, so the fake's 1.5, 42 and "written" must
// show up in x, n and v once the call returns. The y between them is a plain double and arrives as
// Real64, which proves that by-reference passing has to be asked for and does not spread to
// neighbouring arguments.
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

// Three different origins of failure, all surfacing as HostError: the host refusing a name, an
// Object with nothing behind it, and an answer of the wrong type. The first also checks that the
// host's text comes through get unaltered.
TEST(Object, FailuresAreHostErrorsWithTheDescription) {
  auto rec = std::make_shared<RecordingObject>();
  Object o(rec);
  try {
    o.get("Missing");
    // Reached only if get returned normally. FAIL leaves the test at once, so the checks below do
    // not run in that case.
    FAIL() << "no error";
  } catch (const HostError& e) {
    EXPECT_STREQ(e.what(), "unknown member Missing");
  }
  EXPECT_THROW(Object().get("Level"), HostError);
  // The fake accepts the name "Level" and answers the integer 5, so get itself succeeds; the error
  // has to come from fromResult refusing to treat a number as an object.
  rec->answer = Variant(5);
  EXPECT_THROW(Object::fromResult(o.get("Level"), "Level"), HostError);
}

// Whether an argument of that type is one the editor takes in that form
// (the letters of the member table).
bool takes(char form, VarType type) {
  using T = VarType;
  // The plain forms take a value or a reference, while the out forms insist on a reference, since
  // a by-value argument would leave the host nowhere to write. Integers and reals are not
  // interchanged: an Int32 offered for kReal is refused. kValue takes five by-value types and no
  // reference.
  switch (form) {
    case jedsim::kInt:
      return type == T::Int32 || type == T::RefInt32;
    case jedsim::kReal:
      return type == T::Real64 || type == T::RefReal64;
    case jedsim::kOutInt:
      return type == T::RefInt32;
    case jedsim::kOutReal:
      return type == T::RefReal64;
    case jedsim::kValue:
      return type == T::Null || type == T::Bool || type == T::Int32 || type == T::Real64 ||
             type == T::Text;
    // A letter without a case above matches no type, so a form newly added to the member table
    // makes the table test fail until it is described here.
    default:
      return false;
  }
}

// A few hand-picked calls checked in sequence. The three wrappers share one recorder, so calls[0]
// to calls[4] follow the order of the statements below, and moving a statement means renumbering
// the expectations.
TEST(JedObjects, WrappersUseTheDocumentedArgumentForms) {
  auto rec = std::make_shared<RecordingObject>();
  rec->answer = Variant(0);
  JedSector sector(Object{rec});
  JedThing thing(Object{rec});
  JedApp app(Object{rec});
  double x, y, z;
  std::int32_t s = 1, f = 2;
  // Has to stay first: x, y and z start uninitialised, and the fake's write of 1.5 through these
  // references is what gives them a value before SetOrient uses x and z.
  sector.GetVertex(0, x, y, z);
  // The integer literals must reach the host as Real64, because the fake logs the type that
  // arrives and not the one written here.
  sector.AddVertex(1, 2, 3);
  thing.SetOrient(x, 90.0, z);
  app.SetCurSF(s, f);
  app.setCurTH(s);
  using T = VarType;
  ASSERT_EQ(rec->calls.size(), 5u);
  EXPECT_EQ(rec->calls[0].argTypes,
            (std::vector<T>{T::Int32, T::RefReal64, T::RefReal64, T::RefReal64}));
  EXPECT_EQ(rec->calls[1].argTypes, (std::vector<T>{T::Real64, T::Real64, T::Real64}));
  EXPECT_EQ(rec->calls[2].argTypes, (std::vector<T>{T::RefReal64, T::Real64, T::RefReal64}));
  EXPECT_EQ(rec->calls[3].argTypes, (std::vector<T>{T::RefInt32, T::RefInt32}));
  // setCurTH is a write to the property CurTH, so the logged name has no "set" prefix. Its value
  // travels by reference, as RefInt32, where a by-value put such as the MapMode one in the first
  // test logs Int32.
  EXPECT_EQ(rec->calls[4].member, "CurTH");
  EXPECT_EQ(rec->calls[4].kind, CallKind::Put);
  EXPECT_EQ(rec->calls[4].argTypes, (std::vector<T>{T::RefInt32}));
}

// Every wrapper member against the editor's member table: one look-up and
// one call, of a member the table gives that kind of object, spelt as the
// table spells it, a write only to a property, and arguments in the forms
// its row takes. What the table does not say, whether a call without
// arguments is made as a read or a method, each case says.
TEST(JedObjects, EveryWrapperMemberIsOneCallTheMemberTableAllows) {
  using K = CallKind;
  using J = jedsim::Kind;
  // r, n and v are shared by all the cases, and the fake overwrites r and n whenever they go by
  // reference. Their values therefore depend on which cases ran before, which is harmless only
  // because argument types are compared and values are not. v holds text, one of the types takes()
  // accepts for kValue.
  double r = 0;
  std::int32_t n = 0;
  const Variant v("kept");
  // object selects the part of the member table to search, and it must name the same kind as the
  // wrapper built inside run: several kinds have members of the same name, such as Layer or
  // Update, so a mismatch could check against the wrong row.
  struct Case {
    J object;
    K kind;
    std::function<void(Object)> run;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {J::App, K::Get, [&](Object o) { JedApp(o).Version(); }},
      {J::App, K::Put, [&](Object o) { JedApp(o).setMapMode(5); }},
      {J::App, K::Method, [&](Object o) { JedApp(o).NMultiSelected(0); }},
      {J::App, K::Method, [&](Object o) { JedApp(o).GetSelectedSC(0); }},
      {J::App, K::Method, [&](Object o) { JedApp(o).GetSelectedTH(0); }},
      {J::App, K::Method, [&](Object o) { JedApp(o).GetSelectedLT(0); }},
      {J::App, K::Method, [&](Object o) { JedApp(o).FindSelectedSC(n); }},
      {J::App, K::Method, [&](Object o) { JedApp(o).ClearMultiselection(6); }},
      {J::App, K::Get, [&](Object o) { JedApp(o).Level(); }},
      {J::App, K::Get, [&](Object o) { JedApp(o).IsMots(); }},
      {J::App, K::Put, [&](Object o) { JedApp(o).setCurTH(n); }},
      {J::App, K::Method, [&](Object o) { JedApp(o).SetCurSF(n, n); }},
      {J::App, K::Method, [&](Object o) { JedApp(o).SendKey(2, 65); }},

      {J::Level, K::Get, [&](Object o) { JedLevel(o).NSectors(); }},
      {J::Level, K::Method, [&](Object o) { JedLevel(o).GetSector(n); }},
      {J::Level, K::Method, [&](Object o) { JedLevel(o).GetThing(n); }},
      {J::Level, K::Method, [&](Object o) { JedLevel(o).GetLight(n); }},
      {J::Level, K::Get, [&](Object o) { JedLevel(o).AddSector(); }},
      {J::Level, K::Get, [&](Object o) { JedLevel(o).AddThing(); }},
      {J::Level, K::Get, [&](Object o) { JedLevel(o).AddLight(); }},

      {J::Sector, K::Get, [&](Object o) { JedSector(o).Flags(); }},
      {J::Sector, K::Put, [&](Object o) { JedSector(o).setFlags(v); }},
      {J::Sector, K::Get, [&](Object o) { JedSector(o).Ambient(); }},
      {J::Sector, K::Put, [&](Object o) { JedSector(o).setAmbient(v); }},
      {J::Sector, K::Get, [&](Object o) { JedSector(o).ExtraLight(); }},
      {J::Sector, K::Put, [&](Object o) { JedSector(o).setExtraLight(v); }},
      {J::Sector, K::Get, [&](Object o) { JedSector(o).ColorMap(); }},
      {J::Sector, K::Put, [&](Object o) { JedSector(o).setColorMap(v); }},
      {J::Sector, K::Get, [&](Object o) { JedSector(o).Sound(); }},
      {J::Sector, K::Put, [&](Object o) { JedSector(o).setSound(v); }},
      {J::Sector, K::Get, [&](Object o) { JedSector(o).Volume(); }},
      {J::Sector, K::Put, [&](Object o) { JedSector(o).setVolume(v); }},
      {J::Sector, K::Get, [&](Object o) { JedSector(o).Layer(); }},
      {J::Sector, K::Put, [&](Object o) { JedSector(o).setLayer(v); }},
      {J::Sector, K::Method, [&](Object o) { JedSector(o).GetTint(r, r, r); }},
      {J::Sector, K::Method, [&](Object o) { JedSector(o).SetTint(r, r, r); }},
      {J::Sector, K::Get, [&](Object o) { JedSector(o).NVertices(); }},
      {J::Sector, K::Get, [&](Object o) { JedSector(o).NSurfaces(); }},
      {J::Sector, K::Method, [&](Object o) { JedSector(o).GetVertex(0, r, r, r); }},
      {J::Sector, K::Method, [&](Object o) { JedSector(o).AddVertex(1, 2, 3); }},
      {J::Sector, K::Method, [&](Object o) { JedSector(o).AddVertexRef(r, r, r); }},
      {J::Sector, K::Method, [&](Object o) { JedSector(o).GetSurface(0); }},
      {J::Sector, K::Get, [&](Object o) { JedSector(o).AddSurface(); }},
      {J::Sector, K::Method, [&](Object o) { JedSector(o).Update(); }},

      {J::Surface, K::Get, [&](Object o) { JedSurface(o).GetAdjoinSC(); }},
      {J::Surface, K::Method, [&](Object o) { JedSurface(o).GetFlags(n, n, n); }},
      {J::Surface, K::Method, [&](Object o) { JedSurface(o).SetFlags(n, n, n); }},
      {J::Surface, K::Method, [&](Object o) { JedSurface(o).GetGeoLightTex(n, n, n); }},
      {J::Surface, K::Method, [&](Object o) { JedSurface(o).SetGeoLightTex(n, n, n); }},
      {J::Surface, K::Get, [&](Object o) { JedSurface(o).Material(); }},
      {J::Surface, K::Put, [&](Object o) { JedSurface(o).setMaterial(v); }},
      {J::Surface, K::Get, [&](Object o) { JedSurface(o).ExtraLight(); }},
      {J::Surface, K::Put, [&](Object o) { JedSurface(o).setExtraLight(v); }},
      {J::Surface, K::Get, [&](Object o) { JedSurface(o).TXScale(); }},
      {J::Surface, K::Put, [&](Object o) { JedSurface(o).setTXScale(v); }},
      {J::Surface, K::Get, [&](Object o) { JedSurface(o).NVertices(); }},
      {J::Surface, K::Method, [&](Object o) { JedSurface(o).GetVertex(0); }},
      {J::Surface, K::Method, [&](Object o) { JedSurface(o).InsertVertex(0, n); }},
      {J::Surface, K::Method, [&](Object o) { JedSurface(o).GetVertexUV(0, r, r); }},
      {J::Surface, K::Method, [&](Object o) { JedSurface(o).SetVertexUV(0, r, r); }},
      {J::Surface, K::Method, [&](Object o) { JedSurface(o).GetVertexLight(0); }},
      {J::Surface, K::Method, [&](Object o) { JedSurface(o).SetVertexLight(0, r); }},
      {J::Surface, K::Method, [&](Object o) { JedSurface(o).GetVertexRGB(0, r, r, r); }},
      {J::Surface, K::Method, [&](Object o) { JedSurface(o).SetVertexRGB(0, r, r, r); }},
      {J::Surface, K::Method, [&](Object o) { JedSurface(o).Update(); }},

      {J::Thing, K::Get, [&](Object o) { JedThing(o).Template(); }},
      {J::Thing, K::Put, [&](Object o) { JedThing(o).setTemplate(v); }},
      {J::Thing, K::Get, [&](Object o) { JedThing(o).Layer(); }},
      {J::Thing, K::Put, [&](Object o) { JedThing(o).setLayer(v); }},
      {J::Thing, K::Method, [&](Object o) { JedThing(o).GetXYZ(r, r, r); }},
      {J::Thing, K::Method, [&](Object o) { JedThing(o).SetXYZ(1, 2, 3); }},
      {J::Thing, K::Method, [&](Object o) { JedThing(o).SetXYZRef(r, r, r); }},
      {J::Thing, K::Method, [&](Object o) { JedThing(o).GetOrient(r, r, r); }},
      {J::Thing, K::Method, [&](Object o) { JedThing(o).SetOrient(r, 90.0, r); }},
      {J::Thing, K::Method, [&](Object o) { JedThing(o).Update(); }},

      {J::Light, K::Method, [&](Object o) { JedLight(o).GetXYZ(r, r, r); }},
      {J::Light, K::Method, [&](Object o) { JedLight(o).SetXYZ(1, 2, 3); }},
      {J::Light, K::Method, [&](Object o) { JedLight(o).SetXYZRef(r, r, r); }},
      {J::Light, K::Method, [&](Object o) { JedLight(o).GetRGB(r, r, r); }},
      {J::Light, K::Method, [&](Object o) { JedLight(o).SetRGB(r, r, r); }},
      {J::Light, K::Method, [&](Object o) { JedLight(o).GetIntensity(r, r); }},
      {J::Light, K::Method, [&](Object o) { JedLight(o).SetIntensity(r, r); }},
      {J::Light, K::Get, [&](Object o) { JedLight(o).Range(); }},
      {J::Light, K::Put, [&](Object o) { JedLight(o).setRange(v); }},
      {J::Light, K::Get, [&](Object o) { JedLight(o).Flags(); }},
      {J::Light, K::Put, [&](Object o) { JedLight(o).setFlags(v); }},
      {J::Light, K::Get, [&](Object o) { JedLight(o).Layer(); }},
      {J::Light, K::Put, [&](Object o) { JedLight(o).setLayer(v); }},
      {J::Light, K::Method, [&](Object o) { JedLight(o).Update(); }},
  };
  // clang-format on
  for (const Case& c : cases) {
    // A new recorder for each case, so that both counters start at zero and "exactly one" can be
    // tested without subtracting earlier calls.
    auto rec = std::make_shared<RecordingObject>();
    // An object for the members that answer one, as the wrappers expect.
    rec->answerFor = [&c](std::string_view member) {
      // For a name the table lacks, this answers 0 and does not dereference m. The wrapper can
      // then finish its call, and the ASSERT_TRUE below reports the unknown name.
      const auto m = jedsim::findMember(c.object, member);
      return m && jedsim::memberInfo(*m).answers
                 ? Variant(ObjectRef(std::make_shared<RecordingObject>()))
                 : Variant(0);
    };
    c.run(Object(rec));
    // Guards calls[0]. It also has to come before the trace, whose text is built from the recorded
    // call.
    ASSERT_EQ(rec->calls.size(), 1u);
    const RecordingObject::Call& call = rec->calls[0];
    SCOPED_TRACE(std::string(jedsim::kindName(c.object)) + "." + call.member + " as " +
                 callKindName(call.kind));
    EXPECT_EQ(rec->lookups, 1);
    EXPECT_EQ(call.kind, c.kind);
    const auto m = jedsim::findMember(c.object, call.member);
    // Stops before *m is read on the next line, which needs a row to have been found.
    ASSERT_TRUE(m) << "no such member in the table";
    const jedsim::MemberInfo& row = jedsim::memberInfo(*m);
    // Should findMember accept a name in some other spelling, this comparison still holds the
    // wrapper to the table's own.
    EXPECT_EQ(call.member, row.name);
    if (call.kind == K::Put) {
      // A null put marks a member that cannot be written. The check must be fatal, because a
      // string_view is built from this pointer just below and that is undefined for null.
      ASSERT_NE(row.put, nullptr) << "a write to what is no property";
    }
    // One letter for each argument, in order. Reads and methods both use the call column, which is
    // why the kind had to be checked against the case itself above.
    const std::string_view forms = call.kind == K::Put ? row.put : row.call;
    // Equal lengths let the loop index both sequences with the same k. A missing or surplus
    // argument ends the test here.
    ASSERT_EQ(call.argTypes.size(), forms.size());
    for (std::size_t k = 0; k < forms.size(); ++k)
      EXPECT_TRUE(takes(forms[k], call.argTypes[k])) << "argument " << k + 1;
  }
}

// Every wrapper member as the wrapper promises it: one look-up and one
// call, with the member's name, call form and exact argument types. Where the
// editor allows two argument forms (GetSurface's index, SetOrient's yaw, the
// points of AddVertex and SetXYZ) the call may use either, and no other.
TEST(JedObjects, EveryWrapperMemberCallsItsMemberWithItsExactArgumentTypes) {
  using T = VarType;
  using K = CallKind;
  // Shared type lists for the three-argument members. real3 and refReal3 also serve as each
  // other's second form for AddVertex and SetXYZ.
  const std::vector<T> refReal3{T::RefReal64, T::RefReal64, T::RefReal64};
  const std::vector<T> refInt3{T::RefInt32, T::RefInt32, T::RefInt32};
  const std::vector<T> real3{T::Real64, T::Real64, T::Real64};
  double r = 0;
  std::int32_t n = 0;
  const Variant v("kept");
  // Here the name and types are written out by hand and the member table is not consulted, so an
  // error made alike in the table and in a wrapper would still show. answersObject decides what
  // the fake returns. otherArgs defaults to empty, which lets most cases leave it out and means
  // that only args is allowed.
  struct Case {
    const char* member;
    K kind;
    std::vector<T> args;
    bool answersObject;
    std::function<void(Object)> run;
    std::vector<T> otherArgs = {};  // the table's second form, if it has one
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"Version", K::Get, {}, false, [&](Object o) { JedApp(o).Version(); }},
      {"MapMode", K::Put, {T::Int32}, false, [&](Object o) { JedApp(o).setMapMode(5); }},
      {"NMultiSelected", K::Method, {T::Int32}, false, [&](Object o) { JedApp(o).NMultiSelected(0); }},
      {"GetSelectedSC", K::Method, {T::Int32}, false, [&](Object o) { JedApp(o).GetSelectedSC(0); }},
      {"GetSelectedTH", K::Method, {T::Int32}, false, [&](Object o) { JedApp(o).GetSelectedTH(0); }},
      {"GetSelectedLT", K::Method, {T::Int32}, false, [&](Object o) { JedApp(o).GetSelectedLT(0); }},
      {"FindSelectedSC", K::Method, {T::RefInt32}, false, [&](Object o) { JedApp(o).FindSelectedSC(n); }},
      {"ClearMultiselection", K::Method, {T::Int32}, false, [&](Object o) { JedApp(o).ClearMultiselection(6); }},
      {"Level", K::Get, {}, true, [&](Object o) { JedApp(o).Level(); }},
      {"IsMots", K::Get, {}, false, [&](Object o) { JedApp(o).IsMots(); }},
      {"CurTH", K::Put, {T::RefInt32}, false, [&](Object o) { JedApp(o).setCurTH(n); }},
      {"SetCurSF", K::Method, {T::RefInt32, T::RefInt32}, false, [&](Object o) { JedApp(o).SetCurSF(n, n); }},
      {"SendKey", K::Method, {T::Int32, T::Int32}, false, [&](Object o) { JedApp(o).SendKey(2, 65); }},

      {"NSectors", K::Get, {}, false, [&](Object o) { JedLevel(o).NSectors(); }},
      {"GetSector", K::Method, {T::RefInt32}, true, [&](Object o) { JedLevel(o).GetSector(n); }},
      {"GetThing", K::Method, {T::RefInt32}, true, [&](Object o) { JedLevel(o).GetThing(n); }},
      {"GetLight", K::Method, {T::RefInt32}, true, [&](Object o) { JedLevel(o).GetLight(n); }},
      {"AddSector", K::Get, {}, false, [&](Object o) { JedLevel(o).AddSector(); }},
      {"AddThing", K::Get, {}, false, [&](Object o) { JedLevel(o).AddThing(); }},
      {"AddLight", K::Get, {}, false, [&](Object o) { JedLevel(o).AddLight(); }},

      {"Flags", K::Get, {}, false, [&](Object o) { JedSector(o).Flags(); }},
      {"Flags", K::Put, {T::Text}, false, [&](Object o) { JedSector(o).setFlags(v); }},
      {"Ambient", K::Get, {}, false, [&](Object o) { JedSector(o).Ambient(); }},
      {"Ambient", K::Put, {T::Text}, false, [&](Object o) { JedSector(o).setAmbient(v); }},
      {"ExtraLight", K::Get, {}, false, [&](Object o) { JedSector(o).ExtraLight(); }},
      {"ExtraLight", K::Put, {T::Text}, false, [&](Object o) { JedSector(o).setExtraLight(v); }},
      {"ColorMap", K::Get, {}, false, [&](Object o) { JedSector(o).ColorMap(); }},
      {"ColorMap", K::Put, {T::Text}, false, [&](Object o) { JedSector(o).setColorMap(v); }},
      {"Sound", K::Get, {}, false, [&](Object o) { JedSector(o).Sound(); }},
      {"Sound", K::Put, {T::Text}, false, [&](Object o) { JedSector(o).setSound(v); }},
      {"Volume", K::Get, {}, false, [&](Object o) { JedSector(o).Volume(); }},
      {"Volume", K::Put, {T::Text}, false, [&](Object o) { JedSector(o).setVolume(v); }},
      {"Layer", K::Get, {}, false, [&](Object o) { JedSector(o).Layer(); }},
      {"Layer", K::Put, {T::Text}, false, [&](Object o) { JedSector(o).setLayer(v); }},
      {"GetTint", K::Method, refReal3, false, [&](Object o) { JedSector(o).GetTint(r, r, r); }},
      {"SetTint", K::Method, refReal3, false, [&](Object o) { JedSector(o).SetTint(r, r, r); }},
      {"NVertices", K::Get, {}, false, [&](Object o) { JedSector(o).NVertices(); }},
      {"NSurfaces", K::Get, {}, false, [&](Object o) { JedSector(o).NSurfaces(); }},
      {"GetVertex", K::Method, {T::Int32, T::RefReal64, T::RefReal64, T::RefReal64}, false,
       [&](Object o) { JedSector(o).GetVertex(0, r, r, r); }},
      {"AddVertex", K::Method, real3, false, [&](Object o) { JedSector(o).AddVertex(1, 2, 3); }, refReal3},
      {"AddVertex", K::Method, refReal3, false, [&](Object o) { JedSector(o).AddVertexRef(r, r, r); }, real3},
      {"GetSurface", K::Method, {T::Int32}, true, [&](Object o) { JedSector(o).GetSurface(0); }, {T::RefInt32}},
      {"AddSurface", K::Get, {}, false, [&](Object o) { JedSector(o).AddSurface(); }},
      {"Update", K::Method, {}, false, [&](Object o) { JedSector(o).Update(); }},

      {"GetAdjoinSC", K::Get, {}, false, [&](Object o) { JedSurface(o).GetAdjoinSC(); }},
      {"GetFlags", K::Method, refInt3, false, [&](Object o) { JedSurface(o).GetFlags(n, n, n); }},
      {"SetFlags", K::Method, refInt3, false, [&](Object o) { JedSurface(o).SetFlags(n, n, n); }},
      {"GetGeoLightTex", K::Method, refInt3, false, [&](Object o) { JedSurface(o).GetGeoLightTex(n, n, n); }},
      {"SetGeoLightTex", K::Method, refInt3, false, [&](Object o) { JedSurface(o).SetGeoLightTex(n, n, n); }},
      {"Material", K::Get, {}, false, [&](Object o) { JedSurface(o).Material(); }},
      {"Material", K::Put, {T::Text}, false, [&](Object o) { JedSurface(o).setMaterial(v); }},
      {"ExtraLight", K::Get, {}, false, [&](Object o) { JedSurface(o).ExtraLight(); }},
      {"ExtraLight", K::Put, {T::Text}, false, [&](Object o) { JedSurface(o).setExtraLight(v); }},
      {"TXScale", K::Get, {}, false, [&](Object o) { JedSurface(o).TXScale(); }},
      {"TXScale", K::Put, {T::Text}, false, [&](Object o) { JedSurface(o).setTXScale(v); }},
      {"NVertices", K::Get, {}, false, [&](Object o) { JedSurface(o).NVertices(); }},
      {"GetVertex", K::Method, {T::Int32}, false, [&](Object o) { JedSurface(o).GetVertex(0); }},
      {"InsertVertex", K::Method, {T::Int32, T::RefInt32}, false, [&](Object o) { JedSurface(o).InsertVertex(0, n); }},
      {"GetVertexUV", K::Method, {T::Int32, T::RefReal64, T::RefReal64}, false,
       [&](Object o) { JedSurface(o).GetVertexUV(0, r, r); }},
      {"SetVertexUV", K::Method, {T::Int32, T::RefReal64, T::RefReal64}, false,
       [&](Object o) { JedSurface(o).SetVertexUV(0, r, r); }},
      {"GetVertexLight", K::Method, {T::Int32}, false, [&](Object o) { JedSurface(o).GetVertexLight(0); }},
      {"SetVertexLight", K::Method, {T::Int32, T::RefReal64}, false, [&](Object o) { JedSurface(o).SetVertexLight(0, r); }},
      {"GetVertexRGB", K::Method, {T::Int32, T::RefReal64, T::RefReal64, T::RefReal64}, false,
       [&](Object o) { JedSurface(o).GetVertexRGB(0, r, r, r); }},
      {"SetVertexRGB", K::Method, {T::Int32, T::RefReal64, T::RefReal64, T::RefReal64}, false,
       [&](Object o) { JedSurface(o).SetVertexRGB(0, r, r, r); }},
      {"Update", K::Method, {}, false, [&](Object o) { JedSurface(o).Update(); }},

      {"Template", K::Get, {}, false, [&](Object o) { JedThing(o).Template(); }},
      {"Template", K::Put, {T::Text}, false, [&](Object o) { JedThing(o).setTemplate(v); }},
      {"Layer", K::Get, {}, false, [&](Object o) { JedThing(o).Layer(); }},
      {"Layer", K::Put, {T::Text}, false, [&](Object o) { JedThing(o).setLayer(v); }},
      {"GetXYZ", K::Method, refReal3, false, [&](Object o) { JedThing(o).GetXYZ(r, r, r); }},
      {"SetXYZ", K::Method, real3, false, [&](Object o) { JedThing(o).SetXYZ(1, 2, 3); }, refReal3},
      {"SetXYZ", K::Method, refReal3, false, [&](Object o) { JedThing(o).SetXYZRef(r, r, r); }, real3},
      {"GetOrient", K::Method, refReal3, false, [&](Object o) { JedThing(o).GetOrient(r, r, r); }},
      {"SetOrient", K::Method, {T::RefReal64, T::Real64, T::RefReal64}, false,
       [&](Object o) { JedThing(o).SetOrient(r, 90.0, r); }, refReal3},
      {"Update", K::Method, {}, false, [&](Object o) { JedThing(o).Update(); }},

      {"GetXYZ", K::Method, refReal3, false, [&](Object o) { JedLight(o).GetXYZ(r, r, r); }},
      {"SetXYZ", K::Method, real3, false, [&](Object o) { JedLight(o).SetXYZ(1, 2, 3); }, refReal3},
      {"SetXYZ", K::Method, refReal3, false, [&](Object o) { JedLight(o).SetXYZRef(r, r, r); }, real3},
      {"GetRGB", K::Method, refReal3, false, [&](Object o) { JedLight(o).GetRGB(r, r, r); }},
      {"SetRGB", K::Method, refReal3, false, [&](Object o) { JedLight(o).SetRGB(r, r, r); }},
      {"GetIntensity", K::Method, {T::RefReal64, T::RefReal64}, false, [&](Object o) { JedLight(o).GetIntensity(r, r); }},
      {"SetIntensity", K::Method, {T::RefReal64, T::RefReal64}, false, [&](Object o) { JedLight(o).SetIntensity(r, r); }},
      {"Range", K::Get, {}, false, [&](Object o) { JedLight(o).Range(); }},
      {"Range", K::Put, {T::Text}, false, [&](Object o) { JedLight(o).setRange(v); }},
      {"Flags", K::Get, {}, false, [&](Object o) { JedLight(o).Flags(); }},
      {"Flags", K::Put, {T::Text}, false, [&](Object o) { JedLight(o).setFlags(v); }},
      {"Layer", K::Get, {}, false, [&](Object o) { JedLight(o).Layer(); }},
      {"Layer", K::Put, {T::Text}, false, [&](Object o) { JedLight(o).setLayer(v); }},
      {"Update", K::Method, {}, false, [&](Object o) { JedLight(o).Update(); }},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.member) + " as " + callKindName(c.kind));
    auto rec = std::make_shared<RecordingObject>();
    // One fixed answer is enough, since each case makes a single call: an object for the wrappers
    // that return one, otherwise 0.
    rec->answer =
        c.answersObject ? Variant(ObjectRef(std::make_shared<RecordingObject>())) : Variant(0);
    c.run(Object(rec));
    ASSERT_EQ(rec->calls.size(), 1u);
    EXPECT_EQ(rec->lookups, 1);
    EXPECT_EQ(rec->calls[0].member, c.member);
    EXPECT_EQ(rec->calls[0].kind, c.kind);
    const std::vector<T>& got = rec->calls[0].argTypes;
    // A call matching the second form passes; anything else must equal args, so a mixture such as
    // Real64, RefReal64, Real64 fails for AddVertex. The empty() test matters: without it, a call
    // that wrongly passed no arguments would equal an empty otherArgs and go unchecked, for
    // instance SendKey arriving without its two integers.
    if (c.otherArgs.empty() || got != c.otherArgs) {
      EXPECT_EQ(got, c.args);
    }
  }
}

// Equality is stricter than C++'s own: 3 and 3.0 differ by type, and 0.0 and -0.0 differ by sign
// bit although the doubles compare equal. Null and a default-constructed Variant are distinct as
// well. The tests above lean on this, since comparing v with Variant("written") checks type and
// text together.
TEST(Variant, EqualityKeepsTypeAndBits) {
  EXPECT_NE(Variant(3), Variant(3.0));
  EXPECT_NE(Variant(0.0), Variant(-0.0));
  EXPECT_EQ(Variant(0.1), Variant(0.1));
  EXPECT_NE(Variant("1"), Variant(1));
  EXPECT_NE(Variant::null(), Variant());
}

// Follows one Runtime through its life, and the order of the steps is the point: create fails
// before initialize, fails again while no source knows the name, succeeds through a locator, then
// through a registered class, and fails once more after shutdown.
TEST(Runtime, CreatesRegisteredClassesAndConsultsLocalServers) {
  Runtime rt;
  EXPECT_THROW(rt.create("JED.App"), HostError);  // not initialised
  rt.initialize();
  EXPECT_THROW(rt.create("JED.App"), HostError);  // nothing registered
  int located = 0;
  // The locator returns null for ids it does not serve and counts each time it is consulted, so an
  // unchanged count later proves that it was passed over.
  rt.addLocalServerLocator([&](std::string_view id) -> ObjectRef {
    ++located;
    return id == "JED.App" ? std::make_shared<RecordingObject>() : nullptr;
  });
  EXPECT_NE(rt.create("JED.App"), nullptr);
  EXPECT_EQ(located, 1);
  // The factory hands out this one object, so comparing pointers shows that create used the
  // factory and not the locator, which makes a new object each time. The class is registered after
  // the locator was added and still comes first, so precedence does not follow the order of
  // adding.
  auto inProcess = std::make_shared<RecordingObject>();
  rt.registerClass("JED.App", [&] { return inProcess; });
  EXPECT_EQ(rt.create("JED.App"), inProcess);
  EXPECT_EQ(located, 1);  // the registered class wins
  // Both the class and the locator were in place and working just before, so the error that
  // follows comes from the shutdown and not from an unknown name.
  rt.shutdown();
  EXPECT_THROW(rt.create("JED.App"), HostError);
}

}  // namespace
}  // namespace host
