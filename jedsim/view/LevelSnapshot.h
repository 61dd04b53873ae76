#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "jedsim/Editor.h"
#include "jedsim/view/MapGeometry.h"

namespace jedsim::view {

// The part of the level the map shows, in level coordinates projected onto
// XY, copied out under the editor's lock so painting and picking never touch
// the live model.
struct SectorShape {
  struct Edge {
    Point a, b;
    bool adjoin = false;  // some surface of this sector through this edge is adjoined
  };
  std::vector<Point> vertices;
  // Where a click picks the sector: every surface that is not vertical,
  // projected (floor and ceiling cover the room; walls project to lines).
  // A sector with no such surface gets the convex hull of its vertices.
  std::vector<Polygon> footprint;
  // Each projected edge once, however many surfaces share it.
  std::vector<Edge> edges;
  Bounds bounds;
  double area = 0.0;  // largest footprint polygon; the smaller of nested sectors wins a click
};

struct ThingMark {
  Point position;
  double yaw = 0.0;  // degrees, 0 along +X, counter-clockwise
};

struct LightMark {
  Point position;
  Rgba color;
};

// The level's map-relevant numbers in a few flat arrays: all that is copied
// while the editor is locked, so the server waits as little as possible.
struct LevelCapture {
  std::vector<Point> vertices;                // every sector's, in order
  std::vector<std::size_t> sectorVertexEnd;   // per sector: end of its vertices
  std::vector<std::int32_t> corners;          // every surface's corner vertex indices
  std::vector<std::size_t> surfaceCornerEnd;  // per surface: end of its corners
  std::vector<bool> surfaceAdjoined;          // per surface
  std::vector<std::size_t> sectorSurfaceEnd;  // per sector: end of its surfaces
  std::vector<ThingMark> things;
  std::vector<LightMark> lights;
  std::vector<std::int32_t> selection[3];  // modes 0, 3, 5

  // The caller holds the editor's lock.
  static LevelCapture take(const Editor& editor);
};

struct LevelSnapshot {
  std::vector<SectorShape> sectors;
  std::vector<ThingMark> things;
  std::vector<LightMark> lights;
  // Membership in the multiselections of modes 0, 3 and 5, by item index.
  std::vector<bool> sectorSelected, thingSelected, lightSelected;
  std::size_t selectedSectors = 0, selectedThings = 0, selectedLights = 0;
  // Every vertex, thing and light; its width may overflow, its corners
  // are exact.
  Bounds bounds;
  bool hasBounds = false;

  // Needs no lock.
  static LevelSnapshot build(const LevelCapture& capture);
  // The caller holds the editor's lock.
  static LevelSnapshot take(const Editor& editor) { return build(LevelCapture::take(editor)); }
};

// Area of a simple polygon, positive when counter-clockwise (Y up).
double signedArea(const Polygon& polygon);
double polygonArea(const Polygon& polygon);

// Convex hull, counter-clockwise, without collinear points.
Polygon convexHull(std::vector<Point> points);

}  // namespace jedsim::view
