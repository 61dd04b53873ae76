// Whole arrays made from the window against the stand-in editor running as
// its own process; the level it saves afterwards is the result.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/Harness.h"
#include "tests/e2e/LevelChecks.h"

namespace e2e {
namespace {

struct ArrayCase {
  const char* name;
  ArrayKind kind;
  std::vector<FieldText> fields;
  bool mots = false;
  bool uncheckRotate = false;
  std::vector<Placement> positions;
};

void PrintTo(const ArrayCase& c, std::ostream* os) {
  *os << c.name;
}

// The fixture: rooms 0 and 1 selected and adjoined through one wall, room 1
// also adjoined to the unselected room 2; thing 0 (yaw 10) and light 0
// selected, thing 1 and light 1 not.
constexpr const char* kLevel = "three-rooms.json";

class ArrayTest : public ::testing::TestWithParam<ArrayCase> {};

TEST_P(ArrayTest, CopiesLandInTheEditorsLevel) {
  const ArrayCase& c = GetParam();
  nlohmann::json level = loadLevel(kLevel);
  level["mots"] = c.mots;

  EditorProcess editor(level);
  ASSERT_TRUE(editor.start());
  {
    Session session;
    ASSERT_TRUE(session.open());
    Window& form = session.form();
    // The first snapshot: two sectors with one adjoin pair each way.
    EXPECT_EQ(form.SectorText->text().toStdString(), "2 SECTORS");
    EXPECT_EQ(form.ThingText->text().toStdString(), "1 THING");
    EXPECT_EQ(form.LightText->text().toStdString(), "1 LIGHT");
    EXPECT_EQ(form.adjoinPairCount(), 2);

    enterParameters(session, c.kind, c.fields);
    ASSERT_FALSE(HasFatalFailure());
    if (c.uncheckRotate) {
      ASSERT_TRUE(form.RotateCheckBox->isVisible());
      session.click(form.RotateCheckBox);
      ASSERT_FALSE(form.RotateCheckBox->isChecked());
    }

    session.click(form.RepButton);
    for (const auto& box : session.dialogs().boxes) ADD_FAILURE() << "box shown: " << box.text;
    EXPECT_EQ(form.RepButton->text().toStdString(), "DONE");
    EXPECT_FALSE(form.PBar->isVisible());
    EXPECT_FALSE(form.ending());

    // A release on "DONE" ends the program: the running loop stops.
    EXPECT_TRUE(loopEndsAfter([&] { session.click(form.RepButton); }));
    EXPECT_TRUE(form.ending());
    session.close();
  }
  nlohmann::json saved;
  ASSERT_TRUE(editor.stop(saved));
  expectArray(level, saved, {c.positions, !c.uncheckRotate, c.mots});
}

// clang-format off
const std::vector<ArrayCase> kArrays = {
    {"LinearThreeCopies",
     ArrayKind::Linear,
     {{&Window::N1Box, "3"}, {&Window::XC1, "64"}, {&Window::YC1, "0"}, {&Window::ZC1, "0"}},
     false,
     false,
     {shiftBy(64, 0, 0), shiftBy(128, 0, 0)}},
    {"LinearObliqueMots",
     ArrayKind::Linear,
     {{&Window::N1Box, "2"}, {&Window::XC1, "-0.5"}, {&Window::YC1, " 32.25 "}, {&Window::ZC1, "1e1"}},
     true,
     false,
     {shiftBy(-0.5, 32.25, 10)}},
    // The V column first, then each U step with its V steps.
    {"RectangularTwoByTwo",
     ArrayKind::Rectangular,
     {{&Window::N1Box, "2"},
      {&Window::N2Box, "2"},
      {&Window::XC1, "64"},
      {&Window::YC1, "0"},
      {&Window::ZC1, "0"},
      {&Window::XC2, "0"},
      {&Window::YC2, "64"},
      {&Window::ZC2, "0"}},
     false,
     false,
     {shiftBy(0, 64, 0), shiftBy(64, 0, 0), shiftBy(64, 64, 0)}},
    // A full turn stops one step short of 360; yaw 10 turns to 100, 190, 280.
    {"CircularFullTurn",
     ArrayKind::Circular,
     {{&Window::N1Box, "4"},
      {&Window::XC1, "0"},
      {&Window::YC1, "0"},
      {&Window::ZC1, "0"},
      {&Window::SABox, "0"},
      {&Window::EABox, "360"}},
     true,
     false,
     {turnBy(90), turnBy(180), turnBy(270)}},
    // A start angle above 0 adds a copy at the start angle; a partial arc
    // ends on the end angle. Things keep their yaw with the option off.
    {"CircularArcOffCentreNoRotate",
     ArrayKind::Circular,
     {{&Window::N1Box, "3"},
      {&Window::XC1, "50"},
      {&Window::YC1, "-20.5"},
      {&Window::ZC1, "2"},
      {&Window::SABox, "45"},
      {&Window::EABox, "180"}},
     false,
     true,
     {turnBy(45, {50, -20.5, 2}), turnBy(112.5, {50, -20.5, 2}), turnBy(180, {50, -20.5, 2})}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Arrays, ArrayTest, ::testing::ValuesIn(kArrays),
                         [](const ::testing::TestParamInfo<ArrayCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace e2e
