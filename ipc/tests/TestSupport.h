#pragma once

// Fixtures shared by the transport tests: a private temporary registration
// directory, a server on its own thread, a probe object with the members the
// tests call, a raw socket client that can send anything, and the two paths
// a connection's calls can take.

#include <gtest/gtest.h>
#include <linux/futex.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/Dispatch.h"
#include "host/HostError.h"
#include "ipc/Client.h"
#include "ipc/Failure.h"
#include "ipc/Posix.h"
#include "ipc/Server.h"
#include "ipc/SharedChannel.h"
#include "ipc/Wire.h"

namespace ipc::test {

// The description of the host error f throws, or a text saying it threw
// something else or nothing.
inline std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const host::HostError& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("not a host error: ") + e.what();
  }
  return "no error";
}

// The calls of a connection travel on the socket or through shared memory.
enum class Path { Socket, SharedMemory };

inline std::string pathName(const ::testing::TestParamInfo<Path>& info) {
  return info.param == Path::Socket ? "Socket" : "SharedMemory";
}

inline ClientOptions clientOptions(const std::string& dir, Path path) {
  ClientOptions options;
  options.directory = dir;
  options.sharedMemory = path == Path::SharedMemory;
  return options;
}

inline ServerOptions serverOptions(Path path) {
  ServerOptions options;
  options.sharedMemory = path == Path::SharedMemory;
  return options;
}

// A fresh 0700 directory per test, so tests can run in parallel.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/zimbrel-ipc-test-XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    if (made == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = made;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The members the tests call. Every answer is computed from the arguments,
// so a value that travels wrongly shows up in the result.
class Probe : public host::Dispatch {
 public:
  explicit Probe(std::int32_t tag = 0) : tag_(tag) {}

  host::DispId lookup(std::string_view member) override {
    static const char* const known[] = {"Echo", "Fail",  "Bump", "Child", "Tag",  "TagOf",
                                        "Hang", "Count", "Odd",  "Sleep", "Spoil"};
    for (std::size_t i = 0; i < std::size(known); ++i)
      if (member == known[i]) return static_cast<host::DispId>(i + 1);
    throw host::HostError("the object has no member " + std::string(member));
  }

  host::Variant invoke(host::DispId id, std::string_view, host::CallKind kind,
                       std::span<host::Variant> args) override {
    ++calls_;
    // Counts calls that overlap another on any probe: the server promises
    // the objects one call at a time, whatever thread serves the connection.
    struct InFlight {
      InFlight() {
        if (inFlight.fetch_add(1) != 0) overlaps.fetch_add(1);
      }
      ~InFlight() { inFlight.fetch_sub(1); }
      InFlight(const InFlight&) = delete;
      InFlight& operator=(const InFlight&) = delete;
    } guard;
    switch (id) {
      case 1:  // Echo: the first argument back, unchanged
        return args.empty() ? host::Variant() : args[0].deref();
      case 2:  // Fail: raises the given description
        throw host::HostError(args.empty() ? std::string() : args[0].deref().asText());
      case 3:  // Bump: integers +1, reals *(-0.5), variants wrapped in a describing text
        bump(args);
        return host::Variant(static_cast<std::int32_t>(args.size()));
      case 4:  // Child(tag): a new object
        return host::Variant(
            host::ObjectRef(std::make_shared<Probe>(args.empty() ? 0 : args[0].deref().asInt())));
      case 5:  // Tag
        if (kind == host::CallKind::Put) {
          tag_ = args.back().deref().asInt();
          return {};
        }
        return host::Variant(tag_);
      case 6: {  // TagOf(object): reads the tag of an object passed back to us
        if (args.empty() || args[0].deref().type() != host::VarType::Object)
          throw host::HostError("TagOf wants an object");
        const auto* p = dynamic_cast<const Probe*>(args[0].deref().asObject().get());
        if (p == nullptr) throw host::HostError("TagOf wants a probe");
        return host::Variant(p->tag_);
      }
      case 7:  // Hang: tells the test it is inside the call, then never answers
        if (hangSignalFd >= 0) {
          const char c = 'H';
          [[maybe_unused]] ssize_t n = ::write(hangSignalFd, &c, 1);
        }
        for (;;) ::pause();
      case 8:
        return host::Variant(calls_);
      case 9:  // Odd: a kind only a platform automation server answers
        return host::Variant::int16(7);
      case 10: {  // Sleep(ms): answers ms after that long
        const std::int32_t ms = args.empty() ? 0 : args[0].deref().asInt();
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return host::Variant(ms);
      }
      case 11:  // Spoil(how, ...): bumps, then fails ("fail") or leaves Odd's kind in the last
        bump(args);
        if (!args.empty() && args[0].deref() == host::Variant("fail"))
          throw host::HostError("spoiled after writing");
        for (auto a = args.rbegin(); a != args.rend(); ++a) {
          if (a->type() != host::VarType::RefVariant) continue;
          a->refVariant() = host::Variant::int16(7);
          break;
        }
        return {};
    }
    return {};
  }

  static void bump(std::span<host::Variant> args) {
    for (host::Variant& a : args) {
      switch (a.type()) {
        case host::VarType::RefInt32:
          a.refInt() += 1;
          break;
        case host::VarType::RefReal64:
          a.refReal() *= -0.5;
          break;
        case host::VarType::RefVariant:
          if (a.refVariant().type() == host::VarType::Int32)
            a.refVariant() = host::Variant(std::make_shared<Probe>(a.refVariant().asInt()));
          else
            a.refVariant() = host::Variant("was " + a.refVariant().describe());
          break;
        default:
          break;
      }
    }
  }

  static inline int hangSignalFd = -1;
  static inline std::atomic<int> inFlight{0};
  static inline std::atomic<int> overlaps{0};

 private:
  std::int32_t tag_;
  std::int32_t calls_ = 0;
};

// A server registered in its own directory and served on a thread.
class ServerThread {
 public:
  explicit ServerThread(const std::string& dir, ServerOptions options = {}) {
    options.directory = dir;
    server_ =
        std::make_unique<Server>(std::move(options), [] { return std::make_shared<Probe>(); });
    server_->onDisconnect([this](const Disconnect& d) {
      std::lock_guard lock(mu_);
      ++disconnects_;
      ends_.push_back(d);
      cv_.notify_all();
    });
    server_->start();
    thread_ = std::thread([this] { server_->run(); });
  }
  ~ServerThread() {
    server_->stop();
    thread_.join();
  }
  ServerThread(const ServerThread&) = delete;
  ServerThread& operator=(const ServerThread&) = delete;

  Server& server() { return *server_; }

  // Waits (bounded, so a fault fails instead of hanging) until `n` clients
  // have gone in all.
  bool waitForDisconnects(int n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return disconnects_ >= n; });
  }

  // The reason the n-th connection to end (from 1) ended, once it has;
  // "(not ended)" when it does not within the bound.
  std::string reasonOf(int n) {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, std::chrono::seconds(20), [&] { return disconnects_ >= n; }))
      return "(not ended)";
    return ends_[static_cast<std::size_t>(n - 1)].reason;
  }
  // Every end so far, in order.
  std::vector<Disconnect> ends() {
    std::lock_guard lock(mu_);
    return ends_;
  }

 private:
  std::unique_ptr<Server> server_;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  int disconnects_ = 0;
  std::vector<Disconnect> ends_;
};

inline std::string sockPath(const std::string& dir) {
  return dir + "/JED.App.sock";
}

// Speaks bytes, not the protocol: for frames no well-behaved peer sends.
class RawClient {
 public:
  static RawClient adopt(int fd) {
    RawClient c;
    c.fd_.reset(fd);
    return c;
  }
  // errno of a failed connect, 0 on success.
  int connectTo(const std::string& path) {
    fd_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const posix::UnixAddress addr(path);
    if (::connect(fd_.get(), addr.get(), addr.size()) != 0) return errno;
    return 0;
  }
  bool send(std::span<const std::uint8_t> bytes) {
    return ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  // The bytes with descriptors attached (SCM_RIGHTS).
  bool sendWithDescriptors(std::span<const std::uint8_t> bytes, std::span<const int> fds) {
    iovec iov{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
    std::vector<char> control(CMSG_SPACE(fds.size() * sizeof(int)));
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    if (!fds.empty()) {
      msg.msg_control = control.data();
      msg.msg_controllen = control.size();
      cmsghdr* cm = CMSG_FIRSTHDR(&msg);
      cm->cmsg_level = SOL_SOCKET;
      cm->cmsg_type = SCM_RIGHTS;
      cm->cmsg_len = CMSG_LEN(fds.size() * sizeof(int));
      std::memcpy(CMSG_DATA(cm), fds.data(), fds.size() * sizeof(int));
    }
    return ::sendmsg(fd_.get(), &msg, MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // One whole frame, or empty when the peer closed or nothing came in time.
  std::vector<std::uint8_t> readFrame() {
    std::vector<std::uint8_t> buf;
    std::uint8_t chunk[4096];
    for (;;) {
      wire::Header h;
      if (wire::peekHeader(buf, h) == wire::Fault::None && buf.size() >= h.length) return buf;
      pollfd p{fd_.get(), POLLIN, 0};
      if (::poll(&p, 1, 20000) <= 0) return {};
      const ssize_t n = ::recv(fd_.get(), chunk, sizeof chunk, 0);
      if (n <= 0) return {};
      buf.insert(buf.end(), chunk, chunk + n);
    }
  }
  // Greets the server and answers the root handle (0 on failure).
  std::uint32_t handshake() {
    std::vector<std::uint8_t> hello;
    wire::encodeHello(hello, 0);
    if (!send(hello)) return 0;
    const std::vector<std::uint8_t> frame = readFrame();
    wire::Header h;
    wire::Welcome w;
    if (wire::decodeWelcome(frame, h, w) != wire::Fault::None) return 0;
    return w.root;
  }
  // Greets the server offering `segment` and answers the Welcome's root
  // handle when the server accepted the shared channel (0 otherwise).
  std::uint32_t handshakeShared(shm::Segment& segment) {
    std::vector<std::uint8_t> hello;
    wire::encodeHello(hello, 0, wire::kFeatureSharedMemory);
    const int fds[] = {segment.fd().get()};
    if (!sendWithDescriptors(hello, fds)) return 0;
    segment.fd().reset();
    const std::vector<std::uint8_t> frame = readFrame();
    wire::Header h;
    wire::Welcome w;
    if (wire::decodeWelcome(frame, h, w) != wire::Fault::None) return 0;
    return (w.features & wire::kFeatureSharedMemory) != 0 ? w.root : 0;
  }
  // True when the server closes the connection (bounded wait).
  bool closedByPeer() {
    std::uint8_t chunk[256];
    for (;;) {
      pollfd p{fd_.get(), POLLIN, 0};
      if (::poll(&p, 1, 20000) <= 0) return false;
      const ssize_t n = ::recv(fd_.get(), chunk, sizeof chunk, 0);
      if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
      if (n < 0) return false;
    }
  }
  void shutdownWrite() { ::shutdown(fd_.get(), SHUT_WR); }
  int fd() const { return fd_.get(); }

 private:
  posix::Fd fd_;
};

// A client side of the shared channel that posts whatever it is given and
// can scribble on the segment directly.
class RawSharedClient {
 public:
  // Connects and greets; check ok() before use.
  explicit RawSharedClient(const std::string& dir) {
    shm::Segment segment = shm::Segment::create();
    if (raw_.connectTo(sockPath(dir)) != 0) return;
    base_ = segment.base();
    root_ = raw_.handshakeShared(segment);
    channel_ = shm::Endpoint(std::move(segment), shm::Side::Client, raw_.fd());
  }
  bool ok() const { return root_ != 0; }
  std::uint32_t root() const { return root_; }
  RawClient& socket() { return raw_; }
  std::uint8_t* segment() const { return base_; }
  void setWord(std::size_t offset, std::uint32_t value) {
    std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(base_ + offset)).store(value);
  }
  // Wakes a server asleep on the request number, as a post would.
  void wakeServer() {
    ::syscall(SYS_futex, base_ + shm::kRequestSeq, FUTEX_WAKE, 1, nullptr, nullptr, 0);
  }

  // Posts `bytes` as message `seq` (by default the next one).
  void post(std::span<const std::uint8_t> bytes, std::optional<std::uint32_t> seq = {}) {
    posted_ = seq.value_or(posted_ + 1);
    channel_.post(posted_, bytes);
    channel_.wakeIfAsleep();
  }
  // The reply to the last post, or empty when the server closed instead.
  std::vector<std::uint8_t> reply() {
    std::vector<std::uint8_t> frame;
    const auto deadline = shm::Endpoint::Clock::now() + std::chrono::seconds(20);
    try {
      if (!channel_.await(posted_ - 1, deadline, nullptr)) return {};
    } catch (const Failure&) {
      return {};  // the server closed the connection
    }
    if (channel_.peerSeq() != posted_ || channel_.take(frame) != wire::Fault::None) return {};
    return frame;
  }

 private:
  RawClient raw_;
  shm::Endpoint channel_;
  std::uint8_t* base_ = nullptr;
  std::uint32_t root_ = 0;
  std::uint32_t posted_ = 0;
};

inline std::vector<std::uint8_t> callFrame(std::uint32_t seq, std::uint32_t object,
                                           std::string_view member,
                                           std::vector<wire::Arg> args = {},
                                           host::CallKind kind = host::CallKind::Method) {
  std::vector<std::uint8_t> out;
  wire::encodeCall(out, seq, object, kind, member, args);
  return out;
}

// The system calls of the transport, failing where a test says.
enum class Call {
  Accept,
  Memfd,
  Truncate,
  AddSeals,
  Seals,
  Map,
  Receive,
  SendMessage,
  Send,
  Recv,
  Poll,
  kCount
};

class FailingSystem : public posix::System {
 public:
  // From the `after`-th call of `call` on (counting from 0), `times` calls
  // fail with `err`; err 0 makes a receive answer 0, the peer gone.
  void fail(Call call, int err, int after = 0, int times = 1 << 30) {
    Rule& r = rules_[static_cast<std::size_t>(call)];
    r.err.store(err);
    r.from.store(r.calls.load() + after);
    r.until.store(r.calls.load() + after + times);
  }
  int calls(Call call) const { return rules_[static_cast<std::size_t>(call)].calls.load(); }

  int accept(int listener) override {
    return failing(Call::Accept) ? -1 : System::accept(listener);
  }
  int memfdCreate(const char* name, unsigned flags) override {
    return failing(Call::Memfd) ? -1 : System::memfdCreate(name, flags);
  }
  int truncate(int fd, off_t size) override {
    return failing(Call::Truncate) ? -1 : System::truncate(fd, size);
  }
  int addSeals(int fd, int seals) override {
    return failing(Call::AddSeals) ? -1 : System::addSeals(fd, seals);
  }
  int seals(int fd) override { return failing(Call::Seals) ? -1 : System::seals(fd); }
  void* mapShared(int fd, std::size_t size) override {
    return failing(Call::Map) ? MAP_FAILED : System::mapShared(fd, size);
  }
  ssize_t receive(int fd, msghdr* msg, int flags) override {
    if (failing(Call::Receive)) return errno == 0 ? 0 : -1;
    return System::receive(fd, msg, flags);
  }
  // From now on each send passes at most `most` bytes, as a socket whose
  // buffer is nearly full does (0: as many as asked).
  void shortSends(std::size_t most) { sendLimit_.store(most); }

  ssize_t sendMessage(int fd, const msghdr* msg, int flags) override {
    if (failing(Call::SendMessage)) return -1;
    const std::size_t most = sendLimit_.load();
    if (most == 0 || msg->msg_iovlen != 1 || msg->msg_iov[0].iov_len <= most)
      return System::sendMessage(fd, msg, flags);
    iovec part = msg->msg_iov[0];
    part.iov_len = most;
    msghdr shorter = *msg;
    shorter.msg_iov = &part;
    return System::sendMessage(fd, &shorter, flags);
  }
  ssize_t send(int fd, const void* data, std::size_t size, int flags) override {
    if (failing(Call::Send)) return -1;
    const std::size_t most = sendLimit_.load();
    return System::send(fd, data, most != 0 && size > most ? most : size, flags);
  }
  // As receive: err 0 answers 0, the peer gone.
  ssize_t recv(int fd, void* data, std::size_t size, int flags) override {
    if (failing(Call::Recv)) return errno == 0 ? 0 : -1;
    return System::recv(fd, data, size, flags);
  }
  int poll(pollfd* fds, nfds_t count, int timeoutMs) override {
    return failing(Call::Poll) ? -1 : System::poll(fds, count, timeoutMs);
  }

 private:
  struct Rule {
    std::atomic<int> calls{0}, from{1 << 30}, until{1 << 30}, err{0};
  };
  // Counts the call; true with errno set when it is to fail.
  bool failing(Call call) {
    Rule& r = rules_[static_cast<std::size_t>(call)];
    const int n = r.calls.fetch_add(1);
    if (n < r.from.load() || n >= r.until.load()) return false;
    errno = r.err.load();
    return true;
  }
  std::array<Rule, static_cast<std::size_t>(Call::kCount)> rules_;
  std::atomic<std::size_t> sendLimit_{0};
};

// Plays the server for one connection: accepts it and runs the script.
class FakeServer {
 public:
  FakeServer(const std::string& dir, std::function<void(RawClient&)> script)
      : script_(std::move(script)) {
    listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const posix::UnixAddress addr(sockPath(dir));
    if (::bind(listener_.get(), addr.get(), addr.size()) != 0 || ::listen(listener_.get(), 4) != 0)
      throw std::runtime_error("fake server cannot listen");
    thread_ = std::thread([this] {
      pollfd p{listener_.get(), POLLIN, 0};
      if (::poll(&p, 1, 20000) != 1) return;
      RawClient peer = RawClient::adopt(::accept(listener_.get(), nullptr, nullptr));
      script_(peer);
    });
  }
  ~FakeServer() { thread_.join(); }
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

 private:
  posix::Fd listener_;
  std::function<void(RawClient&)> script_;
  std::thread thread_;
};

inline std::vector<std::uint8_t> replyWith(const wire::Value& result,
                                           std::vector<wire::Value> written,
                                           std::uint32_t seq = 1) {
  std::vector<std::uint8_t> b;
  wire::encodeReply(b, seq, result, written);
  return b;
}

}  // namespace ipc::test
