#include "jedsim/view/LevelSnapshot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

namespace jedsim::view {
namespace {

// Below this projected area (relative to the sector's extent squared) a
// surface counts as vertical: a wall.
constexpr double kFlatTolerance = 1e-9;

void growBounds(LevelSnapshot& snap, const QPointF& p) {
  if (!snap.hasBounds) {
    snap.bounds = QRectF(p, p);
    snap.hasBounds = true;
    return;
  }
  snap.bounds.setLeft(std::min(snap.bounds.left(), p.x()));
  snap.bounds.setRight(std::max(snap.bounds.right(), p.x()));
  snap.bounds.setTop(std::min(snap.bounds.top(), p.y()));
  snap.bounds.setBottom(std::max(snap.bounds.bottom(), p.y()));
}

QRectF boundsOf(const std::vector<QPointF>& points) {
  if (points.empty()) return {};
  double x0 = points.front().x(), x1 = x0, y0 = points.front().y(), y1 = y0;
  for (const QPointF& p : points) {
    x0 = std::min(x0, p.x());
    x1 = std::max(x1, p.x());
    y0 = std::min(y0, p.y());
    y1 = std::max(y1, p.y());
  }
  return QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

SectorShape shapeOf(const Sector& sector) {
  SectorShape shape;
  shape.vertices.reserve(sector.vertices.size());
  for (const auto& v : sector.vertices) shape.vertices.emplace_back(v[0], v[1]);
  shape.bounds = boundsOf(shape.vertices);
  const double extent = std::max(shape.bounds.width(), shape.bounds.height());
  const double flat = kFlatTolerance * extent * extent;

  // Edge key: the two ends in a fixed order, so a wall's bottom edge and the
  // floor's edge below it are one edge.
  std::map<std::array<double, 4>, std::size_t> seen;
  const std::size_t nv = shape.vertices.size();
  for (const Surface& surface : sector.surfaces) {
    QPolygonF polygon;
    for (const Corner& c : surface.corners) {
      if (c.vertex < 0 || static_cast<std::size_t>(c.vertex) >= nv) continue;
      polygon << shape.vertices[static_cast<std::size_t>(c.vertex)];
    }
    const qsizetype n = polygon.size();
    for (qsizetype i = 0; n >= 2 && i < n; ++i) {
      const QPointF a = polygon[i];
      const QPointF b = polygon[(i + 1) % n];
      if (a == b || (n == 2 && i == 1)) continue;
      const bool aFirst = a.x() < b.x() || (a.x() == b.x() && a.y() < b.y());
      const std::array<double, 4> key = aFirst ? std::array{a.x(), a.y(), b.x(), b.y()}
                                               : std::array{b.x(), b.y(), a.x(), a.y()};
      const bool adjoin = surface.adjoin >= 0;
      const auto [it, added] = seen.emplace(key, shape.edges.size());
      if (added)
        shape.edges.push_back({a, b, adjoin});
      else if (adjoin)
        shape.edges[it->second].adjoin = true;
    }
    if (n >= 3) {
      const double area = polygonArea(polygon);
      if (area > flat && area > 0.0) {
        // All counter-clockwise, so a floor and the ceiling above it (wound
        // the other way) fill once under the non-zero rule.
        if (signedArea(polygon) < 0.0) std::reverse(polygon.begin(), polygon.end());
        shape.footprint.push_back(polygon);
        shape.area = std::max(shape.area, area);
      }
    }
  }
  if (shape.footprint.empty()) {
    const QPolygonF hull = convexHull(shape.vertices);
    const double area = polygonArea(hull);
    if (hull.size() >= 3 && area > 0.0) {
      shape.footprint.push_back(hull);
      shape.area = area;
    }
  }
  return shape;
}

QColor lightColor(const Light& light) {
  auto channel = [](double c) {
    if (!std::isfinite(c)) return 1.0;
    return std::clamp(c, 0.0, 1.0);
  };
  return QColor::fromRgbF(static_cast<float>(channel(light.rgb[0])), static_cast<float>(channel(light.rgb[1])),
                          static_cast<float>(channel(light.rgb[2])));
}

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

double signedArea(const QPolygonF& polygon) {
  double twice = 0.0;
  const qsizetype n = polygon.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QPointF& a = polygon[i];
    const QPointF& b = polygon[(i + 1) % n];
    twice += a.x() * b.y() - b.x() * a.y();
  }
  return twice / 2.0;
}

double polygonArea(const QPolygonF& polygon) { return std::abs(signedArea(polygon)); }

QPolygonF convexHull(std::vector<QPointF> points) {
  std::sort(points.begin(), points.end(), [](const QPointF& a, const QPointF& b) {
    return a.x() < b.x() || (a.x() == b.x() && a.y() < b.y());
  });
  points.erase(std::unique(points.begin(), points.end()), points.end());
  if (points.size() < 3) return QPolygonF(QList<QPointF>(points.begin(), points.end()));
  auto cross = [](const QPointF& o, const QPointF& a, const QPointF& b) {
    return (a.x() - o.x()) * (b.y() - o.y()) - (a.y() - o.y()) * (b.x() - o.x());
  };
  // Andrew's monotone chain.
  std::vector<QPointF> hull(2 * points.size());
  std::size_t k = 0;
  for (const QPointF& p : points) {
    while (k >= 2 && cross(hull[k - 2], hull[k - 1], p) <= 0.0) --k;
    hull[k++] = p;
  }
  const std::size_t lower = k + 1;
  for (std::size_t i = points.size() - 1; i-- > 0;) {
    while (k >= lower && cross(hull[k - 2], hull[k - 1], points[i]) <= 0.0) --k;
    hull[k++] = points[i];
  }
  hull.resize(k - 1);
  return QPolygonF(QList<QPointF>(hull.begin(), hull.end()));
}

LevelSnapshot LevelSnapshot::take(const Editor& editor) {
  LevelSnapshot snap;
  const auto& sectors = editor.sectors();
  snap.sectors.reserve(sectors.size());
  for (const Sector& s : sectors) {
    snap.sectors.push_back(shapeOf(s));
    for (const QPointF& p : snap.sectors.back().vertices) growBounds(snap, p);
  }
  for (const Thing& t : editor.things()) {
    snap.things.push_back({QPointF(t.position[0], t.position[1]), t.orient[1]});
    growBounds(snap, snap.things.back().position);
  }
  for (const Light& l : editor.lights()) {
    snap.lights.push_back({QPointF(l.position[0], l.position[1]), lightColor(l)});
    growBounds(snap, snap.lights.back().position);
  }
  snap.sectorSelected.assign(snap.sectors.size(), false);
  snap.thingSelected.assign(snap.things.size(), false);
  snap.lightSelected.assign(snap.lights.size(), false);
  snap.selectedSectors = mark(snap.sectorSelected, editor.selection(0));
  snap.selectedThings = mark(snap.thingSelected, editor.selection(3));
  snap.selectedLights = mark(snap.lightSelected, editor.selection(5));
  return snap;
}

}  // namespace jedsim::view
