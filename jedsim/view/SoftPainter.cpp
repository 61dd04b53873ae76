#include "jedsim/view/SoftPainter.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <span>

namespace jedsim::view {
namespace {

// Corners of a circle as a polygon: fine enough that no pixel tells it from
// the circle at the map's sizes.
constexpr int kRingSteps = 48;

// The unit circle at every step, the last one the first again, made once:
// a frame draws a ring for every light.
struct UnitCircle {
  Point at[kRingSteps + 1];
  UnitCircle() {
    for (int k = 0; k <= kRingSteps; ++k) {
      const double t = 2.0 * 3.14159265358979323846 * k / kRingSteps;
      at[k] = {std::cos(t), std::sin(t)};
    }
  }
};

const UnitCircle& unitCircle() {
  static const UnitCircle circle;
  return circle;
}

// A ring of corners on the unit circle, as addRing makes it, walked down
// its two sides: each side's y only grows from the ring's top to its
// bottom, so a row crosses at most one edge of each side, found where the
// row above found its own. The edges, their order and their crossings are
// addRing's, so are the pixels; a ring of 48 edges costs a few per row
// rather than all of them.
class RingSides {
 public:
  RingSides() = default;
  // `radius` above 0 and finite, `centre` finite.
  RingSides(Point centre, double radius, bool clockwise) {
    const Point* unit = unitCircle().at;
    for (int i = 0; i < kRingSteps; ++i) {
      const Point u = unit[clockwise ? kRingSteps - i : i];
      corner_[i] = {centre.x + radius * u.x, centre.y + radius * u.y};
    }
    // The extremes kept at hand, not read back from the corners just made.
    double topY = corner_[0].y, bottomY = topY;
    for (int i = 1; i < kRingSteps; ++i) {
      const double y = corner_[i].y;
      if (y < topY) topY = y, top_ = i;
      if (y > bottomY) bottomY = y, bottom_ = i;
    }
  }
  double top() const { return corner_[top_].y; }
  double bottom() const { return corner_[bottom_].y; }

  // Where each side has got to: the corner at the top of its current edge.
  struct Walk {
    int down, up;  // one side taken forwards round the ring, the other backwards
  };
  Walk walk() const { return {top_, top_}; }

  // This row's crossings, `emit(x, winding)` for each, as the edge list
  // would give them; rows must come in order, top down.
  template <class Emit>
  void cross(Walk& w, double cy, Emit emit) const {
    // Forwards: edge k runs from corner k to corner k + 1.
    while (w.down != bottom_ && corner_[next(w.down)].y <= cy) w.down = next(w.down);
    if (w.down != bottom_) edge(corner_[w.down], corner_[next(w.down)], cy, emit);
    // Backwards: the edge into corner j runs from corner j - 1 to it.
    while (w.up != bottom_ && corner_[previous(w.up)].y <= cy) w.up = previous(w.up);
    if (w.up != bottom_) edge(corner_[previous(w.up)], corner_[w.up], cy, emit);
  }

 private:
  static int next(int i) { return i + 1 == kRingSteps ? 0 : i + 1; }
  static int previous(int i) { return i == 0 ? kRingSteps - 1 : i - 1; }
  template <class Emit>
  static void edge(Point a, Point b, double cy, Emit& emit) {
    if ((a.y <= cy) == (b.y <= cy)) return;
    emit(a.x + (cy - a.y) / (b.y - a.y) * (b.x - a.x), b.y > a.y ? 1 : -1);
  }

  Point corner_[kRingSteps];
  int top_ = 0, bottom_ = 0;
};

// Whether RingSides can take that ring: anything else goes to the edge
// list, whatever it makes of it.
bool walkable(Point centre, double radius) {
  return radius > 0.0 && std::isfinite(centre.x - radius) && std::isfinite(centre.x + radius) &&
         std::isfinite(centre.y - radius) && std::isfinite(centre.y + radius);
}

// Line ends are round only on lines wider than this. On a thinner one a
// round end is a disc a pixel or two across: a square end half the width
// long covers the same pixel centres, but for one now and then at a
// slant, and costs nothing beyond the line itself.
constexpr double kRoundEndsFrom = 2.0;

// Most walls run along an axis: their strip is a box.
struct AxisBox {
  bool along = false;
  double left = 0.0, right = 0.0, top = 0.0, bottom = 0.0;
};

// The strip from a to b, `half` to each side and `reach` past each end,
// when it runs along an axis.
AxisBox axisBox(Point a, Point b, double half, double reach) {
  const Point d = b - a;
  if (d.y == 0.0 && d.x != 0.0)
    return {true, std::min(a.x, b.x) - reach, std::max(a.x, b.x) + reach, a.y - half, a.y + half};
  if (d.x == 0.0 && d.y != 0.0)
    return {true, a.x - half, a.x + half, std::min(a.y, b.y) - reach, std::max(a.y, b.y) + reach};
  return {};
}

}  // namespace

// The buffer is held by reference, so it must outlive the painter. It is resized and cleared here,
// and later indexed by this width and height.
SoftPainter::SoftPainter(std::vector<std::uint32_t>& pixels, int width, int height)
    : pixels_(pixels), width_(width), height_(height) {
  pixels_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0);
}

void SoftPainter::span(int y, int x0, int x1, Rgba c) {
  if (x0 >= x1) return;
  std::uint32_t* row =
      pixels_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
  if (c.a == 255) {
    std::fill(row + x0, row + x1, (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b);
    return;
  }
  const std::uint32_t a = c.a, keep = 255u - a;
  const std::uint32_t r = c.r * a + 127u, g = c.g * a + 127u, b = c.b * a + 127u;
  for (std::uint32_t* px = row + x0; px != row + x1; ++px) {
    const std::uint32_t under = *px;
    *px = (((r + ((under >> 16) & 0xFF) * keep) / 255u) << 16) |
          (((g + ((under >> 8) & 0xFF) * keep) / 255u) << 8) | ((b + (under & 0xFF) * keep) / 255u);
  }
}

void SoftPainter::fillAll(Rgba colour) {
  for (int y = 0; y < height_; ++y) span(y, 0, width_, colour);
}

void SoftPainter::addPolygon(const Polygon& corners) {
  const std::size_t n = corners.size();
  for (std::size_t i = 0; i < n; ++i) edges_.push_back({corners[i], corners[(i + 1) % n]});
}

void SoftPainter::fillQuad(Point a, Point b, Point c, Point d, Rgba colour) {
  const Edge quad[] = {{a, b}, {b, c}, {c, d}, {d, a}};
  fillEdges(quad, colour);
}

void SoftPainter::fillBox(double left, double right, double top, double bottom, Rgba colour) {
  // The pixels the edge fill gives a box, straight: rows whose centre lies
  // in [top, bottom), columns whose centre lies in [left, right).
  const int from = static_cast<int>(std::max(0.0, std::ceil(left - 0.5)));
  const int to = static_cast<int>(std::min(static_cast<double>(width_), std::ceil(right - 0.5)));
  if (from >= to) return;
  for (int y = std::max(0, static_cast<int>(std::floor(top))); y < height_ && y + 0.5 < bottom; ++y)
    if (y + 0.5 >= top) span(y, from, to, colour);
}

void SoftPainter::fillOpaqueBox(double left, double right, double top, double bottom,
                                std::uint32_t colour) {
  // As fillBox, with the rows' pixels written here: a large level's frame
  // has hundreds of thousands of walls a few pixels long.
  const int from = static_cast<int>(std::max(0.0, std::ceil(left - 0.5)));
  const int to = static_cast<int>(std::min(static_cast<double>(width_), std::ceil(right - 0.5)));
  if (from >= to) return;
  int y = std::max(0, static_cast<int>(std::floor(top)));
  if (y + 0.5 < top) ++y;  // only the first row's centre can lie above the top
  for (; y < height_ && y + 0.5 < bottom; ++y) {
    std::uint32_t* row =
        pixels_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
    for (int x = from; x < to; ++x) row[x] = colour;
  }
}

void SoftPainter::addRing(Point centre, double radius, bool clockwise) {
  const Point* unit = unitCircle().at;
  auto corner = [&](int i) {
    const Point u = unit[clockwise ? kRingSteps - i : i];
    return Point{centre.x + radius * u.x, centre.y + radius * u.y};
  };
  Point first = corner(0), previous = first;
  for (int i = 1; i < kRingSteps; ++i) {
    const Point next = corner(i);
    edges_.push_back({previous, next});
    previous = next;
  }
  edges_.push_back({previous, first});
}

// Always inline: the edge fill of every floor runs it for each row, and a
// call there slows that fill by a twentieth.
[[gnu::always_inline]] inline void SoftPainter::fillRow(int y, Crossing* crossings,
                                                        std::size_t count, Rgba colour) {
  std::sort(crossings, crossings + count,
            [](const Crossing& l, const Crossing& r) { return l.x < r.x; });
  fillSortedRow(y, crossings, count, colour);
}

[[gnu::always_inline]] inline void SoftPainter::fillSortedRow(int y, const Crossing* crossings,
                                                              std::size_t count, Rgba colour) {
  int winding = 0;
  for (std::size_t i = 0; i + 1 < count; ++i) {
    winding += crossings[i].winding;
    if (winding == 0) continue;
    // Pixels whose centre lies in [from, to).
    const double from = std::max(0.0, std::ceil(crossings[i].x - 0.5));
    const double to = std::min(static_cast<double>(width_), std::ceil(crossings[i + 1].x - 0.5));
    if (from < to) span(y, static_cast<int>(from), static_cast<int>(to), colour);
  }
}

void SoftPainter::fillEdges(std::span<const Edge> edges, Rgba colour) {
  double top = height_, bottom = 0.0;
  for (const Edge& e : edges) {
    top = std::min(top, e.a.y);
    bottom = std::max(bottom, e.a.y);
  }
  const int y0 = std::max(0, static_cast<int>(std::floor(top)));
  const int y1 = std::min(height_ - 1, static_cast<int>(std::ceil(bottom)));
  // A small shape's crossings stay on the stack.
  Crossing local[16];
  if (edges.size() > std::size(local)) crossings_.resize(edges.size());
  Crossing* const crossings = edges.size() > std::size(local) ? crossings_.data() : local;
  for (int y = y0; y <= y1; ++y) {
    const double cy = y + 0.5;
    std::size_t count = 0;
    for (const Edge& e : edges) {
      const Point a = e.a, b = e.b;
      if ((a.y <= cy) == (b.y <= cy)) continue;
      const double x = a.x + (cy - a.y) / (b.y - a.y) * (b.x - a.x);
      crossings[count++] = {x, b.y > a.y ? 1 : -1};
    }
    fillRow(y, crossings, count, colour);
  }
}

void SoftPainter::disc(Point centre, double radius, Rgba colour) {
  if (walkable(centre, radius)) return fillRings(centre, radius, 0.0, colour);
  addRing(centre, radius, false);
  fillEdges(colour);
}

void SoftPainter::fillRings(Point centre, double outer, double inner, Rgba colour) {
  const std::size_t n = inner > 0.0 ? 2 : 1;
  RingSides rings[2];
  rings[0] = RingSides(centre, outer, false);
  if (n == 2) rings[1] = RingSides(centre, inner, true);
  double top = height_, bottom = 0.0;
  for (std::size_t r = 0; r < n; ++r) {
    top = std::min(top, rings[r].top());
    bottom = std::max(bottom, rings[r].bottom());
  }
  const int y0 = std::max(0, static_cast<int>(std::floor(top)));
  const int y1 = std::min(height_ - 1, static_cast<int>(std::ceil(bottom)));
  RingSides::Walk walks[2] = {rings[0].walk(), rings[1].walk()};
  for (int y = y0; y <= y1; ++y) {
    const double cy = y + 0.5;
    // Four at most, put in order as they come.
    Crossing crossings[4];
    std::size_t count = 0;
    for (std::size_t r = 0; r < n; ++r)
      rings[r].cross(walks[r], cy, [&](double x, int winding) {
        std::size_t i = count++;
        for (; i > 0 && x < crossings[i - 1].x; --i) crossings[i] = crossings[i - 1];
        crossings[i] = {x, winding};
      });
    fillSortedRow(y, crossings, count, colour);
  }
}

void SoftPainter::fillEdges(Rgba colour) {
  fillEdges(edges_, colour);
  edges_.clear();
}

void SoftPainter::strip(Point a, Point b, double width, Rgba colour, Ends ends) {
  // Each part filled apart: lines are opaque, so where they overlap does
  // not show, and no part's winding can cancel another's.
  const double half = std::max(1.0, width) / 2.0;
  const double reach = ends == Ends::Square ? half : 0.0;  // past each end
  const Point d = b - a;
  if (const AxisBox box = axisBox(a, b, half, reach); box.along)
    fillBox(box.left, box.right, box.top, box.bottom, colour);
  else if (const double length = std::hypot(d.x, d.y); length > 0.0) {
    const Point n{-d.y / length * half, d.x / length * half};
    if (ends == Ends::Square) {
      const Point along{d.x / length * half, d.y / length * half};
      a = a - along;
      b = b + along;
    }
    fillQuad(a + n, b + n, b - n, a - n, colour);
  }
  if (ends == Ends::Round) {
    disc(a, half, colour);
    disc(b, half, colour);
  }
}

void SoftPainter::line(Point a, Point b, Rgba colour, double width, LineStyle style) {
  const Segment one{a, b};
  lines({&one, 1}, colour, width, style);
}

void SoftPainter::lines(std::span<const Segment> segments, Rgba colour, double width,
                        LineStyle style) {
  const bool solid = style == LineStyle::Solid;
  const Ends ends = !solid                   ? Ends::None
                    : width > kRoundEndsFrom ? Ends::Round
                    : width > 1.0            ? Ends::Square
                                             : Ends::None;
  // A frame's walls and adjoins are opaque and a pixel or two wide, most of
  // them along an axis: each such piece is a box filled here, in the one
  // colour made once.
  const bool boxes = colour.a == 255 && ends != Ends::Round;
  const std::uint32_t packed =
      (std::uint32_t{colour.r} << 16) | (std::uint32_t{colour.g} << 8) | colour.b;
  const double w = std::max(1.0, width);
  auto piece = [&](Point a, Point b) {
    if (boxes) {
      const double half = w / 2.0;
      if (const AxisBox box = axisBox(a, b, half, ends == Ends::Square ? half : 0.0); box.along)
        return fillOpaqueBox(box.left, box.right, box.top, box.bottom, packed);
    }
    strip(a, b, width, colour, ends);
  };
  if (solid) {
    for (const Segment& s : segments) piece(s.a, s.b);
    return;
  }
  // Dashes four widths on, two off.
  const double on = 4.0 * w, off = 2.0 * w;
  for (const Segment& s : segments) {
    const Point a = s.a, d = s.b - a;
    // Along an axis the length is the one offset, as hypot gives it exactly.
    const double length = d.x == 0.0   ? std::abs(d.y)
                          : d.y == 0.0 ? std::abs(d.x)
                                       : std::hypot(d.x, d.y);
    if (length == 0.0) continue;
    const Point unit = d / length;
    for (double t = 0.0; t < length; t += on + off)
      piece(a + unit * t, a + unit * std::min(length, t + on));
  }
}

void SoftPainter::area(const std::vector<Polygon>& polygons, Rgba fill) {
  for (const Polygon& poly : polygons) addPolygon(poly);
  fillEdges(fill);
}

void SoftPainter::polygon(const Polygon& corners, Rgba fill, Rgba outline, double width) {
  addPolygon(corners);
  fillEdges(fill);
  for (std::size_t i = 0; i < corners.size(); ++i)
    strip(corners[i], corners[(i + 1) % corners.size()], width, outline, Ends::None);
}

void SoftPainter::circle(Point centre, double radius, Rgba fill, Rgba outline, double width) {
  if (fill.a != 0) disc(centre, radius, fill);
  // The outline straddles the circle, as a pen does.
  const double half = std::max(1.0, width) / 2.0;
  if (walkable(centre, radius + half) && radius - half > 0.0) {
    fillRings(centre, radius + half, radius - half, outline);
    return;
  }
  addRing(centre, radius + half, false);
  addRing(centre, radius - half, true);
  fillEdges(outline);
}

void SoftPainter::rectangle(Point a, Point b, Rgba fill, Rgba outline, double width,
                            LineStyle style) {
  const Point lo{std::min(a.x, b.x), std::min(a.y, b.y)};
  const Point hi{std::max(a.x, b.x), std::max(a.y, b.y)};
  fillBox(lo.x, hi.x, lo.y, hi.y, fill);
  line(lo, {hi.x, lo.y}, outline, width, style);
  line({hi.x, lo.y}, hi, outline, width, style);
  line(hi, {lo.x, hi.y}, outline, width, style);
  line({lo.x, hi.y}, lo, outline, width, style);
}

}  // namespace jedsim::view
