#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>

#include "ui/View.h"

namespace ui {

// Ends the process at once with exit code 0, from wherever it is called,
// without unwinding through the platform's frames and without flushing
// anything: the tool has nothing of its own to save, and what the editor has
// stays there. The program gives the platform's call; tests give a recording
// fake, which returns.
using EndNow = std::function<void()>;

// The portable EndNow: std::_Exit(0), which runs no destructors, exit
// handlers or stream flushes.
[[noreturn]] void exitAtOnce();

// Lets one event handler of the window run at a time. A handler that waits
// on the editor may have the platform deliver more of the window's events
// meanwhile (COM's wait loop of a cross-process call, a message box's own
// loop, View::processPending()). Such an event does not start while another
// handler runs: it waits its turn and runs, in arrival order, once the running
// handler has returned, exactly as if the window had been blocked for the
// handler's whole length. Nothing that arrives is dropped or run twice, with
// one exception: once the program is ending (close(), or a close request
// pending), what is still waiting and what arrives later is dropped, as the
// platform's loop takes its quit request before any input still queued.
//
// A close request does not wait its turn. While a handler runs it is kept
// pending: the handler sees it (closePending()) at its next item and stops
// there, with what it made whole, and once it has returned the close is
// delivered before anything that waited. A handler that cannot get to its
// next item, because a call of the editor has not answered for
// host::kHungCall, ends the process there and then through EndNow: waiting
// for that call may mean waiting for ever.
// With no handler running a close request is delivered like any other event.
//
// The gate stands between a view and the window's behaviour: TForm1 hands it
// to its view as the view's ViewEvents, and it passes each event on to
// `inner` in its turn.
class EventGate : public ViewEvents {
 public:
  EventGate(ViewEvents& inner, EndNow endNow);

  // Runs `event` now when no handler runs and the gate is open; queues it
  // while another runs; drops it once the gate is closed.
  void deliver(std::function<void()> event);

  // The program is ending: nothing more runs.
  void close();

  void setEndNow(EndNow endNow) { endNow_ = std::move(endNow); }

  bool running() const { return running_; }
  bool closed() const { return closed_; }
  // A close request arrived while a handler runs; it is delivered once the
  // handler has returned.
  bool closePending() const { return closePending_; }
  // Events waiting for the running handler to return.
  std::size_t waiting() const { return waiting_.size(); }

  // ViewEvents, each delivered in its turn; keyActivates() is a question
  // about a fixed rule and is answered at once.
  void mousePressed(MouseButton button, std::optional<Control> under) override;
  void mouseReleased(MouseButton button, std::optional<Control> under) override;
  void clicked(Control button) override;
  void doubleClicked(Control control) override;
  bool keyActivates(Control button, ActivationKey key) const override;
  void localeChanged() override;
  void closeRequested() override;
  // With a close pending, a call that has waited host::kHungCall or more
  // ends the process (EndNow).
  void editorCallWaiting(std::chrono::milliseconds waited) override;
  void afterHandlers(std::function<void()> reaction) override;

 private:
  ViewEvents& inner_;
  EndNow endNow_;
  std::deque<std::function<void()>> waiting_;
  bool running_ = false;
  bool closed_ = false;
  bool closePending_ = false;
};

}  // namespace ui
