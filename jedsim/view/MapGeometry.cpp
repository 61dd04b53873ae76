#include "jedsim/view/MapGeometry.h"

namespace jedsim::view {

bool oddEvenContains(const Polygon& polygon, Point p) {
  // Crossings of a ray from p towards +X with the polygon's edges.
  bool inside = false;
  const std::size_t n = polygon.size();
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
    const Point a = polygon[i], b = polygon[j];
    if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) / (b.y - a.y) * (b.x - a.x))
      inside = !inside;
  }
  return inside;
}

}  // namespace jedsim::view
