#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "host/JedObjects.h"
#include "host/Object.h"
#include "jedsim/Editor.h"
#include "jedsim/tests/TestLevels.h"

namespace jedsim::view::testing {

using fixtures::box;
inline constexpr std::size_t kEast = 3, kWest = 5;

// The test level, X 0..8 and Y 0..7, so a 448 x 398 view fits it at exactly
// 50 pixels a unit (24-pixel margins) with the level point (4, 3.5) at the
// widget's centre:
//   sector 0  closed room 0..4 x 0..4, its east wall adjoined to sector 1
//   sector 1  closed room 4..8 x 0..4, its west wall adjoined to sector 0
//   sector 2  a floor alone, 0..2 x 5..7
//   sector 3  four vertices and no surfaces, 5..7 x 5..7
//   thing 0 (1, 1) yaw 0; thing 1 (6, 2) yaw 90
//   light 0 (3, 3); light 1 (7.5, 6.5), inside sector 3's corner
// Sector 1 is multiselected.
inline std::shared_ptr<Editor> testLevel() {
  auto ed = std::make_shared<Editor>();
  auto& sectors = ed->sectors();
  sectors.push_back(box(0, 0, 4, 4));
  sectors.push_back(box(4, 0, 8, 4));
  sectors[0].surfaces[kEast].adjoin = 1;
  sectors[0].surfaces[kEast].adjoinSurface = static_cast<std::int32_t>(kWest);
  sectors[1].surfaces[kWest].adjoin = 0;
  sectors[1].surfaces[kWest].adjoinSurface = static_cast<std::int32_t>(kEast);
  Sector floor;
  floor.vertices = {{0, 5, 0}, {2, 5, 0}, {2, 7, 0}, {0, 7, 0}};
  floor.surfaces.emplace_back();
  for (std::int32_t v = 0; v < 4; ++v)
    floor.surfaces[0].corners.push_back(Corner{v, 0, 0, 0, {1, 1, 1}});
  sectors.push_back(floor);
  Sector bare;
  bare.vertices = {{5, 5, 0}, {7, 5, 0}, {7, 7, 0}, {5, 7, 0}};
  sectors.push_back(bare);

  ed->things().resize(2);
  ed->things()[0].position = {1, 1, 0};
  ed->things()[1].position = {6, 2, 0};
  ed->things()[1].orient = {0, 90, 0};
  ed->lights().resize(2);
  ed->lights()[0].position = {3, 3, 0.5};
  ed->lights()[1].position = {7.5, 6.5, 0.5};
  ed->select(0, 1);
  return ed;
}

inline constexpr int kViewWidth = 448, kViewHeight = 398;

// The multiselections as the tool reads them, through the automation object.
struct Selected {
  std::vector<std::int32_t> sectors, things, lights;
  friend bool operator==(const Selected&, const Selected&) = default;
};

inline Selected selectedThroughApp(const host::JedApp& app) {
  Selected s;
  for (std::int32_t i = 0, n = app.NMultiSelected(0); i < n; ++i)
    s.sectors.push_back(app.GetSelectedSC(i));
  for (std::int32_t i = 0, n = app.NMultiSelected(3); i < n; ++i)
    s.things.push_back(app.GetSelectedTH(i));
  for (std::int32_t i = 0, n = app.NMultiSelected(5); i < n; ++i)
    s.lights.push_back(app.GetSelectedLT(i));
  return s;
}

inline std::ostream& operator<<(std::ostream& os, const std::vector<std::int32_t>& v) {
  os << '[';
  for (std::size_t i = 0; i < v.size(); ++i) os << (i ? " " : "") << v[i];
  return os << ']';
}

inline std::ostream& operator<<(std::ostream& os, const Selected& s) {
  return os << "SC " << s.sectors << " TH " << s.things << " LT " << s.lights;
}

}  // namespace jedsim::view::testing
