#include "ipc/SocketStream.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace ipc {

namespace {

using Clock = std::chrono::steady_clock;

// A socket timeout as the system takes it.
timeval asTimeval(std::chrono::milliseconds ms) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
  return tv;
}

}  // namespace

SocketStream::SocketStream(posix::Fd fd, posix::System& sys, std::chrono::milliseconds replyTimeout,
                           bool hooked)
    : fd_(std::move(fd)), sys_(sys), replyTimeout_(replyTimeout), hooked_(hooked) {
  // A call larger than the socket's buffer to a server that stopped
  // reading would otherwise block in send() past the reply timeout; with
  // a wait hook, a blocked send or receive comes back every slice for it.
  // Set once here, so that a call answered in time makes no extra call.
  if (replyTimeout_.count() > 0) sendSlice_ = replyTimeout_;
  if (hooked_) {
    if (sendSlice_.count() == 0 || host::kWaitSlice < sendSlice_) sendSlice_ = host::kWaitSlice;
    const timeval receive = asTimeval(host::kWaitSlice);
    sys_.setOption(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &receive, sizeof receive);
  }
  if (sendSlice_.count() > 0) {
    const timeval send = asTimeval(sendSlice_);
    sys_.setOption(fd_.get(), SOL_SOCKET, SO_SNDTIMEO, &send, sizeof send);
  }
}

std::span<const std::uint8_t> SocketStream::exchange(std::span<const std::uint8_t> frame,
                                                     const Exchange& ex) {
  consume(answered_);
  answered_ = 0;
  send(frame, ex);
  const std::span<const std::uint8_t> reply = readFrame(replyTimeout_, ex);
  answered_ = reply.size();
  return reply;
}

void SocketStream::send(std::span<const std::uint8_t> frame, const Exchange& ex) {
  const std::uint8_t* data = frame.data();
  std::size_t size = frame.size();
  std::optional<Clock::time_point> giveUpAt;
  while (size > 0) {
    const ssize_t n =
        posix::retrying([&] { return sys_.send(fd_.get(), data, size, MSG_NOSIGNAL); });
    if (n >= 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) throw ex.closed();
    // The socket's send timeout passed with the editor not taking the frame.
    if (!hooked_) throw ex.late(replyTimeout_);
    ex.tellHook();
    if (replyTimeout_.count() > 0) {
      const Clock::time_point now = Clock::now();
      if (!giveUpAt) giveUpAt = now - sendSlice_ + replyTimeout_;
      if (now >= *giveUpAt) throw ex.late(replyTimeout_);
    }
  }
}

void SocketStream::postOneWay(std::span<const std::uint8_t> frame, const Exchange& ex) {
  // Blocks as a call's send would; with a send timeout, a server that has
  // not taken a one-way release within it is as gone as one that closed.
  const std::uint8_t* data = frame.data();
  std::size_t size = frame.size();
  while (size > 0) {
    const ssize_t n =
        posix::retrying([&] { return sys_.send(fd_.get(), data, size, MSG_NOSIGNAL); });
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && replyTimeout_.count() == 0) continue;
    if (n < 0) throw ex.closed();
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void SocketStream::awaitReadable(Clock::time_point deadline, std::chrono::milliseconds timeout,
                                 const Exchange& ex) {
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    int ready = 0;
    if (left.count() > 0) {
      int sliceMs = static_cast<int>(left.count()) + 1;
      if (hooked_ && host::kWaitSlice.count() < sliceMs)
        sliceMs = static_cast<int>(host::kWaitSlice.count());
      pollfd p{fd_.get(), POLLIN, 0};
      ready = posix::retrying([&] { return sys_.poll(&p, 1, sliceMs); });
    }
    if (ready > 0) return;
    if (ready < 0) throw ex.failed(errno);
    if (hooked_) ex.tellHook();
    if (Clock::now() >= deadline || left.count() <= 0) throw ex.late(timeout);
  }
}

std::span<const std::uint8_t> SocketStream::readFrame(std::chrono::milliseconds timeout,
                                                      const Exchange& ex) {
  const bool timed = timeout.count() > 0;
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    wire::Header h;
    const wire::Fault f = wire::peekHeader({buffer_.data(), used_}, h);
    if (f == wire::Fault::None) {
      if (used_ >= h.length) return {buffer_.data(), h.length};
      wire::growToward(buffer_, used_, h.length);
    } else if (f != wire::Fault::NeedMore) {
      throw ex.malformed(f);
    }
    if (timed) awaitReadable(deadline, timeout, ex);
    const ssize_t n = posix::retrying(
        [&] { return sys_.recv(fd_.get(), buffer_.data() + used_, buffer_.size() - used_, 0); });
    if (n == 0) throw ex.closed();
    if (n < 0) {
      // The receive timeout a wait hook sets has passed with nothing come.
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && hooked_) {
        ex.tellHook();
        continue;
      }
      if (errno == ECONNRESET || errno == EPIPE) throw ex.closed();
      throw ex.failed(errno);
    }
    used_ += static_cast<std::size_t>(n);
  }
}

void SocketStream::consume(std::size_t n) {
  if (n == 0) return;
  std::memmove(buffer_.data(), buffer_.data() + n, used_ - n);
  used_ -= n;
}

}  // namespace ipc
