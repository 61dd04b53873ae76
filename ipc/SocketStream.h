#pragma once

// The client's calls on the socket: a frame sent whole, in slices of the
// send timeout when a wait hook or a reply timeout needs them, and the reply
// read into a buffer that grows only as bytes arrive.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ipc/MessageStream.h"
#include "ipc/Posix.h"

namespace ipc {

class SocketStream final : public MessageStream {
 public:
  // `hooked`: a wait hook is told while calls wait; `replyTimeout` zero
  // waits for ever.
  SocketStream(posix::Fd fd, posix::System& sys, std::chrono::milliseconds replyTimeout,
               bool hooked);

  std::span<const std::uint8_t> exchange(std::span<const std::uint8_t> frame,
                                         const Exchange& ex) override;
  void postOneWay(std::span<const std::uint8_t> frame, const Exchange& ex) override;
  void close() noexcept override { fd_.reset(); }

  // For the handshake, which runs on the socket before either stream does.
  int fd() const { return fd_.get(); }
  bool open() const { return fd_.valid(); }
  // The next whole frame, waiting at most `timeout` (zero: for ever) for it.
  std::span<const std::uint8_t> readFrame(std::chrono::milliseconds timeout, const Exchange& ex);
  // Drops the first `n` bytes received (a frame read).
  void consume(std::size_t n);
  std::size_t buffered() const { return used_; }

 private:
  void send(std::span<const std::uint8_t> frame, const Exchange& ex);
  // Blocks until the socket is readable or `deadline` has passed, in
  // slices for the wait hook; fails at the deadline.
  void awaitReadable(std::chrono::steady_clock::time_point deadline,
                     std::chrono::milliseconds timeout, const Exchange& ex);

  posix::Fd fd_;
  posix::System& sys_;
  std::chrono::milliseconds replyTimeout_;
  bool hooked_;
  // The socket's send timeout: the reply timeout, or with a wait hook at
  // most the hook's slice; zero when sends block for ever.
  std::chrono::milliseconds sendSlice_{0};
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(wire::kInitialReceiveBuffer);
  std::size_t used_ = 0;
  // The reply last answered, dropped when the next exchange begins.
  std::size_t answered_ = 0;
};

}  // namespace ipc
