#pragma once

// The seam between the transport and the operating system: every system
// call the transport makes goes through `System`, so that tests can make
// accept run out of descriptors, the segment's calls fail, a read be
// interrupted or a peer vanish at a chosen step, on the server's side and on
// the client's alike. Beside it the one retrying wrapper for calls a signal
// interrupts, and small helpers shared by the server and the client.

#include <poll.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace ipc::posix {

// Owns one file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) reset(std::exchange(o.fd_, -1));
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset(int fd = -1);
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// The operating-system calls of the transport. Each answers as the system
// call does (-1 or MAP_FAILED with errno set) and none retries: callers that
// may be interrupted go through retrying(). The real one is stateless; a
// test derives and overrides what it makes fail.
class System {
 public:
  virtual ~System() = default;

  // Sockets.
  virtual int socket(int domain, int type, int protocol);
  virtual int connect(int fd, const sockaddr* addr, socklen_t size);
  virtual int bind(int fd, const sockaddr* addr, socklen_t size);
  virtual int listen(int fd, int backlog);
  // accept4 with SOCK_NONBLOCK | SOCK_CLOEXEC.
  virtual int accept(int listener);
  virtual int setOption(int fd, int level, int name, const void* value, socklen_t size);
  virtual int getOption(int fd, int level, int name, void* value, socklen_t* size);
  virtual ssize_t receive(int fd, msghdr* msg, int flags);
  virtual ssize_t recv(int fd, void* data, std::size_t size, int flags);
  virtual ssize_t sendMessage(int fd, const msghdr* msg, int flags);
  virtual ssize_t send(int fd, const void* data, std::size_t size, int flags);
  virtual int poll(pollfd* fds, nfds_t count, int timeoutMs);

  // Files and directories.
  virtual int open(const char* path, int flags, mode_t mode);
  virtual int close(int fd);
  virtual ssize_t read(int fd, void* data, std::size_t size);
  virtual ssize_t write(int fd, const void* data, std::size_t size);
  virtual ssize_t readAt(int fd, void* data, std::size_t size, off_t offset);
  virtual ssize_t writeAt(int fd, const void* data, std::size_t size, off_t offset);
  virtual int lock(int fd, int operation);  // flock
  virtual int status(int fd, struct stat* out);
  virtual int pathStatus(const char* path, struct stat* out);  // stat: follows a link
  virtual int linkStatus(const char* path, struct stat* out);  // lstat: does not
  virtual int makeDirectory(const char* path, mode_t mode);
  virtual int changeMode(const char* path, mode_t mode);
  virtual int unlink(const char* path);

  // The segment.
  virtual int memfdCreate(const char* name, unsigned flags);
  virtual int truncate(int fd, off_t size);
  virtual int addSeals(int fd, int seals);
  virtual int seals(int fd);
  virtual void* mapShared(int fd, std::size_t size);
  virtual int unmap(void* addr, std::size_t size);
  // FUTEX_WAIT on a word shared between processes, for at most `timeout`.
  virtual int futexWait(std::uint32_t* word, std::uint32_t expected,
                        std::chrono::nanoseconds timeout);
  // FUTEX_WAKE of one waiter.
  virtual int futexWake(std::uint32_t* word);

  // The server's loop.
  virtual int eventFd(unsigned initial, int flags);
  virtual int epollCreate(int flags);
  virtual int epollControl(int epoll, int op, int fd, epoll_event* event);
  virtual int epollWait(int epoll, epoll_event* events, int count, int timeoutMs);

  // The process.
  virtual pid_t processId();
  virtual uid_t effectiveUid();
  // The CPUs the calling thread may run on (sched_getaffinity): 0, or -1
  // with errno.
  virtual int usableCpuSet(cpu_set_t* out);

  // The process's real system calls.
  static System& real();
};

// The given system, or the real one for null.
inline System& systemOr(System* s) {
  return s != nullptr ? *s : System::real();
}

// Makes `call` again for as long as a signal interrupts it (-1 with EINTR),
// and answers what the last one answered: the transport's only retry of an
// interrupted call.
template <typename Call>
auto retrying(Call&& call) -> decltype(call()) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

struct PeerCredentials {
  pid_t pid = 0;
  uid_t uid = 0;
};

// The credentials the kernel recorded for the far end of a Unix socket;
// throws Failure (with the errno) when they cannot be read.
PeerCredentials peerCredentials(System& sys, int fd);

// "text: strerror(errno)".
std::string errnoText(const std::string& text, int err);

// sockaddr_un for `path` (the caller has checked that it fits).
struct UnixAddress {
  explicit UnixAddress(const std::string& path);
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage_); }
  socklen_t size() const { return sizeof storage_; }

 private:
  sockaddr_un storage_{};
};

// Sends all of `data` (blocking socket), MSG_NOSIGNAL; throws Failure
// carrying the errno of the send that failed.
void sendAll(System& sys, int fd, const std::uint8_t* data, std::size_t size);
// The same, with `passFd` attached to the first byte (SCM_RIGHTS).
void sendAllWithDescriptor(System& sys, int fd, const std::uint8_t* data, std::size_t size,
                           int passFd);

}  // namespace ipc::posix
