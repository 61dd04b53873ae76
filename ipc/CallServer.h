#pragma once

// Runs the decoded calls and releases of one connection on the objects its
// handle table holds, and encodes the answers. It knows nothing of the
// channel the frames came by: the socket loop and the shared-memory session
// both hand it whole frames and send what it answers.

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "host/CallArguments.h"
#include "host/Variant.h"
#include "ipc/HandleTable.h"
#include "ipc/Marshal.h"
#include "ipc/MemberMemo.h"
#include "ipc/Wire.h"

namespace ipc {

class CallServer : private marshal::Objects {
 public:
  explicit CallServer(std::atomic<std::size_t>& liveHandles) : handles_(liveHandles) {}

  // Enters the connection's root object; 0 when the table is full.
  std::uint32_t addRoot(host::ObjectRef root) { return handles_.add(std::move(root)); }

  // Serves one whole Call or Release frame: `out` receives the Reply (left
  // empty for a release, which nobody answers). A host error is an answer;
  // a frame that breaks the protocol throws Failure naming the rule (and
  // leaves `out` holding anything).
  void serve(std::span<const std::uint8_t> frame, std::vector<std::uint8_t>& out);

  // Drops every handle (the connection has ended).
  void clear() { handles_.clear(); }

 private:
  void serveCall(std::vector<std::uint8_t>& out);
  // The call on its object; empty when it failed, its error then answered.
  std::optional<host::Variant> invoke(const host::ObjectRef& obj);
  void answerError(std::vector<std::uint8_t>& out, std::string_view description);
  // Drops what the kept argument variants hold beyond the call: texts and
  // objects (whose handles may be released next).
  void releaseArgs();
  std::uint32_t exportObject(const host::ObjectRef& obj) override;
  host::ObjectRef importObject(std::uint32_t handle) override;

  HandleTable handles_;
  MemberMemo members_;
  // Scratch kept between calls so that a call allocates nothing once warm.
  wire::Call call_;
  wire::Release release_;
  host::ServedArguments args_;
  std::vector<wire::Value> written_;
  std::vector<std::uint32_t> fresh_;             // handles entered for the answer being made
  std::vector<std::uint8_t>* answer_ = nullptr;  // where the answer being made goes
};

// Host descriptions longer than this many bytes are cut, at a character
// boundary, before they are answered.
inline constexpr std::size_t kMaxDescription = 64 * 1024;

// The reason a connection is dropped for a frame that breaks the protocol.
std::string malformedFrame(wire::Fault f);

// An error Reply carrying `description`, made valid UTF-8 and cut to the
// protocol's bound at a character boundary.
void encodeHostError(std::vector<std::uint8_t>& out, std::uint32_t seq,
                     std::string_view description);

}  // namespace ipc
