#include "ipc/Posix.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "ipc/Failure.h"

namespace ipc {

void failSystem(const std::string& what, int err) {
  throw Failure(posix::errnoText(what, err), err);
}

namespace posix {

// The old descriptor is closed before the new one is stored, so `fd` must not be the one already
// held: it would be closed and then kept.
void Fd::reset(int fd) {
  if (fd_ >= 0) System::real().close(fd_);
  fd_ = fd;
}

int System::socket(int domain, int type, int protocol) {
  return ::socket(domain, type, protocol);
}
int System::connect(int fd, const sockaddr* addr, socklen_t size) {
  return ::connect(fd, addr, size);
}
int System::bind(int fd, const sockaddr* addr, socklen_t size) {
  return ::bind(fd, addr, size);
}
int System::listen(int fd, int backlog) {
  return ::listen(fd, backlog);
}
int System::accept(int listener) {
  // Both flags are set by the accepting call itself, so a concurrent fork and exec cannot inherit
  // the descriptor before it is marked close-on-exec.
  return ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
}
int System::setOption(int fd, int level, int name, const void* value, socklen_t size) {
  return ::setsockopt(fd, level, name, value, size);
}
int System::getOption(int fd, int level, int name, void* value, socklen_t* size) {
  return ::getsockopt(fd, level, name, value, size);
}
ssize_t System::receive(int fd, msghdr* msg, int flags) {
  return ::recvmsg(fd, msg, flags);
}
ssize_t System::recv(int fd, void* data, std::size_t size, int flags) {
  return ::recv(fd, data, size, flags);
}
ssize_t System::sendMessage(int fd, const msghdr* msg, int flags) {
  return ::sendmsg(fd, msg, flags);
}
ssize_t System::send(int fd, const void* data, std::size_t size, int flags) {
  return ::send(fd, data, size, flags);
}
int System::poll(pollfd* fds, nfds_t count, int timeoutMs) {
  return ::poll(fds, count, timeoutMs);
}

int System::open(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}
int System::close(int fd) {
  return ::close(fd);
}
ssize_t System::read(int fd, void* data, std::size_t size) {
  return ::read(fd, data, size);
}
ssize_t System::write(int fd, const void* data, std::size_t size) {
  return ::write(fd, data, size);
}
ssize_t System::readAt(int fd, void* data, std::size_t size, off_t offset) {
  return ::pread(fd, data, size, offset);
}
ssize_t System::writeAt(int fd, const void* data, std::size_t size, off_t offset) {
  return ::pwrite(fd, data, size, offset);
}
int System::lock(int fd, int operation) {
  return ::flock(fd, operation);
}
int System::status(int fd, struct stat* out) {
  return ::fstat(fd, out);
}
int System::pathStatus(const char* path, struct stat* out) {
  return ::stat(path, out);
}
int System::linkStatus(const char* path, struct stat* out) {
  return ::lstat(path, out);
}
int System::makeDirectory(const char* path, mode_t mode) {
  return ::mkdir(path, mode);
}
int System::changeMode(const char* path, mode_t mode) {
  return ::chmod(path, mode);
}
int System::unlink(const char* path) {
  return ::unlink(path);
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
int System::unmap(void* addr, std::size_t size) {
  return ::munmap(addr, size);
}
// The futex is shared between processes, so FUTEX_PRIVATE_FLAG must not be set.
int System::futexWait(std::uint32_t* word, std::uint32_t expected,
                      std::chrono::nanoseconds timeout) {
  // The timeout is relative and is split into seconds and a remainder: 1500 ms arrives as
  // 1500000000 ns and gives tv_sec 1 and tv_nsec 500000000. The kernel sleeps only while the word
  // still equals `expected`; if it changed after the caller looked, the call fails at once with
  // EAGAIN, so the wake-up is not missed.
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(timeout.count() / 1000000000);
  ts.tv_nsec = static_cast<long>(timeout.count() % 1000000000);
  return static_cast<int>(::syscall(SYS_futex, word, FUTEX_WAIT, expected, &ts, nullptr, 0));
}
int System::futexWake(std::uint32_t* word) {
  return static_cast<int>(::syscall(SYS_futex, word, FUTEX_WAKE, 1, nullptr, nullptr, 0));
}

int System::eventFd(unsigned initial, int flags) {
  return ::eventfd(initial, flags);
}
int System::epollCreate(int flags) {
  return ::epoll_create1(flags);
}
int System::epollControl(int epoll, int op, int fd, epoll_event* event) {
  return ::epoll_ctl(epoll, op, fd, event);
}
int System::epollWait(int epoll, epoll_event* events, int count, int timeoutMs) {
  return ::epoll_wait(epoll, events, count, timeoutMs);
}

pid_t System::processId() {
  return ::getpid();
}
uid_t System::effectiveUid() {
  return ::geteuid();
}
int System::usableCpuSet(cpu_set_t* out) {
  CPU_ZERO(out);
  return ::sched_getaffinity(0, sizeof *out, out);
}

System& System::real() {
  // Never destroyed: a descriptor closed during the process's exit, by a
  // static that outlives the others, still closes through it.
  static System* const system = new System;
  return *system;
}

PeerCredentials peerCredentials(System& sys, int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (sys.getOption(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
    failSystem("the credentials cannot be read", errno);
  // The kernel writes back how much it filled in. With a shorter answer, part of cred would still
  // be its initial zeros, and a uid of 0 would read as root. No call failed here, so errno means
  // nothing and EINVAL is given instead.
  if (len != sizeof cred) throw Failure("the credentials cannot be read", EINVAL);
  return {cred.pid, cred.uid};
}

std::string errnoText(const std::string& text, int err) {
  return text + ": " + std::strerror(err);
}

UnixAddress::UnixAddress(const std::string& path) {
  auto* addr = reinterpret_cast<sockaddr_un*>(&storage_);
  addr->sun_family = AF_UNIX;
  // storage_ starts zeroed and the copy stops one byte short of the array, so the path always ends
  // in a NUL; a path that is too long would be cut without an error.
  std::strncpy(addr->sun_path, path.c_str(), sizeof addr->sun_path - 1);
}

void sendAll(System& sys, int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    // A stream socket may take less than it is offered: if 4 of 10 bytes go out, data advances by
    // 4 and the loop sends the other 6. MSG_NOSIGNAL makes a vanished peer show up as EPIPE
    // instead of a SIGPIPE that could end the process.
    const ssize_t n = retrying([&] { return sys.send(fd, data, size, MSG_NOSIGNAL); });
    if (n < 0) failSystem("send", errno);
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void sendAllWithDescriptor(System& sys, int fd, const std::uint8_t* data, std::size_t size,
                           int passFd) {
  // `size` must be at least 1, because a stream socket carries a descriptor only along with real
  // data.
  iovec iov{const_cast<std::uint8_t*>(data), size};
  // CMSG_SPACE is the room including padding, CMSG_LEN below is the header plus the int alone: 24
  // and 20 bytes on 64-bit Linux.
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
  const ssize_t n = retrying([&] { return sys.sendMessage(fd, &msg, MSG_NOSIGNAL); });
  if (n < 0) failSystem("sendmsg", errno);
  // The descriptor left with the first bytes, however few were taken, so the rest goes as plain
  // data; repeating the control block would hand the peer a second descriptor.
  sendAll(sys, fd, data + n, size - static_cast<std::size_t>(n));
}

}  // namespace posix
}  // namespace ipc
