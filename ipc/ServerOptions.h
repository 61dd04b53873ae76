#pragma once

// What a server is told when it is made, and what it tells of each
// connection that ends: the types the server's parts share, apart from the
// server itself so that none of them includes the class above it.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "ipc/Posix.h"

namespace ipc {

struct ServerOptions {
  // The class name the server registers for the current user while it runs.
  std::string progId = "JED.App";
  // Registration directory; empty means the per-user default (RegistryDir.h).
  // Created with mode 0700 when missing; refused unless it is ours and 0700.
  std::string directory;
  // The user id a peer must have. Empty means our own effective uid; tests
  // set another value to see a peer of a different user turned away.
  std::optional<uid_t> expectedUid;
  // Connections that have not greeted yet. One more arriving drops the one
  // that has waited longest, so that no number of silent connections can
  // keep a client that greets at once out; greeted connections are bounded
  // only by the descriptors the process may open.
  std::size_t maxUngreeted = 64;
  // Accept a client's offer of a shared-memory channel for its calls; false
  // keeps every connection on the socket.
  bool sharedMemory = true;
  // How long a new connection may take to greet (send its Hello) before it
  // is dropped, so that silent connections cannot pile up.
  std::chrono::milliseconds greetingTimeout{5000};
  // The operating-system calls that can fail for want of resources; null
  // means the real ones. Tests make them fail.
  posix::System* system = nullptr;
};

// Why a connection ended, for the disconnect hook.
struct Disconnect {
  // Connections are numbered from 1 in the order they were accepted.
  std::uint64_t connection = 0;
  // False when the client closed it; true when the server ended it (a broken
  // rule of the protocol, a deadline, a failing system call, the server
  // stopping).
  bool dropped = false;
  // E.g. "it sent a malformed frame (the frame type is unknown)".
  std::string reason;
};

}  // namespace ipc
