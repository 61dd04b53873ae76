// The platform's message boxes and shell, as the window uses them.
#include <windows.h>
// after windows.h, which it needs
#include <gtest/gtest.h>
#include <shellapi.h>

#include <atomic>
#include <string>
#include <thread>

#include "RealInput.h"
#include "ui/win32/Wide.h"
#include "ui/win32/Win32Dialogs.h"
#include "ui/win32/Win32View.h"

namespace {

using ui::win32::Win32Dialogs;

// What a box showed, seen from another thread while it was up.
struct SeenBox {
  std::wstring title, text;
  bool icon = false;
  RECT place{};
  bool found = false;
  bool gotKeyboard = false;
  bool closedByKey = false;
};

// Waits for the box, notes what it shows and closes it with a real key.
std::thread closeBoxWith(const char* key, SeenBox& seen) {
  return std::thread([key, &seen] {
    HWND box = wintest::waitForWindow(L"#32770", L"Zimbrel");
    if (!box) return;
    seen.found = true;
    wchar_t title[64] = {};
    GetWindowTextW(box, title, 64);
    seen.title = title;
    seen.text = wintest::messageBoxText(box);
    GetWindowRect(box, &seen.place);
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      if (IsWindowVisible(child) && SendMessageW(child, STM_GETICON, 0, 0) != 0) seen.icon = true;
    }
    SetForegroundWindow(box);
    wintest::pumpUntil([&] { return GetForegroundWindow() == box; });
    seen.gotKeyboard = wintest::giveKeyboardTo(box);
    wintest::xdotool(std::string("key ") + key);
    // Should the key be lost, the box is closed all the same, so that the
    // test fails rather than hangs.
    seen.closedByKey = wintest::pumpUntil([&] { return !IsWindow(box); });
    if (!seen.closedByKey) PostMessageW(box, WM_CLOSE, 0, 0);
  });
}

POINT centre(const RECT& r) {
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

TEST(Win32Dialogs, MessageIsTitledWithoutIconCentredAndClosesOnEnter) {
  Win32Dialogs dialogs;
  SeenBox seen;
  std::thread closer = closeBoxWith("Return", seen);
  dialogs.showMessage("NOTHING HAS BEEN MULTISELECTED");
  closer.join();
  ASSERT_TRUE(seen.found);
  EXPECT_TRUE(seen.gotKeyboard);
  EXPECT_TRUE(seen.closedByKey);
  EXPECT_EQ(seen.title, L"Zimbrel");
  EXPECT_EQ(seen.text, L"NOTHING HAS BEEN MULTISELECTED");
  EXPECT_FALSE(seen.icon);
  RECT screen;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &screen, 0);
  EXPECT_NEAR(centre(seen.place).x, centre(screen).x, 2);
  EXPECT_NEAR(centre(seen.place).y, centre(screen).y, 2);
  EXPECT_EQ(Win32Dialogs::messageFlags(nullptr) & MB_ICONMASK, 0u);
  EXPECT_EQ(Win32Dialogs::messageFlags(nullptr) & MB_TYPEMASK, static_cast<UINT>(MB_OK));
}

TEST(Win32Dialogs, ErrorReportHasTheStopIconAndClosesOnEsc) {
  Win32Dialogs dialogs;
  SeenBox seen;
  std::thread closer = closeBoxWith("Escape", seen);
  dialogs.showErrorReport("JED.App: Level: the editor is gone.");
  closer.join();
  ASSERT_TRUE(seen.found);
  EXPECT_TRUE(seen.gotKeyboard);
  EXPECT_TRUE(seen.closedByKey);
  EXPECT_EQ(seen.title, L"Zimbrel");
  EXPECT_EQ(seen.text, L"JED.App: Level: the editor is gone.");
  EXPECT_TRUE(seen.icon);
  EXPECT_EQ(Win32Dialogs::errorReportFlags(nullptr) & MB_ICONMASK, static_cast<UINT>(MB_ICONSTOP));
}

// A description of 100 KB, or of thousands of lines, is shortened for the
// box, so that the box with its title bar and OK button lies inside the work
// area.
TEST(Win32Dialogs, AHugeReportFitsTheWorkArea) {
  std::string lines;
  for (int i = 0; i < 5000; ++i) lines += "line " + std::to_string(i) + "\n";
  for (const std::string& text : {std::string(100 * 1024, 'x'), lines}) {
    Win32Dialogs dialogs;
    SeenBox seen;
    std::thread closer = closeBoxWith("Return", seen);
    dialogs.showErrorReport(text);
    closer.join();
    ASSERT_TRUE(seen.found);
    EXPECT_TRUE(seen.closedByKey);
    RECT area;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    EXPECT_GE(seen.place.left, area.left);
    EXPECT_GE(seen.place.top, area.top);
    EXPECT_LE(seen.place.right, area.right);
    EXPECT_LE(seen.place.bottom, area.bottom);
  }
}

// Keys typed while the thread was busy (an editor call that hung) are
// still queued when the report comes: they must not close it. It stays
// until a key pressed after it appeared.
TEST(Win32Dialogs, KeysQueuedBeforeABoxDoNotCloseIt) {
  ui::win32::Win32View window;
  window.show();
  SetForegroundWindow(window.window());
  wintest::pumpUntil([&] { return GetForegroundWindow() == window.window(); });
  ASSERT_TRUE(wintest::giveKeyboardTo(window.window()));
  // Typed while nothing takes the thread's messages.
  ASSERT_TRUE(wintest::xdotoolWhileBusy("key Escape key Return"));
  Sleep(300);
  Win32Dialogs dialogs;
  dialogs.setOwner(window.window());
  std::atomic<bool> stayed{false};
  SeenBox seen;
  std::thread closer([&] {
    HWND box = wintest::waitForWindow(L"#32770", L"Zimbrel");
    if (!box) return;
    seen.found = true;
    Sleep(500);
    stayed = IsWindow(box) != FALSE;
    if (!stayed) return;
    SetForegroundWindow(box);
    wintest::pumpUntil([&] { return GetForegroundWindow() == box; });
    wintest::giveKeyboardTo(box);
    wintest::xdotool("key Return");
    seen.closedByKey = wintest::pumpUntil([&] { return !IsWindow(box); });
    if (!seen.closedByKey) PostMessageW(box, WM_CLOSE, 0, 0);
  });
  dialogs.showErrorReport("JED.App: the editor closed the connection.");
  closer.join();
  EXPECT_TRUE(seen.found);
  EXPECT_TRUE(stayed);
  EXPECT_TRUE(seen.closedByKey);
}

// The shell is asked with the default verb and a normally shown window.
struct ShellCall {
  HWND owner;
  std::string verb, file;
  bool parameters, directory;
  INT show;
};
ShellCall lastCall;
INT_PTR shellAnswer = 0;
HINSTANCE WINAPI fakeShellExecute(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters,
                                  LPCSTR directory, INT show) {
  lastCall = {owner,
              verb ? verb : "(default)",
              file ? file : "",
              parameters != nullptr,
              directory != nullptr,
              show};
  return reinterpret_cast<HINSTANCE>(shellAnswer);
}

TEST(Win32Shell, OpensTheAddressWithTheDefaultVerbShownNormally) {
  ui::win32::Win32Shell shell(&fakeShellExecute);
  HWND owner = reinterpret_cast<HWND>(static_cast<INT_PTR>(0x1234));
  shell.setOwner(owner);
  shellAnswer = 42;  // above 32: a success
  EXPECT_TRUE(shell.openAddress("https://brumo.example/zimbrel"));
  EXPECT_EQ(lastCall.owner, owner);
  EXPECT_EQ(lastCall.verb, "(default)");
  EXPECT_EQ(lastCall.file, "https://brumo.example/zimbrel");
  EXPECT_FALSE(lastCall.parameters);
  EXPECT_FALSE(lastCall.directory);
  EXPECT_EQ(lastCall.show, SW_SHOWNORMAL);
  shellAnswer = SE_ERR_NOASSOC;  // 31: a failure, which the window ignores
  EXPECT_FALSE(shell.openAddress("https://brumo.example/zimbrel"));
}

}  // namespace
