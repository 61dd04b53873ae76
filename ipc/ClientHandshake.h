#pragma once

// The client's side of the handshake: the Hello (with a shared-memory
// segment offered when one can be made), and the Welcome checked.

#include <chrono>
#include <cstdint>
#include <string>

#include "ipc/MessageStream.h"
#include "ipc/SharedChannel.h"
#include "ipc/SocketStream.h"

namespace ipc {

struct Welcomed {
  std::uint32_t root = wire::kNoObject;
  // Valid when the server took the shared channel: the calls go there.
  shm::Segment segment;
};

// Greets the server on `socket` and waits at most `timeout` for its Welcome;
// throws Failure saying why when there is none to accept.
Welcomed shakeHands(SocketStream& socket, const Exchange& ex, const std::string& progId,
                    bool offerSharedMemory, posix::System& sys, std::chrono::milliseconds timeout);

}  // namespace ipc
