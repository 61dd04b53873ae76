#include "ipc/Posix.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "ipc/Failure.h"

namespace ipc {

void failSystem(const std::string& what, int err) {
  throw Failure(posix::errnoText(what, err));
}

namespace posix {

void Fd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int System::accept(int listener) {
  return ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
}
int System::memfdCreate(const char* name, unsigned flags) {
  return ::memfd_create(name, flags);
}
int System::truncate(int fd, off_t size) {
  return ::ftruncate(fd, size);
}
int System::addSeals(int fd, int seals) {
  return ::fcntl(fd, F_ADD_SEALS, seals);
}
int System::seals(int fd) {
  return ::fcntl(fd, F_GET_SEALS);
}
void* System::mapShared(int fd, std::size_t size) {
  return ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
}
ssize_t System::receive(int fd, msghdr* msg, int flags) {
  return ::recvmsg(fd, msg, flags);
}
ssize_t System::sendMessage(int fd, const msghdr* msg, int flags) {
  return ::sendmsg(fd, msg, flags);
}
ssize_t System::send(int fd, const void* data, std::size_t size, int flags) {
  return ::send(fd, data, size, flags);
}

System& System::real() {
  static System system;
  return system;
}

bool peerCredentials(int fd, PeerCredentials& out) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
    return false;
  out.pid = cred.pid;
  out.uid = cred.uid;
  return true;
}

std::string errnoText(const std::string& text, int err) {
  return text + ": " + std::strerror(err);
}

UnixAddress::UnixAddress(const std::string& path) {
  auto* addr = reinterpret_cast<sockaddr_un*>(&storage_);
  addr->sun_family = AF_UNIX;
  std::strncpy(addr->sun_path, path.c_str(), sizeof addr->sun_path - 1);
}

int sendAll(System& sys, int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = sys.send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

int sendAllWithDescriptor(System& sys, int fd, const std::uint8_t* data, std::size_t size,
                          int passFd) {
  iovec iov{const_cast<std::uint8_t*>(data), size};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  cmsghdr* cm = CMSG_FIRSTHDR(&msg);
  cm->cmsg_level = SOL_SOCKET;
  cm->cmsg_type = SCM_RIGHTS;
  cm->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(cm), &passFd, sizeof(int));
  ssize_t n = 0;
  do {
    n = sys.sendMessage(fd, &msg, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return errno;
  return sendAll(sys, fd, data + n, size - static_cast<std::size_t>(n));
}

}  // namespace posix
}  // namespace ipc
