#include "ipc/SocketLoop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <string>

#include "ipc/CallServer.h"
#include "ipc/Failure.h"
#include "ipc/SharedChannel.h"
#include "ipc/SharedSession.h"
#include "ipc/SocketConnection.h"
#include "ipc/Wire.h"

namespace ipc {

namespace {

using Clock = std::chrono::steady_clock;
using posix::Fd;

// Frames served per connection per turn of the loop, so a client that
// pipelines many calls cannot starve the others.
constexpr int kFramesPerTurn = 64;
// Connections accepted per turn, so a flood cannot starve the others.
constexpr int kAcceptsPerTurn = 64;
// How long the loop stops accepting after running out of descriptors with
// no silent connection to drop for room.
constexpr int kAcceptPauseMs = 100;

const char* const kStopping = "the editor stopped serving";

}  // namespace

SocketLoop::SocketLoop(ServerShared& shared, const ServerOptions& options)
    : shared_(shared),
      options_(options),
      sys_(posix::systemOr(options.system)),
      expectedUid_(options.expectedUid.value_or(sys_.effectiveUid())),
      wakeTag_(std::make_unique<Watched>(Watched{Watched::Kind::Wake})),
      listenTag_(std::make_unique<Watched>(Watched{Watched::Kind::Listener})) {
  wake_.reset(sys_.eventFd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!wake_.valid()) failSystem("cannot create an eventfd", errno);
  epoll_.reset(sys_.epollCreate(EPOLL_CLOEXEC));
  if (!epoll_.valid()) failSystem("cannot create an epoll instance", errno);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.ptr = wakeTag_.get();
  if (sys_.epollControl(epoll_.get(), EPOLL_CTL_ADD, wake_.get(), &ev) != 0)
    failSystem("cannot watch the eventfd", errno);
}

SocketLoop::~SocketLoop() {
  sweep(true);
}

void SocketLoop::listen(int listener) {
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.ptr = listenTag_.get();
  if (sys_.epollControl(epoll_.get(), EPOLL_CTL_ADD, listener, &ev) != 0)
    failSystem("cannot watch the listening socket", errno);
  listener_ = listener;
}

void SocketLoop::stop() {
  const int saved = errno;
  stopRequested_.store(true);
  wakeLoop();
  errno = saved;
}

void SocketLoop::wakeLoop() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = sys_.write(wake_.get(), &one, sizeof one);
}

// ---- accepting ----------------------------------------------------------

void SocketLoop::acceptAll() {
  for (int accepted = 0; accepted < kAcceptsPerTurn; ++accepted) {
    Fd fd(posix::retrying([&] { return sys_.accept(listener_); }));
    if (!fd.valid()) {
      if (errno == ECONNABORTED) continue;
      // Out of descriptors or memory: the connection stays queued and the
      // level-triggered listener would wake the loop at once, for ever. A
      // connection that has not greeted yet gives up its place; without one
      // the listener is left unwatched until the loop's next turn, at most
      // kAcceptPauseMs on.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        if (makeRoomForOne("it had not greeted when the editor ran out of descriptors")) continue;
        watchListener(false);
      }
      return;
    }
    auto c = std::make_unique<Connection>(++lastId_, std::move(fd), shared_.liveHandles);
    shared_.connections.fetch_add(1);
    try {
      const posix::PeerCredentials peer = posix::peerCredentials(sys_, c->fd.get());
      if (peer.uid != expectedUid_) {
        // Closed before anything of it is read.
        c->drop("it runs as uid " + std::to_string(peer.uid) + ", not as uid " +
                std::to_string(expectedUid_));
      }
    } catch (const Failure& e) {
      c->drop(posix::errnoText("its credentials cannot be read", e.error()));
    }
    if (c->dead()) {
      c->watched = false;
      end(std::move(c));
      continue;
    }
    const std::size_t silent = static_cast<std::size_t>(
        std::count_if(conns_.begin(), conns_.end(), [](const auto& k) { return k->silent(); }));
    if (silent >= std::max<std::size_t>(options_.maxUngreeted, 1))
      makeRoomForOne("it had not greeted when a newer connection needed its place");
    c->greetBy = Clock::now() + options_.greetingTimeout;
    watch(*c, EPOLL_CTL_ADD);
    conns_.push_back(std::move(c));
  }
}

// Drops the connection that has waited longest without greeting, closing its
// socket at once so its descriptor is free. False when there is none.
bool SocketLoop::makeRoomForOne(const char* why) {
  const auto oldest =
      std::find_if(conns_.begin(), conns_.end(), [](const auto& k) { return k->silent(); });
  if (oldest == conns_.end()) return false;
  std::unique_ptr<Connection> c = std::move(*oldest);
  conns_.erase(oldest);
  c->drop(why);
  end(std::move(c));
  return true;
}

void SocketLoop::watchListener(bool on) {
  if (acceptPaused_ != on) return;
  epoll_event ev{};
  ev.events = on ? static_cast<std::uint32_t>(EPOLLIN) : 0u;
  ev.data.ptr = listenTag_.get();
  if (sys_.epollControl(epoll_.get(), EPOLL_CTL_MOD, listener_, &ev) == 0) acceptPaused_ = !on;
}

void SocketLoop::watch(Connection& c, int op) {
  epoll_event ev{};
  ev.events = c.outPending() ? EPOLLOUT : EPOLLIN;
  ev.data.ptr = static_cast<Watched*>(&c);
  c.watchingOut = c.outPending();
  if (sys_.epollControl(epoll_.get(), op, c.fd.get(), &ev) != 0) {
    if (op == EPOLL_CTL_ADD) c.watched = false;
    c.drop(posix::errnoText("its socket cannot be watched", errno));
  }
}

// ---- reading and writing ------------------------------------------------

void SocketLoop::flush(Connection& c) {
  while (c.outPending()) {
    const ssize_t n = posix::retrying([&] {
      return sys_.send(c.fd.get(), c.out.data() + c.outSent, c.out.size() - c.outSent,
                       MSG_NOSIGNAL | MSG_DONTWAIT);
    });
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      if (errno == EPIPE || errno == ECONNRESET)
        c.closedByClient(" before reading its answer");
      else
        c.drop(posix::errnoText("its answer cannot be sent", errno));
      return;
    }
    c.outSent += static_cast<std::size_t>(n);
  }
  c.out.clear();
  c.outSent = 0;
  if (auto* refusing = c.as<stage::Refusing>()) c.drop(std::move(refusing->reason));
}

void SocketLoop::readAndServe(Connection& c) {
  for (int turn = 0; turn < 4 && !c.dead() && !c.outPending(); ++turn) {
    // Room for the frame being received, but never more than has a chance
    // of arriving soon.
    wire::Header h;
    if (wire::peekHeader({c.in.data(), c.inUsed}, h) == wire::Fault::None)
      wire::growToward(c.in, c.inUsed, h.length);
    const std::size_t room = c.in.size() - c.inUsed;
    if (room == 0) return;  // whole frames wait their turn; the loop comes back for them
    ssize_t n = 0;
    if (!receive(c, room, n)) return;
    if (n == 0) {
      c.closedByClient(c.closedWhen());
      return;
    }
    if (n < 0) {
      if (errno == ECONNRESET)
        c.closedByClient(c.closedWhen());
      else if (errno != EAGAIN && errno != EWOULDBLOCK)
        c.drop(posix::errnoText("its socket cannot be read", errno));
      return;
    }
    c.inUsed += static_cast<std::size_t>(n);
    serveBuffered(c);
    // A short read drained the socket; epoll will say when there is more.
    if (static_cast<std::size_t>(n) < room) return;
  }
}

void SocketLoop::serveBuffered(Connection& c) {
  std::size_t off = 0;
  for (int served = 0;
       served < kFramesPerTurn && !c.dead() && !c.outPending() && !c.is<stage::Refusing>();
       ++served) {
    const std::span<const std::uint8_t> avail(c.in.data() + off, c.inUsed - off);
    wire::Header h;
    const wire::Fault f = wire::peekHeader(avail, h);
    if (f == wire::Fault::NeedMore) break;
    if (f != wire::Fault::None) {
      c.drop(malformedFrame(f));
      break;
    }
    if (avail.size() < h.length) break;
    handleFrame(c, avail.first(h.length));
    off += h.length;
    if (c.outPending()) flush(c);
  }
  if (off > 0) {
    std::memmove(c.in.data(), c.in.data() + off, c.inUsed - off);
    c.inUsed -= off;
  }
}

void SocketLoop::handleFrame(Connection& c, std::span<const std::uint8_t> frame) {
  // A client that asked for the shared channel says nothing more here.
  if (c.is<stage::HandingOver>())
    return c.drop("it wrote to the socket after agreeing on the shared channel");
  if (c.is<stage::Greeting>()) {
    wire::Header h;
    wire::peekHeader(frame, h);
    if (h.type != wire::FrameType::Hello)
      return c.drop("it sent a frame of type " + std::to_string(static_cast<int>(h.type)) +
                    " before its hello");
    const std::lock_guard serialised(shared_.dispatch);
    return greet(c, frame);
  }
  try {
    const std::lock_guard serialised(shared_.dispatch);
    c.calls->serve(frame, c.out);
    c.outSent = 0;
  } catch (const Failure& e) {
    c.out.clear();
    c.drop(e.what());
  }
}

// ---- the loop -----------------------------------------------------------

void SocketLoop::dropLateGreeters(Clock::time_point now) {
  for (auto& c : conns_)
    if (c->silent() && now >= c->greetBy)
      c->drop("it did not greet within " + std::to_string(options_.greetingTimeout.count()) +
              " ms");
}

int SocketLoop::nextTimeoutMs(bool backlog, Clock::time_point now) const {
  if (backlog) return 0;
  Clock::time_point next = Clock::time_point::max();
  for (const auto& c : conns_)
    if (c->silent()) next = std::min(next, c->greetBy);
  int timeout = -1;
  if (next != Clock::time_point::max()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
    timeout = static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
  }
  if (acceptPaused_) timeout = timeout < 0 ? kAcceptPauseMs : std::min(timeout, kAcceptPauseMs);
  return timeout;
}

// Ends what is dead (with `all`, everything): sessions once their thread has
// finished, socket connections at once.
void SocketLoop::sweep(bool all) {
  if (all)
    for (auto& c : conns_)
      if (auto* s = c->as<stage::InSession>(); s != nullptr && !s->told)
        s->session->end(true, kStopping);
  for (std::size_t i = conns_.size(); i-- > 0;) {
    Connection& c = *conns_[i];
    if (auto* s = c.as<stage::InSession>()) {
      if (!all && !s->told && !s->session->finished()) continue;
      s->session->join();
      if (c.watched) sys_.epollControl(epoll_.get(), EPOLL_CTL_DEL, c.fd.get(), nullptr);
      c.fd.reset();
      s->session->wakeClient();  // a client asleep in a call looks at the socket now
      conns_.erase(conns_.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (!c.dead() && !all) continue;
    c.drop(kStopping);
    std::unique_ptr<Connection> gone = std::move(conns_[i]);
    conns_.erase(conns_.begin() + static_cast<std::ptrdiff_t>(i));
    end(std::move(gone));
  }
}

void SocketLoop::end(std::unique_ptr<Connection> c) {
  shared_.end(*c->calls, c->why(), [&] {
    if (c->watched) sys_.epollControl(epoll_.get(), EPOLL_CTL_DEL, c->fd.get(), nullptr);
    c->fd.reset();
  });
}

void SocketLoop::run() {
  std::array<epoll_event, 64> events;
  for (;;) {
    // Frames left over when a connection used up its turn are served here:
    // epoll would not mention them again, their bytes are already read.
    bool backlog = false;
    for (const auto& c : conns_) {
      if (c->session() || c->dead() || c->outPending() || !c->frameBuffered()) continue;
      serveBuffered(*c);
      if (!c->dead() && c->watchingOut != c->outPending()) watch(*c, EPOLL_CTL_MOD);
      // A connection that died here is swept below without waiting.
      backlog = backlog || c->dead() || (!c->outPending() && c->frameBuffered());
    }
    const int timeout = nextTimeoutMs(backlog, Clock::now());
    const int ready = posix::retrying([&] {
      return sys_.epollWait(epoll_.get(), events.data(), static_cast<int>(events.size()), timeout);
    });
    if (ready < 0) failSystem("the server's epoll_wait failed", errno);
    watchListener(true);  // after a pause, accepting is tried again on the next wait
    bool stopping = false;
    bool accepting = false;
    for (int k = 0; k < ready; ++k) {
      auto* tag = static_cast<Watched*>(events[static_cast<std::size_t>(k)].data.ptr);
      const std::uint32_t rev = events[static_cast<std::size_t>(k)].events;
      if (tag->kind == Watched::Kind::Wake) {
        // One read takes the whole count of an eventfd.
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = sys_.read(wake_.get(), &count, sizeof count);
        stopping = stopRequested_.exchange(false) || stopping;
        continue;
      }
      if (tag->kind == Watched::Kind::Listener) {
        accepting = true;
        continue;
      }
      Connection& c = *static_cast<Connection*>(tag);
      if (SharedSession* session = c.session()) {
        // Its socket carries nothing now: the client hung up, or broke the rule.
        const Disconnect why = hangUp(sys_, c.id, c.fd.get());
        sys_.epollControl(epoll_.get(), EPOLL_CTL_DEL, c.fd.get(), nullptr);
        c.watched = false;
        session->end(why.dropped, why.reason);
        continue;
      }
      if (c.dead()) continue;
      if (c.outPending()) {
        if (rev & (EPOLLERR | EPOLLHUP)) {
          c.closedByClient(" before reading its answer");
        } else if (rev & EPOLLOUT) {
          flush(c);
          if (!c.dead() && !c.outPending()) serveBuffered(c);
        }
      } else if (rev & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
        readAndServe(c);
      }
      // Waiting for room to send, or for the next frame, whichever is due.
      if (!c.dead() && c.watchingOut != c.outPending()) watch(c, EPOLL_CTL_MOD);
    }
    if (stopping) break;
    if (accepting) acceptAll();
    handOverReady();
    dropLateGreeters(Clock::now());
    sweep(false);
  }
  sweep(true);
}

}  // namespace ipc
