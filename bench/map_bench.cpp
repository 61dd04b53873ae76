// The stand-in editor's map: one frame painted in memory (MapCore on a
// SoftPainter) beside the plainest paint of the same picture's shapes, the
// background and every sector's footprint filled once, opaque, with no
// walls, marks or blending. Levels of 1,000, 10,000 and 100,000 rooms,
// fitted to the view as a person first sees them.
//
//   build/release/bench/map_bench [--frames_dir=DIR]
//
// With --frames_dir, each level's frame is also written there as a PPM
// picture, to look at.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "jedsim/Editor.h"
#include "jedsim/view/MapCore.h"
#include "jedsim/view/SharedEditor.h"
#include "jedsim/view/SoftPainter.h"

namespace {

using jedsim::view::Point;
using jedsim::view::Polygon;

constexpr int kWidth = 1280, kHeight = 800;
std::string gFramesDir;

// A box room, floor, ceiling and four walls, adjoined to its east and west
// neighbours in its row.
jedsim::Sector room(double x0, double y0, double size, bool adjoinEast, bool adjoinWest,
                    std::int32_t index) {
  jedsim::Sector s;
  const double x1 = x0 + size, y1 = y0 + size;
  const double xy[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  for (const double z : {0.0, 3.0})
    for (const auto& p : xy) s.vertices.push_back({p[0], p[1], z});
  const std::int32_t faces[6][4] = {{0, 1, 2, 3}, {7, 6, 5, 4}, {0, 1, 5, 4},
                                    {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  for (const auto& face : faces) {
    jedsim::Surface f;
    for (const std::int32_t v : face) f.corners.push_back(jedsim::Corner{v, 0, 0, 0, {1, 1, 1}});
    s.surfaces.push_back(std::move(f));
  }
  if (adjoinEast) s.surfaces[3].adjoin = index + 1, s.surfaces[3].adjoinSurface = 5;
  if (adjoinWest) s.surfaces[5].adjoin = index - 1, s.surfaces[5].adjoinSurface = 3;
  return s;
}

// Rooms in a square grid, rows of ten adjoined rooms with a gap between the
// rows' blocks; a thing and a light in every hundredth room, every 97th room
// multiselected.
std::shared_ptr<jedsim::Editor> gridLevel(int rooms) {
  auto ed = std::make_shared<jedsim::Editor>();
  const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(rooms))));
  auto& sectors = ed->sectors();
  sectors.reserve(static_cast<std::size_t>(rooms));
  for (int i = 0; i < rooms; ++i) {
    const int row = i / side, col = i % side;
    const double x = 8.0 * col + 2.0 * (col / 10), y = 8.0 * row + 2.0 * (row / 10);
    const bool east = col % 10 != 9 && col + 1 < side && i + 1 < rooms;
    const bool west = col % 10 != 0;
    sectors.push_back(room(x, y, 8.0, east, west, i));
    if (i % 100 == 0) {
      jedsim::Thing t;
      t.position = {x + 3.0, y + 4.0, 0.0};
      t.orient = {0.0, 15.0 * (i % 24), 0.0};
      ed->things().push_back(t);
      jedsim::Light l;
      l.position = {x + 5.0, y + 4.0, 2.0};
      ed->lights().push_back(l);
    }
  }
  for (int i = 0; i < rooms; i += 97) ed->select(0, i);
  return ed;
}

class Surface final : public jedsim::view::MapSurface {
 public:
  int surfaceWidth() const override { return kWidth; }
  int surfaceHeight() const override { return kHeight; }
  void repaint() override {}
  void postLevelChanged() override {}
  void startFrameTimer(int) override {}
  void panning(bool) override {}
  void hoverTextChanged(const std::string&) override {}
  void selectionCountsChanged(int, int, int) override {}
};

// One level and its map, made once per size.
struct Scene {
  explicit Scene(int rooms)
      : shared(std::make_shared<jedsim::view::SharedEditor>(gridLevel(rooms))),
        core(shared, surface) {
    core.attach();
    for (const auto& s : core.snapshot().sectors)
      for (const Polygon& poly : s.footprint) {
        Polygon view;
        for (const Point& p : poly) view.push_back(core.toView(p));
        footprints.push_back({std::move(view)});
      }
  }
  Surface surface;
  std::shared_ptr<jedsim::view::SharedEditor> shared;
  jedsim::view::MapCore core;
  std::vector<std::vector<Polygon>> footprints;  // view pixels
};

Scene& scene(int rooms) {
  static std::map<int, std::unique_ptr<Scene>> scenes;
  auto& s = scenes[rooms];
  if (!s) s = std::make_unique<Scene>(rooms);
  return *s;
}

void writeFrame(const std::vector<std::uint32_t>& pixels, int rooms) {
  if (gFramesDir.empty()) return;
  const std::string path = gFramesDir + "/map_" + std::to_string(rooms) + ".ppm";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fprintf(f, "P6\n%d %d\n255\n", kWidth, kHeight);
  std::vector<unsigned char> row;
  for (const std::uint32_t px : pixels) {
    row.push_back(static_cast<unsigned char>(px >> 16));
    row.push_back(static_cast<unsigned char>(px >> 8));
    row.push_back(static_cast<unsigned char>(px));
  }
  std::fwrite(row.data(), 1, row.size(), f);
  std::fclose(f);
}

void BM_MapFrame(benchmark::State& state) {
  const int rooms = static_cast<int>(state.range(0));
  Scene& s = scene(rooms);
  std::vector<std::uint32_t> pixels;
  for (auto _ : state) {
    jedsim::view::SoftPainter painter(pixels, kWidth, kHeight);
    s.core.paint(painter);
    benchmark::DoNotOptimize(pixels.data());
  }
  writeFrame(pixels, rooms);
  state.counters["sectors"] = static_cast<double>(rooms);
}

void BM_PlainFill(benchmark::State& state) {
  const int rooms = static_cast<int>(state.range(0));
  Scene& s = scene(rooms);
  std::vector<std::uint32_t> pixels;
  for (auto _ : state) {
    jedsim::view::SoftPainter painter(pixels, kWidth, kHeight);
    painter.fillAll({24, 26, 30, 255});
    for (const auto& footprint : s.footprints) painter.area(footprint, {72, 84, 100, 255});
    benchmark::DoNotOptimize(pixels.data());
  }
  state.counters["sectors"] = static_cast<double>(rooms);
}

// Interleaved by size, so each pair is timed under the same load.
BENCHMARK(BM_MapFrame)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainFill)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MapFrame)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainFill)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MapFrame)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainFill)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a.starts_with("--frames_dir=")) {
      gFramesDir = std::string(a.substr(13));
      continue;
    }
    argv[kept++] = argv[i];
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
