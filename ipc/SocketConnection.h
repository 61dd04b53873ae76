#pragma once

// One connection of the socket loop, as the loop's files share it: its
// socket and buffers, the stage it has reached, its call server, and once it
// has agreed on the shared channel, the session that serves it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "ipc/CallServer.h"
#include "ipc/Posix.h"
#include "ipc/ServerOptions.h"
#include "ipc/SharedChannel.h"
#include "ipc/SharedSession.h"
#include "ipc/SocketLoop.h"
#include "ipc/Wire.h"

namespace ipc {

struct SocketLoop::Watched {
  enum class Kind { Wake, Listener, Connection } kind;
};

// Where a connection stands; each stage holds what only it needs.
namespace stage {
// Accepted, no Hello yet: the segment its Hello may carry comes first.
struct Greeting {
  posix::Fd offeredSegment;
};
// Its Hello was refused: the error Reply goes out, then it ends with `reason`.
struct Refusing {
  std::string reason;
};
// Greeted; its calls come on the socket.
struct Serving {};
// Greeted on the shared channel: once the Welcome is out the connection
// moves to a session thread with the segment.
struct HandingOver {
  shm::Segment segment;
};
// Served by a session thread; the loop still watches the socket.
struct InSession {
  std::unique_ptr<SharedSession> session;
  bool told = false;  // the hook has heard of it already (a session that never started)
};
// Ended, for the reason given; swept on the loop's next turn.
struct Ended {
  Disconnect why;
};
}  // namespace stage

struct SocketLoop::Connection : Watched {
  using Stage = std::variant<stage::Greeting, stage::Refusing, stage::Serving, stage::HandingOver,
                             stage::InSession, stage::Ended>;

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
  std::unique_ptr<CallServer> calls;
  Stage stage;
  // How the loop's epoll set holds the socket (not a stage: any stage may
  // wait for either direction).
  bool watched = true;       // in the epoll set
  bool watchingOut = false;  // registered for EPOLLOUT while a reply waits

  template <typename S>
  bool is() const {
    return std::holds_alternative<S>(stage);
  }
  template <typename S>
  S* as() {
    return std::get_if<S>(&stage);
  }
  bool dead() const { return is<stage::Ended>(); }
  // Has not greeted, or was refused: what the limit on silent connections counts.
  bool silent() const { return is<stage::Greeting>() || is<stage::Refusing>(); }
  SharedSession* session() {
    auto* s = as<stage::InSession>();
    return s != nullptr ? s->session.get() : nullptr;
  }
  const Disconnect& why() const { return std::get<stage::Ended>(stage).why; }

  void drop(std::string reason) { finish(true, std::move(reason)); }
  void closedByClient(const char* when) {
    finish(false, std::string("it closed the connection") + when);
  }
  void finish(bool dropped, std::string reason) {
    if (dead()) return;  // the first reason is the one that counts
    stage = stage::Ended{{id, dropped, std::move(reason)}};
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
    return silent() ? " before greeting" : "";
  }
};

}  // namespace ipc
