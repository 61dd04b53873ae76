// The Linux build's runs in process, against the levels it saved when the
// expected levels were made: the reference that the Windows build's runs
// through COM are held to. ZIMBREL_UPDATE_EXPECTED=1 writes them afresh
// (after a deliberate change to what a run makes).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>

#include "engine/Replicate.h"
#include "jedsim/Editor.h"
#include "tests/runs/Runs.h"

namespace {

TEST(SavedLevels, EveryRunSavesTheExpectedLevel) {
  const nlohmann::json level = runs::readJson(runs::levelPath());
  for (const runs::ArrayRun& run : runs::arrayRuns()) {
    SCOPED_TRACE(run.name);
    const auto editor = jedsim::Editor::load(runs::levelPath());
    engine::SharedState state;
    enginetest::RecordingWindow window;
    state.HostApp = host::JedApp(host::Object(editor->application()));
    runs::prepare(level, run, state, window);
    engine::Replicate(state, window);
    EXPECT_EQ(window.caption, "DONE");
    state.HostApp.reset();

    const nlohmann::json saved = editor->toJson();
    // Every position copied both rooms: the run did what its name says.
    const std::size_t positions =
        static_cast<std::size_t>(run.numU) * static_cast<std::size_t>(state.NumV) - 1 +
        (run.startAngle > 0 ? 1 : 0);
    EXPECT_EQ(saved["sectors"].size(), level["sectors"].size() + 2 * positions);
    if (std::getenv("ZIMBREL_UPDATE_EXPECTED"))
      std::ofstream(runs::expectedPath(run), std::ios::binary) << saved.dump(2) << "\n";
      // The Windows build's model and engine, in process: rotations may differ
      // from the Linux build's in the last place.
#ifdef _WIN32
    const int ulps = run.arrayType == engine::kCircularArray ? 1 : 0;
#else
    const int ulps = 0;
#endif
    EXPECT_EQ(runs::difference(saved, runs::readJson(runs::expectedPath(run)), ulps), "");
  }
}

// The allowance for the Windows build's rotations, in units in the last
// place, also across zero.
TEST(SavedLevels, TheComparisonCountsUnitsInTheLastPlace) {
  const double tiny = std::numeric_limits<double>::denorm_min();
  struct Case {
    double got, want;
    int ulps;
    bool same;
  };
  // clang-format off
  const Case cases[] = {
      {1.0, std::nextafter(1.0, 2.0), 0, false},
      {1.0, std::nextafter(1.0, 2.0), 1, true},
      {1.0, std::nextafter(std::nextafter(1.0, 2.0), 2.0), 1, false},
      {0.0, -0.0, 0, true},
      {tiny, -tiny, 1, false},  // two apart, through zero
      {tiny, -tiny, 2, true},
      {-0.0, tiny, 1, true},
      {1.0, -1.0, 1, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.got) + " vs " + std::to_string(c.want));
    EXPECT_EQ(runs::difference(nlohmann::json(c.got), nlohmann::json(c.want), c.ulps).empty(),
              c.same);
  }
}

}  // namespace
