#include "ipc/Server.h"

#include <string>
#include <utility>

#include "ipc/Failure.h"
#include "ipc/RegistryDir.h"
#include "ipc/ServerShared.h"
#include "ipc/SocketLoop.h"

namespace ipc {

struct Server::Impl {
  ServerOptions options;
  ServerShared shared;
  std::unique_ptr<SocketLoop> loop;
  Registration registration;
  bool started = false;
};

Server::Server(ServerOptions options, std::function<host::ObjectRef()> makeRoot)
    : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  impl_->shared.system = &posix::systemOr(impl_->options.system);
  impl_->shared.makeRoot = std::move(makeRoot);
  impl_->loop = std::make_unique<SocketLoop>(impl_->shared, impl_->options);
}

Server::~Server() {
  // Whatever is still connected goes without a word to the hook, whose
  // owner may be gone already.
  impl_->shared.disconnected = nullptr;
  // Left to member destruction, the registration would go first, since it is declared after the
  // loop.
  impl_->loop.reset();
}

void Server::start() {
  if (impl_->started) throw Failure("the server is already started");
  Registration r =
      Registration::claim(impl_->options.progId, impl_->options.directory, *impl_->shared.system);
  impl_->loop->listen(r.listener());
  impl_->registration = std::move(r);
  impl_->started = true;
}

void Server::run() {
  if (!impl_->started) throw Failure("the server is not started");
  impl_->loop->run();
}

void Server::stop() {
  impl_->loop->stop();
}

void Server::onDisconnect(std::function<void(const Disconnect&)> callback) {
  impl_->shared.disconnected = std::move(callback);
}

void Server::onDisconnect(std::function<void()> callback) {
  // Wrapping an empty callback would give a non-empty hook, which passes the test in
  // ServerShared::end() and throws when called.
  if (!callback) return onDisconnect(std::function<void(const Disconnect&)>());
  onDisconnect([callback = std::move(callback)](const Disconnect&) { callback(); });
}

std::size_t Server::liveHandles() const {
  // Relaxed suffices for a momentary count that orders no other data.
  return impl_->shared.liveHandles.load(std::memory_order_relaxed);
}

std::size_t Server::connections() const {
  return impl_->shared.connections.load(std::memory_order_relaxed);
}

std::size_t Server::sharedMemoryConnections() const {
  return impl_->shared.sharedConnections.load(std::memory_order_relaxed);
}

// Empty until start() has succeeded.
const std::string& Server::socketPath() const {
  return impl_->registration.socketPath();
}

}  // namespace ipc
