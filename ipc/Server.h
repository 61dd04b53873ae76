#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/Variant.h"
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

// Serves late-bound objects to clients over a Unix-domain socket. Each new
// connection gets a fresh root object from makeRoot; objects answered by a
// call are held in that connection's handle table until the client releases
// them or disconnects. Only peers with the expected user id are accepted.
// One thread serves every socket connection from one epoll loop with
// non-blocking sockets, so a client that stalls in the middle of a frame
// holds up nobody. A connection whose calls travel through shared memory is
// served by a thread of its own; the objects still see one call at a time:
// every call, release, makeRoot and disconnect callback runs under one lock
// of the server.
class Server {
 public:
  Server(ServerOptions options, std::function<host::ObjectRef()> makeRoot);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Registers progId (throws Failure, a std::runtime_error, with a clear
  // message when a live server already holds the registration, or the
  // directory is unsafe).
  // A socket left behind by a server that died is removed.
  void start();
  // Serves until stop() is called, then closes every connection (dropping
  // their handles) and returns; run() may be called again afterwards.
  void run();
  // Async-signal-safe: sets an atomic flag and writes to an eventfd, nothing
  // else. May be called from any thread, from a signal handler, or before
  // run() (which then returns at once).
  void stop();

  // Called whenever a connection ends, with why, on the thread that served
  // it, under the server's call lock (so never during another call); its
  // handles are gone by then. Not called from the destructor.
  void onDisconnect(std::function<void(const Disconnect&)> callback);
  // The same, for an owner that needs no reason.
  void onDisconnect(std::function<void()> callback);

  // Object handles currently held for all clients (root objects included).
  std::size_t liveHandles() const;
  // Clients currently connected.
  std::size_t connections() const;
  // Of those, the ones whose calls travel through shared memory.
  std::size_t sharedMemoryConnections() const;

  const std::string& socketPath() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ipc
