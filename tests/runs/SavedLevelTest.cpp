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
#include "tests/runs/WholeCopies.h"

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

// The check a level closed part way is held to: a finished run passes, and
// each way a copy can be left half made fails it.
TEST(WholeCopies, APartCopyOrADanglingAdjoinFailsTheCheck) {
  const nlohmann::json input = runs::readJson(runs::levelPath());
  const runs::ArrayRun& circular = runs::arrayRuns()[2];
  const nlohmann::json whole = runs::readJson(runs::expectedPath(circular));
  std::size_t copies = 0;
  ASSERT_TRUE(runs::holdsOnlyWholeCopies(input, whole, copies));
  // An arc that does not start at 0 has a copy at its start angle too.
  EXPECT_EQ(copies, 2u * static_cast<std::size_t>(circular.numU));
  ASSERT_TRUE(runs::holdsOnlyWholeCopies(input, input, copies));
  EXPECT_EQ(copies, 0u);

  const std::size_t last = whole["sectors"].size() - 1;
  struct Case {
    const char* what;
    void (*spoil)(nlohmann::json& sector);
  };
  const Case cases[] = {
      {"a vertex short", [](nlohmann::json& s) { s["vertices"].erase(s["vertices"].size() - 1); }},
      {"a surface short", [](nlohmann::json& s) { s["surfaces"].erase(s["surfaces"].size() - 1); }},
      {"a corner short",
       [](nlohmann::json& s) {
         auto& corners = s["surfaces"][0]["corners"];
         corners.erase(corners.size() - 1);
       }},
      {"an adjoin to a sector not there",
       [](nlohmann::json& s) {
         s["surfaces"][0]["adjoin"] = 999;
         s["surfaces"][0]["adjoinsurface"] = 0;
       }},
      {"an adjoin to a surface not there",
       [](nlohmann::json& s) {
         s["surfaces"][0]["adjoin"] = 0;
         s["surfaces"][0]["adjoinsurface"] = 999;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    nlohmann::json spoilt = whole;
    c.spoil(spoilt["sectors"][last]);
    EXPECT_FALSE(runs::holdsOnlyWholeCopies(input, spoilt, copies));
  }
}
