#include "jedsim/view/LevelView.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>

#include "jedsim/view/Clip.h"

namespace jedsim::view {
namespace {

constexpr double kMargin = 24.0;      // pixels round a fitted level
constexpr double kEmptyScale = 40.0;  // pixels per unit with nothing to fit
// Small enough to fit a level spread over the whole range of finite reals.
constexpr double kMinScale = 1e-300, kMaxScale = 1e7;
// Pixels round the widget that painting still covers: the largest mark
// (a thing's arrow, a light's ring) and the widest pen reach this far.
constexpr double kPaintMargin = 16.0;
constexpr double kWheelBase = 1.0015;  // per eighth of a degree: one notch ~ x1.2

const QColor kBackground(24, 26, 30);
const QColor kGridMinor(38, 42, 48);
const QColor kGridAxis(64, 70, 82);
const QColor kFloor(72, 84, 100, 80);
const QColor kWall(205, 208, 214);
const QColor kAdjoin(228, 64, 64);
const QColor kSelected(255, 214, 0);
const QColor kSelectedFill(255, 214, 0, 56);
const QColor kHover(255, 255, 255);
const QColor kThing(90, 200, 255);
const QColor kLightRing(255, 160, 60);

constexpr int kModeSectors = 0, kModeThings = 3, kModeLights = 5;

int modeOf(LevelView::Kind k) {
  switch (k) {
    case LevelView::Kind::Sector:
      return kModeSectors;
    case LevelView::Kind::Thing:
      return kModeThings;
    case LevelView::Kind::Light:
      return kModeLights;
    case LevelView::Kind::None:
      break;
  }
  return -1;
}

std::size_t countOf(const LevelSnapshot& s, LevelView::Kind k) {
  switch (k) {
    case LevelView::Kind::Sector:
      return s.sectors.size();
    case LevelView::Kind::Thing:
      return s.things.size();
    case LevelView::Kind::Light:
      return s.lights.size();
    case LevelView::Kind::None:
      break;
  }
  return 0;
}

double distance(QPointF a, QPointF b) {
  return std::hypot(a.x() - b.x(), a.y() - b.y());
}

}  // namespace

LevelView::LevelView(std::shared_ptr<SharedEditor> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setMinimumSize(200, 150);
  setAttribute(Qt::WA_OpaquePaintEvent);
  frameTimer_.setSingleShot(true);
  connect(&frameTimer_, &QTimer::timeout, this, &LevelView::frameDue);
  {
    const auto lock = model_->lock();
    // May run on the server thread, inside a call, with the lock held.
    model_->editor().setChangeListener([this] {
      if (!dirty_.exchange(true)) {
        posted_.fetch_add(1);
        QMetaObject::invokeMethod(this, &LevelView::levelChanged, Qt::QueuedConnection);
      }
    });
  }
  refreshNow();
}

LevelView::~LevelView() {
  // The listener runs under the lock, so once this returns it cannot be
  // running; a refresh it already posted dies with this object.
  const auto lock = model_->lock();
  model_->editor().setChangeListener({});
}

int LevelView::frameInterval() const {
  // The server waits while the level is copied; on a large level the frames
  // spread out so that waiting stays a small share of its time.
  if (frameMs_ <= 0) return 0;
  const qint64 byCopy = (lastCopyNs_ * kCopyShareInverse) / 1'000'000;
  return static_cast<int>(std::max<qint64>(frameMs_, byCopy));
}

void LevelView::levelChanged() {
  if (frameTimer_.isActive()) return;  // the pending frame takes this change too
  const int interval = frameInterval();
  const qint64 elapsed = sinceRefresh_.isValid() ? sinceRefresh_.elapsed() : interval;
  if (elapsed >= interval)
    frameDue();
  else
    frameTimer_.start(static_cast<int>(interval - elapsed));
}

void LevelView::frameDue() {
  if (!dirty_.load()) return;
  refreshNow();
  // Changes arriving within the interval wait for this timer.
  if (const int interval = frameInterval(); interval > 0) frameTimer_.start(interval);
}

void LevelView::refreshNow() {
  LevelCapture capture;
  {
    QElapsedTimer held;
    held.start();
    const auto lock = model_->lock();
    // Lowered under the lock: a change after this point raises it again.
    dirty_.store(false);
    capture = LevelCapture::take(model_->editor());
    lastCopyNs_ = held.nsecsElapsed();
  }
  snap_ = LevelSnapshot::build(capture);
  ++refreshes_;
  sinceRefresh_.start();
  if (autoFit_) fitToLevel();
  if (hover_.kind != Kind::None &&
      static_cast<std::size_t>(hover_.index) >= countOf(snap_, hover_.kind))
    hover_ = {};
  update();
  emit selectionChanged(static_cast<int>(snap_.selectedSectors),
                        static_cast<int>(snap_.selectedThings),
                        static_cast<int>(snap_.selectedLights));
}

// ---- View transform ----------------------------------------------------------

QPointF LevelView::toWidget(QPointF level) const {
  return {width() / 2.0 + (level.x() - center_.x()) * scale_,
          height() / 2.0 - (level.y() - center_.y()) * scale_};
}

QPointF LevelView::toLevel(QPointF widget) const {
  return {center_.x() + (widget.x() - width() / 2.0) / scale_,
          center_.y() - (widget.y() - height() / 2.0) / scale_};
}

void LevelView::centreOn(QPointF level, double pixelsPerUnit) {
  center_ = level;
  scale_ = std::clamp(pixelsPerUnit, kMinScale, kMaxScale);
  limitScale();
  autoFit_ = false;
  update();
}

void LevelView::limitScale() {
  // A pixel no finer than the spacing of reals at the centre: finer, the
  // level cannot tell points apart, and the view would show a box that has
  // collapsed to a point.
  const double far = std::max(std::fabs(center_.x()), std::fabs(center_.y()));
  const double spacing = far * std::numeric_limits<double>::epsilon();
  if (spacing > 0.0) scale_ = std::max(kMinScale, std::min(scale_, 1.0 / spacing));
}

LevelBox LevelView::visibleBox(double marginPixels) const {
  const QPointF a = toLevel(QPointF(-marginPixels, height() + marginPixels));
  const QPointF b = toLevel(QPointF(width() + marginPixels, -marginPixels));
  constexpr double kMax = std::numeric_limits<double>::max();
  return {std::max(a.x(), -kMax), std::min(b.x(), kMax), std::max(a.y(), -kMax),
          std::min(b.y(), kMax)};
}

void LevelView::fitToLevel() {
  autoFit_ = true;
  if (!snap_.hasBounds) {
    center_ = QPointF(0.0, 0.0);
    scale_ = kEmptyScale;
    update();
    return;
  }
  // Halves, so that a level spread over the whole range of reals neither
  // overflows its width nor its centre.
  const QPointF lo = snap_.lowest / 2, hi = snap_.highest / 2;
  center_ = lo + hi;
  const double w = std::max(1.0, width() - 2.0 * kMargin);
  const double h = std::max(1.0, height() - 2.0 * kMargin);
  double s = std::numeric_limits<double>::infinity();
  if (hi.x() > lo.x()) s = std::min(s, w / 2 / (hi.x() - lo.x()));
  if (hi.y() > lo.y()) s = std::min(s, h / 2 / (hi.y() - lo.y()));
  scale_ = std::isfinite(s) ? std::clamp(s, kMinScale, kMaxScale) : kEmptyScale;
  limitScale();
  update();
}

void LevelView::zoomAbout(QPointF widgetPoint, double factor) {
  const QPointF fixed = toLevel(widgetPoint);
  scale_ = std::clamp(scale_ * factor, kMinScale, kMaxScale);
  center_ = QPointF(fixed.x() - (widgetPoint.x() - width() / 2.0) / scale_,
                    fixed.y() + (widgetPoint.y() - height() / 2.0) / scale_);
  limitScale();
  autoFit_ = false;
  update();
}

// ---- Picking -------------------------------------------------------------------

LevelView::Hit LevelView::itemAt(QPointF point) const {
  Hit best;
  double bestDistance = kPickRadius;
  for (std::size_t i = 0; i < snap_.things.size(); ++i) {
    const double d = distance(toWidget(snap_.things[i].position), point);
    if (d <= bestDistance) {
      if (d < bestDistance || best.kind == Kind::None) best = {Kind::Thing, static_cast<int>(i)};
      bestDistance = d;
    }
  }
  for (std::size_t i = 0; i < snap_.lights.size(); ++i) {
    const double d = distance(toWidget(snap_.lights[i].position), point);
    if (d < bestDistance || (d <= bestDistance && best.kind == Kind::None)) {
      best = {Kind::Light, static_cast<int>(i)};
      bestDistance = d;
    }
  }
  if (best.kind != Kind::None) return best;

  const QPointF at = toLevel(point);
  double bestArea = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < snap_.sectors.size(); ++i) {
    const SectorShape& s = snap_.sectors[i];
    if (s.area >= bestArea || !s.bounds.adjusted(-1e-9, -1e-9, 1e-9, 1e-9).contains(at)) continue;
    const bool inside =
        std::any_of(s.footprint.begin(), s.footprint.end(),
                    [&](const QPolygonF& poly) { return poly.containsPoint(at, Qt::OddEvenFill); });
    if (inside) {
      best = {Kind::Sector, static_cast<int>(i)};
      bestArea = s.area;
    }
  }
  return best;
}

LevelView::Items LevelView::itemsIn(const QRectF& widgetRect) const {
  const QRectF r = widgetRect.normalized();
  const QRectF box = QRectF(toLevel(r.topLeft()), toLevel(r.bottomRight())).normalized();
  auto inside = [&box](QPointF p) {
    return p.x() >= box.left() && p.x() <= box.right() && p.y() >= box.top() &&
           p.y() <= box.bottom();
  };
  Items items;
  for (std::size_t i = 0; i < snap_.sectors.size(); ++i) {
    const auto& v = snap_.sectors[i].vertices;
    if (!v.empty() && std::all_of(v.begin(), v.end(), inside))
      items.sectors.push_back(static_cast<int>(i));
  }
  for (std::size_t i = 0; i < snap_.things.size(); ++i)
    if (inside(snap_.things[i].position)) items.things.push_back(static_cast<int>(i));
  for (std::size_t i = 0; i < snap_.lights.size(); ++i)
    if (inside(snap_.lights[i].position)) items.lights.push_back(static_cast<int>(i));
  return items;
}

QString LevelView::describe(const Hit& hit) {
  switch (hit.kind) {
    case Kind::Sector:
      return QStringLiteral("sector %1").arg(hit.index);
    case Kind::Thing:
      return QStringLiteral("thing %1").arg(hit.index);
    case Kind::Light:
      return QStringLiteral("light %1").arg(hit.index);
    case Kind::None:
      break;
  }
  return {};
}

// ---- Selecting -----------------------------------------------------------------

void LevelView::clickAt(QPointF point, bool toggle) {
  const Hit hit = itemAt(point);
  if (toggle && hit.kind == Kind::None) return;
  {
    const auto lock = model_->lock();
    Editor& ed = model_->editor();
    if (toggle) {
      const int mode = modeOf(hit.kind);
      if (ed.isSelected(mode, hit.index))
        ed.deselect(mode, hit.index);
      else
        ed.select(mode, hit.index);
    } else {
      ed.clearSelection(kModeSectors);
      ed.clearSelection(kModeThings);
      ed.clearSelection(kModeLights);
      if (hit.kind != Kind::None) ed.select(modeOf(hit.kind), hit.index);
    }
  }
  refreshNow();
}

void LevelView::boxSelect(const QRectF& rect, bool add) {
  const Items items = itemsIn(rect);
  {
    const auto lock = model_->lock();
    Editor& ed = model_->editor();
    if (!add) {
      ed.clearSelection(kModeSectors);
      ed.clearSelection(kModeThings);
      ed.clearSelection(kModeLights);
    }
    for (const int i : items.sectors) ed.select(kModeSectors, i);
    for (const int i : items.things) ed.select(kModeThings, i);
    for (const int i : items.lights) ed.select(kModeLights, i);
  }
  refreshNow();
}

void LevelView::setHover(const Hit& hit) {
  if (hit == hover_) return;
  hover_ = hit;
  update();
  emit hoverChanged(describe(hit));
}

// ---- Events --------------------------------------------------------------------

void LevelView::mousePressEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  if (event->button() == Qt::LeftButton && drag_ == Drag::None) {
    drag_ = Drag::Pending;
    pressPos_ = lastPos_ = pos;
    pressCtrl_ = event->modifiers().testFlag(Qt::ControlModifier);
  } else if ((event->button() == Qt::MiddleButton || event->button() == Qt::RightButton) &&
             drag_ == Drag::None) {
    drag_ = Drag::Pan;
    lastPos_ = pos;
    setCursor(Qt::ClosedHandCursor);
  }
  event->accept();
}

void LevelView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  switch (drag_) {
    case Drag::Pending:
      if ((pos - pressPos_).manhattanLength() < kDragThreshold) break;
      drag_ = Drag::Box;
      [[fallthrough]];
    case Drag::Box:
      lastPos_ = pos;
      update();
      break;
    case Drag::Pan: {
      const QPoint d = pos - lastPos_;
      center_ -= QPointF(d.x() / scale_, -d.y() / scale_);
      limitScale();
      lastPos_ = pos;
      autoFit_ = false;
      update();
      break;
    }
    case Drag::None:
      setHover(itemAt(event->position()));
      break;
  }
  event->accept();
}

void LevelView::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  if (event->button() == Qt::LeftButton && (drag_ == Drag::Pending || drag_ == Drag::Box)) {
    const bool box = drag_ == Drag::Box;
    drag_ = Drag::None;
    if (box)
      boxSelect(QRectF(QPointF(pressPos_), QPointF(pos)), pressCtrl_);
    else
      clickAt(QPointF(pressPos_), pressCtrl_);
  } else if ((event->button() == Qt::MiddleButton || event->button() == Qt::RightButton) &&
             drag_ == Drag::Pan) {
    drag_ = Drag::None;
    unsetCursor();
  }
  event->accept();
}

void LevelView::wheelEvent(QWheelEvent* event) {
  const int delta = event->angleDelta().y();
  if (delta != 0) zoomAbout(event->position(), std::pow(kWheelBase, delta));
  event->accept();
}

void LevelView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F || event->key() == Qt::Key_Home) {
    fitToLevel();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void LevelView::leaveEvent(QEvent* event) {
  setHover({});
  QWidget::leaveEvent(event);
}

void LevelView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (autoFit_) fitToLevel();
}

bool LevelView::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    const QString text = describe(itemAt(help->pos()));
    if (text.isEmpty())
      QToolTip::hideText();
    else
      QToolTip::showText(help->globalPos(), text, this);
    return true;
  }
  return QWidget::event(event);
}

// ---- Painting ------------------------------------------------------------------

void LevelView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), kBackground);
  p.setRenderHint(QPainter::Antialiasing);
  paintGrid(p);
  paintSectors(p);
  paintLights(p);
  paintThings(p);
  if (drag_ == Drag::Box) {
    p.setPen(QPen(kSelected, 1.0, Qt::DashLine));
    p.setBrush(QColor(255, 214, 0, 32));
    p.drawRect(QRectF(QPointF(pressPos_), QPointF(lastPos_)).normalized());
  }
}

void LevelView::paintGrid(QPainter& p) const {
  // Lines every power of ten that leaves at least 20 pixels between them.
  const double step = std::pow(10.0, std::ceil(std::log10(20.0 / scale_)));
  if (!std::isfinite(step) || step <= 0.0) return;
  const QPointF a = toLevel(QPointF(0, height())), b = toLevel(QPointF(width(), 0));
  if ((b.x() - a.x()) / step > 400 || (b.y() - a.y()) / step > 400) return;
  p.setPen(QPen(kGridMinor, 1.0));
  // Counted in lines, not stepped in level units: far from the origin a
  // step may be too small to move a coordinate at all.
  const auto lines = [step](double from, double to) {
    return static_cast<int>(std::min(401.0, std::floor(to / step) - std::floor(from / step) + 1));
  };
  const double x0 = std::floor(a.x() / step), y0 = std::floor(a.y() / step);
  for (int k = 0, n = lines(a.x(), b.x()); k < n; ++k) {
    const double sx = toWidget(QPointF((x0 + k) * step, 0)).x();
    p.drawLine(QPointF(sx, 0), QPointF(sx, height()));
  }
  for (int k = 0, n = lines(a.y(), b.y()); k < n; ++k) {
    const double sy = toWidget(QPointF(0, (y0 + k) * step)).y();
    p.drawLine(QPointF(0, sy), QPointF(width(), sy));
  }
  p.setPen(QPen(kGridAxis, 1.0));
  const LevelBox box = visibleBox(kPaintMargin);
  if (box.left <= 0.0 && box.right >= 0.0) {
    const double sx = toWidget(QPointF(0, 0)).x();
    p.drawLine(QPointF(sx, 0), QPointF(sx, height()));
  }
  if (box.bottom <= 0.0 && box.top >= 0.0) {
    const double sy = toWidget(QPointF(0, 0)).y();
    p.drawLine(QPointF(0, sy), QPointF(width(), sy));
  }
}

void LevelView::paintSectors(QPainter& p) const {
  // Only what lies in view is handed to the painter, cut to the view: far
  // points would make huge pixel coordinates (and dash patterns).
  const LevelBox box = visibleBox(kPaintMargin);
  auto inView = [&box](const SectorShape& s) {
    return box.meets(s.bounds.left(), s.bounds.top(), s.bounds.right(), s.bounds.bottom());
  };
  auto footprintPath = [this, &box](const SectorShape& s) {
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (const QPolygonF& poly : s.footprint) {
      const QPolygonF visible = clipPolygon(poly, box);
      if (visible.size() < 3) continue;
      QPolygonF screen;
      for (const QPointF& q : visible) screen << toWidget(q);
      path.addPolygon(screen);
      path.closeSubpath();
    }
    return path;
  };
  auto drawEdges = [&](const SectorShape& s, bool adjoins, const QColor& colour, double width) {
    p.setPen(adjoins ? QPen(colour, width, Qt::DashLine, Qt::FlatCap)
                     : QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
    for (const auto& e : s.edges) {
      QPointF a = e.a, b = e.b;
      if (e.adjoin == adjoins && clipSegment(a, b, box)) p.drawLine(toWidget(a), toWidget(b));
    }
  };

  p.setPen(Qt::NoPen);
  for (std::size_t i = 0; i < snap_.sectors.size(); ++i) {
    if (!inView(snap_.sectors[i])) continue;
    const bool hovered = hover_.kind == Kind::Sector && static_cast<std::size_t>(hover_.index) == i;
    p.setBrush(snap_.sectorSelected[i] ? kSelectedFill
               : hovered               ? QColor(255, 255, 255, 40)
                                       : kFloor);
    p.drawPath(footprintPath(snap_.sectors[i]));
  }
  // Selected outlines over their neighbours' walls, and every adjoin over
  // all of them, so a passage reads as one whichever side is selected.
  for (std::size_t i = 0; i < snap_.sectors.size(); ++i)
    if (!snap_.sectorSelected[i] && inView(snap_.sectors[i]))
      drawEdges(snap_.sectors[i], false, kWall, 1.25);
  for (std::size_t i = 0; i < snap_.sectors.size(); ++i)
    if (snap_.sectorSelected[i] && inView(snap_.sectors[i]))
      drawEdges(snap_.sectors[i], false, kSelected, 2.25);
  if (hover_.kind == Kind::Sector && !snap_.sectorSelected[static_cast<std::size_t>(hover_.index)])
    drawEdges(snap_.sectors[static_cast<std::size_t>(hover_.index)], false, kHover, 2.0);
  for (const SectorShape& s : snap_.sectors)
    if (inView(s)) drawEdges(s, true, kAdjoin, 1.75);
}

void LevelView::paintLights(QPainter& p) const {
  // Large enough to show round a thing standing at the same place.
  constexpr double r = 8.0;
  const LevelBox box = visibleBox(kPaintMargin);
  for (std::size_t i = 0; i < snap_.lights.size(); ++i) {
    if (!box.contains(snap_.lights[i].position)) continue;
    const QPointF c = toWidget(snap_.lights[i].position);
    const bool selected = snap_.lightSelected[i];
    const bool hovered = hover_.kind == Kind::Light && static_cast<std::size_t>(hover_.index) == i;
    QColor fill = snap_.lights[i].color;
    fill.setAlpha(120);
    p.setBrush(fill);
    p.setPen(QPen(selected  ? kSelected
                  : hovered ? kHover
                            : kLightRing,
                  selected || hovered ? 2.5 : 1.5));
    p.drawEllipse(c, r, r);
    if (selected) {
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(kSelected, 1.0));
      p.drawEllipse(c, r + 3.0, r + 3.0);
    }
  }
}

void LevelView::paintThings(QPainter& p) const {
  const LevelBox box = visibleBox(kPaintMargin);
  for (std::size_t i = 0; i < snap_.things.size(); ++i) {
    const ThingMark& t = snap_.things[i];
    if (!box.contains(t.position)) continue;
    const QPointF c = toWidget(t.position);
    const double yaw = t.yaw * (3.14159265358979323846 / 180.0);
    // Widget Y grows downwards, so a counter-clockwise level angle turns
    // the other way on screen.
    const QPointF dir(std::cos(yaw), -std::sin(yaw));
    const QPointF side(-dir.y(), dir.x());
    const QPointF tip = c + dir * 11.0;
    const QPointF back = c - dir * 6.0;
    QPolygonF arrow;
    arrow << tip << back + side * 6.0 << c - dir * 2.5 << back - side * 6.0;
    const bool selected = snap_.thingSelected[i];
    const bool hovered = hover_.kind == Kind::Thing && static_cast<std::size_t>(hover_.index) == i;
    p.setBrush(selected ? kSelected : kThing);
    p.setPen(QPen(hovered ? kHover : QColor(10, 12, 16), hovered ? 2.0 : 1.0));
    p.drawPolygon(arrow);
  }
}

}  // namespace jedsim::view
