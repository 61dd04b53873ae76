// The window's start state, the array-type layouts and the tab chain, for
// any view.
#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "World.h"

namespace uitest {
namespace {

using ui::Control;

// One flag for each group of controls that a layout switches together, plus the caption over the
// first coordinate fields. The defaulted comparison lets a test check a whole layout with one
// EXPECT_EQ.
struct Shown {
  bool n2, v2, circular, rotate;
  std::string c1;
  bool operator==(const Shown&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Shown;
// without it a failed comparison would print the raw bytes of the struct.
void PrintTo(const Shown& s, std::ostream* os) {
  *os << "{N2 " << s.n2 << ", V offsets " << s.v2 << ", angles " << s.circular << ", rotate "
      << s.rotate << ", C1Text \"" << s.c1 << "\"}";
}

// What the layout shows; each group must be shown or hidden as a whole.
Shown layoutOf(const World& w) {
  // True if all the controls are in the given state. all(cs, false) is not the opposite of all(cs,
  // true): both are false for a mixed group.
  auto all = [&](std::initializer_list<Control> cs, bool shown) {
    for (Control c : cs) {
      if (w.shown(c) != shown) return false;
    }
    return true;
  };
  // With VText shown and N2Box hidden, both calls of all() return false and the test fails here.
  // The lambda returns a value, so it needs EXPECT: a fatal ASSERT can only be used where the
  // return type is void.
  auto group = [&](std::initializer_list<Control> cs) {
    const bool on = all(cs, true);
    EXPECT_TRUE(on || all(cs, false)) << "a group is half shown";
    return on;
  };
  Shown s{};
  s.n2 = group({Control::VText, Control::N2Box});
  s.v2 = group({Control::C2Text, Control::X2Text, Control::Y2Text, Control::Z2Text, Control::XC2,
                Control::YC2, Control::ZC2});
  s.circular = group({Control::SAText, Control::EAText, Control::SABox, Control::EABox});
  s.rotate = group({Control::RotateCheckBox, Control::RotateText});
  // The fields under this caption stay in all layouts, and the caption alone tells whether they
  // hold offsets or a center.
  s.c1 = w.text(Control::C1Text);
  // Never touched by the layout.
  for (Control c : {Control::N1Box, Control::XC1, Control::C1Text, Control::RepButton})
    EXPECT_TRUE(w.shown(c)) << ui::spec(c).name;
  return s;
}

// Neither open() nor FormCreate is called, so these are the values the window has before start-up
// touches it.
TEST_P(Behaviour, StartTextsAndStates) {
  World w = world();
  struct Case {
    Control control;
    const char* text;
  };
  for (const Case& c :
       {Case{Control::SectorText, "0 SECTORS"}, Case{Control::ThingText, "0 THINGS"},
        Case{Control::LightText, "0 LIGHTS"}, Case{Control::OptionsText, "ARRAY TYPE"},
        Case{Control::NumText, "NUMBER OF COPIES"}, Case{Control::UText, "U"},
        Case{Control::C1Text, "U OFFSETS"}, Case{Control::C2Text, "V OFFSETS"},
        Case{Control::SAText, "START ANGLE"}, Case{Control::EAText, "END ANGLE"},
        Case{Control::RotateText, "ROTATE THINGS"}, Case{Control::N1Box, "1"},
        Case{Control::N2Box, "1"}, Case{Control::XC1, "0"}, Case{Control::ZC2, "0"},
        Case{Control::SABox, "0"}, Case{Control::EABox, "360"},
        Case{Control::ClearAllButton, "CLEAR ALL"}, Case{Control::RepButton, "CREATE"}}) {
    EXPECT_EQ(w.text(c.control), c.text) << ui::spec(c.control).name;
  }
  const ui::View& v = w.harness->view();
  EXPECT_TRUE(v.checked(Control::RotateCheckBox));
  EXPECT_TRUE(v.checked(Control::LineButton));
  EXPECT_FALSE(v.checked(Control::GridButton));
  EXPECT_FALSE(v.checked(Control::ArcButton));
  EXPECT_FALSE(w.shown(Control::PBar));
  EXPECT_EQ(v.progressMaximum(Control::PBar), 100);
  EXPECT_EQ(v.progressPosition(Control::PBar), 0);
  EXPECT_FALSE(w.shown(Control::AdjoinSCList));
  EXPECT_FALSE(w.shown(Control::AdjoinSFList));
  // Nine empty cells are three rows of three columns, the size from which the sector grid grows.
  EXPECT_EQ(w.cells(Control::SGrid), std::vector<std::string>(9));
}

// Each type is tried with and without things, because the count matters in one place only: the
// rotate option appears for type 3 with things, and for no other pair.
TEST_P(Behaviour, EachArrayTypeShowsItsFields) {
  struct Case {
    std::int32_t type;
    std::int32_t things;
    Shown shown;
  };
  // clang-format off
  const Case cases[] = {
      {1, 0, {false, false, false, false, "U OFFSETS"}}, {1, 2, {false, false, false, false, "U OFFSETS"}},
      {2, 0, {true, true, false, false, "U OFFSETS"}},   {2, 2, {true, true, false, false, "U OFFSETS"}},
      {3, 0, {false, false, true, false, "CENTER"}},     {3, 2, {false, false, true, true, "CENTER"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Puts both inputs in one number: type 3 with 2 things is traced as 32.
    SCOPED_TRACE(c.type * 10 + c.things);
    World w = world();
    // ShowBoxes works from the shared state, so the count can be set here without selecting
    // anything in the editor.
    w.state.NumTH = c.things;
    w.state.ArrayType = c.type;
    w.form->ShowBoxes();
    EXPECT_EQ(layoutOf(w), c.shown);
  }
}

TEST_P(Behaviour, AnyOtherArrayTypeChangesNothing) {
  for (std::int32_t before : {1, 2, 3}) {
    for (std::int32_t other : {0, 4, -1, 100}) {
      // The last digits give the other type: 1 followed by 4 is traced as 1004, and 3 followed by
      // -1 as 2999.
      SCOPED_TRACE(before * 1000 + other);
      World w = world();
      w.state.NumTH = 1;
      w.state.ArrayType = before;
      w.form->ShowBoxes();
      // Taken from the window, not from a table, since the rule is that the previous layout stays,
      // whichever it was.
      const Shown expected = layoutOf(w);
      // After type 3 with one thing the rotate option is shown; dropping the count to 0 would hide
      // it if an unknown type still applied that part of the layout.
      w.state.NumTH = before == 3 ? 0 : 1;  // would change the rotate option if it were looked at
      w.state.ArrayType = other;
      w.form->ShowBoxes();
      EXPECT_EQ(layoutOf(w), expected);
    }
  }
}

TEST_P(Behaviour, TypeButtonsSwitchTheLayoutAndHiddenFieldsKeepWhatWasTyped) {
  World w = world();
  ASSERT_TRUE(w.open());
  w.click(Control::GridButton);
  EXPECT_EQ(w.state.ArrayType, 2);
  // The extra parentheses are needed because the preprocessor would split the braced list at its
  // commas into several macro arguments.
  EXPECT_EQ(layoutOf(w), (Shown{true, true, false, false, "U OFFSETS"}));
  w.harness->type(Control::XC2, "12.5");
  w.click(Control::ArcButton);
  EXPECT_EQ(w.state.ArrayType, 3);
  // The rotate option stays hidden here because nothing is selected, so the thing count is 0.
  EXPECT_EQ(layoutOf(w), (Shown{false, false, true, false, "CENTER"}));
  w.click(Control::GridButton);
  // XC2 was hidden by the circular layout in between; a layout may change only visibility, never
  // the text of a field.
  EXPECT_EQ(w.text(Control::XC2), "12.5");
  w.click(Control::LineButton);
  EXPECT_EQ(w.state.ArrayType, 1);
  EXPECT_EQ(layoutOf(w), (Shown{false, false, false, false, "U OFFSETS"}));
}

// The chain is compared as a fixed order, whatever is visible: it holds PBar and the two adjoin
// lists, which start hidden. It does not follow the numbering of the fields, as EABox comes long
// before SABox, and the three type buttons are not in it.
TEST_P(Behaviour, TabWalksTheFixedChain) {
  World w = world();
  const std::vector<Control> expected = {Control::ClearSCMultiButton,
                                         Control::RepButton,
                                         Control::SGrid,
                                         Control::TGrid,
                                         Control::LGrid,
                                         Control::EABox,
                                         Control::XC1,
                                         Control::YC1,
                                         Control::ZC1,
                                         Control::RotateCheckBox,
                                         Control::ClearTHMultiButton,
                                         Control::ClearLTMultiButton,
                                         Control::N1Box,
                                         Control::XC2,
                                         Control::YC2,
                                         Control::ZC2,
                                         Control::N2Box,
                                         Control::SABox,
                                         Control::ClearAllButton,
                                         Control::RefreshButton,
                                         Control::PBar,
                                         Control::AdjoinSCList,
                                         Control::AdjoinSFList};
  EXPECT_EQ(w.harness->tabChain(), expected);
}

}  // namespace
}  // namespace uitest
