// The stand-in editor's level file: time and peak heap of loading and saving
// a large level. Both must stay within a small multiple of the level itself:
// a run whose peak goes past its bound is reported as an error.
//
//   build/release/bench/level_io_bench [--level_mb=100]

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "bench/HeapMeter.h"
#include "jedsim/Editor.h"

namespace {

constexpr double kMB = 1024.0 * 1024.0;
// Peak heap while loading, per byte of the file read: the finished model is
// about half the file's size (the file is indented text); the reader's own
// working set is a fixed buffer and the item it is reading.
constexpr double kLoadPeakPerFileByte = 1.0;
// Peak heap while saving, beyond the level already in memory: the writer's
// buffer and a few item-sized strings, whatever the level's size.
constexpr double kSaveExtraBytes = 4.0 * kMB;

int gLevelMb = 100;

std::filesystem::path workDir() {
  return std::filesystem::temp_directory_path() / ("level_io_bench_" + std::to_string(::getpid()));
}

// A row of rooms, each adjoined to the next through its east wall, with
// things and lights; text and integer values beside the reals, so a writer
// must keep every kind.
jedsim::Sector room(std::int32_t i, std::int32_t rooms) {
  jedsim::Sector s;
  const double x0 = 8.0 * i + 0.125, x1 = x0 + 8.0;
  const double xy[4][2] = {{x0, 0.1}, {x1, 0.1}, {x1, 8.3}, {x0, 8.3}};
  for (const double z : {0.0, 3.7})
    for (const auto& p : xy) s.vertices.push_back({p[0], p[1], z});
  s.colorMap = host::Variant("dflt.cmp");
  s.flags = host::Variant(i % 7);
  s.ambient = host::Variant(0.1 * (i % 10));
  const std::int32_t faces[6][4] = {{0, 1, 2, 3}, {7, 6, 5, 4}, {0, 1, 5, 4},
                                    {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  for (const auto& face : faces) {
    jedsim::Surface f;
    f.material = host::Variant("wall" + std::to_string(i % 13) + ".mat");
    f.geoLightTex = {4, 3, 0};
    for (const std::int32_t v : face) {
      jedsim::Corner c;
      c.vertex = v;
      c.u = 0.3 * v;
      c.v = 64.0 / 3.0;
      c.light = 0.7;
      c.rgb = {1.0, 0.5, 0.25};
      f.corners.push_back(c);
    }
    s.surfaces.push_back(std::move(f));
  }
  // East wall (surface 3) to the next room's west wall (surface 5).
  if (i + 1 < rooms) s.surfaces[3].adjoin = i + 1, s.surfaces[3].adjoinSurface = 5;
  if (i > 0) s.surfaces[5].adjoin = i - 1, s.surfaces[5].adjoinSurface = 3;
  return s;
}

// Made once per process and saved by the code under test, so the figures
// before and after a change of the writer are for the same level.
const std::filesystem::path& levelFile() {
  static const std::filesystem::path path = [] {
    std::filesystem::create_directories(workDir());
    const auto file = workDir() / "level.json";
    // About 10.4 kB of file per room, with its thing and light.
    const auto rooms = static_cast<std::int32_t>(gLevelMb * kMB / 10400.0);
    jedsim::Editor ed;
    auto& sectors = ed.sectors();
    sectors.reserve(static_cast<std::size_t>(rooms));
    for (std::int32_t i = 0; i < rooms; ++i) sectors.push_back(room(i, rooms));
    for (std::int32_t i = 0; i < rooms; ++i) {
      jedsim::Thing t;
      t.templ = host::Variant("crate1");
      t.position = {8.0 * i + 4.0, 4.0, 0.0};
      t.orient = {0.0, 15.0 * (i % 24), 0.0};
      ed.things().push_back(t);
      jedsim::Light l;
      l.position = {8.0 * i + 4.0, 4.0, 3.0};
      l.range = host::Variant(5.0);
      ed.lights().push_back(l);
    }
    for (std::int32_t i = 0; i < rooms; i += 97) ed.select(0, i);
    ed.save(file.string());
    return file;
  }();
  return path;
}

double gLastMs = 0.0;

// Times one call of the measured operation.
template <class F>
void timed(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  gLastMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double fileBytes() {
  return static_cast<double>(std::filesystem::file_size(levelFile()));
}

// Also printed as a line of its own, which stays when a bound fails.
void report(benchmark::State& state, const char* what, double peakBytes, double fileSize) {
  state.counters["file_MB"] = fileSize / kMB;
  state.counters["peak_heap_MB"] = peakBytes / kMB;
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["max_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kB on Linux
  std::fprintf(stderr, "%s: file %.1f MB, peak heap %.1f MB, max RSS %.1f MB, %.0f ms\n", what,
               fileSize / kMB, peakBytes / kMB, static_cast<double>(usage.ru_maxrss) / 1024.0,
               gLastMs);
}

void BM_LoadLevel(benchmark::State& state) {
  const double size = fileBytes();
  double peak = 0.0, model = 0.0;
  for (auto _ : state) {
    const long long before = bench::liveHeapBytes();
    bench::resetHeapPeak();
    std::shared_ptr<jedsim::Editor> editor;
    timed([&] { editor = jedsim::Editor::load(levelFile().string()); });
    peak = static_cast<double>(bench::peakHeapBytes() - before);
    model = static_cast<double>(bench::liveHeapBytes() - before);
    state.PauseTiming();
    editor.reset();
    state.ResumeTiming();
  }
  report(state, "load", peak, size);
  state.counters["model_MB"] = model / kMB;
  state.counters["peak_per_file_byte"] = peak / size;
  if (peak > kLoadPeakPerFileByte * size)
    state.SkipWithError("loading took more heap than its bound (peak_per_file_byte)");
}

void BM_SaveLevel(benchmark::State& state) {
  const auto editor = jedsim::Editor::load(levelFile().string());
  const auto out = (workDir() / "saved.json").string();
  double extra = 0.0;
  for (auto _ : state) {
    const long long before = bench::liveHeapBytes();
    bench::resetHeapPeak();
    timed([&] { editor->save(out); });
    extra = static_cast<double>(bench::peakHeapBytes() - before);
  }
  report(state, "save (heap beyond the level)", extra, fileBytes());
  state.counters["saved_MB"] = static_cast<double>(std::filesystem::file_size(out)) / kMB;
  if (extra > kSaveExtraBytes)
    state.SkipWithError("saving took more heap than its bound (peak_heap_MB beyond the level)");
}

// The floor of loading: the JSON library's own parse of the same file with
// a handler that does nothing, read the way the loader reads it.
struct NothingDone {
  using json = nlohmann::json;
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(json::number_integer_t) { return true; }
  bool number_unsigned(json::number_unsigned_t) { return true; }
  bool number_float(json::number_float_t, const std::string&) { return true; }
  bool string(std::string&) { return true; }
  bool binary(json::binary_t&) { return true; }
  bool start_object(std::size_t) { return true; }
  bool end_object() { return true; }
  bool start_array(std::size_t) { return true; }
  bool end_array() { return true; }
  bool key(std::string&) { return true; }
  bool parse_error(std::size_t, const std::string&, const json::exception&) { return false; }
};

void BM_ParseOnly(benchmark::State& state) {
  for (auto _ : state) {
    std::ifstream in(levelFile(), std::ios::binary);
    NothingDone handler;
    if (!nlohmann::json::sax_parse(in, &handler)) state.SkipWithError("the level did not parse");
  }
  state.counters["file_MB"] = fileBytes() / kMB;
}

// The floor of saving: the saved bytes, already in memory, written to a new
// file beside the target a buffer at a time, synced, and renamed over it,
// its directory synced, as a save does.
void BM_PlainWrite(benchmark::State& state) {
  const auto saved = workDir() / "saved.json";
  const auto editor = jedsim::Editor::load(levelFile().string());
  editor->save(saved.string());
  std::ifstream in(saved, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto tmp = (workDir() / "plain.tmp").string(), out = (workDir() / "plain.json").string();
  for (auto _ : state) {
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0;
    for (std::size_t at = 0; ok && at < bytes.size();) {
      const auto n =
          ::write(fd, bytes.data() + at, std::min<std::size_t>(1 << 16, bytes.size() - at));
      ok = n > 0;
      at += ok ? static_cast<std::size_t>(n) : 0;
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok && std::rename(tmp.c_str(), out.c_str()) == 0;
    const int dir = ::open(workDir().c_str(), O_RDONLY | O_CLOEXEC);
    ok = ok && dir >= 0 && ::fsync(dir) == 0;
    if (dir >= 0) ::close(dir);
    if (!ok) state.SkipWithError("the plain write failed");
  }
  state.counters["file_MB"] = static_cast<double>(bytes.size()) / kMB;
}

// Each operation beside its floor, repeated in turn, so that every pair is
// timed under the same load.
BENCHMARK(BM_LoadLevel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SaveLevel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a.starts_with("--level_mb=")) {
      gLevelMb = std::stoi(std::string(a.substr(11)));
      continue;
    }
    argv[kept++] = argv[i];
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  levelFile();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(workDir());
  return 0;
}
