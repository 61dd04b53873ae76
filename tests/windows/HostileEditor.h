#pragma once

// The hostile editor (tests/hostile/) registered as "JED.App" for the
// platform to start for zimbrel.exe, and what the tests see of both.

// clang-format off
#include <windows.h>
// clang-format on

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ToolProcess.h"
#include "jedsim/com/tests/ServerProcess.h"

namespace e2e {

// How long the tool may take to end once asked, hung editor or not.
inline constexpr DWORD kPromptMs = 2000;
// Past kPromptMs, how long a tool that took the close surely takes to end
// even on a loaded machine.
inline constexpr DWORD kLostMs = 15000;

// The tool's visible top-level windows, by class and title.
std::string windowsOf(const ToolProcess& tool);
// Which of the tool's windows holds the mouse, if one does: a click on the
// frame goes to it instead.
std::string mouseCaptureOf(const ToolProcess& tool);

class HostileEditor : public ::testing::Test {
 protected:
  void SetUp() override;
  // The editor never outlives the case: told to die, and ended by force if
  // it does not.
  void TearDown() override;

  std::string level() const { return dir.file("level.json"); }
  std::string notesPath() const { return dir.file("notes.txt"); }
  std::string marker() const { return dir.file("die"); }

  // "JED.App" served by the hostile editor with these faults, started by
  // the platform when the tool asks for it.
  ::testing::AssertionResult registerEditor(const std::vector<std::string>& faults);

  // The lines the editor noted, one per fault acted on.
  bool noted(const std::string& prefix) const;
  ::testing::AssertionResult waitForNote(const std::string& prefix, DWORD timeoutMs = 20000);

  // The tool started against the editor, its window up; no fault met yet.
  ::testing::AssertionResult startTool();

  // The editor dies, as a crash ends it.
  void endEditor();

  // The tool's end within kPromptMs of `since`, with exit code 0. One that
  // misses it is given kLostMs more, to tell a slow machine (it ends late)
  // from a close the tool lost (it never ends).
  ::testing::AssertionResult endsPromptly(ULONGLONG since);

  comtest::TempDir dir;
  ToolProcess tool;
};

}  // namespace e2e
