/*
 * Drives FormCreate through start-up and checks where it stops: getting the editor object, reading
 * its version, setting the start state and layout, then taking the first snapshot. A failure in
 * the first two steps shows one box and sets ending(), and running the event loop then has to
 * return 0. A failure in the snapshot shows a report but leaves the window open. Message boxes and
 * editor calls are recorded, so the tests can check both what the user saw and how far start-up
 * got.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPalette>
#include <QProgressBar>
#include <QTimer>

#include "EditorWindow.h"

namespace {

using uitest::EditorWindow;

// The posted quit request ends a loop as soon as it starts; the fallback
// timer only keeps a missing request from hanging the test.
int runLoopOnce() {
  QTimer fallback;
  fallback.setSingleShot(true);
  // 99 differs from the 0 the callers expect, so a missing quit request fails their comparison
  // after ten seconds instead of blocking.
  QObject::connect(&fallback, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  fallback.start(10000);
  return QCoreApplication::exec();
}

// No editor, or a creation that fails in any way: the user gets the start
// message and the program ends.
TEST(Startup, NoEditorGivesOneMessageAndEndsTheProgram) {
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
    uitest::Window w;
    // A null factory leaves the class unregistered, which is the first case; the others register
    // one that fails when it is called.
    if (c.factory) w.runtime.registerClass("JED.App", c.factory);
    w.form->FormCreate();
    ASSERT_EQ(w.dialogs.boxes.size(), 1u);
    EXPECT_FALSE(w.dialogs.boxes[0].errorReport);
    EXPECT_EQ(w.dialogs.boxes[0].text, "START JED (v8.5+) BEFORE USE");
    EXPECT_TRUE(w.form->ending());
    EXPECT_FALSE(w.state.HostApp.valid());
    EXPECT_EQ(runLoopOnce(), 0);
  }
}

// The same digits 0.845 are refused as a double and accepted as text, so text must not be turned
// into a double before the comparison. Likewise true is refused although the integer 1 passes: a
// boolean must not be read as a number.
TEST(Startup, VersionGate) {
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
      {"false", host::Variant(false), false},
      {"null", host::Variant::null(), false},
      {"empty", host::Variant(), false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EditorWindow w;
    w.editor->version() = c.version;
    w.startRecording();
    w.form->FormCreate();
    if (c.accepted) {
      EXPECT_TRUE(w.dialogs.boxes.empty());
      EXPECT_FALSE(w.form->ending());
      // The version read is one call; more than one shows that start-up went on to the snapshot,
      // which leaves the map mode at 5.
      EXPECT_GT(w.calls().size(), 1u);
      EXPECT_EQ(w.editor->mapMode(), 5);
    } else {
      ASSERT_EQ(w.dialogs.boxes.size(), 1u);
      EXPECT_FALSE(w.dialogs.boxes[0].errorReport);
      EXPECT_EQ(w.dialogs.boxes[0].text, "REQUIRES VERSION 8.5 OR HIGHER");
      // A refused editor is asked for nothing beyond its version, so its map mode and selection
      // stay untouched.
      EXPECT_EQ(w.calls(), std::vector<std::string>{"JedApp.Version"});
      EXPECT_TRUE(w.form->ending());
    }
  }
  EditorWindow refused;
  refused.editor->version() = host::Variant(0.84);
  refused.form->FormCreate();
  EXPECT_EQ(runLoopOnce(), 0);
}

TEST(Startup, AFailingVersionReadIsReportedAndEndsTheProgram) {
  EditorWindow w;
  w.startRecording();
  // The version read is the first editor call, so failing call 1 hits exactly that read.
  w.editor->setFailAt(1);
  w.form->FormCreate();
  ASSERT_EQ(w.dialogs.boxes.size(), 1u);
  EXPECT_TRUE(w.dialogs.boxes[0].errorReport);
  EXPECT_NE(w.dialogs.boxes[0].text.find("Version"), std::string::npos);
  EXPECT_EQ(w.calls().size(), 1u);
  EXPECT_TRUE(w.form->ending());
  EXPECT_EQ(runLoopOnce(), 0);
}

TEST(Startup, AcceptedEditorSetsTheStartState) {
  EditorWindow w;
  // Both values differ from the start state, so the checks below can only pass if FormCreate
  // resets them: the axis to (0, 0, 1) and the type to 1.
  w.state.Axis = engine::Point3{1.0, 2.0, 3.0};
  w.state.ArrayType = 3;
  w.form->FormCreate();
  ASSERT_TRUE(w.dialogs.boxes.empty());
  EXPECT_TRUE(w.state.HostApp.valid());
  EXPECT_EQ(w.state.Axis.X, 0.0);
  EXPECT_EQ(w.state.Axis.Y, 0.0);
  EXPECT_EQ(w.state.Axis.Z, 1.0);
  EXPECT_EQ(w.state.ArrayType, 1);
  // isHidden reads the widget's own flag, so it works even if the parent window is not on screen,
  // where isVisible would be false for all children.
  EXPECT_TRUE(w.form->SABox->isHidden());
  EXPECT_TRUE(w.form->XC2->isHidden());
  EXPECT_TRUE(w.form->RotateCheckBox->isHidden());
  EXPECT_EQ(w.form->PBar->palette().color(QPalette::Base), QColor(Qt::white));
  EXPECT_EQ(w.editor->mapMode(), 5);
  EXPECT_FALSE(w.form->ending());
}

// A failure in the first snapshot is an ordinary failed call: reported, and
// the window is still usable.
TEST(Startup, AFailingFirstSnapshotIsReportedAndTheWindowStays) {
  EditorWindow w;
  w.editor->setFailAt(2);  // the first MapMode write
  w.form->FormCreate();
  ASSERT_EQ(w.dialogs.boxes.size(), 1u);
  EXPECT_TRUE(w.dialogs.boxes[0].errorReport);
  EXPECT_FALSE(w.form->ending());
  EXPECT_TRUE(w.form->SABox->isHidden());  // the layout came first
  // Only call 2 was set to fail, so this snapshot succeeds and the box count stays at one.
  w.form->RefreshButtonClick();
  EXPECT_EQ(w.dialogs.boxes.size(), 1u);
}

}  // namespace
