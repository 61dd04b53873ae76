// The behaviour suite against the fake view, and what only a fake can see:
// which changes the core asks to have painted at once.
#include <gtest/gtest.h>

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
