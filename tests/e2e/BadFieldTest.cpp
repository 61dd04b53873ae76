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

// One row of the table below: what is typed, the message it must bring up and where the focus must
// land.
struct BadFieldCase {
  const char* name;
  ArrayKind kind;
  std::vector<FieldText> fields;  // the bad field first, so typing the rest moves the focus away
  const char* message;
  // A pointer to member names an edit without needing a Window, so the table can be built before
  // any window exists.
  QLineEdit* const Window::*focus;  // null: the focus is not moved to an edit
  bool nothingSelected = false;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void PrintTo(const BadFieldCase& c, std::ostream* os) {
  *os << c.name;
}

class BadFieldTest : public ::testing::TestWithParam<BadFieldCase> {};

// Types the case's fields, presses CREATE once, then checks the window first and the editor's
// saved level after the session has closed.
TEST_P(BadFieldTest, ShowsItsMessageAndLeavesTheLevelAlone) {
  const BadFieldCase& c = GetParam();
  nlohmann::json level = loadLevel("three-rooms.json");
  // Emptied before the editor starts, so the comparison at the end is with the level the editor
  // was really given.
  if (c.nothingSelected)
    level["selection"] = {{"sectors", nlohmann::json::array()},
                          {"things", nlohmann::json::array()},
                          {"lights", nlohmann::json::array()}};

  EditorProcess editor(level);
  ASSERT_TRUE(editor.start());
  {
    Session session;
    ASSERT_TRUE(session.open());
    Window& form = session.form();
    enterParameters(session, c.kind, c.fields);
    // A fatal failure inside enterParameters returns only from that function, so it has to be
    // asked for here to stop the test.
    ASSERT_FALSE(HasFatalFailure());

    // Counted after the typing, so that only calls made by the click itself can raise the number.
    const std::size_t callsBefore = editor.calls().size();
    session.click(form.RepButton);

    // Fatal, because the next lines index the first box.
    ASSERT_EQ(session.dialogs().boxes.size(), 1u);
    EXPECT_FALSE(session.dialogs().boxes[0].errorReport);
    EXPECT_EQ(session.dialogs().boxes[0].text, c.message);
    QWidget* focused = QApplication::focusWidget();
    // In LinearOffset "1x" goes into YC1 and then "3" into N1Box, so finding the focus on YC1
    // shows that the click moved it back.
    if (c.focus) {
      EXPECT_EQ(focused, form.*c.focus)
          << "focus on " << (focused ? focused->objectName().toStdString() : "nothing");
    } else {
      // The cast also gives null when nothing has the focus, so this passes for no widget as well
      // as for one that is not an edit.
      EXPECT_EQ(qobject_cast<QLineEdit*>(focused), nullptr);
    }
    EXPECT_EQ(form.RepButton->text().toStdString(), "CREATE");
    EXPECT_FALSE(form.ending());
    EXPECT_EQ(editor.calls().size(), callsBefore) << "the editor was called after the release";
    session.close();
  }
  nlohmann::json saved;
  ASSERT_TRUE(editor.stop(saved));
  // Compared as a whole with the level sent at the start, so a change to any part of it fails the
  // case, not only an added copy.
  EXPECT_TRUE(sameJson(saved, level));
}

// clang-format off
const std::vector<BadFieldCase> kBadFields = {
    {"LinearCopyNumber", ArrayKind::Linear, {{&Window::N1Box, "2.5"}, {&Window::XC1, "64"}},
     "INVALID COPY NUMBER FOR U", &Window::N1Box},
    {"LinearOffset", ArrayKind::Linear, {{&Window::YC1, "1x"}, {&Window::N1Box, "3"}},
     "INVALID U-OFFSET Y COORDINATE", &Window::YC1},
    {"RectangularMinimumV", ArrayKind::Rectangular, {{&Window::N2Box, "0"}, {&Window::N1Box, "2"}},
     "MINIMUM V COPIES IS ONE", &Window::N2Box},
    {"RectangularVOffset", ArrayKind::Rectangular,
     {{&Window::ZC2, "z"}, {&Window::N1Box, "2"}, {&Window::N2Box, "2"}}, "INVALID V-OFFSET Z COORDINATE",
     &Window::ZC2},
    {"CircularCentre", ArrayKind::Circular, {{&Window::XC1, "q"}, {&Window::N1Box, "4"}},
     "INVALID CENTER X COORDINATE", &Window::XC1},
    {"CircularStartAngle", ArrayKind::Circular, {{&Window::SABox, "360.5"}, {&Window::N1Box, "4"}},
     "INVALID START ANGLE", &Window::SABox},
    {"CircularAngleOrder", ArrayKind::Circular,
     {{&Window::SABox, "90"}, {&Window::EABox, "45"}, {&Window::N1Box, "4"}},
     "START ANGLE IS GREATER THAN END ANGLE", &Window::SABox},
    {"NothingSelected", ArrayKind::Linear, {{&Window::N1Box, "3"}, {&Window::XC1, "64"}},
     "NOTHING HAS BEEN MULTISELECTED", nullptr, true},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Fields, BadFieldTest, ::testing::ValuesIn(kBadFields),
                         [](const ::testing::TestParamInfo<BadFieldCase>& param) {
                           // Becomes part of the test's name, so each name in the table must be
                           // unique and made of letters, digits or underscores.
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace e2e
