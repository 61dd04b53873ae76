#pragma once

#include <stdexcept>
#include <string>

namespace host {

// Every failure of a late-bound call: an unknown member, wrong arguments, a
// host that has gone away, or an error the host raised. what() is the host's
// own description, unchanged.
class HostError : public std::runtime_error {
 public:
  explicit HostError(const std::string& description) : std::runtime_error(description) {}
  std::string description() const { return what(); }
};

}  // namespace host
