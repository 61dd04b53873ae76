// A 40-copy ring closed by its close box part way, against jedsim.exe
// registered as "JED.App" and started by the platform for the tool, worked
// by the X server's mouse: the run stops at the end of the item in hand, the
// tool lets go of the editor and ends, the editor then ends by itself and
// saves a level that holds whole copies only.

// clang-format off
#include <windows.h>
// clang-format on

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "RealInput.h"
#include "ToolProcess.h"
#include "jedsim/com/tests/ServerProcess.h"
#include "tests/runs/Runs.h"
#include "tests/runs/WholeCopies.h"

namespace {

using ui::Control;

// Past the end of the item in hand, the tool has this long to let go of
// the editor and end.
constexpr ULONGLONG kEndAfterItemMs = 500;
// How long the editor, once its last client has gone, may take to end.
constexpr DWORD kEditorEndsMs = 20000;

std::vector<DWORD> standInProcesses() {
  return e2e::processesNamed(L"jedsim.exe");
}

int countOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct Moment {
  const char* name;
  int sectorsStarted;  // closed once the editor has been asked for this many
  // Clicked first, input held back by the run.
  std::vector<Control> clicksFirst;
};

class CloseDuringTheRun : public ::testing::TestWithParam<Moment> {
 protected:
  void TearDown() override {
    for (DWORD id : standInProcesses()) {
      if (HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id)) {
        TerminateProcess(p, 9);
        WaitForSingleObject(p, 5000);
        CloseHandle(p);
      }
    }
  }

  // jedsim.exe as the platform starts it for the tool: with the level, the
  // place to save it and its call log.
  ::testing::AssertionResult registerStandIn() {
    comtest::writeFile(level(), comtest::readFile(runs::levelPath()));
    DWORD code = 1;
    if (!comtest::ServerProcess().run({level(), "--save", saved(), "--log", calls(), "/RegServer"},
                                      code))
      return ::testing::AssertionFailure() << "jedsim.exe /RegServer did not run";
    if (code != 0)
      return ::testing::AssertionFailure() << "jedsim.exe /RegServer ended with " << code;
    return ::testing::AssertionSuccess();
  }

  std::string level() const { return dir.file("level.json"); }
  std::string saved() const { return dir.file("saved.json"); }
  std::string calls() const { return dir.file("calls.txt"); }
  int sectorsAsked() const { return countOf(comtest::readFile(calls()), ".AddSector"); }

  comtest::TempDir dir;
  e2e::ToolProcess tool;
};

TEST_P(CloseDuringTheRun, StopsAfterTheItemInHandAndTheEditorEndsWithWholeCopies) {
  const Moment& m = GetParam();
  ASSERT_TRUE(registerStandIn());
  ASSERT_TRUE(tool.start());
  ASSERT_TRUE(tool.waitForWindow());
  ASSERT_TRUE(tool.waitForText(Control::LightText, "1 LIGHT"));
  ASSERT_EQ(standInProcesses().size(), 1u) << "the platform started no editor";
  ASSERT_TRUE(tool.click(Control::ArcButton));
  ASSERT_TRUE(wintest::pumpUntil([&] { return tool.shown(Control::SABox); }));
  ASSERT_TRUE(tool.typeInto(Control::N1Box, "40"));
  ASSERT_TRUE(tool.typeInto(Control::XC1, "512"));
  ASSERT_TRUE(tool.click(Control::RepButton));

  // The time each sector copy took, from the editor's log: the longest one
  // bounds what the tool may take to finish the one in hand.
  ULONGLONG longestItem = 0;
  ULONGLONG last = GetTickCount64();
  int seen = 0;
  ASSERT_TRUE(wintest::pumpUntil(
      [&] {
        const int now = sectorsAsked();
        if (now > seen) {
          const ULONGLONG t = GetTickCount64();
          if (seen > 0) longestItem = std::max(longestItem, (t - last) / (now - seen));
          last = t;
          seen = now;
        }
        return seen >= m.sectorsStarted;
      },
      240000))
      << "the run did not reach sector " << m.sectorsStarted;
  for (Control first : m.clicksFirst) ASSERT_TRUE(tool.click(first)) << ui::spec(first).name;
  const int askedBefore = sectorsAsked();
  ASSERT_TRUE(tool.clickCloseBox());
  const ULONGLONG asked = GetTickCount64();
  DWORD code = 1;
  ASSERT_TRUE(tool.waitForExit(code, 60000));
  const ULONGLONG took = GetTickCount64() - asked;
  EXPECT_EQ(code, 0u);
  std::printf("[ %s ] sector copies took up to %llu ms; the tool ended %llu ms after the close\n",
              m.name, longestItem, took);
  // The item in hand is finished; none is started after it.
  EXPECT_LE(sectorsAsked(), askedBefore + 1);
  // With the first sector in hand no copy's time is known yet. The one in
  // hand may take longer than those before it on a loaded machine: twice
  // the longest seen.
  if (seen > 1) {
    EXPECT_LE(took, 2 * longestItem + kEndAfterItemMs);
  }

  // The editor's last client is gone: it ends on its own, and saves.
  ASSERT_TRUE(wintest::pumpUntil([] { return standInProcesses().empty(); }, kEditorEndsMs))
      << "jedsim.exe still running " << kEditorEndsMs << " ms after the tool ended";
  std::size_t copies = 0;
  EXPECT_TRUE(runs::holdsOnlyWholeCopies(runs::readJson(level()), runs::readJson(saved()), copies));
  EXPECT_GE(copies, static_cast<std::size_t>(m.sectorsStarted));
  EXPECT_LT(copies, 2u * 39u);
}

// The first sector of the first copy, a few copies in, one well into the
// run after clicks that the run holds back, half way after a click in an
// edit, and late in the run.
const Moment kMoments[] = {
    {"FirstSector", 1, {}},
    {"FourthCopy", 7, {}},
    {"AfterClicks", 12, {Control::RefreshButton, Control::GridButton}},
    {"HalfWay", 39, {Control::XC1}},
    {"LateInTheRun", 60, {}},
};

INSTANTIATE_TEST_SUITE_P(Ring, CloseDuringTheRun, ::testing::ValuesIn(kMoments),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
