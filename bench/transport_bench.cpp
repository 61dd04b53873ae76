// One late-bound call across processes through our transport, on the socket
// and on the shared-memory channel, against the floors they cannot beat (a
// raw Unix-socket round trip and a raw shared-memory round trip of the same
// frame sizes between two processes) and against the same call made in
// process. Run them together, so the figures come from one machine state.
//
// Counters: allocs_per_call counts operator new on the calling side during
// the timed loop; server_allocs_per_call the serving child's, over its life.
// BM_IdleAfterBurst makes a burst of calls, lets both sides settle, and then
// reports the CPU the connected but idle client and server use over a second.

#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "host/CallArguments.h"
#include "host/Dispatch.h"
#include "host/HostError.h"
#include "host/Object.h"
#include "ipc/CallServer.h"
#include "ipc/Client.h"
#include "ipc/Failure.h"
#include "ipc/Marshal.h"
#include "ipc/MemberMemo.h"
#include "ipc/Server.h"
#include "ipc/SharedChannel.h"
#include "ipc/Wire.h"
#include "jedsim/Editor.h"

namespace {

std::atomic<long> allocations{0};

// ZIMBREL_BENCH_PIN=a,b pins this process to CPU a and every child it forks
// to CPU b, so that a pair of CPUs can be measured with each side on its
// own; unset, both go where the scheduler puts them.
int pinnedCpu(bool child) {
  const char* pin = std::getenv("ZIMBREL_BENCH_PIN");
  if (pin == nullptr) return -1;
  int a = -1, b = -1;
  if (std::sscanf(pin, "%d,%d", &a, &b) != 2) return -1;
  return child ? b : a;
}

void pinTo(int cpu) {
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  ::sched_setaffinity(0, sizeof set, &set);
}

// Forks, the child pinned as above before it does anything.
pid_t forkPinned() {
  const pid_t pid = ::fork();
  if (pid == 0) pinTo(pinnedCpu(true));
  return pid;
}

[[maybe_unused]] const bool parentPinned = (pinTo(pinnedCpu(false)), true);

}  // namespace

// The counting allocator hands out malloc'ed memory, so free() is the match;
// GCC cannot see that once the replacements are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop

namespace {

// The typical call of a copy run: a vertex read, an index by value and three
// reals written back by reference.
class Vertices final : public host::Dispatch {
 public:
  host::DispId lookup(std::string_view member) override {
    if (member == "GetVertex") return 1;
    throw host::HostError("no member " + std::string(member));
  }
  host::Variant invoke(host::DispId, std::string_view, host::CallKind,
                       std::span<host::Variant> args) override {
    const double base = args[0].asInt();
    args[1].refReal() = base + 0.25;
    args[2].refReal() = base - 0.5;
    args[3].refReal() = base * 2.0;
    return {};
  }
};

void typicalFrames(std::vector<std::uint8_t>& call, std::vector<std::uint8_t>& reply) {
  using namespace ipc::wire;
  const Arg args[] = {{Pass::Value, Value::ofInt(5)},
                      {Pass::RefReal64, Value::ofReal(0)},
                      {Pass::RefReal64, Value::ofReal(0)},
                      {Pass::RefReal64, Value::ofReal(0)}};
  encodeCall(call, 1, 1, host::CallKind::Method, "GetVertex", args);
  const Value written[] = {Value::ofReal(5.25), Value::ofReal(4.5), Value::ofReal(10)};
  encodeReply(reply, 1, Value::empty(), written);
}

bool readExactly(int fd, std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    const ssize_t r = ::read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

// The typical frames and a connected socket pair; false (the benchmark
// skipped) when there is no pair.
bool framesAndSocketPair(benchmark::State& state, std::vector<std::uint8_t>& call,
                         std::vector<std::uint8_t>& reply, int sv[2]) {
  typicalFrames(call, reply);
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) == 0) return true;
  state.SkipWithError("socketpair failed");
  return false;
}

// (a) The floor: the child answers each call-sized message with a
// reply-sized one, one read and one write per side.
void BM_RawUnixSocketRoundTrip(benchmark::State& state) {
  std::vector<std::uint8_t> call, reply;
  int sv[2];
  if (!framesAndSocketPair(state, call, reply, sv)) return;
  const pid_t child = forkPinned();
  if (child == 0) {
    ::close(sv[0]);
    std::vector<std::uint8_t> in(call.size());
    while (readExactly(sv[1], in.data(), in.size()))
      if (::send(sv[1], reply.data(), reply.size(), MSG_NOSIGNAL) !=
          static_cast<ssize_t>(reply.size()))
        break;
    ::_exit(0);
  }
  ::close(sv[1]);
  std::vector<std::uint8_t> in(reply.size());
  for (auto _ : state) {
    if (::send(sv[0], call.data(), call.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(call.size()) ||
        !readExactly(sv[0], in.data(), in.size())) {
      state.SkipWithError("the echo child went away");
      break;
    }
  }
  ::close(sv[0]);
  ::waitpid(child, nullptr, 0);
  state.counters["call_bytes"] = static_cast<double>(call.size());
  state.counters["reply_bytes"] = static_cast<double>(reply.size());
}
BENCHMARK(BM_RawUnixSocketRoundTrip)->UseRealTime();

// Keeps this CPU busy for `d`, as decoding and serving a call would.
void busyFor(std::chrono::nanoseconds d) {
  const auto until = std::chrono::steady_clock::now() + d;
  while (std::chrono::steady_clock::now() < until) {
  }
}

// (b) The floors of the shared channel: two processes, each spinning on its
// own cache line for the other's number. With `frames`, each side also
// copies the typical frames in and out of areas of their own, as the
// channel does; without, nothing else happens: the machine's floor. No
// futex, no decoding. Only meaningful with two CPUs: on one, each side spins
// out its time slice (the channel itself does not spin there). With `busy`,
// each side also spends that long between reading a message and writing its
// own, as a call's marshalling does: the frames then cost more than back to
// back, since their lines travel only once the number has arrived.
void rawSpinRoundTrip(benchmark::State& state, bool frames,
                      std::chrono::nanoseconds busy = std::chrono::nanoseconds(0)) {
  std::vector<std::uint8_t> call, reply;
  typicalFrames(call, reply);
  constexpr std::size_t kArea = 4096;
  void* p = ::mmap(nullptr, 3 * kArea, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) {
    state.SkipWithError("mmap failed");
    return;
  }
  auto* base = static_cast<std::uint8_t*>(p);
  std::atomic_ref<std::uint32_t> request(*reinterpret_cast<std::uint32_t*>(base));
  std::atomic_ref<std::uint32_t> answer(*reinterpret_cast<std::uint32_t*>(base + 128));
  std::uint8_t* requestArea = base + kArea;
  std::uint8_t* replyArea = base + 2 * kArea;
  constexpr std::uint32_t kQuit = 0xFFFFFFFFu;
  const pid_t child = forkPinned();
  if (child == 0) {
    std::vector<std::uint8_t> in(call.size());
    for (std::uint32_t seen = 0;;) {
      std::uint32_t now = 0;
      while ((now = request.load(std::memory_order_acquire)) == seen) __builtin_ia32_pause();
      if (now == kQuit) ::_exit(0);
      if (frames) std::memcpy(in.data(), requestArea, in.size());
      if (busy.count() > 0) busyFor(busy);
      if (frames) std::memcpy(replyArea, reply.data(), reply.size());
      answer.store(now, std::memory_order_release);
      seen = now;
    }
  }
  std::vector<std::uint8_t> in(reply.size());
  std::uint32_t seq = 0;
  for (auto _ : state) {
    if (busy.count() > 0) busyFor(busy);
    if (frames) std::memcpy(requestArea, call.data(), call.size());
    request.store(++seq, std::memory_order_release);
    while (answer.load(std::memory_order_acquire) != seq) __builtin_ia32_pause();
    if (frames) std::memcpy(in.data(), replyArea, in.size());
    benchmark::DoNotOptimize(in.data());
  }
  request.store(kQuit, std::memory_order_release);
  ::waitpid(child, nullptr, 0);
  ::munmap(p, 3 * kArea);
}

void BM_RawSharedMemoryRoundTrip(benchmark::State& state) {
  rawSpinRoundTrip(state, true);
}
BENCHMARK(BM_RawSharedMemoryRoundTrip)->UseRealTime();

void BM_RawSpinRoundTrip(benchmark::State& state) {
  rawSpinRoundTrip(state, false);
}
BENCHMARK(BM_RawSpinRoundTrip)->UseRealTime();

// The two above with 150 ns of work on each side, about what a typical call
// spends marshalling there: their difference is what the frames cost a call.
void BM_RawSpinRoundTripBusy(benchmark::State& state) {
  rawSpinRoundTrip(state, false, std::chrono::nanoseconds(150));
}
BENCHMARK(BM_RawSpinRoundTripBusy)->UseRealTime();

void BM_RawSharedMemoryRoundTripBusy(benchmark::State& state) {
  rawSpinRoundTrip(state, true, std::chrono::nanoseconds(150));
}
BENCHMARK(BM_RawSharedMemoryRoundTripBusy)->UseRealTime();

// (b'') The channel alone: the same frames through our endpoints, with
// their spinning, waking and copying, but no encoding and no call.
void BM_ChannelRoundTrip(benchmark::State& state) {
  std::vector<std::uint8_t> call, reply;
  int sv[2];
  if (!framesAndSocketPair(state, call, reply, sv)) return;
  ipc::shm::Segment segment = ipc::shm::Segment::create();
  // Each side tells the other its CPUs, as the handshake does, so that both
  // decide about spinning as a connection's ends would.
  ipc::shm::tellCpus(segment, ipc::shm::Side::Client,
                     ipc::shm::usableCpus(ipc::posix::System::real()));
  const pid_t child = forkPinned();
  if (child == 0) {
    ::close(sv[0]);
    ipc::shm::Segment adopted = ipc::shm::Segment::adopt(std::move(segment.fd()));
    ipc::shm::tellCpus(adopted, ipc::shm::Side::Server,
                       ipc::shm::usableCpus(ipc::posix::System::real()));
    ipc::shm::Endpoint server(std::move(adopted), ipc::shm::Side::Server, sv[1]);
    std::vector<std::uint8_t> in;
    for (std::uint32_t seen = 0;;) {
      try {
        if (!server.await(seen, std::nullopt, nullptr)) ::_exit(0);
      } catch (const ipc::Failure&) {
        ::_exit(0);  // the parent has gone
      }
      seen = server.peerSeq();
      server.take(in);
      server.post(seen, reply);
    }
  }
  ::close(sv[1]);
  segment.fd().reset();
  for (int i = 0; i < 1000000 && !ipc::shm::peerCpus(segment, ipc::shm::Side::Client); ++i)
    std::this_thread::yield();
  ipc::shm::Endpoint client(std::move(segment), ipc::shm::Side::Client, sv[0]);
  std::vector<std::uint8_t> in;
  std::uint32_t seq = 0;
  for (auto _ : state) {
    client.post(++seq, call);
    bool answered = false;
    try {
      answered = client.await(seq - 1, std::nullopt, nullptr);
    } catch (const ipc::Failure&) {
    }
    if (!answered) {
      state.SkipWithError("the echo child went away");
      break;
    }
    client.take(in);
    benchmark::DoNotOptimize(in.data());
  }
  ::close(sv[0]);
  client.nudgePeer();
  ::waitpid(child, nullptr, 0);
}
BENCHMARK(BM_ChannelRoundTrip)->UseRealTime();

// A server of Vertices in a forked child, until its one client goes.
class ServerChild {
 public:
  explicit ServerChild(bool sharedMemory) {
    char tmpl[] = "/tmp/zimbrel-bench-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    if (::pipe(ready_) != 0 || ::pipe(report_) != 0) return;
    pid_ = forkPinned();
    if (pid_ == 0) {
      ipc::ServerOptions options;
      options.directory = dir_;
      options.sharedMemory = sharedMemory;
      ipc::Server server(options, [] { return std::make_shared<Vertices>(); });
      server.onDisconnect([&server] { server.stop(); });
      server.start();
      const long before = allocations.load();
      [[maybe_unused]] ssize_t n = ::write(ready_[1], "R", 1);
      server.run();
      const long used = allocations.load() - before;
      n = ::write(report_[1], &used, sizeof used);
      ::_exit(0);
    }
    char c = 0;
    started_ = pid_ > 0 && ::read(ready_[0], &c, 1) == 1;
  }
  ~ServerChild() {
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    for (int fd : {ready_[0], ready_[1], report_[0], report_[1]}) ::close(fd);
    std::filesystem::remove_all(dir_);
  }
  ServerChild(const ServerChild&) = delete;
  ServerChild& operator=(const ServerChild&) = delete;

  bool started() const { return started_; }
  pid_t pid() const { return pid_; }
  const std::string& dir() const { return dir_; }
  // Allocations of the server's life; call after the client has gone.
  long allocationsAfterClose() {
    long used = -1;
    if (::read(report_[0], &used, sizeof used) != sizeof used) used = -1;
    return used;
  }

 private:
  std::string dir_;
  int ready_[2] = {-1, -1};
  int report_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool started_ = false;
};

host::Object connectTo(const ServerChild& server, bool sharedMemory) {
  ipc::ClientOptions options;
  options.directory = server.dir();
  options.sharedMemory = sharedMemory;
  return host::Object(ipc::connectRegistered("JED.App", options));
}

// (c) The same call through the transport to a server in a forked child.
void lateBoundCall(benchmark::State& state, bool sharedMemory) {
  ServerChild server(sharedMemory);
  if (!server.started()) {
    state.SkipWithError("the server child did not start");
    return;
  }
  long calls = 0;
  long clientAllocs = 0;
  {
    const host::Object vertices = connectTo(server, sharedMemory);
    double x = 0, y = 0, z = 0;
    const long before = allocations.load();
    for (auto _ : state) {
      vertices.call("GetVertex", std::int32_t{5}, host::Variant::ref(x), host::Variant::ref(y),
                    host::Variant::ref(z));
      benchmark::DoNotOptimize(x);
      ++calls;
    }
    clientAllocs = allocations.load() - before;
    if (x != 5.25 || y != 4.5 || z != 10.0) state.SkipWithError("wrong values written back");
  }
  const long serverAllocs = server.allocationsAfterClose();
  state.counters["allocs_per_call"] =
      calls ? static_cast<double>(clientAllocs) / static_cast<double>(calls) : 0;
  state.counters["server_allocs_per_call"] =
      calls ? static_cast<double>(serverAllocs) / static_cast<double>(calls) : 0;
}

void BM_SocketLateBoundCall(benchmark::State& state) {
  lateBoundCall(state, false);
}
BENCHMARK(BM_SocketLateBoundCall)->UseRealTime();

void BM_SharedMemoryLateBoundCall(benchmark::State& state) {
  lateBoundCall(state, true);
}
BENCHMARK(BM_SharedMemoryLateBoundCall)->UseRealTime();

// CPU time a process has used, all its threads, in seconds: the run time
// the scheduler keeps per thread (/proc/<pid>/task/<tid>/schedstat, in ns),
// which is exact where utime and stime only count 10 ms ticks.
double cpuSeconds(pid_t pid) {
  double total = 0;
  std::error_code ec;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "schedstat");
    double ns = 0;
    if (in >> ns) total += ns / 1e9;
  }
  return total;
}

// (d) A burst of calls (timed), then a connected client and server that do
// nothing for a second: the CPU each uses then, in percent of one CPU.
void idleAfterBurst(benchmark::State& state, bool sharedMemory) {
  ServerChild server(sharedMemory);
  if (!server.started()) {
    state.SkipWithError("the server child did not start");
    return;
  }
  const host::Object vertices = connectTo(server, sharedMemory);
  double x = 0, y = 0, z = 0;
  for (auto _ : state) {
    for (int i = 0; i < 10000; ++i)
      vertices.call("GetVertex", std::int32_t{5}, host::Variant::ref(x), host::Variant::ref(y),
                    host::Variant::ref(z));
  }
  std::this_thread::sleep_for(
      std::chrono::milliseconds(100));  // spinning, if any, ends long before
  const double serverBefore = cpuSeconds(server.pid());
  const double clientBefore = cpuSeconds(::getpid());
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double clientCpu = cpuSeconds(::getpid()) - clientBefore;
  const double serverCpu = cpuSeconds(server.pid()) - serverBefore;
  state.counters["idle_client_cpu_pct"] = 100.0 * clientCpu / wall;
  state.counters["idle_server_cpu_pct"] = 100.0 * serverCpu / wall;
  state.counters["calls_per_iteration"] = 10000;
}

void BM_IdleAfterBurst_Socket(benchmark::State& state) {
  idleAfterBurst(state, false);
}
BENCHMARK(BM_IdleAfterBurst_Socket)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_IdleAfterBurst_SharedMemory(benchmark::State& state) {
  idleAfterBurst(state, true);
}
BENCHMARK(BM_IdleAfterBurst_SharedMemory)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// (f) Where the time of a call goes apart from the channel: the client's
// marshalling and encoding, the server's decoding, dispatch and encoding of
// the answer (its lock included), and the client's decoding of the reply.
// The typical call passes no objects.
struct NoObjects final : ipc::marshal::Objects {
  std::uint32_t exportObject(const host::ObjectRef&) override { return 0; }
  host::ObjectRef importObject(std::uint32_t) override { return {}; }
};

void clientEncode(benchmark::State& state, bool fresh) {
  NoObjects objects;
  std::vector<ipc::wire::Arg> args;
  std::vector<std::uint8_t> out;
  double x = 0, y = 0, z = 0;
  std::array<host::Variant, 4> call = {host::Variant(std::int32_t{5}), host::Variant::ref(x),
                                       host::Variant::ref(y), host::Variant::ref(z)};
  std::uint32_t seq = 0;
  ipc::wire::CallEncoder encoder;
  for (auto _ : state) {
    args.resize(call.size());
    for (std::size_t i = 0; i < call.size(); ++i)
      ipc::marshal::argToWire(call[i], objects, args[i]);
    if (fresh)
      ipc::wire::encodeCall(out, ++seq, 1, host::CallKind::Method, "GetVertex", args);
    else
      encoder.encode(out, ++seq, 1, host::CallKind::Method, "GetVertex", args);
    benchmark::DoNotOptimize(out.data());
  }
}

// As the client encodes a run of calls (the frame of the one before reused),
// and with every frame made from nothing.
void BM_ClientEncodeTypicalCall(benchmark::State& state) {
  clientEncode(state, false);
}
BENCHMARK(BM_ClientEncodeTypicalCall);

void BM_ClientEncodeTypicalCallFromNothing(benchmark::State& state) {
  clientEncode(state, true);
}
BENCHMARK(BM_ClientEncodeTypicalCallFromNothing);

void BM_ServerServeTypicalCall(benchmark::State& state) {
  std::atomic<std::size_t> handles{0};
  ipc::CallServer server(handles);
  server.addRoot(std::make_shared<Vertices>());
  std::vector<std::uint8_t> call, reply;
  typicalFrames(call, reply);
  std::mutex lock;
  for (auto _ : state) {
    const std::lock_guard serialised(lock);
    server.serve(call, reply);
    benchmark::DoNotOptimize(reply.data());
  }
}
BENCHMARK(BM_ServerServeTypicalCall);

void BM_ClientDecodeTypicalReply(benchmark::State& state) {
  std::vector<std::uint8_t> call, reply;
  typicalFrames(call, reply);
  ipc::wire::Reply decoded;
  for (auto _ : state) {
    ipc::wire::decodeReply(reply, decoded);
    benchmark::DoNotOptimize(decoded.written.data());
  }
}
BENCHMARK(BM_ClientDecodeTypicalReply);

// The client's whole taking of a reply: decoding it, its result, and the
// values written back stored in the caller's variables.
void BM_ClientTakeTypicalReply(benchmark::State& state) {
  NoObjects objects;
  std::vector<std::uint8_t> call, reply;
  typicalFrames(call, reply);
  ipc::wire::Reply decoded;
  double x = 0, y = 0, z = 0;
  std::array<host::Variant, 4> args = {host::Variant(std::int32_t{5}), host::Variant::ref(x),
                                       host::Variant::ref(y), host::Variant::ref(z)};
  const host::CallerArguments callerArgs(args);
  for (auto _ : state) {
    ipc::wire::decodeReply(reply, decoded);
    host::Variant result = ipc::marshal::fromWire(decoded.result, objects);
    benchmark::DoNotOptimize(ipc::marshal::writeBack(callerArgs, decoded.written, objects));
    benchmark::DoNotOptimize(result);
    benchmark::DoNotOptimize(x);
  }
}
BENCHMARK(BM_ClientTakeTypicalReply);

void BM_ServerDecodeTypicalCall(benchmark::State& state) {
  std::vector<std::uint8_t> call, reply;
  typicalFrames(call, reply);
  ipc::wire::Call decoded;
  for (auto _ : state) {
    ipc::wire::decodeCall(call, decoded);
    benchmark::DoNotOptimize(decoded.args.data());
  }
}
BENCHMARK(BM_ServerDecodeTypicalCall);

void BM_ServerEncodeTypicalReply(benchmark::State& state) {
  std::vector<std::uint8_t> out;
  const ipc::wire::Value written[] = {ipc::wire::Value::ofReal(5.25), ipc::wire::Value::ofReal(4.5),
                                      ipc::wire::Value::ofReal(10)};
  for (auto _ : state) {
    ipc::wire::encodeReply(out, 1, ipc::wire::Value::empty(), written);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ServerEncodeTypicalReply);

// What remembering the server's member lookups saves per call: a name
// looked up on the stand-in's own application object, and the same name
// found again in a connection's memo.
void BM_EditorMemberLookup(benchmark::State& state) {
  jedsim::Editor editor;
  const host::ObjectRef app = editor.application();
  for (auto _ : state) benchmark::DoNotOptimize(app->lookup("NMultiSelected"));
}
BENCHMARK(BM_EditorMemberLookup);

void BM_EditorMemberLookupRemembered(benchmark::State& state) {
  jedsim::Editor editor;
  const host::ObjectRef app = editor.application();
  ipc::MemberMemo memo;
  for (auto _ : state) benchmark::DoNotOptimize(memo.lookup(app, "NMultiSelected"));
}
BENCHMARK(BM_EditorMemberLookupRemembered);

// (e) The same call on the object itself, in process.
void BM_InProcessLateBoundCall(benchmark::State& state) {
  const host::Object vertices(std::make_shared<Vertices>());
  double x = 0, y = 0, z = 0;
  const long before = allocations.load();
  long calls = 0;
  for (auto _ : state) {
    vertices.call("GetVertex", std::int32_t{5}, host::Variant::ref(x), host::Variant::ref(y),
                  host::Variant::ref(z));
    benchmark::DoNotOptimize(x);
    ++calls;
  }
  state.counters["allocs_per_call"] =
      calls ? static_cast<double>(allocations.load() - before) / static_cast<double>(calls) : 0;
}
BENCHMARK(BM_InProcessLateBoundCall);

}  // namespace

BENCHMARK_MAIN();
