// The engine's runs through the platform's COM, with the tool's own COM
// backend as the client: against jedsim.exe across processes, each saved
// level held to the one the Linux build saved; a large run against the
// in-process server, held to the same run on the model called directly;
// and the editor failing or ending at a call of a run across processes.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/Replicate.h"
#include "host/HostError.h"
#include "host/com/ComDispatch.h"
#include "host/com/ComErrors.h"
#include "jedsim/Editor.h"
#include "jedsim/com/ClassId.h"
#include "jedsim/com/tests/ComCalls.h"
#include "jedsim/com/tests/InprocClass.h"
#include "jedsim/com/tests/ServerProcess.h"
#include "tests/runs/Runs.h"
#include "text/Utf16.h"

namespace {

using runs::ArrayRun;

class ComRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    comtest::writeFile(level(), comtest::readFile(runs::levelPath()));
  }
  void TearDown() override { CoUninitialize(); }

  std::string level() const { return dir.file("level.json"); }
  std::string saved() const { return dir.file("saved.json"); }

  // A new application object of the class, from the server that context
  // names, behind the tool's COM backend.
  static host::ObjectRef create(DWORD context) {
    IDispatch* app = nullptr;
    const HRESULT hr = CoCreateInstance(jedsim::com::kClassId, nullptr, context, IID_IDispatch,
                                        reinterpret_cast<void**>(&app));
    EXPECT_EQ(hr, S_OK) << comtest::hex(hr);
    if (FAILED(hr)) return nullptr;
    return std::make_shared<host::com::ComDispatch>(app);
  }

  // The run against `app` as the tool makes it after its snapshot; the
  // application object is released at the end. The host error that stopped
  // the run, or nothing.
  static std::string replicate(host::ObjectRef app, const ArrayRun& run,
                               enginetest::RecordingWindow& window) {
    if (!app) return "no application object";
    engine::SharedState state;
    state.HostApp = host::JedApp(host::Object(std::move(app)));
    runs::prepare(runs::readJson(runs::levelPath()), run, state, window);
    try {
      engine::Replicate(state, window);
    } catch (const host::HostError& e) {
      return e.what();
    }
    return "";
  }

  // The same run on the model in this process, called directly; the level
  // it leaves, as saved.
  struct Direct {
    std::string error;
    nlohmann::json level;
    long calls = 0;
  };
  static Direct direct(const ArrayRun& run, long failAt = 0) {
    const auto editor = jedsim::Editor::load(runs::levelPath());
    editor->setFailAt(failAt);
    enginetest::RecordingWindow window;
    Direct d;
    d.error = replicate(editor->application(), run, window);
    d.level = nlohmann::json::parse(editor->toJson().dump());
    d.calls = editor->callCount();
    return d;
  }

  static const ArrayRun& circular() { return runs::arrayRuns()[2]; }

  comtest::TempDir dir;
};

TEST_F(ComRunTest, RunsAcrossProcessesSaveTheLevelsOfTheLinuxBuild) {
  for (const ArrayRun& run : runs::arrayRuns()) {
    SCOPED_TRACE(run.name);
    comtest::ServerProcess server;
    ASSERT_TRUE(server.start({level(), "--save", saved()}));
    enginetest::RecordingWindow window;
    EXPECT_EQ(replicate(create(CLSCTX_LOCAL_SERVER), run, window), "");
    EXPECT_EQ(window.caption, "DONE");
    DWORD code = 99;
    ASSERT_TRUE(server.stop(code));
    EXPECT_EQ(code, 0u) << server.output();
    // Translations bit for bit; rotations within one unit in the last place.
    const int ulps = run.arrayType == engine::kCircularArray ? 1 : 0;
    EXPECT_EQ(
        runs::difference(runs::readJson(saved()), runs::readJson(runs::expectedPath(run)), ulps),
        "");
  }
}

TEST_F(ComRunTest, LargeRunsInProcessLeaveWhatTheModelCalledDirectlyLeaves) {
  comtest::InprocClass dll;
  ASSERT_TRUE(dll.ok());
  const std::vector<ArrayRun> large{
      {"large rectangular",
       engine::kRectangularArray,
       12,
       10,
       {10.7, 0, 0},
       {0.1, -7.3, 1.15},
       0,
       0},
      {"large circular", engine::kCircularArray, 90, 1, {50, -20.5, 2}, {}, 2.5, 357.5},
  };
  for (const ArrayRun& run : large) {
    SCOPED_TRACE(run.name);
    comtest::InprocClass::setArguments("\"" + level() + "\" --save \"" + saved() + "\"");
    enginetest::RecordingWindow window;
    EXPECT_EQ(replicate(create(CLSCTX_INPROC_SERVER), run, window), "");
    EXPECT_EQ(window.caption, "DONE");
    // Saved as the client let go of its last object.
    const Direct want = direct(run);
    EXPECT_GT(want.calls, 30000);  // tens of thousands of calls through COM
    EXPECT_EQ(runs::difference(runs::readJson(saved()), want.level), "");
  }
}

TEST_F(ComRunTest, AnEditorFailingOrEndingMidRunAcrossProcesses) {
  const ArrayRun& run = circular();
  const long total = direct(run).calls;
  for (const long n : {1L, total / 2, total}) {
    SCOPED_TRACE("call " + std::to_string(n) + " of " + std::to_string(total));
    {
      // The call fails with the editor's description; the run stops there,
      // and what it made before stays, as on the model called directly.
      comtest::ServerProcess server;
      ASSERT_TRUE(server.start({level(), "--save", saved(), "--fail-at", std::to_string(n)}));
      enginetest::RecordingWindow window;
      const std::string error = replicate(create(CLSCTX_LOCAL_SERVER), run, window);
      const Direct want = direct(run, n);
      EXPECT_EQ(error, want.error);
      EXPECT_NE(error.find("failed on request"), std::string::npos) << error;
      EXPECT_EQ(window.caption, "WAIT");
      DWORD code = 99;
      ASSERT_TRUE(server.stop(code));
      EXPECT_EQ(code, 0u);
      EXPECT_EQ(runs::difference(runs::readJson(saved()), want.level), "");
      DeleteFileW(text::toWide(saved(), text::Mode::WellFormed).value().c_str());
    }
    {
      // The editor's process ends at the call: the tool hears of a closed
      // editor, and a new editor serves the next client at once.
      comtest::ServerProcess server;
      ASSERT_TRUE(server.start({level(), "--save", saved(), "--exit-at", std::to_string(n)}));
      enginetest::RecordingWindow window;
      // The call in flight fails (RPC_S_CALL_FAILED): the platform's text
      // for it, Wine's here.
      EXPECT_EQ(replicate(create(CLSCTX_LOCAL_SERVER), run, window), "RPC call failed");
      EXPECT_EQ(window.caption, "WAIT");
      DWORD code = 99;
      ASSERT_TRUE(server.waitForExit(code));
      EXPECT_EQ(code, 3u);
      EXPECT_EQ(GetFileAttributesW(text::toWide(saved(), text::Mode::WellFormed).value().c_str()),
                INVALID_FILE_ATTRIBUTES);
    }
  }
}

}  // namespace
