#pragma once

// The client's two ways of carrying a call to the server and its reply back
// (the socket, and the shared channel once agreed), behind one interface, and
// what a stream needs to know about the exchange it carries: whom to tell
// while it waits, and how to say why it failed.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "host/Waiting.h"
#include "ipc/Failure.h"
#include "ipc/Wire.h"

namespace ipc {

// One exchange with the server: the handshake (no member) or a call of
// `member` (or a release, named as such). Its reasons are the texts every
// failure of it carries.
class Exchange {
 public:
  Exchange(const std::string& progId, std::string_view member, host::Waiting* hook)
      : progId_(progId), member_(member), hook_(hook) {}

  bool hooked() const { return hook_ != nullptr; }
  // Tells the wait hook, with how long the exchange has waited. A hook that
  // throws abandons the exchange, and its exception goes on to the caller.
  void tellHook() const;
  bool abandoned() const { return abandoned_; }

  Failure closed() const;
  Failure malformed(wire::Fault f) const;
  Failure late(std::chrono::milliseconds timeout) const;
  Failure failed(int err) const;
  Failure otherAnswer() const;
  std::string abandonedReason() const;

 private:
  const std::string& progId_;
  std::string_view member_;
  host::Waiting* hook_;
  mutable bool abandoned_ = false;
  // When the hook was first told. Every stream tells it only after a slice
  // of waiting, so the exchange's start is not read for a call answered at
  // once (most of them), keeping the clock off the call's path.
  mutable std::chrono::steady_clock::time_point firstTold_{};
  mutable bool told_ = false;
};

// The editor's words when it closed, on either stream.
inline constexpr const char* kClosed = "the editor closed the connection";

class MessageStream {
 public:
  virtual ~MessageStream() = default;
  // Sends the call frame `frame` and answers the whole reply frame, valid
  // until the next exchange. Throws Failure when none can come: the
  // connection is over then.
  virtual std::span<const std::uint8_t> exchange(std::span<const std::uint8_t> frame,
                                                 const Exchange& ex) = 0;
  // Sends a frame nobody answers (a release); throws Failure as above.
  virtual void postOneWay(std::span<const std::uint8_t> frame, const Exchange& ex) = 0;
  // Ends the stream, so that the server sees the connection go.
  virtual void close() noexcept = 0;
};

}  // namespace ipc
