#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "host/Runtime.h"
#include "host/Variant.h"
#include "host/Waiting.h"
#include "ipc/Posix.h"

namespace ipc {

struct ClientOptions {
  // Registration directory; empty means the per-user default.
  std::string directory;
  // The user id the server must run as; empty means our own effective uid.
  std::optional<uid_t> expectedUid;
  // How long the handshake may take: a registered server that accepts but
  // never answers (stopped, hung) fails creation instead of hanging it.
  std::chrono::milliseconds handshakeTimeout{5000};
  // How long one call may wait for its reply; zero waits for ever, as a
  // synchronous automation call does.
  std::chrono::milliseconds replyTimeout{0};
  // Offer the server a shared-memory channel for the calls (it may decline);
  // false keeps every call on the socket.
  bool sharedMemory = true;
  // The operating-system calls that can fail for want of resources; null
  // means the real ones. Tests make them fail.
  posix::System* system = nullptr;
  // Told at least every host::kWaitSlice while a call (or the handshake)
  // blocks for the editor's answer or for its frame to be taken, and once
  // before it gives up; null: nobody. It may end the process. When it
  // throws, the call ends with its exception and the connection is broken:
  // every later call fails saying why.
  host::Waiting* waiting = nullptr;
};

// Connects to the server registered for progId in the per-user directory
// (or `directory` when given) and answers its root object. Returns nullptr
// when nothing is registered; throws host::HostError for a stale
// registration, a refused connection or a failed handshake.
host::ObjectRef connectRegistered(std::string_view progId, const std::string& directory = {});
host::ObjectRef connectRegistered(std::string_view progId, const ClientOptions& options);

// A locator for host::Runtime::addLocalServerLocator; its connections tell
// `waiting` (when given) while they wait for the editor (ClientOptions).
host::LocalServerLocator localServerLocator(std::string directory = {},
                                            host::Waiting* waiting = nullptr);

}  // namespace ipc
