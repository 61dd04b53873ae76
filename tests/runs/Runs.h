#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/SharedState.h"
#include "engine/tests/Recording.h"

// The array runs that every build makes on the same level, whatever the path
// to the editor: in process on Linux, through the platform's COM on Windows
// (across processes and in process). Each saved level is compared with the
// one the Linux build saved for the same run, kept under expected/.
namespace runs {

struct ArrayRun {
  const char* name;
  std::int32_t arrayType;
  std::int32_t numU, numV;
  engine::Point3 vec1, vec2;
  double startAngle, endAngle;
};

// Linear, rectangular and two circular runs over the level three-rooms.json:
// rooms 0 and 1 selected and adjoined, thing 0 and light 0 selected.
const std::vector<ArrayRun>& arrayRuns();

nlohmann::json readJson(const std::string& path);
// The fixture level, and the path of the level a run is expected to save.
std::string levelPath();
std::string expectedPath(const ArrayRun& run);

// The shared state and window as the tool leaves them after its snapshot of
// `level` and the checks of the run's fields: the counts of the level's
// multiselections and its adjoin pairs (the surfaces of selected sectors
// adjoined to selected sectors, in selection order).
void prepare(const nlohmann::json& level, const ArrayRun& run, engine::SharedState& state,
             enginetest::RecordingWindow& window);

// Nothing when the levels are the same, else where they first differ.
// Reals may differ by up to `ulps` units in the last place.
std::string difference(const nlohmann::json& got, const nlohmann::json& want, int ulps = 0);

}  // namespace runs
