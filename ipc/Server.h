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
#include "ipc/ServerOptions.h"

namespace ipc {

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
