#include "ui/qt/QtView.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QToolTip>
#include <QWindow>

#include "ui/qt/QtPictures.h"
#include "ui/qt/TypeButton.h"
#include "ui/qt/UserLocale.h"

namespace ui {
namespace {

// Red is in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: 0xFF8000 gives 255, 128, 0.
QColor qColour(Rgb rgb) {
  return QColor(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                static_cast<int>(rgb & 0xFF));
}

// The length comes from the view, so the text needs no terminating zero. The bytes are read as
// UTF-8.
QString qText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The window's font; where its face is missing, the nearest bold sans face at
// the same pixel height.
QFont windowFont() {
  QFont font;
  font.setFamilies(QStringList{QString::fromUtf8(kWindow.fontFace), "Liberation Sans",
                               "Nimbus Sans", "Arial", "Helvetica", "DejaVu Sans"});
  font.setStyleHint(QFont::SansSerif);
  // Pixels, not points: the controls have fixed rectangles, so the text height must not follow the
  // screen's DPI setting.
  font.setPixelSize(kWindow.fontPixels);
  font.setBold(kWindow.fontBold);
  return font;
}

// Changes one role in a copy of the widget's palette and sets it back, which leaves the other
// roles as they were.
void setColour(QWidget* w, QPalette::ColorRole role, const QColor& colour) {
  QPalette p = w->palette();
  p.setColor(role, colour);
  w->setPalette(p);
}

MouseButton mouseButton(Qt::MouseButton b) {
  switch (b) {
    case Qt::LeftButton:
      return MouseButton::Left;
    case Qt::RightButton:
      return MouseButton::Right;
    case Qt::MiddleButton:
      return MouseButton::Middle;
    default:
      return MouseButton::Other;
  }
}

// The keys with which a focused push button activates.
std::optional<ActivationKey> activationKey(int key) {
  // Return and the keypad's Enter count as one key. Nothing is returned for other keys, which
  // eventFilter() then lets through.
  switch (key) {
    case Qt::Key_Space:
    case Qt::Key_Select:
      return ActivationKey::Space;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return ActivationKey::Enter;
    default:
      return std::nullopt;
  }
}

QTableWidget* makeGrid(QWidget* parent) {
  auto* grid = new QTableWidget(kGridStartRows, kGridColumns, parent);
  grid->horizontalHeader()->hide();
  grid->verticalHeader()->hide();
  // The low minimum comes before the sizes, since the style's own minimum could otherwise enlarge
  // rows or columns smaller than it.
  grid->horizontalHeader()->setMinimumSectionSize(1);
  grid->verticalHeader()->setMinimumSectionSize(1);
  grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  grid->horizontalHeader()->setDefaultSectionSize(kGridColumnWidth);
  // The default height also serves the rows that setGridRowCount() adds later; the loop below
  // reaches only the starting rows.
  grid->verticalHeader()->setDefaultSectionSize(kGridRowHeight);
  for (int c = 0; c < kGridColumns; ++c) grid->setColumnWidth(c, kGridColumnWidth);
  for (int r = 0; r < kGridStartRows; ++r) grid->setRowHeight(r, kGridRowHeight);
  grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grid->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setSelectionMode(QAbstractItemView::NoSelection);
  // Tab moves on to the next control instead of from cell to cell.
  grid->setTabKeyNavigation(false);
  grid->setWordWrap(false);
  return grid;
}

template <class W>
W* as(QWidget* w) {
  // The cast is unchecked: the control's kind in the table must match W.
  return static_cast<W*>(w);
}

}  // namespace

QtView::QtView()
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QString::fromUtf8(kWindow.caption));
  setWindowIcon(applicationQIcon());
  setFont(windowFont());
  // The window's own hint; only LineButton, which has none, shows it.
  setToolTip(QString::fromUtf8(kWindow.hint));
  move(kWindow.left, kWindow.top);
  resize(kWindow.clientWidth, kWindow.clientHeight);
  // The controls come first, because createTabOrder() looks them up in widgets_.
  createControls();
  createTabOrder();
  delayedShow_.setSingleShot(true);
  // The window may have been shown by other means while the timer ran; then there is nothing left
  // to do.
  connect(&delayedShow_, &QTimer::timeout, this, [this] {
    if (!isVisible()) show();
  });
}

QtView::~QtView() = default;

void QtView::createControls() {
  const QColor windowText = QApplication::palette().color(QPalette::WindowText);
  auto ink = [&](Ink i) {
    switch (i) {
      case Ink::Yellow:
        return qColour(kYellow);
      case Ink::Black:
        return qColour(kBlack);
      case Ink::WindowText:
        break;
    }
    return windowText;
  };

  typeGroup_ = new QButtonGroup(this);
  typeGroup_->setObjectName(QStringLiteral("TypeGroup"));
  typeGroup_->setExclusive(true);
  // Made in table order, so later controls lie on top of earlier ones.
  for (const ControlSpec& c : kControls) {
    QWidget* w = nullptr;
    const QString text = QString::fromUtf8(c.text);
    switch (c.kind) {
      case ControlKind::Label: {
        auto* label = new QLabel(text, this);
        label->setAlignment((c.align == Align::Right ? Qt::AlignRight : Qt::AlignLeft) |
                            Qt::AlignTop);
        setColour(label, QPalette::WindowText, ink(c.ink));
        w = label;
        break;
      }
      case ControlKind::PushButton: {
        auto* button = new QPushButton(text, this);
        setColour(button, QPalette::ButtonText, ink(c.ink));
        button->installEventFilter(this);
        const Control id = c.id;
        connect(button, &QPushButton::clicked, this, [this, id] {
          if (events_) events_->clicked(id);
        });
        w = button;
        break;
      }
      case ControlKind::ToggleButton: {
        auto* button = new TypeButton(c.picture, this);
        typeGroup_->addButton(button, typeGroup_->buttons().size() + 1);
        w = button;
        break;
      }
      case ControlKind::Image: {
        auto* image = new QLabel(this);
        image->setPixmap(makerLogoPixmap());
        image->installEventFilter(new PixelPictureFilter(image));
        image->setCursor(Qt::PointingHandCursor);
        w = image;
        break;
      }
      case ControlKind::Edit: {
        auto* edit = new QLineEdit(text, this);
        setColour(edit, QPalette::Text, ink(c.ink));
        w = edit;
        break;
      }
      case ControlKind::Grid: {
        QTableWidget* grid = makeGrid(this);
        setColour(grid, QPalette::Text, ink(c.ink));
        w = grid;
        break;
      }
      case ControlKind::CheckBox:
        w = new QCheckBox(this);
        break;
      case ControlKind::ProgressBar: {
        auto* bar = new QProgressBar(this);
        bar->setRange(0, kProgressStartMaximum);
        bar->setValue(0);
        bar->setTextVisible(false);
        w = bar;
        break;
      }
      case ControlKind::ListBox:
        w = new QListWidget(this);
        as<QListWidget>(w)->setUniformItemSizes(true);
        break;
    }
    w->setObjectName(QString::fromUtf8(c.name));
    w->setGeometry(c.left, c.top, c.width, c.height);
    if (c.hint) w->setToolTip(QString::fromUtf8(c.hint));
    if (auto* checkable = qobject_cast<QAbstractButton*>(w); checkable && checkable->isCheckable())
      checkable->setChecked(c.checked);
    if (!c.visible) w->hide();
    widgets_[static_cast<std::size_t>(c.id)] = w;
  }
}

void QtView::createTabOrder() {
  // setTabOrder skips widgets that take no focus, yet the progress bar keeps
  // its place in the chain; lend it a policy while the chain is built.
  QWidget* bar = widget(Control::PBar);
  const Qt::FocusPolicy barPolicy = bar->focusPolicy();
  bar->setFocusPolicy(Qt::TabFocus);
  QWidget* previous = nullptr;
  for (Control c : tabOrder()) {
    // Links the controls pair by pair: for A, B, C first A to B, then B to C. The calls must run
    // in this order, as each builds on the chain left by the one before.
    if (previous) QWidget::setTabOrder(previous, widget(c));
    previous = widget(c);
  }
  // Giving the policy back does not move the bar in the chain.
  bar->setFocusPolicy(barPolicy);
}

std::optional<Control> QtView::controlOf(const QWidget* w) const {
  // A control's own children (a grid's viewport and scroll bars) count as it.
  while (w && w->parentWidget() != this) w = w->parentWidget();
  // Either null came in or the walk ran off the top. The window itself ends here too, since it is
  // not its own parent.
  if (!w) return std::nullopt;
  for (std::size_t i = 0; i < widgets_.size(); ++i) {
    if (widgets_[i] == w) return static_cast<Control>(i);
  }
  return std::nullopt;
}

std::optional<Control> QtView::controlAt(QPoint at) const {
  // childAt() finds nothing on the bare window and passes over hidden widgets, and controlOf()
  // turns that null into no control.
  return controlOf(childAt(at));
}

void QtView::setEvents(ViewEvents* events) {
  // The receiver is not owned: it must outlive its use here or be taken off with null, after which
  // input is no longer reported.
  events_ = events;
  if (!events_) return;
  // On this platform the focused button answers Enter as well as Space;
  // whether it does is the core's to say.
  for (const ControlSpec& c : kControls) {
    if (c.kind != ControlKind::PushButton) continue;
    const bool enter = events_->keyActivates(c.id, ActivationKey::Enter);
    // With autoDefault on, a focused QPushButton clicks on Enter. This is settled once for each
    // receiver, while eventFilter() asks again at each key.
    as<QPushButton>(widget(c.id))->setAutoDefault(enter);
    as<QPushButton>(widget(c.id))->setDefault(false);
  }
}

std::string QtView::text(Control c) const {
  QWidget* w = widget(c);
  if (auto* label = qobject_cast<QLabel*>(w)) return label->text().toStdString();
  if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text().toStdString();
  if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text().toStdString();
  // Grids, lists and the progress bar have no single text and give an empty string; setText()
  // leaves them unchanged.
  return {};
}

void QtView::setText(Control c, std::string_view text) {
  QWidget* w = widget(c);
  // The logo is a QLabel as well, so setting a text on it would replace its picture.
  if (auto* label = qobject_cast<QLabel*>(w)) {
    label->setText(qText(text));
  } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    button->setText(qText(text));
  } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    edit->setText(qText(text));
  }
}

void QtView::setVisible(Control c, bool visible) {
  widget(c)->setVisible(visible);
}

bool QtView::checked(Control c) const {
  auto* button = qobject_cast<QAbstractButton*>(widget(c));
  // A control that is not a button counts as unchecked.
  return button && button->isChecked();
}

void QtView::focusWithTextSelected(Control edit) {
  auto* line = as<QLineEdit>(widget(edit));
  line->setFocus(Qt::OtherFocusReason);
  // Selecting comes after the focus, so that taking the focus cannot alter the selection. The next
  // character typed then replaces the whole text.
  line->selectAll();
}

int QtView::gridRowCount(Control grid) const {
  return as<QTableWidget>(widget(grid))->rowCount();
}

void QtView::setGridRowCount(Control grid, int rows) {
  // Fewer rows discard the cells of those cut off. Added rows start without items, which
  // setGridCell() makes on first use.
  as<QTableWidget>(widget(grid))->setRowCount(rows);
}

void QtView::setGridCell(Control grid, int column, int row, std::string_view text) {
  auto* table = as<QTableWidget>(widget(grid));
  // Qt takes the row first, the reverse of this method's parameters. An existing item is reused
  // and keeps its flags.
  if (QTableWidgetItem* item = table->item(row, column)) {
    item->setText(qText(text));
    return;
  }
  auto* item = new QTableWidgetItem(qText(text));
  // Enabled alone, so the cell is drawn normally but can be neither selected nor edited. The table
  // owns the item once it is set.
  item->setFlags(Qt::ItemIsEnabled);
  table->setItem(row, column, item);
}

void QtView::clearList(Control list) {
  as<QListWidget>(widget(list))->clear();
}

void QtView::addListItem(Control list, std::string_view text) {
  auto* item = new QListWidgetItem(qText(text));
  // Only the height matters here. The list takes ownership of the item when it is added.
  item->setSizeHint(QSize(0, kListItemHeight));
  as<QListWidget>(widget(list))->addItem(item);
}

int QtView::listItemCount(Control list) const {
  return as<QListWidget>(widget(list))->count();
}

std::string QtView::listItem(Control list, int row) const {
  // A row outside the list has no item and gives an empty string, just as an item with no text
  // does.
  const QListWidgetItem* item = as<QListWidget>(widget(list))->item(row);
  return item ? item->text().toStdString() : std::string();
}

int QtView::progressMaximum(Control bar) const {
  return as<QProgressBar>(widget(bar))->maximum();
}

void QtView::setProgressMaximum(Control bar, int maximum) {
  // If the current position lies above the new maximum, Qt resets the bar, and progressPosition()
  // then gives -1 until a new position is set.
  as<QProgressBar>(widget(bar))->setMaximum(maximum);
}

int QtView::progressPosition(Control bar) const {
  return as<QProgressBar>(widget(bar))->value();
}

void QtView::setProgressPosition(Control bar, int position) {
  // Qt ignores a value outside the range: with a maximum of 100, position 101 leaves the bar as it
  // was. So a larger maximum must be set before the position that needs it.
  as<QProgressBar>(widget(bar))->setValue(position);
}

void QtView::setBackground(Control c, Rgb colour) {
  QWidget* w = widget(c);
  QPalette p = w->palette();
  // Edits, grids and lists fill with Base, other widgets with Window; setting both spares telling
  // the kinds apart.
  p.setColor(QPalette::Base, qColour(colour));
  p.setColor(QPalette::Window, qColour(colour));
  w->setPalette(p);
}

// repaint() paints before it returns, so a run that blocks the event loop
// still shows each change.
void QtView::paintNow(Control c) {
  QWidget* w = widget(c);
  if (w->isVisible()) {
    w->repaint();
  } else {
    // A hidden control cannot paint itself, so the window repaints the place it covered and the
    // control vanishes at once.
    repaint(w->geometry());
  }
}

QString QtView::localeDecimalPoint() const {
  return userNumericLocale().decimalPoint();
}

std::string QtView::decimalSeparator() const {
  return localeDecimalPoint().toStdString();
}

void QtView::endProgram() {
  // Set before the exit is posted, so that a close arriving in between is accepted rather than
  // reported again. The exit is queued so that it runs from the event loop and not inside this
  // call.
  quitting_ = true;
  // exit(), not quit(): quit() first asks every window to close, and the
  // window leaves its close to the core.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

// Whatever the window system has for the window, but the user's input, which
// stays queued for the loop to deliver once the handler has returned: as if
// the loop were blocked, only the window's close is taken now. Qt's own
// ExcludeUserInputEvents cannot do it: on X it holds the window manager's
// close request back with the input.
void QtView::processPending() {
  holdingInput_ = true;
  QCoreApplication::processEvents();
  holdingInput_ = false;
  // Back in the queue, behind what came before: the loop delivers them once
  // the handler has returned, a later pump holds them again, and a box about
  // to be shown drops them with the rest of the input queued before it.
  for (std::unique_ptr<QEvent>& e : heldInput_) {
    if (filteredWindow_) QCoreApplication::postEvent(filteredWindow_, e.release());
  }
  heldInput_.clear();
}

void QtView::showAfterDelay(std::chrono::milliseconds delay) {
  // Starting a running timer restarts it: after two calls there is one show, timed by the second
  // delay.
  delayedShow_.start(delay);
}

void QtView::cancelDelayedShow() {
  delayedShow_.stop();
}

std::optional<std::chrono::milliseconds> QtView::delayedShow() const {
  if (!delayedShow_.isActive()) return std::nullopt;
  // The full delay as asked for, not what is left: 200 ms into a delay of 500 ms this still gives
  // 500.
  return delayedShow_.intervalAsDuration();
}

bool QtView::eventFilter(QObject* watched, QEvent* e) {
  if (holdingInput_ && watched == filteredWindow_) {
    switch (e->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
        heldInput_.emplace_back(e->clone());
        return true;
      default:
        break;
    }
  }
  if (watched == filteredWindow_) {
    // Seen at the window, before any widget: the core hears of every press
    // and release before a button updates its own state.
    const QEvent::Type type = e->type();
    if (events_ && (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                    type == QEvent::MouseButtonDblClick)) {
      const auto* me = static_cast<QMouseEvent*>(e);
      const std::optional<Control> under = controlAt(me->position().toPoint());
      const MouseButton button = mouseButton(me->button());
      if (type == QEvent::MouseButtonPress) {
        events_->mousePressed(button, under);
      } else if (type == QEvent::MouseButtonRelease) {
        events_->mouseReleased(button, under);
      } else if (button == MouseButton::Left && under) {
        events_->doubleClicked(*under);
      }
    }
    return false;
  }
  if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
    const std::optional<Control> c = controlOf(qobject_cast<QWidget*>(watched));
    const std::optional<ActivationKey> key = activationKey(static_cast<QKeyEvent*>(e)->key());
    if (events_ && c && key && !events_->keyActivates(*c, *key)) return true;
  }
  return QWidget::eventFilter(watched, e);
}

bool QtView::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    // Hints that nobody else took arrive here: those of controls with no
    // hint of their own. One whose hints are on shows the window's own.
    const auto* help = static_cast<QHelpEvent*>(e);
    const std::optional<Control> over = controlAt(help->pos());
    if (over && spec(*over).hints && spec(*over).hint == nullptr) {
      QToolTip::showText(help->globalPos(), toolTip(), this);
    } else {
      QToolTip::hideText();
    }
    // The base class is not called, because it would show the window's own hint wherever the
    // pointer rests.
    return true;
  }
  return QWidget::event(e);
}

void QtView::changeEvent(QEvent* e) {
  if (e->type() == QEvent::LocaleChange && events_) events_->localeChanged();
  QWidget::changeEvent(e);
}

void QtView::closeEvent(QCloseEvent* e) {
  // The core ends the program; the window stays until its owner destroys it.
  if (!events_ || quitting_) {
    QWidget::closeEvent(e);
    return;
  }
  // Refused before the core is told, so the window stays open even if the core does nothing.
  e->ignore();
  events_->closeRequested();
}

void QtView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), qColour(kWindow.background));
}

void QtView::showEvent(QShowEvent* e) {
  // The native window need not exist in the constructor, so the filter is put on here. Showing
  // again finds the same window and changes nothing; if Qt has made a new one, the filter moves to
  // it.
  QWindow* window = windowHandle();
  if (window && window != filteredWindow_) {
    if (filteredWindow_) filteredWindow_->removeEventFilter(this);
    filteredWindow_ = window;
    window->installEventFilter(this);
  }
  QWidget::showEvent(e);
}

}  // namespace ui
