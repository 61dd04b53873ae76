#include "ui/EventGate.h"

#include <utility>

namespace ui {

void EventGate::deliver(std::function<void()> event) {
  if (closed_) return;
  if (running_) {
    waiting_.push_back(std::move(event));
    return;
  }
  running_ = true;
  // Handlers report their own failures; should one still escape, the gate
  // must not stay shut, and what waits runs on the next delivery.
  struct Reopen {
    bool& running;
    ~Reopen() { running = false; }
  } reopen{running_};
  event();
  while (!waiting_.empty() && !closed_) {
    std::function<void()> next = std::move(waiting_.front());
    waiting_.pop_front();
    next();
  }
  waiting_.clear();
}

void EventGate::close() {
  closed_ = true;
  waiting_.clear();
}

}  // namespace ui
