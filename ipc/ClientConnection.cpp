/*
 * Runs each call on a server's object as one request and one reply, under a lock that keeps other
 * threads out until the reply has been taken in. The handshake comes first, because it settles
 * whether stream_ stays on the socket or moves to shared memory. A call then marshals its
 * arguments, sends them, imports the result and writes by-reference values back. A stream failure
 * or a reply that does not fit the call is kept in broken_ and ends the connection, while an
 * argument that cannot be sent or an error the server reports fails that call alone.
 */
#include "ipc/ClientConnection.h"

#include "host/CallArguments.h"
#include "ipc/ClientHandshake.h"

namespace ipc {

Connection::Connection(posix::Fd fd, std::string progId, const ClientOptions& options)
    : progId_(std::move(progId)),
      offerSharedMemory_(options.sharedMemory),
      replyTimeout_(options.replyTimeout),
      sys_(posix::systemOr(options.system)),
      waiting_(options.waiting),
      socket_(std::move(fd), sys_, options.replyTimeout, options.waiting != nullptr) {
  sendBuf_.reserve(256);
  releaseBuf_.reserve(32);
}

Connection::~Connection() {
  closeStreams();
}

void Connection::closeStreams() noexcept {
  socket_.close();  // the server sees the close and frees every handle of ours
  if (shared_) shared_->close();
}

void Connection::keepBroken(const Failure& reason) noexcept {
  // A later failure may only follow from the streams being closed, so it must not replace the
  // first reason.
  if (!broken_) broken_.emplace(reason);
  closeStreams();
}

void Connection::breakWith(const Failure& reason) {
  keepBroken(reason);
  throw *broken_;
}

template <typename Step>
decltype(auto) Connection::onStream(const Exchange& ex, Step&& step) {
  try {
    return step();
  } catch (const Failure& e) {
    breakWith(e);
  } catch (...) {
    // Other exceptions pass through, and the connection ends only if the exchange was given up
    // halfway.
    if (ex.abandoned()) keepBroken(Failure(ex.abandonedReason()));
    throw;
  }
}

std::uint32_t Connection::handshake(std::chrono::milliseconds timeout) {
  std::lock_guard lock(mu_);
  const Exchange ex(progId_, {}, waiting_);
  Welcomed welcomed = onStream(
      ex, [&] { return shakeHands(socket_, ex, progId_, offerSharedMemory_, sys_, timeout); });
  if (welcomed.segment.valid()) {
    shared_.emplace(std::move(welcomed.segment), socket_.fd(), sys_, replyTimeout_);
    // Points into this object, which is sound because a Connection can be neither copied nor
    // moved.
    stream_ = &*shared_;
  }
  return welcomed.root;
}

std::uint32_t Connection::exportObject(const host::ObjectRef& obj) {
  const auto* remote = dynamic_cast<const RemoteObject*>(obj.get());
  // Handles mean something on their own connection only: the same number from another one could
  // name a different object here.
  if (remote == nullptr || remote->connection() != this)
    throw Failure("an object that does not belong to the editor cannot be passed");
  return remote->id();
}

host::ObjectRef Connection::importObject(std::uint32_t handle) {
  // Needs the connection to be owned by a shared_ptr already; each proxy then keeps it alive.
  return std::make_shared<RemoteObject>(shared_from_this(), handle);
}

host::Variant Connection::call(std::uint32_t object, std::string_view member, host::CallKind kind,
                               std::span<host::Variant> args) {
  std::lock_guard lock(mu_);
  if (broken_) throw *broken_;

  const host::CallerArguments callerArgs(args);
  wireArgs_.resize(args.size());
  try {
    for (std::size_t i = 0; i < args.size(); ++i) marshal::argToWire(args[i], *this, wireArgs_[i]);
  } catch (const Failure& e) {
    // Completes the text, as in "a value of type X cannot be passed to Save". Nothing has been
    // sent yet, so the connection stays sound.
    throw Failure(std::string(e.what()) + " to " + std::string(member));
  }
  const std::uint32_t seq = ++seq_;
  if (const wire::Fault f = encoder_.encode(sendBuf_, seq, object, kind, member, wireArgs_);
      f != wire::Fault::None)
    throw Failure("the call of " + std::string(member) + " cannot be sent: " + wire::faultText(f));
  const Exchange ex(progId_, member, waiting_);
  const std::span<const std::uint8_t> frame =
      onStream(ex, [&] { return stream_->exchange(sendBuf_, ex); });
  if (const wire::Fault f = wire::decodeReply(frame, reply_); f != wire::Fault::None)
    breakWith(ex.malformed(f));
  if (reply_.seq != seq) breakWith(ex.otherAnswer());
  // The exchange itself was complete, so the connection stays usable and no argument has been
  // touched.
  if (!reply_.ok) throw Failure(std::string(reply_.error));

  // If the reply is refused below, a proxy dropped with this result finds the connection broken
  // and sends no release.
  host::Variant result = marshal::fromWire(reply_.result, *this);
  const std::span<const wire::Value> written = reply_.written;
  using Refused = host::CallerArguments::Refused;
  const Refused refused = marshal::writeBack(callerArgs, written, *this);
  if (refused.why == Refused::Why::Count)
    breakWith(Failure("the editor wrote back " + std::to_string(refused.written) +
                      " by-reference values for " + std::string(member) + ", which has " +
                      std::to_string(refused.refs)));
  // k counts by-reference arguments only and arg counts them all: for one value followed by one
  // reference, k is 0 and arg is 1.
  if (refused.why == Refused::Why::Kind)
    breakWith(Failure("the editor answered a by-reference argument of " + std::string(member) +
                      " with the wrong type (" + marshal::tagName(written[refused.k].tag) +
                      " for an argument passed as " + host::varTypeName(args[refused.arg].type()) +
                      ")"));
  return result;
}

void Connection::release(std::uint32_t id) noexcept {
  std::lock_guard lock(mu_);
  if (broken_ || !socket_.open()) return;
  const std::uint32_t ids[1] = {id};
  // Has its own buffer because a release can go out in the middle of a call, and the encoder
  // reuses the frame in sendBuf_.
  if (wire::encodeRelease(releaseBuf_, 0, ids) != wire::Fault::None) return;
  const Exchange ex(progId_, "the release of an object", waiting_);
  try {
    stream_->postOneWay(releaseBuf_, ex);
  } catch (const Failure& e) {
    // The reason is kept for the next call.
    keepBroken(e);
  } catch (...) {
    keepBroken(Failure(ex.abandoned() ? ex.abandonedReason() : kClosed));
  }
}

RemoteObject::~RemoteObject() {
  conn_->release(id_);
}

host::Variant RemoteObject::invoke(host::DispId, std::string_view member, host::CallKind kind,
                                   std::span<host::Variant> args) {
  // The dispatch id is ignored, since lookup() answers 0 for every name; the member name selects
  // the target.
  return atClientEdge([&] { return conn_->call(id_, member, kind, args); });
}

}  // namespace ipc
