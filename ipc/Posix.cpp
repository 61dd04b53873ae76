#include "ipc/Posix.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace ipc::posix {

void Fd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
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

}  // namespace ipc::posix
