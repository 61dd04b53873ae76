// What zimbrel.exe's window looks like in the prefix it runs in, written out
// as pixels for tests/windows/fresh-prefix-look.sh, which holds a prefix made
// afresh (nothing copied into it) to the look of the tests' own prefix, where
// Wine's fonts are installed. Only the parts a missing face changes are
// taken: push buttons, whose bold captions turn into a wider sans face, and
// the frame's caption buttons, whose symbols turn into letters.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "ToolProcess.h"
#include "jedsim/com/tests/ServerProcess.h"
#include "tests/runs/Runs.h"

namespace {

using ui::Control;

struct Pixels {
  int width = 0, height = 0;
  std::vector<COLORREF> rgb;  // row by row, from the top
};

// What the screen shows in a rectangle of screen coordinates.
Pixels grab(const RECT& r) {
  Pixels p;
  p.width = r.right - r.left;
  p.height = r.bottom - r.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = p.width;
  info.bmiHeader.biHeight = -p.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, p.width, p.height, screen, r.left, r.top, SRCCOPY);
  GdiFlush();
  const auto* quads = static_cast<const RGBQUAD*>(bits);
  for (int i = 0; i < p.width * p.height; ++i)
    p.rgb.push_back(RGB(quads[i].rgbRed, quads[i].rgbGreen, quads[i].rgbBlue));
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return p;
}

// A plain portable pixmap, which the script compares byte for byte.
bool writePixmap(const std::string& path, const Pixels& p) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "P6\n%d %d\n255\n", p.width, p.height);
  for (COLORREF c : p.rgb) {
    const unsigned char px[3] = {GetRValue(c), GetGValue(c), GetBValue(c)};
    std::fwrite(px, 1, 3, f);
  }
  return std::fclose(f) == 0;
}

RECT screenRect(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return r;
}

// The right end of the frame's caption: minimize, maximize and close.
RECT captionButtons(HWND window) {
  const RECT frame = screenRect(window);
  const int border = GetSystemMetrics(SM_CXSIZEFRAME);
  const int caption = GetSystemMetrics(SM_CYCAPTION);
  const int buttons = 3 * GetSystemMetrics(SM_CXSIZE);
  return RECT{frame.right - border - buttons, frame.top + border, frame.right - border,
              frame.top + border + caption - 1};
}

TEST(WindowLook, PushButtonsAndCaptionButtonsAsShown) {
  const char* folder = std::getenv("ZIMBREL_LOOK_DIR");
  ASSERT_NE(folder, nullptr) << "run by tests/windows/fresh-prefix-look.sh";
  comtest::TempDir dir;
  const std::string level = dir.file("level.json");
  ASSERT_TRUE(e2e::registerStandIn(level));
  comtest::ServerProcess editor;
  ASSERT_TRUE(editor.start({level, "--save", dir.file("saved.json")}));
  e2e::ToolProcess tool;
  ASSERT_TRUE(tool.start());
  ASSERT_TRUE(tool.waitForWindow());
  ASSERT_TRUE(tool.waitForText(Control::LightText, "1 LIGHT"));
  // Painted through once more, nothing left to draw.
  RedrawWindow(tool.window(), nullptr, nullptr,
               RDW_INVALIDATE | RDW_FRAME | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  Sleep(500);

  struct Part {
    const char* name;
    RECT place;
  };
  const std::vector<Part> parts = {
      {"create", screenRect(tool.control(Control::RepButton))},
      {"refresh", screenRect(tool.control(Control::RefreshButton))},
      {"clear-all", screenRect(tool.control(Control::ClearAllButton))},
      {"caption-buttons", captionButtons(tool.window())},
  };
  for (const Part& part : parts) {
    SCOPED_TRACE(part.name);
    const Pixels p = grab(part.place);
    // Something drawn in two colours at least (a face and its text), so that
    // two blank pictures never pass for the same look.
    EXPECT_GT(std::set<COLORREF>(p.rgb.begin(), p.rgb.end()).size(), 1u);
    EXPECT_TRUE(writePixmap(std::string(folder) + "\\" + part.name + ".ppm", p));
  }

  ASSERT_TRUE(tool.closeWithKeys());
  DWORD code = 1;
  ASSERT_TRUE(tool.waitForExit(code));
  EXPECT_EQ(code, 0u);
  ASSERT_TRUE(editor.stop(code));
  ASSERT_TRUE(comtest::ServerProcess().run({"/UnregServer"}, code));
}

}  // namespace
