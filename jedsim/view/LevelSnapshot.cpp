/*
 * Turns the editor's level into flat shapes for a view from above, dropping the height. It works
 * in two steps: take copies what is needed out of the editor into a few long arrays, then build
 * makes the outlines, fills, bounds and selection flags from that capture alone, without touching
 * the editor. The arrays are divided by end offsets, so sectors and surfaces must be read in the
 * order they were written.
 */
#include "jedsim/view/LevelSnapshot.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "host/EditorCodes.h"

namespace jedsim::view {
namespace {

// Below this projected area (relative to the sector's extent squared) a
// surface counts as vertical: a wall.
constexpr double kFlatTolerance = 1e-9;

// The first point replaces the box instead of joining it, so whatever bounds held before has no
// effect on the result.
void growBounds(LevelSnapshot& snap, const Point& p) {
  Bounds& b = snap.bounds;
  if (!snap.hasBounds) {
    b.lo = b.hi = p;
    snap.hasBounds = true;
  } else {
    b.lo = {std::min(b.lo.x, p.x), std::min(b.lo.y, p.y)};
    b.hi = {std::max(b.hi.x, p.x), std::max(b.hi.y, p.y)};
  }
}

Bounds boundsOf(const std::vector<Point>& points) {
  if (points.empty()) return {};
  double x0 = points.front().x, x1 = x0, y0 = points.front().y, y1 = y0;
  for (const Point& p : points) {
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y);
    y1 = std::max(y1, p.y);
  }
  return {{x0, y0}, {x1, y1}};
}

// One sector of a capture: vertices [v0, v1), surfaces [f0, f1).
SectorShape shapeOf(const LevelCapture& c, std::size_t v0, std::size_t v1, std::size_t f0,
                    std::size_t f1, std::size_t firstCorner) {
  SectorShape shape;
  shape.vertices.assign(c.vertices.begin() + static_cast<std::ptrdiff_t>(v0),
                        c.vertices.begin() + static_cast<std::ptrdiff_t>(v1));
  shape.bounds = boundsOf(shape.vertices);
  const double extent = std::max(shape.bounds.width(), shape.bounds.height());
  // Areas grow with the square of the size, so the limit does too: a sector 100 across treats
  // anything up to 0.00001 as a wall.
  const double flat = kFlatTolerance * extent * extent;

  // Edge key: the two ends in a fixed order, so a wall's bottom edge and the
  // floor's edge below it are one edge.
  struct Keyed {
    std::array<double, 4> key;
    Point a, b;
    bool adjoin;
  };
  std::vector<Keyed> keyed;
  const std::size_t nv = shape.vertices.size();
  // Runs on from surface to surface, because the corners of all surfaces lie end to end in one
  // array.
  std::size_t corner = firstCorner;
  for (std::size_t f = f0; f < f1; ++f) {
    Polygon polygon;
    for (; corner < c.surfaceCornerEnd[f]; ++corner) {
      const std::int32_t v = c.corners[corner];
      // Corner indices count from the sector's own first vertex. One outside the sector is
      // skipped, and the polygon closes over the gap.
      if (v < 0 || static_cast<std::size_t>(v) >= nv) continue;
      polygon.push_back(shape.vertices[static_cast<std::size_t>(v)]);
    }
    const std::size_t n = polygon.size();
    const bool adjoin = c.surfaceAdjoined[f];
    for (std::size_t i = 0; n >= 2 && i < n; ++i) {
      const Point a = polygon[i];
      const Point b = polygon[(i + 1) % n];
      // Seen from above, a wall's upright edges shrink to a point and are dropped. With two points
      // left, the second edge is the first one walked backwards.
      if (a == b || (n == 2 && i == 1)) continue;
      const bool aFirst = a.x < b.x || (a.x == b.x && a.y < b.y);
      keyed.push_back(
          {aFirst ? std::array{a.x, a.y, b.x, b.y} : std::array{b.x, b.y, a.x, a.y}, a, b, adjoin});
    }
    if (n >= 3) {
      const double area = polygonArea(polygon);
      if (area > flat && area > 0.0) {
        // All counter-clockwise, so a floor and the ceiling above it (wound
        // the other way) fill once under the non-zero rule.
        if (signedArea(polygon) < 0.0) std::reverse(polygon.begin(), polygon.end());
        shape.footprint.push_back(polygon);
        // The largest surface, not the sum, since a floor and its ceiling cover the same ground.
        shape.area = std::max(shape.area, area);
      }
    }
  }
  // Sorting brings equal edges together so that each run becomes one edge, adjoined if one of its
  // members is. In a plain box sector each side turns up four times, from the floor, the ceiling
  // and the wall's bottom and top, so 16 entries become 4 edges. The stable sort lets the earliest
  // surface decide the direction of the edge.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const Keyed& x, const Keyed& y) { return x.key < y.key; });
  for (std::size_t i = 0; i < keyed.size();) {
    std::size_t j = i;
    bool adjoin = false;
    for (; j < keyed.size() && keyed[j].key == keyed[i].key; ++j)
      adjoin = adjoin || keyed[j].adjoin;
    shape.edges.push_back({keyed[i].a, keyed[i].b, adjoin});
    i = j;
  }
  // With no surface wide enough to fill, as when a sector has only walls, the hull of its vertices
  // stands in for the footprint.
  if (shape.footprint.empty()) {
    const Polygon hull = convexHull(shape.vertices);
    const double area = polygonArea(hull);
    if (hull.size() >= 3 && area > 0.0) {
      shape.footprint.push_back(hull);
      shape.area = area;
    }
  }
  return shape;
}

// Channels are clamped to 0..1 before scaling, so the cast to a byte cannot overflow; 0.5 becomes
// 128. An infinite or NaN channel counts as full.
Rgba lightColor(const Light& light) {
  auto channel = [](double c) {
    const double unit = std::isfinite(c) ? std::clamp(c, 0.0, 1.0) : 1.0;
    return static_cast<std::uint8_t>(std::lround(unit * 255.0));
  };
  return {channel(light.rgb[0]), channel(light.rgb[1]), channel(light.rgb[2]), 255};
}

// Entries outside the list are neither flagged nor counted.
std::size_t mark(std::vector<bool>& flags, const std::vector<std::int32_t>& selection) {
  std::size_t n = 0;
  for (const std::int32_t i : selection) {
    if (i < 0 || static_cast<std::size_t>(i) >= flags.size()) continue;
    flags[static_cast<std::size_t>(i)] = true;
    ++n;
  }
  return n;
}

}  // namespace

// Positive for counter-clockwise corners, negative for clockwise, zero for fewer than three. It
// adds up a fan of triangles from the first corner: the unit square gives 1 + 1 = 2, halved to 1.
double signedArea(const Polygon& polygon) {
  double twice = 0.0;
  const std::size_t n = polygon.size();
  if (n == 0) return 0.0;
  // About the first corner: far from the origin the products of absolute
  // coordinates would lose the area in their rounding.
  const Point o = polygon[0];
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const Point a = polygon[i] - o;
    const Point b = polygon[i + 1] - o;
    twice += a.x * b.y - b.x * a.y;
  }
  return twice / 2.0;
}

double polygonArea(const Polygon& polygon) {
  return std::abs(signedArea(polygon));
}

// Returns the hull counter-clockwise without repeating the first point. Points on one line leave
// fewer than three, so callers must check the size before filling it.
Polygon convexHull(std::vector<Point> points) {
  std::sort(points.begin(), points.end(),
            [](const Point& a, const Point& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  // Removes only neighbouring duplicates, so it relies on the sort above.
  points.erase(std::unique(points.begin(), points.end()), points.end());
  if (points.size() < 3) return points;
  auto cross = [](const Point& o, const Point& a, const Point& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
  };
  // Andrew's monotone chain.
  std::vector<Point> hull(2 * points.size());
  std::size_t k = 0;
  for (const Point& p : points) {
    while (k >= 2 && cross(hull[k - 2], hull[k - 1], p) <= 0.0) --k;
    hull[k++] = p;
  }
  // Keeps the way back from popping points of the finished lower chain. The loop below starts at
  // the second last point, as the last is already in the hull.
  const std::size_t lower = k + 1;
  for (std::size_t i = points.size() - 1; i-- > 0;) {
    while (k >= lower && cross(hull[k - 2], hull[k - 1], points[i]) <= 0.0) --k;
    hull[k++] = points[i];
  }
  // The way back ends on the starting point again, so that copy is cut off.
  hull.resize(k - 1);
  return hull;
}

LevelCapture LevelCapture::take(const Editor& editor) {
  LevelCapture c;
  const auto& sectors = editor.sectors();
  // Counted beforehand so that each array is allocated once.
  std::size_t vertices = 0, surfaces = 0, corners = 0;
  for (const Sector& s : sectors) {
    vertices += s.vertices.size();
    surfaces += s.surfaces.size();
    for (const Surface& f : s.surfaces) corners += f.corners.size();
  }
  c.vertices.reserve(vertices);
  c.sectorVertexEnd.reserve(sectors.size());
  c.sectorSurfaceEnd.reserve(sectors.size());
  c.surfaceCornerEnd.reserve(surfaces);
  c.surfaceAdjoined.reserve(surfaces);
  c.corners.reserve(corners);
  for (const Sector& s : sectors) {
    for (const auto& v : s.vertices) c.vertices.push_back({v[0], v[1]});
    // Each end is also the next sector's start: two box sectors of 8 vertices give 8 and 16.
    c.sectorVertexEnd.push_back(c.vertices.size());
    for (const Surface& f : s.surfaces) {
      for (const Corner& k : f.corners) c.corners.push_back(k.vertex);
      c.surfaceCornerEnd.push_back(c.corners.size());
      c.surfaceAdjoined.push_back(f.adjoin >= 0);
    }
    c.sectorSurfaceEnd.push_back(c.surfaceCornerEnd.size());
  }
  c.things.reserve(editor.things().size());
  for (const Thing& t : editor.things())
    c.things.push_back({{t.position[0], t.position[1]}, t.orient[1]});
  c.lights.reserve(editor.lights().size());
  for (const Light& l : editor.lights())
    c.lights.push_back({{l.position[0], l.position[1]}, lightColor(l)});
  // Build reads these slots by number, so the order sectors, things, lights must match there.
  c.selection[0] = editor.selection(host::kSectorMode);
  c.selection[1] = editor.selection(host::kThingMode);
  c.selection[2] = editor.selection(host::kLightMode);
  return c;
}

LevelSnapshot LevelSnapshot::build(const LevelCapture& c) {
  LevelSnapshot snap;
  const std::size_t n = c.sectorVertexEnd.size();
  snap.sectors.reserve(n);
  std::size_t v0 = 0, f0 = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // The previous surface's end is where this sector's corners begin. After one box sector of 6
    // four-cornered surfaces, f0 is 6 and the entry at 5 is 24.
    const std::size_t firstCorner = f0 == 0 ? 0 : c.surfaceCornerEnd[f0 - 1];
    snap.sectors.push_back(
        shapeOf(c, v0, c.sectorVertexEnd[i], f0, c.sectorSurfaceEnd[i], firstCorner));
    v0 = c.sectorVertexEnd[i];
    f0 = c.sectorSurfaceEnd[i];
    // Grows by vertices rather than by the sector's bounds, so a sector without vertices adds
    // nothing.
    for (const Point& p : snap.sectors.back().vertices) growBounds(snap, p);
  }
  snap.things = c.things;
  snap.lights = c.lights;
  for (const ThingMark& t : snap.things) growBounds(snap, t.position);
  for (const LightMark& l : snap.lights) growBounds(snap, l.position);
  // The flags need their full size before marking, because mark ignores indices past their end.
  snap.sectorSelected.assign(snap.sectors.size(), false);
  snap.thingSelected.assign(snap.things.size(), false);
  snap.lightSelected.assign(snap.lights.size(), false);
  snap.selectedSectors = mark(snap.sectorSelected, c.selection[0]);
  snap.selectedThings = mark(snap.thingSelected, c.selection[1]);
  snap.selectedLights = mark(snap.lightSelected, c.selection[2]);
  return snap;
}

}  // namespace jedsim::view
