#include "ipc/Server.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/Dispatch.h"
#include "host/HostError.h"
#include "ipc/Posix.h"
#include "ipc/RegistryDir.h"
#include "ipc/SharedChannel.h"
#include "ipc/Wire.h"

namespace ipc {

namespace {

using posix::Fd;

constexpr std::size_t kInitialBuffer = 16 * 1024;
// A declared frame length only reserves memory as fast as its bytes arrive.
constexpr std::size_t kGrowStep = 64 * 1024;
// Handles one connection may hold; beyond, answers of objects fail.
constexpr std::size_t kMaxHandles = 1u << 20;
// Frames served per connection per turn of the loop, so a client that
// pipelines many calls cannot starve the others.
constexpr int kFramesPerTurn = 64;
// Host descriptions longer than this are cut (at a character boundary).
constexpr std::size_t kMaxDescription = 64 * 1024;
// How long the loop stops accepting after running out of descriptors.
constexpr int kAcceptPauseMs = 100;

struct Connection {
  Fd fd;
  std::vector<std::uint8_t> in = std::vector<std::uint8_t>(kInitialBuffer);
  std::size_t inUsed = 0;
  std::vector<std::uint8_t> out;
  std::size_t outSent = 0;
  bool greeted = false;
  bool closeWhenFlushed = false;
  bool dead = false;
  bool watchingOut = false;  // registered for EPOLLOUT while a reply waits
  // The segment the client's Hello carried, and once accepted, mapped; the
  // connection moves to its own thread when the Welcome has gone out.
  Fd offeredSegment;
  shm::Segment segment;
  bool handOver = false;
  // Set once it has left the loop; the loop still watches its socket.
  struct Session* session = nullptr;

  // The handle table: id = slot index + 1; freed slots are reused.
  std::vector<host::ObjectRef> slots;
  std::vector<std::uint32_t> freeSlots;
  std::size_t live = 0;

  // Scratch kept between calls so that a call allocates nothing once warm.
  wire::Call call;
  wire::Release release;
  std::vector<host::Variant> args;
  std::vector<std::int32_t> refInts;
  std::vector<double> refReals;
  std::vector<host::Variant> refVars;
  std::vector<wire::Value> written;
  std::vector<std::uint32_t> fresh;

  bool outPending() const { return outSent < out.size(); }
  // A whole frame (or a header that cannot be one) waits in the buffer.
  bool frameBuffered() const {
    wire::Header h;
    const wire::Fault f = wire::peekHeader({in.data(), inUsed}, h);
    return f != wire::Fault::NeedMore && (f != wire::Fault::None || inUsed >= h.length);
  }
};

// A connection served through shared memory, on a thread of its own. The
// loop keeps watching its socket and sets `stop` when the client hangs up (or
// the server stops); the socket is closed by the loop once the thread is done,
// so that only the loop ever touches the descriptor's registration.
struct Session {
  std::unique_ptr<Connection> conn;
  shm::Endpoint channel;
  std::atomic<bool> stop{false};
  std::atomic<bool> finished{false};
  bool watched = true;  // the loop's; the socket is still in the epoll set
  std::thread thread;
};

std::string cutDescription(std::string_view text) {
  std::string s = wire::validUtf8(text) ? std::string(text) : wire::sanitizeUtf8(text);
  if (s.size() > kMaxDescription) {
    std::size_t n = kMaxDescription;
    while (n > 0 && (static_cast<std::uint8_t>(s[n]) & 0xC0) == 0x80) --n;
    s.resize(n);
  }
  return s;
}

}  // namespace

struct Server::Impl {
  ServerOptions options;
  std::function<host::ObjectRef()> makeRoot;
  std::function<void()> disconnected;

  std::string directory;
  std::string socketPath;
  Fd lock;
  Fd listener;
  Fd wake;
  bool started = false;
  uid_t expectedUid = 0;

  std::atomic<bool> stopRequested{false};
  std::atomic<std::size_t> liveHandles{0};
  std::atomic<std::size_t> connectionCount{0};
  std::atomic<std::size_t> sharedCount{0};

  std::vector<std::unique_ptr<Connection>> conns;
  std::vector<std::unique_ptr<Session>> sessions;
  // Held for every call, release, makeRoot and close, so that the objects see
  // one at a time although shared-memory connections have threads of their own.
  std::mutex dispatch;
  Fd epoll;
  // Tags told apart from connections in epoll events.
  char wakeTag = 0;
  char listenTag = 0;
  bool acceptPaused = false;  // the listener is unwatched after running out of descriptors

  void watch(Connection& c, int op);
  void watchListener(bool on);

  void registerClass();
  void acceptAll();
  void readAndServe(Connection& c);
  void serveBuffered(Connection& c);
  void handleFrame(Connection& c, const wire::Header& h, std::span<const std::uint8_t> frame);
  void greet(Connection& c, std::span<const std::uint8_t> frame);
  void serveCall(Connection& c);
  void answerError(Connection& c, std::uint32_t seq, std::string_view description);
  bool toWire(Connection& c, const host::Variant& v, wire::Value& out);
  std::uint32_t addHandle(Connection& c, host::ObjectRef obj);
  void dropHandle(Connection& c, std::uint32_t id);
  const host::ObjectRef* findHandle(const Connection& c, std::uint32_t id) const;
  void flush(Connection& c);
  void closeConnection(Connection& c, bool notify = true, shm::Endpoint* channel = nullptr,
                       bool closeSocket = true);
  void endSession(Session& s);
  bool receive(Connection& c, std::size_t room, ssize_t& n);
  void handOverReady();
  void serveSession(Session& s);
  void serveChannel(Session& s);
  void reapSessions(bool all);
};

// ---- registration -------------------------------------------------------

void Server::Impl::registerClass() {
  checkProgId(options.progId);
  directory = options.directory.empty() ? defaultRegistrationDirectory() : options.directory;
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  ensurePrivateDirectory(directory, ::geteuid());
  socketPath = socketPathFor(directory, options.progId);
  const std::string lockPath = lockPathFor(directory, options.progId);

  Fd lk(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lk.valid())
    throw std::runtime_error(posix::errnoText("cannot open the lock file " + lockPath, errno));
  struct stat st {};
  if (::fstat(lk.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
    throw std::runtime_error("the lock file " + lockPath + " is not a regular file of ours");
  if (::flock(lk.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK)
      throw std::runtime_error(posix::errnoText("cannot lock " + lockPath, errno));
    char buf[32] = {};
    const ssize_t n = ::pread(lk.get(), buf, sizeof buf - 1, 0);
    std::string pid = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) pid = "unknown";
    throw std::runtime_error("another jedsim already serves " + options.progId + " (pid " + pid +
                             ")");
  }
  const std::string pidText = std::to_string(::getpid()) + "\n";
  if (::ftruncate(lk.get(), 0) != 0 ||
      ::pwrite(lk.get(), pidText.data(), pidText.size(), 0) != static_cast<ssize_t>(pidText.size()))
    throw std::runtime_error(posix::errnoText("cannot write the lock file " + lockPath, errno));

  // We hold the lock, so a socket file still there was left by a server that
  // died without cleaning up.
  if (::unlink(socketPath.c_str()) != 0 && errno != ENOENT)
    throw std::runtime_error(
        posix::errnoText("cannot remove the stale socket " + socketPath, errno));

  Fd ls(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!ls.valid()) throw std::runtime_error(posix::errnoText("cannot create a socket", errno));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
  if (::bind(ls.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
    throw std::runtime_error(posix::errnoText("cannot bind " + socketPath, errno));
  // The directory already keeps others out; the socket's own mode says the same.
  if (::chmod(socketPath.c_str(), 0600) != 0 || ::listen(ls.get(), 64) != 0) {
    const int err = errno;
    ::unlink(socketPath.c_str());
    throw std::runtime_error(posix::errnoText("cannot listen on " + socketPath, err));
  }
  lock = std::move(lk);
  listener = std::move(ls);
}

// ---- handle table -------------------------------------------------------

std::uint32_t Server::Impl::addHandle(Connection& c, host::ObjectRef obj) {
  std::uint32_t slot = 0;
  if (!c.freeSlots.empty()) {
    slot = c.freeSlots.back();
    c.freeSlots.pop_back();
    c.slots[slot] = std::move(obj);
  } else {
    if (c.slots.size() >= kMaxHandles) return wire::kNoObject;
    slot = static_cast<std::uint32_t>(c.slots.size());
    c.slots.push_back(std::move(obj));
  }
  ++c.live;
  liveHandles.fetch_add(1, std::memory_order_relaxed);
  return slot + 1;
}

void Server::Impl::dropHandle(Connection& c, std::uint32_t id) {
  if (id == wire::kNoObject || id > c.slots.size() || !c.slots[id - 1]) return;
  // Moved out first: the object's destructor may do anything, even call back.
  host::ObjectRef gone = std::move(c.slots[id - 1]);
  c.slots[id - 1].reset();
  c.freeSlots.push_back(id - 1);
  --c.live;
  liveHandles.fetch_sub(1, std::memory_order_relaxed);
}

const host::ObjectRef* Server::Impl::findHandle(const Connection& c, std::uint32_t id) const {
  if (id == wire::kNoObject || id > c.slots.size() || !c.slots[id - 1]) return nullptr;
  return &c.slots[id - 1];
}

// ---- the loop -----------------------------------------------------------

void Server::Impl::watch(Connection& c, int op) {
  epoll_event ev{};
  ev.events = c.outPending() ? EPOLLOUT : EPOLLIN;
  ev.data.ptr = &c;
  c.watchingOut = c.outPending();
  if (::epoll_ctl(epoll.get(), op, c.fd.get(), &ev) != 0) c.dead = true;
}

void Server::Impl::acceptAll() {
  for (;;) {
    Fd fd(::accept4(listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd.valid()) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // Out of descriptors or memory: the connection stays queued and the
      // level-triggered listener would wake the loop at once, for ever. It
      // is left unwatched until the loop's next turn, at most kAcceptPauseMs on.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        watchListener(false);
      return;
    }
    posix::PeerCredentials peer;
    if (!posix::peerCredentials(fd.get(), peer) || peer.uid != expectedUid)
      continue;  // closed by Fd
    if (connectionCount.load() >= options.maxConnections) continue;
    auto c = std::make_unique<Connection>();
    c->fd = std::move(fd);
    watch(*c, EPOLL_CTL_ADD);
    conns.push_back(std::move(c));
    connectionCount.fetch_add(1);
  }
}

void Server::Impl::watchListener(bool on) {
  if (acceptPaused != on) return;
  epoll_event ev{};
  ev.events = on ? static_cast<std::uint32_t>(EPOLLIN) : 0u;
  ev.data.ptr = &listenTag;
  if (::epoll_ctl(epoll.get(), EPOLL_CTL_MOD, listener.get(), &ev) == 0) acceptPaused = !on;
}

void Server::Impl::flush(Connection& c) {
  while (c.outPending()) {
    const ssize_t n = ::send(c.fd.get(), c.out.data() + c.outSent, c.out.size() - c.outSent,
                             MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      c.dead = true;
      return;
    }
    c.outSent += static_cast<std::size_t>(n);
  }
  c.out.clear();
  c.outSent = 0;
  if (c.closeWhenFlushed) c.dead = true;
}

void Server::Impl::readAndServe(Connection& c) {
  for (int turn = 0; turn < 4 && !c.dead && !c.outPending(); ++turn) {
    // Room for the frame being received, but never more than has a chance
    // of arriving soon: a declared length alone reserves at most kGrowStep.
    wire::Header h;
    if (wire::peekHeader({c.in.data(), c.inUsed}, h) == wire::Fault::None &&
        h.length > c.in.size()) {
      const std::size_t want =
          std::min<std::size_t>(h.length, std::max(2 * c.in.size(), c.inUsed + kGrowStep));
      c.in.resize(want);
    }
    const std::size_t room = c.in.size() - c.inUsed;
    if (room == 0) return;  // whole frames wait their turn; the loop comes back for them
    ssize_t n = 0;
    if (!receive(c, room, n)) {
      c.dead = true;
      return;
    }
    if (n == 0) {
      c.dead = true;
      return;
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) c.dead = true;
      return;
    }
    c.inUsed += static_cast<std::size_t>(n);
    serveBuffered(c);
    // A short read drained the socket; epoll will say when there is more.
    if (static_cast<std::size_t>(n) < room) return;
  }
}

// recv, but a descriptor that comes along is kept when it is the segment
// offered with the Hello (with its first bytes, before any other) and counts
// as a violation anywhere else. False for a violation.
bool Server::Impl::receive(Connection& c, std::size_t room, ssize_t& n) {
  iovec iov{c.in.data() + c.inUsed, room};
  alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  n = ::recvmsg(c.fd.get(), &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
  if (n < 0) return true;
  bool sound = (msg.msg_flags & MSG_CTRUNC) == 0;
  for (cmsghdr* cm = CMSG_FIRSTHDR(&msg); cm != nullptr; cm = CMSG_NXTHDR(&msg, cm)) {
    if (cm->cmsg_level != SOL_SOCKET || cm->cmsg_type != SCM_RIGHTS) {
      sound = false;
      continue;
    }
    const std::size_t count = (cm->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t k = 0; k < count; ++k) {
      int fd = -1;
      std::memcpy(&fd, CMSG_DATA(cm) + k * sizeof(int), sizeof fd);
      Fd received(fd);
      if (sound && count == 1 && !c.greeted && c.inUsed == 0 && !c.offeredSegment.valid())
        c.offeredSegment = std::move(received);
      else
        sound = false;  // closed by `received`
    }
  }
  return sound;
}

void Server::Impl::serveBuffered(Connection& c) {
  std::size_t off = 0;
  for (int served = 0; served < kFramesPerTurn && !c.dead && !c.outPending() && !c.closeWhenFlushed;
       ++served) {
    const std::span<const std::uint8_t> avail(c.in.data() + off, c.inUsed - off);
    wire::Header h;
    const wire::Fault f = wire::peekHeader(avail, h);
    if (f == wire::Fault::NeedMore) break;
    if (f != wire::Fault::None) {
      c.dead = true;
      break;
    }
    if (avail.size() < h.length) break;
    {
      const std::lock_guard serialised(dispatch);
      handleFrame(c, h, avail.first(h.length));
    }
    off += h.length;
    if (c.outPending()) flush(c);
  }
  if (off > 0) {
    std::memmove(c.in.data(), c.in.data() + off, c.inUsed - off);
    c.inUsed -= off;
  }
}

void Server::Impl::handleFrame(Connection& c, const wire::Header& h,
                               std::span<const std::uint8_t> frame) {
  // A client that asked for the shared channel says nothing more here.
  if (c.handOver) {
    c.dead = true;
    return;
  }
  if (!c.greeted) {
    if (h.type != wire::FrameType::Hello) {
      c.dead = true;
      return;
    }
    greet(c, frame);
    return;
  }
  switch (h.type) {
    case wire::FrameType::Call:
      if (wire::decodeCall(frame, c.call) != wire::Fault::None) {
        c.dead = true;
        return;
      }
      serveCall(c);
      return;
    case wire::FrameType::Release:
      if (wire::decodeRelease(frame, c.release) != wire::Fault::None) {
        c.dead = true;
        return;
      }
      for (std::size_t i = 0; i < c.release.count(); ++i) dropHandle(c, c.release.id(i));
      return;
    case wire::FrameType::Hello:
    case wire::FrameType::Welcome:
    case wire::FrameType::Reply:
      c.dead = true;
      return;
  }
  c.dead = true;
}

void Server::Impl::greet(Connection& c, std::span<const std::uint8_t> frame) {
  wire::Header h;
  wire::Hello hello;
  if (wire::decodeHello(frame, h, hello) != wire::Fault::None) {
    c.dead = true;
    return;
  }
  // The segment comes with the offer and only with it; one that is not a
  // sealed memfd of the right size is as malformed as a bad frame.
  const bool offered = (hello.features & wire::kFeatureSharedMemory) != 0;
  if (offered != c.offeredSegment.valid()) {
    c.dead = true;
    return;
  }
  if (offered && options.sharedMemory) {
    std::string problem;
    c.segment = shm::Segment::adopt(std::move(c.offeredSegment), problem);
    if (!c.segment.valid()) {
      c.dead = true;
      return;
    }
  }
  c.offeredSegment.reset();
  c.closeWhenFlushed = true;  // unless the greeting succeeds
  if (hello.version != wire::kVersion) {
    answerError(c, h.seq,
                "the editor speaks protocol version " + std::to_string(wire::kVersion) + ", not " +
                    std::to_string(hello.version));
    return;
  }
  host::ObjectRef root;
  try {
    root = makeRoot();
  } catch (const std::exception& e) {
    answerError(c, h.seq, e.what());
    return;
  } catch (...) {
    answerError(c, h.seq, "the editor failed to make its " + options.progId + " object");
    return;
  }
  if (!root) {
    answerError(c, h.seq, "the editor made no " + options.progId + " object");
    return;
  }
  const std::uint32_t id = addHandle(c, std::move(root));
  const std::uint16_t accepted = c.segment.valid() ? wire::kFeatureSharedMemory : 0;
  wire::encodeWelcome(c.out, h.seq, static_cast<std::uint32_t>(::getpid()), id, accepted);
  c.outSent = 0;
  c.greeted = true;
  c.closeWhenFlushed = false;
  c.handOver = c.segment.valid();
}

void Server::Impl::answerError(Connection& c, std::uint32_t seq, std::string_view description) {
  const std::string text = cutDescription(description);
  wire::encodeErrorReply(c.out, seq, text);
  c.outSent = 0;
}

bool Server::Impl::toWire(Connection& c, const host::Variant& v, wire::Value& out) {
  using host::VarType;
  switch (v.type()) {
    case VarType::Empty:
      out = wire::Value::empty();
      return true;
    case VarType::Null:
      out = wire::Value::null();
      return true;
    case VarType::Bool:
      out = wire::Value::ofBool(v.asBool());
      return true;
    case VarType::Int32:
      out = wire::Value::ofInt(v.asInt());
      return true;
    case VarType::Real64:
      out = wire::Value::ofReal(v.asReal());
      return true;
    case VarType::Text:
      out = wire::Value::ofText(v.asText());
      return true;
    case VarType::Object: {
      if (!v.asObject()) {
        out = wire::Value::ofObject(wire::kNoObject);
        return true;
      }
      const std::uint32_t id = addHandle(c, v.asObject());
      if (id == wire::kNoObject) return false;
      c.fresh.push_back(id);
      out = wire::Value::ofObject(id);
      return true;
    }
    case VarType::RefInt32:
    case VarType::RefReal64:
    case VarType::RefVariant:
      return false;
    default:  // the kinds only a platform server answers
      return false;
  }
  return false;
}

void Server::Impl::serveCall(Connection& c) {
  const wire::Call& call = c.call;
  const std::size_t n = call.args.size();
  c.args.clear();
  c.refInts.resize(n);
  c.refReals.resize(n);
  c.refVars.resize(n);

  const auto finish = [&c] {
    c.args.clear();
    for (auto& v : c.refVars) v = host::Variant();
  };

  const host::ObjectRef* target = findHandle(c, call.object);
  if (target == nullptr) {
    answerError(c, call.seq,
                "the object handle " + std::to_string(call.object) + " is not known to the editor");
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const wire::Arg& a = call.args[i];
    host::Variant v;
    switch (a.value.tag) {
      case wire::ValueTag::Empty:
        break;
      case wire::ValueTag::Null:
        v = host::Variant::null();
        break;
      case wire::ValueTag::Bool:
        v = host::Variant(a.value.boolean);
        break;
      case wire::ValueTag::Int32:
        v = host::Variant(a.value.int32);
        break;
      case wire::ValueTag::Real64:
        v = host::Variant(a.value.real);
        break;
      case wire::ValueTag::Text:
        v = host::Variant(a.value.text);
        break;
      case wire::ValueTag::Object:
        if (a.value.handle != wire::kNoObject) {
          const host::ObjectRef* obj = findHandle(c, a.value.handle);
          if (obj == nullptr) {
            finish();
            answerError(c, call.seq,
                        "the object handle " + std::to_string(a.value.handle) + " passed to " +
                            std::string(call.member) + " is not known to the editor");
            return;
          }
          v = host::Variant(*obj);
        } else {
          v = host::Variant(host::ObjectRef());
        }
        break;
    }
    switch (a.pass) {
      case wire::Pass::Value:
        c.args.push_back(std::move(v));
        break;
      case wire::Pass::RefInt32:
        c.refInts[i] = a.value.int32;
        c.args.push_back(host::Variant::ref(c.refInts[i]));
        break;
      case wire::Pass::RefReal64:
        c.refReals[i] = a.value.real;
        c.args.push_back(host::Variant::ref(c.refReals[i]));
        break;
      case wire::Pass::RefVariant:
        c.refVars[i] = std::move(v);
        c.args.push_back(host::Variant::ref(c.refVars[i]));
        break;
    }
  }

  host::Variant result;
  std::string failure;
  bool failed = false;
  try {
    const host::ObjectRef obj = *target;  // the call may release its own handle
    const host::DispId id = obj->lookup(call.member);
    result = obj->invoke(id, call.member, call.kind, c.args);
  } catch (const std::exception& e) {
    failed = true;
    failure = e.what();
  } catch (...) {
    failed = true;
    failure = "the editor failed without a description";
  }
  if (failed) {
    finish();
    answerError(c, call.seq, failure);
    return;
  }

  c.fresh.clear();
  c.written.clear();
  wire::Value res;
  bool sendable = toWire(c, result, res);
  for (std::size_t i = 0; i < n && sendable; ++i) {
    switch (call.args[i].pass) {
      case wire::Pass::Value:
        break;
      case wire::Pass::RefInt32:
        c.written.push_back(wire::Value::ofInt(c.refInts[i]));
        break;
      case wire::Pass::RefReal64:
        c.written.push_back(wire::Value::ofReal(c.refReals[i]));
        break;
      case wire::Pass::RefVariant: {
        wire::Value w;
        sendable = toWire(c, c.refVars[i], w);
        c.written.push_back(w);
        break;
      }
    }
  }
  wire::Fault f =
      sendable ? wire::encodeReply(c.out, call.seq, res, c.written) : wire::Fault::UnsendableValue;
  if (f != wire::Fault::None) {
    for (std::uint32_t id : c.fresh) dropHandle(c, id);
    c.fresh.clear();
    result = host::Variant();
    finish();
    answerError(c, call.seq,
                std::string("the answer of ") + std::string(call.member) +
                    " cannot be sent: " + wire::faultText(f));
    return;
  }
  result = host::Variant();
  finish();
  c.outSent = 0;
}

void Server::Impl::closeConnection(Connection& c, bool notify, shm::Endpoint* channel,
                                   bool closeSocket) {
  const std::lock_guard serialised(dispatch);
  // Handles first, so that a peer seeing the close also sees them gone.
  for (std::uint32_t id = 1; id <= c.slots.size(); ++id) dropHandle(c, id);
  c.slots.clear();
  c.freeSlots.clear();
  if (closeSocket) c.fd.reset();
  // A client asleep on the channel looks at the socket now and finds it closed.
  if (channel != nullptr) channel->nudgePeer();
  connectionCount.fetch_sub(1);
  if (notify && disconnected) disconnected();
}

// ---- shared-memory connections ------------------------------------------

// Connections whose Welcome accepted the shared channel and has gone out
// leave the loop for a thread of their own.
void Server::Impl::handOverReady() {
  for (std::size_t i = conns.size(); i-- > 0;) {
    Connection& c = *conns[i];
    if (!c.handOver || c.dead || c.outPending()) continue;
    if (c.inUsed != 0) {  // it went on talking on the socket
      c.dead = true;
      continue;
    }
    auto session = std::make_unique<Session>();
    session->conn = std::move(conns[i]);
    conns.erase(conns.begin() + static_cast<std::ptrdiff_t>(i));
    session->channel = shm::Endpoint(std::move(session->conn->segment), shm::Side::Server,
                                     session->conn->fd.get());
    Session& s = *session;
    // Nothing may arrive on the socket now, so any event on it means the
    // client has gone (or broke the rule): the thread is told at once.
    s.conn->session = &s;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP;
    ev.data.ptr = s.conn.get();
    if (::epoll_ctl(epoll.get(), EPOLL_CTL_MOD, s.conn->fd.get(), &ev) != 0) {
      ::epoll_ctl(epoll.get(), EPOLL_CTL_DEL, s.conn->fd.get(), nullptr);
      s.watched = false;
      s.stop.store(true);  // unwatched, it could not notice a dead client soon
    }
    sharedCount.fetch_add(1);  // before its first answer can arrive
    try {
      s.thread = std::thread([this, &s] { serveSession(s); });
    } catch (const std::exception&) {
      // No thread for it: the client sees the close, as after any failure.
      sharedCount.fetch_sub(1);
      if (s.watched) ::epoll_ctl(epoll.get(), EPOLL_CTL_DEL, s.conn->fd.get(), nullptr);
      closeConnection(*s.conn, true, &s.channel);
      continue;
    }
    sessions.push_back(std::move(session));
  }
}

void Server::Impl::serveSession(Session& s) {
  try {
    serveChannel(s);
  } catch (...) {
    // Out of memory answering, say: nothing may leave this thread (that
    // would end the process), so the connection ends as after a fault.
  }
  sharedCount.fetch_sub(1);
  try {
    // The loop closes the socket when it joins us, and wakes the client then.
    closeConnection(*s.conn, true, nullptr, false);
  } catch (...) {
    // A disconnect callback that threw; the handles are gone already.
  }
  s.finished.store(true);
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wake.get(), &one, sizeof one);  // the loop joins us
}

void Server::Impl::serveChannel(Session& s) {
  Connection& c = *s.conn;
  std::uint32_t handled = 0;
  for (;;) {
    if (s.channel.await(handled, std::nullopt, &s.stop, shm::Endpoint::kServerSleepSlice) !=
        shm::WaitResult::Ready)
      break;
    if (s.stop.load()) break;  // the number may be the loop's interruption
    // Messages are numbered one by one; anything else is a scribble.
    const std::uint32_t seq = s.channel.peerSeq();
    if (seq != handled + 1) break;
    // Decoded from a private copy only: the client may write the segment
    // while we read it.
    if (s.channel.take(c.in) != wire::Fault::None) break;
    wire::Header h;
    if (wire::peekHeader(c.in, h) != wire::Fault::None) break;
    bool sound = true;
    c.out.clear();
    {
      const std::lock_guard serialised(dispatch);
      if (h.type == wire::FrameType::Call && wire::decodeCall(c.in, c.call) == wire::Fault::None) {
        serveCall(c);
      } else if (h.type == wire::FrameType::Release &&
                 wire::decodeRelease(c.in, c.release) == wire::Fault::None) {
        for (std::size_t i = 0; i < c.release.count(); ++i) dropHandle(c, c.release.id(i));
      } else {
        sound = false;
      }
    }
    if (!sound || c.out.size() > shm::kAreaSize) break;
    // A release is acknowledged by its number alone.
    s.channel.post(seq, c.out);
    c.out.clear();
    c.outSent = 0;
    handled = seq;
  }
}

// Tells a channel's thread to end: its client hung up, or the server stops.
void Server::Impl::endSession(Session& s) {
  if (s.watched) {
    ::epoll_ctl(epoll.get(), EPOLL_CTL_DEL, s.conn->fd.get(), nullptr);
    s.watched = false;
  }
  s.stop.store(true);
  s.channel.interrupt();
}

void Server::Impl::reapSessions(bool all) {
  if (all)
    for (auto& s : sessions) endSession(*s);
  for (std::size_t i = sessions.size(); i-- > 0;) {
    Session& s = *sessions[i];
    if (!all && !s.finished.load()) continue;
    s.thread.join();
    if (s.watched) ::epoll_ctl(epoll.get(), EPOLL_CTL_DEL, s.conn->fd.get(), nullptr);
    s.conn->fd.reset();
    s.channel.nudgePeer();  // a client asleep in a call looks at the socket now
    sessions.erase(sessions.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

// ---- Server -------------------------------------------------------------

Server::Server(ServerOptions options, std::function<host::ObjectRef()> makeRoot)
    : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  impl_->makeRoot = std::move(makeRoot);
  impl_->expectedUid = impl_->options.expectedUid.value_or(::geteuid());
  impl_->wake.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!impl_->wake.valid())
    throw std::runtime_error(posix::errnoText("cannot create an eventfd", errno));
  impl_->epoll.reset(::epoll_create1(EPOLL_CLOEXEC));
  if (!impl_->epoll.valid())
    throw std::runtime_error(posix::errnoText("cannot create an epoll instance", errno));
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.ptr = &impl_->wakeTag;
  if (::epoll_ctl(impl_->epoll.get(), EPOLL_CTL_ADD, impl_->wake.get(), &ev) != 0)
    throw std::runtime_error(posix::errnoText("cannot watch the eventfd", errno));
}

Server::~Server() {
  impl_->reapSessions(true);
  for (auto& c : impl_->conns) impl_->closeConnection(*c, false);
  impl_->conns.clear();
  if (impl_->started) {
    impl_->listener.reset();
    ::unlink(impl_->socketPath.c_str());
    if (::ftruncate(impl_->lock.get(), 0) != 0) {
      // The pid stays in the file; the lock itself goes with the descriptor.
    }
    impl_->lock.reset();
  }
}

void Server::start() {
  if (impl_->started) throw std::runtime_error("the server is already started");
  impl_->registerClass();
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.ptr = &impl_->listenTag;
  if (::epoll_ctl(impl_->epoll.get(), EPOLL_CTL_ADD, impl_->listener.get(), &ev) != 0)
    throw std::runtime_error(posix::errnoText("cannot watch the listening socket", errno));
  impl_->started = true;
}

void Server::run() {
  Impl& s = *impl_;
  if (!s.started) throw std::runtime_error("the server is not started");
  std::array<epoll_event, 64> events;
  for (;;) {
    // Frames left over when a connection used up its turn are served here:
    // epoll would not mention them again, their bytes are already read.
    bool backlog = false;
    for (const auto& c : s.conns) {
      if (c->dead || c->outPending() || !c->frameBuffered()) continue;
      s.serveBuffered(*c);
      if (!c->dead && c->watchingOut != c->outPending()) s.watch(*c, EPOLL_CTL_MOD);
      // A connection that died here is swept below without waiting.
      backlog = backlog || c->dead || (!c->outPending() && c->frameBuffered());
    }
    const int timeout = backlog ? 0 : s.acceptPaused ? kAcceptPauseMs : -1;
    const int ready =
        ::epoll_wait(s.epoll.get(), events.data(), static_cast<int>(events.size()), timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(posix::errnoText("the server's epoll_wait failed", errno));
    }
    s.watchListener(true);  // after a pause, accepting is tried again on the next wait
    bool stopping = false;
    bool accepting = false;
    for (int k = 0; k < ready; ++k) {
      void* tag = events[static_cast<std::size_t>(k)].data.ptr;
      const std::uint32_t rev = events[static_cast<std::size_t>(k)].events;
      if (tag == &s.wakeTag) {
        std::uint64_t count = 0;
        while (::read(s.wake.get(), &count, sizeof count) > 0) {
        }
        stopping = s.stopRequested.exchange(false);
        continue;
      }
      if (tag == &s.listenTag) {
        accepting = true;
        continue;
      }
      Connection& c = *static_cast<Connection*>(tag);
      if (c.session != nullptr) {
        s.endSession(*c.session);
        continue;
      }
      if (c.dead) continue;
      if (c.outPending()) {
        if (rev & (EPOLLERR | EPOLLHUP)) {
          c.dead = true;
        } else if (rev & EPOLLOUT) {
          s.flush(c);
          if (!c.dead && !c.outPending()) s.serveBuffered(c);
        }
      } else if (rev & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
        s.readAndServe(c);
      }
      // Waiting for room to send, or for the next frame, whichever is due.
      if (!c.dead && c.watchingOut != c.outPending()) s.watch(c, EPOLL_CTL_MOD);
    }
    if (stopping) break;
    if (accepting) s.acceptAll();
    s.handOverReady();
    s.reapSessions(false);
    for (std::size_t i = s.conns.size(); i-- > 0;) {
      if (!s.conns[i]->dead) continue;
      std::unique_ptr<Connection> gone = std::move(s.conns[i]);
      s.conns.erase(s.conns.begin() + static_cast<std::ptrdiff_t>(i));
      ::epoll_ctl(s.epoll.get(), EPOLL_CTL_DEL, gone->fd.get(), nullptr);
      s.closeConnection(*gone);
    }
  }
  s.reapSessions(true);
  while (!s.conns.empty()) {
    std::unique_ptr<Connection> gone = std::move(s.conns.back());
    s.conns.pop_back();
    ::epoll_ctl(s.epoll.get(), EPOLL_CTL_DEL, gone->fd.get(), nullptr);
    s.closeConnection(*gone);
  }
}

void Server::stop() {
  const int saved = errno;
  impl_->stopRequested.store(true);
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(impl_->wake.get(), &one, sizeof one);
  errno = saved;
}

void Server::onDisconnect(std::function<void()> callback) {
  impl_->disconnected = std::move(callback);
}

std::size_t Server::liveHandles() const {
  return impl_->liveHandles.load(std::memory_order_relaxed);
}

std::size_t Server::connections() const {
  return impl_->connectionCount.load(std::memory_order_relaxed);
}

std::size_t Server::sharedMemoryConnections() const {
  return impl_->sharedCount.load(std::memory_order_relaxed);
}

const std::string& Server::socketPath() const {
  return impl_->socketPath;
}

}  // namespace ipc
