#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "jedsim/view/Clip.h"
#include "jedsim/view/FlatSectors.h"
#include "jedsim/view/LevelSnapshot.h"
#include "jedsim/view/MapGeometry.h"
#include "jedsim/view/SharedEditor.h"

namespace jedsim::view {

enum class LineStyle : std::uint8_t { Solid, Dash };

// What the map draws with, in view pixels (Y down). A view turns each call
// into its toolkit's drawing; colours with an alpha below 255 blend over
// what is there.
class MapPainter {
 public:
  virtual ~MapPainter() = default;
  virtual void fillAll(Rgba colour) = 0;
  virtual void line(Point a, Point b, Rgba colour, double width, LineStyle style) = 0;
  // Each segment as line() draws it, in order. A large level's frame hands
  // over its walls this way, so a painter may draw them without a call each.
  virtual void lines(std::span<const Segment> segments, Rgba colour, double width,
                     LineStyle style) {
    for (const Segment& s : segments) line(s.a, s.b, colour, width, style);
  }
  // Filled by the non-zero rule, no outline.
  virtual void area(const std::vector<Polygon>& polygons, Rgba fill) = 0;
  virtual void polygon(const Polygon& corners, Rgba fill, Rgba outline, double width) = 0;
  // `fill` with alpha 0 leaves the inside as it is.
  virtual void circle(Point centre, double radius, Rgba fill, Rgba outline, double width) = 0;
  virtual void rectangle(Point a, Point b, Rgba fill, Rgba outline, double width,
                         LineStyle style) = 0;
};

// What the map asks of the view that shows it. Every call but
// postLevelChanged is made on the window's thread.
class MapSurface {
 public:
  virtual ~MapSurface() = default;
  // The map's size in pixels.
  virtual int surfaceWidth() const = 0;
  virtual int surfaceHeight() const = 0;
  // Paint again soon (the view then calls MapCore::paint).
  virtual void repaint() = 0;
  // From any thread, with the editor's lock held: have MapCore::levelChanged
  // called soon on the window's thread. Must neither block nor lock.
  virtual void postLevelChanged() = 0;
  // Once, after `ms`, call MapCore::frameDue on the window's thread.
  virtual void startFrameTimer(int ms) = 0;
  // A pan drag began or ended (the view shows a grabbing hand meanwhile).
  virtual void panning(bool active) = 0;
  virtual void hoverTextChanged(const std::string& text) = 0;
  virtual void selectionCountsChanged(int sectors, int things, int lights) = 0;
};

enum class MapButton : std::uint8_t { Left, Middle, Right, Other };
enum class MapKey : std::uint8_t { Fit, Other };

// The stand-in editor's map, written once for every toolkit: a top-down view
// of the level (X to the right, Y up) on which a person multiselects
// sectors, things and lights. A click picks one item, replacing the
// multiselections of sectors, things and lights; Ctrl+click toggles one; a
// left drag boxes items (Ctrl adds); a click on nothing clears. The wheel
// zooms about the pointer, a middle or right drag pans, the fit key fits.
//
// The map installs itself as the editor's change listener. The listener may
// run on a server thread: it only raises a flag and, when the flag was down,
// asks the view for one later call of levelChanged, so a burst of calls costs
// one post. The map then copies the level under the lock at most once per
// frame interval.
class MapCore {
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
  static constexpr double kDragThreshold = 4.0;
  static constexpr int kDefaultFrameMs = 33;
  // Frames at least this many times the last copy's lock time apart.
  static constexpr std::int64_t kCopyShareInverse = 40;
  // One notch of a wheel, as the platforms count it.
  static constexpr int kWheelNotch = 120;

  MapCore(std::shared_ptr<SharedEditor> model, MapSurface& surface);
  // Gives up the change listener: once this returns, no listener call is
  // running or will come.
  ~MapCore();
  MapCore(const MapCore&) = delete;
  MapCore& operator=(const MapCore&) = delete;

  // Installs the listener and takes the first copy. The view calls it once
  // it can take the surface's calls.
  void attach();

  // What lies under a view point, and what a box of view points holds, by
  // the picture on screen.
  Hit itemAt(Point viewPoint) const;
  Items itemsIn(Point corner, Point oppositeCorner) const;

  // Level coordinates to view pixels and back.
  Point toView(Point level) const;
  Point toLevel(Point view) const;
  double pixelsPerUnit() const { return scale_; }

  // Whole level in view with a margin; the map keeps fitting as the level
  // grows or the view is resized until the person zooms or pans.
  void fitToLevel();
  bool fitsAutomatically() const { return autoFit_; }
  // Shows that level point at the view's centre at that zoom, within the
  // zoom's limits (no finer than the level's reals can be told apart there).
  void centreOn(Point level, double pixelsPerUnit);

  // Copies the level now (under the lock) and asks for a repaint.
  void refreshNow();
  const LevelSnapshot& snapshot() const { return snap_; }
  // Least time between two copies of a changing level (a large level's copy
  // spaces them further, see kCopyShareInverse); 0 copies at every change.
  void setFrameInterval(int ms) { frameMs_ = ms; }
  // Posts asked of the view by the change listener (one per burst).
  long postedRefreshes() const { return posted_.load(); }
  long refreshes() const { return refreshes_; }

  // The view's calls, on the window's thread.
  void levelChanged();
  void frameDue();
  void resized();
  void pressed(MapButton button, Point at, bool ctrl);
  void moved(Point at);
  void released(MapButton button, Point at);
  // `delta` in the platforms' units, kWheelNotch a notch, positive away
  // from the user (zooms in).
  void wheel(Point at, int delta);
  // True when the key was the map's.
  bool keyPressed(MapKey key);
  void left();
  void paint(MapPainter& painter) const;

  // "sector 1", "thing 0", "light 2"; empty for nothing.
  static std::string describe(const Hit& hit);
  // "2 sectors, 1 thing, 0 lights selected"
  static std::string countsLine(int sectors, int things, int lights);

 private:
  int frameInterval() const;
  void clickAt(Point at, bool toggle);
  void boxSelect(Point a, Point b, bool add);
  void setHover(const Hit& hit);
  void zoomAbout(Point viewPoint, double factor);
  // The level's part in view, widened by a margin in pixels.
  LevelBox visibleBox(double marginPixels) const;
  void limitScale();
  double width() const { return surface_.surfaceWidth(); }
  double height() const { return surface_.surfaceHeight(); }

  void paintGrid(MapPainter& p) const;
  void paintSectors(MapPainter& p) const;
  void paintLights(MapPainter& p) const;
  void paintThings(MapPainter& p) const;

  std::shared_ptr<SharedEditor> model_;
  MapSurface& surface_;
  bool attached_ = false;
  LevelSnapshot snap_;
  FlatSectors flat_;  // snap_'s sectors, as painting reads them

  std::atomic<bool> dirty_{true};
  std::atomic<long> posted_{0};
  long refreshes_ = 0;
  int frameMs_ = kDefaultFrameMs;
  std::int64_t lastCopyNs_ = 0;
  bool timerPending_ = false;
  bool refreshedOnce_ = false;
  std::chrono::steady_clock::time_point lastRefresh_;

  Point center_;         // level point at the view's centre
  double scale_ = 40.0;  // pixels per level unit
  bool autoFit_ = true;

  enum class Drag { None, Pending, Box, Pan };
  Drag drag_ = Drag::None;
  Point pressPos_, lastPos_;
  bool pressCtrl_ = false;
  Hit hover_;

  // What painting works in, kept from frame to frame: a large level's frame
  // then allocates nothing once these have grown to it.
  struct PaintScratch {
    std::vector<Polygon> screen;  // a sector's footprint in view pixels
    Polygon cut;                  // a footprint polygon cut to the view
    std::vector<Segment> walls, selectedWalls, adjoins;
  };
  mutable PaintScratch scratch_;
};

}  // namespace jedsim::view
