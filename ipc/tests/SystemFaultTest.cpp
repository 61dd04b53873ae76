// The transport when the operating system fails it, through the seam the
// transport makes its system calls by: descriptors run out at accept, the
// segment cannot be made, sealed or mapped, and a peer vanishes at each step
// of the handshake. Every connection that ends says why.

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "host/Object.h"
#include "ipc/tests/TestSupport.h"

namespace ipc::test {
namespace {

using host::Object;
using host::Variant;
using Bytes = std::vector<std::uint8_t>;

// The options keep only a pointer to sys, so a test declares its FailingSystem before the
// ServerThread: locals are destroyed in reverse order, and the server thread is joined while sys
// still exists.
ServerOptions withSystem(FailingSystem& sys) {
  ServerOptions options;
  options.system = &sys;
  return options;
}

// Asks done every 10 ms up to 2000 times, about 20 seconds in all, and answers false instead of
// hanging when the condition never comes true. It suits server counts that another thread changes
// and that signal nobody.
bool waitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// ---- the client's segment -------------------------------------------------

TEST(ClientSystemFaults, ASegmentThatCannotBeMadeKeepsTheCallsOnTheSocket) {
  struct Case {
    const char* name;
    Call call;
    int err;
  };
  const Case cases[] = {
      {"memfd_create out of descriptors", Call::Memfd, EMFILE},
      {"the segment cannot be sized", Call::Truncate, ENOSPC},
      {"the segment cannot be sealed", Call::AddSeals, EPERM},
      {"the segment cannot be mapped", Call::Map, ENOMEM},
  };
  TempDir dir;
  // One server takes all the cases, so a client whose segment failed must also leave it fit for
  // the next one.
  ServerThread server(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FailingSystem sys;
    // The fault is set before connecting because the segment is made while connecting. With the
    // default count, the first call and those after it fail, so a retry could not succeed
    // unnoticed.
    sys.fail(c.call, c.err);
    ClientOptions options = clientOptions(dir.path(), Path::SharedMemory);
    // Only the client gets the failing system; the server keeps its own.
    options.system = &sys;
    Object app(connectRegistered("JED.App", options));
    // Exactly one call shows that the step was reached and that the client gave up on the segment
    // without trying again.
    EXPECT_EQ(sys.calls(c.call), 1);
    EXPECT_EQ(app.call("Echo", 5), Variant(5));
    EXPECT_EQ(server.server().sharedMemoryConnections(), 0u);
    EXPECT_EQ(server.server().connections(), 1u);
  }
  // The same client with a sound system does get the channel.
  Object app(connectRegistered("JED.App", clientOptions(dir.path(), Path::SharedMemory)));
  EXPECT_EQ(app.call("Echo", 5), Variant(5));
  EXPECT_EQ(server.server().sharedMemoryConnections(), 1u);
}

// ---- the client's receive path ----------------------------------------------

TEST(ClientSystemFaults, TheSocketReceivePathEndsACallWithTheReasonOrRetriesIt) {
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    Call call;
    int err;                    // 0 for a receive: the peer gone
    milliseconds replyTimeout;  // the client waits in poll only with a deadline
    const char* error;          // empty: the call still succeeds
  };
  // clang-format off
  const Case cases[] = {
      {"a read interrupted", Call::Recv, EINTR, milliseconds(0), ""},
      {"a wait interrupted", Call::Poll, EINTR, milliseconds(20000), ""},
      {"the peer gone", Call::Recv, 0, milliseconds(0), "the editor closed the connection"},
      {"the socket reset", Call::Recv, ECONNRESET, milliseconds(0), "the editor closed the connection"},
      {"a read failing", Call::Recv, EIO, milliseconds(0),
       "the connection to the editor failed: Input/output error"},
      {"a wait failing", Call::Poll, ENOMEM, milliseconds(20000),
       "the connection to the editor failed: Cannot allocate memory"},
  };
  // clang-format on
  TempDir dir;
  ServerThread server(dir.path());
  // waitForDisconnects counts every end since the server started, so the number to wait for grows
  // by one with each case.
  int connections = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FailingSystem sys;
    ClientOptions options = clientOptions(dir.path(), Path::Socket);
    options.system = &sys;
    options.replyTimeout = c.replyTimeout;
    {
      // The inner block ends app before the last wait of the pass. In the cases that succeed, it
      // is this destruction that closes the connection.
      Object app(connectRegistered("JED.App", options));
      ++connections;
      // The handshake receives too, so the count is taken and the fault armed after it. If
      // connecting took 3 receives, calls 0 to 2 are past, call 3 fails, and call 4 goes through.
      const int before = sys.calls(c.call);
      sys.fail(c.call, c.err, 0, 1);  // the next one, once
      if (*c.error == '\0') {
        EXPECT_EQ(app.call("Echo", 7), Variant(7));
        EXPECT_EQ(sys.calls(c.call) - before, 2);  // the one that failed, and its retry
        EXPECT_EQ(app.call("Echo", 8), Variant(8));
      } else {
        // The fault is used up by this first call. The second call would work on a sound
        // connection, so its failure shows that the client remembers the break and its reason.
        EXPECT_EQ(errorOf([&] { app.call("Echo", 7); }), c.error);
        // Broken for good, with the same reason; the server sees it go.
        EXPECT_EQ(errorOf([&] { app.call("Echo", 8); }), c.error);
        // app is still alive here, so the end the server sees comes from the failed call closing
        // the socket, not from the destructor. The wait must come first, as back() needs an end to
        // look at.
        EXPECT_TRUE(server.waitForDisconnects(connections));
        EXPECT_FALSE(server.ends().back().dropped);  // the client's close
      }
    }
    EXPECT_TRUE(server.waitForDisconnects(connections));
  }
  EXPECT_TRUE(waitFor([&] { return server.server().liveHandles() == 0; }));
}

TEST(ClientSystemFaults, TheSharedChannelsWaitEndsACallWithTheReasonOrRetriesIt) {
  struct Case {
    const char* name;
    int err;
    const char* error;  // empty: the call still succeeds
  };
  const Case cases[] = {
      {"a look at the socket interrupted", EINTR, ""},
      {"a socket that cannot be looked at", EBADF, "the editor closed the connection"},
  };
  TempDir dir;
  ServerThread server(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FailingSystem sys;
    ClientOptions options = clientOptions(dir.path(), Path::SharedMemory);
    options.system = &sys;
    Object app(connectRegistered("JED.App", options));
    // The fault is meant for the wait on the shared channel, so the test stops here if the channel
    // is not up. Asking for exactly 1 also waits out a previous case's connection that is still
    // counted.
    ASSERT_TRUE(waitFor([&] { return server.server().sharedMemoryConnections() == 1; }));
    // An answer that comes late enough that the client sleeps for it, and
    // looks at the socket before it does.
    const int before = sys.calls(Call::Poll);
    sys.fail(Call::Poll, c.err, 0, 1);
    if (*c.error == '\0') {
      EXPECT_EQ(app.call("Sleep", 30), Variant(30));
      // A lower bound, since a 30 ms answer may take several looks: the interrupted one and at
      // least one more.
      EXPECT_GE(sys.calls(Call::Poll) - before, 2);
    } else {
      // The error number does not show in this text: a socket that cannot be polled is reported
      // just like one the editor closed.
      EXPECT_EQ(errorOf([&] { app.call("Sleep", 30); }), c.error);
      EXPECT_EQ(errorOf([&] { app.call("Echo", 1); }), c.error);
    }
  }
}

// ---- the client's send path ----------------------------------------------------

// A send that passes only part of what it was given: the rest follows from
// where it stopped, every byte once and in order.
TEST(ClientSystemFaults, AShortSendIsFollowedByTheRestOfItsBytes) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  const posix::Fd sender(pair[0]), receiver(pair[1]);
  Bytes sent(1000);
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<std::uint8_t>(i * 7 % 251);
  // Read as it comes: so many small sends fill the socket's buffer.
  Bytes received;
  std::thread reader([&] {
    std::uint8_t buffer[4096];
    for (ssize_t n; (n = ::recv(receiver.get(), buffer, sizeof buffer, 0)) > 0;)
      received.insert(received.end(), buffer, buffer + n);
  });
  FailingSystem sys;
  sys.shortSends(3);
  posix::sendAll(sys, sender.get(), sent.data(), sent.size());
  EXPECT_EQ(sys.calls(Call::Send), 334);  // three bytes at a time
  ::shutdown(sender.get(), SHUT_WR);
  reader.join();
  EXPECT_EQ(received, sent);
}

// The same through a whole connection: its handshake and a call whose
// text takes many sends.
TEST(ClientSystemFaults, ShortSendsCarryTheHandshakeAndCallsWhole) {
  TempDir dir;
  ServerThread server(dir.path());
  const std::string text(3000, 'x');
  for (const Path path : {Path::Socket, Path::SharedMemory}) {
    SCOPED_TRACE(path == Path::Socket ? "socket" : "shared memory");
    FailingSystem sys;
    sys.shortSends(5);
    ClientOptions options = clientOptions(dir.path(), path);
    options.system = &sys;
    Object app(connectRegistered("JED.App", options));
    EXPECT_EQ(app.call("Echo", text), Variant(text));
    EXPECT_EQ(app.call("Echo", 7), Variant(7));
  }
}

// ---- the server's side of the segment ---------------------------------------

TEST(ServerSystemFaults, ASegmentTheServerCannotMapIsDeclinedAndTheCallsStayOnTheSocket) {
  TempDir dir;
  FailingSystem sys;
  // The client uses its own system, so it makes and maps the segment normally and really offers
  // it; only the server's mapping fails.
  sys.fail(Call::Map, ENOMEM);
  ServerThread server(dir.path(), withSystem(sys));
  Object app(connectRegistered("JED.App", clientOptions(dir.path(), Path::SharedMemory)));
  EXPECT_EQ(app.call("Echo", "on the socket"), Variant("on the socket"));
  EXPECT_EQ(sys.calls(Call::Map), 1);
  EXPECT_EQ(server.server().sharedMemoryConnections(), 0u);
}

TEST(ServerSystemFaults, SealsThatCannotBeReadEndTheConnectionWithTheReason) {
  TempDir dir;
  FailingSystem sys;
  // Unlike a failed mapping, this is not answered by falling back to the socket. Seals that cannot
  // be read count as missing, and the server ends the connection; the client learns only that it
  // was closed.
  sys.fail(Call::Seals, EBADF);
  ServerThread server(dir.path(), withSystem(sys));
  EXPECT_EQ(
      errorOf([&] { connectRegistered("JED.App", clientOptions(dir.path(), Path::SharedMemory)); }),
      "the JED.App server refused the connection (it closed it during the handshake)");
  EXPECT_EQ(server.reasonOf(1),
            "its shared-memory segment cannot be used (it is not sealed against shrinking and "
            "growing)");
  // reasonOf has already waited for the first end, so index 0 exists. dropped is true because the
  // server ended the connection, not the client.
  EXPECT_TRUE(server.ends()[0].dropped);
  EXPECT_EQ(server.server().liveHandles(), 0u);
}

// ---- out of descriptors at accept ---------------------------------------------

TEST(ServerSystemFaults, OutOfDescriptorsTheOldestSilentConnectionMakesRoomForANewOne) {
  TempDir dir;
  FailingSystem sys;
  ServerThread server(dir.path(), withSystem(sys));
  RawClient silent[2];
  for (RawClient& s : silent) ASSERT_EQ(s.connectTo(sockPath(dir.path())), 0);
  // A connect succeeds once it is queued at the listener, before any accept. Both must be accepted
  // before the fault is armed, or it would strike one of them instead of the newcomer.
  ASSERT_TRUE(waitFor([&] { return server.server().connections() == 2; }));
  // The next accept finds the process out of descriptors, once.
  sys.fail(Call::Accept, EMFILE, 0, 1);
  Object app(connectRegistered("JED.App", dir.path()));
  EXPECT_EQ(app.call("Echo", 1), Variant(1));
  EXPECT_EQ(server.reasonOf(1), "it had not greeted when the editor ran out of descriptors");
  EXPECT_TRUE(server.ends()[0].dropped);
  EXPECT_TRUE(silent[0].closedByPeer());
  // The younger silent one is still there.
  EXPECT_EQ(server.server().connections(), 2u);
}

TEST(ServerSystemFaults, OutOfDescriptorsWithNobodyToDropTheServerWaitsWithoutSpinning) {
  TempDir dir;
  FailingSystem sys;
  ServerThread server(dir.path(), withSystem(sys));
  // The next three accepts fail and the fourth goes through. There is no silent connection to
  // drop, so waiting is all the server can do.
  sys.fail(Call::Accept, EMFILE, 0, 3);
  // The clock starts before connecting because connectRegistered returns only after the handshake,
  // which spans the pauses. Three failures in at least 150 ms means 50 ms or more for each on
  // average.
  const auto t0 = std::chrono::steady_clock::now();
  ClientOptions options;
  options.directory = dir.path();
  Object app(connectRegistered("JED.App", options));
  const auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(app.call("Echo", 2), Variant(2));
  // Each failure pauses accepting for a while instead of retrying at once.
  EXPECT_GE(waited, std::chrono::milliseconds(150));
  // Three failures and one success make 4 calls; the rest is slack for accepts that find nobody
  // waiting.
  EXPECT_LE(sys.calls(Call::Accept), 8);
}

// ---- a client vanishing at each step of the handshake -------------------------

TEST(HandshakeVanish, AClientVanishingAtEachStepIsEndedWithTheStep) {
  struct Case {
    const char* name;
    // Plays the client's whole life: its raw socket is a local, so returning closes it. Cases that
    // inject a fault arm it here, when the server is already running but nobody has connected.
    std::function<void(FailingSystem&, const std::string& dir)> client;
    const char* reason;
    bool dropped;
  };
  Bytes hello;
  wire::encodeHello(hello, 0);
  // clang-format off
  const Case cases[] = {
      {"connected and closed", [](FailingSystem&, const std::string& dir) {
         RawClient raw;
         raw.connectTo(sockPath(dir));
       }, "it closed the connection before greeting", false},
      {"the socket reset before greeting", [&](FailingSystem& sys, const std::string& dir) {
         sys.fail(Call::Receive, ECONNRESET, 0, 1);
         RawClient raw;
         raw.connectTo(sockPath(dir));
         raw.send(hello);  // what arrives is a reset
         // Waiting for the server's close keeps this end open until then, so the injected reset is
         // what ends the connection, not the client leaving.
         raw.closedByPeer();
       }, "it closed the connection before greeting", false},
      {"half a hello", [&](FailingSystem&, const std::string& dir) {
         RawClient raw;
         raw.connectTo(sockPath(dir));
         raw.send(Bytes(hello.begin(), hello.begin() + 7));
         // Closing only the sending half gives the server an end of stream after 7 bytes of the
         // hello, while this side can still see the server close.
         raw.shutdownWrite();
         raw.closedByPeer();
       }, "it closed the connection in the middle of a frame", false},
      {"gone as the welcome goes out", [&](FailingSystem& sys, const std::string& dir) {
         sys.fail(Call::Send, EPIPE, 0, 1);
         RawClient raw;
         raw.connectTo(sockPath(dir));
         raw.send(hello);
         raw.closedByPeer();
       }, "it closed the connection before reading its answer", false},
      {"gone after the welcome", [](FailingSystem&, const std::string& dir) {
         RawClient raw;
         raw.connectTo(sockPath(dir));
         // Reading the welcome first separates this case from the previous one: the handshake is
         // complete when the destructor closes the socket.
         raw.handshake();
       }, "it closed the connection", false},
      {"gone after agreeing on the shared channel", [](FailingSystem&, const std::string& dir) {
         RawSharedClient peer(dir);
       }, "it closed the connection", false},
      {"a byte on the socket after agreeing on the shared channel",
       [](FailingSystem&, const std::string& dir) {
         RawSharedClient peer(dir);
         // The only case where dropped is true: the client is still connected, and the server ends
         // it for breaking the agreement that calls now go through the segment.
         peer.socket().send(Bytes{0});
         peer.socket().closedByPeer();
       }, "it wrote to the socket after agreeing on the shared channel", true},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    FailingSystem sys;
    // A new server for each case makes its client the first to end, so reasonOf(1) and ends()[0]
    // always speak of this case.
    ServerThread server(dir.path(), withSystem(sys));
    c.client(sys, dir.path());
    EXPECT_EQ(server.reasonOf(1), c.reason);
    EXPECT_EQ(server.ends()[0].dropped, c.dropped);
    EXPECT_EQ(server.server().liveHandles(), 0u);
    EXPECT_EQ(server.server().connections(), 0u);
  }
}

// ---- a server vanishing at each step of the handshake -------------------------

TEST(HandshakeVanish, AServerVanishingAtEachStepFailsCreationWithAHostError) {
  const std::string refused =
      "the JED.App server refused the connection (it closed it during the handshake)";
  Bytes welcome;
  wire::encodeWelcome(welcome, 0, 1, 1);
  struct Case {
    const char* name;
    // Runs on the fake server's thread with the accepted socket, which closes when the script
    // returns. Where the client's own call is made to fail, the script instead waits for the
    // client to close.
    std::function<void(RawClient&)> server;
    std::optional<Call> clientFails;  // the client's own call that finds the peer gone
  };
  // clang-format off
  const Case cases[] = {
      {"gone as the hello goes out", [](RawClient& p) { p.closedByPeer(); }, Call::Send},
      {"gone as the hello and its segment go out", [](RawClient& p) { p.closedByPeer(); },
       Call::SendMessage},
      {"gone after reading the hello", [](RawClient& p) { p.readFrame(); }, std::nullopt},
      {"gone in the middle of the welcome", [&](RawClient& p) {
         p.readFrame();
         // The first 10 bytes of the welcome and then the close: the client must treat a frame cut
         // short as a refusal, not wait for the rest.
         p.send(Bytes(welcome.begin(), welcome.begin() + 10));
       }, std::nullopt},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The constructor binds and listens before it returns, so the client can connect at once. The
    // destructor joins the script's thread, which ends promptly only if the failed client closes
    // its socket.
    FakeServer fake(dir.path(), c.server);
    FailingSystem sys;
    if (c.clientFails) sys.fail(*c.clientFails, EPIPE);
    ClientOptions options;
    options.directory = dir.path();
    // A hello that carries a segment goes out by sendMessage, since descriptors need a control
    // message, and a plain one by send. The option has to match the call being failed; an empty
    // clientFails compares unequal and gives false.
    options.sharedMemory = c.clientFails == Call::SendMessage;
    options.system = &sys;
    EXPECT_EQ(errorOf([&] { connectRegistered("JED.App", options); }), refused);
    if (c.clientFails) {
      // One call only: the client does not send its hello again after EPIPE.
      EXPECT_EQ(sys.calls(*c.clientFails), 1);
    }
  }
}

}  // namespace
}  // namespace ipc::test
