#pragma once

// One connection of the socket loop, as the loop's files share it: its
// socket and buffers, where it stands in the handshake, its call server,
// and once it has agreed on the shared channel, the session that serves it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ipc/CallServer.h"
#include "ipc/Posix.h"
#include "ipc/Server.h"
#include "ipc/SharedChannel.h"
#include "ipc/SharedSession.h"
#include "ipc/SocketLoop.h"
#include "ipc/Wire.h"

namespace ipc {

struct SocketLoop::Watched {
  enum class Kind { Wake, Listener, Connection } kind;
};

struct SocketLoop::Connection : Watched {
  explicit Connection(std::uint64_t n, posix::Fd socket, std::atomic<std::size_t>& liveHandles)
      : Watched{Kind::Connection},
        id(n),
        fd(std::move(socket)),
        calls(std::make_unique<CallServer>(liveHandles)) {}

  std::uint64_t id;
  posix::Fd fd;
  std::chrono::steady_clock::time_point greetBy;
  std::vector<std::uint8_t> in = std::vector<std::uint8_t>(wire::kInitialReceiveBuffer);
  std::size_t inUsed = 0;
  std::vector<std::uint8_t> out;
  std::size_t outSent = 0;
  bool greeted = false;
  bool watchingOut = false;  // registered for EPOLLOUT while a reply waits
  bool watched = true;       // in the epoll set
  // Why it ends once its last answer (an error Reply to the Hello) is out.
  std::string closeWhenFlushed;
  // The segment the client's Hello carried, and once accepted, mapped; the
  // connection moves to a session thread when the Welcome has gone out.
  posix::Fd offeredSegment;
  shm::Segment segment;
  bool handOver = false;
  std::unique_ptr<CallServer> calls;
  std::unique_ptr<SharedSession> session;
  bool ended = false;  // the hook has heard of it already (a session that never started)
  bool dead = false;
  Disconnect why;

  void drop(std::string reason) { finish(true, std::move(reason)); }
  void closedByClient(const char* when) {
    finish(false, std::string("it closed the connection") + when);
  }
  void finish(bool dropped, std::string reason) {
    if (dead) return;  // the first reason is the one that counts
    dead = true;
    why = {id, dropped, std::move(reason)};
  }
  bool outPending() const { return outSent < out.size(); }
  // A whole frame (or a header that cannot be one) waits in the buffer.
  bool frameBuffered() const {
    wire::Header h;
    const wire::Fault f = wire::peekHeader({in.data(), inUsed}, h);
    return f != wire::Fault::NeedMore && (f != wire::Fault::None || inUsed >= h.length);
  }
  const char* closedWhen() const {
    if (inUsed != 0) return " in the middle of a frame";
    return greeted ? "" : " before greeting";
  }
};

}  // namespace ipc
