#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "host/Variant.h"

namespace ipc {

struct ServerOptions {
  // The class name the server registers for the current user while it runs.
  std::string progId = "JED.App";
  // Registration directory; empty means the per-user default (RegistryDir.h).
  std::string directory;
};

// Serves late-bound objects to clients over a Unix-domain socket. Each new
// connection gets a fresh root object from makeRoot; objects answered by a
// call are held in that connection's handle table until the client releases
// them or disconnects. Only peers with our own user id are accepted.
class Server {
 public:
  Server(ServerOptions options, std::function<host::ObjectRef()> makeRoot);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Registers progId (throws std::runtime_error with a clear message when a
  // live server already holds the registration, or the directory is unsafe).
  void start();
  // Serves until stop() is called from any thread or a signal handler.
  void run();
  void stop();

  // Called on the serving thread whenever a client disconnects.
  void onDisconnect(std::function<void()> callback);

  // Object handles currently held for all clients.
  std::size_t liveHandles() const;

  const std::string& socketPath() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ipc
