#pragma once

// Small POSIX helpers shared by the server and the client, and the seam for
// the operating-system calls whose failure the transport must survive: tests
// replace `System` to make accept run out of descriptors, the segment's
// calls fail, or a peer vanish at a chosen step.

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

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

// The calls of the transport that depend on the system's resources or on the
// peer. Each answers as the system call does (-1 or MAP_FAILED with errno
// set). The real one is stateless; a test derives and overrides.
class System {
 public:
  virtual ~System() = default;
  // accept4 with SOCK_NONBLOCK | SOCK_CLOEXEC.
  virtual int accept(int listener);
  virtual int memfdCreate(const char* name, unsigned flags);
  virtual int truncate(int fd, off_t size);
  virtual int addSeals(int fd, int seals);
  virtual int seals(int fd);
  virtual void* mapShared(int fd, std::size_t size);
  virtual ssize_t receive(int fd, msghdr* msg, int flags);
  virtual ssize_t sendMessage(int fd, const msghdr* msg, int flags);
  virtual ssize_t send(int fd, const void* data, std::size_t size, int flags);

  // The process's real system calls.
  static System& real();
};

// The given system, or the real one for null.
inline System& systemOr(System* s) {
  return s != nullptr ? *s : System::real();
}

struct PeerCredentials {
  pid_t pid = 0;
  uid_t uid = 0;
};

// The credentials the kernel recorded for the far end of a Unix socket.
bool peerCredentials(int fd, PeerCredentials& out);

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

// Sends all of `data` (blocking socket), MSG_NOSIGNAL; 0 or the errno.
int sendAll(System& sys, int fd, const std::uint8_t* data, std::size_t size);
// The same, with `passFd` attached to the first byte (SCM_RIGHTS).
int sendAllWithDescriptor(System& sys, int fd, const std::uint8_t* data, std::size_t size,
                          int passFd);

}  // namespace ipc::posix
