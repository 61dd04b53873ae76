#pragma once

// The shared-memory channel of one connection: after the socket handshake
// the frames of calls, replies and releases travel through a segment both
// processes map, and the socket only stays open so that each side notices
// the other's death. docs/protocol.md describes the layout.
//
// The peer can write anything into the segment at any moment, so nothing read
// from it is trusted: a frame is copied out into private memory before it is
// decoded, and its length is checked against the slot it came from.

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ipc/Posix.h"
#include "ipc/Wire.h"

namespace ipc::shm {

// The control page holds the two slots' words, each on its own cache line;
// the request and reply areas follow, each as large as the largest frame.
inline constexpr std::size_t kControlSize = 4096;
inline constexpr std::size_t kAreaSize = wire::kMaxFrame;
inline constexpr std::size_t kSegmentSize = kControlSize + 2 * kAreaSize;

// Offsets in the control page. A slot is written by one side (seq, length)
// and read by the other, which announces in `sleeping` that it waits on the
// futex of `seq` so that the writer knows to wake it.
inline constexpr std::size_t kRequestSeq = 0;
inline constexpr std::size_t kRequestLength = 4;
inline constexpr std::size_t kRequestSleeping = 64;
inline constexpr std::size_t kReplySeq = 128;
inline constexpr std::size_t kReplyLength = 132;
inline constexpr std::size_t kReplySleeping = 192;
// Where each side tells the other which CPUs it may use, so that both can
// tell whether spinning for the other's answer could keep it from running:
// a word that is 1 once the mask after it is written (a fresh segment holds
// 0 there, as it stays with a peer that does not tell), then a mask of
// kCpuMaskBytes, bit n of byte n / 8 for CPU n. The client writes its own
// before the Hello goes out, the server before its Welcome.
inline constexpr std::size_t kCpuMaskBytes = 128;
inline constexpr std::size_t kClientCpusTold = 256;
inline constexpr std::size_t kClientCpus = 320;
inline constexpr std::size_t kServerCpusTold = 512;
inline constexpr std::size_t kServerCpus = 576;
inline constexpr std::size_t kRequestArea = kControlSize;
inline constexpr std::size_t kReplyArea = kControlSize + kAreaSize;

// One mapping of a segment.
class Segment {
 public:
  Segment() = default;
  Segment(Segment&& o) noexcept;
  Segment& operator=(Segment&& o) noexcept;
  Segment(const Segment&) = delete;
  Segment& operator=(const Segment&) = delete;
  ~Segment();

  // The client's side: a sealed memfd of kSegmentSize, mapped. Throws
  // Failure when the system cannot make one (the caller then stays on the
  // socket).
  static Segment create(posix::System& sys = posix::System::real());
  // The server's side: checks that `fd` is a memfd of exactly kSegmentSize
  // that can neither shrink nor grow, and maps it. Throws Failure saying
  // what is wrong with it otherwise; the descriptor is closed either way.
  static Segment adopt(posix::Fd fd, posix::System& sys = posix::System::real());
  // The two halves of adopt(): the checks, whose failure is the peer's
  // fault, and the mapping, whose failure is ours (out of memory or address
  // space), so that a server can decline the channel instead.
  static void check(int fd, posix::System& sys);
  static Segment map(posix::Fd fd, posix::System& sys);

  bool valid() const { return base_ != nullptr; }
  std::uint8_t* base() const { return base_; }
  // The descriptor to pass to the server; the mapping stays when it is closed.
  posix::Fd& fd() { return fd_; }

 private:
  std::uint8_t* base_ = nullptr;
  posix::Fd fd_;
};

enum class Side { Client, Server };

// The CPUs a process may use, as one side tells the other.
struct CpuMask {
  std::array<std::uint8_t, kCpuMaskBytes> bits{};
  int count() const;
  bool operator==(const CpuMask&) const = default;
};

// This thread's CPUs (a thread it starts inherits them); empty when the
// system does not say.
std::optional<CpuMask> usableCpus(posix::System& sys);
// Writes `ours` into `side`'s place in the segment (nothing when empty).
void tellCpus(const Segment& segment, Side side, const std::optional<CpuMask>& ours);
// What the peer of `side` wrote there; empty when it has not told.
std::optional<CpuMask> peerCpus(const Segment& segment, Side side);

// One side's view of the channel: it posts into its own slot (the client into
// the request slot, the server into the reply slot) and waits on the other.
class Endpoint {
 public:
  using Clock = std::chrono::steady_clock;

  Endpoint() = default;
  Endpoint(Segment segment, Side side, int socket, posix::System& sys = posix::System::real());

  bool active() const { return segment_.valid(); }

  // Copies `frame` into our area and publishes it as message `seq`; an empty
  // frame only publishes the number (a release acknowledged). Whether the
  // peer sleeps and needs waking is looked at later: by the next await()
  // when the answer is not there at once (a peer that answers was awake),
  // or by wakeIfAsleep(). So the fast path has no store-to-load fence, which
  // would stall for the cache line the peer is spinning on.
  void post(std::uint32_t seq, std::span<const std::uint8_t> frame);
  // Wakes the peer for the last post when it announced that it sleeps. For
  // a post that no await() follows.
  void wakeIfAsleep();

  // Waits until the peer's sequence word differs from `seen`: spins briefly,
  // then sleeps on the futex for at most `slice` at a time, looking at the
  // socket before each sleep, so that a dead peer is noticed within one
  // slice. True once the word has changed; false when `deadline` (empty:
  // none) has passed, when `patience` (zero: none) has passed since the
  // answer was found late (the clock is not read for an answer in time), or
  // when `stop` (may be null) was set; `stop` is looked at before the
  // sequence word after a sleep. Throws Failure when the peer has gone.
  bool await(std::uint32_t seen, std::optional<Clock::time_point> deadline,
             const std::atomic<bool>* stop, std::chrono::nanoseconds slice = kSleepSlice,
             std::chrono::nanoseconds patience = std::chrono::nanoseconds(0));

  // The peer's current sequence number.
  std::uint32_t peerSeq() const;

  // Copies the peer's frame into `out` (the length judged once, then the
  // bytes copied, so a later scribble cannot change what is decoded).
  // None, or the fault of an impossible length.
  wire::Fault take(std::vector<std::uint8_t>& out) const;

  // Wakes the peer from its futex, so that it looks at the socket now; used
  // after closing our end.
  void nudgePeer();
  // Makes a thread of ours waiting in await() look at its `stop` flag now
  // (set it first): changes the peer's sequence word, so that neither a
  // sleep about to begin nor a spin can miss it, and wakes the futex. Only
  // for a connection that is ending: the peer's number is lost.
  void interrupt();

  // Tuning. Spinning is wrong only where it keeps the peer from running:
  // when both processes may use just the same one CPU. A peer that has not
  // told its CPUs (empty) is taken to share ours, so a process that may use
  // one CPU only does not spin then.
  static std::chrono::nanoseconds spinFor(const std::optional<CpuMask>& ours,
                                          const std::optional<CpuMask>& peer);
  static constexpr std::chrono::milliseconds kSleepSlice{20};
  // A server's channel thread is told of the client's death by the server's
  // epoll loop (interrupt()), so it only wakes on its own to be safe.
  static constexpr std::chrono::milliseconds kServerSleepSlice{1000};

 private:
  std::uint32_t* word(std::size_t offset) const;

  Segment segment_;
  posix::System* sys_ = &posix::System::real();
  int socket_ = -1;
  std::size_t ourSeq_ = 0, ourLength_ = 0, ourArea_ = 0, peerSleeping_ = 0;
  std::size_t peerSeq_ = 0, peerLength_ = 0, peerArea_ = 0, ourSleeping_ = 0;
  // The spin shrinks while it keeps failing (a peer that has to share our
  // CPU cannot answer while we spin) and is whole again after a success.
  std::chrono::nanoseconds maxSpin_{0};
  std::chrono::nanoseconds spin_{0};
  bool wakePending_ = false;
};

// Is the other end of a socket that carries nothing after the handshake
// gone? Readable data counts too: nothing may arrive there, and so does a
// socket that cannot even be polled.
bool socketClosedOrSpoken(posix::System& sys, int socket);

// The reason a waiter gives when it finds the peer gone.
inline constexpr const char* kPeerGone = "the peer closed the connection";

}  // namespace ipc::shm
