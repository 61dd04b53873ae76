#include "ipc/MessageStream.h"

#include "ipc/Posix.h"

namespace ipc {

void Exchange::tellHook() const {
  const auto now = std::chrono::steady_clock::now();
  if (!told_) {
    firstTold_ = now;
    told_ = true;
  }
  try {
    hook_->whileWaiting(host::kWaitSlice +
                        std::chrono::duration_cast<std::chrono::milliseconds>(now - firstTold_));
  } catch (...) {
    abandoned_ = true;
    throw;
  }
}

Failure Exchange::closed() const {
  if (member_.empty())
    return Failure("the " + progId_ +
                   " server refused the connection (it closed it during the handshake)");
  return Failure(kClosed);
}

Failure Exchange::malformed(wire::Fault f) const {
  if (member_.empty())
    return Failure("the " + progId_ + " server sent a malformed handshake (" + wire::faultText(f) +
                   ")");
  return Failure("the editor sent a malformed reply to " + std::string(member_) + " (" +
                 wire::faultText(f) + ")");
}

Failure Exchange::late(std::chrono::milliseconds timeout) const {
  if (member_.empty())
    return Failure("the " + progId_ + " server did not answer the handshake within " +
                   std::to_string(timeout.count()) + " ms");
  return Failure("the editor did not answer " + std::string(member_) + " within " +
                 std::to_string(timeout.count()) + " ms");
}

Failure Exchange::failed(int err) const {
  if (member_.empty())
    return Failure(posix::errnoText("the " + progId_ + " server cannot be read", err));
  return Failure(posix::errnoText("the connection to the editor failed", err));
}

Failure Exchange::otherAnswer() const {
  return Failure("the editor answered a call other than " + std::string(member_));
}

std::string Exchange::abandonedReason() const {
  if (member_.empty()) return "the connection was abandoned during the handshake";
  return "the call of " + std::string(member_) +
         " was abandoned while it waited for the editor's answer";
}

}  // namespace ipc
