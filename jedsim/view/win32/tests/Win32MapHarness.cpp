/*
 * Drives a real map window through xdotool and reports back what the window shows. Points come in
 * as the core's pixels, and are scaled and moved to screen coordinates before the pointer goes
 * there. Clicks, drags, wheel turns and keys share one path, which sends the input and then pumps
 * messages until the window's own count has risen far enough; hovering has its own wait. show()
 * has to succeed first, because it gives the map the foreground, the focus and the keyboard.
 */
#include "Win32MapHarness.h"

#include <cmath>

#include "MapFixtures.h"
#include "RealInput.h"

namespace jedsim::view::testing {
namespace {

// X numbers the wheel's directions 4 to 7, so a further button starts at 8.
const char* buttonNumber(MapButton b) {
  switch (b) {
    case MapButton::Left:
      return "1";
    case MapButton::Middle:
      return "2";
    case MapButton::Right:
      return "3";
    case MapButton::Other:
      break;
  }
  return "8";
}

// GetKeyState follows the messages this thread has taken, not the hardware, so a button reads as
// up only once its release has left the queue.
bool allUp() {
  for (int vk : {VK_LBUTTON, VK_MBUTTON, VK_RBUTTON, VK_CONTROL})
    if (GetKeyState(vk) < 0) return false;
  return true;
}

}  // namespace

Win32MapHarness::Win32MapHarness(std::shared_ptr<SharedEditor> shared)
    : window_(std::move(shared), "C:\\levels\\test-level.json", false) {
  window_.setMapSize(kViewWidth, kViewHeight);
}

Win32MapHarness::~Win32MapHarness() {
  wintest::letGoOfHeldInput();
  if (GetKeyState(VK_CONTROL) < 0) wintest::xdotool("keyup ctrl");
}

POINT Win32MapHarness::screen(Point at) const {
  // The core's pixels are the device's over the display's scale.
  const double k = window_.scale();
  // Scaling comes before ClientToScreen, which expects device pixels: at scale 1.5, x = 101 gives
  // 151.5 and rounds to 152.
  POINT p{static_cast<LONG>(std::lround(at.x * k)), static_cast<LONG>(std::lround(at.y * k))};
  ClientToScreen(window_.map(), &p);
  return p;
}

::testing::AssertionResult Win32MapHarness::show() {
  window_.show();
  if (!wintest::pumpUntil(
          [&] { return GetForegroundWindow() == window_.window() && GetFocus() == window_.map(); }))
    return ::testing::AssertionFailure() << "map not active";
  if (!wintest::giveKeyboardTo(window_.window()))
    return ::testing::AssertionFailure() << "the map did not get the keyboard";
  RECT box{};
  GetClientRect(window_.map(), &box);
  if (box.right != std::lround(kViewWidth * window_.scale()) ||
      box.bottom != std::lround(kViewHeight * window_.scale()))
    return ::testing::AssertionFailure() << "map of " << box.right << " x " << box.bottom;
  // Off the map, so that the first move onto it is one.
  wintest::xdotool("mousemove 1200 1000");
  return ::testing::AssertionSuccess();
}

void Win32MapHarness::input(const std::string& arguments, unsigned long messages) {
  // Read before xdotool runs, so that the wait counts only what this input adds.
  const unsigned long before = window_.inputMessages();
  EXPECT_TRUE(wintest::xdotool(arguments)) << arguments;
  EXPECT_TRUE(wintest::pumpUntil([&] {
    return window_.inputMessages() >= before + messages && allUp();
  })) << "the map did not take: "
      << arguments << " (" << window_.inputMessages() - before << " of " << messages << ")";
}

void Win32MapHarness::click(Point at, bool ctrl) {
  // Press and release make two messages; ctrl's own press and release make four. The move is not
  // counted.
  const std::string click = wintest::moveTo(screen(at)) + " click 1";
  if (ctrl)
    input("keydown ctrl " + click + " keyup ctrl", 4);
  else
    input(click, 2);
}

void Win32MapHarness::drag(MapButton button, Point from, Point to, bool ctrl) {
  const std::string b = buttonNumber(button);
  // The stop half way gives the map a move with the button held before the one that ends the drag.
  const std::string moves = wintest::moveTo(screen(from)) + " mousedown " + b + " " +
                            wintest::moveTo(screen((from + to) / 2)) + " " +
                            wintest::moveTo(screen(to)) + " mouseup " + b;
  if (ctrl)
    input("keydown ctrl " + moves + " keyup ctrl", 4);
  else
    input(moves, 2);
}

void Win32MapHarness::wheel(Point at, int notches) {
  // Buttons 4 and 5 are the wheel's notches away from and towards the user.
  const int n = std::abs(notches);
  // The sign picks the button and the size the repeats: -3 clicks button 5 three times and waits
  // for three messages.
  input(wintest::moveTo(screen(at)) + " click --repeat " + std::to_string(n) + " --delay 30 " +
            (notches > 0 ? "4" : "5"),
        static_cast<unsigned long>(n));
}

void Win32MapHarness::pressFit() {
  input("key f", 2);
}

void Win32MapHarness::hover(Point at) {
  const POINT target = screen(at);
  EXPECT_TRUE(wintest::xdotool(wintest::moveTo(target)));
  // Moves are not in the window's count, so the wait looks at the cursor and the queue instead.
  EXPECT_TRUE(wintest::pumpUntil([&] {
    POINT cursor{};
    GetCursorPos(&cursor);
    MSG pending;
    // Arrived, and the move taken.
    return cursor.x == target.x && cursor.y == target.y &&
           !PeekMessageW(&pending, window_.map(), WM_MOUSEMOVE, WM_MOUSEMOVE, PM_NOREMOVE);
  })) << "the pointer did not reach the point";
}

Rgba Win32MapHarness::pixel(Point at) {
  // What is waiting to be painted is painted first.
  UpdateWindow(window_.map());
  const double k = window_.scale();
  const auto p = window_.paintedPixel(static_cast<int>(std::lround(at.x * k)),
                                      static_cast<int>(std::lround(at.y * k)));
  // A missing pixel fails the test without stopping it, and the caller gets a default Rgba.
  EXPECT_TRUE(p.has_value()) << "no picture at " << at.x << ", " << at.y;
  return p.value_or(Rgba{});
}

bool Win32MapHarness::waitUntil(const std::function<bool()>& done, int timeoutMs) {
  return wintest::pumpUntil(done, static_cast<DWORD>(timeoutMs));
}

}  // namespace jedsim::view::testing
