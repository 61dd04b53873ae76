/*
 * Computes where a copied point goes. Circular arrays turn the point by an angle built from
 * CopyIndex, AngleStep and StartAngle and leave the result in Shift; the other types add a Shift
 * that was filled beforehand from the two offset functions. Intermediate steps of the turn and of
 * the offsets stay in extended precision and are rounded when stored.
 */
#include "engine/Placement.h"

#include "engine/ExtendedTrig.h"

namespace engine {

namespace {
using ext = long double;

ext widen(double d) {
  return static_cast<ext>(d);
}
ext widen(std::int32_t i) {
  return static_cast<ext>(i);
}
double store(ext e) {
  return static_cast<double>(e);
}
}  // namespace

double rotationAngle(const SharedState& state) {
  // CopyIndex 2 with a step of 90 and a start of 0 gives 180 degrees, stored as about 3.14159256.
  const ext degrees = widen(state.CopyIndex) * widen(state.AngleStep) + widen(state.StartAngle);
  return store(degrees * DegToRad);
}

void rotateIntoShift(SharedState& state, double x, double y, double z) {
  // cos and sin are taken of the stored (64-bit) angle, but evaluated and
  // kept in extended precision, like every step below.
  const ext theta = widen(rotationAngle(state));
  const CosSin turn = cosSin(theta);
  const ext c = turn.cos;
  const ext s = turn.sin;
  const ext t = 1.0L - c;

  const ext ux = widen(state.Axis.X);
  const ext uy = widen(state.Axis.Y);
  const ext uz = widen(state.Axis.Z);
  const ext cx = widen(state.Vec1.X);
  const ext cy = widen(state.Vec1.Y);
  const ext cz = widen(state.Vec1.Z);
  const ext dx = widen(x) - cx;
  const ext dy = widen(y) - cy;
  const ext dz = widen(z) - cz;

  // Axis products first, then scaled by t; each coordinate summed as
  // ((first term + centre) + second term) + third term.
  const ext xx = ux * ux, yy = uy * uy, zz = uz * uz;
  const ext xy = ux * uy, xz = ux * uz, yz = uy * uz;

  // These rows are a rotation only while Axis has length 1. For the axis (0, 0, 1) they reduce to
  // rx = c * dx + cx - s * dy and ry = s * dx + cy + c * dy, with z kept.
  const ext rx = (((t * xx + c) * dx + cx) + (t * xy - s * uz) * dy) + (t * xz + s * uy) * dz;
  const ext ry = (((t * xy + s * uz) * dx + cy) + (t * yy + c) * dy) + (t * yz - s * ux) * dz;
  const ext rz = (((t * xz - s * uy) * dx + cz) + (t * yz + s * ux) * dy) + (t * zz + c) * dz;

  state.Shift.X = store(rx);
  state.Shift.Y = store(ry);
  state.Shift.Z = store(rz);
}

Point3 translate(const SharedState& state, double x, double y, double z) {
  return Point3{x + state.Shift.X, y + state.Shift.Y, z + state.Shift.Z};
}

Point3 scaledOffset(std::int32_t i, const Point3& u) {
  const ext k = widen(i);
  return Point3{store(k * widen(u.X)), store(k * widen(u.Y)), store(k * widen(u.Z))};
}

Point3 combinedOffset(std::int32_t i, const Point3& u, std::int32_t j, const Point3& v) {
  const ext a = widen(i);
  const ext b = widen(j);
  return Point3{store(a * widen(u.X) + b * widen(v.X)), store(a * widen(u.Y) + b * widen(v.Y)),
                store(a * widen(u.Z) + b * widen(v.Z))};
}

}  // namespace engine
