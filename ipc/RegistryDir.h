#pragma once

// Where a running server registers its class for the current user, and the
// checks that keep another user from planting or reading a registration.

#include <sys/types.h>

#include <string>
#include <string_view>

namespace ipc {

// `$XDG_RUNTIME_DIR/zimbrel` when XDG_RUNTIME_DIR names a directory of ours
// with mode 0700, else `/tmp/zimbrel-<uid>`.
std::string defaultRegistrationDirectory();

enum class DirState { Safe, Missing, Unsafe };

struct DirCheck {
  DirState state = DirState::Missing;
  std::string problem;  // for Unsafe: why, e.g. "it is owned by uid 1000"
};

// Looks at the directory itself (a symbolic link is refused, not followed):
// it must be a directory owned by `owner` with mode exactly 0700.
DirCheck inspectPrivateDirectory(const std::string& dir, uid_t owner);

// Creates the directory with mode 0700 when it is missing, then checks it.
// Throws std::runtime_error naming the directory and the problem.
void ensurePrivateDirectory(const std::string& dir, uid_t owner);

// A class name becomes a file name, so it is limited to letters, digits and
// ".-_", must not start with "." and must leave the socket path short enough
// for a Unix socket address. Throws std::runtime_error otherwise.
void checkProgId(std::string_view progId);

std::string socketPathFor(const std::string& dir, std::string_view progId);
std::string lockPathFor(const std::string& dir, std::string_view progId);

}  // namespace ipc
