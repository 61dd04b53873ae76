#pragma once

#include <cstdint>
#include <vector>

namespace jedsim::view {

// Plain points and colours for the map's behaviour, which no toolkit sees:
// level coordinates (X to the right, Y up) or view pixels (Y down), as each
// use says.
struct Point {
  double x = 0.0, y = 0.0;
  friend bool operator==(const Point&, const Point&) = default;
  Point operator+(Point o) const { return {x + o.x, y + o.y}; }
  Point operator-(Point o) const { return {x - o.x, y - o.y}; }
  Point operator*(double k) const { return {x * k, y * k}; }
  Point operator/(double k) const { return {x / k, y / k}; }
};

using Polygon = std::vector<Point>;

struct Segment {
  Point a, b;
};

// An axis-aligned box given by its lowest and highest corners.
struct Bounds {
  Point lo, hi;
  friend bool operator==(const Bounds&, const Bounds&) = default;
  double width() const { return hi.x - lo.x; }
  double height() const { return hi.y - lo.y; }
  // With `slack` added on every side.
  bool contains(Point p, double slack = 0.0) const {
    return p.x >= lo.x - slack && p.x <= hi.x + slack && p.y >= lo.y - slack && p.y <= hi.y + slack;
  }
};

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

// Whether p lies inside the polygon by the odd-even rule.
bool oddEvenContains(const Polygon& polygon, Point p);

}  // namespace jedsim::view
