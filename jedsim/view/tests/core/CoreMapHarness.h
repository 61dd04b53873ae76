#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MapFixtures.h"
#include "behaviour/MapHarness.h"
#include "jedsim/view/MapCore.h"

namespace jedsim::view::testing {

// The map's core with no toolkit: the user's hands call the core's input
// calls straight, the picture is the core's painting done in memory, and
// the posts and the frame timer are run by waitUntil, as a view's event
// loop would run them.
class CoreMapHarness final : public MapHarness, private MapSurface {
 public:
  explicit CoreMapHarness(std::shared_ptr<SharedEditor> shared);

  MapCore& core() override { return core_; }
  ::testing::AssertionResult show() override;
  void click(Point at, bool ctrl) override;
  void drag(MapButton button, Point from, Point to, bool ctrl) override;
  void wheel(Point at, int notches) override;
  void pressFit() override;
  void hover(Point at) override;
  Rgba pixel(Point at) override;
  std::string countsText() override { return counts_; }
  std::string hoverText() override { return hover_; }
  bool waitUntil(const std::function<bool()>& done, int timeoutMs) override;

  // The pan cursor as the core last asked for it.
  bool panning() const { return panning_; }

 private:
  // Runs what is due: a post, then a frame whose time has come.
  void runDue();

  int surfaceWidth() const override { return kViewWidth; }
  int surfaceHeight() const override { return kViewHeight; }
  void repaint() override { ++repaints_; }
  void postLevelChanged() override { posted_ = true; }
  void startFrameTimer(int ms) override;
  void panning(bool active) override { panning_ = active; }
  void hoverTextChanged(const std::string& text) override { hover_ = text; }
  void selectionCountsChanged(int sectors, int things, int lights) override;

  std::atomic<bool> posted_{false};
  std::optional<std::chrono::steady_clock::time_point> frameAt_;
  long repaints_ = 0;
  bool panning_ = false;
  std::string counts_, hover_;
  std::vector<std::uint32_t> picture_;
  MapCore core_;
};

}  // namespace jedsim::view::testing
