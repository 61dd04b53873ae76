#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "jedsim/Editor.h"

namespace jedsim {

// Finds the surface of another sector that lies on the same corner positions
// as a given surface, without walking the level, however many surfaces
// coincide. Surfaces with exactly the same corner positions form one group
// (a wall and the walls of all its copies at a zero offset), filed by the
// grid cell of its corner centroid; two coincident surfaces have centroids
// within the tolerance of each other, so they sit in the same or a
// neighbouring cell, and a query looks at the groups of 27 cells. Within a
// group the members are kept in the order the query ranks them, so a query
// costs one comparison per group, not per surface.
//
// Corner positions only change when a surface gains a corner (existing
// vertices never move through the automation members), and adjoins only
// through the adjoin key, so the editor marks such surfaces dirty and they
// are re-filed at the next query. Anything that may have edited the level
// behind the editor's back (direct access, a load) marks the whole index
// stale and the next query rebuilds it once.
class AdjoinIndex {
 public:
  // Corners match when every coordinate differs by at most this much.
  static constexpr double kTolerance = 1e-6;

  struct SurfaceRef {
    std::int32_t sector = -1;
    std::int32_t surface = -1;
    friend bool operator==(const SurfaceRef&, const SurfaceRef&) = default;
    friend auto operator<=>(const SurfaceRef&, const SurfaceRef&) = default;
  };

  void markAllStale() { allStale_ = true; }
  void markDirty(std::int32_t sector, std::int32_t surface);

  // The coincident surface of another sector, if any. When several qualify,
  // one already adjoined to `of` wins, then a free one, then one adjoined
  // elsewhere; ties go to the lowest sector, then surface.
  std::optional<SurfaceRef> findCoincident(const std::vector<Sector>& sectors, SurfaceRef of);

  // True when every corner of a lies on a corner of b and back, in any order.
  static bool coincident(const Sector& sa, const Surface& a, const Sector& sb, const Surface& b);

  // Shape comparisons made by queries so far: the measure of their work.
  std::uint64_t comparisons() const { return comparisons_; }

 private:
  struct Cell {
    std::int64_t x = 0, y = 0, z = 0;
    friend bool operator==(const Cell&, const Cell&) = default;
  };
  struct CellHash {
    std::size_t operator()(const Cell& c) const noexcept;
  };
  // Corner positions as bits, sorted: equal exactly when the positions are.
  using Shape = std::vector<std::array<std::uint64_t, 3>>;
  struct ShapeHash {
    std::size_t operator()(const Shape& s) const noexcept;
  };
  // A member as the query ranks it: by what it adjoins ({-1, -1} when
  // free), then by itself.
  struct Member {
    SurfaceRef target, self;
    friend auto operator<=>(const Member&, const Member&) = default;
  };
  struct Group {
    Shape shape;
    Cell cell;
    std::set<Member> byTarget;
    std::set<SurfaceRef> joined;  // members adjoined to anything
  };
  struct Slot {
    std::uint32_t group = 0;
    Member member;
    bool filed = false;
    bool dirty = false;
  };

  static std::optional<Shape> shapeOf(const Sector& sector, const Surface& surface);
  static std::optional<Cell> cellOf(const std::array<double, 3>& centroid);
  static bool matches(const Sector& sa, const Surface& a, const Shape& shape);
  void rebuild(const std::vector<Sector>& sectors);
  void flush(const std::vector<Sector>& sectors);
  void unfile(SurfaceRef ref);
  void file(const std::vector<Sector>& sectors, SurfaceRef ref);
  Slot& slot(SurfaceRef ref);

  std::vector<Group> groups_;
  std::vector<std::uint32_t> unusedGroups_;
  std::unordered_map<Shape, std::uint32_t, ShapeHash> byShape_;
  std::unordered_map<Cell, std::vector<std::uint32_t>, CellHash> cells_;
  std::vector<std::vector<Slot>> slots_;  // per sector, per surface
  std::vector<SurfaceRef> dirty_;
  bool allStale_ = true;
  std::uint64_t comparisons_ = 0;
};

}  // namespace jedsim
