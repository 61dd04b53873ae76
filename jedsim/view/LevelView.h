/*
 * Declares the widget that puts the map on screen and lets a window steer and query it. Public
 * calls forward to core_, converting between Qt's point types and the core's on the way. The
 * private MapSurface half is the way back, through which the core asks for repaints, frames and
 * notifications. All map state lives in core_; the widget itself adds just the frame timer.
 */
#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>

#include "jedsim/view/LevelSnapshot.h"
#include "jedsim/view/MapCore.h"
#include "jedsim/view/SharedEditor.h"

namespace jedsim::view {

// The map (MapCore) as a Qt widget: Qt's paint, mouse, wheel and key events
// turned into the core's calls, the core's drawing done with QPainter, and
// the change listener's posts made queued calls to the widget's thread.
class LevelView : public QWidget, private MapSurface {
  Q_OBJECT

 public:
  using Kind = MapCore::Kind;
  using Hit = MapCore::Hit;
  using Items = MapCore::Items;

  static constexpr double kPickRadius = MapCore::kPickRadius;
  static constexpr int kDefaultFrameMs = MapCore::kDefaultFrameMs;

  // The model must not be null, as attaching locks it at once. The first snapshot is ready when
  // the constructor returns.
  explicit LevelView(std::shared_ptr<SharedEditor> model, QWidget* parent = nullptr);
  ~LevelView() override;
  LevelView(const LevelView&) = delete;
  LevelView& operator=(const LevelView&) = delete;

  MapCore& core() { return core_; }
  const MapCore& core() const { return core_; }

  Hit itemAt(QPointF widgetPoint) const { return core_.itemAt(point(widgetPoint)); }
  // Any two opposite corners will do, since the core sorts them; a rectangle need not be
  // normalized.
  Items itemsIn(const QRectF& widgetRect) const {
    return core_.itemsIn(point(widgetRect.topLeft()), point(widgetRect.bottomRight()));
  }
  QPointF toWidget(QPointF level) const { return qpoint(core_.toView(point(level))); }
  QPointF toLevel(QPointF widget) const { return qpoint(core_.toLevel(point(widget))); }
  double pixelsPerUnit() const { return core_.pixelsPerUnit(); }
  // Also turns automatic fitting on, so later refreshes and resizes fit again until the user pans
  // or zooms, or centreOn is called.
  void fitToLevel() { core_.fitToLevel(); }
  bool fitsAutomatically() const { return core_.fitsAutomatically(); }
  void centreOn(QPointF level, double pixelsPerUnit) {
    core_.centreOn(point(level), pixelsPerUnit);
  }
  void refreshNow() { core_.refreshNow(); }
  // The next refresh assigns over this object, so references into its arrays must not be kept
  // across one.
  const LevelSnapshot& snapshot() const { return core_.snapshot(); }
  void setFrameInterval(int ms) { core_.setFrameInterval(ms); }
  long postedRefreshes() const { return core_.postedRefreshes(); }
  long refreshes() const { return core_.refreshes(); }

  static QString describe(const Hit& hit) { return QString::fromStdString(MapCore::describe(hit)); }

  // Both conversions copy the numbers as they are, and so serve widget and level coordinates
  // alike.
  static Point point(QPointF p) { return {p.x(), p.y()}; }
  static QPointF qpoint(Point p) { return {p.x, p.y}; }

 signals:
  // The text is empty when the pointer is over nothing.
  void hoverChanged(const QString& text);
  // Sent after every refresh, whether or not the counts differ. The first goes out inside the
  // constructor, before anyone can connect, so read the starting counts from snapshot().
  void selectionChanged(int sectors, int things, int lights);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  // MapSurface
  int surfaceWidth() const override { return width(); }
  int surfaceHeight() const override { return height(); }
  // update() only schedules a paint, so the several requests one refresh can make are merged.
  void repaint() override { update(); }
  void postLevelChanged() override;
  void startFrameTimer(int ms) override { frameTimer_.start(ms); }
  void panning(bool active) override;
  void hoverTextChanged(const std::string& text) override;
  void selectionCountsChanged(int sectors, int things, int lights) override;

  QTimer frameTimer_;
  // Holds a reference to this widget as its surface, and uses frameTimer_ through it, so it must
  // be declared after the timer.
  MapCore core_;
};

}  // namespace jedsim::view
