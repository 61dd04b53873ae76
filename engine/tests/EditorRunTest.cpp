// Whole runs against the in-process stand-in editor: what ends up in the
// level, what the editor was asked, and how a failure leaves things.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/Replicate.h"
#include "engine/tests/Recording.h"
#include "jedsim/Editor.h"

namespace {

using engine::SharedState;
using enginetest::RecordingWindow;
using host::Variant;
using V3 = std::array<double, 3>;

jedsim::Surface surface(std::vector<std::int32_t> corners, std::int32_t seed) {
  jedsim::Surface f;
  f.flags = {seed, seed + 1, seed + 2};
  f.geoLightTex = {4, 3, seed % 5};
  f.material = Variant("wall" + std::to_string(seed) + ".mat");
  f.extraLight = Variant(0.25 * seed);
  f.txScale = Variant(std::int32_t{seed * 2});
  for (std::size_t i = 0; i < corners.size(); ++i) {
    jedsim::Corner c;
    c.vertex = corners[i];
    c.u = 0.5 * static_cast<double>(i) + seed;
    c.v = -1.0 * static_cast<double>(i);
    c.light = 0.125 * static_cast<double>(i + 1);
    c.rgb = {0.1 * static_cast<double>(seed), 0.2, 0.3 + static_cast<double>(i)};
    f.corners.push_back(c);
  }
  return f;
}

// Two sectors that share the wall x = 10: A's surface 1 and B's surface 0,
// with their corners listed in different orders.
jedsim::Sector sectorA() {
  jedsim::Sector s;
  s.flags = Variant(std::int32_t{0x41});
  s.ambient = Variant(0.75);
  s.extraLight = Variant(std::int32_t{3});
  s.colorMap = Variant("dflt.cmp");
  s.sound = Variant("drip.wav");
  s.volume = Variant(0.5);
  s.layer = Variant(std::int32_t{2});
  s.tint = {0.1, 0.2, 0.3};
  s.vertices = {V3{0, 0, 0}, V3{10, 0, 0}, V3{10, 10, 0}, V3{10, 10, 8}, V3{10, 0, 8}};
  // Surface 1 runs through vertices 1 to 4, all at x = 10, which is the wall shared with B. Its
  // four corners against surface 0's three also make the two surfaces differ in size.
  s.surfaces = {surface({0, 1, 2}, 1), surface({1, 2, 3, 4}, 2)};
  return s;
}

jedsim::Sector sectorB() {
  jedsim::Sector s;
  s.flags = Variant(std::int32_t{7});
  s.layer = Variant(std::int32_t{1});
  s.vertices = {V3{10, 0, 0}, V3{10, 10, 0}, V3{10, 10, 8}, V3{10, 0, 8}, V3{20, 5, 0}};
  // Surface 0 goes round the four points of A's wall in the opposite sense: (10, 10, 0), (10, 0,
  // 0), (10, 0, 8), (10, 10, 8). The vertex numbers differ from A's, so only the coordinates show
  // that the walls coincide.
  s.surfaces = {surface({1, 0, 3, 2}, 3), surface({0, 4, 1}, 4)};
  return s;
}

// An adjoin is held on both walls, each naming the other's sector and surface, so both sides are
// written here. The two sectors must be in the level before the call.
void join(jedsim::Editor& ed, std::int32_t a, std::int32_t as, std::int32_t b, std::int32_t bs) {
  ed.sectors()[static_cast<std::size_t>(a)].surfaces[static_cast<std::size_t>(as)].adjoin = b;
  ed.sectors()[static_cast<std::size_t>(a)].surfaces[static_cast<std::size_t>(as)].adjoinSurface =
      bs;
  ed.sectors()[static_cast<std::size_t>(b)].surfaces[static_cast<std::size_t>(bs)].adjoin = a;
  ed.sectors()[static_cast<std::size_t>(b)].surfaces[static_cast<std::size_t>(bs)].adjoinSurface =
      as;
}

struct EditorRig {
  std::shared_ptr<jedsim::Editor> ed = std::make_shared<jedsim::Editor>();
  RecordingWindow window;
  SharedState state;

  EditorRig() {
    state.HostApp = host::JedApp(host::Object(ed->application()));
    state.NumU = 2;
    state.NumV = 1;
  }
  // As a snapshot would: the counts of the editor's multiselections.
  void snapshotCounts() {
    // The selections are numbered 0 for sectors, 3 for things and 5 for lights. The copiers loop
    // over these counts, so this has to run after the last select and before the copying starts;
    // Replicate skips a kind whose count is 0.
    state.NumSC = static_cast<std::int32_t>(ed->selection(0).size());
    state.NumTH = static_cast<std::int32_t>(ed->selection(3).size());
    state.NumLT = static_cast<std::int32_t>(ed->selection(5).size());
  }
  const jedsim::Editor& view() const { return *ed; }
  std::vector<std::string> members() const {
    std::vector<std::string> out;
    for (const jedsim::CallRecord& c : ed->calls())
      out.push_back(c.object + "." + c.member + (c.kind == host::CallKind::Put ? ":=" : ""));
    return out;
  }
  long count(const std::string& member) const {
    long n = 0;
    for (const jedsim::CallRecord& c : ed->calls()) n += c.member == member;
    return n;
  }
};

// Leaves out the adjoin fields and the updated mark, because a copy's adjoins are its own and not
// the source's. The ASSERT on the corner count ends only this helper, which keeps the loop from
// indexing past the shorter list while the caller goes on.
void expectSameSurfaceValues(const jedsim::Surface& got, const jedsim::Surface& want) {
  EXPECT_EQ(got.flags, want.flags);
  EXPECT_EQ(got.geoLightTex, want.geoLightTex);
  EXPECT_EQ(got.material, want.material);
  EXPECT_EQ(got.extraLight, want.extraLight);
  EXPECT_EQ(got.txScale, want.txScale);
  ASSERT_EQ(got.corners.size(), want.corners.size());
  for (std::size_t i = 0; i < got.corners.size(); ++i) {
    SCOPED_TRACE("corner " + std::to_string(i));
    EXPECT_EQ(got.corners[i].vertex, want.corners[i].vertex);
    EXPECT_EQ(got.corners[i].u, want.corners[i].u);
    EXPECT_EQ(got.corners[i].v, want.corners[i].v);
    EXPECT_EQ(got.corners[i].light, want.corners[i].light);
    EXPECT_EQ(got.corners[i].rgb, want.corners[i].rgb);
  }
}

TEST(EditorRun, SectorCopyCarriesItsValuesButNotItsAdjoins) {
  EditorRig run;
  run.ed->sectors() = {sectorA(), sectorB()};
  join(*run.ed, 0, 1, 1, 0);
  run.ed->select(0, 0);  // B stays unselected
  run.snapshotCounts();
  run.state.NumU = 3;
  // With NumU = 3 the copies are sectors 2 and 3, moved by (64, 0, -8) and (128, 0, -16).
  run.state.Vec1 = {64, 0, -8};
  engine::Replicate(run.state, run.window);

  const auto& sectors = run.view().sectors();
  ASSERT_EQ(sectors.size(), 4u);
  const jedsim::Sector& src = sectors[0];
  for (std::size_t k : {2u, 3u}) {
    SCOPED_TRACE("copy " + std::to_string(k));
    const jedsim::Sector& copy = sectors[k];
    const double step = 64.0 * static_cast<double>(k - 1);
    EXPECT_EQ(copy.flags, src.flags);
    EXPECT_EQ(copy.ambient, src.ambient);
    EXPECT_EQ(copy.extraLight, src.extraLight);
    EXPECT_EQ(copy.colorMap, src.colorMap);
    EXPECT_EQ(copy.sound, src.sound);
    EXPECT_EQ(copy.volume, src.volume);
    EXPECT_EQ(copy.layer, src.layer);
    EXPECT_EQ(copy.tint, src.tint);
    ASSERT_EQ(copy.vertices.size(), src.vertices.size());
    for (std::size_t v = 0; v < src.vertices.size(); ++v) {
      EXPECT_EQ(copy.vertices[v][0], src.vertices[v][0] + step);
      EXPECT_EQ(copy.vertices[v][1], src.vertices[v][1]);
      EXPECT_EQ(copy.vertices[v][2], src.vertices[v][2] - 8.0 * static_cast<double>(k - 1));
    }
    ASSERT_EQ(copy.surfaces.size(), 2u);
    for (std::size_t s = 0; s < 2; ++s) {
      SCOPED_TRACE("surface " + std::to_string(s));
      expectSameSurfaceValues(copy.surfaces[s], src.surfaces[s]);
      // The copier does not carry adjoins over; a copy gets one only through the adjoin key, and
      // no pair was recorded here.
      EXPECT_EQ(copy.surfaces[s].adjoin, -1);
      EXPECT_TRUE(copy.surfaces[s].updated);
    }
    EXPECT_TRUE(copy.updated);
  }
  // Nothing was recorded for A, so no adjoin key was sent for its copies.
  EXPECT_EQ(run.count("SetCurSF"), 0);
  EXPECT_EQ(run.count("SendKey"), 0);
  EXPECT_EQ(sectors[0].surfaces[1].adjoin, 1);  // the source is untouched
  EXPECT_EQ(run.view().mapMode(), 1);
}

TEST(EditorRun, SectorCopyTalksToTheEditorCallByCall) {
  EditorRig run;
  jedsim::Sector s;
  s.vertices = {V3{0, 0, 0}, V3{4, 0, 0}, V3{0, 4, 0}};
  s.surfaces = {surface({0, 1, 2}, 1), surface({2, 1, 0}, 2)};
  run.ed->sectors() = {s};
  run.ed->select(0, 0);
  run.snapshotCounts();
  // Recording starts after the level and the selection are set up. AddSectors is called directly,
  // so Shift keeps its zero default and the copy lands on its source, which does not matter to the
  // calls.
  run.ed->setRecording(true);
  engine::AddSectors(run.state, run.window);

  EXPECT_EQ(run.members(), enginetest::sectorPassCalls(1, 3, 2, 3, 0));
  // 3 + 27 + 2 x 3 vertices + 2 x (15 + 8 x 3 corners) + 1.
  EXPECT_EQ(run.ed->callCount(), 115);
}

// One array shape for the adjoin test: numU counts the original, vec1 is the U offset or, for the
// circular type, the centre, and start and end are degrees that matter only there.
struct AdjoinCase {
  const char* name;
  std::int32_t type, numU;
  engine::Point3 vec1;
  double start, end;
};

TEST(EditorRun, AdjoinedSectorsGiveAdjoinedCopies) {
  // clang-format off
  const AdjoinCase cases[] = {
      {"linear", 1, 3, {0, 64, 0}, 0, 0},
      {"circular", 3, 4, {-3.5, 2.25, 0}, 0, 360},
      {"rectangular", 2, 2, {0, 0, 32}, 0, 0},
  };
  // clang-format on
  for (const AdjoinCase& ac : cases) {
    SCOPED_TRACE(ac.name);
    EditorRig run;
    run.ed->sectors() = {sectorA(), sectorB()};
    join(*run.ed, 0, 1, 1, 0);
    run.ed->select(0, 0);
    run.ed->select(0, 1);
    run.snapshotCounts();
    // Each pair is {selection position, surface}, so the shared wall is listed from both sides: A
    // at position 0 with surface 1 and B at position 1 with surface 0.
    run.window.pairs = {{0, 1}, {1, 0}};  // as the snapshot records them
    run.state.ArrayType = ac.type;
    run.state.NumU = ac.numU;
    run.state.NumV = ac.type == 2 ? 2 : 1;
    // The circular case has its centre off the origin, so the turned coordinates are not round
    // numbers. The shared walls still meet exactly, since equal source points go through the same
    // arithmetic with the same angle.
    run.state.Vec1 = ac.vec1;
    run.state.Vec2 = {100, 0, 0};
    run.state.StartAngle = ac.start;
    run.state.EndAngle = ac.end;
    run.ed->setRecording(true);
    engine::Replicate(run.state, run.window);

    const auto& sectors = run.view().sectors();
    // One position is the original itself: 3 x 1 - 1 = 2 passes for the line, 4 x 1 - 1 = 3 for
    // the circle, which starts at 0 and so gets no extra copy, and 2 x 2 - 1 = 3 for the grid.
    const std::size_t passes = static_cast<std::size_t>(ac.numU * run.state.NumV - 1);
    ASSERT_EQ(sectors.size(), 2 + 2 * passes);
    for (std::size_t p = 0; p < passes; ++p) {
      SCOPED_TRACE("pass " + std::to_string(p));
      // Each pass adds A's copy and then B's behind the two originals, so pass 1 made sectors 4
      // and 5.
      const std::int32_t a = static_cast<std::int32_t>(2 + 2 * p), b = a + 1;
      const auto& wallA = sectors[static_cast<std::size_t>(a)].surfaces[1];
      const auto& wallB = sectors[static_cast<std::size_t>(b)].surfaces[0];
      EXPECT_EQ(wallA.adjoin, b);
      EXPECT_EQ(wallA.adjoinSurface, 0);
      EXPECT_EQ(wallB.adjoin, a);
      EXPECT_EQ(wallB.adjoinSurface, 1);
      EXPECT_EQ(sectors[static_cast<std::size_t>(a)].surfaces[0].adjoin, -1);
      EXPECT_EQ(sectors[static_cast<std::size_t>(b)].surfaces[1].adjoin, -1);
    }
    EXPECT_EQ(sectors[0].surfaces[1].adjoin, 1);
    EXPECT_EQ(sectors[1].surfaces[0].adjoin, 0);
    EXPECT_EQ(run.count("SetCurSF"), static_cast<long>(2 * passes));
    EXPECT_EQ(run.count("SendKey"), static_cast<long>(2 * passes));
  }
}

TEST(EditorRun, ThingsTurnWithCircularArrays) {
  EditorRig run;
  jedsim::Thing t;
  t.templ = Variant("crate");
  t.layer = Variant(std::int32_t{4});
  t.position = {10, 0, 2};
  t.orient = {5, 10, -15};
  run.ed->things() = {t};
  run.ed->select(3, 0);
  run.snapshotCounts();
  run.state.ArrayType = 3;
  // A full turn divides by NumU, so the step is 360 / 4 = 90 and the copies stand at 90, 180 and
  // 270 degrees; with the thing's own yaw of 10 they face 100, 190 and 280.
  run.state.NumU = 4;
  run.state.StartAngle = 0;
  run.state.EndAngle = 360;
  engine::Replicate(run.state, run.window);

  const auto& things = run.view().things();
  ASSERT_EQ(things.size(), 4u);
  const double yaws[] = {100, 190, 280};
  for (std::size_t k = 1; k < 4; ++k) {
    SCOPED_TRACE("copy " + std::to_string(k));
    EXPECT_EQ(things[k].templ, t.templ);
    EXPECT_EQ(things[k].layer, t.layer);
    EXPECT_EQ(things[k].orient[0], 5);
    EXPECT_EQ(things[k].orient[1], yaws[k - 1]);
    EXPECT_EQ(things[k].orient[2], -15);
    // Turned by the truncated degree factor, which the editor's users rely
    // on: 270 degrees falls about 1.4e-7 radians short.
    const double theta = 90.0 * static_cast<double>(k) * 0.017453292;
    EXPECT_NEAR(things[k].position[0], 10 * std::cos(theta), 1e-12);
    EXPECT_NEAR(things[k].position[1], 10 * std::sin(theta), 1e-12);
    EXPECT_EQ(things[k].position[2], 2);
    EXPECT_TRUE(things[k].snapped);
    EXPECT_TRUE(things[k].updated);
  }
  EXPECT_EQ(run.view().currentThing(), 3);
  EXPECT_EQ(things[0].orient[1], 10);
  EXPECT_FALSE(things[0].snapped);
  EXPECT_EQ(run.view().mapMode(), 3);
}

TEST(EditorRun, TranslatedThingsKeepTheirOrientation) {
  for (std::int32_t type : {1, 2}) {
    SCOPED_TRACE(type);
    EditorRig run;
    jedsim::Thing t;
    t.position = {1, 2, 3};
    t.orient = {5, 10, -15};
    run.ed->things() = {t};
    run.ed->select(3, 0);
    run.snapshotCounts();
    run.state.ArrayType = type;
    run.state.NumU = 3;
    run.state.NumV = type == 2 ? 2 : 1;
    run.state.Vec1 = {16, 0, 0};
    run.state.Vec2 = {0, 0, 4};
    engine::Replicate(run.state, run.window);
    const auto& things = run.view().things();
    ASSERT_EQ(things.size(), static_cast<std::size_t>(run.state.NumU * run.state.NumV));
    for (std::size_t k = 1; k < things.size(); ++k) EXPECT_EQ(things[k].orient, t.orient);
    // A grid makes its column above the selection first.
    EXPECT_EQ(things[1].position, type == 2 ? (V3{1, 2, 7}) : (V3{17, 2, 3}));
  }
}

TEST(EditorRun, LightColourFollowsTheMotsAnswer) {
  struct Case {
    const char* name;
    Variant mots;
    bool copied;
  };
  // clang-format off
  const Case cases[] = {
      {"true", Variant(true), true},
      {"false", Variant(false), false},
      {"integer 1", Variant(std::int32_t{1}), false},
      {"integer -1", Variant(std::int32_t{-1}), true},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditorRig run;
    jedsim::Light l;
    l.position = {0, 8, 1};
    l.rgb = {0.5, 0.25, 0.125};
    l.intensity = {3, 4};
    l.range = Variant(12.5);
    l.flags = Variant(std::int32_t{9});
    l.layer = Variant(std::int32_t{2});
    run.ed->lights() = {l};
    run.ed->select(5, 0);
    run.ed->mots() = c.mots;
    run.snapshotCounts();
    run.state.ArrayType = 3;
    run.state.NumU = 2;
    run.state.StartAngle = 0;
    // An end angle below 360 makes a partial arc, which divides by NumU - 1: the step is 180 / 1,
    // so the one copy stands at a half turn.
    run.state.EndAngle = 180;
    engine::Replicate(run.state, run.window);

    const auto& lights = run.view().lights();
    ASSERT_EQ(lights.size(), 2u);
    // A fresh light shows what a copy holds when its colour was not copied: the values it was
    // created with.
    const jedsim::Light fresh;
    EXPECT_EQ(lights[1].rgb, c.copied ? l.rgb : fresh.rgb);
    EXPECT_EQ(lights[1].intensity, c.copied ? l.intensity : fresh.intensity);
    EXPECT_EQ(lights[1].range, l.range);
    EXPECT_EQ(lights[1].flags, l.flags);
    EXPECT_EQ(lights[1].layer, l.layer);
    // The truncated degree factor leaves the half turn about 9.4e-8 radians short. At radius 8
    // that moves the point by about 7.5e-7, which the tolerance only just allows.
    EXPECT_NEAR(lights[1].position[0], 0, 1e-6);  // turned half round the origin
    EXPECT_NEAR(lights[1].position[1], -8, 1e-6);
    EXPECT_EQ(lights[1].position[2], 1);
    EXPECT_TRUE(lights[1].updated);
    EXPECT_EQ(run.view().mapMode(), 5);
  }
}

// Several selected things and lights, each its own: every copy is made from
// the item at its own selection position (selected out of level order here),
// never from the first one, and the copies of a pass keep that order.
TEST(EditorRun, EverySelectedThingAndLightIsCopiedFromItself) {
  EditorRig run;
  for (int i = 0; i < 3; ++i) {
    jedsim::Thing t;
    t.templ = Variant("thing" + std::to_string(i));
    t.layer = Variant(std::int32_t{i});
    t.position = {100.0 * i, -3.0 * i, 0.5 * i};
    t.orient = {1.0 * i, 10.0 * i, -2.0 * i};
    run.ed->things().push_back(t);
    jedsim::Light l;
    l.position = {-7.0 * i, 40.0 + i, 2.0 * i};
    l.range = Variant(1.5 * (i + 1));
    l.flags = Variant(std::int32_t{i + 10});
    run.ed->lights().push_back(l);
  }
  run.ed->select(3, 2);
  run.ed->select(3, 0);
  run.ed->select(5, 1);
  run.ed->select(5, 2);
  run.snapshotCounts();
  run.state.NumU = 3;
  run.state.Vec1 = {16, 8, 0};
  engine::Replicate(run.state, run.window);

  const auto& things = run.view().things();
  const auto& lights = run.view().lights();
  ASSERT_EQ(things.size(), 3u + 4u);
  ASSERT_EQ(lights.size(), 3u + 4u);
  const std::size_t thingSources[] = {2, 0, 2, 0};
  const std::size_t lightSources[] = {1, 2, 1, 2};
  for (std::size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE("copy " + std::to_string(k));
    // Whole-number division puts k = 0 and 1 in step 1 and k = 2 and 3 in step 2. Copy 2 is thus
    // thing 2 moved by (32, 16, 0), from (200, -6, 1) to (232, 10, 1).
    const double step = static_cast<double>(k / 2 + 1);
    const jedsim::Thing& t = things[3 + k];
    const jedsim::Thing& ts = things[thingSources[k]];
    EXPECT_EQ(t.templ, ts.templ);
    EXPECT_EQ(t.layer, ts.layer);
    EXPECT_EQ(t.orient, ts.orient);
    EXPECT_EQ(t.position,
              (V3{ts.position[0] + 16 * step, ts.position[1] + 8 * step, ts.position[2]}));
    const jedsim::Light& l = lights[3 + k];
    const jedsim::Light& ls = lights[lightSources[k]];
    EXPECT_EQ(l.range, ls.range);
    EXPECT_EQ(l.flags, ls.flags);
    EXPECT_EQ(l.position,
              (V3{ls.position[0] + 16 * step, ls.position[1] + 8 * step, ls.position[2]}));
  }
}

TEST(EditorRun, MapModeIsLeftByTheLastCopier) {
  struct Case {
    bool sectors, things, lights;
    int mode;
  };
  // The copiers run in the order sectors, things, lights, and a kind with no selection is skipped
  // together with its mode change. The last kind present decides: 5 for lights, 3 for things, and
  // 1 for sectors alone, whose pass ends in surface mode.
  const Case cases[] = {{true, true, true, 5},   {true, true, false, 3}, {true, false, false, 1},
                        {false, true, false, 3}, {true, false, true, 5}, {false, false, true, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sectors) + std::to_string(c.things) + std::to_string(c.lights));
    EditorRig run;
    run.ed->sectors() = {sectorB()};
    run.ed->things() = {jedsim::Thing{}};
    run.ed->lights() = {jedsim::Light{}};
    if (c.sectors) run.ed->select(0, 0);
    if (c.things) run.ed->select(3, 0);
    if (c.lights) run.ed->select(5, 0);
    run.snapshotCounts();
    run.state.Vec1 = {1, 1, 1};
    engine::Replicate(run.state, run.window);
    EXPECT_EQ(run.view().mapMode(), c.mode);
  }
}

TEST(EditorRun, HostFailureKeepsTheCopiesMadeSoFar) {
  EditorRig run;
  run.ed->sectors() = {sectorA(), sectorB()};
  run.ed->things() = {jedsim::Thing{}};
  run.ed->select(0, 0);
  run.ed->select(0, 1);
  run.ed->select(3, 0);
  run.snapshotCounts();
  run.state.NumU = 4;
  run.state.Vec1 = {0, 0, 100};
  // Per position: sectors 3 + 2 x (27 + 10 + 2 x 15 + 7 x 8) + 1 = 250 calls,
  // the thing 19. Fail on the second position's first AddThing.
  const long perPosition = 250 + 19;
  // AddThing is the 6th call of the thing pass, after MapMode, GetSelectedTH, Level, GetThing and
  // Level, so the failing call is number 269 + 250 + 6 = 525. A call added to or removed from
  // either copier moves this point.
  run.ed->setFailAt(perPosition + 250 + 6);
  run.ed->setRecording(true);
  try {
    engine::Replicate(run.state, run.window);
    FAIL() << "the failure did not reach the caller";
  } catch (const host::HostError& e) {
    EXPECT_NE(std::string(e.what()).find("AddThing"), std::string::npos) << e.what();
  }
  EXPECT_EQ(run.ed->calls().back().member, "AddThing");
  EXPECT_TRUE(run.ed->calls().back().failed);
  EXPECT_EQ(run.view().sectors().size(), 6u);  // both positions' sectors stay
  EXPECT_EQ(run.view().things().size(), 2u);   // only the first position's thing
  EXPECT_TRUE(run.window.progressShown);
  EXPECT_EQ(run.window.hides, 0);
  EXPECT_EQ(run.window.steps, 1);
  // Replicate itself sets no caption but DONE, so WAIT is what the window held from the start.
  EXPECT_EQ(run.window.caption, "WAIT");
}

// Handles are local to the copier that fetched them: after a run only the
// application object is still held.
TEST(EditorRun, EveryHandleIsReleasedAfterTheRun) {
  EditorRig run;
  run.ed->sectors() = {sectorA(), sectorB()};
  run.ed->things() = {jedsim::Thing{}};
  run.ed->lights() = {jedsim::Light{}};
  run.ed->select(0, 0);
  run.ed->select(3, 0);
  run.ed->select(5, 0);
  run.snapshotCounts();
  run.state.ArrayType = 3;
  run.state.NumU = 3;
  run.state.StartAngle = 30;
  run.state.EndAngle = 90;
  // Taken with HostApp already held, so the application object is part of the baseline and a
  // handle kept by a copier would raise the count.
  const long before = run.ed->liveHandles();
  engine::Replicate(run.state, run.window);
  EXPECT_EQ(run.ed->liveHandles(), before);
  // The arc from 30 to 90 degrees with NumU = 3 has a step of 60 / 2 = 30. Since it does not start
  // at 0 there is an extra copy at 30 degrees beside those at 60 and 90, hence three copies.
  EXPECT_EQ(run.view().sectors().size(), 2u + 3u);
}

}  // namespace
