// The map's behaviour as a user meets it, the same for every view: what is
// drawn where, picking and the selection rules, zoom and pan, the fit key,
// the status line, and the level's changes appearing while a run goes on.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MapHarness.h"
#include "jedsim/view/tests/MapFixtures.h"

namespace jedsim::view::testing {
namespace {

// The test level in a view, and the tool's way to the editor.
struct Session {
  std::shared_ptr<Editor> editor = testLevel();
  std::shared_ptr<SharedEditor> shared = std::make_shared<SharedEditor>(editor);
  host::JedApp app{host::Object(editor->application())};
  std::unique_ptr<MapHarness> view;

  explicit Session(const MapViewKind& kind) : view(kind.make(shared)) {
    view->core().setFrameInterval(0);
  }
  Point at(double x, double y) {
    const Point p = view->core().toView({x, y});
    return {std::round(p.x), std::round(p.y)};
  }
  Selected selected() const { return selectedThroughApp(app); }
};

#define SHOW(session) ASSERT_TRUE((session).view->show())

std::string str(Rgba c) {
  return "rgb(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) +
         ")";
}

// ---- Drawing -------------------------------------------------------------------

struct Look {
  const char* name;
  std::function<bool(Rgba)> is;
};
const Look kThingBlue{"a thing", [](Rgba c) { return c.b > 200 && c.g > 150 && c.r < 150; }};
const Look kSelectedYellow{"selected", [](Rgba c) { return c.r > 200 && c.g > 170 && c.b < 100; }};
const Look kWallGrey{"a wall", [](Rgba c) { return c.r > 130 && c.g > 130 && c.b > 130; }};
const Look kAdjoinRed{"an adjoin", [](Rgba c) { return c.r > 180 && c.g < 110 && c.b < 110; }};
const Look kLightOrange{"a light's ring",
                        [](Rgba c) { return c.r > 200 && c.g > 110 && c.g < 200 && c.b < 120; }};
// A floor under a selected sector's tint: red over blue.
const Look kTintedFloor{"a selected floor",
                        [](Rgba c) { return c.r > c.b + 30 && c.r > 55 && c.r < 140; }};
// A plain floor: bluish and brighter than the background.
const Look kPlainFloor{"a floor", [](Rgba c) { return c.b > c.r + 5 && c.b > 42 && c.b < 90; }};
const Look kBackground{"the background", [](Rgba c) { return c.r < 34 && c.b < 40 && c.b >= c.r; }};

TEST_P(MapBehaviour, DrawsTheLevelWithItsSelectionMarked) {
  Session s(GetParam());
  SHOW(s);
  struct Case {
    const char* name;
    Point level;
    Point offset;  // pixels from the level point
    int reach;     // pixels round it where the look must show
    const Look& look;
  };
  // Sector 1 is selected; the grid lies on whole level units, away from
  // the points looked at inside a room.
  // clang-format off
  const std::vector<Case> cases = {
      {"thing 0", {1, 1}, {0, 0}, 0, kThingBlue},
      {"thing 1", {6, 2}, {0, 0}, 0, kThingBlue},
      {"selected sector 1's floor", {6.5, 3.5}, {0, 0}, 0, kTintedFloor},
      {"sector 0's floor", {2.5, 3.5}, {0, 0}, 0, kPlainFloor},
      {"sector 2, a floor alone", {1.5, 6.5}, {0, 0}, 0, kPlainFloor},
      {"between the sectors", {3.5, 6.5}, {0, 0}, 0, kBackground},
      {"selected sector 1's south wall", {6.5, 0}, {0, 0}, 1, kSelectedYellow},
      {"sector 0's south wall", {2.5, 0}, {0, 0}, 1, kWallGrey},
      {"the adjoin between the rooms", {4, 2.5}, {0, 0}, 4, kAdjoinRed},
      {"light 0's ring", {3, 3}, {8, 0}, 1, kLightOrange},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Point centre = s.at(c.level.x, c.level.y) + c.offset;
    bool seen = false;
    const Rgba there = s.view->pixel(centre);
    for (int dx = -c.reach; dx <= c.reach && !seen; ++dx)
      for (int dy = -c.reach; dy <= c.reach && !seen; ++dy)
        seen = c.look.is(s.view->pixel(centre + Point{double(dx), double(dy)}));
    EXPECT_TRUE(seen) << "no " << c.look.name << " within " << c.reach << " px; " << str(there);
  }
  EXPECT_EQ(s.view->countsText(), "1 sector, 0 things, 0 lights selected");
}

// ---- Selecting -----------------------------------------------------------------

TEST_P(MapBehaviour, ClicksSetTheEditorsMultiselection) {
  Session s(GetParam());
  SHOW(s);
  struct Step {
    const char* name;
    Point level;
    bool ctrl;
    Selected expected;
    const char* counts;
  };
  // Cumulative: each step starts from the one before; sector 1 selected
  // at the start.
  // clang-format off
  const std::vector<Step> steps = {
      {"click a thing replaces every kind", {1, 1}, false, {{}, {0}, {}}, "0 sectors, 1 thing, 0 lights selected"},
      {"ctrl adds a sector", {6, 1}, true, {{1}, {0}, {}}, "1 sector, 1 thing, 0 lights selected"},
      {"ctrl adds a light", {3, 3}, true, {{1}, {0}, {0}}, "1 sector, 1 thing, 1 light selected"},
      {"ctrl adds a second sector", {1, 6}, true, {{1, 2}, {0}, {0}}, "2 sectors, 1 thing, 1 light selected"},
      {"ctrl on a selected thing removes it", {1, 1}, true, {{1, 2}, {}, {0}}, "2 sectors, 0 things, 1 light selected"},
      {"ctrl on empty space changes nothing", {3, 6}, true, {{1, 2}, {}, {0}}, "2 sectors, 0 things, 1 light selected"},
      {"click a sector replaces every kind", {2, 2}, false, {{0}, {}, {}}, "1 sector, 0 things, 0 lights selected"},
      {"click the same sector keeps it", {2, 2}, false, {{0}, {}, {}}, "1 sector, 0 things, 0 lights selected"},
      {"click a light in a bare sector", {7.5, 6.5}, false, {{}, {}, {1}}, "0 sectors, 0 things, 1 light selected"},
      {"click empty space clears", {3, 6}, false, {{}, {}, {}}, "0 sectors, 0 things, 0 lights selected"},
  };
  // clang-format on
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    s.view->click(s.at(step.level.x, step.level.y), step.ctrl);
    EXPECT_EQ(s.selected(), step.expected);
    EXPECT_EQ(s.view->countsText(), step.counts);
  }
}

TEST_P(MapBehaviour, ABoxDragSelectsWhatLiesWhollyInside) {
  struct Case {
    const char* name;
    Point from, to;  // level corners, in either order, within the view
    bool ctrl;
    Selected expected;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"the west room and what stands in it", {-0.4, -0.4}, {4.5, 4.4}, false, {{0}, {0}, {0}}},
      {"dragged the other way round", {4.5, 4.4}, {-0.4, -0.4}, false, {{0}, {0}, {0}}},
      {"part of a room selects only its thing", {5, 1}, {7, 3}, false, {{}, {1}, {}}},
      {"both rooms", {-0.4, -0.4}, {8.4, 4.4}, false, {{0, 1}, {0, 1}, {0}}},
      {"ctrl adds to the selection", {-0.4, 4.4}, {2.5, 7.4}, true, {{1, 2}, {}, {}}},
      {"ctrl box over a selected sector keeps it", {3.6, -0.4}, {8.4, 4.4}, true, {{1}, {1}, {}}},
      {"an empty box clears", {2.5, 4.5}, {4.5, 6.5}, false, {{}, {}, {}}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(GetParam());  // sector 1 selected
    SHOW(s);
    s.view->drag(MapButton::Left, s.at(c.from.x, c.from.y), s.at(c.to.x, c.to.y), c.ctrl);
    EXPECT_EQ(s.selected(), c.expected);
  }
}

// A left press that moves less than the drag threshold is still a click; one
// that moves the threshold exactly draws a box. Inside sector 0 a click
// selects the sector and a box that small selects nothing.
TEST_P(MapBehaviour, APressThatMovesTheDragThresholdDrawsABox) {
  struct Case {
    const char* name;
    Point move;  // pixels
    Selected expected;
  };
  const double t = MapCore::kDragThreshold;
  // clang-format off
  const std::vector<Case> cases = {
      {"one pixel short across", {t - 1, 0}, {{0}, {}, {}}},
      {"one pixel short, diagonally", {1, t - 2}, {{0}, {}, {}}},
      {"the threshold across", {t, 0}, {{}, {}, {}}},
      {"the threshold down", {0, t}, {{}, {}, {}}},
      {"the threshold, diagonally", {t / 2, -t / 2}, {{}, {}, {}}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(GetParam());  // sector 1 selected
    SHOW(s);
    const Point from = s.at(2, 2);
    s.view->drag(MapButton::Left, from, from + c.move, false);
    EXPECT_EQ(s.selected(), c.expected);
  }
}

// A thing and a light at the same point: the thing is the one picked.
TEST_P(MapBehaviour, AThingStandingOnALightIsPickedBeforeIt) {
  Session s(GetParam());
  SHOW(s);
  host::JedLevel level = s.app.Level();
  std::int32_t index = level.AddThing();
  level.GetThing(index).SetXYZ(3.0, 3.0, 0.0);  // where light 0 stands
  ASSERT_TRUE(s.view->waitUntil([&] { return s.view->core().snapshot().things.size() == 3u; }));
  const Point both = s.at(3, 3);
  EXPECT_EQ(s.view->core().itemAt(both), (MapCore::Hit{MapCore::Kind::Thing, index}));
  s.view->hover(both);
  EXPECT_EQ(s.view->hoverText(), "thing " + std::to_string(index));
  s.view->click(both, false);
  EXPECT_EQ(s.selected(), (Selected{{}, {index}, {}}));
}

// ---- Zoom and pan --------------------------------------------------------------

TEST_P(MapBehaviour, RightOrMiddleDragPansWithoutSelecting) {
  struct Case {
    MapButton button;
    Point move;  // pixels
  };
  const std::vector<Case> cases = {{MapButton::Right, {30, -20}}, {MapButton::Middle, {-40, 10}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button == MapButton::Right ? "right" : "middle");
    Session s(GetParam());
    SHOW(s);
    const Selected before = s.selected();
    const Point from = s.at(1, 1);  // on thing 0
    s.view->drag(c.button, from, from + c.move, false);
    // The level moved with the pointer, at the same zoom.
    const Point now = s.view->core().toView({1, 1});
    EXPECT_NEAR(now.x, from.x + c.move.x, 1e-9);
    EXPECT_NEAR(now.y, from.y + c.move.y, 1e-9);
    EXPECT_EQ(s.view->core().pixelsPerUnit(), 50.0);
    EXPECT_EQ(s.selected(), before);
    EXPECT_FALSE(s.view->core().fitsAutomatically());
  }
}

TEST_P(MapBehaviour, TheWheelZoomsAboutThePointerAndTheFitKeyFitsAgain) {
  Session s(GetParam());
  SHOW(s);
  struct Case {
    Point pointer;
    int notches;
    bool closer;
  };
  // Cumulative. Off centre, so that a zoom about the view's centre moves
  // the level point under the pointer.
  const std::vector<Case> cases = {
      {{100, 300}, 1, true}, {{400, 50}, -2, false}, {{60, 80}, 3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.notches);
    const Point before = s.view->core().toLevel(c.pointer);
    const double scale = s.view->core().pixelsPerUnit();
    s.view->wheel(c.pointer, c.notches);
    EXPECT_EQ(s.view->core().pixelsPerUnit() > scale, c.closer);
    const Point after = s.view->core().toLevel(c.pointer);
    EXPECT_NEAR(after.x, before.x, 1e-9);
    EXPECT_NEAR(after.y, before.y, 1e-9);
  }
  EXPECT_FALSE(s.view->core().fitsAutomatically());
  s.view->pressFit();
  EXPECT_EQ(s.view->core().pixelsPerUnit(), 50.0);
  EXPECT_EQ(s.view->core().toView({0, 0}), (Point{24, 374}));
  EXPECT_TRUE(s.view->core().fitsAutomatically());
}

// ---- The status line -----------------------------------------------------------

TEST_P(MapBehaviour, TheStatusLineNamesTheItemUnderThePointer) {
  Session s(GetParam());
  SHOW(s);
  struct Case {
    Point level;
    const char* text;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {{6, 2}, "thing 1"}, {{6, 1}, "sector 1"}, {{3, 3}, "light 0"},
      {{5.5, 6}, "sector 3"}, {{3, 6}, ""}, {{1, 6}, "sector 2"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    s.view->hover(s.at(c.level.x, c.level.y));
    EXPECT_EQ(s.view->hoverText(), c.text);
  }
}

// ---- Following the level -------------------------------------------------------

TEST_P(MapBehaviour, ItemsAddedThroughAutomationAppearAndCanBeSelected) {
  Session s(GetParam());
  SHOW(s);
  host::JedLevel level = s.app.Level();
  std::int32_t index = level.AddSector();
  ASSERT_EQ(index, 4);
  {
    host::JedSector sector = level.GetSector(index);
    for (const auto& v : std::vector<std::array<double, 2>>{{10, 0}, {12, 0}, {12, 2}, {10, 2}})
      sector.AddVertex(v[0], v[1], 0.0);
  }
  std::int32_t thingIndex = level.AddThing();
  level.GetThing(thingIndex).SetXYZ(11.0, 1.0, 0.0);
  ASSERT_TRUE(s.view->waitUntil([&] {
    return s.view->core().snapshot().things.size() == 3u &&
           s.view->core().snapshot().sectors.size() == 5u;
  }));
  // Still fitted, the new thing drawn where it stands.
  const Point thing = s.at(11, 1);
  EXPECT_TRUE(kThingBlue.is(s.view->pixel(thing))) << str(s.view->pixel(thing));
  EXPECT_EQ(s.view->core().itemAt(s.at(10.3, 1.7)), (MapCore::Hit{MapCore::Kind::Sector, 4}));
  // A box round them selects them for the tool.
  s.view->drag(MapButton::Left, s.at(9.5, -0.5), s.at(12.5, 2.5), false);
  EXPECT_EQ(s.selected(), (Selected{{4}, {2}, {}}));
}

TEST_P(MapBehaviour, ChangesComeInOneRefreshPerFrame) {
  Session s(GetParam());
  SHOW(s);
  // Long enough that a loaded machine does not reach the next frame between
  // the refresh seen below and the changes after it.
  s.view->core().setFrameInterval(1000);
  host::JedLevel level = s.app.Level();
  level.AddThing();
  ASSERT_TRUE(s.view->waitUntil([&] { return s.view->core().snapshot().things.size() == 3u; }));
  // Just refreshed: a burst now posts once and waits for the next frame.
  const long posted = s.view->core().postedRefreshes(), refreshes = s.view->core().refreshes();
  for (int i = 0; i < 20; ++i) level.AddThing();
  EXPECT_EQ(s.view->core().postedRefreshes(), posted + 1);
  s.view->waitUntil([] { return false; }, 100);
  EXPECT_EQ(s.view->core().refreshes(), refreshes);
  EXPECT_EQ(s.view->core().snapshot().things.size(), 3u);
  EXPECT_TRUE(s.view->waitUntil([&] { return s.view->core().snapshot().things.size() == 23u; }));
  EXPECT_EQ(s.view->core().refreshes(), refreshes + 1);
  // Reads do not count as changes.
  (void)s.app.NMultiSelected(0);
  (void)level.NSectors();
  EXPECT_EQ(s.view->core().postedRefreshes(), posted + 1);
}

}  // namespace
}  // namespace jedsim::view::testing
