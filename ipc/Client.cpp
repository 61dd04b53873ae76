#include "ipc/Client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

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

const char* const kClosed = "the editor closed the connection";

enum class ReadStatus { Ok, Closed, Malformed, TimedOut, Failed };

struct ReadResult {
  ReadStatus status = ReadStatus::Ok;
  wire::Fault fault = wire::Fault::None;
  int err = 0;
  std::span<const std::uint8_t> frame;
};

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
        sys_(posix::systemOr(options.system)) {
    sendBuf_.reserve(256);
    releaseBuf_.reserve(32);
    // A call larger than the socket's buffer to a server that stopped
    // reading would otherwise block in send() past the reply timeout.
    if (replyTimeout_.count() > 0) {
      const auto ms = replyTimeout_.count();
      timeval tv{};
      tv.tv_sec = static_cast<time_t>(ms / 1000);
      tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
      ::setsockopt(fd_.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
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
  ReadResult readFrame(std::chrono::milliseconds timeout);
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

void Connection::awaitTaken(std::optional<shm::Endpoint::Clock::time_point> deadline,
                            std::string_view member) {
  if (taken_ == posted_) return;
  switch (shm_.await(taken_, deadline, nullptr)) {
    case shm::WaitResult::Ready:
      break;
    case shm::WaitResult::TimedOut:
      drop("the editor did not answer " + std::string(member) + " within " +
           std::to_string(replyTimeout_.count()) + " ms");
    case shm::WaitResult::PeerGone:
    case shm::WaitResult::Stopped:
      drop(kClosed);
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
    drop("the editor sent a malformed reply to " + std::string(member) + " (" + wire::faultText(f) +
         ")");
  return shmIn_;
}

ReadResult Connection::readFrame(std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const bool timed = timeout.count() > 0;
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    wire::Header h;
    const wire::Fault f = wire::peekHeader({recvBuf_.data(), recvUsed_}, h);
    if (f == wire::Fault::None) {
      if (recvUsed_ >= h.length) return {ReadStatus::Ok, f, 0, {recvBuf_.data(), h.length}};
      wire::growToward(recvBuf_, recvUsed_, h.length);
    } else if (f != wire::Fault::NeedMore) {
      return {ReadStatus::Malformed, f, 0, {}};
    }
    if (timed) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      pollfd p{fd_.get(), POLLIN, 0};
      const int ready = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(left.count()) + 1) : 0;
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) return {ReadStatus::TimedOut, f, 0, {}};
      if (ready < 0) return {ReadStatus::Failed, f, errno, {}};
    }
    const ssize_t n =
        ::recv(fd_.get(), recvBuf_.data() + recvUsed_, recvBuf_.size() - recvUsed_, 0);
    if (n == 0) return {ReadStatus::Closed, f, 0, {}};
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == ECONNRESET || errno == EPIPE) return {ReadStatus::Closed, f, 0, {}};
      return {ReadStatus::Failed, f, errno, {}};
    }
    recvUsed_ += static_cast<std::size_t>(n);
  }
}

void Connection::consume(std::size_t n) {
  std::memmove(recvBuf_.data(), recvBuf_.data() + n, recvUsed_ - n);
  recvUsed_ -= n;
}

std::uint32_t Connection::handshake(std::chrono::milliseconds timeout) {
  std::lock_guard lock(mu_);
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
  const int sent = segment.valid()
                       ? posix::sendAllWithDescriptor(sys_, fd_.get(), sendBuf_.data(),
                                                      sendBuf_.size(), segment.fd().get())
                       : posix::sendAll(sys_, fd_.get(), sendBuf_.data(), sendBuf_.size());
  segment.fd().reset();  // the server holds its own descriptor now
  if (const int err = sent; err != 0) {
    if (err == EPIPE || err == ECONNRESET)
      drop(server + " refused the connection (it closed it during the handshake)");
    drop(server + " refused the connection (" + std::strerror(err) + ")");
  }
  const ReadResult r = readFrame(timeout);
  switch (r.status) {
    case ReadStatus::Ok:
      break;
    case ReadStatus::Closed:
      drop(server + " refused the connection (it closed it during the handshake)");
    case ReadStatus::Malformed:
      drop(server + " sent a malformed handshake (" + wire::faultText(r.fault) + ")");
    case ReadStatus::TimedOut:
      drop(server + " did not answer the handshake within " + std::to_string(timeout.count()) +
           " ms");
    case ReadStatus::Failed:
      drop(posix::errnoText(server + " cannot be read", r.err));
  }
  wire::Header h;
  if (wire::peekHeader(r.frame, h) == wire::Fault::None && h.type == wire::FrameType::Reply) {
    const wire::Fault f = wire::decodeReply(r.frame, reply_);
    if (f != wire::Fault::None || reply_.ok)
      drop(server + " sent a malformed handshake (" +
           (f != wire::Fault::None ? wire::faultText(f) : "a success reply instead of a welcome") +
           ")");
    drop(server + " refused the connection: " + std::string(reply_.error));
  }
  wire::Welcome welcome;
  const wire::Fault f = wire::decodeWelcome(r.frame, h, welcome);
  if (f != wire::Fault::None)
    drop(server + " sent a malformed handshake (" + wire::faultText(f) + ")");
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
    shm_ = shm::Endpoint(std::move(segment), shm::Side::Client, fd_.get());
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
  std::span<const std::uint8_t> frame;
  if (shm_.active()) {
    frame = sharedRoundTrip(member);
  } else {
    if (const int err = posix::sendAll(sys_, fd_.get(), sendBuf_.data(), sendBuf_.size());
        err != 0) {
      if (err == EAGAIN || err == EWOULDBLOCK)
        drop("the editor did not answer " + std::string(member) + " within " +
             std::to_string(replyTimeout_.count()) + " ms");
      drop(kClosed);
    }
    const ReadResult r = readFrame(replyTimeout_);
    switch (r.status) {
      case ReadStatus::Ok:
        break;
      case ReadStatus::Closed:
        drop(kClosed);
      case ReadStatus::Malformed:
        drop("the editor sent a malformed reply to " + std::string(member) + " (" +
             wire::faultText(r.fault) + ")");
      case ReadStatus::TimedOut:
        drop("the editor did not answer " + std::string(member) + " within " +
             std::to_string(replyTimeout_.count()) + " ms");
      case ReadStatus::Failed:
        drop(posix::errnoText("the connection to the editor failed", r.err));
    }
    frame = r.frame;
  }
  const auto consumeFrame = [&] {
    if (!shm_.active()) consume(frame.size());
  };
  if (const wire::Fault f = wire::decodeReply(frame, reply_); f != wire::Fault::None)
    drop("the editor sent a malformed reply to " + std::string(member) + " (" + wire::faultText(f) +
         ")");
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
  if (posix::sendAll(sys_, fd_.get(), releaseBuf_.data(), releaseBuf_.size()) != 0) {
    broken_ = kClosed;
    fd_.reset();
  }
}

}  // namespace

host::ObjectRef connectRegistered(std::string_view progId, const std::string& directory) {
  ClientOptions options;
  options.directory = directory;
  return connectRegistered(progId, options);
}

host::ObjectRef connectRegistered(std::string_view progId, const ClientOptions& options) {
  const std::string name(progId);
  std::string dir = options.directory.empty() ? defaultRegistrationDirectory() : options.directory;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  const uid_t self = ::geteuid();

  std::string socketPath;
  try {
    checkProgId(progId);
    socketPath = socketPathFor(dir, progId);
  } catch (const Failure& e) {
    throw HostError(e.what());
  }
  const DirCheck check = inspectPrivateDirectory(dir, self);
  if (check.state == DirState::Missing) return nullptr;
  if (check.state == DirState::Unsafe)
    throw HostError("the registration directory " + dir + " is unsafe: " + check.problem);

  struct stat st {};
  if (::lstat(socketPath.c_str(), &st) != 0) {
    if (errno == ENOENT) return nullptr;
    throw HostError(posix::errnoText("the " + name + " registration cannot be examined", errno));
  }
  if (!S_ISSOCK(st.st_mode))
    throw HostError("the " + name + " registration " + socketPath + " is not a socket");

  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) throw HostError(posix::errnoText("cannot create a socket", errno));
  const posix::UnixAddress addr(socketPath);
  int rc = 0;
  do {
    rc = ::connect(fd.get(), addr.get(), addr.size());
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // Nobody listens: the server that registered died; ENOENT is the same
    // news arriving after a new server removed the file.
    if (errno == ECONNREFUSED || errno == ENOENT)
      throw HostError("the " + name + " server is not running (stale registration)");
    throw HostError(posix::errnoText("cannot connect to the " + name + " server", errno));
  }

  posix::PeerCredentials peer;
  if (!posix::peerCredentials(fd.get(), peer))
    throw HostError(
        posix::errnoText("the " + name + " server's credentials cannot be read", errno));
  const uid_t expected = options.expectedUid.value_or(self);
  if (peer.uid != expected)
    throw HostError("the " + name + " server runs as uid " + std::to_string(peer.uid) +
                    ", not as uid " + std::to_string(expected));

  auto conn = std::make_shared<Connection>(std::move(fd), name, options);
  const std::uint32_t root = conn->handshake(options.handshakeTimeout);
  return std::make_shared<RemoteObject>(std::move(conn), root);
}

host::LocalServerLocator localServerLocator(std::string directory) {
  return [directory = std::move(directory)](std::string_view progId) {
    return connectRegistered(progId, directory);
  };
}

}  // namespace ipc
