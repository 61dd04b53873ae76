// The copiers' conversation with the editor, call by call, against a host
// that records everything and answers canned values.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Replicate.h"
#include "engine/tests/Recording.h"

namespace {

using engine::SharedState;
using enginetest::FakeCall;
using enginetest::FakeHost;
using enginetest::RecordingWindow;

struct Rig {
  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
  RecordingWindow window;
  SharedState state;
  Rig() { state.HostApp = host::JedApp(host::Object(host->application())); }

  // "Object.Member", with ":=" for a property write.
  std::vector<std::string> sequence() const {
    std::vector<std::string> out;
    for (const FakeCall& c : host->calls)
      out.push_back(c.object + "." + c.member + (c.kind == host::CallKind::Put ? ":=" : ""));
    return out;
  }
  std::vector<FakeCall> callsTo(const std::string& member) const {
    std::vector<FakeCall> out;
    for (const FakeCall& c : host->calls)
      if (c.member == member) out.push_back(c);
    return out;
  }
};

void append(std::vector<std::string>& to, const std::vector<std::string>& block, int times = 1) {
  for (int k = 0; k < times; ++k) to.insert(to.end(), block.begin(), block.end());
}

TEST(SectorCopier, CallsTheEditorInTheFixedOrder) {
  Rig rig;
  rig.host->counts = {{"JedSector.NVertices", 3}, {"JedSector.NSurfaces", 2}, {"JedSurface.NVertices", 3},
                      {"JedLevel.NSectors", 4}};
  rig.state.NumSC = 1;
  rig.window.pairs = {{0, 1}};
  engine::AddSectors(rig.state, rig.window);

  std::vector<std::string> want = {
      "JedApp.MapMode:=", "JedApp.Level", "JedLevel.NSectors",
      "JedApp.GetSelectedSC", "JedApp.Level", "JedLevel.GetSector",
      "JedApp.Level", "JedLevel.AddSector", "JedApp.Level", "JedLevel.GetSector",
      "JedSector.Flags", "JedSector.Flags:=", "JedSector.Ambient", "JedSector.Ambient:=",
      "JedSector.ExtraLight", "JedSector.ExtraLight:=", "JedSector.ColorMap", "JedSector.ColorMap:=",
      "JedSector.GetTint", "JedSector.SetTint",
      "JedSector.Sound", "JedSector.Sound:=", "JedSector.Volume", "JedSector.Volume:=",
      "JedSector.Layer", "JedSector.Layer:=",
      "JedSector.NVertices"};
  append(want, {"JedSector.GetVertex", "JedSector.AddVertex"}, 3);
  append(want, {"JedSector.Update", "JedSector.NSurfaces"});
  for (int s = 0; s < 2; ++s) {
    append(want, {"JedSector.GetSurface", "JedSector.AddSurface", "JedSector.GetSurface",
                  "JedSurface.GetFlags", "JedSurface.SetFlags", "JedSurface.GetGeoLightTex",
                  "JedSurface.SetGeoLightTex", "JedSurface.Material", "JedSurface.Material:=",
                  "JedSurface.ExtraLight", "JedSurface.ExtraLight:=", "JedSurface.TXScale",
                  "JedSurface.TXScale:=", "JedSurface.NVertices"});
    append(want, {"JedSurface.GetVertex", "JedSurface.InsertVertex", "JedSurface.GetVertexUV",
                  "JedSurface.SetVertexUV", "JedSurface.GetVertexLight", "JedSurface.SetVertexLight",
                  "JedSurface.GetVertexRGB", "JedSurface.SetVertexRGB"},
           3);
    append(want, {"JedSurface.Update"});
  }
  append(want, {"JedSector.Update", "JedApp.MapMode:=", "JedApp.SetCurSF", "JedApp.SendKey"});
  EXPECT_EQ(rig.sequence(), want);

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
  const Case cases[] = {{1, 0, 0, 0, 0}, {2, 4, 3, 5, 2}, {5, 8, 6, 4, 3}, {3, 1, 1, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sectors) + " sectors, " + std::to_string(c.surfaces) + " surfaces");
    Rig rig;
    rig.host->counts = {{"JedSector.NVertices", c.vertices},
                        {"JedSector.NSurfaces", c.surfaces},
                        {"JedSurface.NVertices", c.corners}};
    rig.state.NumSC = c.sectors;
    for (std::int32_t p = 0; p < c.pairs; ++p) rig.window.pairs.push_back({p % c.sectors, p});
    engine::AddSectors(rig.state, rig.window);
    const std::size_t want = static_cast<std::size_t>(
        3 + c.sectors * (27 + 2 * c.vertices + c.surfaces * (15 + 8 * c.corners)) + 1 + 2 * c.pairs);
    EXPECT_EQ(rig.host->calls.size(), want);
  }
}

TEST(SectorCopier, AdjoinsTheCopiesThroughTheRecordedPairs) {
  Rig rig;
  rig.host->counts = {{"JedLevel.NSectors", 10}};
  rig.state.NumSC = 2;
  rig.window.pairs = {{0, 2}, {1, 3}, {1, 0}};
  engine::AddSectors(rig.state, rig.window);
  const auto cur = rig.callsTo("SetCurSF");
  const auto keys = rig.callsTo("SendKey");
  ASSERT_EQ(cur.size(), 3u);
  ASSERT_EQ(keys.size(), 3u);
  const std::int32_t want[3][2] = {{10, 2}, {11, 3}, {11, 0}};
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(cur[k].args.at(0).asInt(), want[k][0]);
    EXPECT_EQ(cur[k].args.at(1).asInt(), want[k][1]);
    EXPECT_EQ(keys[k].args.at(0).asInt(), 0);
    EXPECT_EQ(keys[k].args.at(1).asInt(), 65);
  }
}

TEST(SectorCopier, CircularVerticesGoByReferenceTranslatedOnesByValue) {
  for (std::int32_t type : {1, 3}) {
    SCOPED_TRACE(type);
    Rig rig;
    rig.host->counts = {{"JedSector.NVertices", 1}};
    rig.state.NumSC = 1;
    rig.state.ArrayType = type;
    rig.state.AngleStep = 90;
    rig.state.CopyIndex = 1;
    engine::AddSectors(rig.state, rig.window);
    const auto add = rig.callsTo("AddVertex");
    ASSERT_EQ(add.size(), 1u);
    const host::VarType passed = type == 3 ? host::VarType::RefReal64 : host::VarType::Real64;
    EXPECT_EQ(add[0].types, std::vector<host::VarType>(3, passed));
    if (type == 3) {
      EXPECT_EQ(add[0].args.at(0).asReal(), rig.state.Shift.X);
      EXPECT_EQ(add[0].args.at(1).asReal(), rig.state.Shift.Y);
      EXPECT_EQ(add[0].args.at(2).asReal(), 3.0);
    } else {
      EXPECT_EQ(add[0].args.at(0).asReal(), 1.0);
      EXPECT_EQ(add[0].args.at(1).asReal(), 2.0);
    }
  }
}

TEST(ThingCopier, CallsTheEditorInTheFixedOrder) {
  Rig rig;
  rig.state.NumTH = 1;
  rig.state.ArrayType = 1;
  engine::AddThings(rig.state, rig.window);
  const std::vector<std::string> want = {
      "JedApp.MapMode:=", "JedApp.GetSelectedTH", "JedApp.Level",       "JedLevel.GetThing",
      "JedApp.Level",     "JedLevel.AddThing",    "JedApp.Level",       "JedLevel.GetThing",
      "JedThing.Template", "JedThing.Template:=", "JedThing.GetXYZ",    "JedThing.GetOrient",
      "JedThing.SetXYZ",  "JedThing.SetOrient",   "JedThing.Layer",     "JedThing.Layer:=",
      "JedThing.Update",  "JedApp.CurTH:=",       "JedApp.SendKey"};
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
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
    EXPECT_EQ(orient[0].args.at(1).asReal(), c.wantYaw);
    EXPECT_EQ(orient[0].args.at(2).asReal(), 7.25);
    EXPECT_EQ(rig.window.rotateReads, c.type == 3 ? 1 : 0);
  }
}

TEST(LightCopier, CopiesColourOnlyWhenTheLevelIsMots) {
  struct Case {
    const char* name;
    host::Variant mots;
    bool colours;
  };
  const Case cases[] = {
      {"true", host::Variant(true), true},
      {"false", host::Variant(false), false},
      {"integer 1", host::Variant(std::int32_t{1}), false},
      {"integer -1", host::Variant(std::int32_t{-1}), true},
      {"text True", host::Variant("True"), true},
  };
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
    const std::size_t perLight = c.colours ? 21u : 17u;
    EXPECT_EQ(rig.host->calls.size(), 1 + 2 * perLight);
  }
}

TEST(LightCopier, CallsTheEditorInTheFixedOrder) {
  Rig rig;
  rig.state.NumLT = 1;
  engine::AddLights(rig.state, rig.window);
  const std::vector<std::string> want = {
      "JedApp.MapMode:=", "JedApp.GetSelectedLT", "JedApp.Level",     "JedLevel.GetLight",
      "JedApp.Level",     "JedLevel.AddLight",    "JedApp.Level",     "JedLevel.GetLight",
      "JedLight.GetXYZ",  "JedLight.SetXYZ",      "JedApp.IsMots",    "JedLight.GetRGB",
      "JedLight.SetRGB",  "JedLight.GetIntensity", "JedLight.SetIntensity", "JedLight.Range",
      "JedLight.Range:=", "JedLight.Flags",       "JedLight.Flags:=", "JedLight.Layer",
      "JedLight.Layer:=", "JedLight.Update"};
  EXPECT_EQ(rig.sequence(), want);
  EXPECT_EQ(rig.callsTo("MapMode").at(0).args.at(0).asInt(), 5);
}

TEST(Copiers, UnreadableMotsAnswerIsAHostFailure) {
  Rig rig;
  rig.host->mots = host::Variant("perhaps");
  rig.state.NumLT = 1;
  EXPECT_THROW(engine::AddLights(rig.state, rig.window), host::HostError);
}

}  // namespace
