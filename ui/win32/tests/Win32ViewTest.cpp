/*
 * Checks the window that Win32View builds by asking the platform about it: rectangles, styles,
 * classes, fonts, tooltips, scroll ranges and pixels are read back through Win32 calls and
 * compared with ui::kControls or with fixed numbers. Each test makes its own view, so none depends
 * on another's changes. Tests that need only window properties use a bare Win32View. Those that
 * read pixels, resize the window or look at scroll bars use ShownView, which shows and activates
 * the window and paints it first. The view's setters change it, and settle or paintNow must bring
 * the screen up to date before coloursIn reads it.
 */
#include <windows.h>
// after windows.h, which it needs
#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ViewFixture.h"
#include "ui/win32/StringGrid.h"
#include "ui/win32/Wide.h"

namespace {

using ui::Control;
using ui::ControlKind;
using wintest::coloursIn;
using wintest::placeOf;
using wintest::ShownView;

constexpr COLORREF kMaroon = RGB(0x80, 0, 0);
constexpr COLORREF kYellow = RGB(0xFF, 0xFF, 0);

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

TEST(Win32Window, FrameCaptionAndEveryControlWhereTheTableSays) {
  ui::win32::Win32View view;
  HWND w = view.window();
  RECT outer;
  GetWindowRect(w, &outer);
  EXPECT_EQ(outer.left, 200);
  EXPECT_EQ(outer.top, 108);
  EXPECT_EQ(outer.right - outer.left, 370);
  EXPECT_EQ(outer.bottom - outer.top, 323);
  RECT client;
  GetClientRect(w, &client);
  EXPECT_EQ(client.right, ui::kWindow.clientWidth);
  EXPECT_EQ(client.bottom, ui::kWindow.clientHeight);
  EXPECT_EQ(ui::win32::windowText(w), "Zimbrel (version 2)");
  const LONG style = GetWindowLongW(w, GWL_STYLE);
  EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);  // resizable, min and max boxes
  EXPECT_NE(SendMessageW(w, WM_GETICON, ICON_BIG, 0), 0);

  // The trace names the control in any failure below. A missing handle ends the whole test, since
  // the calls that follow have nothing to ask without one.
  for (const ui::ControlSpec& s : ui::kControls) {
    SCOPED_TRACE(s.name);
    HWND h = view.handle(s.id);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GetParent(h), w);
    const RECT r = clientRectOf(h, w);
    EXPECT_EQ(r.left, s.left);
    EXPECT_EQ(r.top, s.top);
    EXPECT_EQ(r.right - r.left, s.width);
    EXPECT_EQ(r.bottom - r.top, s.height);
    // Window class names ignore case, and the system may report its own in another case than
    // classFor writes them.
    EXPECT_EQ(_wcsicmp(classOf(h).c_str(), classFor(s.kind)), 0) << ui::win32::narrow(classOf(h));
    // Reads the control's own style bit. IsWindowVisible would also ask whether the parent is
    // visible, and this test never calls show.
    EXPECT_EQ((GetWindowLongW(h, GWL_STYLE) & WS_VISIBLE) != 0, s.visible);
    if (s.kind == ControlKind::Label || s.kind == ControlKind::PushButton ||
        s.kind == ControlKind::Edit) {
      EXPECT_EQ(view.text(s.id), s.text);
    }
    // The way back from handle to control must agree with the way there; the tooltip test below
    // relies on it.
    EXPECT_EQ(view.controlOf(h), s.id);
  }
  EXPECT_TRUE(view.checked(Control::RotateCheckBox));
  EXPECT_TRUE(view.checked(Control::LineButton));
  EXPECT_FALSE(view.checked(Control::GridButton));
  EXPECT_FALSE(view.checked(Control::ArcButton));
  EXPECT_EQ(view.gridRowCount(Control::SGrid), 3);
  EXPECT_EQ(view.progressMaximum(Control::PBar), 100);
  EXPECT_EQ(view.progressPosition(Control::PBar), 0);
  EXPECT_EQ(SendMessageW(view.handle(Control::AdjoinSCList), LB_GETITEMHEIGHT, 0, 0), 13);
}

TEST(Win32Window, ControlsKeepTheirPlacesWhenTheWindowIsResized) {
  ShownView v;
  // The flags make the call ignore the null window and the 0, 0 position, so only the outer size
  // changes, from 370 by 323 to 600 by 500.
  SetWindowPos(v.view.window(), nullptr, 0, 0, 600, 500, SWP_NOMOVE | SWP_NOZORDER);
  v.settle();
  for (const ui::ControlSpec& s : ui::kControls) {
    const RECT r = clientRectOf(v[s.id], v.view.window());
    EXPECT_EQ(r.left, s.left) << s.name;
    EXPECT_EQ(r.top, s.top) << s.name;
    EXPECT_EQ(r.right - r.left, s.width) << s.name;
  }
}

// Later controls of the table lie on top where they overlap.
TEST(Win32Window, CircularFieldsLieOverTheVOffsetFields) {
  ui::win32::Win32View view;
  // The topmost child at the point is returned, with hidden ones skipped, so this tests the
  // stacking order and not just the rectangles.
  EXPECT_EQ(ChildWindowFromPointEx(view.window(), POINT{270, 160}, CWP_SKIPINVISIBLE),
            view.handle(Control::SABox));
  // With these two hidden, the search at 290, 160 passes over them and must come to XC2.
  view.setVisible(Control::SABox, false);
  view.setVisible(Control::X2Text, false);
  EXPECT_EQ(ChildWindowFromPointEx(view.window(), POINT{290, 160}, CWP_SKIPINVISIBLE),
            view.handle(Control::XC2));
}

TEST(Win32Window, EveryControlHasTheBoldElevenPixelMsSansSerif) {
  ui::win32::Win32View view;
  for (const ui::ControlSpec& s : ui::kControls) {
    // The pictures show no text.
    if (s.kind == ControlKind::ToggleButton || s.kind == ControlKind::Image) continue;
    SCOPED_TRACE(s.name);
    // WM_GETFONT gives null for a control still on the system font, which the assertion below
    // catches.
    auto font = reinterpret_cast<HFONT>(SendMessageW(view.handle(s.id), WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    LOGFONTW logical{};
    GetObjectW(font, sizeof logical, &logical);
    EXPECT_STREQ(logical.lfFaceName, L"MS Sans Serif");
    // A negative height asks for the character height without internal leading. It is the same 11
    // pixels that tmHeight - tmInternalLeading must give below.
    EXPECT_EQ(logical.lfHeight, -11);
    EXPECT_EQ(logical.lfWeight, FW_BOLD);
  }
  // The face itself is there, not a stand-in for it.
  HDC dc = GetDC(view.window());
  // LOGFONT only repeats what was asked for; selecting the font into a device context makes the
  // system choose a real face, which GetTextFaceW then names. The old font goes back before the
  // context is released.
  const HGDIOBJ old = SelectObject(dc, view.font());
  wchar_t face[LF_FACESIZE] = {};
  GetTextFaceW(dc, LF_FACESIZE, face);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(view.window(), dc);
  EXPECT_STREQ(face, L"MS Sans Serif");
  EXPECT_EQ(metrics.tmHeight - metrics.tmInternalLeading, 11);
  EXPECT_EQ(metrics.tmWeight, FW_BOLD);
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
  // The bare window.
  EXPECT_EQ(coloursIn(w, RECT{156, 140, 162, 150}), std::set<COLORREF>{kMaroon});
  // A label: yellow letters on maroon, nothing else.
  EXPECT_EQ(coloursIn(w, placeOf(Control::SectorText)), (std::set<COLORREF>{kMaroon, kYellow}));
  // A clear button's caption and CREATE's in black (the window-text colour).
  const COLORREF windowText = GetSysColor(COLOR_WINDOWTEXT);
  EXPECT_EQ(windowText, RGB(0, 0, 0));
  EXPECT_TRUE(coloursIn(w, placeOf(Control::ClearSCMultiButton)).count(RGB(0, 0, 0)));
  EXPECT_TRUE(coloursIn(w, placeOf(Control::RepButton)).count(windowText));
  // An edit: window-text on the window colour.
  const std::set<COLORREF> edit = coloursIn(v[Control::N1Box], RECT{2, 2, 45, 15});
  EXPECT_TRUE(edit.count(windowText));
  EXPECT_TRUE(edit.count(GetSysColor(COLOR_WINDOW)));
  // A grid's text in window-text.
  v.view.setGridCell(Control::TGrid, 0, 0, "12");
  // The new cell text must be painted before its pixels are read.
  v.settle();
  // The first area covers x from 0 to 39 and the second from 41 to 79, so the text must show in
  // the first and not run on into the second.
  EXPECT_TRUE(coloursIn(v[Control::TGrid], RECT{0, 0, 40, 15}).count(windowText));
  EXPECT_FALSE(coloursIn(v[Control::TGrid], RECT{41, 0, 80, 15}).count(windowText));
}

TEST(Win32Window, ProgressIsPaintedAtOnceWithoutTheLoopRunning) {
  ShownView v;
  HWND bar = v[Control::PBar];
  v.view.setBackground(Control::PBar, ui::kWhite);
  v.view.setProgressMaximum(Control::PBar, 4);
  v.view.setVisible(Control::PBar, true);
  // Position 2 of 4 fills half the bar. The 8-pixel sample near the right end must then be pure
  // background, and the one near the left end must have no white.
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
  // Once the bar is hidden, this call must repaint the window where it stood, or its old pixels
  // would still be found there.
  v.view.paintNow(Control::PBar);
  EXPECT_EQ(coloursIn(v.view.window(), placeOf(Control::PBar)), std::set<COLORREF>{kMaroon});

  v.view.setText(Control::RepButton, "WAIT");
  v.view.paintNow(Control::RepButton);
  EXPECT_EQ(v.view.text(Control::RepButton), "WAIT");
}

TEST(Win32Window, GridRowsOnlyGrowAndScrollWhenTheyOverflow) {
  ShownView v;
  const ui::win32::StringGrid& grid = v.view.grid(Control::SGrid);
  // Three rows of 15 and their lines need 47 pixels; 46 show.
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_ALL;
  GetScrollInfo(v[Control::SGrid], SB_VERT, &info);
  // The scroll range counts rows, not pixels: rows 0 to 2 give a maximum of 2. Two rows and the
  // line between them take 31 pixels and fit in 46, a third does not, so the page is 2. With seven
  // rows the maximum becomes 6.
  EXPECT_EQ(info.nMax, 2);
  EXPECT_EQ(info.nPage, 2u);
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
