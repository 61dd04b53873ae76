// Start-up: the editor's creation and version gate, the start state and the
// first snapshot, for any view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "World.h"
#include "host/HostError.h"
#include "host/Waiting.h"

namespace uitest {
namespace {

using ui::Control;

// No editor, or a creation that fails in any way: the user gets the start
// message and the program ends.
TEST_P(Behaviour, NoEditorGivesOneMessageAndEndsTheProgram) {
  struct Case {
    const char* what;
    host::ObjectRef (*factory)();
  };
  // clang-format off
  const Case cases[] = {
      {"nothing registered", nullptr},
      {"host error", []() -> host::ObjectRef { throw host::HostError("server refused"); }},
      {"no object", []() -> host::ObjectRef { return nullptr; }},
      {"not a std::exception", []() -> host::ObjectRef { throw 42; }},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w = world(World::Editor::None);
    if (c.factory) w.runtime.registerClass("JED.App", c.factory);
    w.form->FormCreate();
    ASSERT_EQ(w.dialogs.boxes.size(), 1u);
    EXPECT_FALSE(w.dialogs.boxes[0].errorReport);
    EXPECT_EQ(w.dialogs.boxes[0].text, "START JED (v8.5+) BEFORE USE");
    EXPECT_TRUE(w.form->ending());
    EXPECT_FALSE(w.state.HostApp.valid());
    EXPECT_TRUE(w.harness->quitRequested());
  }
}

TEST_P(Behaviour, VersionGate) {
  struct Case {
    const char* what;
    host::Variant version;
    bool accepted;
  };
  // clang-format off
  const Case cases[] = {
      {"0.84", host::Variant(0.84), false},
      {"0.85", host::Variant(0.85), true},
      {"the double nearest 0.845", host::Variant(0.845), false},
      {"text 0.845", host::Variant("0.845"), true},
      {"text 0.84", host::Variant("0.84"), false},
      {"integer 1", host::Variant(std::int32_t{1}), true},
      {"true", host::Variant(true), false},
      {"null", host::Variant::null(), false},
      {"empty", host::Variant(), false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w = world();
    w.editor->version() = c.version;
    w.startRecording();
    w.form->FormCreate();
    if (c.accepted) {
      EXPECT_TRUE(w.dialogs.boxes.empty());
      EXPECT_FALSE(w.form->ending());
      EXPECT_GT(w.calls().size(), 1u);
      EXPECT_EQ(w.editor->mapMode(), 5);
    } else {
      ASSERT_EQ(w.dialogs.boxes.size(), 1u);
      EXPECT_FALSE(w.dialogs.boxes[0].errorReport);
      EXPECT_EQ(w.dialogs.boxes[0].text, "REQUIRES VERSION 8.5 OR HIGHER");
      EXPECT_EQ(w.calls(), std::vector<std::string>{"JedApp.Version"});
      EXPECT_TRUE(w.form->ending());
      // Ended before the start state: the bar keeps its default ground.
      EXPECT_EQ(w.harness->background(Control::PBar), std::nullopt);
    }
  }
}

TEST_P(Behaviour, AFailingVersionReadIsReportedAndEndsTheProgram) {
  World w = world();
  w.startRecording();
  w.editor->setFailAt(1);
  w.form->FormCreate();
  ASSERT_EQ(w.dialogs.boxes.size(), 1u);
  EXPECT_TRUE(w.dialogs.boxes[0].errorReport);
  EXPECT_NE(w.dialogs.boxes[0].text.find("Version"), std::string::npos);
  EXPECT_EQ(w.calls().size(), 1u);
  EXPECT_TRUE(w.form->ending());
  EXPECT_TRUE(w.harness->quitRequested());
}

TEST_P(Behaviour, AcceptedEditorSetsTheStartState) {
  World w = world();
  w.addThings(1);
  w.selectAll(3, {0});
  w.state.Axis = engine::Point3{1.0, 2.0, 3.0};
  w.state.ArrayType = 3;
  w.form->FormCreate();
  ASSERT_TRUE(w.dialogs.boxes.empty());
  EXPECT_TRUE(w.state.HostApp.valid());
  EXPECT_EQ(w.state.Axis.X, 0.0);
  EXPECT_EQ(w.state.Axis.Y, 0.0);
  EXPECT_EQ(w.state.Axis.Z, 1.0);
  EXPECT_EQ(w.state.ArrayType, 1);
  EXPECT_FALSE(w.shown(Control::SABox));
  EXPECT_FALSE(w.shown(Control::XC2));
  EXPECT_FALSE(w.shown(Control::RotateCheckBox));  // linear, though a thing is selected
  EXPECT_EQ(w.harness->background(Control::PBar), ui::kWhite);
  EXPECT_EQ(w.text(Control::ThingText), "1 THING");
  EXPECT_EQ(w.editor->mapMode(), 5);
  EXPECT_FALSE(w.form->ending());
}

// A failure in the first snapshot is an ordinary failed call: reported, and
// the window is still usable.
TEST_P(Behaviour, AFailingFirstSnapshotIsReportedAndTheWindowStays) {
  World w = world();
  w.editor->setFailAt(2);  // the first MapMode write
  w.form->FormCreate();
  ASSERT_EQ(w.dialogs.boxes.size(), 1u);
  EXPECT_TRUE(w.dialogs.boxes[0].errorReport);
  EXPECT_FALSE(w.form->ending());
  EXPECT_FALSE(w.shown(Control::SABox));  // the layout came first
  ASSERT_TRUE(w.harness->show());
  w.click(Control::RefreshButton);
  EXPECT_EQ(w.dialogs.boxes.size(), 1u);
  EXPECT_FALSE(w.harness->quitRequested());
}

// What the user sees of the layout: the fields shown and the first point's
// label, as one line to compare.
std::string layoutSeen(const World& w) {
  std::string seen;
  for (Control c : {Control::VText, Control::N2Box, Control::C2Text, Control::X2Text,
                    Control::Y2Text, Control::Z2Text, Control::XC2, Control::YC2, Control::ZC2,
                    Control::SAText, Control::EAText, Control::SABox, Control::EABox,
                    Control::RotateCheckBox, Control::RotateText, Control::XC1, Control::N1Box}) {
    if (w.shown(c)) seen += std::string(ui::spec(c).name) + " ";
  }
  return seen + "| " + w.text(Control::C1Text) + " | " + w.text(Control::N1Box) + " " +
         w.text(Control::XC1) + " " + w.text(Control::EABox) + " | " + w.text(Control::SectorText);
}

// The linear layout with the start texts, as the window is first shown.
const char* const kStartLayout = "XC1 N1Box | U OFFSETS | 1 0 360 | 0 SECTORS";

// The window may be shown while start-up still waits on the editor, in the
// making of its object or in a call: it is in the start state then already,
// not showing every layout's fields at once.
TEST_P(Behaviour, TheWindowIsInTheStartStateWhileStartUpWaits) {
  {
    SCOPED_TRACE("a slow Version");
    World w = world();
    std::string seen;
    w.slowCall("Version", [&] { seen = layoutSeen(w); });
    w.form->FormCreate();
    EXPECT_EQ(seen, kStartLayout);
    EXPECT_EQ(layoutSeen(w), kStartLayout);
  }
  {
    SCOPED_TRACE("a slow creation");
    World w = world(World::Editor::None);
    std::string seen;
    auto inner = w.editor;
    w.runtime.registerClass("JED.App", [&w, &seen, inner]() -> host::ObjectRef {
      w.form->whileWaiting(host::kWaitSlice);
      seen = layoutSeen(w);
      return inner->application();
    });
    w.form->FormCreate();
    EXPECT_EQ(seen, kStartLayout);
    EXPECT_TRUE(w.dialogs.boxes.empty());
  }
}

// Input made while start-up waits runs once start-up is through, as input
// during any handler does; where start-up ends the program it is dropped.
TEST_P(Behaviour, InputWhileStartUpWaitsRunsAfterItOrNotAtAll) {
  {
    SCOPED_TRACE("accepted");
    World w = world();
    w.slowCall("Version", [&w] {
      // The window has shown itself by now.
      ASSERT_TRUE(w.harness->show());
      w.click(Control::GridButton);
    });
    w.form->FormCreate();
    EXPECT_TRUE(w.dialogs.boxes.empty());
    EXPECT_EQ(w.state.ArrayType, 2);
    EXPECT_TRUE(w.shown(Control::XC2));
    EXPECT_TRUE(w.shown(Control::N2Box));
  }
  {
    SCOPED_TRACE("too old");
    World w = world();
    w.editor->version() = host::Variant(0.84);
    w.slowCall("Version", [&w] {
      ASSERT_TRUE(w.harness->show());
      w.click(Control::GridButton);
      w.click(Control::RefreshButton);
    });
    w.startRecording();
    w.form->FormCreate();
    ASSERT_EQ(w.dialogs.boxes.size(), 1u);
    EXPECT_EQ(w.dialogs.boxes[0].text, "REQUIRES VERSION 8.5 OR HIGHER");
    EXPECT_EQ(w.calls(), std::vector<std::string>{"JedApp.Version"});
    EXPECT_NE(w.state.ArrayType, 2);
    EXPECT_TRUE(w.harness->quitRequested());
  }
}

}  // namespace
}  // namespace uitest
