#pragma once

#include <chrono>

namespace host {

// What a caller does while a backend waits for the other side's answer to a
// call. A backend that blocks on the editor (the transport's client) calls
// whileWaiting() at least every kWaitSlice for as long as no answer has come,
// and once before it gives up. The window takes a close request there, so a
// call that never returns does not trap the user: whileWaiting() may end the
// process and never return. It must not make a call of its own.
class Waiting {
 public:
  virtual ~Waiting() = default;
  virtual void whileWaiting() = 0;
};

// The longest a backend blocks between two whileWaiting() calls.
inline constexpr std::chrono::milliseconds kWaitSlice{50};

}  // namespace host
