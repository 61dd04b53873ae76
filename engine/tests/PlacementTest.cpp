#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/ExtendedTrig.h"
#include "engine/Placement.h"

namespace {

using engine::Point3;
using engine::SharedState;

SharedState circularState(Point3 centre, double start, double step, std::int32_t index) {
  SharedState s;
  s.ArrayType = 3;
  s.Vec1 = centre;
  s.StartAngle = start;
  s.AngleStep = step;
  s.CopyIndex = index;
  return s;
}

// The vertical-axis rotation written out on its own: with the axis (0, 0, 1)
// the general terms collapse to these, and in this summation order every
// dropped term is an exact zero, so the results agree to the last bit.
Point3 verticalTurn(Point3 centre, double x, double y, double z, double start, double step,
                    std::int32_t index) {
  const long double degrees = static_cast<long double>(index) * step + start;
  const double theta = static_cast<double>(degrees * 0.017453292L);
  const engine::CosSin turn = engine::cosSin(theta);
  const long double c = turn.cos;
  const long double s = turn.sin;
  const long double dx = static_cast<long double>(x) - centre.X;
  const long double dy = static_cast<long double>(y) - centre.Y;
  const long double dz = static_cast<long double>(z) - centre.Z;
  return Point3{static_cast<double>((c * dx + centre.X) - s * dy),
                static_cast<double>((s * dx + centre.Y) + c * dy),
                static_cast<double>(centre.Z + ((1.0L - c) + c) * dz)};
}

std::string show(const Point3& p) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "(%.17g, %.17g, %.17g)", p.X, p.Y, p.Z);
  return buf;
}

struct TurnCase {
  Point3 centre;
  Point3 point;
  double start;
  double step;
  std::int32_t index;
};

// clang-format off
const TurnCase kTurnCases[] = {
    {{0, 0, 0}, {1, 0, 5}, 0, 90, 1},
    {{0, 0, 0}, {64, 32, 0}, 0, 90, 3},
    {{10, -20, 4}, {13.25, -17.5, 8}, 45, 78.75, 2},
    {{-1024.5, 512.125, -3}, {0.1, 0.2, 0.3}, 0, 120, 2},
    {{0.3, 0.7, 0.0}, {-5.5, 12.75, -1.5}, 12.5, 33.3, 7},
    {{1e6, -1e6, 2}, {1e6 + 17.125, -1e6 - 3.5, 1e-3}, -90, 90, 1},
    {{0, 0, 0}, {1.5, -2.25, 0}, 360, 0, 0},
    {{2, 2, 2}, {2.5, 1.5, 9}, 0, 0.1, 9},
    {{-7, 3, 1}, {-6, 3.5, -1}, 30, 22.5, 16},
    // Far from a distant centre, turned to land near the origin: the sum
    // cancels down from a million, so where the centre joins it decides the
    // last bits (added last, Y of the first and X of the second differ).
    {{1e6, -1e6, 0}, {1999999.2532051164, -0.25320513716576443, 0}, 0, 90, 1},
    {{1e6, -1e6, 0}, {1999999.7935897235, -1999999.2064102304, 0}, 0, 90, 2},
};
// clang-format on

TEST(Rotation, MatchesTheVerticalAxisFormulaBitForBit) {
  for (const TurnCase& tc : kTurnCases) {
    SharedState s = circularState(tc.centre, tc.start, tc.step, tc.index);
    engine::rotateIntoShift(s, tc.point.X, tc.point.Y, tc.point.Z);
    const Point3 want =
        verticalTurn(tc.centre, tc.point.X, tc.point.Y, tc.point.Z, tc.start, tc.step, tc.index);
    SCOPED_TRACE("point " + show(tc.point) + " centre " + show(tc.centre) + " index " +
                 std::to_string(tc.index));
    EXPECT_EQ(s.Shift.X, want.X);
    EXPECT_EQ(s.Shift.Y, want.Y);
    EXPECT_EQ(s.Shift.Z, want.Z);
  }
}

// The same rotation evaluated wholly in 64-bit reals drifts from the
// extended evaluation somewhere on a modest grid; this catches a port that
// quietly drops to double.
TEST(Rotation, IsEvaluatedInExtendedPrecision) {
  int differing = 0;
  for (int k = 1; k < 12; ++k) {
    for (int p = 0; p < 20; ++p) {
      const Point3 centre{0.1 * p, -0.3 * k, 0.0};
      const double x = 13.7 + 0.77 * p, y = -4.1 + 1.3 * k;
      SharedState s = circularState(centre, 0.0, 33.3, k);
      engine::rotateIntoShift(s, x, y, 0.0);
      const double theta = engine::rotationAngle(s);
      const double c = std::cos(theta), sn = std::sin(theta);
      const double dx = x - centre.X, dy = y - centre.Y;
      if (s.Shift.X != (c * dx + centre.X) - sn * dy || s.Shift.Y != (sn * dx + centre.Y) + c * dy)
        ++differing;
    }
  }
  EXPECT_GT(differing, 0);
}

TEST(Rotation, QuarterTurnOfAUnitPointIsCloseButNotExact) {
  SharedState s = circularState({0, 0, 0}, 0.0, 90.0, 1);
  engine::rotateIntoShift(s, 1.0, 0.0, 5.0);
  const double theta = static_cast<double>(90.0L * 0.017453292L);
  EXPECT_EQ(s.Shift.X, static_cast<double>(cosl(theta)));
  EXPECT_EQ(s.Shift.Y, static_cast<double>(sinl(theta)));
  EXPECT_NEAR(s.Shift.X, 0.0, 1e-7);
  EXPECT_NEAR(s.Shift.Y, 1.0, 1e-7);
  EXPECT_NEAR(s.Shift.Z, 5.0, 1e-7);
  // The truncated factor leaves the turn a few nanoradians short of 90.
  EXPECT_NE(s.Shift.X, 0.0);
  EXPECT_GT(s.Shift.X, 0.0);
}

// Turned points to the bit, as a correctly rounded cosine and sine give them
// (checked against a 400-bit reference when the table was made): the Linux
// and the Windows build must both place them so. Whole and multiple quarter
// turns are where the x87 cosine and sine, left to reduce their argument
// themselves, miss by hundreds of units in the last place; the last rows are
// where the Linux C library's were a unit off and it showed in the point.
struct LinuxTurn {
  double start, step;
  std::int32_t index;
  double cx, cy, x, y;
  std::uint64_t shiftX, shiftY;
};

TEST(Rotation, AgreesWithTheLinuxBuildToTheBit) {
  // clang-format off
  const LinuxTurn cases[] = {
      {0, 90, 1, 0, 0, 1, 0, 0x3e691f710e8d312f, 0x3feffffffffffff6},
      {0, 90, 2, 0, 0, 1, 0, 0xbfefffffffffffd9, 0x3e791f710e8d3127},
      {0, 90, 3, 0, 0, 1, 0, 0xbe82d794ca69e4d4, 0xbfefffffffffffa7},
      {0, 90, 4, 0, 0, 1, 0, 0x3fefffffffffff62, 0xbe891f710e8d3108},
      {0, 180, 1, 0, 0, 0, 1, 0xbe791f710e8d3127, 0xbfefffffffffffd9},
      {0, 360, 1, 2.5, -1, 10, 10, 0x402400004516769e, 0x4023ffffd0e50b98},
      {90, 90, 3, 0, 0, 1, 1, 0x3ff00000323ee1ce, 0x3fefffff9b823b28},
      {0, 45, 1, 0, 0, 3, 4, 0xbfe6a09e28523a44, 0x4013cc8a9acb8fc6},
      {0, 30, 5, -7.25, 3.5, 1.5, 2.5, 0xc02ca7cb29591b3d, 0x40217b67c10b2e4c},
      {0, 120, 2, 100, 200, 150, 175, 0x404aacb7dcff7c2b, 0x4065265c0ad41349},
      {15, 90, 7, 0, 0, 64, -32, 0xc02cb0c220443715, 0xc051867e47a920b6},
      {0, 720, 5, 0, 0, 1, 0, 0x3fefffffffffc25d, 0xbebf674d50b06954},
      {0, 0.001, 1, 0, 0, 1e+06, 0, 0x412e847fffec095e, 0x4031740af1c7bb91},
      {0, 36, 9, 0.1, 0.2, 0.3, 0.4, 0x3fd8477114d302b6, 0x3fcf43767a3e8a2d},
      {359, 1, 1, 0, 0, 1, 0, 0x3fefffffffffff62, 0xbe891f710e8d3108},
      {0, 233.5, 6, 0.5, -1.25, 37.5, 12.25, 0x4042e007186ae786, 0xc02c1639fb998ce9},
      {0x1.b7d04ead0173p+7, -0x1.b8p+7, 67, 0x1.4d3a6b1daf454p+10, 0x1.fa69b89a13048p+9,
       0x1.a249057d53c78p+9, -0x1.d5052354481d4p+9, 0xc05a88f10f83b74a, 0x40a2e8de81a5cffb},
      {-0x1.da6229c58a5c8p+6, -0x1.39p+8, 18, 0x1.6e7e60050f2bp+8, 0x1.568a2bb070e88p+9,
       -0x1.0d037752a4253p+12, 0x1.33963366067e4p+10, 0xc0b0ef89db1248de, 0x40837f144c792a91},
  };
  // clang-format on
  for (const LinuxTurn& c : cases) {
    SharedState s = circularState({c.cx, c.cy, 0}, c.start, c.step, c.index);
    engine::rotateIntoShift(s, c.x, c.y, 2.0);
    SCOPED_TRACE(std::to_string(c.index) + " x " + std::to_string(c.step) + " from " +
                 std::to_string(c.start));
    std::uint64_t x = 0, y = 0;
    std::memcpy(&x, &s.Shift.X, sizeof x);
    std::memcpy(&y, &s.Shift.Y, sizeof y);
    EXPECT_EQ(x, c.shiftX);
    EXPECT_EQ(y, c.shiftY);
    EXPECT_EQ(s.Shift.Z, 2.0);
  }
}

TEST(Rotation, AngleUsesTheTruncatedFactorAndIsRoundedOnce) {
  struct Case {
    double start, step;
    std::int32_t index;
  };
  const Case cases[] = {{0, 90, 1}, {45, 78.75, 0}, {45, 78.75, 3}, {-90, 90, 2}, {0.1, 0.2, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " + " + std::to_string(c.index) + " x " +
                 std::to_string(c.step));
    const SharedState s = circularState({0, 0, 0}, c.start, c.step, c.index);
    const long double degrees =
        static_cast<long double>(c.start) + static_cast<long double>(c.step) * c.index;
    EXPECT_EQ(engine::rotationAngle(s), static_cast<double>(degrees * 0.017453292L));
  }
  // Index 0 is the start angle alone, and 90 degrees is not pi/2.
  EXPECT_EQ(engine::rotationAngle(circularState({0, 0, 0}, 45.0, 78.75, 0)),
            static_cast<double>(45.0L * 0.017453292L));
  EXPECT_NE(engine::rotationAngle(circularState({0, 0, 0}, 0.0, 90.0, 1)), std::acos(0.0));
  EXPECT_EQ(engine::DegToRad, 0.017453292L);
}

TEST(Rotation, PointOnTheAxisStaysPut) {
  const Point3 centres[] = {{5, -3, 2}, {0.1, 0.7, -9.5}, {-1e5, 3e4, 0}};
  for (const Point3& c : centres) {
    for (std::int32_t index = 1; index < 8; ++index) {
      SharedState s = circularState(c, 10.0, 47.5, index);
      engine::rotateIntoShift(s, c.X, c.Y, 17.25);
      SCOPED_TRACE(show(c) + " index " + std::to_string(index));
      EXPECT_EQ(s.Shift.X, c.X);
      EXPECT_EQ(s.Shift.Y, c.Y);
      EXPECT_NEAR(s.Shift.Z, 17.25, 1e-12);
    }
  }
}

// Off-vertical axes never occur in the tool, but the general form must still
// be a right-handed rotation; checked against a quaternion turn.
TEST(Rotation, GeneralAxisIsARightHandedTurn) {
  const Point3 axes[] = {{1, 0, 0}, {0, 1, 0}, {1.0 / 3, 2.0 / 3, 2.0 / 3}, {0.6, -0.8, 0}};
  const Point3 points[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {3.5, -2, 7.25}};
  const Point3 centre{1.5, -0.5, 2.0};
  for (const Point3& u : axes) {
    for (const Point3& p : points) {
      SharedState s = circularState(centre, 0.0, 37.0, 2);
      s.Axis = u;
      engine::rotateIntoShift(s, p.X, p.Y, p.Z);

      const double half = engine::rotationAngle(s) / 2;
      const double w = std::cos(half), k = std::sin(half);
      const double qx = k * u.X, qy = k * u.Y, qz = k * u.Z;
      const double vx = p.X - centre.X, vy = p.Y - centre.Y, vz = p.Z - centre.Z;
      // v' = v + 2w (q x v) + 2 q x (q x v)
      const double cx = qy * vz - qz * vy, cy = qz * vx - qx * vz, cz = qx * vy - qy * vx;
      const double ddx = qy * cz - qz * cy, ddy = qz * cx - qx * cz, ddz = qx * cy - qy * cx;
      SCOPED_TRACE("axis " + show(u) + " point " + show(p));
      EXPECT_NEAR(s.Shift.X, centre.X + vx + 2 * w * cx + 2 * ddx, 1e-12);
      EXPECT_NEAR(s.Shift.Y, centre.Y + vy + 2 * w * cy + 2 * ddy, 1e-12);
      EXPECT_NEAR(s.Shift.Z, centre.Z + vz + 2 * w * cz + 2 * ddz, 1e-12);
    }
  }
  // Positive angles about +Z turn x toward y.
  SharedState s = circularState({0, 0, 0}, 0.0, 30.0, 1);
  engine::rotateIntoShift(s, 1.0, 0.0, 0.0);
  EXPECT_GT(s.Shift.Y, 0.49);
}

TEST(Translation, AddsTheShiftComponentwise) {
  SharedState s;
  s.Shift = {64.0, -0.5, 1e-3};
  const Point3 p = engine::translate(s, 0.25, 10.0, -2.0);
  EXPECT_EQ(p.X, 64.25);
  EXPECT_EQ(p.Y, 9.5);
  EXPECT_EQ(p.Z, -2.0 + 1e-3);
}

TEST(Offsets, AreFormedInExtendedPrecisionAndRoundedOnce) {
  // 0.1 + 3 x 0.3: the exact sum of these reals lies nearest 1.0, while
  // rounding each product and the sum to 64 bits gives 0.9999999999999999.
  const Point3 u{0.1, 64.0, -0.3};
  const Point3 v{0.3, 0.0, 0.1};
  const Point3 p = engine::combinedOffset(1, u, 3, v);
  EXPECT_EQ(p.X, 1.0);
  EXPECT_EQ(p.Y, 64.0);
  // -0.3 + 3 x 0.1 is exactly 2^-55 for these reals; 64-bit steps give 2^-54.
  EXPECT_EQ(p.Z, std::ldexp(1.0, -55));

  const Point3 q = engine::scaledOffset(2, Point3{64.0, 0.0, -7.5});
  EXPECT_EQ(q.X, 128.0);
  EXPECT_EQ(q.Y, 0.0);
  EXPECT_EQ(q.Z, -15.0);
}

}  // namespace
