#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "behaviour/MapHarness.h"
#include "jedsim/view/win32/MapWindow.h"

namespace jedsim::view::testing {

// The Win32 map driven as a user drives it: the X server's mouse and
// keyboard (xdotool), which Wine turns into the platform's input messages.
// Each step waits until the map has taken the input it made.
class Win32MapHarness final : public MapHarness {
 public:
  explicit Win32MapHarness(std::shared_ptr<SharedEditor> shared);
  // Lets go of any button or key still held.
  ~Win32MapHarness() override;

  win32::MapWindow& window() { return window_; }

  MapCore& core() override { return window_.core(); }
  ::testing::AssertionResult show() override;
  void click(Point at, bool ctrl) override;
  void drag(MapButton button, Point from, Point to, bool ctrl) override;
  void wheel(Point at, int notches) override;
  void pressFit() override;
  void hover(Point at) override;
  Rgba pixel(Point at) override;
  std::string countsText() override { return window_.countsText(); }
  std::string hoverText() override { return window_.hoverText(); }
  bool waitUntil(const std::function<bool()>& done, int timeoutMs) override;

  // A map point on the screen, for xdotool.
  POINT screen(Point at) const;

 private:
  // Runs xdotool, then the window's messages until the map has taken
  // `messages` more mouse-button, wheel and key messages and every key and
  // button is up again.
  void input(const std::string& arguments, unsigned long messages);

  win32::MapWindow window_;
};

}  // namespace jedsim::view::testing
