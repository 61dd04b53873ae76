// A bad field, entered through the window, stops CREATE before anything
// reaches the editor: one box with the field's message, the focus on the
// field, the caption unchanged, and the editor's level as it was.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/Harness.h"
#include "tests/e2e/LevelChecks.h"

namespace e2e {
namespace {

using ui::TForm1;

struct BadFieldCase {
  const char* name;
  ArrayKind kind;
  std::vector<FieldText> fields;  // the bad field first, so typing the rest moves the focus away
  const char* message;
  QLineEdit* TForm1::*focus;  // null: the focus is not moved to an edit
  bool nothingSelected = false;
};

void PrintTo(const BadFieldCase& c, std::ostream* os) {
  *os << c.name;
}

class BadFieldTest : public ::testing::TestWithParam<BadFieldCase> {};

TEST_P(BadFieldTest, ShowsItsMessageAndLeavesTheLevelAlone) {
  const BadFieldCase& c = GetParam();
  nlohmann::json level = loadLevel("three-rooms.json");
  if (c.nothingSelected)
    level["selection"] = {{"sectors", nlohmann::json::array()},
                          {"things", nlohmann::json::array()},
                          {"lights", nlohmann::json::array()}};

  EditorProcess editor(level);
  ASSERT_TRUE(editor.start());
  {
    Session session;
    ASSERT_TRUE(session.open());
    TForm1& form = session.form();
    enterParameters(session, c.kind, c.fields);
    ASSERT_FALSE(HasFatalFailure());

    const std::size_t callsBefore = editor.calls().size();
    session.click(form.RepButton);

    ASSERT_EQ(session.dialogs().boxes.size(), 1u);
    EXPECT_FALSE(session.dialogs().boxes[0].errorReport);
    EXPECT_EQ(session.dialogs().boxes[0].text, c.message);
    QWidget* focused = QApplication::focusWidget();
    if (c.focus) {
      EXPECT_EQ(focused, form.*c.focus)
          << "focus on " << (focused ? focused->objectName().toStdString() : "nothing");
    } else {
      EXPECT_EQ(qobject_cast<QLineEdit*>(focused), nullptr);
    }
    EXPECT_EQ(form.RepButton->text().toStdString(), "CREATE");
    EXPECT_FALSE(form.ending());
    EXPECT_EQ(editor.calls().size(), callsBefore) << "the editor was called after the release";
    session.close();
  }
  nlohmann::json saved;
  ASSERT_TRUE(editor.stop(saved));
  EXPECT_TRUE(sameJson(saved, level));
}

// clang-format off
const std::vector<BadFieldCase> kBadFields = {
    {"LinearCopyNumber", ArrayKind::Linear, {{&TForm1::N1Box, "2.5"}, {&TForm1::XC1, "64"}},
     "INVALID COPY NUMBER FOR U", &TForm1::N1Box},
    {"LinearOffset", ArrayKind::Linear, {{&TForm1::YC1, "1x"}, {&TForm1::N1Box, "3"}},
     "INVALID U-OFFSET Y COORDINATE", &TForm1::YC1},
    {"RectangularMinimumV", ArrayKind::Rectangular, {{&TForm1::N2Box, "0"}, {&TForm1::N1Box, "2"}},
     "MINIMUM V COPIES IS ONE", &TForm1::N2Box},
    {"RectangularVOffset", ArrayKind::Rectangular,
     {{&TForm1::ZC2, "z"}, {&TForm1::N1Box, "2"}, {&TForm1::N2Box, "2"}}, "INVALID V-OFFSET Z COORDINATE",
     &TForm1::ZC2},
    {"CircularCentre", ArrayKind::Circular, {{&TForm1::XC1, "q"}, {&TForm1::N1Box, "4"}},
     "INVALID CENTER X COORDINATE", &TForm1::XC1},
    {"CircularStartAngle", ArrayKind::Circular, {{&TForm1::SABox, "360.5"}, {&TForm1::N1Box, "4"}},
     "INVALID START ANGLE", &TForm1::SABox},
    {"CircularAngleOrder", ArrayKind::Circular,
     {{&TForm1::SABox, "90"}, {&TForm1::EABox, "45"}, {&TForm1::N1Box, "4"}},
     "START ANGLE IS GREATER THAN END ANGLE", &TForm1::SABox},
    {"NothingSelected", ArrayKind::Linear, {{&TForm1::N1Box, "3"}, {&TForm1::XC1, "64"}},
     "NOTHING HAS BEEN MULTISELECTED", nullptr, true},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Fields, BadFieldTest, ::testing::ValuesIn(kBadFields),
                         [](const ::testing::TestParamInfo<BadFieldCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace e2e
