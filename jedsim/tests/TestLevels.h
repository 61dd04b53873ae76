#pragma once

#include <array>
#include <memory>

#include "host/JedObjects.h"
#include "host/Object.h"
#include "jedsim/Editor.h"

namespace jedsim::fixtures {

// A box sector from (x0, y0, 0) to (x1, y1, 1): vertices 0..3 the floor
// corners counter-clockwise from (x0, y0), 4..7 the ceiling above them;
// surface 0 the floor, 1 the ceiling, 2 + i the wall from corner i to i + 1
// (2 south, 3 east, 4 north, 5 west).
inline Sector box(double x0, double y0, double x1, double y1) {
  Sector s;
  const std::array<std::array<double, 2>, 4> xy{{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}};
  for (double z : {0.0, 1.0})
    for (const auto& p : xy) s.vertices.push_back({p[0], p[1], z});
  auto surface = [](std::initializer_list<std::int32_t> vs) {
    Surface f;
    for (const auto v : vs) f.corners.push_back(Corner{v, 0.0, 0.0, 0.0, {1.0, 1.0, 1.0}});
    return f;
  };
  s.surfaces.push_back(surface({0, 1, 2, 3}));
  s.surfaces.push_back(surface({7, 6, 5, 4}));
  for (std::int32_t i = 0; i < 4; ++i) {
    const std::int32_t j = (i + 1) % 4;
    s.surfaces.push_back(surface({i, j, 4 + j, 4 + i}));
  }
  return s;
}

inline constexpr std::int32_t kSouth = 2, kEast = 3, kNorth = 4, kWest = 5;

// An editor and its application object, typed the way the tool calls it.
struct Session {
  std::shared_ptr<Editor> editor = std::make_shared<Editor>();
  host::JedApp app{host::Object(editor->application())};
};

}  // namespace jedsim::fixtures
