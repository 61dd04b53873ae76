#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/Variant.h"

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
  // Connections beyond this are closed as soon as they are accepted.
  std::size_t maxConnections = 64;
  // Accept a client's offer of a shared-memory channel for its calls; false
  // keeps every connection on the socket.
  bool sharedMemory = true;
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

  // Registers progId (throws std::runtime_error with a clear message when a
  // live server already holds the registration, or the directory is unsafe).
  // A socket left behind by a server that died is removed.
  void start();
  // Serves until stop() is called, then closes every connection (dropping
  // their handles) and returns; run() may be called again afterwards.
  void run();
  // Async-signal-safe: sets an atomic flag and writes to an eventfd, nothing
  // else. May be called from any thread, from a signal handler, or before
  // run() (which then returns at once).
  void stop();

  // Called whenever a client disconnects or is dropped, on the thread that
  // served it, under the server's call lock (so never during another call).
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
