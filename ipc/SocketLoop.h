#pragma once

// The server's event loop: one epoll loop (level-triggered) over the
// listening socket and every connection's non-blocking socket, each with its
// own input and output buffer. It accepts, checks credentials, greets,
// enforces the greeting deadline, feeds whole frames to each connection's
// call server, and hands connections that agreed on the shared channel to a
// session thread of their own while it keeps watching their sockets. The
// handshake's part is in SocketHandshake.cpp, the connection's state in
// SocketConnection.h.

#include <sys/types.h>

#include <array>
#include <chrono>
#include <memory>
#include <vector>

#include "ipc/Posix.h"
#include "ipc/ServerOptions.h"
#include "ipc/ServerShared.h"

namespace ipc {

class SocketLoop {
 public:
  SocketLoop(ServerShared& shared, const ServerOptions& options);
  ~SocketLoop();
  SocketLoop(const SocketLoop&) = delete;
  SocketLoop& operator=(const SocketLoop&) = delete;

  void listen(int listener);
  // Serves until stop(), then ends every connection and returns.
  void run();
  // Async-signal-safe.
  void stop();

 private:
  struct Connection;
  struct Watched;

  void acceptAll();
  bool makeRoomForOne(const char* why);
  void readAndServe(Connection& c);
  bool receive(Connection& c, std::size_t room, ssize_t& n);
  void serveBuffered(Connection& c);
  void handleFrame(Connection& c, std::span<const std::uint8_t> frame);
  void greet(Connection& c, std::span<const std::uint8_t> frame);
  void flush(Connection& c);
  void watch(Connection& c, int op);
  void watchListener(bool on);
  void handOverReady();
  void dropLateGreeters(std::chrono::steady_clock::time_point now);
  int nextTimeoutMs(bool backlog, std::chrono::steady_clock::time_point now) const;
  void sweep(bool all);
  void end(std::unique_ptr<Connection> c);
  void wakeLoop();

  ServerShared& shared_;
  ServerOptions options_;
  posix::System& sys_;
  uid_t expectedUid_;
  posix::Fd epoll_;
  posix::Fd wake_;
  int listener_ = -1;
  bool acceptPaused_ = false;
  std::atomic<bool> stopRequested_{false};
  std::uint64_t lastId_ = 0;
  std::vector<std::unique_ptr<Connection>> conns_;
  std::unique_ptr<Watched> wakeTag_;
  std::unique_ptr<Watched> listenTag_;
};

}  // namespace ipc
