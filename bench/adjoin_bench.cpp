// The adjoin key (SendKey(0, 65) in surface mode) over copies that all
// stand on one spot, as an array at a zero offset makes them: the time of a
// key must not grow with the number of coincident walls.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "host/JedObjects.h"
#include "host/Object.h"
#include "jedsim/Editor.h"
#include "jedsim/tests/TestLevels.h"

namespace {

// n pairs of rooms, every pair on the same spot; one key on each first
// room's east wall, as the tool re-makes the adjoins of its copies.
void BM_AdjoinCoincidentCopies(benchmark::State& state) {
  const auto copies = static_cast<std::int32_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto editor = std::make_shared<jedsim::Editor>();
    for (std::int32_t i = 0; i < copies; ++i) {
      editor->sectors().push_back(jedsim::fixtures::box(0, 0, 1, 1));
      editor->sectors().push_back(jedsim::fixtures::box(1, 0, 2, 1));
    }
    const host::JedApp app{host::Object(editor->application())};
    app.setMapMode(1);
    state.ResumeTiming();
    for (std::int32_t i = 0; i < copies; ++i) {
      std::int32_t sector = 2 * i, east = jedsim::fixtures::kEast;
      app.SetCurSF(sector, east);
      app.SendKey(0, 65);
    }
  }
  state.SetComplexityN(copies);
}

BENCHMARK(BM_AdjoinCoincidentCopies)
    ->RangeMultiplier(2)
    ->Range(1000, 8000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
