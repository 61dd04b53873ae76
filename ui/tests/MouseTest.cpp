/*
 * Drives the window with mouse and keyboard events and checks what reaches the form's commands.
 * Events enter through the platform window, so Qt picks the receiver from the point and from the
 * grab that a press begins. The effects are read from the shared ArrayType, the fields shown, and
 * the boxes and addresses kept by the fakes. A left release belongs to the control that was
 * pressed, while a right or middle release counts for the control under the pointer. The locale
 * test sends its event to the application and calls the command directly.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWindow>
#include <QtTest/QTest>

#include "Fakes.h"
#include "ui/qt/TypeButton.h"

namespace {

using uitest::inWindow;
using uitest::Window;

// A shown, exposed window and its platform window, to drive the mouse through.
struct ShownWindow : Window {
  QWindow* handle = nullptr;
  ShownWindow() {
    form->ShowBoxes();  // the linear layout of start-up, without an editor
    form->show();
    // An EXPECT because the ASSERT macros return from the function, which a constructor does not
    // allow.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // Read after show(), since a widget has no platform window before one is created for it. The
    // form keeps ownership.
    handle = form->windowHandle();
  }
  // The widget only supplies the point, its centre in window coordinates; Qt decides who receives
  // the event.
  void press(Qt::MouseButton b, const QWidget* over) {
    QTest::mousePress(handle, b, {}, inWindow(over));
  }
  void release(Qt::MouseButton b, const QWidget* over) {
    QTest::mouseRelease(handle, b, {}, inWindow(over));
  }
  void releaseAt(Qt::MouseButton b, QPoint at) { QTest::mouseRelease(handle, b, {}, at); }
  void moveTo(const QWidget* over) { QTest::mouseMove(handle, inWindow(over)); }
  // Three signs of the circular layout together: an angle field shown, the caption changed and a V
  // offset hidden.
  bool circularShown() const {
    return !form->SABox->isHidden() && form->C1Text->text() == "CENTER" && form->XC2->isHidden();
  }
};

const QPoint kEmptySpot(158, 150);

TEST(MouseRelease, LeftClickOnATypeButtonAppliesItsLayoutBeforeItIsPressed) {
  ShownWindow w;
  std::vector<std::int32_t> typeWhenToggled;
  QObject::connect(w.form->GridButton, &QAbstractButton::toggled, [&](bool on) {
    // Only the switch to checked is recorded, along with the array type in force at that moment.
    if (on) typeWhenToggled.push_back(w.state.ArrayType);
  });
  w.press(Qt::LeftButton, w.form->GridButton);
  // The press alone must change nothing; the release does the work.
  EXPECT_EQ(w.state.ArrayType, 1);
  w.release(Qt::LeftButton, w.form->GridButton);
  EXPECT_EQ(w.state.ArrayType, 2);
  EXPECT_TRUE(w.form->GridButton->isChecked());
  EXPECT_FALSE(w.form->LineButton->isChecked());
  // One entry of 2 proves two things: the button was checked once, and the state already held the
  // new type by then.
  EXPECT_EQ(typeWhenToggled, std::vector<std::int32_t>{2});
  EXPECT_FALSE(w.form->N2Box->isHidden());
}

TEST(MouseRelease, LeftPressDraggedOffArcButtonStillAppliesCircular) {
  ShownWindow w;
  w.press(Qt::LeftButton, w.form->ArcButton);
  w.moveTo(w.form->XC1);
  // The press grabbed the mouse for ArcButton, so it receives this release although the pointer is
  // over XC1. Qt does not count a release outside the button as a click, so the layout changes
  // while LineButton stays checked.
  w.release(Qt::LeftButton, w.form->XC1);
  EXPECT_EQ(w.state.ArrayType, 3);
  EXPECT_TRUE(w.circularShown());
  EXPECT_TRUE(w.form->LineButton->isChecked());
  EXPECT_FALSE(w.form->ArcButton->isChecked());
}

TEST(MouseRelease, LeftPressElsewhereReleasedOverArcButtonDoesNothing) {
  ShownWindow w;
  // This press makes the form the grabber, so the release over ArcButton never reaches the button.
  QTest::mousePress(w.handle, Qt::LeftButton, {}, kEmptySpot);
  w.moveTo(w.form->ArcButton);
  w.release(Qt::LeftButton, w.form->ArcButton);
  EXPECT_EQ(w.state.ArrayType, 1);
  EXPECT_TRUE(w.form->SABox->isHidden());
}

TEST(MouseRelease, RightOrMiddleReleaseOverArcButtonAppliesCircularWithoutPressingIt) {
  struct Case {
    Qt::MouseButton button;
    bool pressOnButton;
  };
  for (const Case& c : {Case{Qt::RightButton, true}, Case{Qt::MiddleButton, true},
                        Case{Qt::RightButton, false}, Case{Qt::MiddleButton, false}}) {
    // Right is 2 and middle is 4 in Qt, so a right press on the button reads 21 and a middle press
    // elsewhere 40.
    SCOPED_TRACE(int(c.button) * 10 + c.pressOnButton);
    ShownWindow w;
    if (c.pressOnButton) {
      w.press(c.button, w.form->ArcButton);
    } else {
      QTest::mousePress(w.handle, c.button, {}, kEmptySpot);
    }
    // The same outcome is expected wherever the press was, so here the place of the release
    // decides and not the grab.
    w.release(c.button, w.form->ArcButton);
    EXPECT_EQ(w.state.ArrayType, 3);
    EXPECT_TRUE(w.circularShown());
    // Qt buttons are checked by the left button only, so the layout and the checked button differ
    // afterwards.
    EXPECT_TRUE(w.form->LineButton->isChecked());
    EXPECT_FALSE(w.form->ArcButton->isChecked());
  }
}

TEST(MouseRelease, RightPressOnArcButtonReleasedOffItDoesNothing) {
  ShownWindow w;
  w.press(Qt::RightButton, w.form->ArcButton);
  w.releaseAt(Qt::RightButton, kEmptySpot);
  EXPECT_EQ(w.state.ArrayType, 1);
  EXPECT_TRUE(w.form->SABox->isHidden());
}

// Nothing is selected, so a release that reaches the command shows the first
// check's message; one that does not shows nothing.
TEST(MouseRelease, RepButtonRunsOnEveryReleaseRuleAndNeverFromTheKeyboard) {
  struct Case {
    const char* what;
    Qt::MouseButton button;
    bool pressOn;    // pressed on RepButton, else on an empty spot
    bool releaseOn;  // released over RepButton, else on an empty spot
    bool runs;
  };
  // clang-format off
  const Case cases[] = {
      {"left click", Qt::LeftButton, true, true, true},
      {"left dragged off", Qt::LeftButton, true, false, true},
      {"left dragged on", Qt::LeftButton, false, true, false},
      {"right over it", Qt::RightButton, true, true, true},
      {"right pressed elsewhere", Qt::RightButton, false, true, true},
      {"right dragged off", Qt::RightButton, true, false, false},
      {"middle over it", Qt::MiddleButton, true, true, true},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new window for each case starts with no boxes, so the count below belongs to this case
    // alone.
    ShownWindow w;
    if (c.pressOn)
      w.press(c.button, w.form->RepButton);
    else
      QTest::mousePress(w.handle, c.button, {}, kEmptySpot);
    if (c.releaseOn)
      w.release(c.button, w.form->RepButton);
    else
      w.releaseAt(c.button, kEmptySpot);
    // Stops before boxes[0] is read when no box came.
    ASSERT_EQ(w.dialogs.boxes.size(), c.runs ? 1u : 0u);
    if (c.runs) {
      EXPECT_EQ(w.dialogs.boxes[0].text, "NOTHING HAS BEEN MULTISELECTED");
    }
    EXPECT_FALSE(w.form->RepButton->isDown());
    EXPECT_EQ(w.form->RepButton->text(), "CREATE");
  }

  ShownWindow w;
  QApplication::setActiveWindow(w.form.get());
  // A widget has the keyboard focus only in the active window, so hasFocus() below would fail
  // without this wait.
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.form.get()));
  w.form->RepButton->setFocus();
  ASSERT_TRUE(w.form->RepButton->hasFocus());
  // Space on a focused button is a click to Qt, so this shows that the command does not hang on
  // the click.
  for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter})
    QTest::keyClick(w.form->RepButton, key);
  EXPECT_TRUE(w.dialogs.boxes.empty());
  EXPECT_EQ(w.form->RepButton->text(), "CREATE");
}

TEST(MouseRelease, FailedCheckMovesTheFocusToTheFieldAfterTheBox) {
  ShownWindow w;
  QApplication::setActiveWindow(w.form.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.form.get()));
  // One thing gets past the check for an empty selection, so the copy number is the first to fail.
  w.state.NumTH = 1;  // a snapshot with one thing
  w.form->N1Box->setText("x");
  w.press(Qt::LeftButton, w.form->RepButton);
  w.release(Qt::LeftButton, w.form->RepButton);
  ASSERT_EQ(w.dialogs.boxes.size(), 1u);
  EXPECT_EQ(w.dialogs.boxes[0].text, "INVALID COPY NUMBER FOR U");
  // The fake notes the focus while the box is up, which shows that the field gets it only after
  // the box is closed.
  EXPECT_NE(w.dialogs.boxes[0].focusDuring, w.form->N1Box);
  EXPECT_TRUE(w.form->N1Box->hasFocus());
  EXPECT_EQ(w.form->RepButton->text(), "CREATE");
}

TEST(MouseRelease, DoubleClickOnTheLogoOpensTheMakersAddressQuietly) {
  // Both answers of the shell are tried, since a refusal must not raise a box either.
  for (bool shellAnswer : {true, false}) {
    ShownWindow w;
    w.shell.answer = shellAnswer;
    QTest::mouseDClick(w.handle, Qt::LeftButton, {}, inWindow(w.form->BrumoLinkPic));
    // A double click contains two presses and releases, yet the address is opened only once.
    EXPECT_EQ(w.shell.opened, std::vector<std::string>{"https://brumo.example/zimbrel"});
    EXPECT_TRUE(w.dialogs.boxes.empty());
  }
  ShownWindow w;
  QTest::mouseClick(w.handle, Qt::LeftButton, {}, inWindow(w.form->BrumoLinkPic));
  EXPECT_TRUE(w.shell.opened.empty());
}

// A window whose platform locale is whatever the test says.
class LocaleForm : public ui::TForm1 {
 public:
  using ui::TForm1::TForm1;
  QString point;

 protected:
  QString localeDecimalPoint() const override { return point; }
};

TEST(Locale, TheSeparatorIsReadAgainOnALocaleChangeAndUsedByTheChecks) {
  Window w;
  // A second form on the same state and runtime. Declared after w, it is destroyed first, while
  // the runtime is still up.
  LocaleForm form(w.state, w.runtime, w.dialogs, w.shell);
  struct Case {
    QString point;
    std::string separator;
  };
  // An empty separator falls back to a point. U+066B is the two bytes D9 AB in UTF-8, so a
  // separator may be longer than one char. The comma comes last again to stay in force for the
  // checks below.
  for (const Case& c : {Case{QStringLiteral(","), ","}, Case{QString(), "."},
                        Case{QString(QChar(0x066B)), "\xD9\xAB"}, Case{QStringLiteral(","), ","}}) {
    SCOPED_TRACE(c.separator);
    form.point = c.point;
    // As the platform announces a change of the regional settings.
    QEvent change(QEvent::LocaleChange);
    // Sent to the application object and not to the form, and handled before the call returns.
    QCoreApplication::sendEvent(QCoreApplication::instance(), &change);
    EXPECT_EQ(form.decimalSeparator(), c.separator);
  }

  // The CREATE checks read with the separator now in force: "1,5" is a
  // number, so the check after it is the one that fails.
  w.state.NumTH = 1;
  form.XC1->setText("1,5");
  form.YC1->setText("x");
  form.RepButtonMouseUp();
  ASSERT_EQ(w.dialogs.boxes.size(), 1u);
  EXPECT_EQ(w.dialogs.boxes[0].text, "INVALID U-OFFSET Y COORDINATE");
  // The first coordinate was stored before the second failed. 1.5 is exact in binary, so plain
  // equality will do.
  EXPECT_EQ(w.state.Vec1.X, 1.5);
}

}  // namespace
