#pragma once

// Small POSIX helpers shared by the server and the client.

#include <sys/types.h>

#include <cstddef>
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

struct PeerCredentials {
  pid_t pid = 0;
  uid_t uid = 0;
};

// The credentials the kernel recorded for the far end of a Unix socket.
bool peerCredentials(int fd, PeerCredentials& out);

// "text: strerror(errno)".
std::string errnoText(const std::string& text, int err);

}  // namespace ipc::posix
