/*
 * Connects Qt to the map core in both directions. Mouse, wheel, key and resize events are
 * converted to the core's points and buttons and handed to core_, which decides what they mean.
 * The core answers through the MapSurface overrides: a cursor change, a signal, a timer or a
 * queued call. Painting runs the same way, with paintEvent wrapping a QPainter in QtMapPainter and
 * letting the core draw through it. The constructor attaches the core last, once the timer it may
 * start is connected.
 */
#include "jedsim/view/LevelView.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QWheelEvent>

namespace jedsim::view {
namespace {

QColor qcolour(Rgba c) {
  return QColor(c.r, c.g, c.b, c.a);
}

QPolygonF qpolygon(const Polygon& corners) {
  QPolygonF out;
  out.reserve(static_cast<qsizetype>(corners.size()));
  for (const Point& p : corners) out << LevelView::qpoint(p);
  return out;
}

// Buttons without a meaning on the map become Other, which MapCore::pressed and released let pass
// without starting or ending a drag.
MapButton buttonOf(Qt::MouseButton b) {
  switch (b) {
    case Qt::LeftButton:
      return MapButton::Left;
    case Qt::MiddleButton:
      return MapButton::Middle;
    case Qt::RightButton:
      return MapButton::Right;
    default:
      return MapButton::Other;
  }
}

// The core's drawing on a QPainter, antialiased.
class QtMapPainter final : public MapPainter {
 public:
  QtMapPainter(QPainter& p, QRect area) : p_(p), area_(area) {
    p_.setRenderHint(QPainter::Antialiasing);
  }

  void fillAll(Rgba colour) override { p_.fillRect(area_, qcolour(colour)); }
  void line(Point a, Point b, Rgba colour, double width, LineStyle style) override {
    // Round caps let solid edges that share an end meet without a notch; flat caps keep dashes
    // from growing into their gaps.
    p_.setPen(style == LineStyle::Dash ? QPen(qcolour(colour), width, Qt::DashLine, Qt::FlatCap)
                                       : QPen(qcolour(colour), width, Qt::SolidLine, Qt::RoundCap));
    p_.drawLine(LevelView::qpoint(a), LevelView::qpoint(b));
  }
  void area(const std::vector<Polygon>& polygons, Rgba fill) override {
    QPainterPath path;
    // One path for all polygons, so a translucent fill is laid down once where they overlap
    // instead of building up. Under the winding rule two overlapping polygons that turn the same
    // way add to 2 and are filled; opposite ones would cancel to 0 and leave a hole.
    path.setFillRule(Qt::WindingFill);
    for (const Polygon& poly : polygons) {
      path.addPolygon(qpolygon(poly));
      path.closeSubpath();
    }
    p_.setPen(Qt::NoPen);
    p_.setBrush(qcolour(fill));
    p_.drawPath(path);
  }
  void polygon(const Polygon& corners, Rgba fill, Rgba outline, double width) override {
    p_.setBrush(qcolour(fill));
    p_.setPen(QPen(qcolour(outline), width));
    p_.drawPolygon(qpolygon(corners));
  }
  void circle(Point centre, double radius, Rgba fill, Rgba outline, double width) override {
    if (fill.a == 0)
      p_.setBrush(Qt::NoBrush);
    else
      p_.setBrush(qcolour(fill));
    p_.setPen(QPen(qcolour(outline), width));
    p_.drawEllipse(LevelView::qpoint(centre), radius, radius);
  }
  void rectangle(Point a, Point b, Rgba fill, Rgba outline, double width,
                 LineStyle style) override {
    p_.setPen(
        QPen(qcolour(outline), width, style == LineStyle::Dash ? Qt::DashLine : Qt::SolidLine));
    p_.setBrush(qcolour(fill));
    // The corners come in drag order. Dragging from (50, 40) to (10, 20) gives a width of -40 and
    // a height of -20, which normalized() turns into a 40 by 20 rectangle at (10, 20).
    p_.drawRect(QRectF(LevelView::qpoint(a), LevelView::qpoint(b)).normalized());
  }

 private:
  // Borrowed, so the QPainter has to outlive this object; paintEvent keeps both on its stack.
  QPainter& p_;
  QRect area_;
};

}  // namespace

LevelView::LevelView(std::shared_ptr<SharedEditor> model, QWidget* parent)
    : QWidget(parent), core_(std::move(model), *this) {
  // Without tracking, Qt reports moves only while a button is down and the hover would never
  // update.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setMinimumSize(200, 150);
  // Qt no longer clears the background, so MapCore::paint has to cover the whole widget, which its
  // opening fillAll does.
  setAttribute(Qt::WA_OpaquePaintEvent);
  frameTimer_.setSingleShot(true);
  connect(&frameTimer_, &QTimer::timeout, this, [this] { core_.frameDue(); });
  // Takes the first snapshot and calls back into this object, so it stays after the setup above.
  core_.attach();
}

// The core gives up the listener first (it is the last member), so no post
// can come once the widget's own parts go.
LevelView::~LevelView() = default;

// Called by the change listener with the editor's lock held. Queuing lets it return at once; a
// direct call could reach refreshNow, which takes that lock itself.
void LevelView::postLevelChanged() {
  // Any thread; the call dies with this object if it has not run.
  QMetaObject::invokeMethod(
      this, [this] { core_.levelChanged(); }, Qt::QueuedConnection);
}

void LevelView::panning(bool active) {
  if (active)
    setCursor(Qt::ClosedHandCursor);
  else
    unsetCursor();
}

void LevelView::hoverTextChanged(const std::string& text) {
  emit hoverChanged(QString::fromStdString(text));
}

void LevelView::selectionCountsChanged(int sectors, int things, int lights) {
  emit selectionChanged(sectors, things, lights);
}

void LevelView::mousePressEvent(QMouseEvent* event) {
  core_.pressed(buttonOf(event->button()), point(QPointF(event->position().toPoint())),
                event->modifiers().testFlag(Qt::ControlModifier));
  event->accept();
}

void LevelView::mouseMoveEvent(QMouseEvent* event) {
  // Whole pixels, as the platforms report a drag; the hover looks exactly.
  core_.moved(point(event->buttons() == Qt::NoButton ? event->position()
                                                     : QPointF(event->position().toPoint())));
  event->accept();
}

void LevelView::mouseReleaseEvent(QMouseEvent* event) {
  core_.released(buttonOf(event->button()), point(QPointF(event->position().toPoint())));
  event->accept();
}

void LevelView::wheelEvent(QWheelEvent* event) {
  // A purely horizontal scroll arrives as 0, which the core ignores.
  core_.wheel(point(event->position()), event->angleDelta().y());
  event->accept();
}

void LevelView::keyPressEvent(QKeyEvent* event) {
  const bool fit = event->key() == Qt::Key_F || event->key() == Qt::Key_Home;
  if (core_.keyPressed(fit ? MapKey::Fit : MapKey::Other)) {
    event->accept();
    return;
  }
  // Unused keys go to the base class, which lets them travel on to the parent.
  QWidget::keyPressEvent(event);
}

void LevelView::leaveEvent(QEvent* event) {
  core_.left();
  QWidget::leaveEvent(event);
}

void LevelView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  core_.resized();
}

bool LevelView::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    const QString text = describe(itemAt(help->pos()));
    // describe() is empty when nothing lies under the pointer, and a tip left from an earlier item
    // is then hidden.
    if (text.isEmpty())
      QToolTip::hideText();
    else
      QToolTip::showText(help->globalPos(), text, this);
    return true;
  }
  return QWidget::event(event);
}

void LevelView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QtMapPainter painter(p, rect());
  core_.paint(painter);
}

}  // namespace jedsim::view
