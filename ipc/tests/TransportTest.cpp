// Calls across the transport behave like calls on the object itself, on the
// socket and through shared memory alike: values arrive bit for bit,
// by-reference arguments come back, the host's errors arrive word for word,
// and handles are released on the far side.

#include <bit>
#include <csignal>
#include <limits>

#include "host/Object.h"
#include "host/Runtime.h"
#include "ipc/tests/TestSupport.h"

namespace ipc::test {
namespace {

using host::Object;
using host::Variant;

class Transport : public ::testing::TestWithParam<Path> {
 protected:
  void SetUp() override {
    // A shared connection leaves the server's loop once its first call is
    // answered, so the count is sure after one.
    ASSERT_EQ(root.call("Echo", 0), Variant(0));
    ASSERT_EQ(server.server().sharedMemoryConnections(),
              GetParam() == Path::SharedMemory ? 1u : 0u);
  }
  Object connect() const {
    return Object(connectRegistered("JED.App", clientOptions(dir.path(), GetParam())));
  }

  TempDir dir;
  ServerThread server{dir.path(), serverOptions(GetParam())};
  Object root = connect();
};

INSTANTIATE_TEST_SUITE_P(Paths, Transport, ::testing::Values(Path::Socket, Path::SharedMemory),
                         pathName);

TEST_P(Transport, EveryValueTypeRoundTripsUnchanged) {
  const std::string withNul("x\0y", 3);
  const Variant values[] = {
      Variant(),
      Variant::null(),
      Variant(true),
      Variant(false),
      Variant(std::int32_t{0}),
      Variant(std::numeric_limits<std::int32_t>::min()),
      Variant(std::numeric_limits<std::int32_t>::max()),
      Variant(0.1),
      Variant(-0.0),
      Variant(0.8449999999999999734),
      Variant(std::numeric_limits<double>::denorm_min()),
      Variant(-std::numeric_limits<double>::infinity()),
      Variant(std::bit_cast<double>(std::uint64_t{0xFFF4000000000123})),  // signalling NaN, payload
      Variant(""),
      Variant("SC 12"),
      Variant("\xC3\xA9t\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80"),
      Variant(withNul),
      Variant(std::string(100000, 'q')),
  };
  for (const Variant& v : values) {
    SCOPED_TRACE(v.describe());
    EXPECT_EQ(root.call("Echo", v), v);  // reals compare by bit pattern
  }
}

TEST_P(Transport, ObjectsTravelBothWays) {
  const Object child = Object::fromResult(root.call("Child", 42), "Child");
  EXPECT_EQ(child.get("Tag"), Variant(42));
  child.put("Tag", Variant(43));
  EXPECT_EQ(child.get("Tag"), Variant(43));
  // The handle goes back to the server, which finds the same object.
  EXPECT_EQ(root.call("TagOf", Variant(child.ref())), Variant(43));
  // A null object is answered as a null object.
  const Variant none = root.call("Echo", Variant(host::ObjectRef()));
  ASSERT_EQ(none.type(), host::VarType::Object);
  EXPECT_EQ(none.asObject(), nullptr);
}

TEST_P(Transport, AnObjectOfThisProcessIsRefusedAndTheConnectionStays) {
  const auto local = std::make_shared<Probe>(5);
  try {
    root.call("TagOf", Variant(host::ObjectRef(local)));
    FAIL() << "a local object was sent";
  } catch (const host::HostError& e) {
    EXPECT_STREQ(e.what(),
                 "an object that does not belong to the editor cannot be passed to TagOf");
  }
  EXPECT_EQ(root.call("Echo", 1), Variant(1));
}

TEST_P(Transport, ByReferenceArgumentsReceiveWhatTheHostWrote) {
  std::int32_t i = 41;
  double r = 3.0;
  double tiny = -std::numeric_limits<double>::denorm_min();
  Variant text("t");
  Variant empty;
  Variant index(7);  // Bump turns an integer variant into an object
  const Variant answer =
      root.call("Bump", Variant::ref(i), 100, Variant::ref(r), Variant::ref(text), 2.5,
                Variant::ref(tiny), Variant::ref(empty), Variant::ref(index));
  EXPECT_EQ(answer, Variant(8));
  EXPECT_EQ(i, 42);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(r), std::bit_cast<std::uint64_t>(-1.5));
  EXPECT_EQ(std::bit_cast<std::uint64_t>(tiny),
            std::bit_cast<std::uint64_t>(0.0));  // -denorm * -0.5 rounds to +0
  EXPECT_EQ(text, Variant("was \"t\""));
  EXPECT_EQ(empty, Variant("was empty"));
  ASSERT_EQ(index.type(), host::VarType::Object);
  EXPECT_EQ(Object(index.asObject()).get("Tag"), Variant(7));
}

// A member that writes through its references and then fails, or leaves
// in one a value the transport cannot carry: none of what it wrote reaches
// the caller, the earlier arguments included.
TEST_P(Transport, ByReferenceArgumentsStayWhenTheMemberFailsAfterWriting) {
  struct Case {
    const char* how;
    const char* error;
  };
  const Case cases[] = {
      {"fail", "spoiled after writing"},
      {"leave a kind the wire has no tag for",
       "the answer of Spoil cannot be sent: a value of type 16-bit integer cannot be passed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    std::int32_t i = 41;
    double r = 3.0;
    Variant text("t");
    Variant index(7);
    Variant last("kept");
    EXPECT_EQ(errorOf([&] {
                root.call("Spoil", c.how, Variant::ref(i), Variant::ref(r), Variant::ref(text),
                          Variant::ref(index), Variant::ref(last));
              }),
              c.error);
    EXPECT_EQ(i, 41);
    EXPECT_EQ(r, 3.0);
    EXPECT_EQ(text, Variant("t"));
    EXPECT_EQ(index, Variant(7));
    EXPECT_EQ(last, Variant("kept"));
    // The connection is sound after it.
    EXPECT_EQ(root.call("Bump", Variant::ref(i)), Variant(1));
    EXPECT_EQ(i, 42);
  }
}

TEST_P(Transport, TheHostsErrorDescriptionArrivesUnchanged) {
  const std::string descriptions[] = {
      "",
      "Sector index out of range",
      "ends with a full stop.",
      "\xC3\x9C\x62\x65rlauf \xE2\x80\x94 \xE2\x9C\x97",
      std::string(20000, 'e'),
  };
  for (const std::string& d : descriptions) {
    SCOPED_TRACE(d.substr(0, 40));
    try {
      root.call("Fail", d);
      FAIL() << "no error";
    } catch (const host::HostError& e) {
      EXPECT_EQ(e.description(), d);
    }
  }
  // A member the object lacks: the lookup succeeds here, the call fails there.
  ASSERT_NO_THROW(root.ref()->lookup("NoSuchMember"));
  try {
    root.call("NoSuchMember");
    FAIL() << "no error";
  } catch (const host::HostError& e) {
    EXPECT_STREQ(e.what(), "the object has no member NoSuchMember");
  }
  // Errors leave the connection usable.
  EXPECT_EQ(root.call("Echo", 9), Variant(9));
}

TEST_P(Transport, ReleasedHandlesLeaveTheServer) {
  ASSERT_EQ(server.server().liveHandles(), 1u);  // the root
  {
    Object a = Object::fromResult(root.call("Child", 1), "Child");
    Object b = Object::fromResult(root.call("Child", 2), "Child");
    EXPECT_EQ(server.server().liveHandles(), 3u);
    a.reset();
    // Releases are one-way; the next call's reply proves the server has
    // read everything sent before it.
    root.call("Echo", 0);
    EXPECT_EQ(server.server().liveHandles(), 2u);
  }
  root.call("Echo", 0);
  EXPECT_EQ(server.server().liveHandles(), 1u);
  root.reset();
  ASSERT_TRUE(server.waitForDisconnects(1));
  EXPECT_EQ(server.server().liveHandles(), 0u);
  EXPECT_EQ(server.server().connections(), 0u);
}

TEST_P(Transport, TheLargestFrameFitsAndOneByteMoreIsRefused) {
  // "Echo" with one text argument: 32 bytes of frame around the text.
  const std::string largest(wire::kMaxFrame - 32, 'L');
  EXPECT_EQ(root.call("Echo", largest), Variant(largest));
  EXPECT_EQ(root.call("Echo", largest), Variant(largest));  // and the slot is reused
  try {
    root.call("Echo", largest + "L");
    FAIL() << "an oversized call was sent";
  } catch (const host::HostError& e) {
    EXPECT_STREQ(e.what(), "the call of Echo cannot be sent: the frame would be larger than 1 MiB");
  }
  EXPECT_EQ(root.call("Echo", 3), Variant(3));
}

TEST_P(Transport, AValueOfAKindTheWireHasNoTagForIsAHostErrorBothWays) {
  Object& app = root;
  EXPECT_EQ(errorOf([&] { app.call("Echo", Variant(host::Currency{5})); }),
            "a value of type currency cannot be passed to Echo");
  EXPECT_EQ(errorOf([&] { app.call("Odd"); }),
            "the answer of Odd cannot be sent: a value of type 16-bit integer cannot be passed");
  EXPECT_EQ(app.call("Echo", 4), Variant(4));
  EXPECT_EQ(server.server().connections(), 1u);
}

TEST_P(Transport, EachConnectionGetsItsOwnRoot) {
  Object other = connect();
  root.put("Tag", Variant(1));
  other.put("Tag", Variant(2));
  EXPECT_EQ(root.get("Tag"), Variant(1));
  EXPECT_EQ(other.get("Tag"), Variant(2));
  EXPECT_EQ(server.server().liveHandles(), 2u);
}

TEST(TransportDisconnect, TheServerDropsTheHandlesOfAClientThatLeavesWithoutReleasing) {
  TempDir dir;
  ServerThread server(dir.path());
  RawClient raw;
  ASSERT_EQ(raw.connectTo(sockPath(dir.path())), 0);
  const std::uint32_t root = raw.handshake();
  ASSERT_NE(root, 0u);
  for (std::uint32_t seq = 1; seq <= 3; ++seq) {
    ASSERT_TRUE(
        raw.send(callFrame(seq, root, "Child", {{wire::Pass::Value, wire::Value::ofInt(1)}})));
    ASSERT_FALSE(raw.readFrame().empty());
  }
  EXPECT_EQ(server.server().liveHandles(), 4u);
  raw = RawClient();
  ASSERT_TRUE(server.waitForDisconnects(1));
  EXPECT_EQ(server.reasonOf(1), "it closed the connection");
  EXPECT_EQ(server.server().liveHandles(), 0u);
}

TEST(TransportRuntime, TheLocatorFindsTheServerAndNothingWhenNoneRuns) {
  TempDir dir;
  host::Runtime runtime;
  runtime.initialize();
  runtime.addLocalServerLocator(localServerLocator(dir.path()));
  try {
    runtime.create("JED.App");
    FAIL() << "created without a server";
  } catch (const host::HostError& e) {
    EXPECT_STREQ(e.what(), "no class is registered as JED.App");
  }
  ServerThread server(dir.path());
  const Object app(runtime.create("JED.App"));
  EXPECT_EQ(app.call("Echo", "hi"), Variant("hi"));
}

Server* signalledServer = nullptr;
extern "C" void stopOnSignal(int) {
  signalledServer->stop();
}

class TransportStop : public ::testing::TestWithParam<Path> {};
INSTANTIATE_TEST_SUITE_P(Paths, TransportStop, ::testing::Values(Path::Socket, Path::SharedMemory),
                         pathName);

TEST_P(TransportStop, StopWorksFromASignalHandlerAndBeforeRun) {
  TempDir dir;
  Server server(ServerOptions{"JED.App", dir.path(), {}, 64, GetParam() == Path::SharedMemory},
                [] { return std::make_shared<Probe>(); });
  server.start();
  server.stop();
  server.run();  // returns at once: the stop was remembered

  signalledServer = &server;
  struct sigaction sa {};
  struct sigaction old {};
  sa.sa_handler = stopOnSignal;
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(::sigaction(SIGUSR1, &sa, &old), 0);
  std::thread serving([&] { server.run(); });
  Object app(connectRegistered("JED.App", clientOptions(dir.path(), GetParam())));
  EXPECT_EQ(app.call("Echo", 5), Variant(5));  // the loop is running
  EXPECT_EQ(server.sharedMemoryConnections(), GetParam() == Path::SharedMemory ? 1u : 0u);
  ::pthread_kill(serving.native_handle(), SIGUSR1);
  serving.join();
  ::sigaction(SIGUSR1, &old, nullptr);
  signalledServer = nullptr;
  // run() closed the connection on its way out.
  try {
    app.call("Echo", 6);
    FAIL() << "the connection outlived the server loop";
  } catch (const host::HostError& e) {
    EXPECT_STREQ(e.what(), "the editor closed the connection");
  }
}

}  // namespace
}  // namespace ipc::test
