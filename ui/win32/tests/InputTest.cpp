// The view's raw events from real mouse and keyboard input (the X server's,
// through Wine), against a recording stand-in for the core.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h, which it needs
#include <objbase.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "ViewFixture.h"
#include "host/Waiting.h"
#include "ui/win32/PictureControls.h"

namespace {

using ui::Control;
using wintest::bareSpot;
using wintest::moveTo;
using wintest::PatientDoubleClicks;
using wintest::screenPoint;
using wintest::ShownView;

using Log = std::vector<std::string>;

TEST(Win32Input, LeftClickOnATypeButtonIsReportedBeforeItIsHeldAndTakesNoFocus) {
  ShownView v;
  HWND focusBefore = GetFocus();
  ASSERT_EQ(focusBefore, v[Control::ClearSCMultiButton]);
  bool heldWhenReleased = true;
  v.events.during = [&](const std::string& line) {
    if (line == "release L GridButton") heldWhenReleased = v.view.checked(Control::GridButton);
  };
  const POINT grid = screenPoint(v[Control::GridButton]);
  ASSERT_TRUE(v.input(moveTo(grid) + " mousedown 1", "press L GridButton"));
  EXPECT_EQ(v.view.typeButton(Control::GridButton).face(), ui::PictureState::Pressed);
  ASSERT_TRUE(v.input("mouseup 1", "release L GridButton"));
  EXPECT_FALSE(heldWhenReleased);
  EXPECT_TRUE(v.view.checked(Control::GridButton));
  EXPECT_FALSE(v.view.checked(Control::LineButton));
  EXPECT_EQ(v.view.typeButton(Control::GridButton).face(), ui::PictureState::Held);
  EXPECT_EQ(GetFocus(), focusBefore);
  EXPECT_EQ(v.events.log, (Log{"press L GridButton", "release L GridButton"}));
}

TEST(Win32Input, LeftPressDraggedOffATypeButtonLeavesTheGroupAsItWas) {
  ShownView v;
  ASSERT_TRUE(
      v.input(moveTo(screenPoint(v[Control::ArcButton])) + " mousedown 1", "press L ArcButton"));
  // Wine may drop a motion under load (its clock taking it for older than
  // the press, as it may split a double click): moved on until seen.
  EXPECT_TRUE(wintest::moveUntil(screenPoint(v[Control::XC1]), [&] {
    return v.view.typeButton(Control::ArcButton).face() == ui::PictureState::Up;
  }));
  ASSERT_TRUE(v.input("mouseup 1", "release L XC1"));
  EXPECT_TRUE(v.view.checked(Control::LineButton));
  EXPECT_FALSE(v.view.checked(Control::ArcButton));
  EXPECT_EQ(v.events.log, (Log{"press L ArcButton", "release L XC1"}));
}

TEST(Win32Input, RightAndMiddleReleasesNameTheControlUnderThePointerAndHoldNothing) {
  ShownView v;
  const POINT arc = screenPoint(v[Control::ArcButton]);
  const POINT empty = bareSpot(v.view.window());
  ASSERT_TRUE(v.input(moveTo(empty) + " mousedown 3", "press R -"));
  ASSERT_TRUE(v.input(moveTo(arc) + " mouseup 3", "release R ArcButton"));
  ASSERT_TRUE(v.input(moveTo(arc) + " click 2", "release M ArcButton"));
  EXPECT_TRUE(v.view.checked(Control::LineButton));
  EXPECT_FALSE(v.view.checked(Control::ArcButton));
  EXPECT_EQ(v.events.log,
            (Log{"press R -", "release R ArcButton", "press M ArcButton", "release M ArcButton"}));
}

TEST(Win32Input, PushButtonClickComesAfterItsRelease) {
  ShownView v;
  EXPECT_TRUE(
      v.input(moveTo(screenPoint(v[Control::RefreshButton])) + " click 1", "click RefreshButton"));
  EXPECT_EQ(v.events.log,
            (Log{"press L RefreshButton", "release L RefreshButton", "click RefreshButton"}));
}

TEST(Win32Input, LeftPressOnRepButtonReleasedElsewhereReportsBoth) {
  ShownView v;
  ASSERT_TRUE(
      v.input(moveTo(screenPoint(v[Control::RepButton])) + " mousedown 1", "press L RepButton"));
  ASSERT_TRUE(v.input(moveTo(bareSpot(v.view.window())) + " mouseup 1", "release L -"));
  // Dragged off, the platform's button makes no click of it.
  EXPECT_EQ(v.events.log, (Log{"press L RepButton", "release L -"}));
}

TEST(Win32Input, DoubleClickOnTheLogo) {
  ShownView v;
  const PatientDoubleClicks patient;
  // Where the platform took a try as two single clicks, they are all the
  // view reported of it, and the next try is looked at.
  std::size_t from = 0;
  for (int tried = 0; tried < PatientDoubleClicks::kTries && patient.doublesTaken() == 0; ++tried) {
    from = v.events.log.size();
    ASSERT_TRUE(wintest::xdotool(moveTo(screenPoint(v[Control::BrumoLinkPic])) +
                                 " click --repeat 2 --delay 80 1"));
    ASSERT_TRUE(wintest::pumpUntil([&] { return v.events.log.size() >= from + 4; }));
  }
  ASSERT_EQ(patient.doublesTaken(), 1);
  // What the view reported of the try that made it (the release of an
  // earlier try may come in first on a loaded machine): the double click
  // once, right after the press that made it.
  const Log tried(v.events.log.begin() + static_cast<std::ptrdiff_t>(from), v.events.log.end());
  std::string seen;
  for (const std::string& e : tried) seen += "\n  " + e;
  const auto twice = std::find(tried.begin(), tried.end(), "double BrumoLinkPic");
  ASSERT_NE(twice, tried.end()) << seen;
  ASSERT_NE(twice, tried.begin()) << seen;
  EXPECT_EQ(*(twice - 1), "press L BrumoLinkPic") << seen;
  EXPECT_EQ(std::count(tried.begin(), tried.end(), "double BrumoLinkPic"), 1) << seen;
  EXPECT_EQ(std::count(tried.begin(), tried.end(), "press L BrumoLinkPic"), 2) << seen;
  HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
  EXPECT_EQ(reinterpret_cast<HCURSOR>(GetClassLongPtrW(v[Control::BrumoLinkPic], GCLP_HCURSOR)),
            hand);
}

TEST(Win32Input, TabWalksTheChainOverTheShownControls) {
  ShownView v;
  v.view.setVisible(Control::EABox, false);
  v.view.setVisible(Control::SABox, false);
  v.view.setVisible(Control::RotateCheckBox, false);
  for (Control c : {Control::XC2, Control::YC2, Control::ZC2, Control::N2Box})
    v.view.setVisible(c, false);
  const std::vector<Control> expected = {Control::RepButton,
                                         Control::SGrid,
                                         Control::TGrid,
                                         Control::LGrid,
                                         Control::XC1,
                                         Control::YC1,
                                         Control::ZC1,
                                         Control::ClearTHMultiButton,
                                         Control::ClearLTMultiButton,
                                         Control::N1Box,
                                         Control::ClearAllButton,
                                         Control::RefreshButton,
                                         Control::ClearSCMultiButton};
  ASSERT_EQ(GetFocus(), v[Control::ClearSCMultiButton]);
  for (Control next : expected) {
    ASSERT_TRUE(wintest::xdotool("key Tab"));
    EXPECT_TRUE(wintest::pumpUntil([&] { return GetFocus() == v[next]; }))
        << "expected " << ui::spec(next).name << ", the focus is on "
        << wintest::nameOf(v.view.controlOf(GetFocus()));
  }
  // Backwards with Shift, and an edit reached by Tab has its text selected.
  ASSERT_TRUE(wintest::xdotool("key shift+Tab"));
  EXPECT_TRUE(wintest::pumpUntil([&] { return GetFocus() == v[Control::RefreshButton]; }));
  v.view.setText(Control::XC1, "12.5");
  ASSERT_TRUE(wintest::xdotool("key Tab Tab Tab Tab Tab Tab"));
  ASSERT_TRUE(wintest::pumpUntil([&] { return GetFocus() == v[Control::XC1]; }));
  DWORD from = 1, to = 0;
  SendMessageW(v[Control::XC1], EM_GETSEL, reinterpret_cast<WPARAM>(&from),
               reinterpret_cast<LPARAM>(&to));
  EXPECT_EQ(from, 0u);
  EXPECT_EQ(to, 4u);
  EXPECT_TRUE(v.events.log.empty());
}

TEST(Win32Input, SpaceAndEnterDoNothingOnRepButtonAndClickTheOthers) {
  ShownView v;
  SetFocus(v[Control::RepButton]);
  bool pushedLook = false;
  v.events.during = [&](const std::string&) {
    pushedLook = (SendMessageW(v[Control::RepButton], BM_GETSTATE, 0, 0) & BST_PUSHED) != 0;
  };
  // Space held down on RepButton would show it pressed; it must not.
  ASSERT_TRUE(wintest::xdotool("keydown space"));
  ASSERT_TRUE(wintest::pumpUntil([] { return GetKeyState(VK_SPACE) < 0; }));
  EXPECT_EQ(SendMessageW(v[Control::RepButton], BM_GETSTATE, 0, 0) & BST_PUSHED, 0);
  const bool returnToggled = (GetKeyState(VK_RETURN) & 1) != 0;
  ASSERT_TRUE(wintest::xdotool("keyup space key Return"));
  // Both keys must have reached RepButton before the focus moves on: xdotool
  // has ended once the X server has them, which may be before the window
  // has taken them.
  ASSERT_TRUE(wintest::pumpUntil([&] {
    return ((GetKeyState(VK_RETURN) & 1) != 0) != returnToggled && GetKeyState(VK_RETURN) >= 0 &&
           GetKeyState(VK_SPACE) >= 0;
  }));
  // Then one click of RefreshButton by Space and one of ClearAllButton by
  // Enter mark the end of what RepButton could have reported.
  SetFocus(v[Control::RefreshButton]);
  ASSERT_TRUE(v.input("key space", "click RefreshButton"));
  SetFocus(v[Control::ClearAllButton]);
  ASSERT_TRUE(v.input("key Return", "click ClearAllButton"));
  EXPECT_EQ(v.events.log, (Log{"click RefreshButton", "click ClearAllButton"}));
  EXPECT_FALSE(pushedLook);
}

// COM's wait loop runs the window's messages in the middle of an editor
// call. A click that arrives then waits for the running handler, and runs
// once, after it.
TEST(Win32Input, InputDuringAHandlerRunsAfterItOnce) {
  ShownView v;
  bool nested = false;
  v.events.during = [&](const std::string& line) {
    if (line != "click RefreshButton" || nested) return;
    nested = true;
    v.events.log.push_back("handler starts");
    // As COM does while it waits for the editor: run every message.
    ASSERT_TRUE(wintest::xdotool(moveTo(screenPoint(v[Control::ClearAllButton])) + " click 1"));
    EXPECT_TRUE(wintest::pumpUntil([&] { return v.gate.waiting() == 3; }));
    v.events.log.push_back("handler ends");
  };
  ASSERT_TRUE(
      v.input(moveTo(screenPoint(v[Control::RefreshButton])) + " click 1", "click ClearAllButton"));
  wintest::pumpUntil([] { return false; }, 100);
  EXPECT_EQ(v.events.log,
            (Log{"press L RefreshButton", "release L RefreshButton", "click RefreshButton",
                 "handler starts", "handler ends", "press L ClearAllButton",
                 "release L ClearAllButton", "click ClearAllButton"}));
  EXPECT_EQ(v.gate.waiting(), 0u);
}

// The middle of the window's close box on the screen: found along the
// caption from the right edge, where the platform says the box is.
POINT closeBox(HWND window) {
  RECT frame;
  GetWindowRect(window, &frame);
  const int y = frame.top + GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION) / 2;
  int right = -1;
  int left = -1;
  for (int x = frame.right - 1; x > frame.left; --x) {
    const LRESULT hit = SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(x, y));
    if (hit == HTCLOSE && right < 0) right = x;
    if (hit != HTCLOSE && right >= 0) {
      left = x + 1;
      break;
    }
  }
  EXPECT_GE(right, 0) << "no close box on the caption";
  return POINT{(left + right) / 2, y};
}

// Whether the gate has the close: pending while the handler runs, or the
// program ended at once.
bool closeTaken(const ShownView& v) {
  return v.gate.closePending() || v.gate.closed();
}

// As the core does while a handler works: the view takes its pending
// messages now and then, until the close request has been taken.
void pumpViewUntilClosing(ShownView& v) {
  for (int i = 0; i < 300 && !closeTaken(v); ++i) {
    Sleep(10);
    v.view.processPending();
  }
}

// COM's wait during a call asks the filter now and then, telling it how
// long the call has waited.
void askTheFilterUntilClosing(ShownView& v, DWORD waitedMs) {
  IMessageFilter* filter = v.view.messageFilter();
  ASSERT_NE(filter, nullptr);
  for (int i = 0; i < 300 && !closeTaken(v); ++i) {
    Sleep(10);
    filter->MessagePending(nullptr, waitedMs, PENDINGTYPE_TOPLEVEL);
  }
}

// The platform's close, by its command, by another program's close message
// and by real input (Alt+F4, the close box, after clicks held back), taken
// by the messages a handler runs (COM's wait loop, the core's pump): the
// handler is told to stop at its next item, and the program ends once it
// has; while a call hangs it ends there and then.
TEST(Win32Input, ClosingTheWindowDuringAHandlerIsTakenThere) {
  struct Case {
    const char* what;
    std::function<void(ShownView&)> close;
    bool hung = false;  // the process ended at once
  };
  const Case cases[] = {
      {"close message", [](ShownView& v) { SendMessageW(v.view.window(), WM_CLOSE, 0, 0); }},
      {"Alt+F4, taken by the view's pump",
       [](ShownView& v) {
         ASSERT_TRUE(wintest::xdotoolWhileBusy("key alt+F4"));
         pumpViewUntilClosing(v);
       }},
      {"the close box, taken by the view's pump",
       [](ShownView& v) {
         ASSERT_TRUE(wintest::xdotoolWhileBusy(moveTo(closeBox(v.view.window())) + " click 1"));
         pumpViewUntilClosing(v);
       }},
      {"the close box, taken by the view's watch while a loop runs only timers and posts",
       [](ShownView& v) {
         ASSERT_TRUE(wintest::xdotoolWhileBusy(moveTo(closeBox(v.view.window())) + " click 1"));
         // As COM's wait during a call to another process: paints, posted
         // and sent messages and timers run; the user's input stays queued.
         const UINT noInput[][2] = {{0, WM_NCMOUSEMOVE - 1},
                                    {WM_NCXBUTTONDBLCLK + 1, WM_KEYFIRST - 1},
                                    {WM_KEYLAST + 1, WM_MOUSEFIRST - 1},
                                    {WM_MOUSELAST + 1, 0xFFFF}};
         MSG message;
         for (int i = 0; i < 300 && !closeTaken(v); ++i) {
           MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
           for (const auto& range : noInput) {
             while (PeekMessageW(&message, nullptr, range[0], range[1], PM_REMOVE))
               DispatchMessageW(&message);
           }
         }
       }},
      {"Alt+F4, taken by COM's message filter while a call waits",
       [](ShownView& v) {
         ASSERT_TRUE(wintest::xdotoolWhileBusy("key alt+F4"));
         askTheFilterUntilClosing(v, 0);
       }},
      {"the close box, taken by COM's message filter while a call waits",
       [](ShownView& v) {
         ASSERT_TRUE(wintest::xdotoolWhileBusy(moveTo(closeBox(v.view.window())) + " click 1"));
         askTheFilterUntilClosing(v, 0);
       }},
      {"another program's close message, taken by COM's message filter",
       [](ShownView& v) {
         ASSERT_TRUE(PostMessageW(v.view.window(), WM_CLOSE, 0, 0));
         askTheFilterUntilClosing(v, 0);
       }},
      {"the close box while a button holds the mouse, taken by COM's message filter",
       [](ShownView& v) {
         // As RepButton does when its release starts a run.
         SetCapture(v[Control::RepButton]);
         ASSERT_TRUE(wintest::xdotoolWhileBusy(moveTo(closeBox(v.view.window())) + " click 1"));
         askTheFilterUntilClosing(v, 0);
         ReleaseCapture();
       }},
      {"clicks held back, then the close box, while a button holds the mouse",
       [](ShownView& v) {
         SetCapture(v[Control::RepButton]);
         ASSERT_TRUE(wintest::xdotoolWhileBusy(moveTo(screenPoint(v[Control::ClearAllButton])) +
                                               " click 1 " + moveTo(screenPoint(v[Control::XC1])) +
                                               " click 1 " + moveTo(closeBox(v.view.window())) +
                                               " click 1"));
         askTheFilterUntilClosing(v, 0);
         ReleaseCapture();
       }},
      {"the close box while a call hangs",
       [](ShownView& v) {
         ASSERT_TRUE(wintest::xdotoolWhileBusy(moveTo(closeBox(v.view.window())) + " click 1"));
         askTheFilterUntilClosing(
             v, static_cast<DWORD>(std::chrono::milliseconds(host::kHungCall).count()));
       },
       true},
  };
  // The view registers its message filter in a thread that has COM, as the
  // program's has.
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  struct Uninitialize {
    ~Uninitialize() { CoUninitialize(); }
  } uninitialize;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShownView v;
    bool closedInside = false;
    v.events.during = [&](const std::string& line) {
      if (line != "click RefreshButton") return;
      c.close(v);
      closedInside = closeTaken(v);
    };
    ASSERT_TRUE(v.input(moveTo(screenPoint(v[Control::RefreshButton])) + " click 1",
                        "click RefreshButton"));
    EXPECT_TRUE(closedInside);
    EXPECT_EQ(v.endNowCalls, c.hung ? 1 : 0);
    // Taken once the handler has returned, before anything held back.
    EXPECT_EQ(v.events.log.back(), "close");
    EXPECT_FALSE(v.events.has("click ClearAllButton"));
    // The window itself is left for its owner to destroy.
    EXPECT_TRUE(IsWindow(v.view.window()));
  }
}

// Start-up may wait in COM's loop, which runs no timer and no posted message
// of ours but takes the messages sent to the thread: the window is still
// shown once the delay has passed, and not when start-up ends before.
TEST(Win32Input, ADelayedShowHappensWhileOnlySentMessagesRun) {
  struct Case {
    const char* what;
    bool cancelled;
  };
  for (const Case& c : {Case{"the delay passes", false}, Case{"cancelled before", true}}) {
    SCOPED_TRACE(c.what);
    ui::win32::Win32View view;
    view.showAfterDelay(std::chrono::milliseconds(200));
    if (c.cancelled) view.cancelDelayedShow();
    MSG message;
    for (int i = 0; i < 100 && !IsWindowVisible(view.window()); ++i) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_SENDMESSAGE);
      // Retrieves nothing; runs what was sent to the thread.
      PeekMessageW(&message, nullptr, WM_APP + 1, WM_APP + 1, PM_NOREMOVE);
    }
    EXPECT_EQ(IsWindowVisible(view.window()) != FALSE, !c.cancelled);
    view.cancelDelayedShow();
  }
}

TEST(Win32Input, RegionalSettingsChangeIsReported) {
  ShownView v;
  SendMessageW(v.view.window(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"intl"));
  SendMessageW(v.view.window(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"));
  EXPECT_EQ(v.events.log, (Log{"locale"}));
}

}  // namespace
