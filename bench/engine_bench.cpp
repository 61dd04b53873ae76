// The replication engine against the in-process stand-in editor: time per
// editor call for a large array, linear growth of a run with its copy count,
// and the tool side's memory, which must not grow with the run.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bench/HeapMeter.h"
#include "engine/Replicate.h"
#include "engine/WindowPort.h"
#include "ipc/Client.h"
#include "ipc/Server.h"
#include "jedsim/Editor.h"

// ---- Heap accounting ------------------------------------------------------
// The editor's model is reserved up front, so what rises above the final
// live total during a run is the transient working set of the tool and of
// the calls themselves.

namespace {

constexpr int kSectors = 200;
constexpr int kThings = 100;
constexpr int kLights = 100;

class QuietWindow : public engine::WindowPort {
 public:
  bool rotateThingsChecked() const override { return true; }
  std::int32_t adjoinPairCount() const override { return 0; }
  engine::AdjoinPair adjoinPair(std::int32_t) const override { return {}; }
  void showProgress(std::int32_t) override { marks.assign(1, std::chrono::steady_clock::now()); }
  void stepProgress() override { marks.push_back(std::chrono::steady_clock::now()); }
  void hideProgress() override {}
  void setRepCaption(std::string_view) override {}

  // The time each position took, from the progress steps; reserved up front
  // so that recording them allocates nothing during the run.
  std::vector<std::chrono::steady_clock::time_point> marks;
};

// A box: 8 vertices, 6 faces of 4 corners.
jedsim::Sector box(double x0) {
  jedsim::Sector s;
  for (int k = 0; k < 8; ++k)
    s.vertices.push_back({x0 + ((k & 1) ? 8.0 : 0.0), (k & 2) ? 8.0 : 0.0, (k & 4) ? 8.0 : 0.0});
  const std::int32_t faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1},
                                    {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
  for (const auto& f : faces) {
    jedsim::Surface surf;
    surf.material = host::Variant("dflt.mat");
    for (std::int32_t v : f) {
      jedsim::Corner c;
      c.vertex = v;
      c.u = 0.5;
      c.light = 1.0;
      surf.corners.push_back(c);
    }
    s.surfaces.push_back(surf);
  }
  return s;
}

// The selected level: kSectors boxes, kThings things and kLights lights, all
// multiselected, with room reserved for `copies` more of each.
std::shared_ptr<jedsim::Editor> makeEditor(std::int32_t copies) {
  auto ed = std::make_shared<jedsim::Editor>();
  {
    auto& sectors = ed->sectors();
    auto& things = ed->things();
    auto& lights = ed->lights();
    const std::size_t positions = static_cast<std::size_t>(copies) + 1;
    sectors.reserve(kSectors * positions);
    things.reserve(kThings * positions);
    lights.reserve(kLights * positions);
    for (int k = 0; k < kSectors; ++k) sectors.push_back(box(16.0 * k));
    for (int k = 0; k < kThings; ++k) {
      jedsim::Thing t;
      t.position = {1.0 * k, 2.0, 3.0};
      things.push_back(t);
    }
    for (int k = 0; k < kLights; ++k) {
      jedsim::Light l;
      l.position = {1.0 * k, -2.0, 3.0};
      lights.push_back(l);
    }
    for (int k = 0; k < kSectors; ++k) ed->select(0, k);
    for (int k = 0; k < kThings; ++k) ed->select(3, k);
    for (int k = 0; k < kLights; ++k) ed->select(5, k);
  }
  return ed;
}

struct Level {
  std::shared_ptr<jedsim::Editor> ed;
  engine::SharedState state;
  QuietWindow window;

  // In process unless `app` is given: then the editor lives elsewhere.
  Level(std::int32_t copies, std::int32_t arrayType, host::ObjectRef app = nullptr) {
    if (!app) {
      ed = makeEditor(copies);
      app = ed->application();
    }
    state.HostApp = host::JedApp(host::Object(app));
    state.ArrayType = arrayType;
    state.NumSC = kSectors;
    state.NumTH = kThings;
    state.NumLT = kLights;
    state.NumU = copies + 1;
    state.NumV = 1;
    state.Vec1 = {0.0, 64.0, 0.0};
    state.StartAngle = 0.0;
    state.EndAngle = 360.0;
  }
};

struct RunFigures {
  double seconds = 0;
  long calls = 0;
  long long transientBytes = 0;  // peak above the run's final live heap
  long long modelGrowthBytes = 0;
  long maxLiveHandles = 0;           // editor objects the tool held at once
  double lastOverFirstPosition = 0;  // mean time of the last 5 positions over the first 5
};

RunFigures runOnce(std::int32_t copies, std::int32_t arrayType) {
  Level level(copies, arrayType);
  level.window.marks.reserve(static_cast<std::size_t>(copies) + 2);
  long maxHandles = 0;
  jedsim::Editor& ed = *level.ed;
  ed.setChangeListener([&maxHandles, &ed] { maxHandles = std::max(maxHandles, ed.liveHandles()); });
  const long long liveBefore = bench::liveHeapBytes();
  bench::resetHeapPeak();
  const auto t0 = std::chrono::steady_clock::now();
  engine::Replicate(level.state, level.window);
  const auto t1 = std::chrono::steady_clock::now();
  RunFigures f;
  f.seconds = std::chrono::duration<double>(t1 - t0).count();
  f.calls = level.ed->callCount();
  f.transientBytes = bench::peakHeapBytes() - bench::liveHeapBytes();
  f.modelGrowthBytes = bench::liveHeapBytes() - liveBefore;
  f.maxLiveHandles = maxHandles;
  const auto& m = level.window.marks;
  if (m.size() >= 11) {
    const double first = std::chrono::duration<double>(m[5] - m[0]).count();
    const double last = std::chrono::duration<double>(m[m.size() - 1] - m[m.size() - 6]).count();
    f.lastOverFirstPosition = last / first;
  }
  if (level.ed->things().size() != static_cast<std::size_t>(kThings) * (copies + 1u))
    std::abort();  // the run did not make what it should
  return f;
}

void report(benchmark::State& st, const RunFigures& f, std::int32_t copies) {
  st.SetIterationTime(f.seconds);
  st.counters["copies"] = copies;
  st.counters["calls"] = static_cast<double>(f.calls);
  st.counters["ns_per_call"] = 1e9 * f.seconds / static_cast<double>(f.calls);
  st.counters["transient_KiB"] = static_cast<double>(f.transientBytes) / 1024.0;
  st.counters["model_growth_MiB"] = static_cast<double>(f.modelGrowthBytes) / (1024.0 * 1024.0);
  st.counters["max_live_handles"] = static_cast<double>(f.maxLiveHandles);
  st.counters["late_over_early_positions"] = f.lastOverFirstPosition;
}

// 200 sectors (6 faces of 4 corners), 100 things and 100 lights, copied
// `copies` times.
void BM_LinearArray(benchmark::State& st) {
  const auto copies = static_cast<std::int32_t>(st.range(0));
  for (auto _ : st) report(st, runOnce(copies, 1), copies);
}
BENCHMARK(BM_LinearArray)
    ->Arg(25)
    ->Arg(50)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_CircularArray(benchmark::State& st) {
  const auto copies = static_cast<std::int32_t>(st.range(0));
  for (auto _ : st) report(st, runOnce(copies, 3), copies);
}
BENCHMARK(BM_CircularArray)->Arg(50)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The run at N and at 2N copies, back to back: a run that keeps no state
// from copy to copy takes twice as long for twice the copies, and its
// transient heap stays where it was.
void BM_Linearity(benchmark::State& st) {
  const auto n = static_cast<std::int32_t>(st.range(0));
  for (auto _ : st) {
    std::vector<double> ratios;
    RunFigures a, b;
    for (int rep = 0; rep < 5; ++rep) {
      a = runOnce(n, 1);
      b = runOnce(2 * n, 1);
      ratios.push_back(b.seconds / a.seconds);
    }
    std::sort(ratios.begin(), ratios.end());
    st.SetIterationTime(a.seconds + b.seconds);
    st.counters["time_ratio_2N_N"] = ratios[2];  // median of five pairs
    st.counters["calls_ratio_2N_N"] = static_cast<double>(b.calls) / static_cast<double>(a.calls);
    st.counters["transient_KiB_N"] = static_cast<double>(a.transientBytes) / 1024.0;
    st.counters["transient_KiB_2N"] = static_cast<double>(b.transientBytes) / 1024.0;
    st.counters["max_handles_N"] = static_cast<double>(a.maxLiveHandles);
    st.counters["max_handles_2N"] = static_cast<double>(b.maxLiveHandles);
  }
}
BENCHMARK(BM_Linearity)->Arg(25)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- Across processes ------------------------------------------------------
// The same level served by a forked editor process over the transport. The
// run makes the same calls as in process, so the difference in time per call
// is what the transport costs.
struct ForkedEditor {
  std::string dir;
  pid_t pid = -1;

  ForkedEditor(std::int32_t copies, bool sharedMemory) {
    char tmpl[] = "/tmp/zimbrel-bench-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    dir = tmpl;
    chmod(dir.c_str(), 0700);
    int ready[2];
    if (pipe(ready) != 0) std::abort();
    pid = fork();
    if (pid == 0) {
      close(ready[0]);
      auto ed = makeEditor(copies);
      ipc::ServerOptions o;
      o.directory = dir;
      o.sharedMemory = sharedMemory;
      ipc::Server server(o, [ed] { return ed->application(); });
      server.start();
      const char byte = 1;
      if (write(ready[1], &byte, 1) != 1) _exit(2);
      server.run();
      _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    if (read(ready[0], &byte, 1) != 1) std::abort();
    close(ready[0]);
  }
  ~ForkedEditor() {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    std::filesystem::remove_all(dir);
  }
};

double runAcross(std::int32_t copies, bool sharedMemory) {
  ForkedEditor editor(copies, sharedMemory);
  ipc::ClientOptions co;
  co.directory = editor.dir;
  co.sharedMemory = sharedMemory;
  Level level(copies, 1, ipc::connectRegistered("JED.App", co));
  const auto t0 = std::chrono::steady_clock::now();
  engine::Replicate(level.state, level.window);
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(t1 - t0).count();
}

// Range 0: copies; range 1: 1 for the shared-memory channel, 0 for the socket.
void BM_AcrossProcesses(benchmark::State& st) {
  const auto copies = static_cast<std::int32_t>(st.range(0));
  const bool shm = st.range(1) != 0;
  const RunFigures local = runOnce(copies, 1);  // the same calls, in process
  for (auto _ : st) {
    // Where the scheduler puts the two processes moves a shared-memory run by
    // up to 2x on these machines, so that path takes the median of three
    // pairs; the socket path is steadier and ten times slower.
    const int pairs = shm ? 3 : 1;
    std::vector<double> singles, ratios;
    for (int k = 0; k < pairs; ++k) {
      singles.push_back(runAcross(copies, shm));
      ratios.push_back(runAcross(2 * copies, shm) / singles.back());
    }
    std::sort(singles.begin(), singles.end());
    std::sort(ratios.begin(), ratios.end());
    const double seconds = singles[singles.size() / 2];
    st.SetIterationTime(seconds);
    st.counters["calls"] = static_cast<double>(local.calls);
    st.counters["ns_per_call"] = 1e9 * seconds / static_cast<double>(local.calls);
    st.counters["calls_per_s"] = static_cast<double>(local.calls) / seconds;
    st.counters["transport_share"] = (seconds - local.seconds) / seconds;
    st.counters["time_ratio_2N_N"] = ratios[ratios.size() / 2];
  }
}
BENCHMARK(BM_AcrossProcesses)
    ->ArgNames({"copies", "shm"})
    ->Args({2, 0})
    ->Args({10, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// ---- Against a running jedsim ---------------------------------------------
// `--write_level=FILE` writes the benchmark's level for `jedsim FILE`;
// `--editor_registry=DIR` then runs the array against the jedsim registered
// there, so the same run can be timed with and without the editor's view.
std::string gEditorRegistry;

void BM_RunningEditor(benchmark::State& st) {
  const auto copies = static_cast<std::int32_t>(st.range(0));
  for (auto _ : st) {
    ipc::ClientOptions co;
    co.directory = gEditorRegistry;
    Level level(copies, 1, ipc::connectRegistered("JED.App", co));
    const auto t0 = std::chrono::steady_clock::now();
    engine::Replicate(level.state, level.window);
    const auto t1 = std::chrono::steady_clock::now();
    st.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Keep freed memory in the process: otherwise each run's fresh level pays
  // the system's page faults again and the figures wander by a factor of 2.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  // Our own flags first; the rest are the benchmark library's.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a.starts_with("--write_level=")) {
      makeEditor(0)->save(std::string(a.substr(14)));
      return 0;
    }
    if (a.starts_with("--editor_registry=")) {
      gEditorRegistry = std::string(a.substr(18));
      continue;
    }
    argv[kept++] = argv[i];
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // One throwaway run first, so the first measured one does not pay for
  // growing the heap from the system.
  if (gEditorRegistry.empty()) {
    runOnce(50, 1);
  } else {
    benchmark::RegisterBenchmark("BM_RunningEditor", BM_RunningEditor)
        ->Arg(10)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
