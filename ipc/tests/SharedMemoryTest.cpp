// The shared-memory channel: when it is agreed and when the socket stays,
// segments a server must refuse, a peer that scribbles on the segment, and
// a server that answers nonsense through it. The calls themselves are tested
// on both paths in TransportTest.cpp, peer death in RobustnessTest.cpp.

#include <fcntl.h>
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>
#include <random>

#include "host/Object.h"
#include "ipc/Failure.h"
#include "ipc/tests/TestSupport.h"

namespace ipc::test {
namespace {

using host::Object;
using host::Variant;
using Bytes = std::vector<std::uint8_t>;

// ---- agreeing on the channel ---------------------------------------------

TEST(SharedAgreement, TheChannelIsUsedOnlyWhenBothSidesWantItAndCallsWorkEitherWay) {
  // The channel is meant to be in use only in the first of the four combinations, where both flags
  // are true; the other three must fall back to the socket without the caller noticing.
  struct Case {
    bool clientOffers;
    bool serverAccepts;
  };
  const Case cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("client offers ") + (c.clientOffers ? "yes" : "no") +
                 ", server accepts " + (c.serverAccepts ? "yes" : "no"));
    TempDir dir;
    ServerOptions so;
    so.sharedMemory = c.serverAccepts;
    ServerThread server(dir.path(), so);
    ClientOptions co;
    co.directory = dir.path();
    co.sharedMemory = c.clientOffers;
    Object app(connectRegistered("JED.App", co));
    std::int32_t i = 1;
    // Bump answers 1 while the variable goes from 1 to 2, so this one call checks both the result
    // and the value written back by reference on whichever path was agreed.
    EXPECT_EQ(app.call("Bump", Variant::ref(i)), Variant(1));
    EXPECT_EQ(i, 2);
    // The connection count stays 1 in all four cases, so a zero in the shared-memory count means
    // that the socket carried the calls, not that the client failed to connect.
    EXPECT_EQ(server.server().sharedMemoryConnections(),
              c.clientOffers && c.serverAccepts ? 1u : 0u);
    EXPECT_EQ(server.server().connections(), 1u);
  }
}

TEST(SharedAgreement, AServerAcceptingAFeatureThatWasNotOfferedIsAMalformedHandshake) {
  TempDir dir;
  posix::Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // addr starts zeroed and at most size - 1 bytes are copied, so the path keeps its terminating
  // zero.
  std::strncpy(addr.sun_path, sockPath(dir.path()).c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  // Listening before the thread starts lets the client's connect succeed even if the thread has
  // not reached accept yet.
  ASSERT_EQ(::listen(listener.get(), 1), 0);
  // The fake reads the hello before it answers, then claims the shared-memory feature that the
  // hello did not carry. The last wait keeps the socket open until the client has read the welcome
  // and hung up; closing sooner could turn the expected error into a lost connection.
  std::thread fake([&] {
    RawClient peer = RawClient::adopt(::accept(listener.get(), nullptr, nullptr));
    peer.readFrame();
    Bytes welcome;
    wire::encodeWelcome(welcome, 0, 1, 1, wire::kFeatureSharedMemory);
    peer.send(welcome);
    peer.closedByPeer();
  });
  EXPECT_EQ(
      errorOf([&] { connectRegistered("JED.App", clientOptions(dir.path(), Path::Socket)); }),
      "the JED.App server sent a malformed handshake (it accepted a feature that was not offered)");
  // The thread refers to the listener and ends once the client has closed, so it is joined after
  // the failed connect and before the listener goes.
  fake.join();
}

// ---- spinning, decided by both processes' CPUs ------------------------------

shm::CpuMask cpus(std::initializer_list<int> list) {
  shm::CpuMask m;
  // CPU n is bit n % 8 of byte n / 8: CPU 9 sets bit 1 of byte 1 (0x02), and CPU 1000 sets bit 0
  // of byte 125. The loop only adds bits, so it relies on a fresh mask being empty, and a number
  // must lie within the mask.
  for (const int cpu : list) m.bits[cpu / 8] |= static_cast<std::uint8_t>(1u << (cpu % 8));
  return m;
}

// Spinning helps only if the peer can run meanwhile. When both sides share one single CPU, a
// spinning waiter occupies the very CPU the peer needs to produce the answer, so the waiter has to
// sleep at once.
TEST(SharedCpus, AWaiterSpinsUnlessBothProcessesMayUseOnlyTheSameOneCpu) {
  using Mask = std::optional<shm::CpuMask>;
  struct Case {
    const char* what;
    // An empty optional means the CPUs are not known. An unknown peer is judged by our own mask
    // alone: {3} gives no spinning, {3, 4} does. If our own mask is unknown there is no spinning,
    // even when the peer's is known.
    Mask ours, peer;
    bool spins;
  };
  const Case cases[] = {
      {"both confined to CPU 3", cpus({3}), cpus({3}), false},
      {"each confined to a CPU of its own", cpus({3}), cpus({4}), true},
      {"we on one CPU, the peer free to leave it", cpus({3}), cpus({3, 4}), true},
      {"we free, the peer on one CPU", cpus({3, 4}), cpus({3}), true},
      {"both free", cpus({0, 1, 9}), cpus({0, 1, 9}), true},
      {"CPUs far apart in the mask", cpus({0}), cpus({1000}), true},
      {"an older peer that does not tell, we on one CPU", cpus({3}), std::nullopt, false},
      {"an older peer that does not tell, we free", cpus({3, 4}), std::nullopt, true},
      {"our own CPUs unknown", std::nullopt, cpus({4}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // spinFor returns a duration; the test fixes only whether it is zero, so the length of the
    // spin can be tuned without touching these cases.
    EXPECT_EQ(shm::Endpoint::spinFor(c.ours, c.peer).count() > 0, c.spins);
  }
}

// The CPU masks lie in memory the other process can write, so a reader accepts one only if the
// told word is exactly 1 and the mask names at least one CPU. The steps below share one segment
// and build on what the earlier ones left in it.
TEST(SharedCpus, WhatAPeerDidNotTellOrCouldNotMeanIsNotBelieved) {
  shm::Segment segment = shm::Segment::create();
  EXPECT_FALSE(shm::peerCpus(segment, shm::Side::Server));  // a fresh segment: nobody told
  // Writes the told word directly, past tellCpus, to produce states that tellCpus would not leave
  // behind.
  const auto told = [&](std::size_t offset) {
    return std::atomic_ref<std::uint32_t>(
        *reinterpret_cast<std::uint32_t*>(segment.base() + offset));
  };
  told(shm::kClientCpusTold).store(1);  // "told", but no CPU at all
  EXPECT_FALSE(shm::peerCpus(segment, shm::Side::Server));
  // The side given to tellCpus is the one that speaks, while the side given to peerCpus is the one
  // that reads: the server's view returns what the client told.
  shm::tellCpus(segment, shm::Side::Client, cpus({5, 700}));
  EXPECT_EQ(shm::peerCpus(segment, shm::Side::Server), cpus({5, 700}));
  EXPECT_FALSE(shm::peerCpus(segment, shm::Side::Client));  // the server has not told
  // The mask still holds CPUs 5 and 700 from the step before, so the refusal here can come only
  // from the word 2.
  told(shm::kClientCpusTold).store(2);                      // a word that means nothing
  EXPECT_FALSE(shm::peerCpus(segment, shm::Side::Server));
  shm::tellCpus(segment, shm::Side::Server, std::nullopt);  // a side that cannot say tells nothing
  EXPECT_FALSE(shm::peerCpus(segment, shm::Side::Client));
}

// The client's own mapping of its segment, for a look at what both sides
// wrote into it; its CPUs as the test says.
class MappingSystem : public posix::System {
 public:
  // The listed CPUs need not exist on the machine: they are only reported, and no thread is bound
  // to them.
  explicit MappingSystem(std::vector<int> cpus) : cpus_(std::move(cpus)) {}
  void* mapShared(int fd, std::size_t size) override {
    void* p = System::mapShared(fd, size);
    // Keeps the first successful mapping and ignores later ones. The pointer is borrowed: the
    // mapping belongs to whoever asked for it, so it may be read only while that client is still
    // connected.
    if (mapped == nullptr && p != MAP_FAILED) mapped = static_cast<std::uint8_t*>(p);
    return p;
  }
  // Replaces the real query with the fixed list, so the expected mask does not depend on where the
  // test runs; 0 reports success.
  int usableCpuSet(cpu_set_t* out) override {
    CPU_ZERO(out);
    for (const int cpu : cpus_) CPU_SET(cpu, out);
    return 0;
  }
  std::uint8_t* mapped = nullptr;

 private:
  std::vector<int> cpus_;
};

TEST(SharedCpus, EachSideTellsTheOtherItsCpusInTheHandshake) {
  TempDir dir;
  ServerThread server(dir.path(), serverOptions(Path::SharedMemory));
  // Declared before app, so it is destroyed after the client that holds a pointer to it.
  MappingSystem sys({2, 6});
  ClientOptions co = clientOptions(dir.path(), Path::SharedMemory);
  co.system = &sys;
  Object app(connectRegistered("JED.App", co));
  EXPECT_EQ(app.call("Echo", 7), Variant(7));
  // Without an agreed channel there would be nothing to read, so this check and the null check
  // stop the test before the pointer is used.
  ASSERT_EQ(server.server().sharedMemoryConnections(), 1u);
  ASSERT_NE(sys.mapped, nullptr);
  const auto word = [&](std::size_t offset) {
    return std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(sys.mapped + offset))
        .load();
  };
  // A plain copy is enough here: both masks were written during the handshake, and a call has been
  // answered since.
  const auto mask = [&](std::size_t offset) {
    shm::CpuMask m;
    std::memcpy(m.bits.data(), sys.mapped + offset, shm::kCpuMaskBytes);
    return m;
  };
  EXPECT_EQ(word(shm::kClientCpusTold), 1u);
  EXPECT_EQ(mask(shm::kClientCpus), cpus({2, 6}));
  EXPECT_EQ(word(shm::kServerCpusTold), 1u);
  // The server runs in this process with the real system calls, so its mask must equal what the
  // test reads for itself, while the client's is the invented {2, 6}.
  EXPECT_EQ(mask(shm::kServerCpus), shm::usableCpus(posix::System::real()));
}

// ---- segments the server refuses ------------------------------------------

posix::Fd memfd(std::size_t size, unsigned seals) {
  // Sealing has to be allowed when the memory file is created; otherwise the later F_ADD_SEALS is
  // refused.
  posix::Fd fd(::memfd_create("test-segment", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  // The size is set before the seals, because a file sealed against shrinking and growing can no
  // longer be resized. On failure an empty descriptor is returned.
  if (::ftruncate(fd.get(), static_cast<off_t>(size)) != 0) return {};
  if (seals != 0 && ::fcntl(fd.get(), F_ADD_SEALS, seals) != 0) return {};
  return fd;
}

TEST(SharedSegment, ASegmentTheServerCannotTrustEndsTheConnectionAtTheHandshake) {
  // Both seals are required: without them the client could resize the file under the server's
  // mapping, and touching a page that has been cut off kills the process with SIGBUS.
  constexpr unsigned kSealed = F_SEAL_SHRINK | F_SEAL_GROW;
  struct Case {
    const char* name;
    std::function<std::vector<posix::Fd>()> fds;
    // Several of these point into the strings built just below, which therefore have to outlive
    // the table.
    const char* reason;  // the server's, for the disconnect hook
    std::uint16_t features = wire::kFeatureSharedMemory;
  };
  const std::string unusable = "its shared-memory segment cannot be used (";
  const std::string unsealed = unusable + "it is not sealed against shrinking and growing)";
  // The expected size of 2101248 bytes is 2 MiB plus one 4096-byte page. One page less gives
  // 2097152, one page more 2105344, so the size must match exactly and not merely suffice.
  const std::string small = unusable + "its size is 2097152 bytes, not 2101248)";
  const std::string large = unusable + "its size is 2105344 bytes, not 2101248)";
  const std::string pipe = unusable + "it is not a memory file)";
  // Declared before the table because the last case creates its file in this directory through a
  // captured reference.
  TempDir files;
  // clang-format off
  const Case cases[] = {
      {"offered without a descriptor", [] { return std::vector<posix::Fd>(); }, "it offered the shared channel without a segment"},
      {"a descriptor without the offer",
       [] {
         std::vector<posix::Fd> v;
         // The segment itself is sound; the feature word of 0 is what makes sending it wrong.
         v.push_back(memfd(shm::kSegmentSize, kSealed));
         return v;
       }, "it sent a descriptor without offering the shared channel",
       0},
      {"two descriptors",
       [] {
         std::vector<posix::Fd> v;
         v.push_back(memfd(shm::kSegmentSize, kSealed));
         v.push_back(memfd(shm::kSegmentSize, kSealed));
         return v;
       }, "it sent more than one descriptor"},
      {"not sealed",
       [] {
         std::vector<posix::Fd> v;
         v.push_back(memfd(shm::kSegmentSize, 0));
         return v;
       }, unsealed.c_str()},
      {"sealed against growing only",
       [] {
         std::vector<posix::Fd> v;
         // The right size with only one of the two seals: the file could still be shrunk, so the
         // reason is the same as with no seal at all.
         v.push_back(memfd(shm::kSegmentSize, F_SEAL_GROW));
         return v;
       }, unsealed.c_str()},
      {"one page too small",
       [] {
         std::vector<posix::Fd> v;
         v.push_back(memfd(shm::kSegmentSize - 4096, kSealed));
         return v;
       }, small.c_str()},
      {"one page too large",
       [] {
         std::vector<posix::Fd> v;
         v.push_back(memfd(shm::kSegmentSize + 4096, kSealed));
         return v;
       }, large.c_str()},
      {"a pipe",
       [] {
         int p[2];
         std::vector<posix::Fd> v;
         if (::pipe(p) == 0) {
           // Only the read end is sent. A pipe has no size or seals to judge, so it gets a reason
           // of its own.
           v.emplace_back(p[0]);
           ::close(p[1]);
         }
         return v;
       }, pipe.c_str()},
      {"a file of the right size",
       [&] {
         std::vector<posix::Fd> v;
         // An ordinary file can match the size, but it cannot show the two seals, so it is refused
         // with the unsealed reason and not with the one the pipe gets.
         v.emplace_back(::open((files.path() + "/segment").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
         // If sizing fails the list is emptied, which the assertion in the loop reports as a fault
         // of the test and not of the server.
         if (::ftruncate(v.back().get(), static_cast<off_t>(shm::kSegmentSize)) != 0) v.clear();
         return v;
       }, unsealed.c_str()},
  };
  // clang-format on
  TempDir dir;
  // One server takes all the cases in turn, so each also shows that the refusal before it did not
  // stop the server from accepting.
  ServerThread server(dir.path());
  int gone = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // fds owns the descriptors and raw only lists their numbers, so fds has to live until the
    // message has been sent.
    const std::vector<posix::Fd> fds = c.fds();
    std::vector<int> raw;
    for (const posix::Fd& fd : fds) raw.push_back(fd.get());
    // An empty list is the point of the first case; in the others it means the setup failed.
    if (std::string(c.name) != "offered without a descriptor") {
      ASSERT_FALSE(raw.empty()) << "the descriptors could not be made";
    }
    RawClient peer;
    ASSERT_EQ(peer.connectTo(sockPath(dir.path())), 0);
    Bytes hello;
    wire::encodeHello(hello, 0, c.features);
    ASSERT_TRUE(peer.sendWithDescriptors(hello, raw));
    EXPECT_TRUE(peer.readFrame().empty()) << "welcomed";
    EXPECT_TRUE(peer.closedByPeer());
    // Disconnects are counted from 1 over the whole test, so the counter must advance exactly once
    // per connection to pair each reason with its case.
    EXPECT_EQ(server.reasonOf(++gone), c.reason);
  }
  // The refusals came before any welcome, so no root object may have been entered for these
  // connections.
  EXPECT_EQ(server.server().liveHandles(), 0u);

  // A descriptor that comes with a later frame is refused as well.
  RawClient late;
  ASSERT_EQ(late.connectTo(sockPath(dir.path())), 0);
  // This client is already welcomed and has a root handle, so the drop that follows must also take
  // that handle back, as the last count shows.
  ASSERT_NE(late.handshake(), 0u);
  const posix::Fd fd = memfd(shm::kSegmentSize, kSealed);
  const int one[] = {fd.get()};
  ASSERT_TRUE(late.sendWithDescriptors(callFrame(1, 1, "Echo"), one));
  EXPECT_TRUE(late.closedByPeer());
  EXPECT_EQ(server.reasonOf(++gone), "it sent a descriptor with a frame other than its hello");
  EXPECT_EQ(server.server().liveHandles(), 0u);

  // And a sound segment is accepted.
  RawSharedClient good(dir.path());
  EXPECT_TRUE(good.ok());
}

// ---- a client that scribbles on the segment ---------------------------------

TEST(SharedScribbles, ImpossibleControlWordsDropTheConnectionAndItsHandles) {
  // Numbered 2 because each case first makes one proper call numbered 1, which leaves 2 as the
  // next number due.
  const Bytes echo = callFrame(2, 1, "Echo", {{wire::Pass::Value, wire::Value::ofInt(7)}});
  Bytes shortRelease;  // claims 1000 handles and carries one
  wire::encodeRelease(shortRelease, 0, std::vector<std::uint32_t>{9});
  // The count starts at byte 12, low byte first: 0xE8, 0x03 is 0x03E8, or 1000. The length word
  // stays true to the frame, so only the count is wrong, and the decoder must check it against the
  // bytes that are there.
  shortRelease[12] = 0xE8;
  shortRelease[13] = 0x03;
  Bytes reply;
  wire::encodeReply(reply, 2, wire::Value::empty(), {});
  // The true length; size + 8 leaves bytes over after the body, and size - 3 ends inside it.
  const auto size = static_cast<std::uint32_t>(echo.size());
  struct Case {
    const char* name;
    Bytes frame;
    std::uint32_t length;  // the length word
    std::uint32_t seq;     // the sequence word; the last one used was 1
    const char* reason;    // the server's, for the disconnect hook
  };
  const char* const below = "it sent a malformed frame (the frame length is below the header size)";
  const char* const above =
      "it sent a malformed frame (the frame length is above the maximum of 1 MiB)";
  const char* const truncated = "it sent a malformed frame (the frame ends inside a field)";
  // clang-format off
  const Case cases[] = {
      {"length word 0", echo, 0, 2, below},
      {"length word below the header", echo, 11, 2, below},
      {"length word above the area", echo, static_cast<std::uint32_t>(shm::kAreaSize + 1), 2, above},
      {"length word 4 GiB - 1", echo, 0xFFFFFFFFu, 2, above},
      {"length word beyond the frame", echo, size + 8, 2, "it sent a malformed frame (the frame has bytes after its body)"},
      {"length word short of the frame", echo, size - 3, 2, truncated},
      {"a sequence number skipped", echo, size, 3, "it posted message 3 where 2 was due"},
      {"a sequence number going back", echo, size, 0, "it posted message 0 where 2 was due"},
      {"a release shorter than its count", shortRelease, static_cast<std::uint32_t>(shortRelease.size()), 2, truncated},
      {"a reply posted to the server", reply, static_cast<std::uint32_t>(reply.size()), 2, "it sent a frame only the editor sends (type 4)"},
  };
  // clang-format on
  TempDir dir;
  ServerThread server(dir.path());
  int gone = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawSharedClient peer(dir.path());
    ASSERT_TRUE(peer.ok());
    // A sound call first: it uses up sequence number 1 and makes the server hold a second object,
    // so there is more than the root to clean up when the connection is dropped.
    peer.post(callFrame(1, 1, "Child", {{wire::Pass::Value, wire::Value::ofInt(1)}}));
    ASSERT_FALSE(peer.reply().empty());
    EXPECT_EQ(server.server().liveHandles(), 2u);
    // The frame and its length are in place before the sequence word changes, since that word
    // announces the message. In the other order the server could pick up the new number with the
    // old length, and the case would fail for another reason.
    std::memcpy(peer.segment() + shm::kRequestArea, c.frame.data(), c.frame.size());
    peer.setWord(shm::kRequestLength, c.length);
    peer.setWord(shm::kRequestSeq, c.seq);
    // The server may be asleep waiting for the next message, and a changed word alone would not
    // wake it.
    peer.wakeServer();
    // The channel has no close of its own to observe; the drop shows on the socket that stays open
    // beside it.
    EXPECT_TRUE(peer.socket().closedByPeer());
    EXPECT_EQ(server.reasonOf(++gone), c.reason);
    // Both the root and the child must be gone although the client released neither.
    EXPECT_EQ(server.server().liveHandles(), 0u);
  }
}

TEST(SharedScribbles, AClientScribblingWhileTheServerReadsIsDroppedAndHoldsUpNobody) {
  TempDir dir;
  ServerThread server(dir.path());
  // A second, well-behaved client on the same server, there to show that the scribbling delays or
  // damages no one else.
  Object bystander(connectRegistered("JED.App", clientOptions(dir.path(), Path::SharedMemory)));
  RawSharedClient peer(dir.path());
  ASSERT_TRUE(peer.ok());
  const Bytes call =
      callFrame(1, 1, "Echo", {{wire::Pass::Value, wire::Value::ofText(std::string(3000, 'x'))}});
  // One sound call shows the channel works before the scribbling starts, so a later drop is due to
  // the scribbles.
  peer.post(call);
  ASSERT_FALSE(peer.reply().empty());

  // Keeps announcing the next message while rewriting its bytes and its
  // length word, so the server copies frames that change under it.
  std::atomic<bool> done{false};
  std::thread scribbler([&] {
    // The fixed seed repeats the same random values, but how they interleave with the server's
    // reads still differs from run to run.
    std::mt19937 random(12345);
    // The reply word carries the number of the last message answered, so one more than it is the
    // number the server expects next.
    const auto replySeq = [&] {
      return std::atomic_ref<std::uint32_t>(
                 *reinterpret_cast<std::uint32_t*>(peer.segment() + shm::kReplySeq))
          .load();
    };
    while (!done.load()) {
      // Each round starts from the sound frame again and spoils up to 16 bytes of it, so the
      // damage does not pile up and many frames stay close to valid.
      std::memcpy(peer.segment() + shm::kRequestArea, call.data(), call.size());
      for (int k = 0; k < 16; ++k)
        peer.segment()[shm::kRequestArea + random() % call.size()] =
            static_cast<std::uint8_t>(random());
      // Ranges from 0 to 63 bytes beyond the frame, which covers lengths below the header, short
      // of the frame and past its end.
      peer.setWord(shm::kRequestLength, static_cast<std::uint32_t>(random() % (call.size() + 64)));
      // The number due is used so that the server goes on to read the frame, instead of refusing
      // it for its sequence number.
      peer.setWord(shm::kRequestSeq, replySeq() + 1);
      peer.wakeServer();
    }
  });
  for (std::int32_t i = 0; i < 200; ++i) ASSERT_EQ(bystander.call("Echo", i), Variant(i));
  // The scribbler runs until the drop has been seen, and is joined before peer goes, because it
  // writes through peer's mapping.
  EXPECT_TRUE(peer.socket().closedByPeer());
  done.store(true);
  scribbler.join();
  ASSERT_TRUE(server.waitForDisconnects(1));
  // Whatever rule the scribbles broke first, the server names one.
  EXPECT_TRUE(server.ends()[0].dropped);
  // rfind with position 0 tests for a prefix: the reason must start with "it ", whichever rule was
  // broken.
  EXPECT_EQ(server.ends()[0].reason.rfind("it ", 0), 0u) << server.ends()[0].reason;
  EXPECT_EQ(bystander.call("Echo", "still here"), Variant("still here"));
  EXPECT_EQ(server.server().liveHandles(), 1u);  // the bystander's root
}

// ---- many clients, one model -------------------------------------------------

TEST(SharedThreads, ConcurrentClientsOnBothPathsReachTheObjectsOneCallAtATime) {
  TempDir dir;
  ServerThread server(dir.path());
  // The counter is static and shared by the tests of this program, so it is cleared before the
  // clients start.
  Probe::overlaps.store(0);
  constexpr int kClients = 6;
  constexpr int kCalls = 600;
  std::vector<std::thread> clients;
  std::atomic<int> wrong{0};
  for (int k = 0; k < kClients; ++k) {
    // k is captured by value because the loop changes it while the threads run; the rest is shared
    // by reference and outlives the join.
    clients.emplace_back([&, k] {
      try {
        Object app(connectRegistered(
            "JED.App", clientOptions(dir.path(), k % 3 == 0 ? Path::Socket : Path::SharedMemory)));
        for (std::int32_t i = 0; i < kCalls; ++i) {
          std::int32_t v = i;
          app.call("Bump", Variant::ref(v));
          // The child is dropped at the end of each round, so handles are entered and released
          // constantly while other clients do the same.
          const Object child = Object::fromResult(app.call("Child", i), "Child");
          if (v != i + 1 || child.get("Tag") != Variant(i)) wrong.fetch_add(1);
        }
      } catch (const std::exception&) {
        // An exception must not leave the thread, or the process would end. The large step tells
        // the two failures apart: wrong answers can add up to at most 6 * 600 = 3600.
        wrong.fetch_add(1000000);
      }
    });
  }
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(Probe::overlaps.load(), 0);
  // The server notices the closed connections on its own thread, so the handle count is read only
  // after all six are reported gone.
  ASSERT_TRUE(server.waitForDisconnects(kClients));
  EXPECT_EQ(server.server().liveHandles(), 0u);
}

// ---- a server that answers nonsense through the channel -----------------------

// Plays a server that accepts the channel for one connection, takes one
// call from it and then runs the script.
class FakeSharedServer {
 public:
  // The script gets the raw segment beside the endpoint so that it can write words and frames a
  // proper endpoint would not produce. The references are to locals of serve and end with the
  // script.
  struct Peer {
    RawClient& socket;
    shm::Endpoint& channel;
    std::uint8_t* segment;
  };

  FakeSharedServer(const std::string& dir, std::function<void(Peer&)> script)
      : script_(std::move(script)) {
    listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const posix::UnixAddress addr(sockPath(dir));
    // Binding and listening happen in the constructor, so a client may connect as soon as the
    // object exists, and a failure reaches the test instead of being lost in the thread.
    if (::bind(listener_.get(), addr.get(), addr.size()) != 0 || ::listen(listener_.get(), 4) != 0)
      throw std::runtime_error("fake server cannot listen");
    // Started last, because serve uses the listener and the script.
    thread_ = std::thread([this] { serve(); });
  }
  // Joining waits for the script, which often waits for the client to hang up. The client must
  // therefore be declared after the fake, so that it is destroyed first.
  ~FakeSharedServer() { thread_.join(); }
  FakeSharedServer(const FakeSharedServer&) = delete;
  FakeSharedServer& operator=(const FakeSharedServer&) = delete;

 private:
  // Performs the server's half of the handshake by hand: it receives the hello with the segment's
  // descriptor, maps the segment, sends the welcome and waits for the first call. If a step fails
  // it returns without running the script, and the client sees the connection close.
  void serve() {
    pollfd p{listener_.get(), POLLIN, 0};
    // Bounded to 20 seconds so that the destructor's join ends even if no client connects.
    if (::poll(&p, 1, 20000) != 1) return;
    RawClient socket = RawClient::adopt(::accept(listener_.get(), nullptr, nullptr));
    // The hello with the segment.
    std::uint8_t hello[64];
    iovec iov{hello, sizeof hello};
    // Room for exactly one descriptor, aligned as the control message header requires.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    if (::recvmsg(socket.fd(), &msg, MSG_CMSG_CLOEXEC) <= 0) return;
    cmsghdr* cm = CMSG_FIRSTHDR(&msg);
    if (cm == nullptr || cm->cmsg_type != SCM_RIGHTS) return;
    int fd = -1;
    // Copied bytewise, because the data of a control message need not be aligned for an int.
    std::memcpy(&fd, CMSG_DATA(cm), sizeof fd);
    shm::Segment segment;
    try {
      // The segment takes over the descriptor. A Failure is caught here because an exception
      // leaving the thread would end the process.
      segment = shm::Segment::adopt(posix::Fd(fd));
    } catch (const Failure&) {
      return;
    }
    // Taken before the segment is moved into the endpoint; the mapping keeps its address across
    // the move, so the pointer stays good while the endpoint lives.
    std::uint8_t* base = segment.base();
    Bytes welcome;
    wire::encodeWelcome(welcome, 0, 1, 1, wire::kFeatureSharedMemory);
    if (!socket.send(welcome)) return;
    shm::Endpoint channel(std::move(segment), shm::Side::Server, socket.fd());
    try {
      // Waits for the first message after number 0, so the script runs only once the client's call
      // is posted and the client is waiting for its answer.
      if (!channel.await(0, shm::Endpoint::Clock::now() + std::chrono::seconds(20), nullptr))
        return;
    } catch (const Failure&) {
      return;
    }
    Peer peer{socket, channel, base};
    script_(peer);
  }

  posix::Fd listener_;
  std::function<void(Peer&)> script_;
  std::thread thread_;
};

// Waits until the client has gone (bounded), so the script outlives the call.
void untilClosed(FakeSharedServer::Peer& p) {
  p.socket.closedByPeer();
}

TEST(SharedClientFaults, AMalformedReplyFailsTheCallLeavesTheArgumentsAndDropsTheConnection) {
  using Script = std::function<void(FakeSharedServer::Peer&)>;
  // Carries 9 for the by-reference argument, which starts as 4. If a broken variant of this reply
  // were stored even in part, the argument would show it.
  const Bytes sound = replyWith(wire::Value::ofText("ok"), {wire::Value::ofInt(9)});
  const auto size = static_cast<std::uint32_t>(sound.size());
  // Posts `frame` as the answer with the given length and sequence words.
  const auto answer = [](Bytes frame, std::optional<std::uint32_t> length = {},
                         std::uint32_t seq = 1) -> Script {
    // Everything is captured by value, since the script runs later on the fake server's thread,
    // when the arguments of answer are gone.
    return [=](FakeSharedServer::Peer& p) {
      std::memcpy(p.segment + shm::kReplyArea, frame.data(), frame.size());
      std::atomic_ref<std::uint32_t>(
          *reinterpret_cast<std::uint32_t*>(p.segment + shm::kReplyLength))
          .store(length.value_or(static_cast<std::uint32_t>(frame.size())));
      std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(p.segment + shm::kReplySeq))
          .store(seq);
      untilClosed(p);
    };
  };
  const auto spoiled = [&](std::function<void(Bytes&)> f) {
    // Works on a copy, so the cases do not see each other's changes: one sets the type byte at
    // offset 4, another puts 0xFE, which never occurs in UTF-8, into the text at offset 18.
    Bytes b = sound;
    f(b);
    return b;
  };
  Bytes welcome;
  wire::encodeWelcome(welcome, 0, 1, 1);
  struct Case {
    const char* name;
    Script script;
    // Expected twice: from the call that meets the fault and from the next one on the same
    // connection.
    const char* error;
  };
  // clang-format off
  const Case cases[] = {
      {"length word 0", answer(sound, 0),
       "the editor sent a malformed reply to Echo (the frame length is below the header size)"},
      {"length word above the area", answer(sound, static_cast<std::uint32_t>(shm::kAreaSize + 1)),
       "the editor sent a malformed reply to Echo (the frame length is above the maximum of 1 MiB)"},
      {"length word short of the frame", answer(sound, size - 1),
       "the editor sent a malformed reply to Echo (the frame ends inside a field)"},
      {"length word beyond the frame", answer(sound, size + 1),
       "the editor sent a malformed reply to Echo (the frame has bytes after its body)"},
      {"unknown frame type", answer(spoiled([](Bytes& b) { b[4] = 0x99; })),
       "the editor sent a malformed reply to Echo (the frame type is unknown)"},
      {"result text not UTF-8", answer(spoiled([](Bytes& b) { b[18] = 0xFE; })),
       "the editor sent a malformed reply to Echo (a text is not valid UTF-8)"},
      {"a real written into an integer by reference", answer(replyWith({}, {wire::Value::ofReal(9.0)})),
       "the editor answered a by-reference argument of Echo with the wrong type (real for an argument passed as "
       "integer by reference)"},
      {"two written-back values", answer(replyWith({}, {wire::Value::ofInt(1), wire::Value::ofInt(2)})),
       "the editor wrote back 2 by-reference values for Echo, which has 1"},
      {"the answer to another call", answer(replyWith({}, {wire::Value::ofInt(1)}, 7)),
       "the editor answered a call other than Echo"},
      {"a welcome instead of a reply", answer(welcome),
       "the editor sent a malformed reply to Echo (the frame type is not expected here)"},
      {"a sequence number skipped", answer(sound, {}, 2), "the editor answered a call other than Echo"},
      {"silence", untilClosed, "the editor did not answer Echo within 300 ms"},
      {"closed instead of answering", [](FakeSharedServer::Peer&) {}, "the editor closed the connection"},
      {"bytes on the socket instead", [](FakeSharedServer::Peer& p) {
         // Once the channel is agreed, replies do not come over the socket, so stray bytes there
         // end the connection just as a close does.
         p.socket.send(Bytes{1, 2, 3});
         untilClosed(p);
       },
       "the editor closed the connection"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // A fresh fake for each case, since it serves one connection and each case ends with that
    // connection unusable.
    FakeSharedServer fake(dir.path(), c.script);
    ClientOptions options = clientOptions(dir.path(), Path::SharedMemory);
    // Long enough for the scripted answers and short enough for the silent case, whose expected
    // text names these 300 ms.
    options.replyTimeout = std::chrono::milliseconds(300);
    Object app(connectRegistered("JED.App", options));
    std::int32_t arg = 4;
    EXPECT_EQ(errorOf([&] { app.call("Echo", Variant::ref(arg)); }), c.error);
    // Still 4 even where the reply held a well-formed integer: nothing is stored until the whole
    // reply has been accepted.
    EXPECT_EQ(arg, 4);
    // The connection keeps its first fault and answers later calls with it. The fake takes only
    // one call, so a client that tried to send again would get a different error.
    EXPECT_EQ(errorOf([&] { app.call("Echo", 1); }), c.error);
  }
}

}  // namespace
}  // namespace ipc::test
