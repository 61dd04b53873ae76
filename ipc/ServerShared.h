#pragma once

// What every connection of a server shares, whichever thread serves it: the
// lock the objects are served under, the hook told of every end, the counts.

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

#include "host/Variant.h"
#include "ipc/CallServer.h"
#include "ipc/Posix.h"
#include "ipc/ServerOptions.h"

namespace ipc {

struct ServerShared {
  // The operating-system calls every connection makes.
  posix::System* system = &posix::System::real();
  std::function<host::ObjectRef()> makeRoot;
  std::function<void(const Disconnect&)> disconnected;
  // Held for every call, release, makeRoot and end, so that the objects see
  // one at a time although shared-memory connections have threads of their own.
  std::mutex dispatch;
  std::atomic<std::size_t> liveHandles{0};
  std::atomic<std::size_t> connections{0};
  std::atomic<std::size_t> sharedConnections{0};

  // Ends a connection under the lock: drops its handles and its count, then
  // runs `close` (the caller's socket business, so that a peer seeing the
  // close sees them gone), then tells the hook.
  template <typename Close>
  void end(CallServer& calls, Disconnect why, Close&& close) {
    const std::lock_guard serialised(dispatch);
    calls.clear();
    connections.fetch_sub(1);
    close();
    if (disconnected) disconnected(why);
  }
};

}  // namespace ipc
