/*
 * Claims a class name for one server process, using a lock file and a Unix socket in a private
 * directory. Registration::claim() checks the name and the directory, takes the lock, records the
 * pid, clears a leftover socket, then binds and listens. The held flock is what proves ownership;
 * the pid in the file only feeds the message a second server gets. withdraw() undoes the steps in
 * reverse and gives up the lock last.
 */
#include "ipc/RegistryDir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "ipc/Failure.h"
#include "ipc/Posix.h"

namespace ipc {

namespace {

// Writes the low twelve bits as four octal digits, highest first: 0755 is shifted by 9, 6, 3 and 0
// and gives "0755".
std::string modeText(mode_t mode) {
  char buf[5];
  for (int k = 0; k < 4; ++k) buf[k] = static_cast<char>('0' + ((mode >> (3 * (3 - k))) & 7));
  buf[4] = '\0';
  return buf;
}

// Why the directory may not hold registrations; empty when it may.
std::string unsafeBecause(const struct stat& st, uid_t owner) {
  // Can match only because the caller used lstat; stat would describe the link's target.
  if (S_ISLNK(st.st_mode)) return "it is a symbolic link";
  if (!S_ISDIR(st.st_mode)) return "it is not a directory";
  if (st.st_uid != owner)
    return "it is owned by uid " + std::to_string(st.st_uid) + ", not " + std::to_string(owner);
  // The match is exact: 0500 is refused like 0755, and so is 02700, since the mask keeps the
  // setuid, setgid and sticky bits.
  if ((st.st_mode & 07777) != 0700)
    return "its mode is " + modeText(st.st_mode & 07777) + ", not 0700";
  return {};
}

[[noreturn]] void failUnsafe(const std::string& dir, const std::string& problem) {
  throw Failure("the registration directory " + dir + " is unsafe: " + problem);
}

}  // namespace

// Only works out a name, creating nothing. An XDG_RUNTIME_DIR that is relative, not ours or not
// 0700 is passed over without an error in favour of /tmp.
std::string defaultRegistrationDirectory(posix::System& sys) {
  const uid_t uid = sys.effectiveUid();
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && xdg[0] == '/') {
    struct stat st {};
    if (sys.pathStatus(xdg, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid &&
        (st.st_mode & 07777) == 0700) {
      std::string base(xdg);
      while (base.size() > 1 && base.back() == '/') base.pop_back();
      return base + "/zimbrel";
    }
  }
  return "/tmp/zimbrel-" + std::to_string(uid);
}

bool privateDirectoryExists(const std::string& dir, uid_t owner, posix::System& sys) {
  struct stat st {};
  if (sys.linkStatus(dir.c_str(), &st) != 0) {
    // Only ENOENT counts as absence; a directory that cannot be examined, say for EACCES, must not
    // pass for a missing one.
    if (errno == ENOENT) return false;
    failUnsafe(dir, posix::errnoText("it cannot be examined", errno));
  }
  if (const std::string problem = unsafeBecause(st, owner); !problem.empty())
    failUnsafe(dir, problem);
  return true;
}

void ensurePrivateDirectory(const std::string& dir, uid_t owner, posix::System& sys) {
  if (privateDirectoryExists(dir, owner, sys)) return;
  // EEXIST means something appeared at this path since the first check; the second check judges it
  // by the same rules.
  if (sys.makeDirectory(dir.c_str(), 0700) != 0 && errno != EEXIST)
    failSystem("cannot create the registration directory " + dir, errno);
  // mkdir honours the umask, which may have taken bits we need; never adds any.
  if (!privateDirectoryExists(dir, owner, sys)) failUnsafe(dir, "it does not exist");
}

// The name becomes part of two file names, so refusing '/' keeps both inside the directory.
void checkProgId(std::string_view progId) {
  if (progId.empty()) throw Failure("the class name is empty");
  if (progId.front() == '.')
    throw Failure("the class name " + std::string(progId) + " starts with a dot");
  for (char c : progId) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '_';
    if (!ok)
      throw Failure("the class name " + std::string(progId) +
                    " has characters other than letters, digits and \".-_\"");
  }
}

std::string socketPathFor(const std::string& dir, std::string_view progId) {
  std::string path = dir + "/" + std::string(progId) + ".sock";
  // The terminating NUL needs a byte too, hence >=: with Linux's 108-byte sun_path, 107 characters
  // is the longest path accepted.
  if (path.size() >= sizeof(sockaddr_un::sun_path))
    throw Failure("the socket path " + path + " is too long for a Unix socket");
  return path;
}

std::string lockPathFor(const std::string& dir, std::string_view progId) {
  return dir + "/" + std::string(progId) + ".lock";
}

Registration Registration::claim(std::string_view progId, std::string directory,
                                 posix::System& sys) {
  using posix::Fd;
  checkProgId(progId);
  const std::string id(progId);
  if (directory.empty()) directory = defaultRegistrationDirectory(sys);
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  // Trailing slashes had to go first: lstat on "dir/" resolves a symbolic link, which would hide
  // it from this check.
  ensurePrivateDirectory(directory, sys.effectiveUid(), sys);
  const std::string socketPath = socketPathFor(directory, progId);
  const std::string lockPath = lockPathFor(directory, progId);

  // Opened without O_TRUNC, because until the lock is ours the pid inside may be a running
  // server's.
  Fd lk(posix::retrying(
      [&] { return sys.open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600); }));
  if (!lk.valid()) failSystem("cannot open the lock file " + lockPath, errno);
  struct stat st {};
  if (sys.status(lk.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != sys.effectiveUid())
    throw Failure("the lock file " + lockPath + " is not a regular file of ours");
  // The kernel drops a flock once its last descriptor is closed, even by a crash, so a lock still
  // held means a live holder.
  if (posix::retrying([&] { return sys.lock(lk.get(), LOCK_EX | LOCK_NB); }) != 0) {
    if (errno != EWOULDBLOCK) failSystem("cannot lock " + lockPath, errno);
    char buf[32] = {};
    const ssize_t n = posix::retrying([&] { return sys.readAt(lk.get(), buf, sizeof buf - 1, 0); });
    std::string pid = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
    // The holder may have locked the file without having written its pid yet, so an empty or odd
    // text is expected here.
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) pid = "unknown";
    throw Failure("another jedsim already serves " + id + " (pid " + pid + ")");
  }
  const std::string pidText = std::to_string(sys.processId()) + "\n";
  // Emptied first so that a longer old pid leaves no tail: "789\n" written over "123456\n" would
  // read "789\n56\n".
  if (sys.truncate(lk.get(), 0) != 0 ||
      posix::retrying([&] { return sys.writeAt(lk.get(), pidText.data(), pidText.size(), 0); }) !=
          static_cast<ssize_t>(pidText.size()))
    failSystem("cannot write the lock file " + lockPath, errno);

  // We hold the lock, so a socket file still there was left by a server that
  // died without cleaning up.
  if (sys.unlink(socketPath.c_str()) != 0 && errno != ENOENT)
    failSystem("cannot remove the stale socket " + socketPath, errno);

  Fd ls(sys.socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!ls.valid()) failSystem("cannot create a socket", errno);
  const posix::UnixAddress addr(socketPath);
  if (sys.bind(ls.get(), addr.get(), addr.size()) != 0)
    failSystem("cannot bind " + socketPath, errno);
  // The directory already keeps others out; the socket's own mode says the same.
  if (sys.changeMode(socketPath.c_str(), 0600) != 0 || sys.listen(ls.get(), 64) != 0) {
    // Saved before the cleanup, since unlink may overwrite errno. bind has already created the
    // socket file, so it has to be removed here.
    const int err = errno;
    sys.unlink(socketPath.c_str());
    failSystem("cannot listen on " + socketPath, err);
  }
  Registration r;
  r.sys_ = &sys;
  r.socketPath_ = socketPath;
  r.lock_ = std::move(lk);
  r.listener_ = std::move(ls);
  return r;
}

Registration& Registration::operator=(Registration&& o) noexcept {
  if (this != &o) {
    withdraw();
    sys_ = o.sys_;
    socketPath_ = std::move(o.socketPath_);
    // Leaves o without a valid lock, so its own withdraw() returns at once and cannot unlink the
    // socket that now belongs here.
    lock_ = std::move(o.lock_);
    listener_ = std::move(o.listener_);
  }
  return *this;
}

Registration::~Registration() {
  withdraw();
}

void Registration::withdraw() noexcept {
  // The lock stands for the whole registration: one that was moved from or already withdrawn has
  // nothing to undo.
  if (!lock_.valid()) return;
  listener_.reset();
  // Must come before the lock is released; afterwards a new server could have bound the same path,
  // and this would delete its socket.
  sys_->unlink(socketPath_.c_str());
  // The lock file is emptied but stays in place: if it were deleted, two servers could each lock a
  // different file under the same name.
  if (sys_->truncate(lock_.get(), 0) != 0) {
    // The pid stays in the file; the lock itself goes with the descriptor.
  }
  lock_.reset();
}

}  // namespace ipc
