// The release rules of the type buttons and RepButton, the CREATE command
// with its checks, the logo and the user's locale, for any view.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "World.h"

namespace uitest {
namespace {

using ui::Control;
using ui::MouseButton;

bool circularShown(const World& w) {
  return w.shown(Control::SABox) && w.text(Control::C1Text) == "CENTER" && !w.shown(Control::XC2);
}

TEST_P(Behaviour, LeftClickOnATypeButtonAppliesItsLayoutBeforeItIsPressed) {
  World w = world();
  ASSERT_TRUE(w.open());
  w.harness->press(MouseButton::Left, Control::GridButton);
  EXPECT_EQ(w.state.ArrayType, 1);
  w.harness->release(MouseButton::Left, Control::GridButton);
  EXPECT_EQ(w.state.ArrayType, 2);
  EXPECT_TRUE(w.harness->view().checked(Control::GridButton));
  EXPECT_FALSE(w.harness->view().checked(Control::LineButton));
  EXPECT_TRUE(w.shown(Control::N2Box));
}

// A left release belongs to the control the press began on; a right or
// middle release to the control under the pointer. Only a left click moves
// the held button, so layout and held button may disagree.
TEST_P(Behaviour, TypeButtonReleaseRules) {
  struct Case {
    const char* what;
    MouseButton button;
    std::optional<Control> pressOn, releaseOver;
    bool circular;
  };
  // clang-format off
  const Case cases[] = {
      {"left dragged off", MouseButton::Left, Control::ArcButton, Control::XC1, true},
      {"left dragged on", MouseButton::Left, std::nullopt, Control::ArcButton, false},
      {"left dragged on from another button", MouseButton::Left, Control::GridButton, Control::ArcButton, false},
      {"right over it", MouseButton::Right, Control::ArcButton, Control::ArcButton, true},
      {"middle over it", MouseButton::Middle, Control::ArcButton, Control::ArcButton, true},
      {"right pressed elsewhere", MouseButton::Right, std::nullopt, Control::ArcButton, true},
      {"middle pressed elsewhere", MouseButton::Middle, std::nullopt, Control::ArcButton, true},
      {"right dragged off", MouseButton::Right, Control::ArcButton, std::nullopt, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w = world();
    ASSERT_TRUE(w.open());
    w.harness->press(c.button, c.pressOn);
    w.harness->release(c.button, c.releaseOver);
    EXPECT_EQ(w.state.ArrayType, c.circular ? 3 : c.pressOn == Control::GridButton ? 2 : 1);
    EXPECT_EQ(circularShown(w), c.circular);
    EXPECT_TRUE(w.harness->view().checked(Control::LineButton));
    EXPECT_FALSE(w.harness->view().checked(Control::ArcButton));
  }
}

// Nothing is selected, so a release that reaches the command shows the first
// check's message; one that does not shows nothing.
TEST_P(Behaviour, RepButtonRunsOnEveryReleaseRuleAndNeverFromTheKeyboard) {
  struct Case {
    const char* what;
    MouseButton button;
    bool pressOn;    // pressed on RepButton, else on an empty spot
    bool releaseOn;  // released over RepButton, else on an empty spot
    bool runs;
  };
  // clang-format off
  const Case cases[] = {
      {"left click", MouseButton::Left, true, true, true},
      {"left dragged off", MouseButton::Left, true, false, true},
      {"left dragged on", MouseButton::Left, false, true, false},
      {"right over it", MouseButton::Right, true, true, true},
      {"right pressed elsewhere", MouseButton::Right, false, true, true},
      {"right dragged off", MouseButton::Right, true, false, false},
      {"middle over it", MouseButton::Middle, true, true, true},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w = world();
    ASSERT_TRUE(w.open());
    const auto on = [&](bool yes) {
      return yes ? std::optional(Control::RepButton) : std::nullopt;
    };
    w.harness->press(c.button, on(c.pressOn));
    w.harness->release(c.button, on(c.releaseOn));
    ASSERT_EQ(w.dialogs.boxes.size(), c.runs ? 1u : 0u);
    if (c.runs) {
      EXPECT_EQ(w.dialogs.boxes[0].text, "NOTHING HAS BEEN MULTISELECTED");
    }
    EXPECT_FALSE(w.harness->looksPressed(Control::RepButton));
    EXPECT_EQ(w.text(Control::RepButton), "CREATE");
  }

  World w = world();
  ASSERT_TRUE(w.open());
  for (ui::ActivationKey key : {ui::ActivationKey::Space, ui::ActivationKey::Enter})
    w.harness->key(Control::RepButton, key);
  EXPECT_TRUE(w.dialogs.boxes.empty());
  EXPECT_EQ(w.text(Control::RepButton), "CREATE");
}

// A failed check shows its message, then puts the focus on the field with
// its text selected; the caption stays "CREATE" and nothing reaches the
// editor. Every check that names a field is here, in every layout it runs
// in, so each field's entry of the focus map is seen through the view.
TEST_P(Behaviour, FailedCheckShowsItsMessageThenFocusesTheField) {
  struct Field {
    Control edit;
    const char* text;
  };
  struct Case {
    Control typeButton;
    std::vector<Field> fields;
    const char* message;
    Control focus;
  };
  // clang-format off
  const Case cases[] = {
      {Control::LineButton, {{Control::N1Box, "2.5"}}, "INVALID COPY NUMBER FOR U", Control::N1Box},
      {Control::LineButton, {{Control::N1Box, "0"}}, "MINIMUM U COPIES IS ONE", Control::N1Box},
      {Control::LineButton, {{Control::N1Box, "3"}, {Control::XC1, "x"}}, "INVALID U-OFFSET X COORDINATE", Control::XC1},
      {Control::LineButton, {{Control::N1Box, "3"}, {Control::YC1, "1x"}}, "INVALID U-OFFSET Y COORDINATE", Control::YC1},
      {Control::LineButton, {{Control::N1Box, "3"}, {Control::ZC1, "-"}}, "INVALID U-OFFSET Z COORDINATE", Control::ZC1},
      {Control::GridButton, {{Control::N1Box, "2"}, {Control::N2Box, "1.5"}}, "INVALID COPY NUMBER FOR V", Control::N2Box},
      {Control::GridButton, {{Control::N1Box, "2"}, {Control::N2Box, "0"}}, "MINIMUM V COPIES IS ONE", Control::N2Box},
      {Control::GridButton, {{Control::N1Box, "2"}, {Control::ZC1, "z"}}, "INVALID U-OFFSET Z COORDINATE", Control::ZC1},
      {Control::GridButton, {{Control::N1Box, "2"}, {Control::XC2, "x"}}, "INVALID V-OFFSET X COORDINATE", Control::XC2},
      {Control::GridButton, {{Control::N1Box, "2"}, {Control::YC2, "y"}}, "INVALID V-OFFSET Y COORDINATE", Control::YC2},
      {Control::GridButton, {{Control::N1Box, "2"}, {Control::ZC2, "z"}}, "INVALID V-OFFSET Z COORDINATE", Control::ZC2},
      {Control::ArcButton, {{Control::N1Box, "0"}}, "MINIMUM U COPIES IS ONE", Control::N1Box},
      {Control::ArcButton, {{Control::N1Box, "4"}, {Control::XC1, "q"}}, "INVALID CENTER X COORDINATE", Control::XC1},
      {Control::ArcButton, {{Control::N1Box, "4"}, {Control::YC1, "q"}}, "INVALID CENTER Y COORDINATE", Control::YC1},
      {Control::ArcButton, {{Control::N1Box, "4"}, {Control::ZC1, "q"}}, "INVALID CENTER Z COORDINATE", Control::ZC1},
      {Control::ArcButton, {{Control::N1Box, "4"}, {Control::SABox, "360.5"}}, "INVALID START ANGLE", Control::SABox},
      {Control::ArcButton, {{Control::N1Box, "4"}, {Control::EABox, "360.5"}}, "INVALID END ANGLE", Control::EABox},
      {Control::ArcButton, {{Control::N1Box, "4"}, {Control::SABox, "90"}, {Control::EABox, "45"}},
       "START ANGLE IS GREATER THAN END ANGLE", Control::SABox},
  };
  // clang-format on
  // Every edit a check reads is one of the table's targets.
  const Control edits[] = {Control::N1Box, Control::N2Box, Control::XC1, Control::YC1,
                           Control::ZC1,   Control::XC2,   Control::YC2, Control::ZC2,
                           Control::SABox, Control::EABox};
  for (const Control edit : edits) {
    EXPECT_TRUE(std::any_of(std::begin(cases), std::end(cases),
                            [&](const Case& c) { return c.focus == edit; }))
        << ui::spec(edit).name << " is no case's focus";
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(ui::spec(c.typeButton).name) + ": " + c.message);
    World w = world();
    w.addThings(1);
    w.selectAll(3, {0});
    ASSERT_TRUE(w.open());
    w.click(c.typeButton);
    for (const Field& f : c.fields) w.harness->type(f.edit, f.text);
    const long calls = w.editor->callCount();
    w.click(Control::RepButton);
    ASSERT_EQ(w.dialogs.boxes.size(), 1u);
    EXPECT_FALSE(w.dialogs.boxes[0].errorReport);
    EXPECT_EQ(w.dialogs.boxes[0].text, c.message);
    // Only once the box is closed.
    EXPECT_NE(w.dialogs.boxes[0].focusDuring, c.focus);
    EXPECT_EQ(w.harness->focused(), c.focus);
    EXPECT_TRUE(w.harness->wholeTextSelected(c.focus));
    EXPECT_EQ(w.text(Control::RepButton), "CREATE");
    EXPECT_EQ(w.editor->callCount(), calls);
    EXPECT_FALSE(w.form->ending());
  }
}

TEST_P(Behaviour, NothingSelectedMovesNoFocus) {
  World w = world();
  ASSERT_TRUE(w.open());
  w.click(Control::RepButton);
  ASSERT_EQ(w.dialogs.boxes.size(), 1u);
  EXPECT_EQ(w.dialogs.boxes[0].text, "NOTHING HAS BEEN MULTISELECTED");
  EXPECT_EQ(w.harness->focused(), w.dialogs.boxes[0].focusDuring);
}

TEST_P(Behaviour, ALinearRunCopiesShowsProgressThenDoneEndsTheProgram) {
  World w = world();
  w.addThings(1);
  w.selectAll(3, {0});
  ASSERT_TRUE(w.open());
  w.harness->type(Control::N1Box, "3");
  w.harness->type(Control::XC1, "64");
  w.click(Control::RepButton);
  ASSERT_TRUE(w.dialogs.boxes.empty()) << w.dialogs.boxes[0].text;
  EXPECT_EQ(w.text(Control::RepButton), "DONE");
  EXPECT_FALSE(w.shown(Control::PBar));
  EXPECT_EQ(w.harness->view().progressMaximum(Control::PBar), 3);
  EXPECT_EQ(w.harness->view().progressPosition(Control::PBar), 2);
  ASSERT_EQ(w.editor->things().size(), 3u);
  EXPECT_EQ(w.editor->things()[1].position[0], 64.0);
  EXPECT_EQ(w.editor->things()[2].position[0], 128.0);
  EXPECT_FALSE(w.form->ending());
  // A right release ends it as well as a left one.
  w.clickWith(MouseButton::Right, Control::RepButton);
  EXPECT_TRUE(w.form->ending());
  EXPECT_TRUE(w.harness->quitRequested());
  EXPECT_EQ(w.editor->things().size(), 3u);
}

TEST_P(Behaviour, AFailedRunLeavesWaitAndTheButtonDead) {
  World w = world();
  w.addThings(1);
  w.selectAll(3, {0});
  ASSERT_TRUE(w.open());
  w.harness->type(Control::N1Box, "2");
  w.editor->setFailAt(w.editor->callCount() + 3);
  w.click(Control::RepButton);
  ASSERT_EQ(w.dialogs.boxes.size(), 1u);
  EXPECT_TRUE(w.dialogs.boxes[0].errorReport);
  EXPECT_EQ(w.text(Control::RepButton), "WAIT");
  EXPECT_TRUE(w.shown(Control::PBar));
  const long calls = w.editor->callCount();
  w.click(Control::RepButton);
  EXPECT_EQ(w.editor->callCount(), calls);
  EXPECT_EQ(w.dialogs.boxes.size(), 1u);
  EXPECT_FALSE(w.form->ending());
  EXPECT_FALSE(w.harness->quitRequested());
}

TEST_P(Behaviour, DoubleClickOnTheLogoOpensTheMakersAddressQuietly) {
  for (bool shellAnswer : {true, false}) {
    World w = world();
    ASSERT_TRUE(w.open());
    w.shell.answer = shellAnswer;
    w.harness->doubleClick(Control::BrumoLinkPic);
    EXPECT_EQ(w.shell.opened, std::vector<std::string>{"https://brumo.example/zimbrel"});
    EXPECT_TRUE(w.dialogs.boxes.empty());
  }
  World w = world();
  ASSERT_TRUE(w.open());
  w.click(Control::BrumoLinkPic);
  w.harness->doubleClick(Control::OptionsText);
  EXPECT_TRUE(w.shell.opened.empty());
}

TEST_P(Behaviour, TheSeparatorIsReadAgainOnALocaleChangeAndUsedByTheChecks) {
  World w = world();
  ASSERT_TRUE(w.open());
  struct Case {
    std::string platform, separator;
  };
  for (const Case& c :
       {Case{",", ","}, Case{"", "."}, Case{"\xD9\xAB", "\xD9\xAB"}, Case{",", ","}}) {
    SCOPED_TRACE(c.separator);
    w.harness->changeLocale(c.platform);
    EXPECT_EQ(w.form->decimalSeparator(), c.separator);
  }
  // The CREATE checks read with the separator now in force: "1,5" is a
  // number, so the check after it is the one that fails.
  w.state.NumTH = 1;
  w.harness->type(Control::XC1, "1,5");
  w.harness->type(Control::YC1, "x");
  w.click(Control::RepButton);
  ASSERT_EQ(w.dialogs.boxes.size(), 1u);
  EXPECT_EQ(w.dialogs.boxes[0].text, "INVALID U-OFFSET Y COORDINATE");
  EXPECT_EQ(w.state.Vec1.X, 1.5);
}

}  // namespace
}  // namespace uitest
