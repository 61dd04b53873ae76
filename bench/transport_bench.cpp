// One late-bound call across processes through our transport, against the
// floor it cannot beat (a raw Unix-socket round trip of the same frame sizes
// between two processes) and against the same call made in process.
//
// Counters: allocs_per_call counts operator new on the calling side during
// the timed loop; server_allocs_per_call the serving child's, over its life.

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include <csignal>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/Dispatch.h"
#include "host/HostError.h"
#include "host/Object.h"
#include "ipc/Client.h"
#include "ipc/Server.h"
#include "ipc/Wire.h"

namespace {

std::atomic<long> allocations{0};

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
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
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
  host::Variant invoke(host::DispId, std::string_view, host::CallKind, std::span<host::Variant> args) override {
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

// (a) The floor: the child answers each call-sized message with a
// reply-sized one, one read and one write per side.
void BM_RawUnixSocketRoundTrip(benchmark::State& state) {
  std::vector<std::uint8_t> call, reply;
  typicalFrames(call, reply);
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
    state.SkipWithError("socketpair failed");
    return;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(sv[0]);
    std::vector<std::uint8_t> in(call.size());
    while (readExactly(sv[1], in.data(), in.size()))
      if (::send(sv[1], reply.data(), reply.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(reply.size())) break;
    ::_exit(0);
  }
  ::close(sv[1]);
  std::vector<std::uint8_t> in(reply.size());
  for (auto _ : state) {
    if (::send(sv[0], call.data(), call.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(call.size()) ||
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

// (b) The same call through the transport to a server in a forked child.
void BM_SocketLateBoundCall(benchmark::State& state) {
  char tmpl[] = "/tmp/zimbrel-bench-XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  int ready[2], report[2];
  if (::pipe(ready) != 0 || ::pipe(report) != 0) {
    state.SkipWithError("pipe failed");
    return;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ipc::ServerOptions options;
    options.directory = dir;
    ipc::Server server(options, [] { return std::make_shared<Vertices>(); });
    server.onDisconnect([&server] { server.stop(); });
    server.start();
    const long before = allocations.load();
    [[maybe_unused]] ssize_t n = ::write(ready[1], "R", 1);
    server.run();
    const long used = allocations.load() - before;
    n = ::write(report[1], &used, sizeof used);
    ::_exit(0);
  }
  char c = 0;
  if (::read(ready[0], &c, 1) != 1) {
    state.SkipWithError("the server child did not start");
    return;
  }
  long calls = 0;
  long clientAllocs = 0;
  {
    const host::Object vertices(ipc::connectRegistered("JED.App", dir));
    double x = 0, y = 0, z = 0;
    const long before = allocations.load();
    for (auto _ : state) {
      vertices.call("GetVertex", std::int32_t{5}, host::Variant::ref(x), host::Variant::ref(y), host::Variant::ref(z));
      benchmark::DoNotOptimize(x);
      ++calls;
    }
    clientAllocs = allocations.load() - before;
    if (x != 5.25 || y != 4.5 || z != 10.0) state.SkipWithError("wrong values written back");
  }
  long serverAllocs = 0;
  if (::read(report[0], &serverAllocs, sizeof serverAllocs) != sizeof serverAllocs) serverAllocs = -1;
  ::waitpid(child, nullptr, 0);
  for (int fd : {ready[0], ready[1], report[0], report[1]}) ::close(fd);
  std::filesystem::remove_all(dir);
  state.counters["allocs_per_call"] = calls ? static_cast<double>(clientAllocs) / static_cast<double>(calls) : 0;
  state.counters["server_allocs_per_call"] =
      calls ? static_cast<double>(serverAllocs) / static_cast<double>(calls) : 0;
}
BENCHMARK(BM_SocketLateBoundCall)->UseRealTime();

// (c) The same call on the object itself, in process.
void BM_InProcessLateBoundCall(benchmark::State& state) {
  const host::Object vertices(std::make_shared<Vertices>());
  double x = 0, y = 0, z = 0;
  const long before = allocations.load();
  long calls = 0;
  for (auto _ : state) {
    vertices.call("GetVertex", std::int32_t{5}, host::Variant::ref(x), host::Variant::ref(y), host::Variant::ref(z));
    benchmark::DoNotOptimize(x);
    ++calls;
  }
  state.counters["allocs_per_call"] =
      calls ? static_cast<double>(allocations.load() - before) / static_cast<double>(calls) : 0;
}
BENCHMARK(BM_InProcessLateBoundCall);

}  // namespace

BENCHMARK_MAIN();
