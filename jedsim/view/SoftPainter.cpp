/*
 * Rasterises the map's shapes into a pixel buffer that the caller owns. Apart from the background,
 * every shape ends as polygons in fill, which scans them row by row and passes the covered pixels
 * to blend. Lines and outlines get there through strip, circles through ring. Clipping happens in
 * fill, so blend relies on getting coordinates inside the buffer.
 */
#include "jedsim/view/SoftPainter.h"

#include <algorithm>
#include <cmath>

namespace jedsim::view {
namespace {

// Corners of a circle as a polygon: fine enough that no pixel tells it from
// the circle at the map's sizes.
Polygon ring(Point centre, double radius, bool clockwise) {
  constexpr int kSteps = 48;
  Polygon corners;
  corners.reserve(kSteps);
  for (int i = 0; i < kSteps; ++i) {
    // Counting the steps down runs the corners the other way round, which flips the sign of the
    // ring's winding; circle uses that to cut a hole.
    const double t = 2.0 * 3.14159265358979323846 * (clockwise ? kSteps - i : i) / kSteps;
    corners.push_back({centre.x + radius * std::cos(t), centre.y + radius * std::sin(t)});
  }
  return corners;
}

}  // namespace

// The buffer is held by reference, so it must outlive the painter. It is resized and cleared here,
// and later indexed by this width and height.
SoftPainter::SoftPainter(std::vector<std::uint32_t>& pixels, int width, int height)
    : pixels_(pixels), width_(width), height_(height) {
  pixels_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0);
}

void SoftPainter::blend(int x, int y, Rgba c) {
  std::uint32_t& px = pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                              static_cast<std::size_t>(x)];
  if (c.a == 255) {
    px = (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b;
    return;
  }
  // Adding 127 rounds the division to the nearest value: 200 at alpha 100 over 50 gives 27750 /
  // 255 = 108.8, stored as 109.
  auto mix = [a = c.a](std::uint32_t under, std::uint8_t over) {
    return (over * a + under * (255u - a) + 127u) / 255u;
  };
  const std::uint32_t r = mix((px >> 16) & 0xFF, c.r), g = mix((px >> 8) & 0xFF, c.g),
                      b = mix(px & 0xFF, c.b);
  px = (r << 16) | (g << 8) | b;
}

void SoftPainter::fillAll(Rgba colour) {
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) blend(x, y, colour);
}

void SoftPainter::fill(const std::vector<Polygon>& polygons, Rgba colour) {
  double top = height_, bottom = 0.0;
  for (const Polygon& poly : polygons)
    for (const Point& p : poly) {
      top = std::min(top, p.y);
      bottom = std::max(bottom, p.y);
    }
  const int y0 = std::max(0, static_cast<int>(std::floor(top)));
  const int y1 = std::min(height_ - 1, static_cast<int>(std::ceil(bottom)));
  struct Crossing {
    double x;
    int winding;
  };
  std::vector<Crossing> crossings;
  for (int y = y0; y <= y1; ++y) {
    const double cy = y + 0.5;
    crossings.clear();
    for (const Polygon& poly : polygons) {
      const std::size_t n = poly.size();
      for (std::size_t i = 0; i < n; ++i) {
        const Point a = poly[i], b = poly[(i + 1) % n];
        // An end exactly on the row's centre line counts as above it, so an outline passing
        // through a corner there crosses once. Level edges are skipped too, which keeps the
        // division below from having a zero height.
        if ((a.y <= cy) == (b.y <= cy)) continue;
        const double x = a.x + (cy - a.y) / (b.y - a.y) * (b.x - a.x);
        crossings.push_back({x, b.y > a.y ? 1 : -1});
      }
    }
    std::sort(crossings.begin(), crossings.end(),
              [](const Crossing& l, const Crossing& r) { return l.x < r.x; });
    int winding = 0;
    for (std::size_t i = 0; i + 1 < crossings.size(); ++i) {
      winding += crossings[i].winding;
      if (winding == 0) continue;
      // Pixels whose centre lies in [from, to).
      const double from = std::max(0.0, std::ceil(crossings[i].x - 0.5));
      // Crossings at 2.3 and 5.5 give 2 and 5: pixels 2 to 4 are painted, and pixel 5, centred on
      // the end, is left to a shape that begins there, so translucent neighbours do not blend
      // twice.
      const double to = std::min(static_cast<double>(width_), std::ceil(crossings[i + 1].x - 0.5));
      for (int x = static_cast<int>(from); x < static_cast<int>(to); ++x) blend(x, y, colour);
    }
  }
}

void SoftPainter::strip(Point a, Point b, double width, Rgba colour, bool roundEnds) {
  // Each part filled apart: lines are opaque, so where they overlap does
  // not show, and no part's winding can cancel another's.
  const double half = std::max(1.0, width) / 2.0;
  const Point d = b - a;
  const double length = std::hypot(d.x, d.y);
  if (length > 0.0) {
    const Point n{-d.y / length * half, d.x / length * half};
    fill({{a + n, b + n, b - n, a - n}}, colour);
  }
  if (roundEnds) {
    fill({ring(a, half, false)}, colour);
    fill({ring(b, half, false)}, colour);
  }
}

void SoftPainter::line(Point a, Point b, Rgba colour, double width, LineStyle style) {
  if (style == LineStyle::Solid) {
    strip(a, b, width, colour, width > 1.0);
    return;
  }
  const double w = std::max(1.0, width);
  // At width 2 a dash is 8 long and a gap 4, so a 20 pixel line gets dashes from 0 to 8 and from
  // 12 to 20.
  const double on = 4.0 * w, off = 2.0 * w;
  const Point d = b - a;
  const double length = std::hypot(d.x, d.y);
  if (length == 0.0) return;
  const Point unit = d / length;
  for (double t = 0.0; t < length; t += on + off)
    strip(a + unit * t, a + unit * std::min(length, t + on), w, colour, false);
}

void SoftPainter::area(const std::vector<Polygon>& polygons, Rgba fill) {
  this->fill(polygons, fill);
}

void SoftPainter::polygon(const Polygon& corners, Rgba fill, Rgba outline, double width) {
  this->fill({corners}, fill);
  for (std::size_t i = 0; i < corners.size(); ++i)
    strip(corners[i], corners[(i + 1) % corners.size()], width, outline, false);
}

void SoftPainter::circle(Point centre, double radius, Rgba fill, Rgba outline, double width) {
  if (fill.a != 0) this->fill({ring(centre, radius, false)}, fill);
  // The outline straddles the circle, as a pen does.
  const double half = std::max(1.0, width) / 2.0;
  // The inner ring runs the other way, so inside it the windings add up to zero and the middle
  // stays unpainted.
  this->fill({ring(centre, radius + half, false), ring(centre, radius - half, true)}, outline);
}

void SoftPainter::rectangle(Point a, Point b, Rgba fill, Rgba outline, double width,
                            LineStyle style) {
  // The corners may come in any order. The sides are drawn one by one, so dashes begin anew at
  // each corner.
  const Point lo{std::min(a.x, b.x), std::min(a.y, b.y)};
  const Point hi{std::max(a.x, b.x), std::max(a.y, b.y)};
  this->fill({{lo, {hi.x, lo.y}, hi, {lo.x, hi.y}}}, fill);
  line(lo, {hi.x, lo.y}, outline, width, style);
  line({hi.x, lo.y}, hi, outline, width, style);
  line(hi, {lo.x, hi.y}, outline, width, style);
  line({lo.x, hi.y}, lo, outline, width, style);
}

}  // namespace jedsim::view
