#pragma once

// The one way a failure is reported inside the transport: an exception that
// carries the reason as text a user can read ("its segment is not sealed
// against shrinking and growing") and, when a system call failed, the
// system's error number, so that a caller can tell a peer that hung up
// from a broken system without parsing the text. The client turns it into
// a host error at its boundary; the server drops a connection with it as
// the reason. The codec's verdict (wire::Fault) becomes one in a single
// place on each side.

#include <stdexcept>
#include <string>

namespace ipc {

class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& reason, int error = 0)
      : std::runtime_error(reason), error_(error) {}
  explicit Failure(const char* reason, int error = 0) : std::runtime_error(reason), error_(error) {}

  // The errno of the system call that failed; 0 when none did.
  int error() const { return error_; }

 private:
  int error_;
};

// Throws "what: strerror(err)", carrying err.
[[noreturn]] void failSystem(const std::string& what, int err);

}  // namespace ipc
