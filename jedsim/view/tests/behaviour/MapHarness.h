#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "jedsim/view/MapCore.h"
#include "jedsim/view/SharedEditor.h"

namespace jedsim::view::testing {

// One map view under test, and the user's hands on it, for the map's
// behaviour suite: a toolkit's real window driven with that toolkit's (or
// the display's) own input. Points are the map's pixels, from its top left.
class MapHarness {
 public:
  virtual ~MapHarness() = default;

  // The core behind the view, for where it puts the level.
  virtual MapCore& core() = 0;
  // Shows the window with the map at kViewWidth x kViewHeight pixels and
  // gives it the keyboard.
  virtual ::testing::AssertionResult show() = 0;

  // The user's hands. Each returns once the view has taken the input.
  virtual void click(Point at, bool ctrl) = 0;
  // Press at `from`, move through the middle to `to`, release there.
  virtual void drag(MapButton button, Point from, Point to, bool ctrl) = 0;
  // Wheel notches at `at`, positive away from the user.
  virtual void wheel(Point at, int notches) = 0;
  // The key that fits the level ("F").
  virtual void pressFit() = 0;
  virtual void hover(Point at) = 0;

  // What the user sees: the colour of a map pixel as painted now, and the
  // status line's parts.
  virtual Rgba pixel(Point at) = 0;
  virtual std::string countsText() = 0;
  virtual std::string hoverText() = 0;

  // Runs the window's events until `done` holds; false at the timeout.
  virtual bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000) = 0;
};

// A view to run the suite against, by name.
struct MapViewKind {
  std::string name;
  std::function<std::unique_ptr<MapHarness>(std::shared_ptr<SharedEditor>)> make;
};

inline void PrintTo(const MapViewKind& kind, std::ostream* os) {
  *os << kind.name << " map";
}

inline std::string mapViewKindName(const ::testing::TestParamInfo<MapViewKind>& info) {
  return info.param.name;
}

// The suite's fixture: the test level (MapFixtures.h) shown in the view.
class MapBehaviour : public ::testing::TestWithParam<MapViewKind> {};

}  // namespace jedsim::view::testing
