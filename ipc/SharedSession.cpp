#include "ipc/SharedSession.h"

#include <sys/socket.h>

#include <cerrno>
#include <exception>
#include <utility>

#include "ipc/Failure.h"

namespace ipc {

Disconnect hangUp(posix::System& sys, std::uint64_t id, int socket) {
  char byte = 0;
  const ssize_t n =
      posix::retrying([&] { return sys.recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT); });
  if (n > 0) return {id, true, "it wrote to the socket after agreeing on the shared channel"};
  if (n == 0 || errno == ECONNRESET || errno == EAGAIN)
    return {id, false, "it closed the connection"};
  return {id, true, posix::errnoText("its socket failed", errno)};
}

SharedSession::SharedSession(ServerShared& shared, std::uint64_t id, int socket,
                             std::unique_ptr<CallServer> calls, shm::Segment segment,
                             std::function<void()> ended)
    : shared_(shared),
      id_(id),
      socket_(socket),
      calls_(std::move(calls)),
      channel_(std::move(segment), shm::Side::Server, socket, *shared.system),
      ended_(std::move(ended)) {}

SharedSession::~SharedSession() {
  if (thread_.joinable()) {
    end(true, "the editor stopped serving");
    thread_.join();
  }
}

void SharedSession::start() {
  shared_.sharedConnections.fetch_add(1);  // before its first answer can arrive
  try {
    thread_ = std::thread([this] { run(); });
  } catch (...) {
    shared_.sharedConnections.fetch_sub(1);
    throw;
  }
}

void SharedSession::end(bool dropped, std::string reason) {
  {
    const std::lock_guard lock(toldMu_);
    if (!told_) told_ = Disconnect{id_, dropped, std::move(reason)};
  }
  stop_.store(true);
  channel_.interrupt();
}

void SharedSession::join() {
  if (thread_.joinable()) thread_.join();
}

void SharedSession::run() {
  Disconnect why;
  try {
    why = serve();
  } catch (const std::exception& e) {
    // Out of memory answering, say: nothing may leave this thread (that
    // would end the process), so the connection ends as after a fault.
    why = {id_, true, std::string("the editor failed serving it: ") + e.what()};
  } catch (...) {
    why = {id_, true, "the editor failed serving it"};
  }
  {
    const std::lock_guard lock(toldMu_);
    if (told_) why = *told_;
  }
  shared_.sharedConnections.fetch_sub(1);
  try {
    // The loop closes the socket when it reaps us, and wakes the client then.
    shared_.end(*calls_, std::move(why), [] {});
  } catch (...) {
    // A disconnect hook that threw; the handles are gone already.
  }
  finished_.store(true);
  ended_();
}

Disconnect SharedSession::serve() {
  const auto dropped = [this](std::string reason) {
    return Disconnect{id_, true, std::move(reason)};
  };
  std::uint32_t handled = 0;
  for (;;) {
    try {
      if (!channel_.await(handled, std::nullopt, &stop_, shm::Endpoint::kServerSleepSlice))
        return dropped("the editor stopped serving");
    } catch (const Failure&) {
      return hangUp(*shared_.system, id_, socket_);
    }
    if (stop_.load())
      return dropped("the editor stopped serving");  // the number may be the interruption
    // Messages are numbered one by one; anything else is a scribble.
    const std::uint32_t seq = channel_.peerSeq();
    if (seq != handled + 1)
      return dropped("it posted message " + std::to_string(seq) + " where " +
                     std::to_string(handled + 1) + " was due");
    // Decoded from a private copy only: the client may write the segment
    // while we read it.
    if (const wire::Fault f = channel_.take(in_); f != wire::Fault::None)
      return dropped(malformedFrame(f));
    {
      const std::lock_guard serialised(shared_.dispatch);
      try {
        calls_->serve(in_, out_);
      } catch (const Failure& e) {
        return dropped(e.what());
      }
      if (out_.size() > shm::kAreaSize) return dropped("its answer does not fit the channel");
      // A release is acknowledged by its number alone. Posted before the
      // lock is let go: our client waits for the answer, while another
      // connection waiting for the lock only waits a little longer.
      channel_.post(seq, out_);
    }
    handled = seq;
  }
}

}  // namespace ipc
