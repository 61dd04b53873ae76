#include "ipc/Client.h"

#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "ipc/ClientConnection.h"
#include "ipc/ClientEdge.h"
#include "ipc/Failure.h"
#include "ipc/Posix.h"
#include "ipc/RegistryDir.h"

namespace ipc {

namespace {

host::ObjectRef connect(std::string_view progId, const ClientOptions& options) {
  posix::System& sys = posix::systemOr(options.system);
  const std::string name(progId);
  std::string dir =
      options.directory.empty() ? defaultRegistrationDirectory(sys) : options.directory;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  const uid_t self = sys.effectiveUid();

  checkProgId(progId);
  const std::string socketPath = socketPathFor(dir, progId);
  if (!privateDirectoryExists(dir, self, sys)) return nullptr;

  struct stat st {};
  if (sys.linkStatus(socketPath.c_str(), &st) != 0) {
    if (errno == ENOENT) return nullptr;
    throw Failure(posix::errnoText("the " + name + " registration cannot be examined", errno));
  }
  if (!S_ISSOCK(st.st_mode))
    throw Failure("the " + name + " registration " + socketPath + " is not a socket");

  posix::Fd fd(sys.socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) throw Failure(posix::errnoText("cannot create a socket", errno));
  const posix::UnixAddress addr(socketPath);
  if (posix::retrying([&] { return sys.connect(fd.get(), addr.get(), addr.size()); }) != 0) {
    // Nobody listens: the server that registered died; ENOENT is the same
    // news arriving after a new server removed the file.
    if (errno == ECONNREFUSED || errno == ENOENT)
      throw Failure("the " + name + " server is not running (stale registration)");
    throw Failure(posix::errnoText("cannot connect to the " + name + " server", errno));
  }

  posix::PeerCredentials peer;
  try {
    peer = posix::peerCredentials(sys, fd.get());
  } catch (const Failure& e) {
    throw Failure(
        posix::errnoText("the " + name + " server's credentials cannot be read", e.error()));
  }
  const uid_t expected = options.expectedUid.value_or(self);
  if (peer.uid != expected)
    throw Failure("the " + name + " server runs as uid " + std::to_string(peer.uid) +
                  ", not as uid " + std::to_string(expected));

  auto conn = std::make_shared<Connection>(std::move(fd), name, options);
  const std::uint32_t root = conn->handshake(options.handshakeTimeout);
  return std::make_shared<RemoteObject>(std::move(conn), root);
}

}  // namespace

host::ObjectRef connectRegistered(std::string_view progId, const std::string& directory) {
  ClientOptions options;
  options.directory = directory;
  return connectRegistered(progId, options);
}

host::ObjectRef connectRegistered(std::string_view progId, const ClientOptions& options) {
  return atClientEdge([&] { return connect(progId, options); });
}

host::LocalServerLocator localServerLocator(std::string directory, host::Waiting* waiting) {
  return [directory = std::move(directory), waiting](std::string_view progId) {
    ClientOptions options;
    options.directory = directory;
    options.waiting = waiting;
    return connectRegistered(progId, options);
  };
}

}  // namespace ipc
