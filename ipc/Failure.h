#pragma once

// The one way a failure is reported inside the transport: an exception that
// carries the reason as text a user can read ("its segment is not sealed
// against shrinking and growing"). The client turns it into a host error at
// its boundary; the server drops a connection with it as the reason.

#include <stdexcept>
#include <string>

namespace ipc {

class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "what: strerror(err)".
[[noreturn]] void failSystem(const std::string& what, int err);

}  // namespace ipc
