/*
 * Carries out the ViewHarness operations on a real Qt view. Input is turned into QTest events:
 * mouse events go to the platform window at a point from pointOf, keys to a widget that is given
 * the focus first. Queries go the other way, from a ui::Control to its widget and then to Qt's own
 * state. show() has to succeed before any mouse input, because the platform window does not exist
 * earlier.
 */
#include "QtHarness.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QTableWidget>
#include <QWindow>
#include <QtTest/QTest>

namespace uitest {
namespace {

Qt::MouseButton qtButton(ui::MouseButton b) {
  switch (b) {
    case ui::MouseButton::Left:
      return Qt::LeftButton;
    case ui::MouseButton::Right:
      return Qt::RightButton;
    case ui::MouseButton::Middle:
      return Qt::MiddleButton;
    // Any further button will do for Other, so it shares the back button below.
    case ui::MouseButton::Other:
      break;
  }
  return Qt::BackButton;
}

}  // namespace

QtHarness::~QtHarness() {
  // Queued calls are posted as MetaCall events. Only those addressed to the application object are
  // dropped; events for other objects stay queued.
  QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
}

::testing::AssertionResult QtHarness::show() {
  view_.show();
  if (!QTest::qWaitForWindowExposed(&view_))
    return ::testing::AssertionFailure() << "window not exposed";
  // Asked for only once the window is exposed; focus and key input depend on the window being
  // active.
  QApplication::setActiveWindow(&view_);
  if (!QTest::qWaitForWindowActive(&view_))
    return ::testing::AssertionFailure() << "window not active";
  return ::testing::AssertionSuccess();
}

bool QtHarness::shown(ui::Control c) const {
  return !view_.widget(c)->isHidden();
}

std::optional<ui::Control> QtHarness::focused() const {
  QWidget* w = QApplication::focusWidget();
  return w ? view_.controlOf(w) : std::nullopt;
}

bool QtHarness::wholeTextSelected(ui::Control edit) const {
  const auto* line = qobject_cast<QLineEdit*>(view_.widget(edit));
  // An empty edit counts as not selected, since its empty selection would otherwise equal its
  // empty text.
  return line && !line->text().isEmpty() && line->selectedText() == line->text();
}

std::string QtHarness::cell(ui::Control grid, int column, int row) const {
  const auto* table = qobject_cast<QTableWidget*>(view_.widget(grid));
  // Qt takes the row first, while this method takes the column first. A cell without an item reads
  // as empty text.
  const QTableWidgetItem* item = table ? table->item(row, column) : nullptr;
  return item ? item->text().toStdString() : std::string();
}

bool QtHarness::looksPressed(ui::Control button) const {
  const auto* b = qobject_cast<QAbstractButton*>(view_.widget(button));
  return b && b->isDown();
}

std::optional<ui::Rgb> QtHarness::background(ui::Control c) const {
  const QWidget* w = view_.widget(c);
  // Without a palette of its own the widget only inherits colours, which is reported as no
  // background.
  if (!w->testAttribute(Qt::WA_SetPalette)) return std::nullopt;
  // rgb() carries alpha in the top byte, and the mask drops it: 0xFFFF0000 becomes 0xFF0000.
  return static_cast<ui::Rgb>(w->palette().color(QPalette::Base).rgb() & 0xFFFFFF);
}

std::vector<ui::Control> QtHarness::tabChain() const {
  std::vector<ui::Control> walked;
  QWidget* first = view_.widget(ui::Control::ClearSCMultiButton);
  QWidget* at = first;
  do {
    // Only the controls themselves: a grid's viewport is part of its grid.
    if (const std::optional<ui::Control> c = view_.controlOf(at);
        c && view_.widget(*c) == at && ui::spec(*c).tab >= 0) {
      walked.push_back(*c);
    }
    // The focus chain is a ring that also holds hidden widgets, so the walk ends back at its first
    // one.
    at = at->nextInFocusChain();
  } while (at != first && walked.size() < 100);
  return walked;
}

QPoint QtHarness::pointOf(std::optional<ui::Control> over) const {
  if (!over) return kEmptySpot;
  const QWidget* w = view_.widget(*over);
  return w->mapTo(&view_, w->rect().center());
}

void QtHarness::press(ui::MouseButton button, std::optional<ui::Control> over) {
  QTest::mousePress(view_.windowHandle(), qtButton(button), {}, pointOf(over));
}

void QtHarness::release(ui::MouseButton button, std::optional<ui::Control> over) {
  // The pointer is moved first, so a drag is seen as movement before the button comes up.
  QTest::mouseMove(view_.windowHandle(), pointOf(over));
  QTest::mouseRelease(view_.windowHandle(), qtButton(button), {}, pointOf(over));
}

void QtHarness::doubleClick(ui::Control over) {
  QTest::mouseDClick(view_.windowHandle(), Qt::LeftButton, {}, pointOf(over));
}

void QtHarness::type(ui::Control edit, const std::string& text) {
  auto* line = qobject_cast<QLineEdit*>(view_.widget(edit));
  line->setFocus(Qt::MouseFocusReason);
  // Old text is selected and deleted by key, so the edit sees the whole change as typing and not
  // as a setText().
  line->selectAll();
  QTest::keyClick(line, Qt::Key_Delete);
  QTest::keyClicks(line, QString::fromStdString(text));
}

void QtHarness::key(ui::Control focusOn, ui::ActivationKey key) {
  QWidget* w = view_.widget(focusOn);
  w->setFocus(Qt::TabFocusReason);
  QTest::keyClick(w, key == ui::ActivationKey::Space ? Qt::Key_Space : Qt::Key_Return);
}

void QtHarness::changeLocale(const std::string& separator) {
  view_.point = QString::fromStdString(separator);
  // As the platform announces a change of the regional settings.
  QEvent change(QEvent::LocaleChange);
  // Sent to the application object and handled before this returns, so the new separator must be
  // in place first.
  QCoreApplication::sendEvent(QCoreApplication::instance(), &change);
}

void QtHarness::requestClose() {
  view_.close();
}

void QtHarness::requestCloseLater() {
  // Where the window system's close of the window ends up.
  QCoreApplication::postEvent(&view_, new QCloseEvent);
}

bool QtHarness::quitRequested() {
  return view_.quitRequests > 0;
}

}  // namespace uitest
