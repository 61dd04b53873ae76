#include "ipc/SharedStream.h"

namespace ipc {

SharedStream::SharedStream(shm::Segment segment, int socket, posix::System& sys,
                           std::chrono::milliseconds replyTimeout)
    : channel_(std::move(segment), shm::Side::Client, socket, sys), replyTimeout_(replyTimeout) {}

SharedStream::Deadline SharedStream::replyDeadline() const {
  if (replyTimeout_.count() <= 0) return std::nullopt;
  return shm::Endpoint::Clock::now() + replyTimeout_;
}

void SharedStream::awaitTaken(Deadline deadline, const Exchange& ex) {
  if (taken_ == posted_) return;
  // With a hook, each await gives up a slice after the answer was found
  // late, so that the hook runs; the clock is not read for a timely answer.
  const std::chrono::nanoseconds patience =
      ex.hooked() ? std::chrono::nanoseconds(host::kWaitSlice) : std::chrono::nanoseconds(0);
  for (;;) {
    bool arrived = false;
    try {
      arrived = channel_.await(taken_, deadline, nullptr, shm::Endpoint::kSleepSlice, patience);
    } catch (const Failure&) {
      throw Failure(kClosed);
    }
    if (arrived) break;
    if (ex.hooked()) ex.tellHook();
    if (!ex.hooked() || (deadline && shm::Endpoint::Clock::now() >= *deadline))
      throw ex.late(replyTimeout_);
  }
  const std::uint32_t seq = channel_.peerSeq();
  if (seq != posted_) throw ex.otherAnswer();
  taken_ = seq;
}

std::span<const std::uint8_t> SharedStream::exchange(std::span<const std::uint8_t> frame,
                                                     const Exchange& ex) {
  const Deadline deadline = replyDeadline();
  // A release posted before this call must have been taken first.
  awaitTaken(deadline, ex);
  channel_.post(++posted_, frame);
  awaitTaken(deadline, ex);
  if (const wire::Fault f = channel_.take(in_); f != wire::Fault::None) throw ex.malformed(f);
  return in_;
}

void SharedStream::postOneWay(std::span<const std::uint8_t> frame, const Exchange& ex) {
  // One-way here too: the next message waits until this one was taken.
  awaitTaken(replyDeadline(), ex);
  channel_.post(++posted_, frame);
  channel_.wakeIfAsleep();  // nothing waits for an answer that would do it
}

void SharedStream::close() noexcept {
  if (!channel_.active()) return;
  channel_.nudgePeer();  // a server asleep on the channel looks at the socket now
  channel_ = shm::Endpoint();
}

}  // namespace ipc
