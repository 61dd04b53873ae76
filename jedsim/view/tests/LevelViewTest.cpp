/*
 * Checks the Qt map view, from the level's projection onto the map to the pixels it draws. Most
 * tests build a ViewSession, whose level starts with sector 1 selected, send the view mouse, wheel
 * or key events, and read the selection back through the automation handle. The expected positions
 * rest on the fitted zoom of 50 pixels per unit. The last group changes the level through the
 * handle instead; there the event loop has to run before the view's snapshot follows.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWheelEvent>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ViewFixtures.h"
#include "jedsim/view/LevelSnapshot.h"
#include "jedsim/view/LevelView.h"

namespace jedsim::view {
namespace {

using testing::kViewHeight;
using testing::kViewWidth;
using testing::Selected;
using testing::ViewSession;
using Kind = LevelView::Kind;
using Hit = LevelView::Hit;

// describe() answers an empty text for no item, which would leave a failure message blank.
std::string str(const Hit& h) {
  return h.kind == Kind::None ? std::string("nothing") : LevelView::describe(h).toStdString();
}

// ---- Snapshot ------------------------------------------------------------------

TEST(LevelSnapshot, ProjectsSectorsOntoTheMap) {
  const auto ed = testing::testLevel();
  const LevelSnapshot s = LevelSnapshot::take(*ed);
  ASSERT_EQ(s.sectors.size(), 4u);

  // A closed room: floor, ceiling and four walls project onto the same four
  // edges, and only the edge under the adjoined east wall is an adjoin.
  const auto& room = s.sectors[0];
  ASSERT_EQ(room.edges.size(), 4u);
  int adjoins = 0;
  for (const auto& e : room.edges) {
    if (!e.adjoin) continue;
    ++adjoins;
    EXPECT_EQ(e.a.x, 4.0);
    EXPECT_EQ(e.b.x, 4.0);
  }
  EXPECT_EQ(adjoins, 1);
  // Walls project to lines and do not count as footprint.
  EXPECT_EQ(room.footprint.size(), 2u);
  // Floor and ceiling are both in the footprint, yet the area counts the ground they cover once:
  // 16, not 32.
  EXPECT_EQ(room.area, 16.0);

  EXPECT_EQ(s.sectors[2].footprint.size(), 1u);
  EXPECT_EQ(s.sectors[2].edges.size(), 4u);
  // No surfaces: picked by the hull of its vertices, nothing to outline.
  EXPECT_TRUE(s.sectors[3].edges.empty());
  ASSERT_EQ(s.sectors[3].footprint.size(), 1u);
  EXPECT_EQ(s.sectors[3].area, 4.0);

  EXPECT_EQ(s.bounds, (Bounds{{0, 0}, {8, 7}}));
  ASSERT_EQ(s.things.size(), 2u);
  EXPECT_EQ(s.things[1].yaw, 90.0);
  EXPECT_EQ(s.things[1].position, (Point{6, 2}));
  ASSERT_EQ(s.lights.size(), 2u);
  EXPECT_EQ(s.selectedSectors, 1u);
  // The flags run parallel to the sectors, and the count above is the number of flags set.
  EXPECT_EQ(s.sectorSelected, (std::vector<bool>{false, true, false, false}));
}

TEST(LevelSnapshot, ConvexHullDropsInnerAndCollinearPoints) {
  struct Case {
    const char* name;
    std::vector<Point> points;
    double area;
    int corners;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"square with centre", {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {1, 1}}, 4.0, 4},
      {"collinear edge point", {{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}}, 4.0, 4},
      {"duplicates", {{0, 0}, {0, 0}, {3, 0}, {0, 3}, {3, 0}}, 4.5, 3},
      {"a line", {{0, 0}, {1, 1}, {2, 2}}, 0.0, 2},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Points on one line collapse to the two end points, so polygonArea must also take a polygon
    // of two corners and answer 0. The areas are small whole or half numbers, which doubles hold
    // exactly, so they can be compared without a tolerance.
    const Polygon hull = convexHull(c.points);
    EXPECT_EQ(hull.size(), static_cast<std::size_t>(c.corners));
    EXPECT_EQ(polygonArea(hull), c.area);
  }
}

// ---- Transform -----------------------------------------------------------------

TEST(LevelView, FitsTheLevelWithAMargin) {
  ViewSession s;
  ASSERT_EQ(s.view->width(), kViewWidth);
  // The level spans 8 by 7 units. With a margin of 24 pixels, x runs from 24 to 24 + 8 * 50 = 424,
  // and y from 374 at the bottom up to 374 - 7 * 50 = 24.
  EXPECT_EQ(s.view->pixelsPerUnit(), 50.0);
  // X to the right, Y up.
  EXPECT_EQ(s.view->toWidget(QPointF(0, 0)), QPointF(24, 374));
  EXPECT_EQ(s.view->toWidget(QPointF(8, 7)), QPointF(424, 24));
  EXPECT_EQ(s.view->toLevel(QPointF(224, 199)), QPointF(4, 3.5));
}

TEST(LevelView, WheelZoomsAboutThePointerAndFKeyFitsAgain) {
  ViewSession s;
  struct Case {
    QPointF pointer;
    int delta;
    bool closer;
  };
  const std::vector<Case> cases = {
      {{100, 300}, 120, true}, {{400, 50}, -240, false}, {{224, 199}, 360, true}};
  // The cases build on each other: each starts from the zoom and position the one before left. A
  // delta of 120 is one notch, so they turn one in, two out and three in.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.delta);
    const QPointF before = s.view->toLevel(c.pointer);
    const double scale = s.view->pixelsPerUnit();
    QWheelEvent wheel(c.pointer, s.view->mapToGlobal(c.pointer), QPoint(), QPoint(0, c.delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(s.view.get(), &wheel);
    EXPECT_EQ(s.view->pixelsPerUnit() > scale, c.closer);
    // Zooming about the pointer means the level point beneath it stays put, up to rounding.
    const QPointF after = s.view->toLevel(c.pointer);
    EXPECT_NEAR(after.x(), before.x(), 1e-9);
    EXPECT_NEAR(after.y(), before.y(), 1e-9);
  }
  EXPECT_FALSE(s.view->fitsAutomatically());
  for (const auto key : {Qt::Key_F, Qt::Key_Home}) {
    s.view->fitToLevel();
    QWheelEvent wheel(QPointF(10, 10), s.view->mapToGlobal(QPointF(10, 10)), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(s.view.get(), &wheel);
    // Without a changed zoom the checks after the key press would pass even if the key did
    // nothing.
    ASSERT_NE(s.view->pixelsPerUnit(), 50.0);
    QTest::keyClick(s.view.get(), key);
    EXPECT_EQ(s.view->pixelsPerUnit(), 50.0) << key;
    EXPECT_EQ(s.view->toWidget(QPointF(0, 0)), QPointF(24, 374)) << key;
    EXPECT_TRUE(s.view->fitsAutomatically());
  }
}

TEST(LevelView, MiddleOrRightDragPansWithoutSelecting) {
  for (const auto button : {Qt::MiddleButton, Qt::RightButton}) {
    SCOPED_TRACE(button);
    ViewSession s;
    // The press lands on thing 0, so a button that also selected would replace sector 1 and show
    // up in the comparison at the end.
    const Selected before = testing::selectedThroughApp(s.app);
    const QPoint from = s.at(1, 1);  // on thing 0
    const QPoint to = from + QPoint(30, -20);
    QTest::mousePress(s.view.get(), button, Qt::NoModifier, from);
    // Two moves, so that the steps must add up to the whole way: thing 0 goes from (74, 324) to
    // (104, 304), and a pan that counted the first 10 pixels twice would overshoot.
    QTest::mouseMove(s.view.get(), from + QPoint(10, -5));
    QTest::mouseMove(s.view.get(), to);
    QTest::mouseRelease(s.view.get(), button, Qt::NoModifier, to);
    // The level moved with the pointer.
    EXPECT_EQ(s.view->toWidget(QPointF(1, 1)), QPointF(to));
    EXPECT_EQ(s.view->pixelsPerUnit(), 50.0);
    EXPECT_EQ(testing::selectedThroughApp(s.app), before);
  }
}

// ---- Picking -------------------------------------------------------------------

TEST(LevelView, ItemAtPrefersThingsAndLightsNearThePointer) {
  ViewSession s;
  struct Case {
    const char* name;
    QPointF level;
    QPointF offsetPixels;
    Hit expected;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"thing inside a room", {1, 1}, {0, 0}, {Kind::Thing, 0}},
      {"thing 5 px away", {1, 1}, {3, -4}, {Kind::Thing, 0}},
      {"thing 8 px away", {1, 1}, {0, 8}, {Kind::Thing, 0}},
      {"10 px from the thing: its room", {1, 1}, {10, 0}, {Kind::Sector, 0}},
      {"light", {3, 3}, {-2, 2}, {Kind::Light, 0}},
      {"thing in the east room", {6, 2}, {0, 0}, {Kind::Thing, 1}},
      {"east room", {6, 1}, {0, 0}, {Kind::Sector, 1}},
      {"floor-only sector", {1, 6}, {0, 0}, {Kind::Sector, 2}},
      {"sector without surfaces, by its hull", {5.5, 6}, {0, 0}, {Kind::Sector, 3}},
      {"light in the bare sector", {7.5, 6.5}, {0, 5}, {Kind::Light, 1}},
      {"between sectors", {3, 6}, {0, 0}, {}},
      {"outside the level", {8.2, 2}, {0, 0}, {}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The offset is added after the conversion, so it is in pixels with Y down. (3, -4) is 5
    // pixels away, and (0, 8) lies exactly on the pick radius, which still counts. At 10 pixels
    // the thing is out of reach and the room below it is picked.
    const Hit hit = s.view->itemAt(s.view->toWidget(c.level) + c.offsetPixels);
    EXPECT_EQ(hit, c.expected) << "got " << str(hit);
  }
}

TEST(LevelView, ItemAtPrefersTheSmallerOfNestedSectors) {
  ViewSession s;
  {
    // The lock must be given up before refreshNow, which takes the same non-recursive mutex for
    // its copy.
    const auto lock = s.shared->lock();
    s.editor->sectors().push_back(testing::box(2.5, 0.5, 3.5, 1.5));  // a closet inside room 0
  }
  s.view->refreshNow();
  // The closet covers 1 square unit against the room's 16, so it wins although it comes later in
  // the list, at index 4. Beside the closet the room is still found.
  EXPECT_EQ(s.view->itemAt(s.view->toWidget(QPointF(3, 1))), (Hit{Kind::Sector, 4}));
  EXPECT_EQ(s.view->itemAt(s.view->toWidget(QPointF(2, 2.5))), (Hit{Kind::Sector, 0}));
}

// ---- Selecting with the mouse --------------------------------------------------

TEST(LevelView, ClicksSetTheEditorsMultiselection) {
  ViewSession s;
  struct Step {
    const char* name;
    QPointF level;
    Qt::KeyboardModifiers modifiers;
    Selected expected;
  };
  // Cumulative: each step starts from the one before. The level starts with
  // sector 1 selected.
  // clang-format off
  const std::vector<Step> steps = {
      {"click a thing replaces every kind", {1, 1}, Qt::NoModifier, {{}, {0}, {}}},
      {"ctrl adds a sector", {6, 1}, Qt::ControlModifier, {{1}, {0}, {}}},
      {"ctrl adds a light", {3, 3}, Qt::ControlModifier, {{1}, {0}, {0}}},
      {"ctrl adds a second sector", {1, 6}, Qt::ControlModifier, {{1, 2}, {0}, {0}}},
      {"ctrl on a selected thing removes it", {1, 1}, Qt::ControlModifier, {{1, 2}, {}, {0}}},
      {"ctrl on empty space changes nothing", {3, 6}, Qt::ControlModifier, {{1, 2}, {}, {0}}},
      {"click a sector replaces every kind", {2, 2}, Qt::NoModifier, {{0}, {}, {}}},
      {"click the same sector keeps it", {2, 2}, Qt::NoModifier, {{0}, {}, {}}},
      {"click a light", {7.5, 6.5}, Qt::NoModifier, {{}, {}, {1}}},
      {"click empty space clears", {3, 6}, Qt::NoModifier, {{}, {}, {}}},
  };
  // clang-format on
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    // A click is a press and a release at the same pixel, so it never travels far enough to become
    // a box.
    QTest::mouseClick(s.view.get(), Qt::LeftButton, step.modifiers,
                      s.at(step.level.x(), step.level.y()));
    // Reading through the handle checks the editor's own multiselection, apart from the view's
    // copy of it, which is compared next.
    EXPECT_EQ(testing::selectedThroughApp(s.app), step.expected);
    // The view shows what the editor holds.
    EXPECT_EQ(s.view->snapshot().selectedSectors, step.expected.sectors.size());
    EXPECT_EQ(s.view->snapshot().selectedThings, step.expected.things.size());
    EXPECT_EQ(s.view->snapshot().selectedLights, step.expected.lights.size());
  }
}

// Presses, moves through the midpoint and releases, so the view sees the pointer under way before
// it arrives. The moves carry no modifiers: MapCore takes Ctrl with the press alone.
void drag(LevelView* view, QPoint from, QPoint to, Qt::KeyboardModifiers modifiers) {
  QTest::mousePress(view, Qt::LeftButton, modifiers, from);
  QTest::mouseMove(view, (from + to) / 2);
  QTest::mouseMove(view, to);
  QTest::mouseRelease(view, Qt::LeftButton, modifiers, to);
}

// The boxes end half a unit, 25 pixels, beyond the walls they should take in, so rounding to whole
// pixels cannot decide a case. Unlike a Ctrl+click, a Ctrl box only adds: a sector that is already
// selected stays so.
TEST(LevelView, BoxDragSelectsWhatLiesWhollyInside) {
  struct Case {
    const char* name;
    QPointF from, to;  // level corners, in either order
    Qt::KeyboardModifiers modifiers;
    Selected expected;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"the west room and what stands in it",
       {-0.5, -0.5},
       {4.5, 4.5},
       Qt::NoModifier,
       {{0}, {0}, {0}}},
      {"dragged the other way round", {4.5, 4.5}, {-0.5, -0.5}, Qt::NoModifier, {{0}, {0}, {0}}},
      {"part of a room selects only its thing", {5, 1}, {7, 3}, Qt::NoModifier, {{}, {1}, {}}},
      {"everything", {-1, -1}, {9, 8}, Qt::NoModifier, {{0, 1, 2, 3}, {0, 1}, {0, 1}}},
      {"ctrl adds to the selection",
       {-0.5, 4.5},
       {2.5, 7.5},
       Qt::ControlModifier,
       {{1, 2}, {}, {}}},
      {"ctrl box over a selected sector keeps it",
       {3.5, -0.5},
       {8.5, 4.5},
       Qt::ControlModifier,
       {{1}, {1}, {}}},
      {"an empty box clears", {2.5, 4.5}, {4.5, 6.5}, Qt::NoModifier, {{}, {}, {}}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new session for each case, because the Ctrl cases count on the selection the level starts
    // with.
    ViewSession s;  // sector 1 selected
    drag(s.view.get(), s.at(c.from.x(), c.from.y()), s.at(c.to.x(), c.to.y()), c.modifiers);
    EXPECT_EQ(testing::selectedThroughApp(s.app), c.expected);
  }
}

TEST(LevelView, ATinyDragIsAClick) {
  ViewSession s;
  const QPoint from = s.at(1, 1);
  // The pointer travels about 2.2 pixels, below the threshold of 4, so this selects thing 0 under
  // the press rather than boxing nothing and clearing.
  drag(s.view.get(), from, from + QPoint(2, 1), Qt::NoModifier);
  EXPECT_EQ(testing::selectedThroughApp(s.app), (Selected{{}, {0}, {}}));
}

TEST(LevelView, HoverNamesTheItemUnderThePointer) {
  ViewSession s;
  std::vector<QString> seen;
  QObject::connect(s.view.get(), &LevelView::hoverChanged,
                   [&](const QString& t) { seen.push_back(t); });
  QTest::mouseMove(s.view.get(), s.at(6, 2));
  QTest::mouseMove(s.view.get(), s.at(6, 2) + QPoint(1, 0));  // same item: no new signal
  QTest::mouseMove(s.view.get(), s.at(6, 1));
  // Leaving for empty space must send an empty text, since that is what makes ViewWindow clear its
  // message.
  QTest::mouseMove(s.view.get(), s.at(3, 6));
  EXPECT_EQ(seen, (std::vector<QString>{"thing 1", "sector 1", ""}));
}

// ---- Drawing -------------------------------------------------------------------

TEST(LevelView, SelectedItemsAreDrawnHighlighted) {
  ViewSession s;
  // Grabs a new picture at each call, so a colour shows the selection as it is then.
  auto colourAt = [&](double x, double y) {
    const QImage image = s.view->grab().toImage();
    return image.pixelColor(s.at(x, y));
  };
  auto yellowish = [](const QColor& c) {
    return c.red() > 200 && c.green() > 170 && c.blue() < 100;
  };
  // Thing 0 as it stands, then selected.
  EXPECT_FALSE(yellowish(colourAt(1, 1)));
  drag(s.view.get(), s.at(-0.5, -0.5), s.at(4.5, 4.5), Qt::NoModifier);
  EXPECT_TRUE(yellowish(colourAt(1, 1)));
  // A selected sector is tinted; an unselected one is not.
  const QColor inSelected = colourAt(2.5, 3.5), inOther = colourAt(6.5, 3.5);
  // Both points lie 2.5 units in from their room's west wall and clear of things and lights. The
  // box above replaced the starting selection, so the east room is now the unselected one. The
  // margins ask for a tint that can be seen, not just a rounding difference.
  EXPECT_GT(inSelected.red(), inOther.red() + 20);
  EXPECT_GT(inSelected.green(), inOther.green() + 10);
}

// Far from the origin a grid step or a dash is too small to move a
// coordinate, and pixel coordinates grow past anything a painter can take:
// painting must still end, and show what is in view. A watchdog ends the
// test program rather than let a hang run into the suite's timeout.
TEST(LevelView, PaintsLevelsFarFromTheOriginAndEnds) {
  // Neighbouring doubles at 1e16 are 2 apart, so adding 1 there can leave a coordinate as it was.
  // kMax is the largest finite double, and the distance from -kMax to kMax overflows to infinity.
  constexpr double kFar = 1e16, kMax = 1.7976931348623157e308;
  constexpr int kBackgroundBlue = 30;  // the view's background, (24, 26, 30)
  struct Case {
    const char* name;
    std::vector<QPointF> things;
    std::vector<QRectF> rooms;  // adjoined in a row
    QPointF zoomAt;             // level point zoomed in on; none when NaN
  };
  const double none = std::nan("");
  // clang-format off
  const std::vector<Case> cases = {
      {"a lone thing at 1e16", {{kFar, 0.0}}, {}, {none, none}},
      {"a lone thing at -1e16, 1e16", {{-kFar, kFar}}, {}, {none, none}},
      {"things at both ends of the reals", {{kMax, -kMax}, {-kMax, kMax}, {0.0, 0.0}}, {}, {none, none}},
      {"adjoined rooms at 1e16, zoomed in", {}, {{kFar, kFar, 1000, 1000}, {kFar + 1000, kFar, 1000, 1000}}, {kFar + 500, kFar + 500}},
      {"rooms far apart, zoomed in at the origin", {{0.5, 0.5}},
       {{0, 0, 1, 1}, {kMax / 2, -kMax / 2, kMax / 4, kMax / 4}}, {0.5, 0.5}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto editor = std::make_shared<Editor>();
    for (const QPointF& t : c.things) {
      editor->things().emplace_back();
      editor->things().back().position = {t.x(), t.y(), 0.0};
    }
    for (const QRectF& r : c.rooms)
      editor->sectors().push_back(testing::box(r.left(), r.top(), r.right(), r.bottom()));
    // Only the east wall of each room is adjoined to the next. Writing i + 1 on the left keeps the
    // unsigned count from wrapping when a case has no rooms.
    for (std::size_t i = 0; i + 1 < c.rooms.size(); ++i) {
      auto& sectors = editor->sectors();
      sectors[i].surfaces[testing::kEast].adjoin = static_cast<std::int32_t>(i + 1);
      sectors[i].surfaces[testing::kEast].adjoinSurface = static_cast<std::int32_t>(testing::kWest);
    }
    LevelView view(std::make_shared<SharedEditor>(editor));
    view.setFrameInterval(0);
    view.resize(kViewWidth, kViewHeight);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // 1e7 pixels per unit is finer than the reals near 1e16 can be told apart, so centreOn has to
    // lower it there. The failure message below prints the zoom that was reached.
    if (!std::isnan(c.zoomAt.x())) view.centreOn(c.zoomAt, 1e7);

    std::atomic<bool> painted{false};
    // Waits up to 600 * 50 ms = 30 s. A hung paint keeps this test's thread from returning, so the
    // program is ended at once with _Exit, which runs no destructors.
    std::thread watchdog([&painted] {
      for (int i = 0; i < 600 && !painted.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (!painted.load()) {
        std::fprintf(stderr, "painting a far level did not end\n");
        std::_Exit(1);
      }
    });
    const QImage image = view.grab().toImage();
    // Must come before the join, or the watchdog would wait out its time and end the program
    // although painting was done. No ASSERT may stand between the thread's start and its join:
    // returning early would destroy a joinable thread and terminate.
    painted = true;
    watchdog.join();

    // Every thing in view is drawn where it stands.
    for (const QPointF& t : c.things) {
      const QPointF at = view.toWidget(t);
      // Zoomed in or at extreme coordinates a thing may fall outside the picture, where there is
      // no pixel to read.
      if (!QRectF(view.rect()).contains(at)) continue;
      const QColor colour = image.pixelColor(at.toPoint());
      EXPECT_TRUE(colour.blue() > 200 && colour.green() > 150 && colour.red() < 150)
          << "thing at " << t.x() << ", " << t.y() << " drawn as " << colour.name().toStdString();
    }
    // The room zoomed in on covers the view with its floor, brighter than
    // the bare background (grid lines only brighten it further).
    if (!c.rooms.empty()) {
      int dimmest = 255;
      // Steps 40 pixels aside because the last case has a thing at the very centre, whose own
      // colour would hide a missing floor. Taking the dimmest of 7 by 7 pixels makes every one of
      // them pass 40.
      const QPoint centre = view.rect().center() + QPoint(40, 40);
      for (int dx = -3; dx <= 3; ++dx)
        for (int dy = -3; dy <= 3; ++dy)
          dimmest = std::min(dimmest, image.pixelColor(centre + QPoint(dx, dy)).blue());
      EXPECT_GT(dimmest, kBackgroundBlue + 10) << "zoomed to " << view.pixelsPerUnit();
    }
  }
}

// ---- Following the level -------------------------------------------------------

TEST(LevelView, ItemsAddedThroughAutomationAppear) {
  ViewSession s;
  host::JedLevel level = s.app.Level();
  std::int32_t index = level.AddSector();
  ASSERT_EQ(index, 4);
  {
    // The new sector gets vertices but no surfaces, so the view can pick it only by the hull of
    // its vertices.
    host::JedSector sector = level.GetSector(index);
    for (const auto& v : std::vector<std::array<double, 2>>{{10, 0}, {12, 0}, {12, 2}, {10, 2}})
      sector.AddVertex(v[0], v[1], 0.0);
  }
  std::int32_t thing = level.AddThing();
  level.GetThing(thing).SetXYZ(11.0, 1.0, 0.0);
  // The calls above only ask for a refresh; the snapshot is taken once the event loop delivers it.
  QApplication::processEvents();

  ASSERT_EQ(s.view->snapshot().sectors.size(), 5u);
  ASSERT_EQ(s.view->snapshot().things.size(), 3u);
  // Still fitted: the new sector lies within the view.
  EXPECT_TRUE(QRectF(s.view->rect()).contains(s.view->toWidget(QPointF(12, 2))));
  EXPECT_EQ(s.view->itemAt(s.view->toWidget(QPointF(11, 1))), (Hit{Kind::Thing, 2}));
  // This point is about one unit from the new thing at (11, 1), outside its pick radius, so the
  // sector beneath is found.
  EXPECT_EQ(s.view->itemAt(s.view->toWidget(QPointF(10.3, 1.7))), (Hit{Kind::Sector, 4}));
  // And a box round them selects them for the tool.
  drag(s.view.get(), s.at(9.5, -0.5), s.at(12.5, 2.5), Qt::NoModifier);
  EXPECT_EQ(testing::selectedThroughApp(s.app), (Selected{{4}, {2}, {}}));
}

TEST(LevelView, ABurstOfChangesPostsOneRefresh) {
  ViewSession s;
  const long posted = s.view->postedRefreshes(), refreshes = s.view->refreshes();
  host::JedLevel level = s.app.Level();
  // The first change raises the flag and posts. The other 49 find it up and post nothing, and the
  // one copy made later brings all the lights: 2 + 50 = 52.
  for (int i = 0; i < 50; ++i) level.AddLight();
  EXPECT_EQ(s.view->postedRefreshes(), posted + 1);
  EXPECT_EQ(s.view->snapshot().lights.size(), 2u);  // nothing read before the loop runs
  QApplication::processEvents();
  EXPECT_EQ(s.view->refreshes(), refreshes + 1);
  EXPECT_EQ(s.view->snapshot().lights.size(), 52u);
  // Reads do not count as changes.
  (void)s.app.NMultiSelected(0);
  (void)level.NSectors();
  EXPECT_EQ(s.view->postedRefreshes(), posted + 1);
}

TEST(LevelView, ChangesWithinAFrameWaitForTheFrame) {
  ViewSession s;
  // Long enough that a loaded machine does not reach the next frame between
  // the refresh seen below and the changes after it.
  s.view->setFrameInterval(1000);
  host::JedLevel level = s.app.Level();
  level.AddThing();
  // This first copy may itself have to wait for a frame, so the test waits for it rather than
  // running the loop once.
  ASSERT_TRUE(QTest::qWaitFor([&] { return s.view->snapshot().things.size() == 3u; }, 10000));
  // Just refreshed: changes now wait for the next frame, then come as one.
  const long refreshes = s.view->refreshes();
  level.AddThing();
  level.AddThing();
  // The posted call is delivered here, but less than a frame has passed since the last copy, so
  // the copy is left to the frame timer.
  QApplication::processEvents();
  EXPECT_EQ(s.view->refreshes(), refreshes);
  EXPECT_EQ(s.view->snapshot().things.size(), 3u);
  EXPECT_TRUE(QTest::qWaitFor([&] { return s.view->snapshot().things.size() == 5u; }, 10000));
  // One more copy brought both things, so the two changes did not cost one each.
  EXPECT_EQ(s.view->refreshes(), refreshes + 1);
}

TEST(LevelView, GivesUpTheChangeListenerWhenDestroyed) {
  ViewSession s;
  // Destroys the view while the editor and the handle live on, so the change below finds no
  // listener.
  s.view.reset();
  host::JedLevel level = s.app.Level();
  level.AddSector();  // would call into a dead view
  QApplication::processEvents();
  // The change itself still went through: four sectors and the new one.
  EXPECT_EQ(s.editor->sectors().size(), 5u);
}

}  // namespace
}  // namespace jedsim::view
