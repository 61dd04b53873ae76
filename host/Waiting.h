#pragma once

#include <chrono>

namespace host {

// What a caller does while a backend waits for the other side's answer to a
// call. A backend that blocks on the editor (the transport's client) calls
// whileWaiting() at least every kWaitSlice for as long as no answer has come,
// and once before it gives up, with how long the call has waited so far. The
// window takes a close request there, so a call that never returns does not
// trap the user: whileWaiting() may end the process and never return. It
// must not make a call of its own.
class Waiting {
 public:
  virtual ~Waiting() = default;
  virtual void whileWaiting(std::chrono::milliseconds waited) = 0;
};

// The longest a backend blocks between two whileWaiting() calls.
inline constexpr std::chrono::milliseconds kWaitSlice{50};

// A call that has not been answered for this long is taken as hung: a close
// request then ends the process at once instead of letting the item in hand
// finish. The editor answers a call in well under a millisecond, and even a
// loaded machine in far less than this.
inline constexpr std::chrono::milliseconds kHungCall{500};

}  // namespace host
