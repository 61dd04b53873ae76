// zimbrel.exe while its start-up waits on the editor (hostile_editor.exe,
// started by the platform from its registration as "JED.App"): a server
// that starts but never registers its class, so that the platform's
// activation hangs, and an editor slow to say its version. The window shown
// meanwhile is in its start state, takes its close at once, and keeps what
// the user types for when start-up is through. A server that ends before it
// registers still gets the user the start message.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "HostileEditor.h"
#include "RealInput.h"
#include "ui/win32/Wide.h"

namespace {

using e2e::HostileEditor;
using e2e::windowsOf;
using ui::Control;

// The linear layout with the start texts: no field of another type shown.
::testing::AssertionResult inTheStartState(const e2e::ToolProcess& tool) {
  std::string wrong;
  for (Control c :
       {Control::VText, Control::N2Box, Control::C2Text, Control::X2Text, Control::Y2Text,
        Control::Z2Text, Control::XC2, Control::YC2, Control::ZC2, Control::SAText, Control::EAText,
        Control::SABox, Control::EABox, Control::RotateCheckBox, Control::RotateText}) {
    if (tool.shown(c)) wrong += std::string(" shown: ") + ui::spec(c).name;
  }
  for (Control c : {Control::N1Box, Control::XC1, Control::YC1, Control::ZC1, Control::C1Text,
                    Control::RepButton, Control::RefreshButton, Control::SGrid}) {
    if (!tool.shown(c)) wrong += std::string(" hidden: ") + ui::spec(c).name;
  }
  for (auto [c, text] : {std::pair{Control::C1Text, "U OFFSETS"},
                         {Control::RepButton, "CREATE"},
                         {Control::SectorText, "0 SECTORS"},
                         {Control::N1Box, "1"},
                         {Control::XC1, "0"}}) {
    if (tool.text(c) != text)
      wrong += std::string(" ") + ui::spec(c).name + " \"" + tool.text(c) + "\"";
  }
  if (wrong.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "not the start state:" << wrong;
}

// What a task list or a script does to end a program without force
// (taskkill without /F): a close message posted to its windows. True once
// taskkill has done so.
bool askToEndWithoutForce(DWORD processId) {
  std::wstring line = L"taskkill.exe /pid " + std::to_wstring(processId);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return false;
  const bool ended = wintest::pumpUntil(
      [&] { return WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0; }, wintest::kPatience);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return ended && code == 0;
}

enum class Closing { CloseBox, TaskKill };

struct HungCase {
  const char* name;
  Closing closing;
};

const HungCase kHungCases[] = {
    {"CloseBox", Closing::CloseBox},
    {"TaskKill", Closing::TaskKill},
};

void PrintTo(const HungCase& c, std::ostream* out) {
  *out << c.name;
}

class AHungActivation : public HostileEditor, public ::testing::WithParamInterface<HungCase> {};

TEST_P(AHungActivation, ShowsTheStartStateAndEndsAtOnceWhenClosed) {
  ASSERT_TRUE(registerEditor({"--never-serve"}));
  ASSERT_TRUE(tool.start());
  ASSERT_TRUE(waitForNote("never serving"));
  // Shown after a second of waiting; ten is far more.
  ASSERT_TRUE(tool.waitForWindow(10000)) << windowsOf(tool);
  EXPECT_TRUE(inTheStartState(tool));
  ULONGLONG asked = 0;
  if (GetParam().closing == Closing::CloseBox) {
    ASSERT_TRUE(tool.clickCloseBox());
    asked = GetTickCount64();
  } else {
    ASSERT_TRUE(askToEndWithoutForce(tool.processId()));
    asked = GetTickCount64();
  }
  EXPECT_TRUE(endsPromptly(asked));
  EXPECT_EQ(tool.boxesUp(), 0);
}

INSTANTIATE_TEST_SUITE_P(Hostile, AHungActivation, ::testing::ValuesIn(kHungCases),
                         [](const auto& row) { return std::string(row.param.name); });

// An editor that takes its time to say its version (ms); long enough for
// the window to be shown and typed into before start-up is through.
class ASlowStartUp : public HostileEditor, public ::testing::WithParamInterface<int> {};

TEST_P(ASlowStartUp, ShowsTheStartStateAndKeepsWhatIsTypedMeanwhile) {
  ASSERT_TRUE(registerEditor({"--slow", "Version=" + std::to_string(GetParam())}));
  ASSERT_TRUE(tool.start());
  ASSERT_TRUE(waitForNote("slow Version#1"));
  ASSERT_TRUE(tool.waitForWindow(10000)) << windowsOf(tool);
  EXPECT_TRUE(inTheStartState(tool));
  // A click into XC1, its text selected from the keyboard and a number
  // typed over it, in one go while the tool still waits.
  ASSERT_TRUE(wintest::giveKeyboardTo(tool.window()));
  ASSERT_TRUE(wintest::xdotool(wintest::moveTo(wintest::screenPoint(tool.control(Control::XC1))) +
                               " click 1 key End shift+Home type --delay 5 -- 64"));
  ASSERT_NE(tool.text(Control::LightText), "1 LIGHT")
      << "start-up was through before the typing: nothing was typed while it waited";
  ASSERT_TRUE(tool.waitForText(Control::LightText, "1 LIGHT", 60000));
  EXPECT_TRUE(tool.waitForText(Control::XC1, "64", 20000));
  EXPECT_EQ(tool.focus(), tool.control(Control::XC1));
  EXPECT_EQ(tool.boxesUp(), 0);
  ASSERT_TRUE(tool.clickCloseBox());
  DWORD code = 1;
  ASSERT_TRUE(tool.waitForExit(code));
  EXPECT_EQ(code, 0u);
}

INSTANTIATE_TEST_SUITE_P(Hostile, ASlowStartUp, ::testing::Values(8000),
                         [](const auto& row) { return std::to_string(row.param) + "ms"; });

// A server that ends at once, never registering its class (a switch it
// refuses): the activation genuinely fails, and the user is told so.
class AFailedActivation : public HostileEditor, public ::testing::WithParamInterface<int> {};

TEST_P(AFailedActivation, StillSaysToStartTheEditor) {
  ASSERT_TRUE(registerEditor({"--slow", "Version=never"}));
  ASSERT_TRUE(tool.start());
  HWND box = tool.waitForBox(static_cast<DWORD>(GetParam()));
  ASSERT_NE(box, nullptr) << windowsOf(tool);
  EXPECT_EQ(wintest::messageBoxText(box), L"START JED (v8.5+) BEFORE USE");
  ASSERT_TRUE(e2e::closeBoxWithKey(box, "Return"));
  DWORD code = 1;
  ASSERT_TRUE(tool.waitForExit(code));
  EXPECT_EQ(code, 0u);
}

// Told within a minute, however loaded the machine.
INSTANTIATE_TEST_SUITE_P(Hostile, AFailedActivation, ::testing::Values(60000),
                         [](const auto&) { return std::string("ServerEndsAtOnce"); });

}  // namespace
