#pragma once

// The client's calls on the shared channel: messages numbered from 1 in
// posting order, each posted only once the server has taken the one before,
// so that a release stays one-way for its caller and ordered with the calls.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ipc/MessageStream.h"
#include "ipc/SharedChannel.h"

namespace ipc {

class SharedStream final : public MessageStream {
 public:
  // `socket` stays the caller's; it only tells that the server has gone.
  SharedStream(shm::Segment segment, int socket, posix::System& sys,
               std::chrono::milliseconds replyTimeout);

  std::span<const std::uint8_t> exchange(std::span<const std::uint8_t> frame,
                                         const Exchange& ex) override;
  void postOneWay(std::span<const std::uint8_t> frame, const Exchange& ex) override;
  void close() noexcept override;

 private:
  using Deadline = std::optional<shm::Endpoint::Clock::time_point>;
  Deadline replyDeadline() const;
  // Waits until the server has taken the last message posted, so that its
  // slot may be reused.
  void awaitTaken(Deadline deadline, const Exchange& ex);

  shm::Endpoint channel_;
  std::chrono::milliseconds replyTimeout_;
  // `taken_` is the last number the server has acknowledged (answered, or
  // for a release, consumed).
  std::uint32_t posted_ = 0;
  std::uint32_t taken_ = 0;
  std::vector<std::uint8_t> in_;
};

}  // namespace ipc
