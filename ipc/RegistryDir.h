#pragma once

// Where a running server registers its class for the current user, and the
// checks that keep another user from planting or reading a registration.

#include <sys/types.h>

#include <string>
#include <string_view>

#include "ipc/Posix.h"

namespace ipc {

// `$XDG_RUNTIME_DIR/zimbrel` when XDG_RUNTIME_DIR names a directory of ours
// with mode 0700, else `/tmp/zimbrel-<uid>`.
std::string defaultRegistrationDirectory(posix::System& sys = posix::System::real());

// Looks at the directory itself (a symbolic link is refused, not followed):
// false when it does not exist; true when it is a directory owned by
// `owner` with mode exactly 0700; otherwise throws Failure naming the
// directory and the problem ("... is unsafe: it is owned by uid 1000, not 1001").
bool privateDirectoryExists(const std::string& dir, uid_t owner,
                            posix::System& sys = posix::System::real());

// Creates the directory with mode 0700 when it is missing, then checks it.
// Throws Failure naming the directory and the problem.
void ensurePrivateDirectory(const std::string& dir, uid_t owner,
                            posix::System& sys = posix::System::real());

// A class name becomes a file name, so it is limited to letters, digits and
// ".-_", must not start with "." and must leave the socket path short enough
// for a Unix socket address. Throws Failure otherwise.
void checkProgId(std::string_view progId);

std::string socketPathFor(const std::string& dir, std::string_view progId);
std::string lockPathFor(const std::string& dir, std::string_view progId);

// A class this process serves: it holds the lock file's lock and the
// listening socket for its whole life, and on going removes the socket and
// empties the lock file (the file stays: removing it would let two starting
// servers each lock a file of their own).
class Registration {
 public:
  // Takes the registration of progId in `directory` (the per-user default
  // when empty), replacing a socket left by a server that died. Throws
  // Failure when another live server holds it or the directory is unsafe.
  static Registration claim(std::string_view progId, std::string directory,
                            posix::System& sys = posix::System::real());

  Registration() = default;
  Registration(Registration&&) noexcept = default;
  Registration& operator=(Registration&&) noexcept;
  ~Registration();

  int listener() const { return listener_.get(); }
  const std::string& socketPath() const { return socketPath_; }

 private:
  void withdraw() noexcept;

  posix::System* sys_ = &posix::System::real();
  std::string socketPath_;
  posix::Fd lock_;
  posix::Fd listener_;
};

}  // namespace ipc
