/*
 * Drives the map's core straight from test calls and keeps what the core asks of its surface.
 * Input reaches the core at once, but a posted change or a started frame timer only leaves a mark,
 * which waits until waitUntil runs runDue. A test therefore has to wait before it checks anything
 * that depends on either.
 */
#include "CoreMapHarness.h"

#include <cmath>
#include <thread>

#include "jedsim/view/SoftPainter.h"

namespace jedsim::view::testing {

CoreMapHarness::CoreMapHarness(std::shared_ptr<SharedEditor> shared)
    : core_(std::move(shared), *this) {
  core_.attach();
}

::testing::AssertionResult CoreMapHarness::show() {
  core_.resized();
  return ::testing::AssertionSuccess();
}

void CoreMapHarness::selectionCountsChanged(int sectors, int things, int lights) {
  counts_ = MapCore::countsLine(sectors, things, lights);
}

void CoreMapHarness::startFrameTimer(int ms) {
  frameAt_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

void CoreMapHarness::runDue() {
  // Clearing the flag before the call keeps a post that arrives during it for the next pass;
  // several posts before one pass become one call.
  if (posted_.exchange(false)) core_.levelChanged();
  if (frameAt_ && std::chrono::steady_clock::now() >= *frameAt_) {
    // Emptied first, so that a timer started from inside frameDue is not lost.
    frameAt_.reset();
    core_.frameDue();
  }
}

void CoreMapHarness::click(Point at, bool ctrl) {
  core_.pressed(MapButton::Left, at, ctrl);
  core_.released(MapButton::Left, at);
}

void CoreMapHarness::drag(MapButton button, Point from, Point to, bool ctrl) {
  core_.pressed(button, from, ctrl);
  // Rounded to whole pixels: from (10, 10) to (15, 20) the halfway move goes to (13, 15), not
  // (12.5, 15).
  const Point middle = (from + to) / 2;
  core_.moved({std::round(middle.x), std::round(middle.y)});
  core_.moved(to);
  core_.released(button, to);
}

void CoreMapHarness::wheel(Point at, int notches) {
  // One call a notch, as the platforms' wheels report them.
  for (int i = 0; i < std::abs(notches); ++i)
    core_.wheel(at, notches > 0 ? MapCore::kWheelNotch : -MapCore::kWheelNotch);
}

void CoreMapHarness::pressFit() {
  EXPECT_TRUE(core_.keyPressed(MapKey::Fit));
}

void CoreMapHarness::hover(Point at) {
  core_.moved(at);
}

Rgba CoreMapHarness::pixel(Point at) {
  SoftPainter painter(picture_, kViewWidth, kViewHeight);
  core_.paint(painter);
  const int x = static_cast<int>(std::lround(at.x)), y = static_cast<int>(std::lround(at.y));
  if (x < 0 || y < 0 || x >= kViewWidth || y >= kViewHeight) {
    ADD_FAILURE() << "no pixel at " << x << ", " << y;
    return {};
  }
  const std::uint32_t px = picture_[static_cast<std::size_t>(y) * kViewWidth + x];
  return {static_cast<std::uint8_t>(px >> 16), static_cast<std::uint8_t>(px >> 8),
          static_cast<std::uint8_t>(px), 255};
}

bool CoreMapHarness::waitUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    runDue();
    // Tested before the deadline, so even a timeout of 0 runs what is due and checks once.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace jedsim::view::testing
