/*
 * Shows a text in a modal box and waits until the user closes it. Both public show functions go
 * through one helper, which first discards waiting input, then builds the box and runs it.
 * Building is separate from running, so a box can also be made for a given screen without being
 * shown.
 */
#include "ui/qt/QtDialogs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include "ui/Brand.h"
#include "ui/ErrorReport.h"

namespace ui {
namespace {

// Takes the input events waiting for the program and drops them: keys
// typed and clicks made while the editor hung were meant for no box, and
// must not answer the one about to be shown.
class QueuedInputDrop : public QObject {
 public:
  // The whole job is done in the constructor. A filter on the application object sees events
  // before their receivers do, and it is removed again before the box exists, so the box gets its
  // own input normally. Other pending events are still delivered, so their handlers can run inside
  // this call.
  QueuedInputDrop() {
    QCoreApplication::instance()->installEventFilter(this);
    QCoreApplication::processEvents();
    QCoreApplication::instance()->removeEventFilter(this);
  }

 protected:
  // Returning true ends the event's delivery; paints, timers and close requests pass through.
  bool eventFilter(QObject*, QEvent* e) override {
    switch (e->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
        return true;
      default:
        return false;
    }
  }
};

void showModal(const std::string& text, QtDialogs::Kind kind) {
  { QueuedInputDrop drop; }
  // The temporary pointer lives until exec() returns and then deletes the box. The result is
  // ignored, so OK and Esc count the same.
  QtDialogs::build(text, kind)->exec();
}

}  // namespace

std::unique_ptr<QDialog> QtDialogs::build(const std::string& text, Kind kind, QScreen* screen) {
  // This can still be null when no screen is present, hence the later tests.
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  auto box =
      std::make_unique<QDialog>(nullptr, Qt::Dialog | Qt::WindowTitleHint |
                                             Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  box->setObjectName(QStringLiteral("MessageBox"));
  box->setWindowTitle(QString::fromUtf8(kApplicationTitle));
  box->setModal(true);
  box->setSizeGripEnabled(false);

  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  if (kind == Kind::ErrorReport) {
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("Icon"));
    const int extent = box->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, box.get());
    icon->setPixmap(box->style()
                        ->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, box.get())
                        .pixmap(extent));
    icon->setAlignment(Qt::AlignTop);
    row->addWidget(icon, 0, Qt::AlignTop);
  }
  auto* label = new QLabel(QString::fromStdString(breakLongWords(boxText(text))));
  label->setObjectName(QStringLiteral("Text"));
  // Characters such as "<" are shown as they are, not read as markup.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  // Wrapped at half the screen's width; shorter texts keep their own width.
  const int wrapWidth = screen ? screen->geometry().width() / 2 : 512;
  label->setMaximumWidth(wrapWidth);
  // A wrapping label may otherwise choose a narrower shape. On a screen 1920 wide the limit is
  // 960: a text 300 wide gets 302, one 1500 wide gets 960 and wraps.
  label->setMinimumWidth(
      qMin(label->fontMetrics().horizontalAdvance(label->text()) + 2, wrapWidth));
  row->addWidget(label, 1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, Qt::Horizontal);
  buttons->setCenterButtons(true);
  QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
  ok->setIcon(QIcon());  // a plain OK, as the platform's own boxes have
  ok->setDefault(true);  // Enter; Esc rejects the dialog, which closes it the same way
  QObject::connect(buttons, &QDialogButtonBox::accepted, box.get(), &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, box.get(), &QDialog::reject);

  auto* column = new QVBoxLayout(box.get());
  column->setSizeConstraint(QLayout::SetFixedSize);
  // The column already belongs to the box, so this makes the box the owner of the icon and label.
  column->addLayout(row);
  column->addWidget(buttons);

  // The size must be settled before the centring below uses it.
  box->adjustSize();
  if (screen) {
    const QRect area = screen->geometry();
    box->move(area.center() - QPoint(box->width() / 2, box->height() / 2));
  }
  return box;
}

void QtDialogs::showMessage(const std::string& text) {
  showModal(text, Kind::Message);
}

void QtDialogs::showErrorReport(const std::string& text) {
  showModal(text, Kind::ErrorReport);
}

}  // namespace ui
