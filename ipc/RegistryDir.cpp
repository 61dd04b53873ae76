#include "ipc/RegistryDir.h"

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "ipc/Posix.h"

namespace ipc {

namespace {

std::string modeText(mode_t mode) {
  char buf[5];
  for (int k = 0; k < 4; ++k) buf[k] = static_cast<char>('0' + ((mode >> (3 * (3 - k))) & 7));
  buf[4] = '\0';
  return buf;
}

}  // namespace

std::string defaultRegistrationDirectory() {
  const uid_t uid = ::geteuid();
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && xdg[0] == '/') {
    struct stat st {};
    if (::stat(xdg, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid &&
        (st.st_mode & 07777) == 0700) {
      std::string base(xdg);
      while (base.size() > 1 && base.back() == '/') base.pop_back();
      return base + "/zimbrel";
    }
  }
  return "/tmp/zimbrel-" + std::to_string(uid);
}

DirCheck inspectPrivateDirectory(const std::string& dir, uid_t owner) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    if (errno == ENOENT) return {DirState::Missing, "it does not exist"};
    return {DirState::Unsafe, posix::errnoText("it cannot be examined", errno)};
  }
  if (S_ISLNK(st.st_mode)) return {DirState::Unsafe, "it is a symbolic link"};
  if (!S_ISDIR(st.st_mode)) return {DirState::Unsafe, "it is not a directory"};
  if (st.st_uid != owner)
    return {DirState::Unsafe,
            "it is owned by uid " + std::to_string(st.st_uid) + ", not " + std::to_string(owner)};
  if ((st.st_mode & 07777) != 0700)
    return {DirState::Unsafe, "its mode is " + modeText(st.st_mode & 07777) + ", not 0700"};
  return {DirState::Safe, {}};
}

void ensurePrivateDirectory(const std::string& dir, uid_t owner) {
  DirCheck check = inspectPrivateDirectory(dir, owner);
  if (check.state == DirState::Missing) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
      throw std::runtime_error(
          posix::errnoText("cannot create the registration directory " + dir, errno));
    // mkdir honours the umask, which may have taken bits we need; never adds any.
    check = inspectPrivateDirectory(dir, owner);
  }
  if (check.state != DirState::Safe)
    throw std::runtime_error("the registration directory " + dir + " is unsafe: " + check.problem);
}

void checkProgId(std::string_view progId) {
  if (progId.empty()) throw std::runtime_error("the class name is empty");
  if (progId.front() == '.')
    throw std::runtime_error("the class name " + std::string(progId) + " starts with a dot");
  for (char c : progId) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '_';
    if (!ok)
      throw std::runtime_error("the class name " + std::string(progId) +
                               " has characters other than letters, digits and \".-_\"");
  }
}

std::string socketPathFor(const std::string& dir, std::string_view progId) {
  std::string path = dir + "/" + std::string(progId) + ".sock";
  if (path.size() >= sizeof(sockaddr_un::sun_path))
    throw std::runtime_error("the socket path " + path + " is too long for a Unix socket");
  return path;
}

std::string lockPathFor(const std::string& dir, std::string_view progId) {
  return dir + "/" + std::string(progId) + ".lock";
}

}  // namespace ipc
