// The socket loop's part of the handshake: the segment a Hello may carry,
// the greeting itself, and the hand-over of a connection that agreed on the
// shared channel to a session thread of its own.

#include <sys/epoll.h>
#include <sys/socket.h>

#include <cstring>
#include <exception>
#include <string>

#include "ipc/Failure.h"
#include "ipc/SocketConnection.h"
#include "ipc/SocketLoop.h"

namespace ipc {

using posix::Fd;

// recvmsg, but a descriptor that comes along is kept when it is the segment
// offered with the Hello (with its first bytes, before any other) and breaks
// the rules anywhere else. False when the connection was dropped for it.
bool SocketLoop::receive(Connection& c, std::size_t room, ssize_t& n) {
  iovec iov{c.in.data() + c.inUsed, room};
  alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  n = posix::retrying(
      [&] { return sys_.receive(c.fd.get(), &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC); });
  if (n < 0) return true;
  std::string broken;
  if ((msg.msg_flags & MSG_CTRUNC) != 0) broken = "it sent more descriptors than it may";
  for (cmsghdr* cm = CMSG_FIRSTHDR(&msg); cm != nullptr; cm = CMSG_NXTHDR(&msg, cm)) {
    if (cm->cmsg_level != SOL_SOCKET || cm->cmsg_type != SCM_RIGHTS) {
      broken = "it sent a control message other than a descriptor";
      continue;
    }
    const std::size_t count = (cm->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t k = 0; k < count; ++k) {
      int fd = -1;
      std::memcpy(&fd, CMSG_DATA(cm) + k * sizeof(int), sizeof fd);
      Fd received(fd);  // closed unless kept
      if (!broken.empty()) continue;
      auto* greeting = c.as<stage::Greeting>();
      if (count != 1 || (greeting != nullptr && greeting->offeredSegment.valid()))
        broken = "it sent more than one descriptor";
      else if (greeting == nullptr || c.inUsed != 0)
        broken = "it sent a descriptor with a frame other than its hello";
      else
        greeting->offeredSegment = std::move(received);
    }
  }
  if (broken.empty()) return true;
  c.drop(broken);
  return false;
}

void SocketLoop::greet(Connection& c, std::span<const std::uint8_t> frame) {
  wire::Header h;
  wire::Hello hello;
  if (const wire::Fault f = wire::decodeHello(frame, h, hello); f != wire::Fault::None)
    return c.drop(malformedFrame(f));
  // The segment comes with the offer and only with it; one that is not a
  // sealed memfd of the right size is as malformed as a bad frame.
  const bool offered = (hello.features & wire::kFeatureSharedMemory) != 0;
  // Taken out of the stage, which greeting leaves; closed unless mapped.
  posix::Fd offeredSegment = std::move(std::get<stage::Greeting>(c.stage).offeredSegment);
  if (offered && !offeredSegment.valid())
    return c.drop("it offered the shared channel without a segment");
  if (!offered && offeredSegment.valid())
    return c.drop("it sent a descriptor without offering the shared channel");
  shm::Segment segment;
  if (offered && options_.sharedMemory) {
    try {
      shm::Segment::check(offeredSegment.get(), sys_);
    } catch (const Failure& e) {
      return c.drop(std::string("its shared-memory segment cannot be used (") + e.what() + ")");
    }
    try {
      segment = shm::Segment::map(std::move(offeredSegment), sys_);
    } catch (const Failure&) {
      // Out of memory or address space here: the calls stay on the socket.
    }
  }
  offeredSegment.reset();
  const auto refuse = [&](const std::string& reason, const std::string& answer) {
    encodeHostError(c.out, h.seq, answer);
    c.outSent = 0;
    c.stage = stage::Refusing{reason};
  };
  if (hello.version != wire::kVersion) {
    const std::string answer = "the editor speaks protocol version " +
                               std::to_string(wire::kVersion) + ", not " +
                               std::to_string(hello.version);
    return refuse("it speaks protocol version " + std::to_string(hello.version), answer);
  }
  host::ObjectRef root;
  try {
    root = shared_.makeRoot();
  } catch (const std::exception& e) {
    return refuse(std::string("its root object could not be made: ") + e.what(), e.what());
  } catch (...) {
    const std::string answer = "the editor failed to make its " + options_.progId + " object";
    return refuse("its root object could not be made", answer);
  }
  if (!root) {
    const std::string answer = "the editor made no " + options_.progId + " object";
    return refuse("its root object could not be made", answer);
  }
  const std::uint32_t id = c.calls->addRoot(std::move(root));
  const std::uint16_t accepted = segment.valid() ? wire::kFeatureSharedMemory : 0;
  // Read by the client once the Welcome has come, so written before it goes.
  shm::tellCpus(segment, shm::Side::Server, shm::usableCpus(sys_));
  wire::encodeWelcome(c.out, h.seq, static_cast<std::uint32_t>(sys_.processId()), id, accepted);
  c.outSent = 0;
  if (segment.valid())
    c.stage = stage::HandingOver{std::move(segment)};
  else
    c.stage = stage::Serving{};
}

// ---- shared-memory connections ------------------------------------------

// Connections whose Welcome accepted the shared channel and has gone out
// leave the loop for a session thread; the loop keeps watching the socket.
void SocketLoop::handOverReady() {
  for (auto& conn : conns_) {
    Connection& c = *conn;
    auto* handing = c.as<stage::HandingOver>();
    if (handing == nullptr || c.outPending()) continue;
    if (c.inUsed != 0) {
      c.drop("it wrote to the socket after agreeing on the shared channel");
      continue;
    }
    // Nothing may arrive on the socket now, so any event on it means the
    // client has gone (or broke the rule): the session is told at once.
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP;
    ev.data.ptr = static_cast<Watched*>(&c);
    if (sys_.epollControl(epoll_.get(), EPOLL_CTL_MOD, c.fd.get(), &ev) != 0) {
      // Unwatched, it could not be noticed dying soon.
      c.drop(posix::errnoText("its socket cannot be watched", errno));
      continue;
    }
    auto session =
        std::make_unique<SharedSession>(shared_, c.id, c.fd.get(), std::move(c.calls),
                                        std::move(handing->segment), [this] { wakeLoop(); });
    stage::InSession& serving = c.stage.emplace<stage::InSession>(std::move(session));
    try {
      serving.session->start();
    } catch (const std::exception& e) {
      // No thread for it: the client sees the close, as after any failure.
      serving.session->abandon(std::string("no thread could be made for it: ") + e.what(), [&] {
        sys_.epollControl(epoll_.get(), EPOLL_CTL_DEL, c.fd.get(), nullptr);
        c.fd.reset();
      });
      c.watched = false;
      serving.told = true;
    }
  }
}

}  // namespace ipc
