/*
 * Supplies what the run tests share: the table of runs, the paths and reading of the level files,
 * the state a run starts from, and the comparison of two levels. A test hands the level and one
 * run to prepare, then starts the engine on the filled state and window. prepare does not set
 * state.HostApp, so the tests assign it themselves before the engine starts. The comparison walks
 * both JSON trees together and stops at the first mismatch.
 */
#include "tests/runs/Runs.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

namespace runs {
namespace {

using nlohmann::json;

// Distance in units in the last place between two doubles, counted through
// zero: the bit patterns laid on one line, negatives below, where +0 and -0
// are one point.
std::uint64_t ulpsBetween(double a, double b) {
  auto onTheLine = [](double x) {
    std::int64_t i = 0;
    std::memcpy(&i, &x, sizeof x);
    // The smallest positive double has pattern 1; its negative has min + 1, which becomes min -
    // (min + 1) = -1, so the two lie 2 apart.
    return i < 0 ? std::numeric_limits<std::int64_t>::min() - i : i;
  };
  const std::int64_t ia = onTheLine(a), ib = onTheLine(b);
  // Subtracted as unsigned, since two huge values of opposite sign lie further apart than a signed
  // 64-bit number can hold.
  return ia > ib ? static_cast<std::uint64_t>(ia) - static_cast<std::uint64_t>(ib)
                 : static_cast<std::uint64_t>(ib) - static_cast<std::uint64_t>(ia);
}

std::string compare(const json& got, const json& want, int ulps, const std::string& at) {
  if (got.is_number_float() || want.is_number_float()) {
    if (!got.is_number() || !want.is_number()) return at + ": " + got.dump() + " vs " + want.dump();
    const double g = got.get<double>(), w = want.get<double>();
    // An integer 1 against a real 1.0 counts as a difference, whatever the allowance.
    if (got.type() != want.type() || ulpsBetween(g, w) > static_cast<std::uint64_t>(ulps)) {
      std::ostringstream s;
      s.precision(17);
      s << at << ": " << g << " vs " << w;
      return s.str();
    }
    return "";
  }
  // Must come before the type check: the parser stores 5 as unsigned while a program's int 5 is
  // signed, and == still finds them equal.
  if (got.is_number() && want.is_number())  // integers, signed or not
    return got == want ? "" : at + ": " + got.dump() + " vs " + want.dump();
  if (got.type() != want.type()) return at + ": " + got.dump() + " vs " + want.dump();
  if (got.is_object()) {
    for (auto it = want.begin(); it != want.end(); ++it) {
      if (!got.contains(it.key())) return at + "." + it.key() + " missing";
      if (auto d = compare(got[it.key()], *it, ulps, at + "." + it.key()); !d.empty()) return d;
    }
    // Each expected key was found above, so unequal sizes can only mean extra members in got.
    if (got.size() != want.size()) return at + ": more members than expected";
    return "";
  }
  if (got.is_array()) {
    if (got.size() != want.size())
      return at + ": " + std::to_string(got.size()) + " items, expected " +
             std::to_string(want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
      if (auto d = compare(got[i], want[i], ulps, at + "[" + std::to_string(i) + "]"); !d.empty())
        return d;
    return "";
  }
  return got == want ? "" : at + ": " + got.dump() + " vs " + want.dump();
}

}  // namespace

// The order matters: the crash test takes entry 2 as its circular run.
const std::vector<ArrayRun>& arrayRuns() {
  // Offsets and angles whose decimal texts are not exact in binary, so a
  // reading at another precision or a sum in another order shows.
  static const std::vector<ArrayRun> runs{
      {"linear", engine::kLinearArray, 3, 1, {16.1, 0.3, -2.05}, {}, 0, 0},
      {"rectangular", engine::kRectangularArray, 2, 3, {10.7, 0, 0}, {0.1, -7.3, 1.15}, 0, 0},
      {"circular", engine::kCircularArray, 3, 1, {50, -20.5, 2}, {}, 45, 180},
      // Angles off the quarter turns, where cosine and sine of two libraries
      // part most easily; the start above 0 adds the copy at the start.
      {"circular-uneven", engine::kCircularArray, 7, 1, {-3.3, 7.1, 0.4}, {}, 12.5, 347.5},
  };
  return runs;
}

json readJson(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot read");
  return json::parse(in);
}

std::string levelPath() {
  return RUNS_LEVELS_DIR "/three-rooms.json";
}

// The run's name is also the file's stem, so renaming a run means renaming its expected level.
std::string expectedPath(const ArrayRun& run) {
  return std::string(RUNS_EXPECTED_DIR) + "/" + run.name + ".json";
}

void prepare(const json& level, const ArrayRun& run, engine::SharedState& state,
             enginetest::RecordingWindow& window) {
  const json& selection = level.at("selection");
  const auto sectors = selection.at("sectors").get<std::vector<std::int32_t>>();
  state.NumSC = static_cast<std::int32_t>(sectors.size());
  state.NumTH = static_cast<std::int32_t>(selection.at("things").size());
  state.NumLT = static_cast<std::int32_t>(selection.at("lights").size());
  window.pairs.clear();
  for (std::size_t k = 0; k < sectors.size(); ++k) {
    const json& surfaces =
        level.at("sectors").at(static_cast<std::size_t>(sectors[k])).at("surfaces");
    for (std::size_t s = 0; s < surfaces.size(); ++s) {
      const auto adjoin = surfaces[s].at("adjoin").get<std::int32_t>();
      // A pair holds the position in the selection, not the sector's number: with sectors 4 and 7
      // selected, surface 2 of sector 7 adjoined to 4 gives (1, 2). A negative adjoin matches
      // nothing.
      for (std::int32_t selected : sectors)
        if (adjoin >= 0 && adjoin == selected)
          window.pairs.push_back({static_cast<std::int32_t>(k), static_cast<std::int32_t>(s)});
    }
  }
  state.ArrayType = run.arrayType;
  state.NumU = run.numU;
  // The saved-level test counts positions from this value: 2 * 3 - 1 = 5 for the rectangular run,
  // 3 * 1 - 1 = 2 for the linear one.
  state.NumV = run.arrayType == engine::kRectangularArray ? run.numV : 1;
  state.Vec1 = run.vec1;
  state.Vec2 = run.vec2;
  state.StartAngle = run.startAngle;
  state.EndAngle = run.endAngle;
  window.rotate = true;
}

std::string difference(const json& got, const json& want, int ulps) {
  return compare(got, want, ulps, "level");
}

}  // namespace runs
