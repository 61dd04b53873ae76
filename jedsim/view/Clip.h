#pragma once

#include "jedsim/view/MapGeometry.h"

namespace jedsim::view {

// A box in level coordinates, such as the part of the level a view shows.
struct LevelBox {
  double left = 0.0, right = 0.0, bottom = 0.0, top = 0.0;
  bool contains(Point p) const {
    return p.x >= left && p.x <= right && p.y >= bottom && p.y <= top;
  }
  bool meets(double x0, double y0, double x1, double y1) const {
    return x1 >= left && x0 <= right && y1 >= bottom && y0 <= top;
  }
};

// Cuts a segment or a polygon down to the box, so that what is drawn stays
// within a few pixels of the view however far the level's points lie. Any
// finite coordinates are fine: the arithmetic runs on halved values, whose
// differences cannot overflow.
//
// False when no part of the segment lies in the box; else a and b become
// the ends of the part that does.
bool clipSegment(Point& a, Point& b, const LevelBox& box);
// Empty when the polygon misses the box.
Polygon clipPolygon(const Polygon& polygon, const LevelBox& box);

}  // namespace jedsim::view
