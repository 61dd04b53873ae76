#pragma once

#include <string>

namespace ui {

// The system shell as the window uses it: open an address with its default
// action. Tests replace it so that nothing is launched.
class Shell {
 public:
  virtual ~Shell() = default;
  // Returns whether the shell took the address; callers may ignore it.
  virtual bool openAddress(const std::string& address) = 0;
};

}  // namespace ui
