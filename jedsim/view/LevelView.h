#pragma once

#include <QElapsedTimer>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <memory>
#include <vector>

class QPainter;

namespace jedsim::view {
struct LevelBox;
}

#include "jedsim/view/LevelSnapshot.h"
#include "jedsim/view/SharedEditor.h"

namespace jedsim::view {

// Top-down map of the editor's level (X to the right, Y up) on which a person
// multiselects sectors, things and lights. A click picks one item, replacing
// the multiselections of sectors, things and lights; Ctrl+click toggles one;
// a left drag boxes items (Ctrl adds); a click on nothing clears. The wheel
// zooms about the pointer, a middle or right drag pans, F or Home fits.
//
// The view installs itself as the editor's change listener. The listener may
// run on the server thread: it only raises a flag and, when the flag was
// down, posts one queued refresh, so a burst of calls costs one post. The
// view then copies the level under the lock at most once per frame interval.
class LevelView : public QWidget {
  Q_OBJECT

 public:
  enum class Kind { None, Sector, Thing, Light };
  struct Hit {
    Kind kind = Kind::None;
    int index = -1;
    friend bool operator==(const Hit&, const Hit&) = default;
  };
  struct Items {
    std::vector<int> sectors, things, lights;
  };

  // Pixels within which a thing or light is picked ahead of a sector.
  static constexpr double kPickRadius = 8.0;
  // Pixels a left press must travel before it becomes a box.
  static constexpr int kDragThreshold = 4;
  static constexpr int kDefaultFrameMs = 33;
  // Frames at least this many times the last copy's lock time apart.
  static constexpr qint64 kCopyShareInverse = 40;

  explicit LevelView(std::shared_ptr<SharedEditor> model, QWidget* parent = nullptr);
  ~LevelView() override;
  LevelView(const LevelView&) = delete;
  LevelView& operator=(const LevelView&) = delete;

  // What lies under a widget point, and what a box of widget points holds,
  // by the picture on screen.
  Hit itemAt(QPointF widgetPoint) const;
  Items itemsIn(const QRectF& widgetRect) const;

  // Level coordinates to widget pixels and back.
  QPointF toWidget(QPointF level) const;
  QPointF toLevel(QPointF widget) const;
  double pixelsPerUnit() const { return scale_; }

  // Whole level in view with a margin; the view keeps fitting as the level
  // grows until the person zooms or pans.
  void fitToLevel();
  bool fitsAutomatically() const { return autoFit_; }
  // Shows that level point at the widget's centre at that zoom, within the
  // zoom's limits (no finer than the level's reals can be told apart there).
  void centreOn(QPointF level, double pixelsPerUnit);

  // Copies the level now (under the lock) and schedules a repaint.
  void refreshNow();
  const LevelSnapshot& snapshot() const { return snap_; }
  // Least time between two copies of a changing level (a large level's copy
  // spaces them further, see kCopyShareInverse); 0 copies at every change.
  void setFrameInterval(int ms) { frameMs_ = ms; }
  // Queued refreshes posted by the change listener (one per burst).
  long postedRefreshes() const { return posted_.load(); }
  long refreshes() const { return refreshes_; }

  static QString describe(const Hit& hit);

 signals:
  void hoverChanged(const QString& text);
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
  void levelChanged();
  void frameDue();
  int frameInterval() const;
  void clickAt(QPointF point, bool toggle);
  void boxSelect(const QRectF& rect, bool add);
  void setHover(const Hit& hit);
  void zoomAbout(QPointF widgetPoint, double factor);
  // The level's part in view, widened by a margin in pixels.
  LevelBox visibleBox(double marginPixels) const;
  void limitScale();

  void paintGrid(QPainter& p) const;
  void paintSectors(QPainter& p) const;
  void paintLights(QPainter& p) const;
  void paintThings(QPainter& p) const;

  std::shared_ptr<SharedEditor> model_;
  LevelSnapshot snap_;

  std::atomic<bool> dirty_{true};
  std::atomic<long> posted_{0};
  long refreshes_ = 0;
  int frameMs_ = kDefaultFrameMs;
  qint64 lastCopyNs_ = 0;
  QTimer frameTimer_;
  QElapsedTimer sinceRefresh_;

  QPointF center_;       // level point at the widget's centre
  double scale_ = 40.0;  // pixels per level unit
  bool autoFit_ = true;

  enum class Drag { None, Pending, Box, Pan };
  Drag drag_ = Drag::None;
  QPoint pressPos_, lastPos_;
  bool pressCtrl_ = false;
  Hit hover_;
};

}  // namespace jedsim::view
