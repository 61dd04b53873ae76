/*
 * Flattens the sectors in two passes: one totals polygons, corners and edges to reserve room, so
 * the appends of the second never reallocate.
 */
#include "jedsim/view/FlatSectors.h"

namespace jedsim::view {

FlatSectors FlatSectors::of(const std::vector<SectorShape>& sectors) {
  FlatSectors f;
  std::size_t polygons = 0, corners = 0, edges = 0;
  for (const SectorShape& s : sectors) {
    polygons += s.footprint.size();
    for (const Polygon& p : s.footprint) corners += p.size();
    edges += s.edges.size();
  }
  f.bounds.reserve(sectors.size());
  f.polygonFrom.reserve(sectors.size() + 1);
  f.edgeFrom.reserve(sectors.size() + 1);
  f.cornerFrom.reserve(polygons + 1);
  f.corners.reserve(corners);
  f.edges.reserve(edges);
  for (const SectorShape& s : sectors) {
    f.bounds.push_back(s.bounds);
    for (const Polygon& p : s.footprint) {
      f.corners.insert(f.corners.end(), p.begin(), p.end());
      f.cornerFrom.push_back(f.corners.size());
    }
    // Less one for the leading 0, this is the number of polygons so far: sectors with 2, 0 and 1
    // polygons give 0, 2, 2, 3, the repeat marking an empty range.
    f.polygonFrom.push_back(f.cornerFrom.size() - 1);
    for (const SectorShape::Edge& e : s.edges) f.edges.push_back({e.a, e.b, e.adjoin});
    f.edgeFrom.push_back(f.edges.size());
  }
  return f;
}

}  // namespace jedsim::view
