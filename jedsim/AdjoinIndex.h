#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "jedsim/Editor.h"

namespace jedsim {

// Finds the surface of another sector that lies on the same corner positions
// as a given surface, without walking the level. Surfaces are filed by the
// grid cell of their corner centroid; two coincident surfaces have centroids
// within the tolerance of each other, so they sit in the same or a
// neighbouring cell, and a query looks at 27 cells whatever the level's size.
//
// Corner positions only change when a surface gains a corner (existing
// vertices never move through the automation members), so the editor marks
// such surfaces dirty and they are re-filed at the next query. Anything that
// may have edited the level behind the editor's back (direct access, a load)
// marks the whole index stale and the next query rebuilds it once.
class AdjoinIndex {
 public:
  // Corners match when every coordinate differs by at most this much.
  static constexpr double kTolerance = 1e-6;

  struct SurfaceRef {
    std::int32_t sector = -1;
    std::int32_t surface = -1;
    friend bool operator==(const SurfaceRef&, const SurfaceRef&) = default;
  };

  void markAllStale() { allStale_ = true; }
  void markDirty(std::int32_t sector, std::int32_t surface);

  // The coincident surface of another sector, if any. When several qualify,
  // one already adjoined to `of` wins, then a free one, then one adjoined
  // elsewhere; ties go to the lowest sector, then surface.
  std::optional<SurfaceRef> findCoincident(const std::vector<Sector>& sectors, SurfaceRef of);

  // True when every corner of a lies on a corner of b and back, in any order.
  static bool coincident(const Sector& sa, const Surface& a, const Sector& sb, const Surface& b);

 private:
  struct Cell {
    std::int64_t x = 0, y = 0, z = 0;
    friend bool operator==(const Cell&, const Cell&) = default;
  };
  struct CellHash {
    std::size_t operator()(const Cell& c) const noexcept;
  };
  struct Slot {
    Cell cell;
    bool filed = false;
    bool dirty = false;
  };

  static std::optional<Cell> cellOf(const Sector& sector, const Surface& surface);
  void rebuild(const std::vector<Sector>& sectors);
  void flush(const std::vector<Sector>& sectors);
  void unfile(SurfaceRef ref);
  void file(const std::vector<Sector>& sectors, SurfaceRef ref);
  Slot& slot(SurfaceRef ref);

  std::unordered_map<Cell, std::vector<SurfaceRef>, CellHash> cells_;
  std::vector<std::vector<Slot>> slots_;  // per sector, per surface
  std::vector<SurfaceRef> dirty_;
  bool allStale_ = true;
};

}  // namespace jedsim
