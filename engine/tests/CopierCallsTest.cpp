// The copiers' conversation with the editor, call by call, against a host
// that records everything and answers canned values.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/Replicate.h"
#include "engine/tests/Recording.h"

namespace {

using engine::SharedState;
using enginetest::FakeCall;
using enginetest::FakeHost;
using enginetest::RecordingWindow;

// Each test builds its own Rig, so the calls recorded in one test never count in another. Members
// are destroyed in reverse order, so state lets go of the editor's application object before the
// fake host behind it is released.
struct Rig {
  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
  RecordingWindow window;
  SharedState state;
  // Wrapping the fake's application object here is what sends every call a copier makes through
  // state.HostApp into host->calls.
  Rig() { state.HostApp = host::JedApp(host::Object(host->application())); }

  // "Object.Member", with ":=" for a property write.
  std::vector<std::string> sequence() const {
    std::vector<std::string> out;
    // Only a property write gets a mark, so a property read and a method call look the same in the
    // list: "JedThing.Layer" is the read, "JedThing.Layer:=" the write.
    for (const FakeCall& c : host->calls)
      out.push_back(c.object + "." + c.member + (c.kind == host::CallKind::Put ? ":=" : ""));
    return out;
  }
  // Matches on the member name alone, whatever the object, and keeps the order of the calls. A
  // name that several objects share, such as Update or Layer, brings back the calls of all of
  // them.
  std::vector<FakeCall> callsTo(const std::string& member) const {
    std::vector<FakeCall> out;
    for (const FakeCall& c : host->calls)
      if (c.member == member) out.push_back(c);
    return out;
  }
};

TEST(SectorCopier, CallsTheEditorInTheFixedOrder) {
  Rig rig;
  // Canned answers are keyed by "Object.Member". The two NVertices entries are separate counts:
  // the sector's drives the vertex loop, the surface's drives the corner loop.
  rig.host->counts = {{"JedSector.NVertices", 3},
                      {"JedSector.NSurfaces", 2},
                      {"JedSurface.NVertices", 3},
                      {"JedLevel.NSectors", 4}};
  rig.state.NumSC = 1;
  rig.window.pairs = {{0, 1}};
  engine::AddSectors(rig.state, rig.window);

  // One sector of 3 vertices and 2 surfaces of 3 corners, then one adjoin pair.
  EXPECT_EQ(rig.sequence(), enginetest::sectorPassCalls(1, 3, 2, 3, 1));

  // The pass changes mode twice: 0 to read and add sectors, then 1, because the adjoin command
  // works on the current surface.
  const auto modes = rig.callsTo("MapMode");
  ASSERT_EQ(modes.size(), 2u);
  EXPECT_EQ(modes[0].args.at(0), host::Variant(std::int32_t{0}));
  EXPECT_EQ(modes[1].args.at(0), host::Variant(std::int32_t{1}));
}

// 3 per pass up front, 27 per sector, 2 per vertex, 15 per surface, 8 per
// corner, 1 after the last sector and 2 per adjoin pair.
TEST(SectorCopier, CallCountFollowsTheShapeOfTheSelection) {
  struct Case {
    std::int32_t sectors, vertices, surfaces, corners, pairs;
  };
  // Worked totals: the empty sector gives 3 + 27 + 1 = 31 calls, and the second case 3 + 2 * (27 +
  // 8 + 3 * (15 + 40)) + 1 + 4 = 408. Zeros show that a loop with nothing to do makes no calls.
  const Case cases[] = {{1, 0, 0, 0, 0}, {2, 4, 3, 5, 2}, {5, 8, 6, 4, 3}, {3, 1, 1, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sectors) + " sectors, " + std::to_string(c.surfaces) +
                 " surfaces");
    Rig rig;
    rig.host->counts = {{"JedSector.NVertices", c.vertices},
                        {"JedSector.NSurfaces", c.surfaces},
                        {"JedSurface.NVertices", c.corners}};
    rig.state.NumSC = c.sectors;
    // The modulo keeps each position inside the selection, as recorded pairs must be: the copier
    // adds the position to its base without checking it. Two pairs over two sectors become {0, 0}
    // and {1, 1}.
    for (std::int32_t p = 0; p < c.pairs; ++p) rig.window.pairs.push_back({p % c.sectors, p});
    engine::AddSectors(rig.state, rig.window);
    const std::size_t want = static_cast<std::size_t>(
        3 + c.sectors * (27 + 2 * c.vertices + c.surfaces * (15 + 8 * c.corners)) + 1 +
        2 * c.pairs);
    EXPECT_EQ(rig.host->calls.size(), want);
    EXPECT_EQ(rig.sequence(),
              enginetest::sectorPassCalls(c.sectors, c.vertices, c.surfaces, c.corners, c.pairs));
  }
}

TEST(SectorCopier, AdjoinsTheCopiesThroughTheRecordedPairs) {
  Rig rig;
  // With 10 sectors already in the level, the copies are numbered 10 and 11. The copier reads this
  // count once, before it adds anything, and derives every adjoin target from it.
  rig.host->counts = {{"JedLevel.NSectors", 10}};
  rig.state.NumSC = 2;
  rig.window.pairs = {{0, 2}, {1, 3}, {1, 0}};
  engine::AddSectors(rig.state, rig.window);
  const auto cur = rig.callsTo("SetCurSF");
  const auto keys = rig.callsTo("SendKey");
  ASSERT_EQ(cur.size(), 3u);
  ASSERT_EQ(keys.size(), 3u);
  // Each row is base + position, then the surface unchanged: pair {1, 3} becomes sector 10 + 1 =
  // 11, surface 3. The rows keep the order of the list.
  const std::int32_t want[3][2] = {{10, 2}, {11, 3}, {11, 0}};
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(cur[k].args.at(0).asInt(), want[k][0]);
    EXPECT_EQ(cur[k].args.at(1).asInt(), want[k][1]);
    // Key 65 is A, sent here with shift state 0. A new thing gets the same key with shift state 2.
    EXPECT_EQ(keys[k].args.at(0).asInt(), 0);
    EXPECT_EQ(keys[k].args.at(1).asInt(), 65);
  }
}

// Each item copied first lets the window keep responsive, before any call
// of its own, and so does the sectors' adjoin pass before it changes the
// editor's mode: the window can then take a close request however long the
// run, and nothing of a copy is half made because of it.
TEST(Copiers, EveryItemLetsTheWindowKeepResponsiveBeforeItsCalls) {
  // The function pointer and the pointer to the count field let one test body drive all three
  // copiers, each reading only its own count.
  struct Kind {
    const char* what;
    void (*copy)(SharedState&, engine::WindowPort&);
    std::int32_t SharedState::*count;
    std::vector<std::string> firstCalls;  // the first call of each item
    std::size_t pairs;
    bool adjoinPass;  // a second mode change starts the adjoin pass
  };
  const Kind kinds[] = {
      {"sectors and their adjoins",
       engine::AddSectors,
       &SharedState::NumSC,
       {"GetSelectedSC", "SetCurSF"},
       2,
       true},
      {"things", engine::AddThings, &SharedState::NumTH, {"GetSelectedTH"}, 0, false},
      {"lights", engine::AddLights, &SharedState::NumLT, {"GetSelectedLT"}, 0, false},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.what);
    Rig rig;
    // Vertices and surfaces put many calls between one sector and the next, so a keepResponsive
    // made partway through a copy would be noted at an index that starts no item.
    rig.host->counts = {{"JedSector.NVertices", 2}, {"JedSector.NSurfaces", 2}};
    rig.state.*k.count = 3;
    rig.state.ArrayType = 1;
    for (std::size_t p = 0; p < k.pairs; ++p)
      rig.window.pairs.push_back({static_cast<std::int32_t>(p), 1});
    // The number of calls made so far is also the index of the next call, which is why the
    // window's notes can be compared directly with positions in host->calls. The capture by
    // reference holds because the window is itself part of rig.
    rig.window.callsMade = [&rig] { return rig.host->calls.size(); };
    k.copy(rig.state, rig.window);
    std::vector<std::size_t> starts;
    int modeChanges = 0;
    for (std::size_t i = 0; i < rig.host->calls.size(); ++i) {
      const FakeCall& c = rig.host->calls[i];
      for (const std::string& first : k.firstCalls)
        if (c.object == "JedApp" && c.member == first) starts.push_back(i);
      // The first mode change is not a start: the copier makes it without asking the window, since
      // copyAll has done so just before. Only the second one, which opens the adjoin pass, is
      // counted.
      if (c.object == "JedApp" && c.member == "MapMode" && ++modeChanges == 2 && k.adjoinPass)
        starts.push_back(i);
    }
    EXPECT_EQ(starts.size(), 3 + k.pairs + (k.adjoinPass ? 1 : 0));
    // Equality rules out extra calls as well as missing ones. For three things the starts are 1,
    // 19 and 37: one mode change, then 18 calls for each thing.
    EXPECT_EQ(rig.window.keptAt, starts);
  }
}

// A circular copy hands the editor references to the rotated point held in
// Shift; a translated one hands it the three sums by value.
TEST(Copiers, CircularPointsGoByReferenceTranslatedOnesByValue) {
  struct Kind {
    const char* object;
    const char* member;
    void (*copy)(SharedState&, engine::WindowPort&);
    std::int32_t SharedState::*count;
  };
  // Both ways of passing a point are recorded under the same member name, so only the argument
  // types tell AddVertexRef from AddVertex.
  const Kind kinds[] = {{"JedSector", "AddVertex", engine::AddSectors, &SharedState::NumSC},
                        {"JedThing", "SetXYZ", engine::AddThings, &SharedState::NumTH},
                        {"JedLight", "SetXYZ", engine::AddLights, &SharedState::NumLT}};
  for (const Kind& k : kinds) {
    for (std::int32_t type : {1, 2, 3}) {
      SCOPED_TRACE(std::string(k.object) + " array type " + std::to_string(type));
      Rig rig;
      rig.host->counts = {{"JedSector.NVertices", 1}};
      rig.state.*k.count = 1;
      rig.state.ArrayType = type;
      // Array types 1 and 2 add this shift to the source point (1, 2, 3), giving (11, 22, 33).
      // Type 3 overwrites it with the rotated point.
      rig.state.Shift = {10, 20, 30};
      // The turn is 1 * 90 + 0 degrees. Vec1 and Axis keep their defaults, so it goes round the z
      // axis through the origin and leaves z at 3.
      rig.state.AngleStep = 90;
      rig.state.CopyIndex = 1;
      k.copy(rig.state, rig.window);
      std::vector<FakeCall> placed;
      for (const FakeCall& c : rig.host->calls)
        if (c.object == k.object && c.member == k.member) placed.push_back(c);
      ASSERT_EQ(placed.size(), 1u);
      const FakeCall& at = placed[0];
      const host::VarType passed = type == 3 ? host::VarType::RefReal64 : host::VarType::Real64;
      EXPECT_EQ(at.types, std::vector<host::VarType>(3, passed));
      if (type == 3) {
        // The source point (1, 2, 3) turned a quarter round the origin.
        EXPECT_EQ(at.args.at(0).asReal(), rig.state.Shift.X);
        EXPECT_EQ(at.args.at(1).asReal(), rig.state.Shift.Y);
        // The tolerance is needed because DegToRad is a truncated value: 90 degrees becomes
        // 1.57079628 radians, about 5e-8 short of a quarter turn, so x and y miss -2 and 1 by up
        // to about 1e-7.
        EXPECT_NEAR(rig.state.Shift.X, -2.0, 1e-6);
        EXPECT_NEAR(rig.state.Shift.Y, 1.0, 1e-6);
        EXPECT_EQ(at.args.at(2).asReal(), 3.0);
      } else {
        EXPECT_EQ(at.args.at(0).asReal(), 11.0);
        EXPECT_EQ(at.args.at(1).asReal(), 22.0);
        EXPECT_EQ(at.args.at(2).asReal(), 33.0);
      }
    }
  }
}

TEST(ThingCopier, CallsTheEditorInTheFixedOrder) {
  Rig rig;
  rig.state.NumTH = 1;
  rig.state.ArrayType = 1;
  engine::AddThings(rig.state, rig.window);
  // Level is fetched afresh for each use, hence its three entries. Update comes before CurTH and
  // the key, because the editor finishes the thing that is current when shift+A arrives.
  const std::vector<std::string> want = {
      "JedApp.MapMode:=",  "JedApp.GetSelectedTH", "JedApp.Level",    "JedLevel.GetThing",
      "JedApp.Level",      "JedLevel.AddThing",    "JedApp.Level",    "JedLevel.GetThing",
      "JedThing.Template", "JedThing.Template:=",  "JedThing.GetXYZ", "JedThing.GetOrient",
      "JedThing.SetXYZ",   "JedThing.SetOrient",   "JedThing.Layer",  "JedThing.Layer:=",
      "JedThing.Update",   "JedApp.CurTH:=",       "JedApp.SendKey"};
  EXPECT_EQ(rig.sequence(), want);
  const auto key = rig.callsTo("SendKey");
  ASSERT_EQ(key.size(), 1u);
  EXPECT_EQ(key[0].args.at(0).asInt(), 2);
  EXPECT_EQ(key[0].args.at(1).asInt(), 65);
  EXPECT_EQ(rig.callsTo("MapMode").at(0).args.at(0).asInt(), 3);
}

TEST(ThingCopier, TurnsTheYawWithTheArray) {
  struct Case {
    const char* name;
    std::int32_t type;
    bool rotate;
    double yaw, start, step;
    std::int32_t index;
    double wantYaw;
  };
  // clang-format off
  const Case cases[] = {
      {"quarter turns", 3, true, 10, 0, 90, 2, 190},
      {"not wrapped", 3, true, 300, 45, 78.75, 3, 581.25},
      // 0.1 + 0.2 + 0.3 lies nearest 0.6 in exact arithmetic; 64-bit steps
      // give 0.6000000000000001.
      {"extended sum", 3, true, 0.1, 0.2, 0.3, 1, 0.6},
      {"option off", 3, false, 10, 0, 90, 2, 10},
      {"linear", 1, true, 10, 0, 90, 2, 10},
      {"rectangular", 2, true, 10, 0, 90, 2, 10},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    // Pitch, yaw and roll all differ, so a swapped pair would show. Pitch and roll must come
    // through unchanged in every case.
    rig.host->orient[0] = -4.5;
    rig.host->orient[1] = c.yaw;
    rig.host->orient[2] = 7.25;
    rig.window.rotate = c.rotate;
    rig.state.NumTH = 1;
    rig.state.ArrayType = c.type;
    rig.state.StartAngle = c.start;
    rig.state.AngleStep = c.step;
    rig.state.CopyIndex = c.index;
    engine::AddThings(rig.state, rig.window);
    const auto orient = rig.callsTo("SetOrient");
    ASSERT_EQ(orient.size(), 1u);
    EXPECT_EQ(orient[0].args.at(0).asReal(), -4.5);
    // Compared exactly, because the sum is formed in extended precision and rounded once: 300 + 45
    // + 3 * 78.75 = 581.25.
    EXPECT_EQ(orient[0].args.at(1).asReal(), c.wantYaw);
    EXPECT_EQ(orient[0].args.at(2).asReal(), 7.25);
    // The rotate option is asked for once per thing, and only in a circular array.
    EXPECT_EQ(rig.window.rotateReads, c.type == 3 ? 1 : 0);
  }
}

TEST(LightCopier, CopiesColourOnlyWhenTheLevelIsMots) {
  // A plain test for nonzero would fail this table: integer 1 must bring no colour, while -1 and
  // the text "True" must.
  struct Case {
    const char* name;
    host::Variant mots;
    bool colours;
  };
  // clang-format off
  const Case cases[] = {
      {"true", host::Variant(true), true},
      {"false", host::Variant(false), false},
      {"integer 1", host::Variant(std::int32_t{1}), false},
      {"integer -1", host::Variant(std::int32_t{-1}), true},
      {"text True", host::Variant("True"), true},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.host->mots = c.mots;
    rig.state.NumLT = 2;
    engine::AddLights(rig.state, rig.window);
    EXPECT_EQ(rig.callsTo("IsMots").size(), 2u);  // asked afresh for each light
    const std::size_t each = c.colours ? 2u : 0u;
    EXPECT_EQ(rig.callsTo("SetRGB").size(), each);
    EXPECT_EQ(rig.callsTo("SetIntensity").size(), each);
    EXPECT_EQ(rig.callsTo("SendKey").size(), 0u);
    EXPECT_EQ(rig.callsTo("CurTH").size(), 0u);
    // The four extra calls are the read and write of RGB and of intensity. With one mode change up
    // front, two lights make 43 calls with colour and 35 without.
    const std::size_t perLight = c.colours ? 21u : 17u;
    EXPECT_EQ(rig.host->calls.size(), 1 + 2 * perLight);
  }
}

TEST(LightCopier, CallsTheEditorInTheFixedOrder) {
  Rig rig;
  rig.state.NumLT = 1;
  // The host's mots answer is left at its default, which must count as true here, since the
  // expected list includes the colour calls.
  engine::AddLights(rig.state, rig.window);
  const std::vector<std::string> want = {
      "JedApp.MapMode:=", "JedApp.GetSelectedLT",  "JedApp.Level",          "JedLevel.GetLight",
      "JedApp.Level",     "JedLevel.AddLight",     "JedApp.Level",          "JedLevel.GetLight",
      "JedLight.GetXYZ",  "JedLight.SetXYZ",       "JedApp.IsMots",         "JedLight.GetRGB",
      "JedLight.SetRGB",  "JedLight.GetIntensity", "JedLight.SetIntensity", "JedLight.Range",
      "JedLight.Range:=", "JedLight.Flags",        "JedLight.Flags:=",      "JedLight.Layer",
      "JedLight.Layer:=", "JedLight.Update"};
  EXPECT_EQ(rig.sequence(), want);
  EXPECT_EQ(rig.callsTo("MapMode").at(0).args.at(0).asInt(), 5);
}

TEST(Copiers, UnreadableMotsAnswerIsAHostFailure) {
  Rig rig;
  // Text that cannot be read as true or false must surface as a HostError out of the copier, not
  // pass for "no colour".
  rig.host->mots = host::Variant("perhaps");
  rig.state.NumLT = 1;
  EXPECT_THROW(engine::AddLights(rig.state, rig.window), host::HostError);
}

}  // namespace
