// zimbrel.exe leaves nothing of the platform's on its console when it ends:
// not after a normal run, and not after its editor went away in the middle
// of one. Under Wine the platform's error reports are lines on the process's
// standard error ("0124:err:ole:..."), which Wine writes unless told not to,
// to the one the process inherited on the Linux side: this program's, which
// CTest sends to a file this program reads back (ZIMBREL_ERRORS_FILE). Only
// the tool runs with Wine's lines on.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "RealInput.h"
#include "ToolProcess.h"
#include "jedsim/com/tests/ServerProcess.h"
#include "tests/runs/Runs.h"

namespace {

using ui::Control;

std::vector<std::string> linesWith(const std::string& text, const std::string& part) {
  std::vector<std::string> found;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.find(part) != std::string::npos) found.push_back(line);
  return found;
}

struct Case {
  const char* name;
  // Calls the editor answers before it ends by itself; 0: it serves on.
  int editorCalls;
};

class QuietEnd : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(e2e::registerStandIn(level())); }
  std::string level() const { return dir.file("level.json"); }
  comtest::TempDir dir;
};

TEST_F(QuietEnd, NoPlatformErrorLinesWhenTheToolEnds) {
  const char* errorsPath = std::getenv("ZIMBREL_ERRORS_FILE");
  ASSERT_NE(errorsPath, nullptr) << "run by CTest, standard error sent to that file";
  const std::vector<Case> cases = {
      {"a normal end", 0},
      // The tool makes 56 calls to start and refresh; the run's calls
      // follow, and the editor's process ends at the 75th.
      {"the editor ended in the middle of a run", 75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    comtest::ServerProcess editor;
    std::vector<std::string> args = {level(), "--save", dir.file("saved.json")};
    if (c.editorCalls > 0) {
      args.push_back("--exit-at");
      args.push_back(std::to_string(c.editorCalls));
    }
    ASSERT_TRUE(editor.start(args));
    const std::size_t before = comtest::readFile(errorsPath).size();
    {
      e2e::ToolProcess tool;
      // Wine's error lines on, as a user's console has them, and one line
      // per library loaded: proof that the file takes what Wine writes.
      SetEnvironmentVariableW(L"WINEDEBUG", L"fixme-all,+loaddll");
      const auto started = tool.start();
      SetEnvironmentVariableW(L"WINEDEBUG", L"-all");
      ASSERT_TRUE(started);
      ASSERT_TRUE(tool.waitForWindow());
      if (c.editorCalls > 0) {
        ASSERT_TRUE(tool.typeInto(Control::N1Box, "20"));
        ASSERT_TRUE(tool.click(Control::RepButton));
        HWND box = tool.waitForBox();
        ASSERT_NE(box, nullptr);
        SetForegroundWindow(box);
        ASSERT_TRUE(wintest::giveKeyboardTo(box));
        ASSERT_TRUE(wintest::xdotool("key Return"));
        ASSERT_TRUE(wintest::pumpUntil([&] { return !IsWindow(box); }));
      }
      ASSERT_TRUE(tool.closeWithKeys());
      DWORD code = 1;
      ASSERT_TRUE(tool.waitForExit(code));
      EXPECT_EQ(code, 0u);
    }
    DWORD code = 99;
    if (c.editorCalls > 0)
      EXPECT_TRUE(editor.waitForExit(code));
    else
      EXPECT_TRUE(editor.stop(code));
    const std::string written = comtest::readFile(errorsPath).substr(before);
    EXPECT_FALSE(linesWith(written, ":loaddll:").empty()) << "nothing of Wine's taken";
    const std::vector<std::string> reports = linesWith(written, ":err:");
    EXPECT_TRUE(reports.empty()) << reports.size() << " lines, the first: " << reports.front();
  }
  DWORD code = 1;
  ASSERT_TRUE(comtest::ServerProcess().run({"/UnregServer"}, code));
}

}  // namespace
