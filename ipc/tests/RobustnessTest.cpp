// The transport under faults: peers that die, lie, stall or belong to
// another user, and registrations that are stale, taken or unsafe.

#include <fcntl.h>
#include <grp.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <functional>

#include "host/Object.h"
#include "ipc/RegistryDir.h"
#include "ipc/tests/TestSupport.h"

namespace ipc::test {
namespace {

using host::Object;
using host::Variant;
using Bytes = std::vector<std::uint8_t>;

// Only a std::runtime_error becomes text here; an exception of another type escapes and fails the
// test. A start that succeeds answers "no error", so the same comparison serves both outcomes.
std::string startErrorOf(Server& s) {
  try {
    s.start();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "no error";
}

bool readByte(int fd, char& c) {
  // The wait is bounded at 20 s because a dead child need not show as end of file: the tests below
  // keep the write ends open in the parent too. Without the poll, a child that failed before
  // writing would hang the test in read.
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 20000) == 1 && ::read(fd, &c, 1) == 1;
}

// ---- peers that die -----------------------------------------------------

class PeerDeath : public ::testing::TestWithParam<Path> {};
INSTANTIATE_TEST_SUITE_P(Paths, PeerDeath, ::testing::Values(Path::Socket, Path::SharedMemory),
                         pathName);

using Clock = std::chrono::steady_clock;
// A side asleep on the shared channel looks at the socket at least every
// 20 ms, so a death is noticed within a few tens of ms. The bound here only
// tells "noticed" from "left hanging"; it is wide enough for a loaded CI
// machine, and the measured delay is recorded with the test's result.
constexpr auto kNoticeBound = std::chrono::milliseconds(1000);

// The cast cuts towards zero, so 1.9 ms counts as 1. The result goes into the messages and the
// recorded property; the bound itself is checked on the uncut durations.
long msBetween(Clock::time_point a, Clock::time_point b) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count());
}

// The server runs in a forked process because SIGKILL takes a whole process: a server on a thread
// would take the test with it. Two pipes order the steps: `ready` says the server can be connected
// to, `inCall` that the call has reached it.
TEST_P(PeerDeath, AServerKilledDuringACallFailsThatCallAndEveryLaterOneAtOnce) {
  TempDir dir;
  int ready[2], inCall[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(inCall), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int code = 0;
    // Nothing may unwind out of the child's branch, or the child would go on running the parent's
    // copy of the test. Every path therefore ends in _exit, which also skips the exit handlers and
    // stream buffers inherited from the parent.
    try {
      // Set after the fork, so it changes the child's copy alone. The descriptor is the write end
      // the killer thread listens to.
      Probe::hangSignalFd = inCall[1];
      ServerOptions options = serverOptions(GetParam());
      options.directory = dir.path();
      Server s(options, [] { return std::make_shared<Probe>(); });
      s.start();
      // Written after start(), so the parent cannot try to connect before the registration exists.
      // The byte's value is not looked at, and a failed write shows in the parent as a timeout in
      // readByte.
      [[maybe_unused]] ssize_t n = ::write(ready[1], "R", 1);
      s.run();
    } catch (...) {
      code = 1;
    }
    ::_exit(code);
  }
  char c = 0;
  ASSERT_TRUE(readByte(ready[0], c));
  Object app(connectRegistered("JED.App", clientOptions(dir.path(), GetParam())));
  // A second object fetched while the server lives, to check later that a dead connection fails
  // every object reached through it and not just the one whose call was cut off.
  const Object child1 = Object::fromResult(app.call("Child", 3), "Child");

  // Killed once the call is inside the server, long after any spinning ended.
  Clock::time_point killedAt;
  // The kill has to come from another thread, since this one is blocked inside the call. If the
  // signal byte does not come, killedAt keeps its default, the clock's epoch, and the bound below
  // fails rather than passing unnoticed.
  std::thread killer([&] {
    char h = 0;
    if (!readByte(inCall[0], h)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Taken before the kill, so the measured delay can come out slightly too long but not too
    // short.
    killedAt = Clock::now();
    ::kill(child, SIGKILL);
  });
  EXPECT_EQ(errorOf([&] { app.call("Hang"); }), "the editor closed the connection");
  // Taken before the join, so waiting for the thread does not count as delay. killedAt may be read
  // only after the join, which orders the thread's write before this thread's reads.
  const Clock::time_point failedAt = Clock::now();
  killer.join();
  RecordProperty("noticed_after_ms", static_cast<int>(msBetween(killedAt, failedAt)));
  EXPECT_LT(failedAt - killedAt, kNoticeBound)
      << "noticed after " << msBetween(killedAt, failedAt) << " ms";
  int status = 0;
  // Besides collecting the child, this makes sure that the process is gone, and its listening
  // socket with it, before the connection attempt below expects a stale registration.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Tells a server that was killed from one that left through its catch block with exit code 1,
  // which would also have closed the connection.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  EXPECT_EQ(errorOf([&] { app.call("Echo", 1); }), "the editor closed the connection");
  EXPECT_EQ(errorOf([&] { child1.get("Tag"); }), "the editor closed the connection");
  // The dead server's socket is still there, with nobody behind it.
  EXPECT_EQ(errorOf([&] { connectRegistered("JED.App", dir.path()); }),
            "the JED.App server is not running (stale registration)");
  for (int fd : {ready[0], ready[1], inCall[0], inCall[1]}) ::close(fd);
}

// The mirror of the test above: here the client is the forked process and the server stays in the
// test, where its handle and connection counts can be read directly.
TEST_P(PeerDeath, AClientKilledWhileIdleIsDroppedWithItsHandlesAtOnce) {
  TempDir dir;
  ServerThread server(dir.path(), serverOptions(GetParam()));
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    try {
      Object app(connectRegistered("JED.App", clientOptions(dir.path(), GetParam())));
      const Object held = Object::fromResult(app.call("Child", 1), "Child");
      [[maybe_unused]] ssize_t n = ::write(ready[1], "R", 1);
      // pause returns after a handled signal, hence the loop. Staying here keeps `app` and `held`
      // alive, so their destructors release nothing and the server has to clean up by itself.
      for (;;) ::pause();
    } catch (...) {
    }
    ::_exit(1);
  }
  char c = 0;
  ASSERT_TRUE(readByte(ready[0], c));
  // The root object and the one Child answered. Both belong to the connection, so the count must
  // fall to 0, not to 1, once the client is gone.
  EXPECT_EQ(server.server().liveHandles(), 2u);
  EXPECT_EQ(server.server().sharedMemoryConnections(), GetParam() == Path::SharedMemory ? 1u : 0u);
  // Long enough for the server to have gone to sleep on the channel.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const Clock::time_point killedAt = Clock::now();
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  ASSERT_TRUE(server.waitForDisconnects(1));
  const Clock::time_point droppedAt = Clock::now();
  EXPECT_EQ(server.reasonOf(1), "it closed the connection");
  // `dropped` marks connections the server ended itself. A killed client's socket is closed by the
  // system, which looks to the server like a client that left.
  EXPECT_FALSE(server.ends()[0].dropped);
  RecordProperty("noticed_after_ms", static_cast<int>(msBetween(killedAt, droppedAt)));
  EXPECT_LT(droppedAt - killedAt, kNoticeBound)
      << "noticed after " << msBetween(killedAt, droppedAt) << " ms";
  EXPECT_EQ(server.server().liveHandles(), 0u);
  EXPECT_EQ(server.server().connections(), 0u);
  EXPECT_EQ(server.server().sharedMemoryConnections(), 0u);
  ::waitpid(child, nullptr, 0);
  for (int fd : ready) ::close(fd);
}

// ---- malformed frames from a client --------------------------------------

class ServerFaultsOnBothPaths : public ::testing::TestWithParam<Path> {};
INSTANTIATE_TEST_SUITE_P(Paths, ServerFaultsOnBothPaths,
                         ::testing::Values(Path::Socket, Path::SharedMemory), pathName);

// On the shared channel each row's bytes are posted as one message.
TEST_P(ServerFaultsOnBothPaths, AMalformedFrameDropsOnlyThatConnectionAndItsHandles) {
  // The rows are the same on both paths, but the socket carries a stream, where a frame may come
  // in pieces, while the channel carries whole messages. That is why some rows have a different
  // reason there and others do not apply.
  const bool shared = GetParam() == Path::SharedMemory;
  struct Case {
    const char* name;
    Bytes bytes;
    const char* reason;  // the server's, for the disconnect hook
    bool greet = true;
    bool thenCloseWrite = false;
    const char* sharedReason = nullptr;  // where the channel's differs
  };
  // The rows index into this 34-byte frame: byte 0 is the low byte of the length, 4 the type, 6
  // lies in the reserved bits, 21 in the member name, 26 is the passing mode, 27 the value tag,
  // and 32 and 33 are the text "ab". Another member name or argument moves the later offsets.
  Bytes goodCall = callFrame(1, 1, "Echo", {{wire::Pass::Value, wire::Value::ofText("ab")}});
  // Each row spoils a fresh copy of a sound frame, so one thing is wrong with it and the reason
  // can be matched exactly. The row that appends a byte also raises the length from 34 to 35;
  // otherwise the extra byte would count as the start of the next frame.
  auto spoiled = [&](std::function<void(Bytes&)> f) {
    Bytes b = goodCall;
    f(b);
    return b;
  };
  Bytes reply;
  wire::encodeReply(reply, 1, wire::Value::empty(), {});
  Bytes hello;
  wire::encodeHello(hello, 0);
  // clang-format off
  const char* const below = "it sent a malformed frame (the frame length is below the header size)";
  const char* const above = "it sent a malformed frame (the frame length is above the maximum of 1 MiB)";
  // Lengths are little-endian: {0, 0, 32, 0} is 32 * 65536, which is 2 MiB. On the socket these
  // four bytes must be enough for a refusal, since a server that waited for the rest of such a
  // frame would wait in vain. In the UTF-8 row, 0xED 0xBF would begin a surrogate, which UTF-8
  // forbids.
  const Case cases[] = {
      {"length 0", {0, 0, 0, 0}, below},
      {"length below the header", {11, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0}, below},
      // Posted as a message, these four bytes are shorter than any header.
      {"length 4 GiB - 1, nothing more", {0xFF, 0xFF, 0xFF, 0xFF}, above, true, false, below},
      {"length 2 MiB, nothing more", {0, 0, 32, 0}, above, true, false, below},
      {"unknown frame type", spoiled([](Bytes& b) { b[4] = 0x42; }), "it sent a malformed frame (the frame type is unknown)"},
      {"reserved header bits", spoiled([](Bytes& b) { b[6] = 1; }), "it sent a malformed frame (the frame header has reserved bits set)"},
      {"member name not UTF-8", spoiled([](Bytes& b) { b[21] = 0xC3; }), "it sent a malformed frame (a text is not valid UTF-8)"},
      {"text argument not UTF-8", spoiled([](Bytes& b) { b[32] = 0xED; b[33] = 0xBF; }), "it sent a malformed frame (a text is not valid UTF-8)"},
      {"unknown value tag", spoiled([](Bytes& b) { b[27] = 0x10; }), "it sent a malformed frame (a value has an unknown type tag)"},
      {"text passed as a real by reference", spoiled([](Bytes& b) { b[26] = 2; }), "it sent a malformed frame (a by-reference value has the wrong type)"},
      {"bytes after the body", spoiled([](Bytes& b) { b.push_back(1); b[0] = 35; }), "it sent a malformed frame (the frame has bytes after its body)"},
      {"truncated, then closed", Bytes(goodCall.begin(), goodCall.begin() + 20), "it closed the connection in the middle of a frame", true, true},
      {"a reply sent to the server", reply, "it sent a frame only the editor sends (type 4)"},
      {"a second hello", hello, "it sent a second hello"},
      {"a call before the hello", goodCall, "it sent a frame of type 3 before its hello", false},
  };
  // clang-format on
  TempDir dir;
  ServerThread server(dir.path());
  // Counts the connections ended so far, because one server takes all the rows and its list of
  // ends keeps growing. A row index would not do: rows skipped on the shared channel end no
  // connection.
  int gone = 0;
  const Bytes child = callFrame(1, 1, "Child", {{wire::Pass::Value, wire::Value::ofInt(1)}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // There is no channel before the hello, and a posted frame is whole.
    if (shared && (!c.greet || c.thenCloseWrite)) continue;
    if (shared) {
      RawSharedClient peer(dir.path());
      ASSERT_TRUE(peer.ok());
      peer.post(child);
      // Waiting for the answer makes sure the child handle exists before the bad message is
      // posted, so the count of 2 below is not a race.
      ASSERT_FALSE(peer.reply().empty());
      EXPECT_EQ(server.server().liveHandles(), 2u);
      EXPECT_EQ(server.server().sharedMemoryConnections(), 1u);
      peer.post(c.bytes);
      EXPECT_TRUE(peer.socket().closedByPeer());
    } else {
      RawClient raw;
      ASSERT_EQ(raw.connectTo(sockPath(dir.path())), 0);
      if (c.greet) {
        ASSERT_NE(raw.handshake(), 0u);
        // A child handle too, to see the drop free every handle.
        ASSERT_TRUE(raw.send(child));
        ASSERT_FALSE(raw.readFrame().empty());
        EXPECT_EQ(server.server().liveHandles(), 2u);
      }
      ASSERT_TRUE(raw.send(c.bytes));
      // Closes the sending half alone. The server sees the stream end after 20 of the 34 bytes,
      // while this side can still wait for the server to close.
      if (c.thenCloseWrite) raw.shutdownWrite();
      EXPECT_TRUE(raw.closedByPeer());
    }
    EXPECT_EQ(server.reasonOf(++gone), shared && c.sharedReason ? c.sharedReason : c.reason);
    // The truncated row is the one where the client ended the stream; in the others the server cut
    // the connection itself.
    EXPECT_EQ(server.ends().back().dropped, !c.thenCloseWrite);
    // Even the root handle is gone: each connection has its own, so nothing is left between rows
    // and the next one starts again from 0.
    EXPECT_EQ(server.server().liveHandles(), 0u);
  }
  // The server itself is unharmed.
  Object app(connectRegistered("JED.App", clientOptions(dir.path(), GetParam())));
  EXPECT_EQ(app.call("Echo", "still here"), Variant("still here"));
}

// The frame is well formed and merely names an object that does not exist, so it gets an error
// reply. The malformed frames above get no reply and lose the connection.
TEST(ServerFaults, ACallOnAnUnknownHandleIsAHostError) {
  TempDir dir;
  ServerThread server(dir.path());
  RawClient raw;
  ASSERT_EQ(raw.connectTo(sockPath(dir.path())), 0);
  ASSERT_NE(raw.handshake(), 0u);
  ASSERT_TRUE(raw.send(callFrame(1, 99, "Echo")));
  wire::Reply reply;
  const Bytes frame = raw.readFrame();
  ASSERT_EQ(wire::decodeReply(frame, reply), wire::Fault::None);
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.error, "the object handle 99 is not known to the editor");
}

// ---- a stalled client -----------------------------------------------------

TEST(ServerFaults, ClientsStalledInsideAFrameHoldUpNobody) {
  // Three clients stall at different points: in the middle of a call, before the hello, and after
  // announcing a large frame. A server that blocked reading any of them could not answer the
  // fourth client's calls.
  TempDir dir;
  ServerThread server(dir.path());
  const Bytes call = callFrame(1, 1, "Echo", {{wire::Pass::Value, wire::Value::ofInt(5)}});

  RawClient half;  // greeted, then half a call, then silence
  ASSERT_EQ(half.connectTo(sockPath(dir.path())), 0);
  ASSERT_NE(half.handshake(), 0u);
  ASSERT_TRUE(half.send({call.data(), call.size() / 2}));

  RawClient mute;  // connected, never says a word
  ASSERT_EQ(mute.connectTo(sockPath(dir.path())), 0);

  RawClient big;  // declares a 1 MiB frame and sends nothing of it
  ASSERT_EQ(big.connectTo(sockPath(dir.path())), 0);
  ASSERT_NE(big.handshake(), 0u);
  // The length is 16 * 65536 = 1048576, exactly 1 MiB. That is not above the maximum, so the
  // server cannot refuse it and has to wait. The row stops after seven bytes, so the header itself
  // is incomplete too.
  const std::uint8_t declaration[] = {0, 0, 16, 0, 3, 0, 0};
  ASSERT_TRUE(big.send(declaration));

  Object app(connectRegistered("JED.App", dir.path()));
  // Each call waits for its answer before the next is sent, so a server held up by one of the
  // stalled clients shows at the first call that gets none.
  for (std::int32_t i = 0; i < 50; ++i) ASSERT_EQ(app.call("Echo", i), Variant(i));

  // The half frame was kept: its rest completes the call.
  ASSERT_TRUE(half.send({call.data() + call.size() / 2, call.size() - call.size() / 2}));
  wire::Reply reply;
  const Bytes frame = half.readFrame();
  ASSERT_EQ(wire::decodeReply(frame, reply), wire::Fault::None);
  ASSERT_TRUE(reply.ok);
  // The 5 was in the call built at the top, so the two halves were joined without losing or
  // repeating a byte.
  EXPECT_EQ(reply.result.int32, 5);
}

TEST(ServerFaults, PipelinedCallsAreAllAnsweredInOrder) {
  TempDir dir;
  ServerThread server(dir.path());
  RawClient raw;
  ASSERT_EQ(raw.connectTo(sockPath(dir.path())), 0);
  ASSERT_NE(raw.handshake(), 0u);
  // More frames than one turn serves and more bytes than one read takes.
  constexpr std::uint32_t kCalls = 2000;
  Bytes burst;
  // The sequence number doubles as the argument, so each reply can be checked for its place in the
  // order and for carrying the answer to its own call.
  for (std::uint32_t seq = 1; seq <= kCalls; ++seq) {
    const Bytes f = callFrame(
        seq, 1, "Echo", {{wire::Pass::Value, wire::Value::ofInt(static_cast<std::int32_t>(seq))}});
    burst.insert(burst.end(), f.begin(), f.end());
  }
  // Guards the premise of the test: should frames become so small that the burst fits in 32 KiB,
  // it would no longer cover several reads, and this fails instead of passing for the wrong
  // reason.
  ASSERT_GT(burst.size(), 32u * 1024);
  ASSERT_TRUE(raw.send(burst));
  // Bytes received but not yet decoded. One recv may bring many replies or part of one, so a frame
  // is taken out only once its whole length is here.
  Bytes pending;
  std::uint32_t next = 1;
  std::uint8_t chunk[8192];
  while (next <= kCalls) {
    wire::Header h;
    // h.length is looked at only after peekHeader has accepted the bytes. With less than a whole
    // frame the loop falls through and reads more.
    if (wire::peekHeader(pending, h) == wire::Fault::None && pending.size() >= h.length) {
      wire::Reply reply;
      ASSERT_EQ(wire::decodeReply({pending.data(), h.length}, reply), wire::Fault::None);
      ASSERT_EQ(reply.seq, next);
      ASSERT_EQ(reply.result.int32, static_cast<std::int32_t>(next));
      pending.erase(pending.begin(), pending.begin() + h.length);
      ++next;
      // Goes back to look for another whole frame before polling. Waiting first could time out
      // after the last bytes have come, with replies still lying in `pending`.
      continue;
    }
    pollfd p{raw.fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 20000), 1) << "stalled after reply " << next - 1;
    const ssize_t n = ::recv(raw.fd(), chunk, sizeof chunk, 0);
    // 0 means the server closed the connection, which is as much a failure here as an error.
    ASSERT_GT(n, 0);
    pending.insert(pending.end(), chunk, chunk + n);
  }
}

TEST(ServerFaults, AClientThatDoesNotReadItsRepliesHoldsUpNobody) {
  TempDir dir;
  ServerThread server(dir.path());
  RawClient greedy;
  ASSERT_EQ(greedy.connectTo(sockPath(dir.path())), 0);
  ASSERT_NE(greedy.handshake(), 0u);
  // An answer larger than the socket buffers hold: the server can send only
  // part of it until this client reads.
  const std::string text(600000, 't');
  // Sends the call but reads nothing yet. The 600000-byte answer still fits in a 1 MiB frame, so
  // it has to be sent rather than refused, and the server must keep the unsent part while it
  // serves others.
  ASSERT_TRUE(
      greedy.send(callFrame(1, 1, "Echo", {{wire::Pass::Value, wire::Value::ofText(text)}})));

  Object app(connectRegistered("JED.App", dir.path()));
  for (std::int32_t i = 0; i < 20; ++i) ASSERT_EQ(app.call("Echo", i), Variant(i));

  // The rest of the answer follows once the client reads.
  const Bytes frame = greedy.readFrame();
  wire::Reply reply;
  ASSERT_EQ(wire::decodeReply(frame, reply), wire::Fault::None);
  // The whole frame has to arrive for decodeReply to accept it, so a part lost between two sends
  // would already have shown above.
  EXPECT_EQ(reply.result.text.size(), text.size());
}

// ---- malformed replies from a server --------------------------------------

Bytes welcome() {
  // The server's answer to a hello. The scripted servers below send it to get a real client past
  // the handshake, and the handshake test alters one byte of a copy.
  Bytes b;
  wire::encodeWelcome(b, 0, 1, 1);
  return b;
}

TEST(ClientFaults, AMalformedReplyFailsTheCallLeavesTheArgumentsAndDropsTheConnection) {
  // Close lets the script return, which ends the connection. Silence keeps it open, so the client
  // must reach its verdict from the bytes or from its own timeout.
  enum class Then { Close, Silence };
  struct Case {
    const char* name;
    Bytes reply;
    Then then;
    const char* error;
  };
  // The written-back 9 fits the integer passed by reference. A client that stored it before
  // checking the whole reply would turn the argument from 4 into 9, and the check below would see
  // it.
  const Bytes sound = replyWith(wire::Value::ofText("ok"), {wire::Value::ofInt(9)});
  // In this frame byte 4 is the type and byte 18 lies in the text "ok"; 0xFE occurs nowhere in
  // valid UTF-8.
  auto spoiled = [&](std::function<void(Bytes&)> f) {
    Bytes b = sound;
    f(b);
    return b;
  };
  Bytes welcomeFrame = welcome();
  // clang-format off
  const Case cases[] = {
      {"length 0", {0, 0, 0, 0}, Then::Silence,
       "the editor sent a malformed reply to Echo (the frame length is below the header size)"},
      {"length below the header", {3, 0, 0, 0}, Then::Silence,
       "the editor sent a malformed reply to Echo (the frame length is below the header size)"},
      {"length above the maximum", {0xFF, 0xFF, 0xFF, 0x7F}, Then::Silence,
       "the editor sent a malformed reply to Echo (the frame length is above the maximum of 1 MiB)"},
      {"truncated, then closed", Bytes(sound.begin(), sound.begin() + 15), Then::Close,
       "the editor closed the connection"},
      {"truncated, then silent", Bytes(sound.begin(), sound.begin() + 15), Then::Silence,
       "the editor did not answer Echo within 300 ms"},
      {"unknown frame type", spoiled([](Bytes& b) { b[4] = 0x99; }), Then::Silence,
       "the editor sent a malformed reply to Echo (the frame type is unknown)"},
      {"result text not UTF-8", spoiled([](Bytes& b) { b[18] = 0xFE; }), Then::Silence,
       "the editor sent a malformed reply to Echo (a text is not valid UTF-8)"},
      {"a real written into an integer by reference", replyWith({}, {wire::Value::ofReal(9.0)}), Then::Silence,
       "the editor answered a by-reference argument of Echo with the wrong type (real for an argument passed as "
       "integer by reference)"},
      {"no written-back value", replyWith({}, {}), Then::Silence,
       "the editor wrote back 0 by-reference values for Echo, which has 1"},
      {"two written-back values", replyWith({}, {wire::Value::ofInt(1), wire::Value::ofInt(2)}), Then::Silence,
       "the editor wrote back 2 by-reference values for Echo, which has 1"},
      {"the answer to another call", replyWith({}, {wire::Value::ofInt(1)}, 7), Then::Silence,
       "the editor answered a call other than Echo"},
      {"a welcome instead of a reply", welcomeFrame, Then::Silence,
       "the editor sent a malformed reply to Echo (the frame type is not expected here)"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    FakeServer fake(dir.path(), [&](RawClient& peer) {
      // The script in order: take the hello, answer the welcome, take the call. An empty frame or
      // a failed send means the client has gone, and the script gives up so that the server can be
      // torn down.
      if (peer.readFrame().empty() || !peer.send(welcome()) || peer.readFrame().empty()) return;
      peer.send(c.reply);
      if (c.then == Then::Silence) peer.closedByPeer();  // until the client gives up
    });
    ClientOptions options;
    options.directory = dir.path();
    // Short, because the row that is cut off and then silent has to wait it out in full; the
    // figure also appears in that row's expected message.
    options.replyTimeout = std::chrono::milliseconds(300);
    Object app(connectRegistered("JED.App", options));
    std::int32_t arg = 4;
    // One argument by reference, so a sound reply writes back exactly one value. The rows with
    // none and with two are wrong for that reason alone.
    EXPECT_EQ(errorOf([&] { app.call("Echo", Variant::ref(arg)); }), c.error);
    EXPECT_EQ(arg, 4);
    // The next call gets the first one's error, even with no argument by reference. After a
    // malformed reply the client cannot tell where the next frame begins, so the connection is not
    // used again.
    EXPECT_EQ(errorOf([&] { app.call("Echo", 1); }), c.error);
  }
}

// A reply whose written-back values do not all fit: the ones before the
// misfit, which would fit, are not stored either.
TEST(ClientFaults, AWrittenBackValueThatDoesNotFitLeavesEveryArgument) {
  struct Case {
    const char* name;
    std::vector<wire::Value> written;
    const char* error;
  };
  using wire::Value;
  // clang-format off
  const Case cases[] = {
      {"text for the last integer", {Value::ofInt(9), Value::ofReal(0.5), Value::ofText("w"), Value::ofText("x")},
       "the editor answered a by-reference argument of Echo with the wrong type (text for an argument passed as "
       "integer by reference)"},
      {"an integer for the real", {Value::ofInt(9), Value::ofInt(1), Value::ofText("w"), Value::ofInt(2)},
       "the editor answered a by-reference argument of Echo with the wrong type (integer for an argument passed as "
       "real by reference)"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    FakeServer fake(dir.path(), [&](RawClient& peer) {
      if (peer.readFrame().empty() || !peer.send(welcome()) || peer.readFrame().empty()) return;
      peer.send(replyWith({}, c.written));
      peer.closedByPeer();
    });
    ClientOptions options;
    options.directory = dir.path();
    options.replyTimeout = std::chrono::milliseconds(300);
    Object app(connectRegistered("JED.App", options));
    // Each variable starts with a value that differs from the one the reply would write, so any
    // store shows: 4 against 9 for `i`, 1.5 against 0.5 for `r` in the first row.
    std::int32_t i = 4, last = 5;
    double r = 1.5;
    Variant v("kept");
    EXPECT_EQ(errorOf([&] {
                // The plain 3 stands between the references and gets nothing written back, so the
                // four values map to `i`, `r`, `v` and `last`. In the first row the "x" meant for
                // `last` is the misfit, after three values that would fit.
                app.call("Echo", Variant::ref(i), Variant::ref(r), Variant::ref(v), 3,
                         Variant::ref(last));
              }),
              c.error);
    EXPECT_EQ(i, 4);
    EXPECT_EQ(r, 1.5);
    EXPECT_EQ(v, Variant("kept"));
    EXPECT_EQ(last, 5);
  }
}

// A call larger than the socket can buffer, to a server that greeted and
// then stopped reading: the send itself must give up at the reply timeout.
TEST(ClientFaults, TheReplyTimeoutAlsoBoundsSendingToAServerThatStoppedReading) {
  TempDir dir;
  FakeServer fake(dir.path(), [](RawClient& peer) {
    if (peer.readFrame().empty() || !peer.send(welcome())) return;
    pollfd p{peer.fd(), POLLRDHUP, 0};  // never reads again; waits for the client to go
    ::poll(&p, 1, 20000);
  });
  ClientOptions options;
  options.directory = dir.path();
  options.replyTimeout = std::chrono::milliseconds(300);
  Object app(connectRegistered("JED.App", options));
  // The 64 bytes leave room for the header, the member name and the argument's own fields. A text
  // of the full kMaxFrame would make the frame too large, and the call would fail for its size
  // instead of its time.
  const std::string big(wire::kMaxFrame - 64, 'x');
  EXPECT_EQ(errorOf([&] { app.call("Echo", big); }),
            "the editor did not answer Echo within 300 ms");
  // This call would fit in the socket buffer, but part of the big frame may already have gone out,
  // and a new frame sent after it would be read as the rest of that one.
  EXPECT_EQ(errorOf([&] { app.call("Echo", 1); }), "the editor did not answer Echo within 300 ms");
}

TEST(ClientFaults, AFailedHandshakeIsAHostError) {
  struct Case {
    const char* name;
    std::function<void(RawClient&)> script;
    const char* error;
  };
  Bytes refusal;
  wire::encodeErrorReply(refusal, 0, "the level is still loading");
  Bytes oldVersion = welcome();
  // Byte 16 is the low byte of the protocol version in a welcome, so the client reads 9 where it
  // speaks 1. The rest stays sound, and the version is the one thing it can object to.
  oldVersion[16] = 9;
  // clang-format off
  const Case cases[] = {
      {"closed at once", [](RawClient&) {}, "the JED.App server refused the connection (it closed it during the handshake)"},
      {"garbage", [](RawClient& p) { p.readFrame(); p.send(Bytes{1, 0, 0, 0}); },
       "the JED.App server sent a malformed handshake (the frame length is below the header size)"},
      {"refused with a reason", [&](RawClient& p) { p.readFrame(); p.send(refusal); },
       "the JED.App server refused the connection: the level is still loading"},
      {"another protocol version", [&](RawClient& p) { p.readFrame(); p.send(oldVersion); },
       "the JED.App server speaks protocol version 9, not 1"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    FakeServer fake(dir.path(), c.script);
    EXPECT_EQ(errorOf([&] { connectRegistered("JED.App", dir.path()); }), c.error);
  }
}

// ---- another user ---------------------------------------------------------

TEST(OtherUser, TheServerTurnsAwayAPeerOfAnotherUid) {
  TempDir dir;
  ServerOptions options;
  // Shifts the expected uid instead of the real one, so the mismatch can be tested without root.
  // The peer really runs as the same user as the server.
  options.expectedUid = ::geteuid() + 1000;
  ServerThread server(dir.path(), options);
  // The client learns only that it was cut off; the uids are given in the server's own record,
  // checked next.
  EXPECT_EQ(errorOf([&] { connectRegistered("JED.App", dir.path()); }),
            "the JED.App server refused the connection (it closed it during the handshake)");
  EXPECT_EQ(server.reasonOf(1), "it runs as uid " + std::to_string(::geteuid()) + ", not as uid " +
                                    std::to_string(::geteuid() + 1000));
  EXPECT_EQ(server.server().connections(), 0u);
  EXPECT_EQ(server.server().liveHandles(), 0u);
}

TEST(OtherUser, TheClientRefusesAServerOfAnotherUid) {
  TempDir dir;
  ServerThread server(dir.path());
  ClientOptions options;
  options.directory = dir.path();
  options.expectedUid = ::geteuid() + 1000;
  EXPECT_EQ(errorOf([&] { connectRegistered("JED.App", options); }),
            "the JED.App server runs as uid " + std::to_string(::geteuid()) + ", not as uid " +
                std::to_string(::geteuid() + 1000));
}

// Runs `body` in a child process and answers its exit code.
int inChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  // The body's result travels as an exit code, so it must lie within 0 to 255, and a failed EXPECT
  // inside the body would not reach the parent. Changes of uid or group end with the child.
  if (pid == 0) ::_exit(body());
  int status = 0;
  // The negative answers cannot be mistaken for an exit code: -1 is a failed fork, -2 a failed
  // wait or a child that did not exit by itself, for instance after a crash.
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -2;
  return WEXITSTATUS(status);
}

constexpr uid_t kNobody = 65534;

TEST(OtherUser, ARealPeerOfAnotherUserIsKeptOutByTheDirectoryAndByItsCredentials) {
  if (::geteuid() != 0) GTEST_SKIP() << "taking another uid needs root";
  TempDir dir;
  ServerThread server(dir.path());

  // Fully another user: the 0700 directory stops the connect itself, and the
  // client library says why.
  EXPECT_EQ(inChild([&] {
              // The uid goes last: once it is given up, the process may no longer change its
              // groups. Clearing the supplementary groups keeps root's from granting access. Each
              // step has its own exit code, so a failure names the step.
              if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                return 10;
              RawClient raw;
              if (raw.connectTo(sockPath(dir.path())) != EACCES) return 11;
              const std::string e = errorOf([&] { connectRegistered("JED.App", dir.path()); });
              if (e.find("is unsafe: it is owned by uid 0, not 65534") == std::string::npos)
                return 12;
              return 0;
            }),
            0);

  // Effective uid nobody, file-system uid still root: the path is reachable,
  // so only the credential check can turn it away.
  const auto connectAsNobody = [&](const std::string& d) {
    return inChild([&] {
      // seteuid moves the file-system uid along with the effective one, so that has to be set back
      // to 0 afterwards. The real uid is still root, which is what permits it.
      if (::seteuid(kNobody) != 0) return 10;
      ::setfsuid(0);
      // setfsuid reports no errors; it answers the previous value. Passing the invalid uid -1
      // changes nothing and so reads the current one. If it were not 0, the directory would stop
      // the connect and the credential check would go untested.
      if (static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) != 0) return 11;
      RawClient raw;
      if (raw.connectTo(sockPath(d)) != 0) return 12;
      return raw.handshake() != 0 ? 1 : 0;  // 1: welcomed
    });
  };
  EXPECT_EQ(connectAsNobody(dir.path()), 0);
  EXPECT_EQ(server.server().liveHandles(), 0u);

  // The same peer is welcomed by a server that expects that uid.
  TempDir dir2;
  ServerOptions forNobody;
  forNobody.expectedUid = kNobody;
  ServerThread server2(dir2.path(), forNobody);
  // The counterpart to the 0 above: the same steps end in a welcome when the uid is the expected
  // one, so the refusal came from the uid and not from the way the child was set up.
  EXPECT_EQ(connectAsNobody(dir2.path()), 1);
}

// ---- the registration -----------------------------------------------------

TEST(Registration, NothingRegisteredIsNoObjectAndNoError) {
  // A null object means that no server has registered, which a caller may treat as normal. A
  // socket file with nobody behind it throws instead, as the next test shows.
  TempDir dir;
  EXPECT_EQ(connectRegistered("JED.App", dir.path()), nullptr);
  EXPECT_EQ(connectRegistered("JED.App", dir.path() + "/missing"), nullptr);
}

TEST(Registration, AStaleSocketIsRefusedByClientsAndReplacedByANewServer) {
  TempDir dir;
  {
    // Binding creates the socket file and closing the descriptor does not remove it, which is the
    // state a killed server leaves behind.
    posix::Fd s(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, sockPath(dir.path()).c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(s.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  }  // closed: the file stays, nobody listens
  // A lock file with a pid written in it but no process holding it. Its mere presence must not
  // keep the new server from starting.
  const int lock = ::open((dir.path() + "/JED.App.lock").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::write(lock, "999999\n", 7), 7);
  ::close(lock);

  EXPECT_EQ(errorOf([&] { connectRegistered("JED.App", dir.path()); }),
            "the JED.App server is not running (stale registration)");
  ServerThread server(dir.path());
  Object app(connectRegistered("JED.App", dir.path()));
  EXPECT_EQ(app.call("Echo", 2), Variant(2));
}

TEST(Registration, ASecondServerIsRefusedWhileTheFirstRuns) {
  TempDir dir;
  const ServerOptions options{"JED.App", dir.path(), {}, 64};
  // Held by pointer so that it can be destroyed in the middle of the test, while `second` still
  // exists.
  auto first = std::make_unique<Server>(options, [] { return std::make_shared<Probe>(); });
  first->start();
  Server second(options, [] { return std::make_shared<Probe>(); });
  // Both servers live in this process, so the message names our own pid. What keeps the second out
  // must also work within one process; fcntl record locks, which belong to the process, would let
  // it in.
  EXPECT_EQ(startErrorOf(second),
            "another jedsim already serves JED.App (pid " + std::to_string(::getpid()) + ")");
  struct stat st {};
  EXPECT_EQ(::lstat(first->socketPath().c_str(), &st), 0);  // the refused start removed nothing

  first.reset();
  EXPECT_NE(::lstat(sockPath(dir.path()).c_str(), &st), 0);  // a clean exit takes the socket away
  Server third(options, [] { return std::make_shared<Probe>(); });
  EXPECT_EQ(startErrorOf(third), "no error");
}

TEST(Registration, AnUnsafeDirectoryIsRefusedByServerAndClient) {
  struct Case {
    const char* name;
    // Gets a fresh private directory for each row and either spoils it or puts the unsuitable path
    // inside it, so the rows do not affect one another.
    std::function<std::string(const std::string& base)> make;  // answers the directory to use
    std::string problem;
  };
  // clang-format off
  const Case cases[] = {
      {"group and others may read", [](const std::string& b) { ::chmod(b.c_str(), 0750); return b; },
       "its mode is 0750, not 0700"},
      {"sticky and world-writable", [](const std::string& b) { ::chmod(b.c_str(), 01777); return b; },
       "its mode is 1777, not 0700"},
      {"a symbolic link to a good directory",
       [](const std::string& b) {
         // The target is a sound 0700 directory, so the link itself is the only thing to object
         // to. A check that followed links, as stat does, would accept it.
         const std::string real = b + "/real";
         ::mkdir(real.c_str(), 0700);
         ::symlink(real.c_str(), (b + "/link").c_str());
         return b + "/link";
       },
       "it is a symbolic link"},
      {"a file",
       [](const std::string& b) {
         ::close(::open((b + "/file").c_str(), O_CREAT | O_WRONLY, 0600));
         return b + "/file";
       },
       "it is not a directory"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir base;
    const std::string d = c.make(base.path());
    Server s(ServerOptions{"JED.App", d, {}, 64}, [] { return std::make_shared<Probe>(); });
    // Both sides must object in the same words: the server before it registers there, the client
    // before it trusts a socket it finds there.
    EXPECT_EQ(startErrorOf(s), "the registration directory " + d + " is unsafe: " + c.problem);
    EXPECT_EQ(errorOf([&] { connectRegistered("JED.App", d); }),
              "the registration directory " + d + " is unsafe: " + c.problem);
    ::chmod(base.path().c_str(), 0700);
  }
  // Giving a directory to another user needs root. Without it this part is left out rather than
  // the test skipped, because the rows above have already been checked.
  if (::geteuid() == 0) {
    TempDir base;
    ASSERT_EQ(::chown(base.path().c_str(), kNobody, kNobody), 0);
    Server s(ServerOptions{"JED.App", base.path(), {}, 64},
             [] { return std::make_shared<Probe>(); });
    EXPECT_EQ(startErrorOf(s), "the registration directory " + base.path() +
                                   " is unsafe: it is owned by uid 65534, not 0");
  }
}

TEST(Registration, AMissingDirectoryIsCreatedPrivate) {
  TempDir base;
  // Does not exist yet. The umask is cleared around the start so that it cannot strip any bits:
  // the modes checked below must come from the server's own choice.
  const std::string d = base.path() + "/reg";
  ::umask(0);
  ServerThread server(d);
  ::umask(022);
  struct stat st {};
  ASSERT_EQ(::lstat(d.c_str(), &st), 0);
  // The wider mask also covers the set-id and sticky bits, so a directory with one of them would
  // not pass as plain 0700.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(::lstat(sockPath(d).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Registration, TheDefaultDirectoryFollowsXdgRuntimeDirOnlyWhenItIsPrivate) {
  TempDir xdg;
  const std::string fallback = "/tmp/zimbrel-" + std::to_string(::geteuid());
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  // Copied because the pointer from getenv may no longer be valid once setenv or unsetenv changes
  // the variable.
  const std::string restore = saved ? saved : "";
  ::setenv("XDG_RUNTIME_DIR", xdg.path().c_str(), 1);
  EXPECT_EQ(defaultRegistrationDirectory(), xdg.path() + "/zimbrel");
  ::chmod(xdg.path().c_str(), 0755);
  EXPECT_EQ(defaultRegistrationDirectory(), fallback);
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(defaultRegistrationDirectory(), fallback);
  // If the variable was not set at the start, the unsetenv above has already restored that state.
  if (saved) ::setenv("XDG_RUNTIME_DIR", restore.c_str(), 1);
}

TEST(Registration, ClassNamesAreFileNames) {
  // The name becomes part of file names such as JED.App.lock, so a slash or ".." could lead out of
  // the directory. The last entry catches a check that overlooks a trailing newline.
  for (const char* bad : {"", ".hidden", "JED/App", "a b", "..", "JED.App\n"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(checkProgId(bad), std::runtime_error);
  }
  for (const char* good : {"JED.App", "jed-sim_2.App"}) {
    SCOPED_TRACE(good);
    EXPECT_NO_THROW(checkProgId(good));
  }
}

}  // namespace
}  // namespace ipc::test
