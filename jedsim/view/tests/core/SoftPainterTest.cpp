// The in-memory painter's quick ways with a frame's many small shapes
// against its plain edge fill of the same outlines: a ring walked down its
// sides and a wall filled as a box must cover the very pixels the edge fill
// gives them, wherever they fall on a pixel and at the picture's borders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "jedsim/view/SoftPainter.h"

namespace jedsim::view {
namespace {

constexpr int kW = 40, kH = 30;
constexpr Rgba kInk{200, 120, 40, 255};
constexpr Rgba kGlass{90, 160, 230, 120};  // blends, so a pixel drawn twice shows
constexpr Rgba kNothing{0, 0, 0, 0};

// The painter's circle corners: 48 steps round the unit circle.
Polygon ring(Point c, double r, bool clockwise) {
  Polygon corners;
  for (int i = 0; i < 48; ++i) {
    const int k = clockwise ? 48 - i : i;
    const double t = 2.0 * 3.14159265358979323846 * k / 48;
    corners.push_back({c.x + r * std::cos(t), c.y + r * std::sin(t)});
  }
  return corners;
}

std::vector<std::uint32_t> paint(const std::function<void(SoftPainter&)>& draw) {
  std::vector<std::uint32_t> pixels;
  SoftPainter p(pixels, kW, kH);
  p.fillAll({24, 26, 30, 255});
  draw(p);
  return pixels;
}

int differing(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  int n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

struct RoundCase {
  std::string name;
  Point centre;
  double radius, width;
};

// Centres on and off pixel centres and edges, small and large radii, and
// rings cut by the picture's sides.
const RoundCase kRounds[] = {
    {"light on a pixel corner", {20.0, 15.0}, 8.0, 1.5},
    {"light off every grid line", {20.37, 14.81}, 8.0, 2.5},
    {"on pixel centres", {10.5, 10.5}, 3.0, 1.0},
    {"a line end a pixel across", {12.25, 7.75}, 1.125, 1.0},
    {"tiny", {5.6, 5.4}, 0.4, 1.0},
    {"cut by the top and left", {2.3, -1.7}, 9.0, 1.5},
    {"cut by the bottom and right", {kW - 1.2, kH + 2.6}, 11.0, 2.5},
};

TEST(SoftPainterTest, CirclesCoverThePixelsOfTheirCornersFilledAsPolygons) {
  for (const RoundCase& c : kRounds) {
    SCOPED_TRACE(c.name);
    const auto disc =
        paint([&](SoftPainter& p) { p.circle(c.centre, c.radius, kGlass, kNothing, c.width); });
    const auto discByEdges = paint(
        [&](SoftPainter& p) { p.polygon(ring(c.centre, c.radius, false), kGlass, kNothing, 1.0); });
    EXPECT_EQ(differing(disc, discByEdges), 0);

    const double half = std::max(1.0, c.width) / 2.0;
    const auto outline =
        paint([&](SoftPainter& p) { p.circle(c.centre, c.radius, kNothing, kGlass, c.width); });
    const auto outlineByEdges = paint([&](SoftPainter& p) {
      p.area({ring(c.centre, c.radius + half, false), ring(c.centre, c.radius - half, true)},
             kGlass);
    });
    EXPECT_EQ(differing(outline, outlineByEdges), 0);
    // Something was drawn at all.
    EXPECT_GT(differing(outline, paint([](SoftPainter&) {})), 0);
  }
}

struct WallCase {
  std::string name;
  Point a, b;
  double width;
};

const WallCase kWalls[] = {
    {"across, on pixel edges", {3.0, 10.0}, {30.0, 10.0}, 1.25},
    {"across, off the grid", {29.6, 7.3}, {4.2, 7.3}, 1.25},
    {"down, a pixel wide", {12.5, 2.2}, {12.5, 20.8}, 1.0},
    {"down, selected", {8.4, 25.1}, {8.4, 3.9}, 2.0},
    {"across the top border", {-3.0, 0.2}, {kW + 3.0, 0.2}, 1.75},
    {"down the right border", {kW - 0.3, -2.0}, {kW - 0.3, kH + 2.0}, 1.25},
    {"shorter than it is wide", {20.1, 20.4}, {20.6, 20.4}, 1.25},
};

// A line along an axis covers the pixel centres in its box: half its width
// to each side and, from a pixel wide on, half its width past each end.
TEST(SoftPainterTest, WallsAlongAnAxisCoverThePixelsOfTheirBoxFilledAsAPolygon) {
  for (const WallCase& c : kWalls) {
    for (const Rgba colour : {kInk, kGlass}) {
      SCOPED_TRACE(c.name + (colour.a == 255 ? ", opaque" : ", blended"));
      const double half = std::max(1.0, c.width) / 2.0, reach = c.width > 1.0 ? half : 0.0;
      const double left = std::min(c.a.x, c.b.x), right = std::max(c.a.x, c.b.x);
      const double top = std::min(c.a.y, c.b.y), bottom = std::max(c.a.y, c.b.y);
      const bool across = c.a.y == c.b.y;
      const Point lo = across ? Point{left - reach, top - half} : Point{left - half, top - reach};
      const Point hi =
          across ? Point{right + reach, bottom + half} : Point{right + half, bottom + reach};
      const auto wall = paint([&](SoftPainter& p) {
        const Segment one{c.a, c.b};
        p.lines({&one, 1}, colour, c.width, LineStyle::Solid);
      });
      const auto boxByEdges = paint([&](SoftPainter& p) {
        p.polygon({lo, {hi.x, lo.y}, hi, {lo.x, hi.y}}, colour, kNothing, 1.0);
      });
      EXPECT_EQ(differing(wall, boxByEdges), 0);
      EXPECT_GT(differing(wall, paint([](SoftPainter&) {})), 0);
    }
  }
}

}  // namespace
}  // namespace jedsim::view
