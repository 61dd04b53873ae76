// zimbrel.exe against an editor that hangs, answers absurd values, fails
// with a huge description or dies (hostile_editor.exe, started by the
// platform for the tool from its registration as "JED.App"), worked by the
// X server's mouse and keyboard. Whatever the editor does, the user can end
// the tool at once and sees every report. A hung editor keeps the class
// from the next one until the Wine session ends: each case runs alone, in a
// session of its own (see CMakeLists.txt).

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "HostileEditor.h"
#include "RealInput.h"
#include "ui/win32/Wide.h"

namespace {

using e2e::HostileEditor;
using e2e::mouseCaptureOf;
using e2e::windowsOf;
using ui::Control;

// How long a report must stay up with nothing pressed after it appeared.
constexpr DWORD kReportStaysMs = 1500;

// ---- A close request while the editor does not answer ----------------------

// The close box, Alt+F4, or a close message posted by another program (as
// `taskkill` without /F and the task list send it).
enum class Closing { CloseBox, AltF4, Posted };

struct HangCase {
  const char* name;
  std::vector<std::string> faults;
  bool atStartUp;    // the fault is met before the window is first shown
  bool copies;       // a row of copies entered first (the start has none)
  Control press;     // what starts the calls
  const char* note;  // what the editor notes once the fault is met
  Closing closing;
  // Clicked once the fault is met, before the close: input the window holds
  // back while the call hangs.
  std::vector<Control> clicksFirst = {};
};

// NMultiSelected's 4th call is REFRESH's first: the start-up snapshot makes
// three, one for each kind of object.
const HangCase kHangCases[] = {
    // The window is shown while start-up waits, so that it can be closed.
    {"StartUpCloseBox",
     {"--hang-in", "Version"},
     true,
     false,
     Control::RefreshButton,
     "hang Version#1",
     Closing::CloseBox},
    {"StartUpAltF4",
     {"--hang-in", "Version"},
     true,
     false,
     Control::RefreshButton,
     "hang Version#1",
     Closing::AltF4},
    {"RefreshCloseBox",
     {"--hang-in", "NMultiSelected#4"},
     false,
     false,
     Control::RefreshButton,
     "hang NMultiSelected#4",
     Closing::CloseBox},
    {"RefreshAltF4",
     {"--hang-in", "NMultiSelected#4"},
     false,
     false,
     Control::RefreshButton,
     "hang NMultiSelected#4",
     Closing::AltF4},
    {"CreateCloseBox",
     {"--hang-in", "AddSector"},
     false,
     true,
     Control::RepButton,
     "hang AddSector#1",
     Closing::CloseBox},
    {"CreateAltF4",
     {"--hang-in", "AddSector"},
     false,
     true,
     Control::RepButton,
     "hang AddSector#1",
     Closing::AltF4},
    // A count that would take the snapshot some 80 days, one position at a
    // time; closed well into it.
    {"HugeCountCloseBox",
     {"--answer", "NMultiSelected#4=2147483647", "--answer", "GetSelectedSC=0"},
     false,
     false,
     Control::RefreshButton,
     "answer GetSelectedSC#100 ",
     Closing::CloseBox},
    // Clicks held back in front of the close: a button, a type button, an
    // edit.
    {"CreateClicksThenCloseBox",
     {"--hang-in", "AddSector"},
     false,
     true,
     Control::RepButton,
     "hang AddSector#1",
     Closing::CloseBox,
     {Control::RefreshButton, Control::GridButton, Control::XC1}},
    {"StartUpPosted",
     {"--hang-in", "Version"},
     true,
     false,
     Control::RefreshButton,
     "hang Version#1",
     Closing::Posted},
    {"RefreshPosted",
     {"--hang-in", "NMultiSelected#4"},
     false,
     false,
     Control::RefreshButton,
     "hang NMultiSelected#4",
     Closing::Posted},
    {"CreateClicksThenPosted",
     {"--hang-in", "AddSector"},
     false,
     true,
     Control::RepButton,
     "hang AddSector#1",
     Closing::Posted,
     {Control::RefreshButton, Control::LineButton}},
};

void PrintTo(const HangCase& c, std::ostream* out) {
  *out << c.name;
}

class CloseWhileTheEditorStalls : public HostileEditor,
                                  public ::testing::WithParamInterface<HangCase> {};

TEST_P(CloseWhileTheEditorStalls, EndsTheToolAtOnce) {
  const HangCase& c = GetParam();
  ASSERT_TRUE(registerEditor(c.faults));
  if (c.atStartUp) {
    ASSERT_TRUE(tool.start());
    ASSERT_TRUE(waitForNote(c.note));
    // Shown after a second of waiting; ten is far more.
    ASSERT_TRUE(tool.waitForWindow(10000)) << windowsOf(tool);
  } else {
    ASSERT_TRUE(startTool());
    if (c.copies) {
      ASSERT_TRUE(tool.typeInto(Control::N1Box, "3"));
      ASSERT_TRUE(tool.typeInto(Control::XC1, "64"));
    }
    ASSERT_TRUE(tool.click(c.press));
    ASSERT_TRUE(waitForNote(c.note));
  }
  for (Control first : c.clicksFirst) ASSERT_TRUE(tool.click(first)) << ui::spec(first).name;
  ULONGLONG asked = 0;
  if (c.closing == Closing::CloseBox) {
    ASSERT_TRUE(tool.clickCloseBox());
    asked = GetTickCount64();
  } else if (c.closing == Closing::AltF4) {
    ASSERT_TRUE(wintest::giveKeyboardTo(tool.window()));
    asked = GetTickCount64();
    ASSERT_TRUE(wintest::xdotool("key alt+F4"));
  } else {
    asked = GetTickCount64();
    ASSERT_TRUE(PostMessageW(tool.window(), WM_CLOSE, 0, 0));
  }
  EXPECT_TRUE(endsPromptly(asked)) << mouseCaptureOf(tool);
}

INSTANTIATE_TEST_SUITE_P(Hostile, CloseWhileTheEditorStalls, ::testing::ValuesIn(kHangCases),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Keys typed while a call hangs, then the editor's death ----------------

struct KeysCase {
  const char* name;
  const char* keys;  // for xdotool
};

// Each would close a message box at once, were it up.
const KeysCase kKeysCases[] = {
    {"Escape", "Escape"},
    {"Return", "Return"},
    {"Space", "space"},
    {"EscapeThenReturn", "Escape Return"},
};

void PrintTo(const KeysCase& c, std::ostream* out) {
  *out << c.name;
}

class KeysDuringAHang : public HostileEditor, public ::testing::WithParamInterface<KeysCase> {};

TEST_P(KeysDuringAHang, LeaveTheReportUpUntilAKeyAfterIt) {
  ASSERT_TRUE(registerEditor({"--hang-in", "NMultiSelected#4"}));
  ASSERT_TRUE(startTool());
  ASSERT_TRUE(tool.click(Control::RefreshButton));
  ASSERT_TRUE(waitForNote("hang NMultiSelected#4"));
  ASSERT_TRUE(wintest::giveKeyboardTo(tool.window()));
  ASSERT_TRUE(wintest::xdotool(std::string("key ") + GetParam().keys));
  endEditor();
  HWND box = tool.waitForBox(20000);
  ASSERT_NE(box, nullptr) << "no report";
  EXPECT_TRUE(e2e::isEditorGoneReport(wintest::messageBoxText(box)))
      << ui::win32::narrow(wintest::messageBoxText(box));
  // Still up a while later, nothing pressed since.
  wintest::pumpUntil([] { return false; }, kReportStaysMs);
  ASSERT_TRUE(IsWindow(box) && IsWindowVisible(box)) << "the report went by itself";
  ASSERT_TRUE(e2e::closeBoxWithKey(box, "Return"));
  EXPECT_TRUE(tool.running());
  ASSERT_TRUE(tool.closeWithKeys());
  DWORD code = 1;
  ASSERT_TRUE(tool.waitForExit(code));
  EXPECT_EQ(code, 0u);
}

INSTANTIATE_TEST_SUITE_P(Hostile, KeysDuringAHang, ::testing::ValuesIn(kKeysCases),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- A report of a huge description -----------------------------------------

struct LongCase {
  const char* name;
  const char* form;  // the switch that makes the description
};

const LongCase kLongCases[] = {
    {"ManyLines", "--fail-long"},
    {"OneLine", "--fail-long-line"},
};

void PrintTo(const LongCase& c, std::ostream* out) {
  *out << c.name;
}

class AHugeDescription : public HostileEditor, public ::testing::WithParamInterface<LongCase> {};

bool inside(const RECT& r, const RECT& area) {
  return r.left >= area.left && r.top >= area.top && r.right <= area.right &&
         r.bottom <= area.bottom;
}

std::string describe(const RECT& r) {
  return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ")-(" +
         std::to_string(r.right) + ", " + std::to_string(r.bottom) + ")";
}

TEST_P(AHugeDescription, IsReportedInABoxOnTheScreen) {
  ASSERT_TRUE(registerEditor({GetParam().form, "NMultiSelected#4=102400"}));
  ASSERT_TRUE(startTool());
  ASSERT_TRUE(tool.click(Control::RefreshButton));
  ASSERT_TRUE(waitForNote("fail NMultiSelected#4"));
  HWND box = tool.waitForBox(20000);
  ASSERT_NE(box, nullptr) << "no report";
  RECT area{}, frame{}, ok{};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0));
  ASSERT_TRUE(GetWindowRect(box, &frame));
  HWND okButton = GetDlgItem(box, IDOK);
  ASSERT_NE(okButton, nullptr);
  ASSERT_TRUE(GetWindowRect(okButton, &ok));
  // The title bar is the frame's top; the box whole inside holds it.
  EXPECT_TRUE(inside(frame, area)) << "box " << describe(frame) << ", work area " << describe(area);
  EXPECT_TRUE(inside(ok, area)) << "OK " << describe(ok) << ", work area " << describe(area);
  EXPECT_TRUE(IsWindowVisible(okButton));
  ASSERT_TRUE(e2e::closeBoxWithKey(box, "Return"));
}

INSTANTIATE_TEST_SUITE_P(Hostile, AHugeDescription, ::testing::ValuesIn(kLongCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
