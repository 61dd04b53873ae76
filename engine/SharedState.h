#pragma once

#include <cstdint>

#include "host/JedObjects.h"

namespace engine {

// The values of `ArrayType`.
inline constexpr std::int32_t kLinearArray = 1;
inline constexpr std::int32_t kRectangularArray = 2;
inline constexpr std::int32_t kCircularArray = 3;

struct Point3 {
  double X = 0.0;
  double Y = 0.0;
  double Z = 0.0;
};

// The one state record of the process, shared by the window and the engine,
// created at start and passed by reference. Fields in their fixed order.
struct SharedState {
  host::JedApp HostApp;  // the editor's application object, held for the whole run
  std::int32_t ArrayType = kLinearArray;
  std::int32_t NumSC = 0;  // multiselected sectors, things, lights at the last snapshot
  std::int32_t NumTH = 0;
  std::int32_t NumLT = 0;
  std::int32_t NumU = 0;  // copies along U and V, each counting the selected item itself
  std::int32_t NumV = 0;
  std::int32_t CopyIndex = 0;  // index of the circular copy being made
  Point3 Vec1;                 // U offset; the centre in circular arrays
  Point3 Vec2;                 // V offset
  Point3 Shift;                // translation of the copy; in circular arrays the rotated point
  double StartAngle = 0.0;     // degrees
  double EndAngle = 0.0;
  double AngleStep = 0.0;
  Point3 Axis{0.0, 0.0, 1.0};  // rotation axis, a unit vector; never changed
};

}  // namespace engine
