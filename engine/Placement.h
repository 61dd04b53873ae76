#pragma once

#include <cstdint>

#include "engine/SharedState.h"

namespace engine {

// The degree-to-radian factor the circular arrays have always used: this
// truncated value, not pi/180 to full precision, so copies land where the
// editor's users expect them.
inline constexpr long double DegToRad = 0.017453292L;

// The turn of the circular copy `CopyIndex`, in radians, rounded once to a
// 64-bit real: (CopyIndex * AngleStep + StartAngle) * DegToRad formed in
// extended precision.
double rotationAngle(const SharedState& state);

// Turns the source point about the line through the centre `Vec1` along
// `Axis` by rotationAngle(state) and stores the result in `state.Shift`,
// whose fields the copiers then hand to the editor by reference.
void rotateIntoShift(SharedState& state, double x, double y, double z);

// The source point moved by `state.Shift` (linear and rectangular arrays).
Point3 translate(const SharedState& state, double x, double y, double z);

// Shift of a copy position: i * u, and i * u + j * v. The integers become
// reals exactly; products and sums are formed in extended precision and each
// component is rounded once when it is stored.
Point3 scaledOffset(std::int32_t i, const Point3& u);
Point3 combinedOffset(std::int32_t i, const Point3& u, std::int32_t j, const Point3& v);

}  // namespace engine
