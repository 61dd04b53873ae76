#include "ipc/ClientHandshake.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace ipc {

Welcomed shakeHands(SocketStream& socket, const Exchange& ex, const std::string& progId,
                    bool offerSharedMemory, posix::System& sys, std::chrono::milliseconds timeout) {
  const std::string server = "the " + progId + " server";
  // A system that cannot make the segment still gets a working connection.
  shm::Segment segment;
  if (offerSharedMemory) {
    try {
      segment = shm::Segment::create(sys);
    } catch (const Failure&) {
      // Not offered; the calls stay on the socket.
    }
  }
  // Read by the server when the Hello arrives, so written before it goes.
  shm::tellCpus(segment, shm::Side::Client, shm::usableCpus(sys));
  const std::uint16_t offered = segment.valid() ? wire::kFeatureSharedMemory : 0;
  std::vector<std::uint8_t> hello;
  wire::encodeHello(hello, 0, offered);
  try {
    if (segment.valid())
      posix::sendAllWithDescriptor(sys, socket.fd(), hello.data(), hello.size(),
                                   segment.fd().get());
    else
      posix::sendAll(sys, socket.fd(), hello.data(), hello.size());
  } catch (const Failure& e) {
    if (e.error() == EPIPE || e.error() == ECONNRESET) throw ex.closed();
    throw Failure(server + " refused the connection (" + std::strerror(e.error()) + ")");
  }
  segment.fd().reset();  // the server holds its own descriptor now
  const std::span<const std::uint8_t> frame = socket.readFrame(timeout, ex);
  wire::Header h;
  if (wire::peekHeader(frame, h) == wire::Fault::None && h.type == wire::FrameType::Reply) {
    wire::Reply reply;
    const wire::Fault f = wire::decodeReply(frame, reply);
    if (f != wire::Fault::None) throw ex.malformed(f);
    if (reply.ok)
      throw Failure(server + " sent a malformed handshake (a success reply instead of a welcome)");
    throw Failure(server + " refused the connection: " + std::string(reply.error));
  }
  wire::Welcome welcome;
  if (const wire::Fault f = wire::decodeWelcome(frame, h, welcome); f != wire::Fault::None)
    throw ex.malformed(f);
  if (welcome.version != wire::kVersion)
    throw Failure(server + " speaks protocol version " + std::to_string(welcome.version) +
                  ", not " + std::to_string(wire::kVersion));
  if (h.seq != 0 || welcome.root == wire::kNoObject)
    throw Failure(server + " sent a malformed handshake (no root object)");
  if ((welcome.features & ~offered) != 0)
    throw Failure(server +
                  " sent a malformed handshake (it accepted a feature that was not offered)");
  socket.consume(h.length);
  Welcomed out;
  out.root = welcome.root;
  if ((welcome.features & wire::kFeatureSharedMemory) != 0) {
    // From here the socket carries nothing; anything on it ends the connection.
    if (socket.buffered() != 0)
      throw Failure(server + " sent a malformed handshake (bytes after the welcome)");
    out.segment = std::move(segment);
  }
  return out;
}

}  // namespace ipc
