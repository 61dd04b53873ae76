// The gate alone, over a recording handler: the queue's order, the end, a
// handler that throws, and the close request that does not wait.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/Waiting.h"
#include "ui/EventGate.h"

namespace {

using Log = std::vector<std::string>;

// The window's behaviour as the gate sees it: each event written down.
class Inner : public ui::ViewEvents {
 public:
  // Keeps a reference, so the gate's entries, the handlers' and the test's own all land in one log
  // in the order they happen.
  explicit Inner(Log& log) : log_(log) {}
  void mousePressed(ui::MouseButton, std::optional<ui::Control>) override {
    log_.push_back("press");
  }
  void mouseReleased(ui::MouseButton, std::optional<ui::Control>) override {
    log_.push_back("release");
  }
  void clicked(ui::Control) override { log_.push_back("click"); }
  void doubleClicked(ui::Control) override { log_.push_back("double"); }
  bool keyActivates(ui::Control, ui::ActivationKey) const override { return true; }
  void localeChanged() override { log_.push_back("locale"); }
  void closeRequested() override { log_.push_back("close"); }

 private:
  Log& log_;
};

// The order of the members matters: inner refers to log and gate to inner, so each must be built
// after the one it uses. The callback for ending at once only writes "end now", which lets a test
// see when it was called.
struct Gate {
  Log log;
  Inner inner{log};
  ui::EventGate gate{inner, [this] { log.push_back("end now"); }};
};

// While a runs, b and c are queued. Once a has ended, b runs, then c, which queues d in turn, so d
// starts only after "c ends". No handler is ever nested in another.
TEST(EventGate, AnEventArrivingDuringAHandlerRunsAfterItInArrivalOrder) {
  Gate g;
  ui::EventGate& gate = g.gate;
  Log& log = g.log;
  gate.deliver([&] {
    log.push_back("a starts");
    gate.deliver([&] { log.push_back("b"); });
    gate.deliver([&] {
      log.push_back("c starts");
      gate.deliver([&] { log.push_back("d"); });
      log.push_back("c ends");
    });
    // The count covers the events still queued, not the handler that is running.
    EXPECT_EQ(gate.waiting(), 2u);
    log.push_back("a ends");
  });
  EXPECT_EQ(log, (Log{"a starts", "a ends", "b", "c starts", "c ends", "d"}));
  EXPECT_FALSE(gate.running());
  EXPECT_EQ(gate.waiting(), 0u);
  // With the queue drained, deliver runs the event before it returns.
  gate.deliver([&] { log.push_back("e"); });
  EXPECT_EQ(log.back(), "e");
}

// Closing the gate drops what was queued before it and refuses what comes after, a close request
// included. The handler that closed it still runs to its end.
TEST(EventGate, NothingRunsOnceTheProgramIsEnding) {
  Gate g;
  ui::EventGate& gate = g.gate;
  Log& log = g.log;
  gate.deliver([&] {
    gate.deliver([&] { log.push_back("queued before the end"); });
    gate.close();
    gate.deliver([&] { log.push_back("queued after the end"); });
    log.push_back("ending handler finishes");
  });
  gate.deliver([&] { log.push_back("later"); });
  gate.closeRequested();
  EXPECT_EQ(log, (Log{"ending handler finishes"}));
  EXPECT_TRUE(gate.closed());
}

// The exception reaches the caller of deliver, but the gate must no longer count as running, or
// every later event would be queued for good.
TEST(EventGate, AHandlerThatThrowsLeavesTheGateOpenAndTheQueueForLater) {
  Gate g;
  ui::EventGate& gate = g.gate;
  Log& log = g.log;
  EXPECT_THROW(gate.deliver([&] {
    gate.deliver([&] { log.push_back("waited"); });
    throw std::runtime_error("escaped");
  }),
               std::runtime_error);
  EXPECT_FALSE(gate.running());
  EXPECT_EQ(gate.waiting(), 1u);
  // The queue is not drained by the throw. The next delivery runs its own event first and then the
  // one left over, hence "next" before "waited".
  gate.deliver([&] { log.push_back("next"); });
  EXPECT_EQ(log, (Log{"next", "waited"}));
}

// Every event of the view is passed on in its turn; the view's own
// reactions keep their place among them; a close request waits only for the
// running handler, and for nothing once a call of it hangs.
TEST(EventGate, ViewEventsKeepTheirTurnButACloseRequestDoesNot) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas below capture nothing and get the gate and the log
    // as arguments.
    void (*during)(ui::EventGate&, Log&);  // inside a running handler
    Log expected;
  };
  // clang-format off
  const Case cases[] = {
      {"input waits, in order",
       [](ui::EventGate& g, Log&) {
         g.mousePressed(ui::MouseButton::Left, ui::Control::RepButton);
         g.mouseReleased(ui::MouseButton::Left, ui::Control::RepButton);
         g.clicked(ui::Control::RefreshButton);
         g.doubleClicked(ui::Control::BrumoLinkPic);
         g.localeChanged();
       },
       {"handler ends", "press", "release", "click", "double", "locale"}},
      {"a view's reaction keeps its place",
       [](ui::EventGate& g, Log& log) {
         g.mouseReleased(ui::MouseButton::Left, ui::Control::GridButton);
         // Queued between the release and the click, so "held" must appear between them.
         g.afterHandlers([&log] { log.push_back("held"); });
         g.clicked(ui::Control::RefreshButton);
       },
       {"handler ends", "release", "held", "click"}},
      {"a close waits for the handler alone and drops what waits",
       [](ui::EventGate& g, Log&) {
         // One click comes before the close request and one after it; neither may show up in the
         // log.
         g.clicked(ui::Control::RefreshButton);
         g.closeRequested();
         g.clicked(ui::Control::ClearAllButton);
       },
       {"handler ends", "close"}},
      {"a call that waits short of a hang changes nothing",
       [](ui::EventGate& g, Log&) {
         g.closeRequested();
         // One millisecond below the limit, so the pending close still waits for the handler to
         // end.
         g.editorCallWaiting(host::kHungCall - std::chrono::milliseconds(1));
       },
       {"handler ends", "close"}},
      {"a call that hangs with a close pending ends at once",
       [](ui::EventGate& g, Log&) {
         g.clicked(ui::Control::RefreshButton);
         // The first long wait comes with no close pending, the second with one. "end now" and
         // "close" must both be logged while the handler is still running, and neither click may
         // run.
         g.editorCallWaiting(host::kHungCall * 10);
         g.closeRequested();
         g.editorCallWaiting(host::kHungCall);
         g.clicked(ui::Control::ClearAllButton);
       },
       {"end now", "close", "handler ends"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh gate for each case, since a closed gate or a left-over queue would spoil the next
    // one.
    Gate g;
    g.gate.deliver([&] {
      c.during(g.gate, g.log);
      // Marks the end of the running handler: entries before it did not wait, entries after it
      // did.
      g.log.push_back("handler ends");
    });
    EXPECT_EQ(g.log, c.expected);
  }
}

// A long wait reported while no handler runs leaves nothing behind: the close request that follows
// is passed on without "end now", and the click after it still runs.
TEST(EventGate, WithNoHandlerRunningACloseRequestIsOneMoreEvent) {
  Gate g;
  g.gate.editorCallWaiting(host::kHungCall * 10);
  g.gate.closeRequested();
  g.gate.clicked(ui::Control::RefreshButton);
  EXPECT_EQ(g.log, (Log{"close", "click"}));
  EXPECT_FALSE(g.gate.closed());  // the window's behaviour decides what ending means
}

}  // namespace
