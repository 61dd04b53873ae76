#pragma once

// The client's calls on top of its streams: one connection to a server, the
// proxies of the objects it holds for us, and the connection's state, sound
// or broken for one reason that every later call fails with.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/Dispatch.h"
#include "ipc/Client.h"
#include "ipc/ClientEdge.h"
#include "ipc/Failure.h"
#include "ipc/Marshal.h"
#include "ipc/SharedStream.h"
#include "ipc/SocketStream.h"

namespace ipc {

class Connection : public std::enable_shared_from_this<Connection>, private marshal::Objects {
 public:
  Connection(posix::Fd fd, std::string progId, const ClientOptions& options);
  ~Connection() override;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Greets the server and answers the root object's handle.
  std::uint32_t handshake(std::chrono::milliseconds timeout);
  host::Variant call(std::uint32_t object, std::string_view member, host::CallKind kind,
                     std::span<host::Variant> args);
  void release(std::uint32_t id) noexcept;

 private:
  // Runs `step` of an exchange on a stream: a Failure of it ends the
  // connection with its reason, and so does a wait hook that throws, whose
  // exception goes on.
  template <typename Step>
  decltype(auto) onStream(const Exchange& ex, Step&& step);
  // Ends the connection for `reason` (the first one kept) and throws it.
  [[noreturn]] void breakWith(const Failure& reason);
  void keepBroken(const Failure& reason) noexcept;
  void closeStreams() noexcept;
  std::uint32_t exportObject(const host::ObjectRef& obj) override;
  host::ObjectRef importObject(std::uint32_t handle) override;

  // Recursive: writing a by-reference variant back may drop the last
  // reference to another of our objects, whose Release goes out mid-call.
  std::recursive_mutex mu_;
  std::string progId_;
  bool offerSharedMemory_;
  std::chrono::milliseconds replyTimeout_;
  posix::System& sys_;
  host::Waiting* waiting_;
  SocketStream socket_;
  std::optional<SharedStream> shared_;
  MessageStream* stream_ = &socket_;
  // Why the connection ended; empty while it is sound.
  std::optional<Failure> broken_;
  std::uint32_t seq_ = 0;
  // Holds the last call's frame, which the encoder reuses.
  std::vector<std::uint8_t> sendBuf_;
  wire::CallEncoder encoder_;
  std::vector<std::uint8_t> releaseBuf_;
  std::vector<wire::Arg> wireArgs_;
  wire::Reply reply_;
};

// The client side of one object the server holds for us. Dropping the last
// reference sends a one-way Release at once.
class RemoteObject final : public host::Dispatch {
 public:
  RemoteObject(std::shared_ptr<Connection> conn, std::uint32_t id)
      : conn_(std::move(conn)), id_(id) {}
  ~RemoteObject() override;
  RemoteObject(const RemoteObject&) = delete;
  RemoteObject& operator=(const RemoteObject&) = delete;

  // Names are resolved by the server on every call; an unknown one fails
  // there and its error arrives from invoke().
  host::DispId lookup(std::string_view) override { return 0; }
  host::Variant invoke(host::DispId, std::string_view member, host::CallKind kind,
                       std::span<host::Variant> args) override;
  // The name goes to the server as it is, so there is nothing to look up.
  host::Variant call(std::string_view member, host::CallKind kind,
                     std::span<host::Variant> args) override {
    return invoke(0, member, kind, args);
  }

  const Connection* connection() const { return conn_.get(); }
  std::uint32_t id() const { return id_; }

 private:
  std::shared_ptr<Connection> conn_;
  std::uint32_t id_;
};

}  // namespace ipc
