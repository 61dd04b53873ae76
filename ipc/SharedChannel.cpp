#include "ipc/SharedChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <utility>

#include "ipc/Failure.h"

namespace ipc::shm {

namespace {

constexpr unsigned kRequiredSeals = F_SEAL_SHRINK | F_SEAL_GROW;
// How long each side spins for the other's answer before it sleeps. A call
// of the stand-in editor is answered in about a microsecond and the tool's
// next call follows within a few, so a spinning server catches a whole run
// of calls, and a side with nothing to do is asleep well within 1 ms.
constexpr std::chrono::microseconds kSpin{50};
constexpr std::chrono::microseconds kMinSpin{2};
// How late an answer may be before the waiter looks whether the peer sleeps
// and needs waking for the message it was posted.
constexpr std::chrono::microseconds kWakeCheckAfter{1};

void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

std::atomic_ref<std::uint32_t> atomic(std::uint32_t* p) {
  return std::atomic_ref<std::uint32_t>(*p);
}

}  // namespace

// ---- Segment --------------------------------------------------------------

Segment::Segment(Segment&& o) noexcept
    : base_(std::exchange(o.base_, nullptr)), fd_(std::move(o.fd_)) {}

Segment& Segment::operator=(Segment&& o) noexcept {
  if (this != &o) {
    if (base_ != nullptr) posix::System::real().unmap(base_, kSegmentSize);
    base_ = std::exchange(o.base_, nullptr);
    fd_ = std::move(o.fd_);
  }
  return *this;
}

Segment::~Segment() {
  if (base_ != nullptr) posix::System::real().unmap(base_, kSegmentSize);
}

Segment Segment::create(posix::System& sys) {
  posix::Fd fd(sys.memfdCreate("zimbrel-channel", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!fd.valid()) failSystem("memfd_create failed", errno);
  if (sys.truncate(fd.get(), static_cast<off_t>(kSegmentSize)) != 0)
    failSystem("the segment cannot be sized", errno);
  if (sys.addSeals(fd.get(), kRequiredSeals | F_SEAL_SEAL) != 0)
    failSystem("the segment cannot be sealed", errno);
  void* p = sys.mapShared(fd.get(), kSegmentSize);
  if (p == MAP_FAILED) failSystem("the segment cannot be mapped", errno);
  Segment s;
  s.base_ = static_cast<std::uint8_t*>(p);
  s.fd_ = std::move(fd);
  return s;
}

Segment Segment::adopt(posix::Fd fd, posix::System& sys) {
  check(fd.get(), sys);
  return map(std::move(fd), sys);
}

void Segment::check(int fd, posix::System& sys) {
  struct stat st {};
  if (sys.status(fd, &st) != 0) failSystem("it cannot be examined", errno);
  if (!S_ISREG(st.st_mode)) throw Failure("it is not a memory file");
  if (st.st_size != static_cast<off_t>(kSegmentSize))
    throw Failure("its size is " + std::to_string(st.st_size) + " bytes, not " +
                  std::to_string(kSegmentSize));
  // Without these seals the peer could shrink the file under our mapping and
  // turn our next read of it into SIGBUS.
  const int seals = sys.seals(fd);
  if (seals < 0 || (static_cast<unsigned>(seals) & kRequiredSeals) != kRequiredSeals)
    throw Failure("it is not sealed against shrinking and growing");
}

Segment Segment::map(posix::Fd fd, posix::System& sys) {
  void* p = sys.mapShared(fd.get(), kSegmentSize);
  if (p == MAP_FAILED) failSystem("it cannot be mapped", errno);
  Segment s;
  s.base_ = static_cast<std::uint8_t*>(p);
  return s;  // the descriptor closes here; the mapping keeps the memory
}

// ---- CPUs -----------------------------------------------------------------

int CpuMask::count() const {
  int n = 0;
  for (const std::uint8_t b : bits) n += std::popcount(b);
  return n;
}

std::optional<CpuMask> usableCpus(posix::System& sys) {
  cpu_set_t set;
  if (sys.usableCpuSet(&set) != 0) return std::nullopt;
  CpuMask mask;
  for (std::size_t cpu = 0; cpu < 8 * kCpuMaskBytes && cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) mask.bits[cpu / 8] |= static_cast<std::uint8_t>(1u << (cpu % 8));
  if (mask.count() == 0) return std::nullopt;
  return mask;
}

void tellCpus(const Segment& segment, Side side, const std::optional<CpuMask>& ours) {
  if (!ours || !segment.valid()) return;
  const bool client = side == Side::Client;
  std::memcpy(segment.base() + (client ? kClientCpus : kServerCpus), ours->bits.data(),
              kCpuMaskBytes);
  atomic(reinterpret_cast<std::uint32_t*>(segment.base() +
                                          (client ? kClientCpusTold : kServerCpusTold)))
      .store(1, std::memory_order_release);
}

std::optional<CpuMask> peerCpus(const Segment& segment, Side side) {
  if (!segment.valid()) return std::nullopt;
  const bool client = side == Side::Client;
  // The peer's words, read once; whatever it writes there later is ignored.
  const std::uint32_t told =
      atomic(reinterpret_cast<std::uint32_t*>(segment.base() +
                                              (client ? kServerCpusTold : kClientCpusTold)))
          .load(std::memory_order_acquire);
  if (told != 1) return std::nullopt;
  CpuMask mask;
  std::memcpy(mask.bits.data(), segment.base() + (client ? kServerCpus : kClientCpus),
              kCpuMaskBytes);
  if (mask.count() == 0) return std::nullopt;
  return mask;
}

// ---- Endpoint -------------------------------------------------------------

std::chrono::nanoseconds Endpoint::spinFor(const std::optional<CpuMask>& ours,
                                           const std::optional<CpuMask>& peer) {
  if (!ours || ours->count() <= 1) {
    const bool sharedSingle = !ours || !peer || (peer->count() == 1 && *peer == *ours);
    if (sharedSingle) return std::chrono::nanoseconds(0);
  }
  return kSpin;
}

Endpoint::Endpoint(Segment segment, Side side, int socket, posix::System& sys)
    : segment_(std::move(segment)),
      sys_(&sys),
      socket_(socket),
      maxSpin_(spinFor(usableCpus(sys), peerCpus(segment_, side))),
      spin_(maxSpin_) {
  const bool client = side == Side::Client;
  ourSeq_ = client ? kRequestSeq : kReplySeq;
  ourLength_ = client ? kRequestLength : kReplyLength;
  ourArea_ = client ? kRequestArea : kReplyArea;
  peerSleeping_ = client ? kRequestSleeping : kReplySleeping;
  peerSeq_ = client ? kReplySeq : kRequestSeq;
  peerLength_ = client ? kReplyLength : kRequestLength;
  peerArea_ = client ? kReplyArea : kRequestArea;
  ourSleeping_ = client ? kReplySleeping : kRequestSleeping;
}

std::uint32_t* Endpoint::word(std::size_t offset) const {
  return reinterpret_cast<std::uint32_t*>(segment_.base() + offset);
}

void Endpoint::post(std::uint32_t seq, std::span<const std::uint8_t> frame) {
  if (!frame.empty()) std::memcpy(segment_.base() + ourArea_, frame.data(), frame.size());
  atomic(word(ourLength_))
      .store(static_cast<std::uint32_t>(frame.size()), std::memory_order_relaxed);
  atomic(word(ourSeq_)).store(seq, std::memory_order_release);
  wakePending_ = true;
}

void Endpoint::wakeIfAsleep() {
  if (!wakePending_) return;
  wakePending_ = false;
  // Mirrors the waiter's fence between announcing its sleep and looking at
  // the number a last time: either it sees our number or we see its flag.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (atomic(word(peerSleeping_)).load(std::memory_order_relaxed) != 0)
    sys_->futexWake(word(ourSeq_));
}

std::uint32_t Endpoint::peerSeq() const {
  return atomic(word(peerSeq_)).load(std::memory_order_acquire);
}

bool Endpoint::await(std::uint32_t seen, std::optional<Clock::time_point> deadline,
                     const std::atomic<bool>* stop, std::chrono::nanoseconds sleepSlice,
                     std::chrono::nanoseconds patience) {
  std::uint32_t* seqWord = word(peerSeq_);
  const auto arrived = [&] { return atomic(seqWord).load(std::memory_order_acquire) != seen; };
  if (arrived()) {
    wakePending_ = false;  // the peer answered, so it was awake
    return true;
  }
  // When the answer was first found late: the start of a wait with patience.
  Clock::time_point began{};
  if (spin_.count() > 0) {
    // The clock is read only every 16 rounds, and the peer's sleeping flag
    // (behind a full fence) only once the answer is a microsecond late:
    // a peer that answers a call was awake, and neither belongs on the path
    // of an answer that comes in time.
    const std::uint8_t* area = segment_.base() + peerArea_;
    for (unsigned i = 1;; ++i) {
      cpuRelax();
      __builtin_prefetch(area);
      __builtin_prefetch(area + 64);
      if (arrived()) {
        wakePending_ = false;
        spin_ = std::min(2 * spin_, maxSpin_);
        return true;
      }
      if (i % 16 != 0) continue;
      const Clock::time_point now = Clock::now();
      if (i == 16) began = now;
      if (wakePending_ && now - began >= kWakeCheckAfter) wakeIfAsleep();
      if (now - began >= spin_) break;
    }
    spin_ = std::max<std::chrono::nanoseconds>(spin_ / 2, kMinSpin);
  }
  wakeIfAsleep();
  if (patience.count() > 0) {
    if (began == Clock::time_point{}) began = Clock::now();
    const Clock::time_point patienceEnds = began + patience;
    if (!deadline || patienceEnds < *deadline) deadline = patienceEnds;
  }
  std::uint32_t* sleeping = word(ourSleeping_);
  for (;;) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) return false;
    // Before each sleep rather than after: a peer that closed while we were
    // busy has already nudged us, and would not again.
    if (socketClosedOrSpoken(*sys_, socket_)) throw Failure(kPeerGone);
    std::chrono::nanoseconds slice = sleepSlice;
    if (deadline) {
      const auto left = *deadline - Clock::now();
      if (left <= Clock::duration::zero()) return false;
      if (left < slice) slice = std::chrono::duration_cast<std::chrono::nanoseconds>(left);
    }
    atomic(sleeping).store(1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (atomic(seqWord).load(std::memory_order_relaxed) == seen)
      sys_->futexWait(seqWord, seen, slice);
    atomic(sleeping).store(0, std::memory_order_relaxed);
    if (stop != nullptr && stop->load()) return false;
    if (arrived()) return true;
  }
}

wire::Fault Endpoint::take(std::vector<std::uint8_t>& out) const {
  const std::uint32_t length = atomic(word(peerLength_)).load(std::memory_order_acquire);
  if (length < wire::kHeaderSize) return wire::Fault::LengthBelowHeader;
  if (length > kAreaSize) return wire::Fault::LengthAboveMaximum;
  out.resize(length);
  std::memcpy(out.data(), segment_.base() + peerArea_, length);
  return wire::Fault::None;
}

void Endpoint::nudgePeer() {
  // The peer sleeps on the word we post to.
  if (segment_.valid()) sys_->futexWake(word(ourSeq_));
}

void Endpoint::interrupt() {
  if (!segment_.valid()) return;
  atomic(word(peerSeq_)).fetch_add(0x80000000u);
  sys_->futexWake(word(peerSeq_));
}

bool socketClosedOrSpoken(posix::System& sys, int socket) {
  pollfd p{socket, POLLIN | POLLRDHUP, 0};
  return posix::retrying([&] { return sys.poll(&p, 1, 0); }) != 0;
}

}  // namespace ipc::shm
