// The editor's process killed in the middle of a run, as a crash would end
// it: the run stops at the next call with the report of a closed editor,
// and the tool's handles go without a hang. Wine then refuses new
// creations of the class until its session ends, which the script that
// runs this program does (crash-test.sh), alone.

#include <gtest/gtest.h>

#include "engine/Replicate.h"
#include "host/HostError.h"
#include "host/com/ComDispatch.h"
#include "host/com/ComErrors.h"
#include "jedsim/com/ClassId.h"
#include "jedsim/com/tests/ComCalls.h"
#include "jedsim/com/tests/ServerProcess.h"
#include "tests/runs/Runs.h"

namespace {

// Kills the editor once the first copy position is done.
class KillingWindow : public enginetest::RecordingWindow {
 public:
  explicit KillingWindow(comtest::ServerProcess& server) : server_(server) {}
  void stepProgress() override {
    RecordingWindow::stepProgress();
    if (steps == 1) server_.kill();
  }

 private:
  comtest::ServerProcess& server_;
};

TEST(Crash, AKilledEditorEndsTheRunWithTheClosedEditorReport) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  {
    comtest::TempDir dir;
    comtest::writeFile(dir.file("level.json"), comtest::readFile(runs::levelPath()));
    comtest::ServerProcess server;
    ASSERT_TRUE(server.start({dir.file("level.json")}));
    IDispatch* app = nullptr;
    ASSERT_EQ(CoCreateInstance(jedsim::com::kClassId, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(&app)),
              S_OK);
    KillingWindow window(server);
    std::string error;
    {
      engine::SharedState state;
      state.HostApp = host::JedApp(host::Object(std::make_shared<host::com::ComDispatch>(app)));
      runs::prepare(runs::readJson(runs::levelPath()), runs::arrayRuns()[2], state, window);
      try {
        engine::Replicate(state, window);
      } catch (const host::HostError& e) {
        error = e.what();
      }
    }  // the tool's last handle released towards a dead editor
    EXPECT_EQ(window.steps, 1);
    // The next call finds no server (RPC_S_SERVER_UNAVAILABLE): the
    // platform's text for it, Wine's here.
    EXPECT_EQ(error, "RPC server unavailable");
    EXPECT_EQ(window.caption, "WAIT");
    EXPECT_FALSE(server.running());
  }
  CoUninitialize();
}

}  // namespace
