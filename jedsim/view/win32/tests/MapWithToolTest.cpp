// jedsim.exe --view beside zimbrel.exe, both worked by the X server's mouse
// and keyboard as a user under Wine works them: the map shows the sample
// level, a box drawn on it selects for the tool, the tool's ring appears on
// the map while the run goes on, and the level saved when the map closes
// holds the copies.

#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "RealInput.h"
#include "ToolProcess.h"
#include "jedsim/Editor.h"
#include "jedsim/com/tests/ServerProcess.h"
#include "jedsim/view/MapCore.h"

namespace {

using jedsim::view::Point;
using ui::Control;

// The map's core on the same level at the same size: where the window puts
// the level's points, as long as nobody zooms or pans.
class Replica final : private jedsim::view::MapSurface {
 public:
  Replica(const std::string& level, int width, int height)
      : width_(width),
        height_(height),
        core_(std::make_shared<jedsim::view::SharedEditor>(jedsim::Editor::load(level)), *this) {
    core_.attach();
  }
  Point at(double x, double y) const { return core_.toView({x, y}); }

 private:
  int surfaceWidth() const override { return width_; }
  int surfaceHeight() const override { return height_; }
  void repaint() override {}
  void postLevelChanged() override {}
  void startFrameTimer(int) override {}
  void panning(bool) override {}
  void hoverTextChanged(const std::string&) override {}
  void selectionCountsChanged(int, int, int) override {}

  int width_, height_;
  jedsim::view::MapCore core_;
};

// The map's pixels as the screen shows them, 0x00RRGGBB. Read off the
// screen: another process's window gives nothing to copy from.
std::vector<std::uint32_t> pictureOf(HWND map) {
  RECT box{};
  GetClientRect(map, &box);
  const int w = box.right, h = box.bottom;
  POINT origin{0, 0};
  ClientToScreen(map, &origin);
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, w, h, screen, origin.x, origin.y, SRCCOPY);
  GdiFlush();
  const auto* from = static_cast<const std::uint32_t*>(bits);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = from[i] & 0xFFFFFF;
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return pixels;
}

// Pixels of the colour things are drawn in when not selected.
long thingPixels(const std::vector<std::uint32_t>& picture) {
  long n = 0;
  for (const std::uint32_t p : picture) {
    const unsigned r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    if (b > 200 && g > 150 && r < 150) ++n;
  }
  return n;
}

class MapWithTool : public ::testing::Test {
 protected:
  void SetUp() override {
    comtest::writeFile(level(), comtest::readFile(SAMPLE_LEVEL));
    // "JED.App" registered for this user, as the editor's installation does.
    DWORD code = 1;
    ASSERT_TRUE(comtest::ServerProcess().run({level(), "/RegServer"}, code));
    ASSERT_EQ(code, 0u);
  }
  void TearDown() override { wintest::letGoOfHeldInput(); }

  std::string level() const { return dir.file("level.json"); }
  std::string saved() const { return dir.file("saved.json"); }

  comtest::TempDir dir;
  comtest::ServerProcess editor;
  e2e::ToolProcess tool;
};

POINT onScreen(HWND map, Point p) {
  POINT at{static_cast<LONG>(std::lround(p.x)), static_cast<LONG>(std::lround(p.y))};
  ClientToScreen(map, &at);
  return at;
}

TEST_F(MapWithTool, ABoxOnTheMapSelectsForTheToolAndItsRingAppearsOnTheMap) {
  ASSERT_TRUE(editor.start({level(), "--view", "--save", saved()}));
  HWND frame = wintest::waitForWindow(L"JedsimMapFrame", L"level.json - jedsim");
  ASSERT_NE(frame, nullptr) << "no map window";
  ASSERT_TRUE(tool.start());
  ASSERT_TRUE(tool.waitForWindow());
  EXPECT_EQ(tool.text(Control::SectorText), "2 SECTORS");
  EXPECT_EQ(tool.text(Control::LightText), "1 LIGHT");

  // The map beside the tool, where nothing covers it.
  RECT toolBox{};
  GetWindowRect(tool.window(), &toolBox);
  SetWindowPos(frame, HWND_TOP, toolBox.right + 4, 0, 1276 - toolBox.right, 700, SWP_SHOWWINDOW);
  HWND map = FindWindowExW(frame, nullptr, L"JedsimMap", nullptr);
  ASSERT_NE(map, nullptr);
  // Painted at the new size before anything is read off it.
  wintest::pumpUntil([] { return false; }, 500);
  RECT mapBox{};
  GetClientRect(map, &mapBox);
  ASSERT_GT(mapBox.right, 200);

  // The sample level shown: its four things, two of them selected.
  const Replica replica(level(), mapBox.right, mapBox.bottom);
  const long thingsBefore = thingPixels(pictureOf(map));
  EXPECT_GT(thingsBefore, 0) << "no things drawn";

  // A box round the corridor and the east room (sectors 1 and 2, and the
  // things and lights in them), and not round the west room.
  SetForegroundWindow(frame);
  ASSERT_TRUE(wintest::giveKeyboardTo(frame));
  const POINT from = onScreen(map, replica.at(1.95, -0.1)),
              to = onScreen(map, replica.at(6.1, 2.1));
  const POINT middle{(from.x + to.x) / 2, (from.y + to.y) / 2};
  ASSERT_TRUE(wintest::xdotool(wintest::moveTo(from) + " mousedown 1 " + wintest::moveTo(middle) +
                               " " + wintest::moveTo(to) + " mouseup 1"));
  // The pointer off the map, so that nothing is drawn hovered.
  ASSERT_TRUE(wintest::xdotool("mousemove 1270 1010"));

  // REFRESH in the tool lists them.
  ASSERT_TRUE(tool.click(Control::RefreshButton));
  ASSERT_TRUE(tool.waitForText(Control::SectorText, "2 SECTORS"));
  ASSERT_TRUE(tool.waitForText(Control::LightText, "2 LIGHTS", 20000));
  EXPECT_EQ(tool.text(Control::ThingText), "2 THINGS");

  // A ring of twelve about a point north of the level, long enough a run to
  // be watched.
  ASSERT_TRUE(tool.click(Control::ArcButton));
  ASSERT_TRUE(wintest::pumpUntil([&] { return tool.shown(Control::SABox); }));
  ASSERT_TRUE(tool.typeInto(Control::N1Box, "12"));
  ASSERT_TRUE(tool.typeInto(Control::XC1, "4"));
  ASSERT_TRUE(tool.typeInto(Control::YC1, "8"));
  ASSERT_TRUE(tool.typeInto(Control::ZC1, "0"));
  ASSERT_TRUE(tool.typeInto(Control::SABox, "0"));
  ASSERT_TRUE(tool.typeInto(Control::EABox, "330"));
  const long thingsSelected = thingPixels(pictureOf(map));
  ASSERT_TRUE(tool.click(Control::RepButton));
  ASSERT_TRUE(tool.waitForText(Control::RepButton, "WAIT"));
  // Copies drawn while the button still reads WAIT.
  long during = 0;
  const bool grewDuringTheRun = wintest::pumpUntil(
      [&] {
        if (tool.text(Control::RepButton) != "WAIT") return true;
        during = thingPixels(pictureOf(map));
        return during > thingsSelected;
      },
      120000);
  EXPECT_TRUE(grewDuringTheRun);
  EXPECT_GT(during, thingsSelected) << "the map showed no copy during the run";
  ASSERT_TRUE(tool.waitForText(Control::RepButton, "DONE"));
  EXPECT_GT(thingPixels(pictureOf(map)), during) << "the map did not show the whole ring";
  ASSERT_TRUE(tool.click(Control::RepButton));
  DWORD code = 1;
  ASSERT_TRUE(tool.waitForExit(code));
  EXPECT_EQ(code, 0u);

  // Closing the map ends the editor, and its level is saved with the copies.
  SetForegroundWindow(frame);
  ASSERT_TRUE(wintest::giveKeyboardTo(frame));
  ASSERT_TRUE(wintest::xdotool("key alt+F4"));
  ASSERT_TRUE(editor.waitForExit(code));
  EXPECT_EQ(code, 0u);
  const nlohmann::json out = nlohmann::json::parse(comtest::readFile(saved()));
  EXPECT_EQ(out.at("sectors").size(), 4u + 11u * 2u);
  EXPECT_EQ(out.at("things").size(), 4u + 11u * 2u);
  EXPECT_EQ(out.at("lights").size(), 3u + 11u * 2u);
}

}  // namespace
