#pragma once

#include <cstdint>
#include <vector>

#include "jedsim/view/MapCore.h"

namespace jedsim::view {

// The map's drawing done in memory, pixel by pixel: every shape is filled by
// the non-zero rule at pixel centres, lines as filled strips (round ends,
// dashes four widths on, two off), and colours blended by their alpha over
// what is there. It needs no toolkit: the Win32 view shows its picture (the
// platform's own drawing has no alpha), and the map's tests without a
// toolkit look at it.
class SoftPainter final : public MapPainter {
 public:
  // Pixels 0x00RRGGBB, rows top down.
  SoftPainter(std::vector<std::uint32_t>& pixels, int width, int height);

  void fillAll(Rgba colour) override;
  void line(Point a, Point b, Rgba colour, double width, LineStyle style) override;
  void area(const std::vector<Polygon>& polygons, Rgba fill) override;
  void polygon(const Polygon& corners, Rgba fill, Rgba outline, double width) override;
  void circle(Point centre, double radius, Rgba fill, Rgba outline, double width) override;
  void rectangle(Point a, Point b, Rgba fill, Rgba outline, double width, LineStyle style) override;

 private:
  void fill(const std::vector<Polygon>& polygons, Rgba colour);
  void strip(Point a, Point b, double width, Rgba colour, bool roundEnds);
  void blend(int x, int y, Rgba colour);

  std::vector<std::uint32_t>& pixels_;
  int width_, height_;
};

}  // namespace jedsim::view
