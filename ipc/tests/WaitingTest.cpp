// A client given a wait hook tells it at least every slice while it waits
// for an answer, on either path, and keeps its deadline; an answer that comes
// within the slice costs the hook nothing and the socket no extra system
// call; a hook that throws ends the call with its exception and leaves the
// connection broken, saying why.

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "host/Object.h"
#include "host/Waiting.h"
#include "ipc/tests/TestSupport.h"

namespace ipc::test {
namespace {

using Clock = std::chrono::steady_clock;
using host::Object;
using host::Variant;
using std::chrono::milliseconds;

struct Abandoned {};

class Hook final : public host::Waiting {
 public:
  void whileWaiting(milliseconds waited) override {
    times.push_back(Clock::now());
    waits.push_back(waited);
    if (throwOnCall != 0 && static_cast<int>(times.size()) == throwOnCall) throw Abandoned{};
  }
  std::vector<Clock::time_point> times;
  std::vector<milliseconds> waits;  // what each told of the call's wait so far
  int throwOnCall = 0;              // the call (from 1) that throws; 0: none does
};

class Waiting : public ::testing::TestWithParam<Path> {
 protected:
  ClientOptions options(Hook& hook, FailingSystem* sys = nullptr) {
    ClientOptions o = clientOptions(dir.path(), GetParam());
    o.waiting = &hook;
    o.system = sys;
    return o;
  }
  TempDir dir;
  ServerThread server{dir.path(), serverOptions(GetParam())};
};

TEST_P(Waiting, AnAnswerOfSeveralSlicesArrivesWithTheHookToldEverySlice) {
  struct Case {
    const char* name;
    milliseconds replyTimeout;
  };
  const Case cases[] = {{"no deadline", milliseconds(0)}, {"a deadline", milliseconds(20000)}};
  constexpr int kSlices = 6;
  const auto delay = static_cast<std::int32_t>(kSlices * host::kWaitSlice.count());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Hook hook;
    ClientOptions o = options(hook);
    o.replyTimeout = c.replyTimeout;
    Object app(connectRegistered("JED.App", o));
    hook.times.clear();  // the handshake's, if any
    hook.waits.clear();
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(app.call("Sleep", delay), Variant(delay));
    const Clock::time_point end = Clock::now();
    // Once a slice, give or take the machine's load.
    EXPECT_GE(hook.times.size(), static_cast<std::size_t>(kSlices / 2));
    EXPECT_LE(hook.times.size(), static_cast<std::size_t>(kSlices + 1));
    Clock::time_point last = start;
    Clock::duration longest{};
    for (const Clock::time_point t : hook.times) {
      longest = std::max(longest, t - last);
      last = t;
    }
    longest = std::max(longest, end - last);
    EXPECT_LT(longest, 4 * host::kWaitSlice);
    // Each time, how long this call has waited so far: growing, never more
    // than has passed since it was made, and a slice at least by the first.
    ASSERT_EQ(hook.waits.size(), hook.times.size());
    milliseconds before{0};
    for (std::size_t i = 0; i < hook.waits.size(); ++i) {
      EXPECT_GE(hook.waits[i], before) << "wait " << i;
      EXPECT_LE(hook.waits[i], hook.times[i] - start) << "wait " << i;
      before = hook.waits[i];
    }
    if (!hook.waits.empty()) {
      EXPECT_GE(hook.waits.front(), host::kWaitSlice / 2);
    }
  }
}

TEST_P(Waiting, AnAnswerWithinTheSliceCostsTheHookNothing) {
  Hook hook;
  FailingSystem sys;
  Object app(connectRegistered("JED.App", options(hook, &sys)));
  const int polls = sys.calls(Call::Poll), recvs = sys.calls(Call::Recv),
            sends = sys.calls(Call::Send);
  hook.times.clear();
  constexpr int kCalls = 20;
  for (int i = 0; i < kCalls; ++i) EXPECT_EQ(app.call("Echo", i), Variant(i));
  EXPECT_TRUE(hook.times.empty());
  if (GetParam() == Path::Socket) {
    // One send and one receive a call: the slice is the socket's own timeout.
    EXPECT_EQ(sys.calls(Call::Poll) - polls, 0);
    EXPECT_EQ(sys.calls(Call::Recv) - recvs, kCalls);
    EXPECT_EQ(sys.calls(Call::Send) - sends, kCalls);
  }
}

TEST_P(Waiting, TheDeadlineHoldsAndTheHookIsToldBeforeTheCallGivesUp) {
  Hook hook;
  ClientOptions o = options(hook);
  o.replyTimeout = milliseconds(120);
  Object app(connectRegistered("JED.App", o));
  hook.times.clear();
  EXPECT_EQ(errorOf([&] { app.call("Sleep", 600); }),
            "the editor did not answer Sleep within 120 ms");
  EXPECT_GE(hook.times.size(), 2u);
  EXPECT_EQ(errorOf([&] { app.call("Echo", 1); }), "the editor did not answer Sleep within 120 ms");
}

TEST_P(Waiting, AHookThatThrowsEndsTheCallWithItsExceptionAndBreaksTheConnection) {
  Hook hook;
  Object app(connectRegistered("JED.App", options(hook)));
  hook.times.clear();
  hook.throwOnCall = 2;
  bool abandoned = false;
  try {
    app.call("Sleep", 400);
  } catch (const Abandoned&) {
    abandoned = true;
  }
  EXPECT_TRUE(abandoned);
  EXPECT_EQ(hook.times.size(), 2u);
  const std::string reason =
      "the call of Sleep was abandoned while it waited for the editor's answer";
  EXPECT_EQ(errorOf([&] { app.call("Echo", 1); }), reason);
  EXPECT_EQ(errorOf([&] { app.call("Echo", 2); }), reason);
  EXPECT_EQ(hook.times.size(), 2u);  // a broken connection waits for nothing
  // The server sees the client go and drops what it held for it.
  EXPECT_TRUE(server.waitForDisconnects(1));
  for (int i = 0; i < 2000 && server.server().liveHandles() != 0; ++i)
    std::this_thread::sleep_for(milliseconds(10));
  EXPECT_EQ(server.server().liveHandles(), 0u);
}

// A server that stops reading for several slices while a call larger than
// the socket's buffer goes out, then takes it and answers: with no reply
// timeout, and with one far longer than a slice, which must not stretch the
// wait between two words to the hook.
TEST(WaitingToSend, TheHookIsToldWhileTheCallWaitsToBeTaken) {
  for (const milliseconds replyTimeout : {milliseconds(0), milliseconds(60000)}) {
    SCOPED_TRACE("reply timeout " + std::to_string(replyTimeout.count()) + " ms");
    TempDir dir;
    constexpr int kSlices = 6;
    const std::string big(wire::kMaxFrame / 2, 'x');
    std::atomic<std::size_t> taken{0};
    FakeServer fake(dir.path(), [&](RawClient& peer) {
      if (peer.readFrame().empty()) return;
      std::vector<std::uint8_t> welcome;
      wire::encodeWelcome(welcome, 0, 1, 1);
      peer.send(welcome);
      std::this_thread::sleep_for(kSlices * host::kWaitSlice);
      taken = peer.readFrame().size();
      peer.send(replyWith(wire::Value::ofInt(5), {}));
    });
    Hook hook;
    ClientOptions options = clientOptions(dir.path(), Path::Socket);
    options.waiting = &hook;
    options.replyTimeout = replyTimeout;
    Object app(connectRegistered("JED.App", options));
    hook.times.clear();
    EXPECT_EQ(app.call("Echo", big), Variant(5));
    EXPECT_GT(taken.load(), big.size());
    EXPECT_GE(hook.times.size(), static_cast<std::size_t>(kSlices / 2));
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, Waiting, ::testing::Values(Path::Socket, Path::SharedMemory),
                         pathName);

}  // namespace
}  // namespace ipc::test
