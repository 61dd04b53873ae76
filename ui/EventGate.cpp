#include "ui/EventGate.h"

#include <cstdlib>
#include <utility>

#include "host/Waiting.h"

namespace ui {

void exitAtOnce() {
  std::_Exit(0);
}

EventGate::EventGate(ViewEvents& inner, EndNow endNow)
    : inner_(inner), endNow_(std::move(endNow)) {}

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
  while (!waiting_.empty() && !closed_ && !closePending_) {
    std::function<void()> next = std::move(waiting_.front());
    waiting_.pop_front();
    next();
  }
  waiting_.clear();
  // The close taken while the handler ran: the handler has stopped at an
  // item's end, and nothing that waited runs.
  if (std::exchange(closePending_, false) && !closed_) inner_.closeRequested();
}

void EventGate::close() {
  closed_ = true;
  waiting_.clear();
}

void EventGate::mousePressed(MouseButton button, std::optional<Control> under) {
  deliver([this, button, under] { inner_.mousePressed(button, under); });
}

void EventGate::mouseReleased(MouseButton button, std::optional<Control> under) {
  deliver([this, button, under] { inner_.mouseReleased(button, under); });
}

void EventGate::clicked(Control button) {
  deliver([this, button] { inner_.clicked(button); });
}

void EventGate::doubleClicked(Control control) {
  deliver([this, control] { inner_.doubleClicked(control); });
}

bool EventGate::keyActivates(Control button, ActivationKey key) const {
  return inner_.keyActivates(button, key);
}

void EventGate::localeChanged() {
  deliver([this] { inner_.localeChanged(); });
}

void EventGate::closeRequested() {
  if (closed_) return;
  if (running_) {
    closePending_ = true;
    return;
  }
  deliver([this] { inner_.closeRequested(); });
}

void EventGate::editorCallWaiting(std::chrono::milliseconds waited) {
  if (!running_ || !closePending_ || closed_ || waited < host::kHungCall) return;
  if (endNow_) endNow_();
  // Only a stand-in returns: the program still ends, by its loop, and
  // nothing waiting runs.
  close();
  inner_.closeRequested();
}

void EventGate::afterHandlers(std::function<void()> reaction) {
  deliver(std::move(reaction));
}

}  // namespace ui
