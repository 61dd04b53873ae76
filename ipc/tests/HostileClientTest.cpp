// Clients that connect and never greet: they neither hold their place for
// ever nor, however many, keep a client that greets out.

#include <chrono>
#include <thread>

#include "host/Object.h"
#include "ipc/tests/TestSupport.h"

namespace ipc::test {
namespace {

using host::Object;
using host::Variant;

TEST(HostileClients, ManySilentConnectionsDoNotLockTheUserOut) {
  constexpr int kSilent = 200;
  TempDir dir;
  ServerThread server(dir.path());
  std::vector<RawClient> silent(kSilent);
  for (RawClient& s : silent) ASSERT_EQ(s.connectTo(sockPath(dir.path())), 0);
  ClientOptions options;
  options.directory = dir.path();
  options.handshakeTimeout = std::chrono::milliseconds(2000);
  Object app(connectRegistered("JED.App", options));
  EXPECT_EQ(app.call("Echo", "let in"), Variant("let in"));
  // The oldest silent ones made room, and said so.
  ASSERT_TRUE(server.waitForDisconnects(kSilent - static_cast<int>(ServerOptions{}.maxUngreeted)));
  const std::vector<Disconnect> ends = server.ends();
  EXPECT_EQ(ends[0].reason, "it had not greeted when a newer connection needed its place");
  EXPECT_EQ(ends[0].connection, 1u);
  EXPECT_TRUE(ends[0].dropped);
  EXPECT_TRUE(silent[0].closedByPeer());
}

TEST(HostileClients, AConnectionThatDoesNotGreetInTimeIsDroppedAndAGreetedOneStays) {
  TempDir dir;
  ServerOptions options;
  options.greetingTimeout = std::chrono::milliseconds(200);
  ServerThread server(dir.path(), options);
  RawClient greeted;
  ASSERT_EQ(greeted.connectTo(sockPath(dir.path())), 0);
  ASSERT_NE(greeted.handshake(), 0u);
  RawClient silent;
  ASSERT_EQ(silent.connectTo(sockPath(dir.path())), 0);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(silent.closedByPeer());
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(150));
  EXPECT_EQ(server.reasonOf(1), "it did not greet within 200 ms");
  EXPECT_EQ(server.ends()[0].connection, 2u);
  // Idle past the deadline, the greeted client is still served.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(greeted.send(callFrame(1, 1, "Echo", {{wire::Pass::Value, wire::Value::ofInt(3)}})));
  wire::Reply reply;
  const std::vector<std::uint8_t> frame = greeted.readFrame();
  ASSERT_EQ(wire::decodeReply(frame, reply), wire::Fault::None);
  EXPECT_EQ(reply.result.int32, 3);
  EXPECT_EQ(server.server().connections(), 1u);
}

}  // namespace
}  // namespace ipc::test
