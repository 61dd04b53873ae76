#include "jedsim/view/MapCore.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace jedsim::view {
namespace {

constexpr double kMargin = 24.0;      // pixels round a fitted level
constexpr double kEmptyScale = 40.0;  // pixels per unit with nothing to fit
// Small enough to fit a level spread over the whole range of finite reals.
constexpr double kMinScale = 1e-300, kMaxScale = 1e7;
// Pixels round the view that painting still covers: the largest mark
// (a thing's arrow, a light's ring) and the widest pen reach this far.
constexpr double kPaintMargin = 16.0;
constexpr double kWheelBase = 1.0015;  // per eighth of a degree: one notch ~ x1.2

constexpr Rgba kBackground{24, 26, 30, 255};
constexpr Rgba kGridMinor{38, 42, 48, 255};
constexpr Rgba kGridAxis{64, 70, 82, 255};
constexpr Rgba kFloor{72, 84, 100, 80};
constexpr Rgba kHoverFill{255, 255, 255, 40};
constexpr Rgba kWall{205, 208, 214, 255};
constexpr Rgba kAdjoin{228, 64, 64, 255};
constexpr Rgba kSelected{255, 214, 0, 255};
constexpr Rgba kSelectedFill{255, 214, 0, 56};
constexpr Rgba kBoxFill{255, 214, 0, 32};
constexpr Rgba kHover{255, 255, 255, 255};
constexpr Rgba kThing{90, 200, 255, 255};
constexpr Rgba kThingEdge{10, 12, 16, 255};
constexpr Rgba kLightRing{255, 160, 60, 255};
// Alpha 0 asks the painter for an outline alone.
constexpr Rgba kNone{0, 0, 0, 0};

// The editor's numbers for its multiselections, passed to select, deselect and clearSelection.
constexpr int kModeSectors = 0, kModeThings = 3, kModeLights = 5;

// None has no mode and yields -1, so callers rule it out before passing the result to the editor.
int modeOf(MapCore::Kind k) {
  switch (k) {
    case MapCore::Kind::Sector:
      return kModeSectors;
    case MapCore::Kind::Thing:
      return kModeThings;
    case MapCore::Kind::Light:
      return kModeLights;
    case MapCore::Kind::None:
      break;
  }
  return -1;
}

std::size_t countOf(const LevelSnapshot& s, MapCore::Kind k) {
  switch (k) {
    case MapCore::Kind::Sector:
      return s.sectors.size();
    case MapCore::Kind::Thing:
      return s.things.size();
    case MapCore::Kind::Light:
      return s.lights.size();
    case MapCore::Kind::None:
      break;
  }
  return 0;
}

// Used on view points, so the result is in pixels.
double distance(Point a, Point b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

std::string counted(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// Only stores the surface, so a widget may pass itself while still being constructed.
MapCore::MapCore(std::shared_ptr<SharedEditor> model, MapSurface& surface)
    : model_(std::move(model)), surface_(surface) {}

MapCore::~MapCore() {
  // A map that never attached has no listener to take back.
  if (!attached_) return;
  // The listener runs under the lock, so once this returns it cannot be
  // running; a post it already made finds the view gone with this map.
  const auto lock = model_->lock();
  model_->editor().setChangeListener({});
}

// The listener goes in before the first copy. The other way round, a change between the two would
// be neither copied nor reported.
void MapCore::attach() {
  {
    const auto lock = model_->lock();
    // May run on a server thread, inside a call, with the lock held.
    model_->editor().setChangeListener([this] {
      // Only the change that raises the flag posts. A hundred edits before the next copy thus make
      // one post, and refreshNow re-arms this by lowering the flag.
      if (!dirty_.exchange(true)) {
        posted_.fetch_add(1);
        surface_.postLevelChanged();
      }
    });
  }
  attached_ = true;
  refreshNow();
}

int MapCore::frameInterval() const {
  // The server waits while the level is copied; on a large level the frames
  // spread out so that waiting stays a small share of its time.
  if (frameMs_ <= 0) return 0;
  // Nanoseconds to milliseconds: a copy of 3,000,000 ns asks for 3 times kCopyShareInverse ms, and
  // frameMs_ remains the lower limit.
  const std::int64_t byCopy = (lastCopyNs_ * kCopyShareInverse) / 1'000'000;
  return static_cast<int>(std::max<std::int64_t>(frameMs_, byCopy));
}

// Limits how often the level is copied. With an interval of 30 ms and the last refresh 12 ms ago,
// the timer is set for the remaining 18 ms; after 30 ms or more the frame runs at once. An
// interval of 0 never waits.
void MapCore::levelChanged() {
  if (timerPending_) return;  // the pending frame takes this change too
  const int interval = frameInterval();
  const std::int64_t elapsed = refreshedOnce_
                                   ? std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - lastRefresh_)
                                         .count()
                                   : interval;
  if (elapsed >= interval) {
    frameDue();
  } else {
    timerPending_ = true;
    surface_.startFrameTimer(static_cast<int>(interval - elapsed));
  }
}

void MapCore::frameDue() {
  timerPending_ = false;
  // Ends the chain of timers once an interval passes without a change. A post whose change was
  // already copied by a click's refresh stops here too.
  if (!dirty_.load()) return;
  refreshNow();
  // Changes arriving within the interval wait for this timer.
  if (const int interval = frameInterval(); interval > 0) {
    timerPending_ = true;
    surface_.startFrameTimer(interval);
  }
}

void MapCore::refreshNow() {
  LevelCapture capture;
  {
    const auto start = std::chrono::steady_clock::now();
    const auto lock = model_->lock();
    // Lowered under the lock: a change after this point raises it again.
    dirty_.store(false);
    capture = LevelCapture::take(model_->editor());
    lastCopyNs_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  }
  snap_ = LevelSnapshot::build(capture);
  flat_ = FlatSectors::of(snap_.sectors);
  ++refreshes_;
  lastRefresh_ = std::chrono::steady_clock::now();
  refreshedOnce_ = true;
  if (autoFit_) fitToLevel();
  if (hover_.kind != Kind::None &&
      static_cast<std::size_t>(hover_.index) >= countOf(snap_, hover_.kind))
    hover_ = {};
  surface_.repaint();
  surface_.selectionCountsChanged(static_cast<int>(snap_.selectedSectors),
                                  static_cast<int>(snap_.selectedThings),
                                  static_cast<int>(snap_.selectedLights));
}

// ---- View transform ----------------------------------------------------------

Point MapCore::toView(Point level) const {
  // center_ lands in the middle of the view, and Y is negated because it grows upwards in the
  // level and downwards on screen. In an 800 by 600 view centred on (0, 0) at scale 40, level (2,
  // 1) becomes (480, 260).
  return {width() / 2.0 + (level.x - center_.x) * scale_,
          height() / 2.0 - (level.y - center_.y) * scale_};
}

Point MapCore::toLevel(Point view) const {
  // The inverse of toView: in the same view (480, 260) gives back (2, 1). scale_ must not be 0,
  // which the clamp to kMinScale ensures wherever it is set.
  return {center_.x + (view.x - width() / 2.0) / scale_,
          center_.y - (view.y - height() / 2.0) / scale_};
}

void MapCore::centreOn(Point level, double pixelsPerUnit) {
  center_ = level;
  scale_ = std::clamp(pixelsPerUnit, kMinScale, kMaxScale);
  limitScale();
  // Otherwise the next refresh or resize would fit the level again and lose this view.
  autoFit_ = false;
  surface_.repaint();
}

void MapCore::limitScale() {
  // A pixel no finer than the spacing of reals at the centre: finer, the
  // level cannot tell points apart, and the view would show a box that has
  // collapsed to a point.
  const double far = std::max(std::fabs(center_.x), std::fabs(center_.y));
  // With the centre at 1e12 the spacing is about 2.2e-4, which caps the scale near 4500 pixels per
  // unit. At the origin the spacing is 0 and no cap applies.
  const double spacing = far * std::numeric_limits<double>::epsilon();
  if (spacing > 0.0) scale_ = std::max(kMinScale, std::min(scale_, 1.0 / spacing));
}

LevelBox MapCore::visibleBox(double marginPixels) const {
  // The view's bottom left is the box's lowest corner, since view Y grows downwards; b is the top
  // right.
  const Point a = toLevel({-marginPixels, height() + marginPixels});
  const Point b = toLevel({width() + marginPixels, -marginPixels});
  // At tiny scales the division in toLevel can overflow to infinity; the box is held to finite
  // numbers.
  constexpr double kMax = std::numeric_limits<double>::max();
  return {std::max(a.x, -kMax), std::min(b.x, kMax), std::max(a.y, -kMax), std::min(b.y, kMax)};
}

void MapCore::fitToLevel() {
  autoFit_ = true;
  if (!snap_.hasBounds) {
    center_ = {0.0, 0.0};
    scale_ = kEmptyScale;
    surface_.repaint();
    return;
  }
  // Halves, so that a level spread over the whole range of reals neither
  // overflows its width nor its centre.
  const Point lo = snap_.bounds.lo / 2, hi = snap_.bounds.hi / 2;
  center_ = lo + hi;
  // A view smaller than its two margins still counts as one pixel, which keeps the scale positive.
  const double w = std::max(1.0, width() - 2.0 * kMargin);
  const double h = std::max(1.0, height() - 2.0 * kMargin);
  double s = std::numeric_limits<double>::infinity();
  // lo and hi are halved, so half the room is divided by half the width. A level from -10 to 10
  // with 800 pixels of room gives 400 / 10 = 40 pixels per unit. The tighter direction wins, and a
  // direction without extent sets no limit.
  if (hi.x > lo.x) s = std::min(s, w / 2 / (hi.x - lo.x));
  if (hi.y > lo.y) s = std::min(s, h / 2 / (hi.y - lo.y));
  // Still infinite when all bounds fall on one point, which has no size to fit.
  scale_ = std::isfinite(s) ? std::clamp(s, kMinScale, kMaxScale) : kEmptyScale;
  limitScale();
  surface_.repaint();
}

void MapCore::resized() {
  // A view the user has set keeps its centre and scale; toView reads the new size by itself.
  if (autoFit_) fitToLevel();
}

void MapCore::zoomAbout(Point viewPoint, double factor) {
  // Taken before the scale changes: this level point is to stay under the pointer. In an 800 wide
  // view centred on 0 at scale 40, view x 600 is level 5; doubling the scale moves the centre to 5
  // - 200 / 80 = 2.5, which puts 5 at 600 again.
  const Point fixed = toLevel(viewPoint);
  scale_ = std::clamp(scale_ * factor, kMinScale, kMaxScale);
  center_ = {fixed.x - (viewPoint.x - width() / 2.0) / scale_,
             fixed.y + (viewPoint.y - height() / 2.0) / scale_};
  limitScale();
  autoFit_ = false;
  surface_.repaint();
}

// ---- Picking -------------------------------------------------------------------

MapCore::Hit MapCore::itemAt(Point point) const {
  // Things and lights within kPickRadius pixels come first, since they usually lie inside a sector
  // that would otherwise take the click. Sectors are tried only when no mark is that near.
  Hit best;
  double bestDistance = kPickRadius;
  for (std::size_t i = 0; i < snap_.things.size(); ++i) {
    const double d = distance(toView(snap_.things[i].position), point);
    if (d <= bestDistance) {
      // Of things equally near, the first keeps the hit. The test for None admits one lying
      // exactly on the radius.
      if (d < bestDistance || best.kind == Kind::None) best = {Kind::Thing, static_cast<int>(i)};
      bestDistance = d;
    }
  }
  for (std::size_t i = 0; i < snap_.lights.size(); ++i) {
    const double d = distance(toView(snap_.lights[i].position), point);
    // A light has to be strictly nearer than the thing found, so a thing wins over a light at the
    // same place.
    if (d < bestDistance || (d <= bestDistance && best.kind == Kind::None)) {
      best = {Kind::Light, static_cast<int>(i)};
      bestDistance = d;
    }
  }
  if (best.kind != Kind::None) return best;

  const Point at = toLevel(point);
  double bestArea = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < snap_.sectors.size(); ++i) {
    const SectorShape& s = snap_.sectors[i];
    // Cheap tests before the polygon test. With a pit of area 4 inside a room of area 100, the pit
    // wins whichever comes first: it replaces the room, or the room is skipped as no smaller.
    // Equal areas keep the lower index.
    if (s.area >= bestArea || !s.bounds.contains(at, 1e-9)) continue;
    const bool inside = std::any_of(s.footprint.begin(), s.footprint.end(),
                                    [&](const Polygon& poly) { return oddEvenContains(poly, at); });
    if (inside) {
      best = {Kind::Sector, static_cast<int>(i)};
      bestArea = s.area;
    }
  }
  return best;
}

MapCore::Items MapCore::itemsIn(Point corner, Point oppositeCorner) const {
  const Point a = toLevel(corner), b = toLevel(oppositeCorner);
  // The corners may come in any order, and the flip of Y swaps top and bottom, so each axis is
  // sorted again.
  const Bounds box{{std::min(a.x, b.x), std::min(a.y, b.y)},
                   {std::max(a.x, b.x), std::max(a.y, b.y)}};
  auto inside = [&box](Point p) { return box.contains(p); };
  Items items;
  for (std::size_t i = 0; i < snap_.sectors.size(); ++i) {
    const auto& v = snap_.sectors[i].vertices;
    // A sector counts only when it lies wholly in the box. all_of is true for an empty range,
    // hence the separate test for sectors without vertices.
    if (!v.empty() && std::all_of(v.begin(), v.end(), inside))
      items.sectors.push_back(static_cast<int>(i));
  }
  for (std::size_t i = 0; i < snap_.things.size(); ++i)
    if (inside(snap_.things[i].position)) items.things.push_back(static_cast<int>(i));
  for (std::size_t i = 0; i < snap_.lights.size(); ++i)
    if (inside(snap_.lights[i].position)) items.lights.push_back(static_cast<int>(i));
  return items;
}

std::string MapCore::describe(const Hit& hit) {
  switch (hit.kind) {
    case Kind::Sector:
      return "sector " + std::to_string(hit.index);
    case Kind::Thing:
      return "thing " + std::to_string(hit.index);
    case Kind::Light:
      return "light " + std::to_string(hit.index);
    case Kind::None:
      break;
  }
  return {};
}

std::string MapCore::countsLine(int sectors, int things, int lights) {
  // For example "1 sector, 0 things, 2 lights selected".
  return counted(sectors, "sector", "sectors") + ", " + counted(things, "thing", "things") + ", " +
         counted(lights, "light", "lights") + " selected";
}

// ---- Selecting -----------------------------------------------------------------

void MapCore::clickAt(Point point, bool toggle) {
  const Hit hit = itemAt(point);
  // A toggling click that misses leaves the selection alone, while a plain one clears all three
  // modes below.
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
  // Outside the block, as refreshNow takes the lock again. The new selection shows at once instead
  // of waiting for a posted frame.
  refreshNow();
}

void MapCore::boxSelect(Point a, Point b, bool add) {
  const Items items = itemsIn(a, b);
  {
    const auto lock = model_->lock();
    Editor& ed = model_->editor();
    // With add set the box only adds: items already selected stay so, and none is toggled off.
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

void MapCore::setHover(const Hit& hit) {
  // Runs on every mouse move, so an unchanged hit must not cause a repaint or a signal.
  if (hit == hover_) return;
  hover_ = hit;
  surface_.repaint();
  surface_.hoverTextChanged(describe(hit));
}

// ---- Input ---------------------------------------------------------------------

void MapCore::pressed(MapButton button, Point at, bool ctrl) {
  // One gesture at a time: a second button pressed during a drag is ignored.
  if (drag_ != Drag::None) return;
  if (button == MapButton::Left) {
    // Not yet known to be a click or a box; moved() decides by distance.
    drag_ = Drag::Pending;
    pressPos_ = lastPos_ = at;
    pressCtrl_ = ctrl;
  } else if (button == MapButton::Middle || button == MapButton::Right) {
    drag_ = Drag::Pan;
    lastPos_ = at;
    surface_.panning(true);
  }
}

void MapCore::moved(Point at) {
  switch (drag_) {
    case Drag::Pending:
      // Horizontal and vertical travel are added up. Below the threshold the press remains a
      // click, so a slightly unsteady hand still selects.
      if (std::fabs(at.x - pressPos_.x) + std::fabs(at.y - pressPos_.y) < kDragThreshold) break;
      drag_ = Drag::Box;
      // The move that crosses the threshold already sets the box's far corner.
      [[fallthrough]];
    case Drag::Box:
      lastPos_ = at;
      surface_.repaint();
      break;
    case Drag::Pan: {
      const Point d = at - lastPos_;
      // The level follows the pointer, so the centre goes the other way: at scale 40, dragging 40
      // pixels right moves it 1 unit left, and 40 pixels down moves it 1 unit up.
      center_ = center_ - Point{d.x / scale_, -d.y / scale_};
      limitScale();
      lastPos_ = at;
      autoFit_ = false;
      surface_.repaint();
      break;
    }
    case Drag::None:
      setHover(itemAt(at));
      break;
  }
}

void MapCore::released(MapButton button, Point at) {
  if (button == MapButton::Left && (drag_ == Drag::Pending || drag_ == Drag::Box)) {
    const bool box = drag_ == Drag::Box;
    // Cleared before selecting, so the repaint that follows no longer shows the box. A click picks
    // at the point of the press, and Ctrl counts as it was then.
    drag_ = Drag::None;
    if (box)
      boxSelect(pressPos_, at, pressCtrl_);
    else
      clickAt(pressPos_, pressCtrl_);
  } else if ((button == MapButton::Middle || button == MapButton::Right) && drag_ == Drag::Pan) {
    drag_ = Drag::None;
    surface_.panning(false);
  }
}

void MapCore::wheel(Point at, int delta) {
  // A delta of 120 zooms by about 1.197 and -120 by its inverse, so opposite turns cancel out. A
  // delta of 0 is skipped because zooming would turn automatic fitting off.
  if (delta != 0) zoomAbout(at, std::pow(kWheelBase, delta));
}

// The result says whether the key was used, so the caller can pass others on.
bool MapCore::keyPressed(MapKey key) {
  if (key != MapKey::Fit) return false;
  fitToLevel();
  return true;
}

void MapCore::left() {
  setHover({});
}

// ---- Painting ------------------------------------------------------------------

void MapCore::paint(MapPainter& p) const {
  // Later layers cover earlier ones: arrows lie over light rings, and the selection box over
  // everything.
  p.fillAll(kBackground);
  paintGrid(p);
  paintSectors(p);
  paintLights(p);
  paintThings(p);
  if (drag_ == Drag::Box)
    p.rectangle(pressPos_, lastPos_, kBoxFill, kSelected, 1.0, LineStyle::Dash);
}

void MapCore::paintGrid(MapPainter& p) const {
  // Lines every power of ten that leaves at least 20 pixels between them.
  const double step = std::pow(10.0, std::ceil(std::log10(20.0 / scale_)));
  if (!std::isfinite(step) || step <= 0.0) return;
  const Point a = toLevel({0, height()}), b = toLevel({width(), 0});
  if ((b.x - a.x) / step > 400 || (b.y - a.y) / step > 400) return;
  // Counted in lines, not stepped in level units: far from the origin a
  // step may be too small to move a coordinate at all.
  const auto lines = [step](double from, double to) {
    // Capped as a double, so the conversion to int stays in range. From -10 to 10 with step 1 this
    // gives 21 lines.
    return static_cast<int>(std::min(401.0, std::floor(to / step) - std::floor(from / step) + 1));
  };
  const double x0 = std::floor(a.x / step), y0 = std::floor(a.y / step);
  for (int k = 0, n = lines(a.x, b.x); k < n; ++k) {
    const double sx = toView({(x0 + k) * step, 0}).x;
    p.line({sx, 0}, {sx, height()}, kGridMinor, 1.0, LineStyle::Solid);
  }
  for (int k = 0, n = lines(a.y, b.y); k < n; ++k) {
    const double sy = toView({0, (y0 + k) * step}).y;
    p.line({0, sy}, {width(), sy}, kGridMinor, 1.0, LineStyle::Solid);
  }
  const LevelBox box = visibleBox(kPaintMargin);
  // The axes go over the minor lines, and only where level 0 is in view.
  if (box.left <= 0.0 && box.right >= 0.0) {
    const double sx = toView({0, 0}).x;
    p.line({sx, 0}, {sx, height()}, kGridAxis, 1.0, LineStyle::Solid);
  }
  if (box.bottom <= 0.0 && box.top >= 0.0) {
    const double sy = toView({0, 0}).y;
    p.line({0, sy}, {width(), sy}, kGridAxis, 1.0, LineStyle::Solid);
  }
}

void MapCore::paintSectors(MapPainter& p) const {
  // Only what lies in view is handed to the painter, cut to the view: far
  // points would make huge pixel coordinates (and dash patterns). Most
  // sectors lie wholly in view and need no cut; theirs are read from the
  // flat arrays.
  const LevelBox box = visibleBox(kPaintMargin);
  // toView with the view's size asked once, not for every point.
  const double midX = width() / 2.0, midY = height() / 2.0;
  auto toView = [&](Point q) {
    return Point{midX + (q.x - center_.x) * scale_, midY - (q.y - center_.y) * scale_};
  };
  std::vector<Polygon>& screen = scratch_.screen;
  Polygon& cut = scratch_.cut;
  // Every edge in view once, in view pixels, by how it is drawn: the walls
  // go over every floor, so they are gathered as the floors are filled and
  // drawn after them, from these lists rather than from every sector again.
  std::vector<Segment>&walls = scratch_.walls, &selectedWalls = scratch_.selectedWalls,
  &adjoins = scratch_.adjoins;
  walls.clear();
  selectedWalls.clear();
  adjoins.clear();
  // A sector partly in view, from its own lists, cut to the view.
  auto cutFootprint = [&](const SectorShape& s) {
    std::size_t n = 0;
    for (const Polygon& poly : s.footprint) {
      cut = clipPolygon(poly, box);
      if (cut.size() < 3) continue;
      if (n == screen.size()) screen.emplace_back();
      Polygon& corners = screen[n++];
      corners.resize(cut.size());
      for (std::size_t k = 0; k < cut.size(); ++k) corners[k] = toView(cut[k]);
    }
    screen.resize(n);
  };
  auto gatherCutEdges = [&](const SectorShape& s, std::vector<Segment>& into,
                            std::vector<Segment>& adjoinsInto) {
    for (const auto& e : s.edges) {
      Point a = e.a, b = e.b;
      if (!clipSegment(a, b, box)) continue;
      (e.adjoin ? adjoinsInto : into).push_back({toView(a), toView(b)});
    }
  };
  // A sector wholly in view, from the flat arrays.
  const FlatSectors& f = flat_;
  auto footprint = [&](std::size_t i) {
    std::size_t n = 0;
    for (std::size_t k = f.polygonFrom[i]; k < f.polygonFrom[i + 1]; ++k) {
      const Point* corner = f.corners.data() + f.cornerFrom[k];
      const Point* end = f.corners.data() + f.cornerFrom[k + 1];
      if (end - corner < 3) continue;
      if (n == screen.size()) screen.emplace_back();
      Polygon& corners = screen[n++];
      corners.resize(static_cast<std::size_t>(end - corner));
      for (Point& c : corners) c = toView(*corner++);
    }
    screen.resize(n);
  };
  auto gatherEdges = [&](std::size_t i, std::vector<Segment>& into,
                         std::vector<Segment>& adjoinsInto) {
    const FlatSectors::Edge* e = f.edges.data() + f.edgeFrom[i];
    const FlatSectors::Edge* end = f.edges.data() + f.edgeFrom[i + 1];
    for (; e != end; ++e) (e->adjoin ? adjoinsInto : into).push_back({toView(e->a), toView(e->b)});
  };

  const bool hoveringSector = hover_.kind == Kind::Sector;
  for (std::size_t i = 0; i < f.bounds.size(); ++i) {
    const Bounds& b = f.bounds[i];
    if (!box.meets(b.lo.x, b.lo.y, b.hi.x, b.hi.y)) continue;
    const bool selected = snap_.sectorSelected[i];
    if (box.contains(b.lo) && box.contains(b.hi)) {
      gatherEdges(i, selected ? selectedWalls : walls, adjoins);
      footprint(i);
    } else {
      gatherCutEdges(snap_.sectors[i], selected ? selectedWalls : walls, adjoins);
      cutFootprint(snap_.sectors[i]);
    }
    if (screen.empty()) continue;
    const bool hovered = hoveringSector && static_cast<std::size_t>(hover_.index) == i;
    p.area(screen, selected ? kSelectedFill : hovered ? kHoverFill : kFloor);
  }
  // Selected outlines over their neighbours' walls, and every adjoin over
  // all of them, so a passage reads as one whichever side is selected.
  p.lines(walls, kWall, 1.25, LineStyle::Solid);
  p.lines(selectedWalls, kSelected, 2.25, LineStyle::Solid);
  if (hoveringSector && !snap_.sectorSelected[static_cast<std::size_t>(hover_.index)]) {
    const auto i = static_cast<std::size_t>(hover_.index);
    const Bounds& b = f.bounds[i];
    std::vector<Segment> hovered, itsAdjoins;
    if (!box.meets(b.lo.x, b.lo.y, b.hi.x, b.hi.y))
      ;
    else if (box.contains(b.lo) && box.contains(b.hi))
      gatherEdges(i, hovered, itsAdjoins);
    else
      gatherCutEdges(snap_.sectors[i], hovered, itsAdjoins);
    p.lines(hovered, kHover, 2.0, LineStyle::Solid);
  }
  p.lines(adjoins, kAdjoin, 1.75, LineStyle::Dash);
}

void MapCore::paintLights(MapPainter& p) const {
  // Large enough to show round a thing standing at the same place.
  constexpr double r = 8.0;
  const LevelBox box = visibleBox(kPaintMargin);
  for (std::size_t i = 0; i < snap_.lights.size(); ++i) {
    // The box reaches kPaintMargin beyond the view, so a mark centred just outside still shows its
    // rim.
    if (!box.contains(snap_.lights[i].position)) continue;
    const Point c = toView(snap_.lights[i].position);
    const bool selected = snap_.lightSelected[i];
    const bool hovered = hover_.kind == Kind::Light && static_cast<std::size_t>(hover_.index) == i;
    Rgba fill = snap_.lights[i].color;
    // Fixed, whatever alpha the light's own colour has, so what lies beneath shows through.
    fill.a = 120;
    p.circle(c, r, fill,
             selected  ? kSelected
             : hovered ? kHover
                       : kLightRing,
             selected || hovered ? 2.5 : 1.5);
    // A second ring at 11 pixels marks the selection beyond the first.
    if (selected) p.circle(c, r + 3.0, kNone, kSelected, 1.0);
  }
}

void MapCore::paintThings(MapPainter& p) const {
  const LevelBox box = visibleBox(kPaintMargin);
  for (std::size_t i = 0; i < snap_.things.size(); ++i) {
    const ThingMark& t = snap_.things[i];
    if (!box.contains(t.position)) continue;
    const Point c = toView(t.position);
    const double yaw = t.yaw * (3.14159265358979323846 / 180.0);
    // View Y grows downwards, so a counter-clockwise level angle turns the
    // other way on screen.
    const Point dir{std::cos(yaw), -std::sin(yaw)};
    // dir turned by a quarter. For yaw 0 the arrow points right, with its tip 11 pixels ahead of
    // c, two corners 6 behind and 6 to either side, and a notch 2.5 behind. The sizes are in
    // pixels and do not change with the zoom.
    const Point side{-dir.y, dir.x};
    const Point tip = c + dir * 11.0;
    const Point back = c - dir * 6.0;
    const Polygon arrow{tip, back + side * 6.0, c - dir * 2.5, back - side * 6.0};
    const bool selected = snap_.thingSelected[i];
    const bool hovered = hover_.kind == Kind::Thing && static_cast<std::size_t>(hover_.index) == i;
    // Fill shows selection and outline shows hover, so both can be seen on one thing.
    p.polygon(arrow, selected ? kSelected : kThing, hovered ? kHover : kThingEdge,
              hovered ? 2.0 : 1.0);
  }
}

}  // namespace jedsim::view
