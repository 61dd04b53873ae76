// The adjoin key (SendKey(0, 65) in surface mode) over copies that all
// stand on one spot, as an array at a zero offset makes them: the time of a
// key must not grow with the number of coincident walls.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>

#include "host/JedObjects.h"
#include "host/Object.h"
#include "jedsim/Editor.h"

namespace {

// A box from (x0, 0, 0) to (x0 + 1, 1, 1); surface 3 the east wall, 5 the
// west wall.
jedsim::Sector box(double x0) {
  jedsim::Sector s;
  const std::array<std::array<double, 2>, 4> xy{{{x0, 0}, {x0 + 1, 0}, {x0 + 1, 1}, {x0, 1}}};
  for (const double z : {0.0, 1.0})
    for (const auto& p : xy) s.vertices.push_back({p[0], p[1], z});
  auto surface = [](std::initializer_list<std::int32_t> vs) {
    jedsim::Surface f;
    for (const auto v : vs) f.corners.push_back(jedsim::Corner{v, 0.0, 0.0, 0.0, {1.0, 1.0, 1.0}});
    return f;
  };
  s.surfaces.push_back(surface({0, 1, 2, 3}));
  s.surfaces.push_back(surface({7, 6, 5, 4}));
  for (std::int32_t i = 0; i < 4; ++i) {
    const std::int32_t j = (i + 1) % 4;
    s.surfaces.push_back(surface({i, j, 4 + j, 4 + i}));
  }
  return s;
}

// n pairs of rooms, every pair on the same spot; one key on each first
// room's east wall, as the tool re-makes the adjoins of its copies.
void BM_AdjoinCoincidentCopies(benchmark::State& state) {
  const auto copies = static_cast<std::int32_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto editor = std::make_shared<jedsim::Editor>();
    for (std::int32_t i = 0; i < copies; ++i) {
      editor->sectors().push_back(box(0.0));
      editor->sectors().push_back(box(1.0));
    }
    const host::JedApp app{host::Object(editor->application())};
    app.setMapMode(1);
    state.ResumeTiming();
    for (std::int32_t i = 0; i < copies; ++i) {
      std::int32_t sector = 2 * i, east = 3;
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
