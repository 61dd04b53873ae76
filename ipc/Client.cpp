#include "ipc/Client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include "host/CallArguments.h"
#include "host/Dispatch.h"
#include "host/HostError.h"
#include "host/Waiting.h"
#include "ipc/Failure.h"
#include "ipc/Marshal.h"
#include "ipc/Posix.h"
#include "ipc/RegistryDir.h"
#include "ipc/SharedChannel.h"
#include "ipc/Wire.h"

namespace ipc {

namespace {

using host::HostError;
using posix::Fd;

using Clock = std::chrono::steady_clock;

const char* const kClosed = "the editor closed the connection";

// A socket timeout as the system takes it.
timeval asTimeval(std::chrono::milliseconds ms) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
  return tv;
}

class Connection;

// The client side of one object the server holds for us. Dropping the last
// reference sends a one-way Release at once.
class RemoteObject final : public host::Dispatch {
 public:
  RemoteObject(std::shared_ptr<Connection> conn, std::uint32_t id)
      : conn_(std::move(conn)), id_(id) {}
  ~RemoteObject() override;
  RemoteObject(const RemoteObject&) = delete;
  RemoteObject& operator=(const RemoteObject&) = delete;

  // Names are resolved by the server on every call; an unknown one fails
  // there and its error arrives from invoke().
  host::DispId lookup(std::string_view) override { return 0; }
  host::Variant invoke(host::DispId, std::string_view member, host::CallKind kind,
                       std::span<host::Variant> args) override;
  // The name goes to the server as it is, so there is nothing to look up.
  host::Variant call(std::string_view member, host::CallKind kind,
                     std::span<host::Variant> args) override {
    return invoke(0, member, kind, args);
  }

  const Connection* connection() const { return conn_.get(); }
  std::uint32_t id() const { return id_; }

 private:
  std::shared_ptr<Connection> conn_;
  std::uint32_t id_;
};

class Connection : public std::enable_shared_from_this<Connection>, private marshal::Objects {
 public:
  Connection(Fd fd, std::string progId, const ClientOptions& options)
      : fd_(std::move(fd)),
        progId_(std::move(progId)),
        replyTimeout_(options.replyTimeout),
        offerSharedMemory_(options.sharedMemory),
        sys_(posix::systemOr(options.system)),
        waiting_(options.waiting) {
    sendBuf_.reserve(256);
    releaseBuf_.reserve(32);
    // A call larger than the socket's buffer to a server that stopped
    // reading would otherwise block in send() past the reply timeout; with
    // a wait hook, a blocked send or receive comes back every slice for it.
    // Set once here, so that a call answered in time makes no extra call.
    if (replyTimeout_.count() > 0) sendSlice_ = replyTimeout_;
    if (waiting_ != nullptr) {
      if (sendSlice_.count() == 0 || host::kWaitSlice < sendSlice_) sendSlice_ = host::kWaitSlice;
      const timeval receive = asTimeval(host::kWaitSlice);
      sys_.setOption(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &receive, sizeof receive);
    }
    if (sendSlice_.count() > 0) {
      const timeval send = asTimeval(sendSlice_);
      sys_.setOption(fd_.get(), SOL_SOCKET, SO_SNDTIMEO, &send, sizeof send);
    }
  }
  ~Connection() { closeChannel(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Sends Hello and answers the root object's handle.
  std::uint32_t handshake(std::chrono::milliseconds timeout);
  host::Variant call(std::uint32_t object, std::string_view member, host::CallKind kind,
                     std::span<host::Variant> args);
  void release(std::uint32_t id) noexcept;

 private:
  // The next whole frame on the socket, waiting at most `timeout` (zero:
  // for ever) for it; `member` names the call it answers, empty for the
  // handshake. Drops the connection, with the reason, when none can come.
  std::span<const std::uint8_t> readFrame(std::chrono::milliseconds timeout,
                                          std::string_view member);
  // Blocks until the socket is readable or `deadline` has passed, in
  // slices for the wait hook; drops the connection at the deadline.
  void awaitReadable(Clock::time_point deadline, std::chrono::milliseconds timeout,
                     std::string_view member);
  // Sends the frame in sendBuf_ for the call of `member`.
  void sendCall(std::string_view member);
  // The reply frame to the call just encoded in sendBuf_, whichever way it goes.
  std::span<const std::uint8_t> roundTrip(std::string_view member);
  // Lets the wait hook run; a hook that throws leaves the connection
  // broken, with the reason, and its exception goes on to the caller.
  void whileWaiting(std::string_view member);
  // Why the connection ends, for the handshake (empty member) or a call.
  std::string closedReason(std::string_view member) const;
  std::string malformedReason(std::string_view member, wire::Fault f) const;
  std::string lateReason(std::string_view member, std::chrono::milliseconds timeout) const;
  std::string failedReason(std::string_view member, int err) const;
  // The reply to the call just encoded in sendBuf_, through the shared channel.
  std::span<const std::uint8_t> sharedRoundTrip(std::string_view member);
  // Waits until the server has taken the last message posted, so its slot
  // may be reused; drops the connection when it does not.
  void awaitTaken(std::optional<shm::Endpoint::Clock::time_point> deadline,
                  std::string_view member);
  std::optional<shm::Endpoint::Clock::time_point> replyDeadline() const;
  void closeChannel() noexcept;
  void consume(std::size_t n);
  [[noreturn]] void drop(const std::string& reason);
  std::uint32_t exportObject(const host::ObjectRef& obj) override;
  host::ObjectRef importObject(std::uint32_t handle) override;

  // Recursive: writing a by-reference variant back may drop the last
  // reference to another of our objects, whose Release goes out mid-call.
  std::recursive_mutex mu_;
  Fd fd_;
  std::string progId_;
  std::chrono::milliseconds replyTimeout_;
  bool offerSharedMemory_;
  posix::System& sys_;
  host::Waiting* waiting_;
  // The socket's send timeout: the reply timeout, or with a wait hook at
  // most the hook's slice; zero when sends block for ever.
  std::chrono::milliseconds sendSlice_{0};
  // When the exchange now under way (a call, the handshake, a release)
  // began: the wait hook is told how long it has waited.
  Clock::time_point exchangeStart_{};
  // The shared channel, when the server accepted it: messages are numbered
  // from 1 in posting order; `taken_` is the last number the server has
  // acknowledged (answered, or for a release, consumed).
  shm::Endpoint shm_;
  std::uint32_t posted_ = 0;
  std::uint32_t taken_ = 0;
  std::vector<std::uint8_t> shmIn_;
  std::string broken_;  // why the connection was dropped; empty while it is sound
  std::uint32_t seq_ = 0;
  std::vector<std::uint8_t> sendBuf_;
  std::vector<std::uint8_t> releaseBuf_;
  std::vector<std::uint8_t> recvBuf_ = std::vector<std::uint8_t>(wire::kInitialReceiveBuffer);
  std::size_t recvUsed_ = 0;
  std::vector<wire::Arg> wireArgs_;
  wire::Reply reply_;
};

RemoteObject::~RemoteObject() {
  conn_->release(id_);
}

host::Variant RemoteObject::invoke(host::DispId, std::string_view member, host::CallKind kind,
                                   std::span<host::Variant> args) {
  return conn_->call(id_, member, kind, args);
}

void Connection::closeChannel() noexcept {
  fd_.reset();  // the server sees the close and frees every handle of ours
  if (shm_.active()) {
    shm_.nudgePeer();  // a server asleep on the channel looks at the socket now
    shm_ = shm::Endpoint();
  }
}

void Connection::drop(const std::string& reason) {
  broken_ = reason;
  closeChannel();
  recvUsed_ = 0;
  throw HostError(reason);
}

std::optional<shm::Endpoint::Clock::time_point> Connection::replyDeadline() const {
  if (replyTimeout_.count() <= 0) return std::nullopt;
  return shm::Endpoint::Clock::now() + replyTimeout_;
}

std::string Connection::closedReason(std::string_view member) const {
  if (member.empty())
    return "the " + progId_ + " server refused the connection (it closed it during the handshake)";
  return kClosed;
}

std::string Connection::malformedReason(std::string_view member, wire::Fault f) const {
  if (member.empty())
    return "the " + progId_ + " server sent a malformed handshake (" + wire::faultText(f) + ")";
  return "the editor sent a malformed reply to " + std::string(member) + " (" + wire::faultText(f) +
         ")";
}

std::string Connection::lateReason(std::string_view member,
                                   std::chrono::milliseconds timeout) const {
  if (member.empty())
    return "the " + progId_ + " server did not answer the handshake within " +
           std::to_string(timeout.count()) + " ms";
  return "the editor did not answer " + std::string(member) + " within " +
         std::to_string(timeout.count()) + " ms";
}

std::string Connection::failedReason(std::string_view member, int err) const {
  if (member.empty()) return posix::errnoText("the " + progId_ + " server cannot be read", err);
  return posix::errnoText("the connection to the editor failed", err);
}

void Connection::whileWaiting(std::string_view member) {
  try {
    waiting_->whileWaiting(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - exchangeStart_));
  } catch (...) {
    broken_ = member.empty() ? "the connection was abandoned during the handshake"
                             : "the call of " + std::string(member) +
                                   " was abandoned while it waited for the editor's answer";
    closeChannel();
    recvUsed_ = 0;
    throw;
  }
}

void Connection::awaitTaken(std::optional<shm::Endpoint::Clock::time_point> deadline,
                            std::string_view member) {
  if (taken_ == posted_) return;
  // With a hook, each await gives up a slice after the answer was found
  // late, so that the hook runs; the clock is not read for a timely answer.
  const std::chrono::nanoseconds patience = waiting_ != nullptr
                                                ? std::chrono::nanoseconds(host::kWaitSlice)
                                                : std::chrono::nanoseconds(0);
  for (;;) {
    bool arrived = false;
    try {
      arrived = shm_.await(taken_, deadline, nullptr, shm::Endpoint::kSleepSlice, patience);
    } catch (const Failure&) {
      drop(kClosed);
    }
    if (arrived) break;
    if (waiting_ != nullptr) whileWaiting(member);
    if (waiting_ == nullptr || (deadline && Clock::now() >= *deadline))
      drop(lateReason(member, replyTimeout_));
  }
  const std::uint32_t seq = shm_.peerSeq();
  if (seq != posted_) drop("the editor answered a call other than " + std::string(member));
  taken_ = seq;
}

std::span<const std::uint8_t> Connection::sharedRoundTrip(std::string_view member) {
  const auto deadline = replyDeadline();
  // A release posted before this call must have been taken first.
  awaitTaken(deadline, member);
  shm_.post(++posted_, sendBuf_);
  awaitTaken(deadline, member);
  if (const wire::Fault f = shm_.take(shmIn_); f != wire::Fault::None)
    drop(malformedReason(member, f));
  return shmIn_;
}

void Connection::awaitReadable(Clock::time_point deadline, std::chrono::milliseconds timeout,
                               std::string_view member) {
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    int ready = 0;
    if (left.count() > 0) {
      int sliceMs = static_cast<int>(left.count()) + 1;
      if (waiting_ != nullptr && host::kWaitSlice.count() < sliceMs)
        sliceMs = static_cast<int>(host::kWaitSlice.count());
      pollfd p{fd_.get(), POLLIN, 0};
      ready = posix::retrying([&] { return sys_.poll(&p, 1, sliceMs); });
    }
    if (ready > 0) return;
    if (ready < 0) drop(failedReason(member, errno));
    if (waiting_ != nullptr) whileWaiting(member);
    if (Clock::now() >= deadline || left.count() <= 0) drop(lateReason(member, timeout));
  }
}

std::span<const std::uint8_t> Connection::readFrame(std::chrono::milliseconds timeout,
                                                    std::string_view member) {
  const bool timed = timeout.count() > 0;
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    wire::Header h;
    const wire::Fault f = wire::peekHeader({recvBuf_.data(), recvUsed_}, h);
    if (f == wire::Fault::None) {
      if (recvUsed_ >= h.length) return {recvBuf_.data(), h.length};
      wire::growToward(recvBuf_, recvUsed_, h.length);
    } else if (f != wire::Fault::NeedMore) {
      drop(malformedReason(member, f));
    }
    if (timed) awaitReadable(deadline, timeout, member);
    const ssize_t n = posix::retrying([&] {
      return sys_.recv(fd_.get(), recvBuf_.data() + recvUsed_, recvBuf_.size() - recvUsed_, 0);
    });
    if (n == 0) drop(closedReason(member));
    if (n < 0) {
      // The receive timeout a wait hook sets has passed with nothing come.
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && waiting_ != nullptr) {
        whileWaiting(member);
        continue;
      }
      if (errno == ECONNRESET || errno == EPIPE) drop(closedReason(member));
      drop(failedReason(member, errno));
    }
    recvUsed_ += static_cast<std::size_t>(n);
  }
}

void Connection::sendCall(std::string_view member) {
  const std::uint8_t* data = sendBuf_.data();
  std::size_t size = sendBuf_.size();
  std::optional<Clock::time_point> giveUpAt;
  while (size > 0) {
    const ssize_t n =
        posix::retrying([&] { return sys_.send(fd_.get(), data, size, MSG_NOSIGNAL); });
    if (n >= 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) drop(kClosed);
    // The socket's send timeout passed with the editor not taking the frame.
    if (waiting_ == nullptr) drop(lateReason(member, replyTimeout_));
    whileWaiting(member);
    if (replyTimeout_.count() > 0) {
      const Clock::time_point now = Clock::now();
      if (!giveUpAt) giveUpAt = now - sendSlice_ + replyTimeout_;
      if (now >= *giveUpAt) drop(lateReason(member, replyTimeout_));
    }
  }
}

std::span<const std::uint8_t> Connection::roundTrip(std::string_view member) {
  exchangeStart_ = Clock::now();
  if (shm_.active()) return sharedRoundTrip(member);
  sendCall(member);
  return readFrame(replyTimeout_, member);
}

void Connection::consume(std::size_t n) {
  std::memmove(recvBuf_.data(), recvBuf_.data() + n, recvUsed_ - n);
  recvUsed_ -= n;
}

std::uint32_t Connection::handshake(std::chrono::milliseconds timeout) {
  std::lock_guard lock(mu_);
  exchangeStart_ = Clock::now();
  const std::string server = "the " + progId_ + " server";
  // A system that cannot make the segment still gets a working connection.
  shm::Segment segment;
  if (offerSharedMemory_) {
    try {
      segment = shm::Segment::create(sys_);
    } catch (const Failure&) {
      // Not offered; the calls stay on the socket.
    }
  }
  const std::uint16_t offered = segment.valid() ? wire::kFeatureSharedMemory : 0;
  wire::encodeHello(sendBuf_, seq_, offered);
  try {
    if (segment.valid())
      posix::sendAllWithDescriptor(sys_, fd_.get(), sendBuf_.data(), sendBuf_.size(),
                                   segment.fd().get());
    else
      posix::sendAll(sys_, fd_.get(), sendBuf_.data(), sendBuf_.size());
  } catch (const Failure& e) {
    segment.fd().reset();
    if (e.error() == EPIPE || e.error() == ECONNRESET) drop(closedReason({}));
    drop(server + " refused the connection (" + std::strerror(e.error()) + ")");
  }
  segment.fd().reset();  // the server holds its own descriptor now
  const std::span<const std::uint8_t> frame = readFrame(timeout, {});
  wire::Header h;
  if (wire::peekHeader(frame, h) == wire::Fault::None && h.type == wire::FrameType::Reply) {
    const wire::Fault f = wire::decodeReply(frame, reply_);
    if (f != wire::Fault::None) drop(malformedReason({}, f));
    if (reply_.ok)
      drop(server + " sent a malformed handshake (a success reply instead of a welcome)");
    drop(server + " refused the connection: " + std::string(reply_.error));
  }
  wire::Welcome welcome;
  const wire::Fault f = wire::decodeWelcome(frame, h, welcome);
  if (f != wire::Fault::None) drop(malformedReason({}, f));
  if (welcome.version != wire::kVersion)
    drop(server + " speaks protocol version " + std::to_string(welcome.version) + ", not " +
         std::to_string(wire::kVersion));
  if (h.seq != seq_ || welcome.root == wire::kNoObject)
    drop(server + " sent a malformed handshake (no root object)");
  if ((welcome.features & ~offered) != 0)
    drop(server + " sent a malformed handshake (it accepted a feature that was not offered)");
  consume(h.length);
  if ((welcome.features & wire::kFeatureSharedMemory) != 0) {
    // From here the socket carries nothing; anything on it ends the connection.
    if (recvUsed_ != 0) drop(server + " sent a malformed handshake (bytes after the welcome)");
    shm_ = shm::Endpoint(std::move(segment), shm::Side::Client, fd_.get(), sys_);
  }
  return welcome.root;
}

std::uint32_t Connection::exportObject(const host::ObjectRef& obj) {
  const auto* remote = dynamic_cast<const RemoteObject*>(obj.get());
  if (remote == nullptr || remote->connection() != this)
    throw Failure("an object that does not belong to the editor cannot be passed");
  return remote->id();
}

host::ObjectRef Connection::importObject(std::uint32_t handle) {
  return std::make_shared<RemoteObject>(shared_from_this(), handle);
}

host::Variant Connection::call(std::uint32_t object, std::string_view member, host::CallKind kind,
                               std::span<host::Variant> args) {
  std::lock_guard lock(mu_);
  if (!broken_.empty()) throw HostError(broken_);

  const host::CallerArguments callerArgs(args);
  wireArgs_.resize(args.size());
  try {
    for (std::size_t i = 0; i < args.size(); ++i) marshal::argToWire(args[i], *this, wireArgs_[i]);
  } catch (const Failure& e) {
    throw HostError(std::string(e.what()) + " to " + std::string(member));
  }
  const std::uint32_t seq = ++seq_;
  if (const wire::Fault f = wire::encodeCall(sendBuf_, seq, object, kind, member, wireArgs_);
      f != wire::Fault::None)
    throw HostError("the call of " + std::string(member) +
                    " cannot be sent: " + wire::faultText(f));
  const std::span<const std::uint8_t> frame = roundTrip(member);
  const auto consumeFrame = [&] {
    if (!shm_.active()) consume(frame.size());
  };
  if (const wire::Fault f = wire::decodeReply(frame, reply_); f != wire::Fault::None)
    drop(malformedReason(member, f));
  if (reply_.seq != seq) drop("the editor answered a call other than " + std::string(member));
  if (!reply_.ok) {
    HostError error{std::string(reply_.error)};
    consumeFrame();
    throw error;
  }

  host::Variant result = marshal::fromWire(reply_.result, *this);
  const std::span<const wire::Value> written = reply_.written;
  using Refused = host::CallerArguments::Refused;
  const Refused refused =
      callerArgs.writeBack(written.size(), [&](std::size_t, std::size_t k, host::Variant& out) {
        out = marshal::fromWire(written[k], *this);
      });
  if (refused.why == Refused::Why::Count)
    drop("the editor wrote back " + std::to_string(refused.written) + " by-reference values for " +
         std::string(member) + ", which has " + std::to_string(refused.refs));
  if (refused.why == Refused::Why::Kind)
    drop("the editor answered a by-reference argument of " + std::string(member) +
         " with the wrong type (" + marshal::tagName(written[refused.k].tag) +
         " for an argument passed as " + host::varTypeName(args[refused.arg].type()) + ")");
  consumeFrame();
  return result;
}

void Connection::release(std::uint32_t id) noexcept {
  std::lock_guard lock(mu_);
  if (!broken_.empty() || !fd_.valid()) return;
  const std::uint32_t ids[1] = {id};
  if (wire::encodeRelease(releaseBuf_, 0, ids) != wire::Fault::None) return;
  if (shm_.active()) {
    exchangeStart_ = Clock::now();
    // One-way here too: the next message waits until this one was taken.
    try {
      awaitTaken(replyDeadline(), "the release of an object");
    } catch (...) {
      // Dropped: the reason is kept for the next call.
      if (broken_.empty()) broken_ = kClosed;
      closeChannel();
      return;
    }
    shm_.post(++posted_, releaseBuf_);
    shm_.wakeIfAsleep();  // nothing waits for an answer that would do it
    return;
  }
  // Blocks as a call's send would; with a send timeout, a server that has
  // not taken a one-way release within it is as gone as one that closed.
  const std::uint8_t* data = releaseBuf_.data();
  std::size_t size = releaseBuf_.size();
  while (size > 0) {
    const ssize_t n =
        posix::retrying([&] { return sys_.send(fd_.get(), data, size, MSG_NOSIGNAL); });
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && replyTimeout_.count() == 0) continue;
    if (n < 0) {
      broken_ = kClosed;
      fd_.reset();
      return;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace

host::ObjectRef connectRegistered(std::string_view progId, const std::string& directory) {
  ClientOptions options;
  options.directory = directory;
  return connectRegistered(progId, options);
}

host::ObjectRef connectRegistered(std::string_view progId, const ClientOptions& options) {
  posix::System& sys = posix::systemOr(options.system);
  const std::string name(progId);
  std::string dir =
      options.directory.empty() ? defaultRegistrationDirectory(sys) : options.directory;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  const uid_t self = sys.effectiveUid();

  std::string socketPath;
  try {
    checkProgId(progId);
    socketPath = socketPathFor(dir, progId);
  } catch (const Failure& e) {
    throw HostError(e.what());
  }
  try {
    if (!privateDirectoryExists(dir, self, sys)) return nullptr;
  } catch (const Failure& e) {
    throw HostError(e.what());
  }

  struct stat st {};
  if (sys.linkStatus(socketPath.c_str(), &st) != 0) {
    if (errno == ENOENT) return nullptr;
    throw HostError(posix::errnoText("the " + name + " registration cannot be examined", errno));
  }
  if (!S_ISSOCK(st.st_mode))
    throw HostError("the " + name + " registration " + socketPath + " is not a socket");

  Fd fd(sys.socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) throw HostError(posix::errnoText("cannot create a socket", errno));
  const posix::UnixAddress addr(socketPath);
  if (posix::retrying([&] { return sys.connect(fd.get(), addr.get(), addr.size()); }) != 0) {
    // Nobody listens: the server that registered died; ENOENT is the same
    // news arriving after a new server removed the file.
    if (errno == ECONNREFUSED || errno == ENOENT)
      throw HostError("the " + name + " server is not running (stale registration)");
    throw HostError(posix::errnoText("cannot connect to the " + name + " server", errno));
  }

  posix::PeerCredentials peer;
  try {
    peer = posix::peerCredentials(sys, fd.get());
  } catch (const Failure& e) {
    throw HostError(
        posix::errnoText("the " + name + " server's credentials cannot be read", e.error()));
  }
  const uid_t expected = options.expectedUid.value_or(self);
  if (peer.uid != expected)
    throw HostError("the " + name + " server runs as uid " + std::to_string(peer.uid) +
                    ", not as uid " + std::to_string(expected));

  auto conn = std::make_shared<Connection>(std::move(fd), name, options);
  const std::uint32_t root = conn->handshake(options.handshakeTimeout);
  return std::make_shared<RemoteObject>(std::move(conn), root);
}

host::LocalServerLocator localServerLocator(std::string directory, host::Waiting* waiting) {
  return [directory = std::move(directory), waiting](std::string_view progId) {
    ClientOptions options;
    options.directory = directory;
    options.waiting = waiting;
    return connectRegistered(progId, options);
  };
}

}  // namespace ipc
