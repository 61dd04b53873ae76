#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "jedsim/view/MapCore.h"

namespace jedsim::view {

// The map's drawing done in memory, pixel by pixel: every shape is filled by
// the non-zero rule at pixel centres, lines as filled strips (round ends,
// dashes four widths on, two off), and colours blended by their alpha over
// what is there. A frame of a large level is hundreds of thousands of small
// shapes, so the painter keeps its working lists from shape to shape and
// allocates nothing once they have grown. It needs no toolkit: the Win32 view shows its picture
// (the platform's own drawing has no alpha), and the map's tests without a toolkit look at it.
class SoftPainter final : public MapPainter {
 public:
  // Pixels 0x00RRGGBB, rows top down.
  SoftPainter(std::vector<std::uint32_t>& pixels, int width, int height);

  void fillAll(Rgba colour) override;
  void line(Point a, Point b, Rgba colour, double width, LineStyle style) override;
  void lines(std::span<const Segment> segments, Rgba colour, double width,
             LineStyle style) override;
  void area(const std::vector<Polygon>& polygons, Rgba fill) override;
  void polygon(const Polygon& corners, Rgba fill, Rgba outline, double width) override;
  void circle(Point centre, double radius, Rgba fill, Rgba outline, double width) override;
  void rectangle(Point a, Point b, Rgba fill, Rgba outline, double width, LineStyle style) override;

 private:
  struct Edge {
    Point a, b;
  };
  struct Crossing {
    double x;
    int winding;
  };
  // The outline being filled: its edges gathered by the add calls, filled
  // and cleared by fillEdges(colour).
  void addPolygon(const Polygon& corners);
  void addRing(Point centre, double radius, bool clockwise);
  void fillEdges(Rgba colour);
  void fillEdges(std::span<const Edge> edges, Rgba colour);
  // One row's crossings, filled between by the non-zero rule.
  void fillRow(int y, Crossing* crossings, std::size_t count, Rgba colour);
  void fillSortedRow(int y, const Crossing* crossings, std::size_t count, Rgba colour);
  // addRing(centre, outer, false), and addRing(centre, inner, true) when
  // `inner` is above 0, filled: the same pixels, walked side by side.
  // Both radii finite, `outer` above 0, `centre` finite.
  // A filled circle of addRing's corners.
  void disc(Point centre, double radius, Rgba colour);
  void fillRings(Point centre, double outer, double inner, Rgba colour);
  void fillQuad(Point a, Point b, Point c, Point d, Rgba colour);
  void fillBox(double left, double right, double top, double bottom, Rgba colour);
  // fillBox in one opaque colour, 0x00RRGGBB.
  void fillOpaqueBox(double left, double right, double top, double bottom, std::uint32_t colour);
  enum class Ends { None, Square, Round };
  void strip(Point a, Point b, double width, Rgba colour, Ends ends);
  // Pixels [x0, x1) of row y.
  void span(int y, int x0, int x1, Rgba colour);

  std::vector<std::uint32_t>& pixels_;
  int width_, height_;
  std::vector<Edge> edges_;
  std::vector<Crossing> crossings_;
};

}  // namespace jedsim::view
