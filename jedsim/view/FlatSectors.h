#pragma once

#include <cstddef>
#include <vector>

#include "jedsim/view/LevelSnapshot.h"

namespace jedsim::view {

// Every sector's bounds, footprint and edges in a few flat arrays, in
// sector order, made once per copy of the level: a frame of a large level
// then reads its shapes straight through memory instead of from each
// sector's own lists, and none of it depends on the view.
//
// Offsets as in a compressed sparse row: sector i's polygons are
// [polygonFrom[i], polygonFrom[i + 1]), polygon k's corners
// [cornerFrom[k], cornerFrom[k + 1]), sector i's edges
// [edgeFrom[i], edgeFrom[i + 1]).
struct FlatSectors {
  struct Edge {
    Point a, b;
    bool adjoin = false;
  };
  std::vector<Bounds> bounds;
  std::vector<std::size_t> polygonFrom{0}, cornerFrom{0}, edgeFrom{0};
  std::vector<Point> corners;
  std::vector<Edge> edges;

  static FlatSectors of(const std::vector<SectorShape>& sectors);
};

}  // namespace jedsim::view
