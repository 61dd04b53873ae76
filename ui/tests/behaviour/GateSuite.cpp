// One handler at a time, and the close request that does not wait its turn,
// for any view. Input that arrives while a handler runs (as the platform's
// wait loop delivers it in the middle of an editor call) waits for it and
// runs after it, once and in order; a close request stops whatever runs at
// its next item, and ends the process at once when a call hangs.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "World.h"

namespace uitest {
namespace {

using ui::Control;

// The logo's double click runs a handler that calls out (the shell); the
// user's input made inside that call is what the platform's loop would
// deliver in the middle of it.
void duringAHandler(World& w, const std::function<void()>& input) {
  w.shell.during = input;
  w.harness->doubleClick(Control::BrumoLinkPic);
}

TEST_P(Behaviour, InputDuringAHandlerWaitsForItThenRunsOnceInOrder) {
  struct Case {
    const char* what;
    std::function<void(World&)> input;
    // What the input has done so far.
    std::function<std::string(const World&)> done;
    const char* during;
    const char* after;
  };
  const Case cases[] = {
      {"two type buttons, in order",
       [](World& w) {
         w.click(Control::GridButton);
         w.click(Control::ArcButton);
       },
       [](const World& w) { return std::to_string(w.state.ArrayType); }, "1", "3"},
      {"a refresh, once", [](World& w) { w.click(Control::RefreshButton); },
       [](const World& w) { return std::to_string(w.callCount("JedApp.NMultiSelected(3)")); }, "0",
       "1"},
      {"a key on a clear button, once",
       [](World& w) { w.harness->key(Control::ClearTHMultiButton, ui::ActivationKey::Space); },
       [](const World& w) { return std::to_string(w.callCount("JedApp.ClearMultiselection(3)")); },
       "0", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w = world();
    ASSERT_TRUE(w.open());
    w.startRecording();
    std::string seenDuring;
    duringAHandler(w, [&] {
      c.input(w);
      seenDuring = c.done(w);
    });
    EXPECT_EQ(seenDuring, c.during) << w.harness->inputJournal();
    EXPECT_EQ(c.done(w), c.after) << w.harness->inputJournal();
    EXPECT_EQ(w.form->gate().waiting(), 0u);
    EXPECT_EQ(w.shell.opened.size(), 1u);
    EXPECT_TRUE(w.dialogs.boxes.empty());
  }
}

// A close request ends the program. With no handler running it is one more
// event. While one runs (a call out, a snapshot or a run working through the
// editor's answers, a call that waits, start-up) it stops the handler at its
// next item, with the item in hand finished, and nothing of what waited
// runs; only a call that hangs ends the process there and then. A close left
// pending while a handler works is taken the next time the window looks at
// its messages: once per item copied or read, at most every pump interval,
// and while a call waits; one taken inside a call (COM's wait loop) is kept
// the same way.
// Runs `action` once the editor has taken the `nth` call of `member`, of
// whatever object.
void afterEditorCall(World& w, std::string member, int nth, std::function<void()> action) {
  w.editor->setLogSink([member, nth, action, seen = 0](const std::string& line) mutable {
    if (line.find("." + member) != std::string::npos && ++seen == nth) action();
  });
}

TEST_P(Behaviour, ACloseRequestStopsAHandlerAtItsNextItemAndEndsAtOnceOnlyOnAHungCall) {
  struct Case {
    const char* what;
    // Sets the close request up and sets off what it must interrupt.
    std::function<void(World&)> act;
    int endNow;  // the process ended at once
    // What the interrupted work left behind.
    std::function<std::string(const World&)> left;
    const char* expected;
  };
  // The sectors in the level, and whether each copy is whole: as many
  // vertices, surfaces and corners as its source.
  const auto sectors = [](const World& w) {
    const auto& all = w.editor->sectors();
    std::string out = std::to_string(all.size());
    for (std::size_t i = 3; i < all.size(); ++i) {
      const jedsim::Sector& copy = all[i];
      const jedsim::Sector& source = all[(i - 3) % 3];
      bool whole = copy.vertices.size() == source.vertices.size() &&
                   copy.surfaces.size() == source.surfaces.size();
      for (std::size_t f = 0; whole && f < copy.surfaces.size(); ++f)
        whole = copy.surfaces[f].corners.size() == source.surfaces[f].corners.size();
      out += whole ? " whole" : " half made";
    }
    return out + ", " + std::to_string(w.editor->things().size()) + " things";
  };
  const auto rep = [](const World& w) { return w.text(Control::RepButton); };
  const auto secondRead = [](const World& w) {
    return std::to_string(w.callCount("JedApp.GetSelectedSC(1)"));
  };
  const auto run = [](World& w) {
    w.harness->type(Control::N1Box, "40");
    w.click(Control::RepButton);
  };
  const Case cases[] = {
      {"no handler running", [](World& w) { w.harness->requestClose(); }, 0, rep, "CREATE"},
      {"inside a handler, with input waiting",
       [](World& w) {
         duringAHandler(w, [&w] {
           w.click(Control::ArcButton);
           w.harness->requestClose();
         });
       },
       0, [](const World& w) { return std::to_string(w.state.ArrayType); }, "1"},
      {"taken inside a run's call: the sector in hand is finished",
       [&run](World& w) {
         afterEditorCall(w, "AddSector", 1, [&w] { w.harness->requestClose(); });
         run(w);
       },
       0, sectors, "4 whole, 2 things"},
      {"taken inside the second corner of a copy",
       [&run](World& w) {
         afterEditorCall(w, "InsertVertex", 2, [&w] { w.harness->requestClose(); });
         run(w);
       },
       0, sectors, "4 whole, 2 things"},
      {"pending during a run, taken while a call waits",
       [&run](World& w) {
         w.slowCall("GetSelectedSC", [&w] { w.harness->requestCloseLater(); });
         run(w);
       },
       0, sectors, "4 whole, 2 things"},
      {"pending during a run's thing pass",
       [&run](World& w) {
         afterEditorCall(w, "AddThing", 1, [&w] { w.harness->requestClose(); });
         run(w);
       },
       0, sectors, "6 whole whole whole, 3 things"},
      {"a call of the run that hangs",
       [&run](World& w) {
         w.hungCall("GetSelectedSC", [&w] { w.harness->requestCloseLater(); });
         run(w);
       },
       1, sectors, "4 whole, 2 things"},
      {"pending during a snapshot",
       [](World& w) {
         w.onCall("MapMode", [&w] { w.harness->requestCloseLater(); });
         w.click(Control::RefreshButton);
       },
       0, secondRead, "0"},
      {"during a call that waits",
       [](World& w) {
         // Taken while the first item's call waits, not at the next item.
         w.slowCall("GetSelectedSC", [&w] { w.harness->requestCloseLater(); });
         w.click(Control::RefreshButton);
       },
       0, secondRead, "0"},
      {"during a call that hangs",
       [](World& w) {
         w.hungCall("GetSelectedSC", [&w] { w.harness->requestCloseLater(); });
         w.click(Control::RefreshButton);
       },
       1, secondRead, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w = world();
    w.addThings(2);
    w.addSectors(3, 2);
    for (jedsim::Sector& s : w.editor->sectors()) {
      s.vertices = {{0.0, 0.0, 0.0}, {64.0, 0.0, 0.0}, {0.0, 64.0, 0.0}};
      for (jedsim::Surface& f : s.surfaces) f.corners.resize(3);
    }
    w.selectAll(0, {0, 1, 2});
    w.selectAll(3, {0, 1});
    ASSERT_TRUE(w.open());
    w.startRecording();
    // The window takes its messages at most every pump interval while a
    // handler works: let one pass since start-up's snapshot.
    std::this_thread::sleep_for(ui::TForm1::kPumpInterval + std::chrono::milliseconds(10));
    c.act(w);
    EXPECT_EQ(w.endNowCalls, c.endNow);
    EXPECT_TRUE(w.form->ending());
    EXPECT_TRUE(w.harness->quitRequested());
    EXPECT_TRUE(w.dialogs.boxes.empty());
    EXPECT_EQ(c.left(w), c.expected);
  }
}

// Start-up waits on the editor before the window is shown: the window is
// to show itself if it waits long, and a close request then ends the
// program: at once when the call hangs, before the snapshot when it answers.
TEST_P(Behaviour, AStartUpThatWaitsShowsTheWindowLaterAndCanBeClosed) {
  for (const bool hangs : {false, true}) {
    SCOPED_TRACE(hangs ? "a call that hangs" : "a slow call");
    World w = world();
    std::optional<std::chrono::milliseconds> delayDuring;
    auto whileSlow = [&w, &delayDuring] {
      delayDuring = w.harness->delayedShow();
      w.harness->requestCloseLater();
    };
    w.startRecording();
    if (hangs) {
      w.hungCall("Version", whileSlow);
    } else {
      w.slowCall("Version", whileSlow);
    }
    w.form->FormCreate();
    EXPECT_EQ(delayDuring, ui::TForm1::kStartupPatience);
    EXPECT_EQ(w.harness->delayedShow(), std::nullopt);
    EXPECT_EQ(w.endNowCalls, hangs ? 1 : 0);
    EXPECT_TRUE(w.form->ending());
    EXPECT_EQ(w.callCount("JedApp.NMultiSelected(0)"), 0);
    EXPECT_TRUE(w.dialogs.boxes.empty());
  }
}

}  // namespace
}  // namespace uitest
