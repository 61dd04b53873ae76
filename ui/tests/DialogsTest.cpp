/*
 * Checks the boxes that QtDialogs::build() makes: their parts, their size and place on the screen,
 * and the keys that close them. The boxes are examined unshown where possible. Where the frame or
 * the keyboard matters they are opened with show(), which returns at once, so the test can go on
 * while the box is up.
 */
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QtTest/QTest>
#include <string>

#include "ui/qt/QtDialogs.h"

namespace {

using ui::QtDialogs;

TEST(QtDialogs, MessageHasTitleTextAndNoIconReportHasTheStopIcon) {
  struct Case {
    QtDialogs::Kind kind;
    bool icon;
  };
  for (const Case& c :
       {Case{QtDialogs::Kind::Message, false}, Case{QtDialogs::Kind::ErrorReport, true}}) {
    SCOPED_TRACE(c.icon);
    auto box = QtDialogs::build("NOTHING HAS BEEN MULTISELECTED", c.kind);
    EXPECT_EQ(box->windowTitle(), "Zimbrel");
    EXPECT_TRUE(box->isModal());
    auto* text = box->findChild<QLabel*>("Text");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "NOTHING HAS BEEN MULTISELECTED");
    auto* icon = box->findChild<QLabel*>("Icon");
    EXPECT_EQ(icon != nullptr, c.icon);
    if (icon) {
      EXPECT_FALSE(icon->pixmap().isNull());
    }
    const auto buttons = box->findChildren<QPushButton*>();
    // Asserted, not expected, because front() below needs a button to be there.
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_TRUE(buttons.front()->isDefault());
  }
}

TEST(QtDialogs, LongTextWrapsAtHalfTheScreenAndTheBoxIsCentred) {
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  // Two long texts: one without a space to break at, and one of 120 words. The short one shows
  // that the limits hold without wrapping too.
  const std::string longText(400, 'W');
  std::string words;
  for (int i = 0; i < 120; ++i) words += "WORD ";
  for (const std::string& text : {longText, words, std::string("SHORT")}) {
    auto box = QtDialogs::build(text, QtDialogs::Kind::Message, screen);
    auto* label = box->findChild<QLabel*>("Text");
    EXPECT_TRUE(label->wordWrap());
    EXPECT_EQ(label->maximumWidth(), screen->geometry().width() / 2);
    EXPECT_LE(label->width(), screen->geometry().width() / 2);
    const QPoint off = box->geometry().center() - screen->geometry().center();
    // Halving odd sizes rounds, so a small offset is allowed: 1 across and 1 down adds up to 2 and
    // passes, 2 and 1 does not.
    EXPECT_LE(off.manhattanLength(), 2) << off.x() << "," << off.y();
  }
  auto wide = QtDialogs::build(words, QtDialogs::Kind::Message, screen);
  // The 600 characters must take more than two lines' height, which shows that the text really
  // wraps and is not just cut at the width.
  EXPECT_GT(wide->findChild<QLabel*>("Text")->height(),
            wide->findChild<QLabel*>("Text")->fontMetrics().height() * 2);
}

// A description of 100 KB, or of thousands of lines, is shortened for the
// box, so that the box with its title bar and OK button lies inside the work
// area.
TEST(QtDialogs, AHugeReportFitsTheWorkArea) {
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  std::string lines;
  for (int i = 0; i < 5000; ++i) lines += "line " + std::to_string(i) + "\n";
  for (const std::string& text : {std::string(100 * 1024, 'x'), lines}) {
    auto box = QtDialogs::build(text, QtDialogs::Kind::ErrorReport, screen);
    // Shown first, because the frame with its title bar is known only once the window is on
    // screen.
    box->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    const QRect area = screen->availableGeometry();
    EXPECT_TRUE(area.contains(box->frameGeometry())) << box->frameGeometry().height();
    const QPushButton* ok = box->findChild<QPushButton*>();
    EXPECT_TRUE(area.contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size())));
    // The last character is an ellipsis, the sign that the text was shortened.
    EXPECT_TRUE(box->findChild<QLabel*>("Text")->text().endsWith(QChar(0x2026)));
  }
}

TEST(QtDialogs, EnterAndEscBothCloseTheBox) {
  // Return is the main key and Enter the keypad's. Each key gets a new box, as the one before is
  // closed by then.
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
    SCOPED_TRACE(key);
    auto box = QtDialogs::build("REQUIRES VERSION 8.5 OR HIGHER", QtDialogs::Kind::Message);
    box->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    // The key goes to the button; Esc, which a button does not use, passes on to the dialog.
    QTest::keyClick(box->findChild<QPushButton*>(), key);
    EXPECT_FALSE(box->isVisible());
  }
}

}  // namespace
