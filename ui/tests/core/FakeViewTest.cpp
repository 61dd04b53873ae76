// The behaviour suite against the fake view, and what only a fake can see:
// which changes the core asks to have painted at once.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "../behaviour/World.h"
#include "FakeView.h"

namespace uitest {

INSTANTIATE_TEST_SUITE_P(Fake, Behaviour,
                         ::testing::Values(ViewKind{"Fake",
                                                    [] { return std::make_unique<FakeView>(); }}),
                         viewKindName);

namespace {

using ui::Control;

struct FakeWorld : World {
  FakeWorld() : World(ViewKind{"Fake", [] { return std::make_unique<FakeView>(); }}) {}
  FakeView& fake() { return static_cast<FakeView&>(*harness); }
};

// A run blocks the event loop: every caption and progress change is painted
// at once, before the editor hears of the next copy.
TEST(FakeViewOnly, EveryChangeDuringARunIsPaintedAtOnce) {
  FakeWorld w;
  w.addThings(1);
  w.selectAll(3, {0});
  ASSERT_TRUE(w.open());
  w.fake().type(Control::N1Box, "3");
  w.fake().log.clear();
  w.click(Control::RepButton);
  ASSERT_TRUE(w.dialogs.boxes.empty());
  const std::vector<std::string> expected = {
      "text RepButton WAIT", "paint RepButton",     "maximum 3",      "show PBar",  "paint PBar",
      "position 1",          "paint PBar",          "position 2",     "paint PBar", "hide PBar",
      "paint PBar",          "text RepButton DONE", "paint RepButton"};
  EXPECT_EQ(w.fake().log, expected);
}

// A clock of the test's own: each look at it moves it on by `step`.
struct SteppingClock {
  using TimePoint = std::chrono::steady_clock::time_point;
  std::chrono::milliseconds step{10};
  TimePoint next{std::chrono::hours(1)};
  TimePoint last{};  // what the latest look saw
  TimePoint read() {
    last = next;
    next += step;
    return last;
  }
};

// How often the window takes its messages while a handler works: stated
// here, not taken from the window, so that a wrong interval is seen.
constexpr std::chrono::milliseconds kPumpEvery{50};

// A world whose window runs on `clock`, with two things selected; its run
// of 40 copies of each calls the window once per copy.
struct ClockedWorld : FakeWorld {
  explicit ClockedWorld(SteppingClock& clock) {
    form->setClock([&clock] { return clock.read(); });
    addThings(2);
    selectAll(3, {0, 1});
  }
};

// While a handler works through a fast run, the view takes its messages
// once the pump interval has passed since it last did, and not before:
// with the clock moving a fifth of the interval at each item, every fifth.
TEST(FakeViewOnly, AFastRunIsPumpedOncePerInterval) {
  SteppingClock clock;
  clock.step = kPumpEvery / 5;
  ClockedWorld w(clock);
  ASSERT_TRUE(w.open());
  w.fake().type(Control::N1Box, "40");
  w.fake().pumps = 0;
  std::vector<SteppingClock::TimePoint> pumpedAt;
  w.fake().onPump = [&] { pumpedAt.push_back(clock.last); };
  const auto start = clock.next;
  w.click(Control::RepButton);
  ASSERT_TRUE(w.dialogs.boxes.empty());
  ASSERT_EQ(w.text(Control::RepButton), "DONE");
  const auto ran = clock.last - start;
  ASSERT_GE(ran, 10 * kPumpEvery);  // a run of many items
  ASSERT_FALSE(pumpedAt.empty());
  EXPECT_LE(pumpedAt.front() - start, kPumpEvery);
  for (std::size_t i = 1; i < pumpedAt.size(); ++i) {
    EXPECT_EQ(pumpedAt[i] - pumpedAt[i - 1], kPumpEvery) << "pump " << i;
  }
  EXPECT_LE(clock.last - pumpedAt.back(), kPumpEvery);
}

// A close left pending is taken by the first look at the messages once the
// interval has passed: with the clock moving just over half the interval at
// each item, two items after the pump that missed it.
TEST(FakeViewOnly, ACloseLeftPendingIsTakenJustPastTheInterval) {
  SteppingClock clock;
  clock.step = kPumpEvery / 2 + std::chrono::milliseconds(1);
  ClockedWorld w(clock);
  ASSERT_TRUE(w.open());
  w.fake().type(Control::N1Box, "40");
  w.fake().pumps = 0;
  std::vector<SteppingClock::TimePoint> pumpedAt;
  w.fake().onPump = [&] {
    pumpedAt.push_back(clock.last);
    // Pending from the run's second pump on, as if the user's click came
    // just after it.
    if (pumpedAt.size() == 2) w.fake().requestCloseLater();
  };
  w.click(Control::RepButton);
  ASSERT_EQ(w.fake().closeTakenAtPump, 3);
  EXPECT_EQ(pumpedAt[2] - pumpedAt[1], 2 * clock.step);
  EXPECT_TRUE(w.form->ending());
  EXPECT_TRUE(w.dialogs.boxes.empty());
}

// The core stops listening when it goes, so a view that outlives it sends
// its input nowhere.
TEST(FakeViewOnly, TheCoreDetachesFromTheViewWhenDestroyed) {
  FakeView view;
  RecordingDialogs dialogs;
  RecordingShell shell;
  engine::SharedState state;
  host::Runtime runtime;
  runtime.initialize();
  {
    ui::TForm1 form(state, runtime, dialogs, shell, view);
    view.doubleClick(Control::BrumoLinkPic);
    EXPECT_EQ(shell.opened.size(), 1u);
  }
  view.doubleClick(Control::BrumoLinkPic);
  EXPECT_EQ(shell.opened.size(), 1u);
  runtime.shutdown();
}

}  // namespace
}  // namespace uitest
