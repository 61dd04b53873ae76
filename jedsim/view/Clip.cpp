/*
 * Trims map shapes to an upright box. A segment is handled as one parameter range that each side
 * of the box narrows, while a polygon is passed through the four sides in turn, each working on
 * the result of the one before.
 */
#include "jedsim/view/Clip.h"

#include <array>

namespace jedsim::view {

bool clipSegment(Point& a, Point& b, const LevelBox& box) {
  const double x0 = a.x / 2, y0 = a.y / 2;
  const double dx = b.x / 2 - x0, dy = b.y / 2 - y0;
  // The kept part runs from t0 to t1 along the segment. For (-10, 0) to (10, 0) and a box from -5
  // to 5, x0 is -5 and dx is 10; the left side raises t0 to 0.25, the right side lowers t1 to
  // 0.75, and the ends become -5 and 5.
  double t0 = 0.0, t1 = 1.0;
  // The part where p * t <= q.
  auto keep = [&](double p, double q) {
    // The segment runs parallel to this side, so it is wholly kept or wholly dropped, without
    // dividing by zero.
    if (p == 0.0) return q >= 0.0;
    const double r = q / p;
    if (p < 0.0) {
      if (r > t1) return false;
      if (r > t0) t0 = r;
    } else {
      if (r < t0) return false;
      if (r < t1) t1 = r;
    }
    return true;
  };
  if (!keep(-dx, x0 - box.left / 2) || !keep(dx, box.right / 2 - x0) ||
      !keep(-dy, y0 - box.bottom / 2) || !keep(dy, box.top / 2 - y0))
    return false;
  // An end that was not cut is copied as it was, free of rounding.
  const Point from = t0 > 0.0 ? Point{2 * (x0 + t0 * dx), 2 * (y0 + t0 * dy)} : a;
  const Point to = t1 < 1.0 ? Point{2 * (x0 + t1 * dx), 2 * (y0 + t1 * dy)} : b;
  a = from;
  b = to;
  return true;
}

Polygon clipPolygon(const Polygon& polygon, const LevelBox& box) {
  // One side of the box at a time (Sutherland-Hodgman): axis 0 is X, 1 is
  // Y; keep the points whose coordinate is at least (or at most) the limit.
  struct Side {
    int axis;
    bool keepAbove;
    double limit;
  };
  const std::array<Side, 4> sides{
      {{0, true, box.left}, {0, false, box.right}, {1, true, box.bottom}, {1, false, box.top}}};
  Polygon current = polygon;
  for (const Side& side : sides) {
    // Taking back() of an empty polygon would be undefined.
    if (current.empty()) break;
    auto coord = [&side](Point p) { return side.axis == 0 ? p.x : p.y; };
    auto inside = [&](Point p) {
      return side.keepAbove ? coord(p) >= side.limit : coord(p) <= side.limit;
    };
    auto crossing = [&](Point p, Point q) {
      const double hp = coord(p) / 2, hq = coord(q) / 2;
      const double t = (side.limit / 2 - hp) / (hq - hp);
      const double x = p.x / 2 + t * (q.x / 2 - p.x / 2);
      const double y = p.y / 2 + t * (q.y / 2 - p.y / 2);
      // On the side itself, exactly, whatever the rounding.
      return side.axis == 0 ? Point{side.limit, 2 * y} : Point{2 * x, side.limit};
    };
    Polygon next;
    next.reserve(current.size() + 4);
    // Starting from the last point makes the closing edge, last to first, the first one tested.
    Point prev = current.back();
    bool prevIn = inside(prev);
    for (const Point& p : current) {
      const bool in = inside(p);
      // The crossing goes in before p, which keeps the points in order round the outline.
      if (in != prevIn) next.push_back(crossing(prev, p));
      if (in) next.push_back(p);
      prev = p;
      prevIn = in;
    }
    current = std::move(next);
  }
  return current;
}

}  // namespace jedsim::view
