#include <windows.h>
// after windows.h, which it needs
#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ViewFixture.h"
#include "ui/win32/DisplayScale.h"
#include "ui/win32/StringGrid.h"
#include "ui/win32/Wide.h"
#include "ui/win32/WindowFont.h"

namespace {

using ui::Control;
using ui::ControlKind;
using ui::win32::scaled;
using wintest::coloursIn;
using wintest::displayDpi;
using wintest::placeOf;
using wintest::ShownView;

constexpr COLORREF kMaroon = RGB(0x80, 0, 0);
constexpr COLORREF kYellow = RGB(0xFF, 0xFF, 0);

// A length of the table at `dpi`, unrounded.
double exactly(int pixels, int dpi) {
  return pixels * static_cast<double>(dpi) / 96.0;
}

// Within one pixel of the table's length times dpi/96.
::testing::AssertionResult scaledFrom(int shown, int table, int dpi) {
  const double want = exactly(table, dpi);
  if (shown >= want - 1.0 && shown <= want + 1.0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << shown << " for " << table << " at " << dpi << " dpi (" << want << ")";
}

// GetWindowRect answers in screen coordinates, while the table's are relative to the client area.
// A null source window means the screen, and the count of 2 maps the RECT as its two corner
// points, so right and bottom stay one past the last pixel.
RECT clientRectOf(HWND control, HWND window) {
  RECT r;
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

std::wstring classOf(HWND h) {
  wchar_t name[64] = {};
  GetClassNameW(h, name, 64);
  return name;
}

// The window class expected for each kind in the table. Push buttons and check boxes share one
// class, so a class match alone does not tell them apart.
const wchar_t* classFor(ControlKind kind) {
  switch (kind) {
    case ControlKind::Label:
      return L"Static";
    case ControlKind::PushButton:
    case ControlKind::CheckBox:
      return L"Button";
    case ControlKind::ToggleButton:
      return L"ZimbrelTypeButton";
    case ControlKind::Edit:
      return L"Edit";
    case ControlKind::Grid:
      return L"ZimbrelStringGrid";
    case ControlKind::ProgressBar:
      return L"msctls_progress32";
    case ControlKind::Image:
      return L"ZimbrelImage";
    case ControlKind::ListBox:
      return L"ListBox";
  }
  return L"";
}

// Every place and size of the table, and the client area, times the
// display's dots per inch over 96 (at 96 the table's own pixels).
TEST(Win32Window, FrameCaptionAndEveryControlWhereTheTableSays) {
  ui::win32::Win32View view;
  HWND w = view.window();
  const int dpi = displayDpi();
  EXPECT_EQ(view.dpi(), dpi);
  RECT outer;
  GetWindowRect(w, &outer);
  EXPECT_EQ(outer.left, 200);
  EXPECT_EQ(outer.top, 108);
  if (dpi == 96) {
    EXPECT_EQ(outer.right - outer.left, 370);
    EXPECT_EQ(outer.bottom - outer.top, 323);
  }
  RECT client;
  GetClientRect(w, &client);
  EXPECT_TRUE(scaledFrom(client.right, ui::kWindow.clientWidth, dpi));
  EXPECT_TRUE(scaledFrom(client.bottom, ui::kWindow.clientHeight, dpi));
  // The frame round it is the platform's at that scale (the test display's
  // one monitor has the screen's).
  RECT around = client;
  AdjustWindowRectEx(&around, static_cast<DWORD>(GetWindowLongW(w, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongW(w, GWL_EXSTYLE)));
  EXPECT_EQ(outer.right - outer.left, around.right - around.left);
  EXPECT_EQ(outer.bottom - outer.top, around.bottom - around.top);
  EXPECT_EQ(ui::win32::windowText(w), "Zimbrel (version 2)");
  const LONG style = GetWindowLongW(w, GWL_STYLE);
  EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);  // resizable, min and max boxes
  EXPECT_NE(SendMessageW(w, WM_GETICON, ICON_BIG, 0), 0);

  for (const ui::ControlSpec& s : ui::kControls) {
    SCOPED_TRACE(s.name);
    HWND h = view.handle(s.id);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GetParent(h), w);
    const RECT r = clientRectOf(h, w);
    EXPECT_TRUE(scaledFrom(r.left, s.left, dpi));
    EXPECT_TRUE(scaledFrom(r.top, s.top, dpi));
    EXPECT_TRUE(scaledFrom(r.right - r.left, s.width, dpi));
    EXPECT_TRUE(scaledFrom(r.bottom - r.top, s.height, dpi));
    EXPECT_EQ(_wcsicmp(classOf(h).c_str(), classFor(s.kind)), 0) << ui::win32::narrow(classOf(h));
    EXPECT_EQ((GetWindowLongW(h, GWL_STYLE) & WS_VISIBLE) != 0, s.visible);
    if (s.kind == ControlKind::Label || s.kind == ControlKind::PushButton ||
        s.kind == ControlKind::Edit) {
      EXPECT_EQ(view.text(s.id), s.text);
    }
    EXPECT_EQ(view.controlOf(h), s.id);
  }
  EXPECT_TRUE(view.checked(Control::RotateCheckBox));
  EXPECT_TRUE(view.checked(Control::LineButton));
  EXPECT_FALSE(view.checked(Control::GridButton));
  EXPECT_FALSE(view.checked(Control::ArcButton));
  EXPECT_EQ(view.gridRowCount(Control::SGrid), 3);
  EXPECT_EQ(view.progressMaximum(Control::PBar), 100);
  EXPECT_EQ(view.progressPosition(Control::PBar), 0);
  EXPECT_TRUE(scaledFrom(
      static_cast<int>(SendMessageW(view.handle(Control::AdjoinSCList), LB_GETITEMHEIGHT, 0, 0)),
      ui::kListItemHeight, dpi));
}

TEST(Win32Window, ControlsKeepTheirPlacesWhenTheWindowIsResized) {
  ShownView v;
  SetWindowPos(v.view.window(), nullptr, 0, 0, 600, 500, SWP_NOMOVE | SWP_NOZORDER);
  v.settle();
  const int dpi = displayDpi();
  for (const ui::ControlSpec& s : ui::kControls) {
    const RECT r = clientRectOf(v[s.id], v.view.window());
    EXPECT_TRUE(scaledFrom(r.left, s.left, dpi)) << s.name;
    EXPECT_TRUE(scaledFrom(r.top, s.top, dpi)) << s.name;
    EXPECT_TRUE(scaledFrom(r.right - r.left, s.width, dpi)) << s.name;
  }
}

// A move to a monitor of another scale, as the platform tells it: the frame
// at the rectangle it suggests, every control at its place of the table at
// the new scale, the font at the same point size there; and back again.
TEST(Win32Window, AnotherScaleLaysTheWindowOutAgainAtTheSuggestedRectangle) {
  ui::win32::Win32View view;
  HWND w = view.window();
  const int before = view.dpi();
  RECT start;
  GetWindowRect(w, &start);
  for (int dpi : {before == 192 ? 120 : 192, before}) {
    SCOPED_TRACE(dpi);
    RECT suggested{300, 150, 300 + MulDiv(370, dpi, 96), 150 + MulDiv(323, dpi, 96)};
    if (dpi == before) suggested = start;
    SendMessageW(w, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(view.dpi(), dpi);
    RECT outer;
    GetWindowRect(w, &outer);
    EXPECT_TRUE(EqualRect(&outer, &suggested));
    for (const ui::ControlSpec& s : ui::kControls) {
      const RECT r = clientRectOf(view.handle(s.id), w);
      EXPECT_TRUE(scaledFrom(r.left, s.left, dpi)) << s.name;
      EXPECT_TRUE(scaledFrom(r.top, s.top, dpi)) << s.name;
      EXPECT_TRUE(scaledFrom(r.right - r.left, s.width, dpi)) << s.name;
      EXPECT_TRUE(scaledFrom(r.bottom - r.top, s.height, dpi)) << s.name;
      if (s.kind != ControlKind::ToggleButton && s.kind != ControlKind::Image) {
        EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(view.handle(s.id), WM_GETFONT, 0, 0)),
                  view.font())
            << s.name;
      }
    }
    HDC dc = GetDC(w);
    const HGDIOBJ old = SelectObject(dc, view.font());
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(w, dc);
    EXPECT_NEAR(metrics.tmHeight - metrics.tmInternalLeading, exactly(11, dpi), 1.0);
    EXPECT_EQ(metrics.tmWeight, FW_BOLD);
  }
}

// Later controls of the table lie on top where they overlap.
TEST(Win32Window, CircularFieldsLieOverTheVOffsetFields) {
  ui::win32::Win32View view;
  const int dpi = displayDpi();
  const POINT onBoth{scaled(270, dpi), scaled(160, dpi)};
  EXPECT_EQ(ChildWindowFromPointEx(view.window(), onBoth, CWP_SKIPINVISIBLE),
            view.handle(Control::SABox));
  view.setVisible(Control::SABox, false);
  view.setVisible(Control::X2Text, false);
  const POINT onXC2{scaled(290, dpi), scaled(160, dpi)};
  EXPECT_EQ(ChildWindowFromPointEx(view.window(), onXC2, CWP_SKIPINVISIBLE),
            view.handle(Control::XC2));
}

// The width in pixels of the stem of an "I" drawn black on white with `font`,
// across the middle of its characters' height.
int stemOfI(HFONT font) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  constexpr int kSide = 200;
  HBITMAP picture = CreateCompatibleBitmap(screen, kSide, kSide);
  ReleaseDC(nullptr, screen);
  const HGDIOBJ oldPicture = SelectObject(dc, picture);
  const HGDIOBJ oldFont = SelectObject(dc, font);
  RECT all{0, 0, kSide, kSide};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SetTextColor(dc, RGB(0, 0, 0));
  SetBkMode(dc, TRANSPARENT);
  TextOutW(dc, 10, 10, L"I", 1);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  const int row = 10 + metrics.tmAscent - (metrics.tmAscent - metrics.tmInternalLeading) / 2;
  int dark = 0;
  for (int x = 0; x < kSide; ++x) {
    if (GetRValue(GetPixel(dc, x, row)) < 128) ++dark;
  }
  SelectObject(dc, oldFont);
  SelectObject(dc, oldPicture);
  DeleteObject(picture);
  DeleteDC(dc);
  return dark;
}

// 8 point bold: 11 pixels of MS Sans Serif at 96 dots per inch, and at every
// scale the same point size within a pixel, in that face where it has such
// a size of its own and else in the outline face that stands in for it (by
// its cell, MS Sans Serif's 13 pixels at 96, scaled), never in a substitute;
// and bold to the eye: its strokes wider than those of the same face and
// height at the regular weight (a bold cut as light as the regular fails).
TEST(Win32Window, EveryControlHasTheBoldWindowFontAtEightPoint) {
  ui::win32::Win32View view;
  const int dpi = displayDpi();
  LONG height = 0;
  std::wstring asked;
  for (const ui::ControlSpec& s : ui::kControls) {
    // The pictures show no text.
    if (s.kind == ControlKind::ToggleButton || s.kind == ControlKind::Image) continue;
    SCOPED_TRACE(s.name);
    auto font = reinterpret_cast<HFONT>(SendMessageW(view.handle(s.id), WM_GETFONT, 0, 0));
    ASSERT_EQ(font, view.font());
    LOGFONTW logical{};
    GetObjectW(font, sizeof logical, &logical);
    asked = logical.lfFaceName;
    height = logical.lfHeight;
    EXPECT_EQ(logical.lfWeight, FW_BOLD);
  }
  if (dpi == 96) {
    EXPECT_EQ(asked, L"MS Sans Serif");
    EXPECT_EQ(height, -11);
  }
  EXPECT_TRUE(asked == L"MS Sans Serif" || asked == ui::win32::kOutlineFace)
      << ui::win32::narrow(asked);
  // The face itself is there, not a stand-in for it, at that height, bold.
  HDC dc = GetDC(view.window());
  const HGDIOBJ old = SelectObject(dc, view.font());
  wchar_t face[LF_FACESIZE] = {};
  GetTextFaceW(dc, LF_FACESIZE, face);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(view.window(), dc);
  EXPECT_EQ(std::wstring(face), asked);
  RecordProperty("font", ui::win32::narrow(face) + " " + std::to_string(metrics.tmHeight) + "/" +
                             std::to_string(metrics.tmHeight - metrics.tmInternalLeading));
  EXPECT_EQ(metrics.tmWeight, FW_BOLD);
  const int characters = metrics.tmHeight - metrics.tmInternalLeading;
  EXPECT_NEAR(characters, exactly(11, dpi), 1.0);
  if (asked == L"MS Sans Serif") {
    EXPECT_EQ(height, -characters);
  } else {
    // By its cell, which the platform rounds to the face's own design units.
    const int cell = MulDiv(13, dpi, 96);
    EXPECT_EQ(height, cell);
    EXPECT_LE(metrics.tmHeight, cell);
    EXPECT_GE(metrics.tmHeight, cell - 1);
  }
  LOGFONTW regular{};
  GetObjectW(view.font(), sizeof regular, &regular);
  regular.lfWeight = FW_NORMAL;
  const HFONT regularFont = CreateFontIndirectW(&regular);
  const int boldStem = stemOfI(view.font());
  const int regularStem = stemOfI(regularFont);
  DeleteObject(regularFont);
  RecordProperty("stems", std::to_string(boldStem) + "/" + std::to_string(regularStem));
  EXPECT_GT(boldStem, regularStem);
}

// What a control shows of its text: the client area, less a button's raised
// edge and an edit's margins.
RECT textRoom(HWND h, ControlKind kind) {
  RECT room;
  GetClientRect(h, &room);
  if (kind == ControlKind::PushButton) {
    const int edge = GetSystemMetrics(SM_CXEDGE);
    InflateRect(&room, -edge, -edge);
  } else if (kind == ControlKind::Edit) {
    const auto margins = static_cast<DWORD>(SendMessageW(h, EM_GETMARGINS, 0, 0));
    room.left += LOWORD(margins);
    room.right -= HIWORD(margins);
  }
  return room;
}

// Every label's, button's and edit's text of the table, and the other texts
// the window puts in them (the ring's centre, the run's WAIT and DONE),
// measured with the control's own font, fits inside it whole.
TEST(Win32Window, EveryTextFitsInsideItsControl) {
  ui::win32::Win32View view;
  struct Text {
    Control control;
    const char* text;
  };
  std::vector<Text> texts = {
      {Control::C1Text, "CENTER"}, {Control::RepButton, "WAIT"}, {Control::RepButton, "DONE"}};
  for (const ui::ControlSpec& s : ui::kControls) {
    if (s.kind == ControlKind::Label || s.kind == ControlKind::PushButton ||
        s.kind == ControlKind::Edit)
      texts.push_back({s.id, s.text});
  }
  for (const Text& t : texts) {
    SCOPED_TRACE(std::string(ui::spec(t.control).name) + " \"" + t.text + "\"");
    HWND h = view.handle(t.control);
    const RECT room = textRoom(h, ui::spec(t.control).kind);
    HDC dc = GetDC(h);
    const HGDIOBJ old =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0)));
    const std::wstring wide = ui::win32::widen(t.text);
    SIZE extent{};
    GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &extent);
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    EXPECT_LE(extent.cx, room.right - room.left);
    EXPECT_LE(extent.cy, room.bottom - room.top);
  }
}

TEST(Win32Window, HintsOnlyOnTheTypeButtonsTheLogoAndTheFiveClearAndRefreshButtons) {
  ui::win32::Win32View view;
  HWND tips = view.tooltips();
  ASSERT_NE(tips, nullptr);
  std::vector<std::pair<std::string, std::string>> hints;
  const int count = static_cast<int>(SendMessageW(tips, TTM_GETTOOLCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    wchar_t text[256] = {};
    TTTOOLINFOW tool{};
    // The V2 size leaves out the structure's last, reserved field, which older common controls do
    // not accept. The text buffer must be set before the message, because the control copies the
    // hint into it.
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.lpszText = text;
    ASSERT_TRUE(SendMessageW(tips, TTM_ENUMTOOLSW, static_cast<WPARAM>(i),
                             reinterpret_cast<LPARAM>(&tool)));
    // The tool's id is read as the control's window handle. A tool that belongs to no control
    // would be listed as "-" and fail the comparison.
    const std::optional<Control> c = view.controlOf(reinterpret_cast<HWND>(tool.uId));
    hints.emplace_back(wintest::nameOf(c), ui::win32::narrow(text));
  }
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"ClearSCMultiButton", "Clear Multiselected Sectors"},
      {"ClearTHMultiButton", "Clear Multiselected Things"},
      {"ClearLTMultiButton", "Clear Multiselected Lights"},
      {"ClearAllButton", "Clear All Multiselections"},
      {"RefreshButton", "Refresh Multiselections"},
      {"LineButton", "Linear"},
      {"GridButton", "Rectangular"},
      {"ArcButton", "Circular"},
      {"BrumoLinkPic", ui::spec(Control::BrumoLinkPic).hint},
  };
  // Comparing whole vectors also catches an extra hint, a missing one or a changed order of
  // registration.
  EXPECT_EQ(hints, expected);
}

TEST(Win32Window, ColoursAsPainted) {
  ShownView v;
  HWND w = v.view.window();
  const int dpi = displayDpi();
  const auto at = [dpi](int left, int top, int right, int bottom) {
    return ui::win32::scaledRect(left, top, right - left, bottom - top, dpi);
  };
  // The bare window.
  EXPECT_EQ(coloursIn(w, at(156, 140, 162, 150)), std::set<COLORREF>{kMaroon});
  // A label: yellow letters on maroon, nothing else; the outline face's
  // smoothed edges between the two.
  const std::set<COLORREF> label = coloursIn(w, placeOf(Control::SectorText, dpi));
  if (dpi == 96) {
    EXPECT_EQ(label, (std::set<COLORREF>{kMaroon, kYellow}));
  } else {
    EXPECT_TRUE(label.count(kMaroon) && label.count(kYellow));
    for (COLORREF c : label) {
      EXPECT_TRUE(GetRValue(c) >= 0x80 && GetBValue(c) == 0) << std::hex << c;
    }
  }
  // A clear button's caption and CREATE's in black (the window-text colour).
  const COLORREF windowText = GetSysColor(COLOR_WINDOWTEXT);
  EXPECT_EQ(windowText, RGB(0, 0, 0));
  EXPECT_TRUE(coloursIn(w, placeOf(Control::ClearSCMultiButton, dpi)).count(RGB(0, 0, 0)));
  EXPECT_TRUE(coloursIn(w, placeOf(Control::RepButton, dpi)).count(windowText));
  // An edit: window-text on the window colour.
  const std::set<COLORREF> edit = coloursIn(v[Control::N1Box], at(2, 2, 45, 15));
  EXPECT_TRUE(edit.count(windowText));
  EXPECT_TRUE(edit.count(GetSysColor(COLOR_WINDOW)));
  // A grid's text in window-text, in its first column only.
  v.view.setGridCell(Control::TGrid, 0, 0, "12");
  v.settle();
  EXPECT_TRUE(coloursIn(v[Control::TGrid], at(0, 0, 40, 15)).count(windowText));
  EXPECT_FALSE(coloursIn(v[Control::TGrid], at(41, 0, 80, 15)).count(windowText));
}

TEST(Win32Window, ProgressIsPaintedAtOnceWithoutTheLoopRunning) {
  ShownView v;
  HWND bar = v[Control::PBar];
  v.view.setBackground(Control::PBar, ui::kWhite);
  v.view.setProgressMaximum(Control::PBar, 4);
  v.view.setVisible(Control::PBar, true);
  v.view.setProgressPosition(Control::PBar, 2);
  v.view.paintNow(Control::PBar);
  // No message is run from here on: what shows was painted by paintNow.
  RECT inner;
  GetClientRect(bar, &inner);
  const int middle = inner.bottom / 2;
  const std::set<COLORREF> right =
      coloursIn(bar, RECT{inner.right - 12, middle, inner.right - 4, middle + 1});
  EXPECT_EQ(right, std::set<COLORREF>{RGB(255, 255, 255)});
  const std::set<COLORREF> left = coloursIn(bar, RECT{4, middle, 12, middle + 1});
  EXPECT_FALSE(left.count(RGB(255, 255, 255)));
  EXPECT_FALSE(left.empty());

  v.view.setVisible(Control::PBar, false);
  v.view.paintNow(Control::PBar);
  EXPECT_EQ(coloursIn(v.view.window(), placeOf(Control::PBar, displayDpi())),
            std::set<COLORREF>{kMaroon});

  v.view.setText(Control::RepButton, "WAIT");
  v.view.paintNow(Control::RepButton);
  EXPECT_EQ(v.view.text(Control::RepButton), "WAIT");
}

TEST(Win32Window, GridRowsOnlyGrowAndScrollWhenTheyOverflow) {
  ShownView v;
  const ui::win32::StringGrid& grid = v.view.grid(Control::SGrid);
  // Three rows of 15 and their lines need 47 pixels; 46 show. At other
  // scales the rows and lines scale, the grid's edge less.
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_ALL;
  GetScrollInfo(v[Control::SGrid], SB_VERT, &info);
  EXPECT_EQ(info.nMax, 2);
  if (displayDpi() == 96) {
    EXPECT_EQ(info.nPage, 2u);
  }
  EXPECT_GE(info.nPage, 2u);
  v.view.setGridRowCount(Control::SGrid, 7);
  v.view.setGridCell(Control::SGrid, 2, 6, "99");
  EXPECT_EQ(grid.rowCount(), 7);
  EXPECT_EQ(ui::win32::narrow(grid.cell(2, 6)), "99");
  GetScrollInfo(v[Control::SGrid], SB_VERT, &info);
  EXPECT_EQ(info.nMax, 6);
  EXPECT_EQ((GetWindowLongW(v[Control::SGrid], GWL_STYLE) & WS_HSCROLL), 0);
}

TEST(Win32Window, ListsKeepTheirItemsInOrder) {
  ui::win32::Win32View view;
  // This order is neither numeric (2, 3, 10) nor alphabetical (10, 2, 3), so a list that sorted
  // its items either way would fail.
  view.addListItem(Control::AdjoinSCList, "3");
  view.addListItem(Control::AdjoinSCList, "10");
  view.addListItem(Control::AdjoinSCList, "2");
  EXPECT_EQ(view.listItemCount(Control::AdjoinSCList), 3);
  EXPECT_EQ(view.listItem(Control::AdjoinSCList, 0), "3");
  EXPECT_EQ(view.listItem(Control::AdjoinSCList, 1), "10");
  EXPECT_EQ(view.listItem(Control::AdjoinSCList, 2), "2");
  // One past the last item gives an empty string, not an error.
  EXPECT_EQ(view.listItem(Control::AdjoinSCList, 3), "");
  view.clearList(Control::AdjoinSCList);
  EXPECT_EQ(view.listItemCount(Control::AdjoinSCList), 0);
}

}  // namespace
