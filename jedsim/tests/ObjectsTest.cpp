/*
 * Drives a level through the typed wrappers and through calls by member name, then compares the
 * answers with the Editor behind them. A test starts from the fixture's small level, so expected
 * indices follow from its counts. Tables of cases run top to bottom against one session, and some
 * rows need the state that earlier rows left. The later tests watch what the Editor keeps about
 * calls: its count, log lines, records, change notices, live handles and revision.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "host/HostError.h"
#include "host/JedObjects.h"
#include "jedsim/Editor.h"
#include "jedsim/tests/TestLevels.h"

namespace jedsim {
namespace {

using fixtures::box;
using fixtures::Session;
using host::CallKind;
using host::HostError;
using host::JedLevel;
using host::Object;
using host::Variant;
using host::VarType;

// Runs f and gives the text of the HostError it throws. The fixed text for a quiet return lets a
// caller compare strings in both cases, so a call that wrongly succeeds shows up as a readable
// mismatch. An exception of another type passes through and fails the test.
std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const HostError& e) {
    return e.what();
  }
  return "(no error)";
}

// A session whose level has two sectors, three things and two lights, with helpers that reach an
// item by index, either as a typed wrapper or as the plain object that takes member names.
class ObjectsTest : public ::testing::Test {
 protected:
  // The items go straight into the Editor's containers. The next free indices are therefore sector
  // 2, thing 3 and light 2, and tests below state these numbers outright; changing a count here
  // means changing them too.
  void SetUp() override {
    auto& sc = s.editor->sectors();
    sc.push_back(box(0, 0, 1, 1));
    sc.push_back(box(1, 0, 2, 1));
    s.editor->things().resize(3);
    s.editor->lights().resize(2);
  }
  // Asks the application for a new level handle on each use, which the log shows as a JedApp.Level
  // line of its own. Tests that count calls or handles hold one handle in a local instead.
  JedLevel level() const { return s.app.Level(); }
  // By-value indices for the typed wrappers, which take references.
  host::JedSector jsector(std::int32_t i) const { return level().GetSector(i); }
  host::JedThing jthing(std::int32_t i) const { return level().GetThing(i); }
  host::JedLight jlight(std::int32_t i) const { return level().GetLight(i); }
  // The four helpers from here on give the untyped object, for get, put and call by name. That way
  // a test can pass a wrong type or a wrong number of arguments, which the typed wrappers would
  // not compile.
  Object sector(std::int32_t i) const { return level().GetSector(i).object(); }
  Object surface(std::int32_t sc, std::int32_t sf) const {
    return level().GetSector(sc).GetSurface(sf).object();
  }
  Object thing(std::int32_t i) const { return level().GetThing(i).object(); }
  Object light(std::int32_t i) const { return level().GetLight(i).object(); }
  Session s;
};

// An added item's answer is its index: two sectors stand already, so the new one is 2 and the
// count becomes 3. A new sector is empty, and its own surfaces and vertices count from 0.
TEST_F(ObjectsTest, AddAnswersTheIndexThatGetTakes) {
  const JedLevel lv = level();
  const std::int32_t m = lv.AddSector();
  EXPECT_EQ(m, 2);
  EXPECT_EQ(lv.NSectors(), 3);
  std::int32_t mm = m;
  // The handle is const, yet the calls below add to the sector: const covers the handle and not
  // the item it stands for.
  const host::JedSector copy = lv.GetSector(mm);
  EXPECT_EQ(copy.NSurfaces(), 0);
  EXPECT_EQ(copy.NVertices(), 0);
  EXPECT_EQ(copy.AddSurface(), 0);
  EXPECT_EQ(copy.AddSurface(), 1);
  EXPECT_EQ(copy.GetSurface(1).NVertices(), 0);
  copy.AddVertex(1.0, 2.0, 3.0);
  double x = 4.0, y = 5.0, z = 6.0;
  // This is the second vertex, so it has index 1. Reading index 1 back as 4, 5, 6 shows that the
  // by-reference form appends like the by-value one and leaves vertex 0 in front.
  copy.AddVertexRef(x, y, z);
  double gx = 0, gy = 0, gz = 0;
  copy.GetVertex(1, gx, gy, gz);
  EXPECT_EQ((std::array{gx, gy, gz}), (std::array{4.0, 5.0, 6.0}));
  EXPECT_EQ(lv.AddThing(), 3);
  EXPECT_EQ(lv.AddLight(), 2);
  // A new light has the editor's own colour and intensity.
  std::int32_t li = 2;
  // These start at 0 because the expected value is 1.0 throughout; a getter that wrote nothing
  // would be noticed.
  double r = 0, g = 0, b = 0, i1 = 0, i2 = 0;
  lv.GetLight(li).GetRGB(r, g, b);
  lv.GetLight(li).GetIntensity(i1, i2);
  EXPECT_EQ((std::array{r, g, b, i1, i2}), (std::array{1.0, 1.0, 1.0, 1.0, 1.0}));
}

// Several rows use the first index that does not exist: light 2 of 2, surface 6 of 6, vertex 8 of
// 8, corner 4 of 4. An off-by-one in a range check would let them through. The selection row needs
// nothing to be selected, which holds in a new session.
TEST_F(ObjectsTest, IndexOutOfRangeNamesMemberAndIndex) {
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* expected;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"sector", [&] { std::int32_t i = 7; level().GetSector(i); }, "GetSector: sector index 7 out of range"},
      {"negative thing", [&] { std::int32_t i = -1; level().GetThing(i); }, "GetThing: thing index -1"},
      {"light", [&] { std::int32_t i = 2; level().GetLight(i); }, "GetLight: light index 2"},
      {"surface", [&] { jsector(0).GetSurface(6); }, "GetSurface: surface index 6"},
      {"vertex", [&] { double a, b, c; jsector(0).GetVertex(8, a, b, c); }, "GetVertex: vertex index 8"},
      {"corner", [&] { jsector(0).GetSurface(0).GetVertexLight(4); }, "GetVertexLight: corner index 4"},
      {"selection", [&] { s.app.GetSelectedTH(0); }, "GetSelectedTH: selection position index 0"},
      {"mode", [&] { s.app.NMultiSelected(7); }, "NMultiSelected: mode 7 out of range"},
      {"SetCurSF", [&] { std::int32_t a = 1, b = 9; s.app.SetCurSF(a, b); }, "SetCurSF: surface index 9"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Looks for a part of the message, since some rows leave out the tail with the range and the
    // count. The call runs a second time only when the check fails, to print the whole text.
    EXPECT_NE(errorOf(c.call).find(c.expected), std::string::npos) << errorOf(c.call);
  }
}

// The rows build on one another. From 0 1 2 3, vertex 7 goes in at 0, vertex 6 at position 5,
// which equals the count and so appends, and vertex 5 at 2. That leaves seven corners, so position
// 8 is refused. Reordering the rows breaks the expected lists.
TEST_F(ObjectsTest, InsertVertexPlacesCornersAndChecksBoth) {
  auto f = jsector(0).GetSurface(0);  // corners 0 1 2 3
  struct Case {
    std::int32_t position, vertex;
    std::vector<std::int32_t> after;  // empty: the call must fail
  };
  // clang-format off
  const std::vector<Case> cases = {
      {0, 7, {7, 0, 1, 2, 3}},     {5, 6, {7, 0, 1, 2, 3, 6}}, {2, 5, {7, 0, 5, 1, 2, 3, 6}},
      {8, 4, {}},  // past the end
      {-1, 4, {}}, {0, 8, {}},  // no vertex 8
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "insert " << c.vertex << " at " << c.position);
    std::int32_t w = c.vertex;
    // An empty list marks a refusal, and there is no list to read back for it.
    if (c.after.empty()) {
      EXPECT_THROW(f.InsertVertex(c.position, w), HostError);
      continue;
    }
    f.InsertVertex(c.position, w);
    std::vector<std::int32_t> got;
    for (std::int32_t i = 0; i < f.NVertices(); ++i) got.push_back(f.GetVertex(i));
    EXPECT_EQ(got, c.after);
  }
  // A new corner starts at UV 0, 0, light 0 and black.
  double u = 9, v = 9, r = 9, g = 9, b = 9;
  f.GetVertexUV(0, u, v);
  f.GetVertexRGB(0, r, g, b);
  EXPECT_EQ((std::array{u, v, f.GetVertexLight(0), r, g, b}),
            (std::array{0.0, 0.0, 0.0, 0.0, 0.0, 0.0}));
}

// Position means the order of picking, not the order of indices: sector 1 was picked first and has
// position 0, sector 0 has position 1. Mode 0 holds sectors and mode 3 things, and each keeps its
// own list.
TEST_F(ObjectsTest, MultiselectionAnswersPositionsInPickOrder) {
  s.editor->select(0, 1);
  s.editor->select(0, 0);
  s.editor->select(0, 1);  // already selected: stays at position 0
  s.editor->select(3, 2);
  EXPECT_EQ(s.app.NMultiSelected(0), 2);
  EXPECT_EQ(s.app.GetSelectedSC(0), 1);
  EXPECT_EQ(s.app.GetSelectedSC(1), 0);
  EXPECT_EQ(s.app.GetSelectedTH(0), 2);
  // Pairs of sector and position. A sector that is not selected answers -1, and so does an index
  // the level does not have, such as 5 or -3; looking up a selection does no range check.
  const std::vector<std::pair<std::int32_t, std::int32_t>> finds = {
      {1, 0}, {0, 1}, {5, -1}, {-3, -1}};
  for (auto [sector, position] : finds) {
    SCOPED_TRACE(sector);
    EXPECT_EQ(s.app.FindSelectedSC(sector), position);
  }
  // Removing the first pick moves the later ones up, so sector 0 goes from position 1 to 0.
  s.editor->deselect(0, 1);
  std::int32_t zero = 0;
  EXPECT_EQ(s.app.FindSelectedSC(zero), 0);
}

// Modes run from 0 to 6, each with one item picked. They are cleared in rising order, so after
// mode 2, for example, modes 0 to 2 must be empty and 3 to 6 must still hold their item.
TEST_F(ObjectsTest, ClearMultiselectionEmptiesOnlyThatMode) {
  for (int mode = 0; mode < 7; ++mode) s.editor->select(mode, 1);
  for (int mode = 0; mode < 7; ++mode) {
    SCOPED_TRACE(mode);
    s.app.ClearMultiselection(mode);
    for (int other = 0; other < 7; ++other)
      EXPECT_EQ(s.app.NMultiSelected(other), other <= mode ? 0 : 1) << "mode " << other;
  }
  EXPECT_THROW(s.app.ClearMultiselection(7), HostError);
  EXPECT_THROW(s.app.ClearMultiselection(-1), HostError);
}

// The `v` members hand back exactly what was written: type and bits.
TEST_F(ObjectsTest, ValuesComeBackWithTheirTypeAndBits) {
  // clang-format off
  const std::vector<std::pair<Object, const char*>> members = {
      {sector(0), "Flags"},      {sector(0), "Ambient"},   {sector(0), "ExtraLight"},
      {sector(0), "ColorMap"},   {sector(0), "Sound"},     {sector(0), "Volume"},
      {sector(0), "Layer"},      {surface(0, 2), "Material"}, {surface(0, 2), "ExtraLight"},
      {surface(0, 2), "TXScale"}, {thing(1), "Template"},  {thing(1), "Layer"},
      {light(1), "Range"},       {light(1), "Flags"},      {light(1), "Layer"}};
  // clang-format on
  const std::vector<Variant> values = {Variant(3),     Variant(3.0),        Variant(0.1 + 0.2),
                                       Variant(-0.0),  Variant("dflt.mat"), Variant(true),
                                       Variant::null()};
  // Tries each value on each member, whatever the member is for: a text in Flags or a null in
  // Volume must come back too. The values overwrite one another on the same object, so a write
  // that was dropped would show the previous value.
  for (const auto& [obj, name] : members)
    for (const Variant& v : values) {
      SCOPED_TRACE(::testing::Message()
                   << name << " := " << v.describe() << " " << host::varTypeName(v.type()));
      obj.put(name, v);
      EXPECT_EQ(obj.get(name), v);
      // Written through a reference, the value itself is kept.
      Variant held = v;
      obj.put(name, Variant::ref(held));
      EXPECT_EQ(obj.get(name), v);
    }
  // The reference here is to a plain double and not to a Variant; what is read back must be a real
  // value, not a reference.
  double d = 2.5;
  sector(1).put("Ambient", Variant::ref(d));
  EXPECT_EQ(sector(1).get("Ambient"), Variant(2.5));
}

// Arguments are numbered from 1 in the messages. An integer argument takes 1.0 but not 1.5 or "1";
// a real takes an integer but not text or infinity. An output needs a reference to its exact type
// or to a Variant, which accepts whatever is written.
TEST_F(ObjectsTest, ArgumentConventions) {
  double r = 0;
  std::int32_t i = 0;
  Variant any;
  struct Case {
    const char* name;
    // Returns a Variant so that all rows fit one signature; the rows that put a value have no
    // answer and return an empty one.
    std::function<Variant()> call;
    const char* error;  // nullptr: must succeed
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"out real by value", [&] { return sector(0).call("GetTint", 1.0, Variant::ref(r), Variant::ref(r)); },
       "type mismatch in argument 1 of GetTint"},
      {"out real as integer ref", [&] { return sector(0).call("GetTint", Variant::ref(r), Variant::ref(i), Variant::ref(r)); },
       "type mismatch in argument 2 of GetTint"},
      {"out real into variant", [&] { return sector(0).call("GetTint", Variant::ref(r), Variant::ref(r), Variant::ref(any)); }, nullptr},
      {"out integer as real ref", [&] { return surface(0, 0).call("GetFlags", Variant::ref(i), Variant::ref(i), Variant::ref(r)); },
       "type mismatch in argument 3 of GetFlags"},
      {"vertex out by value", [&] { return sector(0).call("GetVertex", 0, Variant::ref(r), Variant::ref(r), 0.0); },
       "type mismatch in argument 4 of GetVertex"},
      {"GetOrient by value", [&] { return thing(0).call("GetOrient", 0.0, 0.0, 0.0); }, "type mismatch in argument 1 of GetOrient"},
      {"GetIntensity variant", [&] { return light(0).call("GetIntensity", Variant::ref(any), Variant::ref(r)); }, nullptr},
      {"index as integral real", [&] { return sector(0).call("GetSurface", 1.0); }, nullptr},
      {"index as fraction", [&] { return sector(0).call("GetSurface", 1.5); }, "type mismatch in argument 1 of GetSurface"},
      {"index as text", [&] { return sector(0).call("GetSurface", "1"); }, "type mismatch in argument 1 of GetSurface"},
      {"index through variant ref", [&] { Variant v(2); return sector(0).call("GetSurface", Variant::ref(v)); }, nullptr},
      {"real as integer", [&] { return thing(0).call("SetXYZ", 1, 2, 3); }, nullptr},
      {"real as text", [&] { return thing(0).call("SetXYZ", 1.0, "2", 3.0); }, "type mismatch in argument 2 of SetXYZ"},
      {"real not finite", [&] { return sector(0).call("SetTint", 1.0, 1.0, std::numeric_limits<double>::infinity()); },
       "type mismatch in argument 3 of SetTint"},
      {"too few", [&] { return sector(0).call("GetTint", Variant::ref(r), Variant::ref(r)); }, "wrong number of arguments for GetTint"},
      {"too many", [&] { return s.app.object().call("SendKey", 0, 65, 1); }, "wrong number of arguments for SendKey"},
      {"read with argument", [&] { return sector(0).call("Flags", 1); }, "wrong number of arguments for Flags"},
      {"put on a method", [&] { s.app.Level().object().put("NSectors", Variant(3)); return Variant(); }, "NSectors of JedLevel cannot be set"},
      {"put of an object", [&] { sector(0).put("Flags", Variant(s.app.object().ref())); return Variant(); },
       "type mismatch in argument 1 of Flags"},
      {"unknown member", [&] { return sector(0).get("Template"); }, "unknown member Template of JedSector"},
      {"names ignore case", [&] { return s.app.Level().object().get("nsectors"); }, nullptr},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole message is compared, so the argument's number and the member's name must both be
    // right.
    if (c.error)
      EXPECT_EQ(errorOf([&] { c.call(); }), c.error);
    else
      EXPECT_NO_THROW(c.call());
  }
  // Two rows write into this variable: GetTint first, then GetIntensity. The value checked is the
  // later one, the default intensity of 1.0, so the order of those rows matters.
  EXPECT_EQ(any, Variant(1.0));  // the intensity went into the variant as a real
}

// Writes all the groups first and reads them back afterwards, so a setter that spilled into
// another group would be caught. The order of a, b and c varies between groups to expose swapped
// components.
TEST_F(ObjectsTest, TypedWrappersRoundTripEveryTriple) {
  auto sc = jsector(1);
  auto f = sc.GetSurface(3);
  auto t = jthing(1);
  auto l = jlight(1);
  // 0.1 would lose digits and 1e-300 would become 0 if a value passed through a 32-bit real on the
  // way.
  double a = 0.1, b = -2.5, c = 1e-300;
  sc.SetTint(a, b, c);
  f.SetVertexUV(2, a, b);
  f.SetVertexLight(2, c);
  f.SetVertexRGB(2, c, b, a);
  t.SetXYZRef(a, b, c);
  // 190 lies beyond half a turn and must come back as 190, not wrapped to -170.
  t.SetOrient(a, 190.0, c);
  l.SetXYZ(c, b, a);
  l.SetRGB(b, a, c);
  l.SetIntensity(c, a);
  std::int32_t i1 = 1, i2 = -2, i3 = 0x7fffffff;
  // Flags and the GeoLightTex triple get the same three numbers in different orders and are read
  // after both writes, so storage shared between them would show. The largest 32-bit integer is
  // among them.
  f.SetFlags(i1, i2, i3);
  f.SetGeoLightTex(i3, i1, i2);

  std::array<double, 3> g{};
  std::array<std::int32_t, 3> n{};
  sc.GetTint(g[0], g[1], g[2]);
  EXPECT_EQ(g, (std::array{a, b, c}));
  f.GetVertexUV(2, g[0], g[1]);
  EXPECT_EQ((std::array{g[0], g[1], f.GetVertexLight(2)}), (std::array{a, b, c}));
  f.GetVertexRGB(2, g[0], g[1], g[2]);
  EXPECT_EQ(g, (std::array{c, b, a}));
  t.GetXYZ(g[0], g[1], g[2]);
  EXPECT_EQ(g, (std::array{a, b, c}));
  t.GetOrient(g[0], g[1], g[2]);
  EXPECT_EQ(g, (std::array{a, 190.0, c}));
  l.GetXYZ(g[0], g[1], g[2]);
  EXPECT_EQ(g, (std::array{c, b, a}));
  l.GetRGB(g[0], g[1], g[2]);
  EXPECT_EQ(g, (std::array{b, a, c}));
  l.GetIntensity(g[0], g[1]);
  EXPECT_EQ((std::array{g[0], g[1]}), (std::array{c, a}));
  f.GetFlags(n[0], n[1], n[2]);
  EXPECT_EQ(n, (std::array{i1, i2, i3}));
  f.GetGeoLightTex(n[0], n[1], n[2]);
  EXPECT_EQ(n, (std::array{i3, i1, i2}));
  // The other sector's matching surface is untouched.
  EXPECT_EQ(jsector(0).GetSurface(3).GetVertexLight(2), 0.0);
}

// Current items set through the application are seen by the Editor and by a read by name. Update
// marks the one item it is called on.
TEST_F(ObjectsTest, CurrentItemsAndUpdate) {
  std::int32_t t = 2, sc = 1, sf = 4;
  s.app.setCurTH(t);
  s.app.SetCurSF(sc, sf);
  EXPECT_EQ(s.editor->currentThing(), 2);
  EXPECT_EQ(s.editor->currentSurface(), std::pair(1, 4));
  EXPECT_EQ(s.app.object().get("CurTH"), Variant(2));
  // With three things, 3 is the first bad index. The refused call must leave the current thing at
  // 2.
  std::int32_t bad = 3;
  EXPECT_THROW(s.app.setCurTH(bad), HostError);
  EXPECT_EQ(s.editor->currentThing(), 2);

  jsector(1).Update();
  jsector(1).GetSurface(4).Update();
  level().GetThing(t).Update();
  std::int32_t l = 0;
  level().GetLight(l).Update();
  const auto& e = *s.editor;
  EXPECT_TRUE(e.sectors()[1].updated && e.sectors()[1].surfaces[4].updated &&
              e.things()[2].updated && e.lights()[0].updated);
  // Sector 1 was updated itself, and so was its surface 4, but surface 3 stays unmarked: updating
  // a sector does not mark its surfaces.
  EXPECT_FALSE(e.sectors()[0].updated || e.sectors()[1].surfaces[3].updated ||
               e.things()[1].updated);
}

TEST_F(ObjectsTest, ThingKeySnapsOnlyTheCurrentThingInThingMode) {
  struct Case {
    int mode;
    std::int32_t shift, key;
    bool snapped;
  };
  // The first row is the combination that works: mode 3, shift 2, key 65. The others change the
  // mode, the shift or the key, one at a time, and nothing may snap.
  const std::vector<Case> cases = {
      {3, 2, 65, true}, {1, 2, 65, false}, {3, 0, 65, false}, {3, 2, 66, false}, {0, 2, 65, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "mode " << c.mode << " SendKey(" << c.shift << ", " << c.key << ")");
    // The mark stays once set. Without this reset the first row's snap would still stand and fail
    // the rows that expect none.
    s.editor->things()[1].snapped = false;
    std::int32_t t = 1;
    s.app.setCurTH(t);
    s.app.setMapMode(c.mode);
    s.app.SendKey(c.shift, c.key);
    EXPECT_EQ(s.editor->things()[1].snapped, c.snapped);
    EXPECT_FALSE(s.editor->things()[0].snapped);
  }
}

// Calls are counted from before: NSectors is +1, AddSector +2 and told to fail, NSectors +3 and
// the second AddSector +4. The failed call counts as well, and since it added nothing the retry
// gets index 2. The level handle is taken before the count is read, so getting it plays no part.
TEST_F(ObjectsTest, FailAtFailsThatCallOnlyAndChangesNothing) {
  const JedLevel lv = level();
  const std::int64_t before = s.editor->callCount();
  s.editor->setFailAt(before + 2);
  EXPECT_EQ(lv.NSectors(), 2);
  EXPECT_EQ(errorOf([&] { lv.AddSector(); }),
            "jedsim: call " + std::to_string(before + 2) + " (AddSector) failed on request");
  EXPECT_EQ(lv.NSectors(), 2);
  EXPECT_EQ(lv.AddSector(), 2);
  EXPECT_EQ(s.editor->callCount(), before + 4);
}

// The exit is set two calls ahead: NSectors is answered, then AddSector ends the process with code
// 3 before it returns. In the threadsafe style the child process runs this test again from its
// start, so it sets up its own session.
TEST_F(ObjectsTest, ExitAtEndsTheProcessOnReceivingThatCall) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const JedLevel lv = level();
  s.editor->setExitAt(s.editor->callCount() + 2);
  EXPECT_EXIT(
      {
        lv.NSectors();
        std::fprintf(stderr, "first call answered\n");
        lv.AddSector();
        std::fprintf(stderr, "second call answered\n");
      },
      ::testing::ExitedWithCode(3), "first call answered\n$");
  // The child's calls did not move the parent's count, so this is one call past the point where
  // the exit was set, still short of the second. Another call after it would end the test program.
  EXPECT_EQ(lv.NSectors(), 2);  // here, in the parent, nothing was exited or added
}

// The count rises by one for each of the level, the sector and the surface held in the block, and
// returns to the base when they go out of scope. Resetting the application releases the last one.
TEST_F(ObjectsTest, LiveHandlesFollowTheHandles) {
  const long base = s.editor->liveHandles();  // the session's application object
  EXPECT_EQ(base, 1);
  {
    JedLevel lv = level();
    std::int32_t i = 0;
    auto sc = lv.GetSector(i);
    auto f = sc.GetSurface(0);
    EXPECT_EQ(s.editor->liveHandles(), base + 3);
    sc = lv.GetSector(i);  // reassigning releases the old one
    EXPECT_EQ(s.editor->liveHandles(), base + 3);
  }
  EXPECT_EQ(s.editor->liveHandles(), base);
  s.app.reset();
  EXPECT_EQ(s.editor->liveHandles(), 0);
}

// Each call gives one line and one record, in the same order. Asking the level for a sector is a
// call too, so most statements here leave two entries.
TEST_F(ObjectsTest, CallRecordAndLogLines) {
  std::vector<std::string> lines;
  s.editor->setLogSink([&](const std::string& l) { lines.push_back(l); });
  s.editor->setRecording(true);
  s.app.setMapMode(1);
  const JedLevel lv = s.app.Level();
  std::int32_t sc = 1;
  double x = 0, y = 0, z = 0;
  // The line for this call shows the three outputs as &0.0: arguments are logged as they stood
  // before the call wrote to them. Vertex 2 of the second box then puts 2.0 into x.
  lv.GetSector(sc).GetVertex(2, x, y, z);
  lv.GetSector(sc).setAmbient(Variant(3.0));
  EXPECT_THROW(lv.GetSector(sc).GetSurface(9), HostError);
  lv.GetSector(sc).object().call("SetTint", 0.5, Variant::ref(x), 2);
  // The platform's further kinds are logged as values, not references.
  EXPECT_THROW(
      lv.GetSector(sc).object().call("SetTint", Variant::int16(1), Variant::real32(0.5f), 2),
      HostError);
  const std::int64_t counted = s.editor->callCount();
  // The unknown name still gets a log line and a failed outcome in it, although the call count
  // stays as it was.
  EXPECT_THROW(s.app.object().get("Bogus"), HostError);
  EXPECT_EQ(s.editor->callCount(), counted);  // a name that is not there is no call

  const std::vector<std::string> expected = {
      "JedApp.MapMode := 1",
      "JedApp.Level -> object",
      "JedLevel.GetSector(&1) -> object",
      "JedSector.GetVertex(2, &0.0, &0.0, &0.0)",
      "JedLevel.GetSector(&1) -> object",
      "JedSector.Ambient := 3.0",
      "JedLevel.GetSector(&1) -> object",
      "JedSector.GetSurface(9) !! GetSurface: surface index 9 out of range (count 6)",
      "JedLevel.GetSector(&1) -> object",
      "JedSector.SetTint(0.5, &2.0, 2)",
      "JedLevel.GetSector(&1) -> object",
      "JedSector.SetTint(1 (16-bit), 0.5 (32-bit), 2) !! type mismatch in argument 1 of SetTint",
      "JedApp.Bogus() !! unknown member Bogus of JedApp",
  };
  EXPECT_EQ(lines, expected);
  const auto& calls = s.editor->calls();
  // Stops here on a wrong count, since the checks below use fixed positions in the list. A record
  // has the same position as its line in expected, so 3 is GetVertex, 7 the refused GetSurface and
  // 9 the first SetTint.
  ASSERT_EQ(calls.size(), expected.size());
  const CallRecord& vertex = calls[3];
  EXPECT_EQ(vertex.object, "JedSector");
  EXPECT_EQ(vertex.member, "GetVertex");
  EXPECT_EQ(vertex.kind, CallKind::Method);
  // The recorded types keep the fact that an argument came by reference, while the recorded
  // values, as in record 9, are what the references pointed to.
  EXPECT_EQ(vertex.argTypes, (std::vector{VarType::Int32, VarType::RefReal64, VarType::RefReal64,
                                          VarType::RefReal64}));
  EXPECT_EQ(calls[0].args, std::vector<Variant>{Variant(1)});
  EXPECT_EQ(calls[0].kind, CallKind::Put);
  EXPECT_TRUE(calls[7].failed);
  EXPECT_EQ(calls[9].args, (std::vector<Variant>{Variant(0.5), Variant(2.0), Variant(2)}));
  EXPECT_EQ(x, 2.0);  // GetVertex wrote through the reference before SetTint read it
}

// The listener fires once per successful changing call, however many values it sets: SetTint
// changes three and counts 1. Setting the map mode fires it too, although a save does not write
// the mode.
TEST_F(ObjectsTest, ChangeListenerFiresAfterChangesOnly) {
  int changes = 0;
  s.editor->setChangeListener([&] { ++changes; });
  std::int32_t zero = 0;
  struct Case {
    const char* name;
    std::function<void()> call;
    int changes;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"read", [&] { level().NSectors(); }, 0},
      {"get object", [&] { level().GetSector(zero); }, 0},
      {"add", [&] { level().AddThing(); }, 1},
      {"put", [&] { s.app.setMapMode(3); }, 1},
      {"set", [&] { double a = 1, b = 2, c = 3; level().GetSector(zero).SetTint(a, b, c); }, 1},
      {"failed", [&] { EXPECT_THROW(s.app.setMapMode(9), HostError); }, 0},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The counter is shared by the rows and must start each at 0.
    changes = 0;
    c.call();
    EXPECT_EQ(changes, c.changes);
  }
}

// A value or a member name a client sends must not end a log line, forge
// the next one or reach a terminal as a command.
TEST_F(ObjectsTest, LogLinesEscapeControlCharacters) {
  std::vector<std::string> lines;
  s.editor->setLogSink([&](const std::string& l) { lines.push_back(l); });
  std::int32_t zero = 0;
  level().GetThing(zero).setTemplate(
      Variant(std::string("a\nJedApp.Forged := 1\r\t\x1b[2J\x7f\"\\")));
  // The first two bytes are the UTF-8 form of U+009B, a control character that terminals may obey,
  // and must be escaped; the accented letter at the end is ordinary text and stays. The literal is
  // split because 3 and 1 are hex digits and would be read as part of the \x9b escape.
  level().GetThing(zero).setTemplate(
      Variant(std::string("\xc2\x9b"
                          "31m caf\xc3\xa9")));
  // The name appears twice in the line, as the member and inside the error text, and must be
  // escaped in both places.
  EXPECT_THROW(s.app.object().get("Bad\nJedApp.Forged"), HostError);
  const std::vector<std::string> expected = {
      "JedApp.Level -> object",
      "JedLevel.GetThing(&0) -> object",
      R"(JedThing.Template := "a\nJedApp.Forged := 1\r\t\x1b[2J\x7f\"\\")",
      "JedApp.Level -> object",
      "JedLevel.GetThing(&0) -> object",
      "JedThing.Template := \"\\u009b31m caf\xc3\xa9\"",
      R"(JedApp.Bad\nJedApp.Forged() !! unknown member Bad\nJedApp.Forged of JedApp)",
  };
  EXPECT_EQ(lines, expected);
}

// A number that is no number, or beyond every index, sent for an integer
// argument is a type mismatch in that argument, by value or by reference:
// never an index read from it (as the platform's saturating conversion
// would make 2147483647 of a NaN) and then reported out of range.
TEST_F(ObjectsTest, ANumberThatIsNoIntegerForAnIntegerArgumentIsATypeMismatch) {
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  const double kInf = std::numeric_limits<double>::infinity();
  // 2147483648 and -2147483649 are the nearest whole numbers outside the 32-bit range on either
  // side, so a bound that is off by one would accept them. The half is in range but not whole.
  const struct {
    const char* name;
    double value;
  } values[] = {{"NaN", kNaN},          {"-NaN", -kNaN},
                {"+inf", kInf},         {"-inf", -kInf},
                {"2^31", 2147483648.0}, {"-2^31 - 1", -2147483649.0},
                {"half", 0.5},          {"largest real", 1.7976931348623157e308}};
  for (const auto& v : values) {
    SCOPED_TRACE(v.name);
    double byRef = v.value;
    Variant inVariant(v.value);
    // The same number in the three forms an argument can take. The two references point at the
    // locals above, which live until the end of this round.
    const struct {
      const char* how;
      Variant arg;
    } passings[] = {
        {"by value", Variant(v.value)},
        {"by reference", Variant::ref(byRef)},
        {"in a variant by reference", Variant::ref(inVariant)},
    };
    for (const auto& p : passings) {
      SCOPED_TRACE(p.how);
      try {
        (void)level().object().call("GetSector", p.arg);
        ADD_FAILURE() << "accepted";
      } catch (const HostError& e) {
        EXPECT_STREQ(e.what(), "type mismatch in argument 1 of GetSector");
      }
      // The mode has a range check of its own, so a converted number would be reported as out of
      // range; the exact text shows that the type is refused first.
      try {
        (void)s.app.object().call("NMultiSelected", p.arg);
        ADD_FAILURE() << "accepted";
      } catch (const HostError& e) {
        EXPECT_STREQ(e.what(), "type mismatch in argument 1 of NMultiSelected");
      }
    }
  }
}

// A long text is logged cut, never inside a character, with its length; a
// text of the limit's length is logged whole. Each character of 2, 3 and 4
// bytes is put at every position about the limit.
TEST_F(ObjectsTest, LongTextsAreLoggedCutOnACharacterBoundaryWithTheirLength) {
  std::vector<std::string> lines;
  s.editor->setLogSink([&](const std::string& l) { lines.push_back(l); });
  constexpr std::size_t limit = Editor::kLogTextLimit;
  struct Case {
    std::string text;
    std::string logged;  // between the quotes
    std::string marker;  // after them
  };
  std::vector<Case> cases = {
      {std::string(limit, 'a'), std::string(limit, 'a'), ""},
      {std::string(limit + 1, 'a'), std::string(limit, 'a'),
       "... (" + std::to_string(limit + 1) + " bytes)"},
      {std::string(10 << 20, 'b'), std::string(limit, 'b'), "... (10485760 bytes)"},
  };
  for (const std::string ch : {"\xc3\xa9", "\xe4\xb8\xad", "\xf0\x9f\x99\x82"}) {
    // The character starts `before` bytes ahead of the limit: 0 starts it at
    // the limit, ch.size() ends it there.
    for (std::size_t before = 0; before <= ch.size(); ++before) {
      // For a two-byte character, before = 1 puts one byte on each side of the limit, and the cut
      // falls back to the head, one byte short of the limit. With before = 2 the character ends at
      // the limit and is kept. The trailing "yy" keeps the text over the limit even then, so the
      // length marker is always due.
      const std::string head(limit - before, 'x');
      const std::string text = head + ch + "yy";
      const bool fits = before == ch.size();
      cases.push_back(
          {text, fits ? head + ch : head, "... (" + std::to_string(text.size()) + " bytes)"});
    }
  }
  std::int32_t zero = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    lines.clear();
    level().GetThing(zero).setTemplate(Variant(c.text));
    // The statement above makes three calls: Level, GetThing and the write. The text is in the
    // last line.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "JedThing.Template := \"" + c.logged + "\"" + c.marker);
  }
  // A long member name, and the error that names it, are cut alike.
  lines.clear();
  const std::string name(limit + 5, 'N');
  EXPECT_THROW(s.app.object().get(name), HostError);
  // The error text is 25 bytes longer than the name, so limit + 30 in all. It is cut by its own
  // length and gets its own marker, apart from the one after the name.
  const std::string error = "unknown member " + name + " of JedApp";
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "JedApp." + std::string(limit, 'N') + "... (" + std::to_string(name.size()) +
                          " bytes)() !! " + error.substr(0, limit) + "... (" +
                          std::to_string(error.size()) + " bytes)");
}

// What a save writes changes only through calls that change it, so a client
// that reads, or fails, or moves the editor's session state leaves the level
// saved as it was.
TEST_F(ObjectsTest, RevisionCountsChangesToWhatASaveWrites) {
  // The rows run in order and lean on one another: each repeated key needs the mode and current
  // item set by the row before it, and the clearing that counts needs the pick just above it.
  // Picking and clearing items count as changes to what is saved.
  std::int32_t zero = 0, one = 1;
  struct Case {
    const char* name;
    std::function<void()> call;
    bool changes;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"read", [&] { level().NSectors(); level().GetSector(zero).Ambient(); }, false},
      {"map mode and current items", [&] { s.app.setMapMode(1); s.app.SetCurSF(zero, one); s.app.setCurTH(one); }, false},
      {"update marks", [&] { level().GetSector(zero).Update(); level().GetThing(zero).Update(); }, false},
      {"failed call", [&] { EXPECT_THROW(level().GetSector(zero).GetSurface(99), HostError); }, false},
      {"clearing an empty selection", [&] { s.app.ClearMultiselection(3); }, false},
      {"a key that does nothing here", [&] { s.app.setMapMode(0); s.app.SendKey(zero, 65); }, false},
      {"put", [&] { level().GetSector(zero).setAmbient(Variant(2.0)); }, true},
      {"set", [&] { double a = 1, b = 2, c = 3; level().GetSector(zero).SetTint(a, b, c); }, true},
      {"add", [&] { level().AddLight(); }, true},
      {"select, then clear", [&] { s.editor->select(3, 1); }, true},
      {"clearing a selection", [&] { s.app.ClearMultiselection(3); }, true},
      {"adjoin key", [&] { std::int32_t east = fixtures::kEast; s.app.setMapMode(1); s.app.SetCurSF(zero, east); s.app.SendKey(zero, 65); }, true},
      {"the same adjoin key again", [&] { s.app.SendKey(zero, 65); }, false},
      {"thing key", [&] { s.app.setMapMode(3); s.app.setCurTH(one); std::int32_t two = 2; s.app.SendKey(two, 65); }, true},
      {"the same thing key again", [&] { std::int32_t two = 2; s.app.SendKey(two, 65); }, false},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken anew for each row, so a row is judged by its own calls. Both readings go through a
    // const Editor, so they cannot pick a non-const overload.
    const auto before = std::as_const(*s.editor).revision();
    c.call();
    // Asks whether the revision moved, not by how much, so a row may make several changing calls.
    EXPECT_EQ(std::as_const(*s.editor).revision() != before, c.changes);
  }
}

}  // namespace
}  // namespace jedsim
