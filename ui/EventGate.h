#pragma once

#include <deque>
#include <functional>

namespace ui {

// Lets one event handler of the window run at a time. A handler that waits
// on the editor may have the platform deliver more of the window's events
// meanwhile (COM's wait loop of a cross-process call, a message box's own
// loop). Such an event does not start while another handler runs: it waits
// its turn and runs, in arrival order, once the running handler has returned,
// exactly as if the window had been blocked for the handler's whole length.
// Nothing that arrives is dropped or run twice, with one exception: once the
// program is ending (close()), what is still waiting and what arrives later is
// dropped, as the platform's loop takes its quit request before any input
// still queued.
class EventGate {
 public:
  // Runs `event` now when no handler runs and the gate is open; queues it
  // while another runs; drops it once the gate is closed.
  void deliver(std::function<void()> event);

  // The program is ending: nothing more runs.
  void close();

  bool running() const { return running_; }
  bool closed() const { return closed_; }
  // Events waiting for the running handler to return.
  std::size_t waiting() const { return waiting_.size(); }

 private:
  std::deque<std::function<void()>> waiting_;
  bool running_ = false;
  bool closed_ = false;
};

}  // namespace ui
