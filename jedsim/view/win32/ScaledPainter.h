#pragma once

#include <vector>

#include "jedsim/view/MapCore.h"

namespace jedsim::view::win32 {

// The map drawn at the display's scale: the core paints in its own pixels
// (96 to the inch), each call reaching the device's painter with every
// point, width and radius times the scale, so that lines, markers and the
// pick radius keep their size to the eye and stay sharp.
class ScaledPainter final : public MapPainter {
 public:
  ScaledPainter(MapPainter& device, double scale) : device_(device), k_(scale) {}

  void fillAll(Rgba colour) override { device_.fillAll(colour); }
  void line(Point a, Point b, Rgba colour, double width, LineStyle style) override {
    device_.line(at(a), at(b), colour, width * k_, style);
  }
  void area(const std::vector<Polygon>& polygons, Rgba fill) override {
    std::vector<Polygon> scaled;
    scaled.reserve(polygons.size());
    for (const Polygon& p : polygons) scaled.push_back(at(p));
    device_.area(scaled, fill);
  }
  void polygon(const Polygon& corners, Rgba fill, Rgba outline, double width) override {
    device_.polygon(at(corners), fill, outline, width * k_);
  }
  void circle(Point centre, double radius, Rgba fill, Rgba outline, double width) override {
    device_.circle(at(centre), radius * k_, fill, outline, width * k_);
  }
  void rectangle(Point a, Point b, Rgba fill, Rgba outline, double width,
                 LineStyle style) override {
    device_.rectangle(at(a), at(b), fill, outline, width * k_, style);
  }

 private:
  Point at(Point p) const { return {p.x * k_, p.y * k_}; }
  Polygon at(const Polygon& corners) const {
    Polygon out;
    out.reserve(corners.size());
    for (const Point& p : corners) out.push_back(at(p));
    return out;
  }

  MapPainter& device_;
  double k_;
};

}  // namespace jedsim::view::win32
