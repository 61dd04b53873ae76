#pragma once

// A connection that agreed on the shared-memory channel, served by a thread
// of its own once its Welcome has gone out, so that a client that posts
// nothing, or stalls, holds up nobody. The server's socket loop keeps the
// connection's socket, watches it, and tells the session when the client
// hangs up or the server stops; it closes the socket after reap().

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ipc/CallServer.h"
#include "ipc/ServerOptions.h"
#include "ipc/ServerShared.h"
#include "ipc/SharedChannel.h"

namespace ipc {

// Why the socket of a channel connection, which carries nothing after the
// handshake, woke: the client closed it, or broke the rule and wrote to it.
Disconnect hangUp(posix::System& sys, std::uint64_t id, int socket);

class SharedSession {
 public:
  // `ended` runs on the session's thread when it is done (after the hook),
  // to tell the loop that reap() will not wait.
  SharedSession(ServerShared& shared, std::uint64_t id, int socket,
                std::unique_ptr<CallServer> calls, shm::Segment segment,
                std::function<void()> ended);
  ~SharedSession();
  SharedSession(const SharedSession&) = delete;
  SharedSession& operator=(const SharedSession&) = delete;

  // Starts serving; throws std::system_error when no thread can be made.
  void start();
  // Makes the thread stop waiting and end the connection with `why` (the
  // first reason told, or found by the thread itself, is the one reported).
  void end(bool dropped, std::string reason);
  bool finished() const { return finished_.load(); }
  void join();
  // Wakes a client asleep in a call, so that it looks at the socket (closed
  // by the caller after join()).
  void wakeClient() { channel_.nudgePeer(); }

  // Ends a session whose thread never started: the handles go and the hook
  // hears `reason`; `close` closes the socket.
  template <typename Close>
  void abandon(std::string reason, Close&& close) {
    shared_.end(*calls_, {id_, true, std::move(reason)}, [&] {
      close();
      channel_.nudgePeer();
    });
  }

 private:
  void run();
  // Serves until the connection ends; answers why.
  Disconnect serve();

  ServerShared& shared_;
  std::uint64_t id_;
  int socket_;
  std::unique_ptr<CallServer> calls_;
  shm::Endpoint channel_;
  std::function<void()> ended_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> finished_{false};
  std::mutex toldMu_;
  std::optional<Disconnect> told_;
  std::vector<std::uint8_t> in_;
  std::vector<std::uint8_t> out_;
  std::thread thread_;
};

}  // namespace ipc
