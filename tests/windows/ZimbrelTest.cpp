// zimbrel.exe against jedsim.exe through the platform's COM, made to work by
// the mouse and the keyboard of the X server, as a user under Wine works it.
// The cases run in this order; the last one kills the editor's process.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "RealInput.h"
#include "RegionalSettings.h"
#include "ToolProcess.h"
#include "ViewFixture.h"
#include "jedsim/com/tests/ServerProcess.h"
#include "tests/runs/Runs.h"
#include "ui/win32/DisplayScale.h"
#include "ui/win32/Wide.h"

namespace {

using ui::Control;

// The shortest decimal text that reads back as the same double.
std::string decimalText(double v) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, v).ptr;
  return std::string(text, end);
}

const runs::ArrayRun& runNamed(const std::string& name) {
  for (const runs::ArrayRun& r : runs::arrayRuns()) {
    if (name == r.name) return r;
  }
  throw std::runtime_error("no run " + name);
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(from, end - from);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    from = end + 1;
  }
  return lines;
}

bool startsWith(const std::string& s, const char* prefix) {
  return s.rfind(prefix, 0) == 0;
}

class ZimbrelExe : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(e2e::registerStandIn(level())); }

  std::string level() const { return dir.file("level.json"); }
  std::string saved() const { return dir.file("saved.json"); }
  std::string calls() const { return dir.file("calls.txt"); }
  std::vector<std::string> callLog() const { return linesOf(comtest::readFile(calls())); }

  ::testing::AssertionResult startEditor() {
    return editor.start({level(), "--save", saved(), "--log", calls()});
  }
  // Started: the window shown, and the editor's multiselection read (the
  // window shows before the editor has answered when reaching it takes a
  // while, as on a busy machine).
  ::testing::AssertionResult startTool() {
    if (auto started = tool.start(); !started) return started;
    if (auto shown = tool.waitForWindow(); !shown) return shown;
    for (auto [c, text] : {std::pair{Control::SectorText, "2 SECTORS"},
                           {Control::ThingText, "1 THING"},
                           {Control::LightText, "1 LIGHT"}}) {
      if (auto read = tool.waitForText(c, text); !read) return read;
    }
    return ::testing::AssertionSuccess();
  }

  // Every control of the tool's window stands at its place of the table at
  // the window's scale: the clicks that follow, at the controls' middles,
  // land on the scaled places.
  void expectTheTablesPlaces() const {
    const int dpi = ui::win32::dpiOf(tool.window());
    EXPECT_EQ(dpi, wintest::displayDpi());
    for (const ui::ControlSpec& s : ui::kControls) {
      RECT r;
      GetWindowRect(tool.control(s.id), &r);
      MapWindowPoints(nullptr, tool.window(), reinterpret_cast<POINT*>(&r), 2);
      const double k = dpi / 96.0;
      EXPECT_NEAR(r.left, s.left * k, 1.0) << s.name;
      EXPECT_NEAR(r.top, s.top * k, 1.0) << s.name;
      EXPECT_NEAR(r.right - r.left, s.width * k, 1.0) << s.name;
      EXPECT_NEAR(r.bottom - r.top, s.height * k, 1.0) << s.name;
    }
  }

  // The fields of a circular or rectangular run, typed in.
  void enterRun(const runs::ArrayRun& run, int copies) {
    expectTheTablesPlaces();
    const bool circular = run.arrayType == 3;
    ASSERT_TRUE(tool.click(circular ? Control::ArcButton : Control::GridButton));
    const Control shownByIt = circular ? Control::SABox : Control::N2Box;
    ASSERT_TRUE(wintest::pumpUntil([&] { return tool.shown(shownByIt); }));
    ASSERT_TRUE(tool.typeInto(Control::N1Box, std::to_string(copies)));
    ASSERT_TRUE(tool.typeInto(Control::XC1, decimalText(run.vec1.X)));
    ASSERT_TRUE(tool.typeInto(Control::YC1, decimalText(run.vec1.Y)));
    ASSERT_TRUE(tool.typeInto(Control::ZC1, decimalText(run.vec1.Z)));
    if (circular) {
      ASSERT_TRUE(tool.typeInto(Control::SABox, decimalText(run.startAngle)));
      ASSERT_TRUE(tool.typeInto(Control::EABox, decimalText(run.endAngle)));
      // Things are selected, so the option shows, checked as it starts.
      EXPECT_TRUE(tool.shown(Control::RotateCheckBox));
      EXPECT_EQ(SendMessageW(tool.control(Control::RotateCheckBox), BM_GETCHECK, 0, 0),
                BST_CHECKED);
    } else {
      ASSERT_TRUE(tool.typeInto(Control::N2Box, std::to_string(run.numV)));
      ASSERT_TRUE(tool.typeInto(Control::XC2, decimalText(run.vec2.X)));
      ASSERT_TRUE(tool.typeInto(Control::YC2, decimalText(run.vec2.Y)));
      ASSERT_TRUE(tool.typeInto(Control::ZC2, decimalText(run.vec2.Z)));
    }
  }

  // The array run to its end, the tool ended by DONE, the editor stopped:
  // its saved level is then the Linux build's for the same run.
  void runToTheEnd(const runs::ArrayRun& run) {
    ASSERT_TRUE(tool.click(Control::RepButton));
    ASSERT_TRUE(tool.waitForText(Control::RepButton, "DONE"));
    EXPECT_FALSE(tool.shown(Control::PBar));
    EXPECT_EQ(tool.boxesUp(), 0);
    ASSERT_TRUE(tool.click(Control::RepButton));
    DWORD code = 1;
    ASSERT_TRUE(tool.waitForExit(code));
    EXPECT_EQ(code, 0u);
    ASSERT_TRUE(editor.stop(code));
    const int ulps = run.arrayType == 3 ? 1 : 0;
    EXPECT_EQ(
        runs::difference(runs::readJson(saved()), runs::readJson(runs::expectedPath(run)), ulps),
        "");
  }

  // Closes the window by its keys: the program ends with code 0, and the
  // editor saves the level as it was.
  void closesLeavingTheLevelAsItWas() {
    ASSERT_TRUE(tool.closeWithKeys());
    DWORD code = 1;
    ASSERT_TRUE(tool.waitForExit(code));
    EXPECT_EQ(code, 0u);
    ASSERT_TRUE(editor.stop(code));
    EXPECT_EQ(runs::difference(runs::readJson(saved()), runs::readJson(runs::levelPath())), "");
  }

  comtest::TempDir dir;
  comtest::ServerProcess editor;
  e2e::ToolProcess tool;
};

TEST_F(ZimbrelExe, StartsWithTheEditorsMultiselection) {
  ASSERT_TRUE(startEditor());
  // Shows the counts of what is multiselected (startTool waits for them).
  ASSERT_TRUE(startTool());
  EXPECT_EQ(tool.text(Control::RepButton), "CREATE");
  EXPECT_EQ(tool.boxesUp(), 0);
  // Closing the window ends the program, with nothing made.
  closesLeavingTheLevelAsItWas();
}

TEST_F(ZimbrelExe, CircularArrayByMouseAndKeyboard) {
  const runs::ArrayRun& run = runNamed("circular");
  ASSERT_TRUE(startEditor());
  ASSERT_TRUE(startTool());
  enterRun(run, run.numU);
  runToTheEnd(run);
}

TEST_F(ZimbrelExe, RectangularArrayByMouseAndKeyboard) {
  const runs::ArrayRun& run = runNamed("rectangular");
  ASSERT_TRUE(startEditor());
  ASSERT_TRUE(startTool());
  enterRun(run, run.numU);
  runToTheEnd(run);
}

TEST_F(ZimbrelExe, ABadFieldIsReportedAndGetsTheFocus) {
  ASSERT_TRUE(startEditor());
  ASSERT_TRUE(startTool());
  ASSERT_TRUE(tool.typeInto(Control::YC1, "1.2.3"));
  ASSERT_TRUE(tool.click(Control::RepButton));
  HWND box = tool.waitForBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(wintest::messageBoxText(box), L"INVALID U-OFFSET Y COORDINATE");
  ASSERT_TRUE(e2e::closeBoxWithKey(box, "Return"));
  EXPECT_TRUE(wintest::pumpUntil([&] { return tool.focus() == tool.control(Control::YC1); }));
  DWORD from = 1, to = 0;
  SendMessageW(tool.control(Control::YC1), EM_GETSEL, reinterpret_cast<WPARAM>(&from),
               reinterpret_cast<LPARAM>(&to));
  EXPECT_EQ(from, 0u);
  EXPECT_EQ(to, 5u);
  EXPECT_EQ(tool.text(Control::RepButton), "CREATE");
}

// The user's decimal character changed by another program while the tool
// runs, as the regional settings page changes it: the next CREATE reads the
// coordinates with the character in force then, and so after a change back.
TEST_F(ZimbrelExe, TheNextCreateReadsWithTheDecimalCharacterAnotherProgramSet) {
  e2e::UserDecimalSetting setting;
  ASSERT_TRUE(setting.set(L","));
  ASSERT_TRUE(startEditor());
  ASSERT_TRUE(startTool());
  // The Y field stays bad: a box naming it says that the X field was taken,
  // one naming X that the X field was refused.
  ASSERT_TRUE(tool.typeInto(Control::YC1, "x"));
  const std::wstring refused = L"INVALID U-OFFSET X COORDINATE";
  const std::wstring taken = L"INVALID U-OFFSET Y COORDINATE";
  struct Case {
    const wchar_t* changedTo;  // none: as it stands
    const char* typed;
    const std::wstring& box;
  };
  const Case cases[] = {
      {nullptr, "1,5", taken}, {nullptr, "1.5", refused}, {L".", "1,5", refused},
      {nullptr, "1.5", taken}, {L",", "1.5", refused},    {nullptr, "1,5", taken},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    if (c.changedTo) {
      ASSERT_TRUE(setting.set(c.changedTo));
    }
    ASSERT_TRUE(tool.typeInto(Control::XC1, c.typed));
    ASSERT_TRUE(tool.click(Control::RepButton));
    HWND box = tool.waitForBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(wintest::messageBoxText(box), c.box);
    ASSERT_TRUE(e2e::closeBoxWithKey(box, "Return"));
  }
  EXPECT_EQ(tool.text(Control::RepButton), "CREATE");
  closesLeavingTheLevelAsItWas();
}

TEST_F(ZimbrelExe, WithoutTheEditorOneMessageAndTheProgramEnds) {
  DWORD code = 1;
  ASSERT_TRUE(comtest::ServerProcess().run({"/UnregServer"}, code));
  ASSERT_TRUE(tool.start());
  HWND box = tool.waitForBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(wintest::messageBoxText(box), L"START JED (v8.5+) BEFORE USE");
  // The window is never shown.
  EXPECT_EQ(FindWindowW(L"TForm1", nullptr) == nullptr ||
                !IsWindowVisible(FindWindowW(L"TForm1", nullptr)),
            true);
  ASSERT_TRUE(e2e::closeBoxWithKey(box, "Return"));
  ASSERT_TRUE(tool.waitForExit(code));
  EXPECT_EQ(code, 0u);
}

// COM runs the window's messages while it waits for the editor: a click on
// REFRESH during the run waits for the run and is then taken once.
TEST_F(ZimbrelExe, AClickDuringTheRunIsTakenOnceAfterIt) {
  const runs::ArrayRun& run = runNamed("circular");
  ASSERT_TRUE(startEditor());
  ASSERT_TRUE(startTool());
  const std::vector<std::string> startUp = callLog();
  std::size_t snapshotStart = 0;
  while (snapshotStart < startUp.size() && !startsWith(startUp[snapshotStart], "JedApp.MapMode"))
    ++snapshotStart;
  ASSERT_LT(snapshotStart, startUp.size());
  const std::vector<std::string> snapshot(startUp.begin() + static_cast<long>(snapshotStart),
                                          startUp.end());
  // Enough copies that the run lasts some seconds.
  enterRun(run, 20);
  ASSERT_TRUE(tool.click(Control::RepButton));
  ASSERT_TRUE(tool.waitForText(Control::RepButton, "WAIT"));
  ASSERT_TRUE(tool.click(Control::RefreshButton));
  // The click reached the window while the run went on.
  ASSERT_EQ(tool.text(Control::RepButton), "WAIT");
  ASSERT_TRUE(tool.waitForText(Control::RepButton, "DONE"));
  // The snapshot of REFRESH follows the run's last call.
  const auto endsWithTheSnapshot = [&](const std::vector<std::string>& log) {
    return log.size() > startUp.size() + snapshot.size() &&
           std::equal(snapshot.begin(), snapshot.end(),
                      log.end() - static_cast<long>(snapshot.size()));
  };
  EXPECT_TRUE(wintest::pumpUntil([&] { return endsWithTheSnapshot(callLog()); }));
  const std::vector<std::string> all = callLog();
  ASSERT_GT(all.size(), startUp.size() + snapshot.size());
  // The run, then one snapshot whole, and nothing of a snapshot within the run.
  const std::vector<std::string> tail(all.end() - static_cast<long>(snapshot.size()), all.end());
  EXPECT_EQ(tail, snapshot);
  for (std::size_t i = startUp.size(); i < all.size() - snapshot.size(); ++i)
    ASSERT_FALSE(startsWith(all[i], "JedApp.NMultiSelected")) << "line " << i << ": " << all[i];
  EXPECT_EQ(tool.boxesUp(), 0);
  ASSERT_TRUE(tool.click(Control::RepButton));
  DWORD code = 1;
  ASSERT_TRUE(tool.waitForExit(code));
  EXPECT_EQ(code, 0u);
}

// Killed in the middle of a run, the editor is gone for good: one error
// report, and the window stays with its button at WAIT until closed. Wine
// makes no new objects after this until its session ends: the last case.
TEST_F(ZimbrelExe, ZzTheEditorKilledMidRunGivesOneReportAndTheWindowStays) {
  const runs::ArrayRun& run = runNamed("circular");
  ASSERT_TRUE(startEditor());
  ASSERT_TRUE(startTool());
  const std::size_t startUpCalls = callLog().size();
  enterRun(run, 20);
  ASSERT_TRUE(tool.click(Control::RepButton));
  ASSERT_TRUE(tool.waitForText(Control::RepButton, "WAIT"));
  ASSERT_TRUE(wintest::pumpUntil([&] { return callLog().size() > startUpCalls + 100; }));
  editor.kill();
  HWND box = tool.waitForBox();
  ASSERT_NE(box, nullptr);
  // The platform's text for the code of the call that found the editor gone
  // (Wine's texts): the call in flight when it was killed, or the next one.
  EXPECT_TRUE(e2e::isEditorGoneReport(wintest::messageBoxText(box)))
      << ui::win32::narrow(wintest::messageBoxText(box));
  ASSERT_TRUE(e2e::closeBoxWithKey(box, "Return"));
  // No second report follows, and the window stays as the failure left it.
  EXPECT_FALSE(wintest::pumpUntil([&] { return tool.boxesUp() > 0; }, 1500));
  EXPECT_TRUE(tool.running());
  EXPECT_TRUE(IsWindowVisible(tool.window()));
  EXPECT_EQ(tool.text(Control::RepButton), "WAIT");
  // Released now, WAIT does nothing.
  ASSERT_TRUE(tool.click(Control::RepButton));
  EXPECT_FALSE(wintest::pumpUntil([&] { return tool.boxesUp() > 0 || !tool.running(); }, 1000));
  ASSERT_TRUE(tool.closeWithKeys());
  DWORD code = 1;
  ASSERT_TRUE(tool.waitForExit(code));
  EXPECT_EQ(code, 0u);
}

}  // namespace
