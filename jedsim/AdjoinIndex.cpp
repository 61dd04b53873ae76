/*
 * Answers which surface of another sector shares a given surface's corner positions, from groups
 * kept up to date lazily. Marking only records work; findCoincident() first calls flush(), which
 * either rebuilds everything or takes each dirty surface out with unfile() and puts it back with
 * file(). It then compares the surface with the groups in nearby cells and ranks their members.
 * groups_, byShape_, cells_ and slots_ describe the same filing and must change together; a slot
 * remembers the group and key its surface was filed under, so removal works after the surface has
 * changed.
 */
#include "jedsim/AdjoinIndex.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace jedsim {
namespace {

// A power of two, so scaling a coordinate into cells is exact. It must stay
// well above kTolerance: coincident centroids then never lie more than one
// cell apart.
constexpr double kCellsPerUnit = 1024.0;
constexpr double kCellLimit = 4.0e18;  // inside the 64-bit range
constexpr std::int32_t kLowest = std::numeric_limits<std::int32_t>::min();

// Floors rather than truncates, so -0.5 falls in cell -1 and not in cell 0 with +0.5. Clamping
// comes before the cast, since converting an out-of-range double is undefined, and the limit
// leaves room to step to a neighbouring cell without overflow.
std::int64_t cellCoord(double c) {
  const double scaled = std::floor(c * kCellsPerUnit);
  return static_cast<std::int64_t>(std::clamp(scaled, -kCellLimit, kCellLimit));
}

// The negated test makes a NaN coordinate count as not near.
bool near(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  for (std::size_t i = 0; i < 3; ++i)
    if (!(std::fabs(a[i] - b[i]) <= AdjoinIndex::kTolerance)) return false;
  return true;
}

// Every corner of `a` has a corner of `b` on the same position.
bool covered(const Sector& sa, const Surface& a, const Sector& sb, const Surface& b) {
  for (const Corner& ca : a.corners) {
    const auto& pa = sa.vertices[static_cast<std::size_t>(ca.vertex)];
    const bool found = std::any_of(b.corners.begin(), b.corners.end(), [&](const Corner& cb) {
      return near(pa, sb.vertices[static_cast<std::size_t>(cb.vertex)]);
    });
    if (!found) return false;
  }
  return true;
}

// Must pass before any corner is used as an index. It is also true for a surface without corners,
// so callers test for that separately.
bool cornersValid(const Sector& sector, const Surface& surface) {
  return std::all_of(surface.corners.begin(), surface.corners.end(), [&](const Corner& c) {
    return c.vertex >= 0 && static_cast<std::size_t>(c.vertex) < sector.vertices.size();
  });
}

std::array<double, 3> position(const std::array<std::uint64_t, 3>& bits) {
  return {std::bit_cast<double>(bits[0]), std::bit_cast<double>(bits[1]),
          std::bit_cast<double>(bits[2])};
}

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  // splitmix finaliser per step
  h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ULL;
  h = (h ^ (h >> 27)) * 0x94d049bb133111ebULL;
  return h ^ (h >> 31);
}

}  // namespace

std::size_t AdjoinIndex::CellHash::operator()(const Cell& c) const noexcept {
  std::uint64_t h = 0x9e3779b97f4a7c15ULL;
  for (const std::int64_t v : {c.x, c.y, c.z}) h = mix(h, static_cast<std::uint64_t>(v));
  return static_cast<std::size_t>(h);
}

std::size_t AdjoinIndex::ShapeHash::operator()(const Shape& s) const noexcept {
  std::uint64_t h = s.size();
  for (const auto& p : s)
    for (const std::uint64_t v : p) h = mix(h, v);
  return static_cast<std::size_t>(h);
}

// Equal counts and one direction are not enough when corners repeat: each corner of {P, P, Q} is
// found in {P, Q, R}, but R has no partner, which only the second pass notices.
bool AdjoinIndex::coincident(const Sector& sa, const Surface& a, const Sector& sb,
                             const Surface& b) {
  if (a.corners.empty() || a.corners.size() != b.corners.size()) return false;
  if (!cornersValid(sa, a) || !cornersValid(sb, b)) return false;
  return covered(sa, a, sb, b) && covered(sb, b, sa, a);
}

// The same test as coincident(), against a group's positions.
bool AdjoinIndex::matches(const Sector& sa, const Surface& a, const Shape& shape) {
  if (a.corners.empty() || a.corners.size() != shape.size() || !cornersValid(sa, a)) return false;
  auto at = [&sa](const Corner& c) { return sa.vertices[static_cast<std::size_t>(c.vertex)]; };
  for (const Corner& c : a.corners)
    if (std::none_of(shape.begin(), shape.end(),
                     [&](const auto& p) { return near(at(c), position(p)); }))
      return false;
  for (const auto& p : shape)
    if (std::none_of(a.corners.begin(), a.corners.end(),
                     [&](const Corner& c) { return near(at(c), position(p)); }))
      return false;
  return true;
}

std::optional<AdjoinIndex::Shape> AdjoinIndex::shapeOf(const Sector& sector,
                                                       const Surface& surface) {
  // Sorting makes the result independent of the corner the surface starts at. The order is that of
  // the raw bits, not of the numbers, which is enough for equality and hashing. 0.0 and -0.0 give
  // different shapes, yet matches() still accepts both because it compares distances.
  if (surface.corners.empty() || !cornersValid(sector, surface)) return std::nullopt;
  Shape shape;
  shape.reserve(surface.corners.size());
  for (const Corner& c : surface.corners) {
    const auto& p = sector.vertices[static_cast<std::size_t>(c.vertex)];
    shape.push_back({std::bit_cast<std::uint64_t>(p[0]), std::bit_cast<std::uint64_t>(p[1]),
                     std::bit_cast<std::uint64_t>(p[2])});
  }
  std::sort(shape.begin(), shape.end());
  return shape;
}

// Rejects NaN and infinity, including a sum that overflowed, before cellCoord() would cast them.
std::optional<AdjoinIndex::Cell> AdjoinIndex::cellOf(const std::array<double, 3>& centroid) {
  for (const double c : centroid)
    if (!std::isfinite(c)) return std::nullopt;
  return Cell{cellCoord(centroid[0]), cellCoord(centroid[1]), cellCoord(centroid[2])};
}

// Grows the tables on demand, so indices must not be negative, and a later call may invalidate the
// returned reference.
AdjoinIndex::Slot& AdjoinIndex::slot(SurfaceRef ref) {
  const auto sc = static_cast<std::size_t>(ref.sector);
  const auto sf = static_cast<std::size_t>(ref.surface);
  if (slots_.size() <= sc) slots_.resize(sc + 1);
  if (slots_[sc].size() <= sf) slots_[sc].resize(sf + 1);
  return slots_[sc][sf];
}

// Does nothing while a rebuild is pending, since that refiles everything; the flag keeps a surface
// from being queued twice.
void AdjoinIndex::markDirty(std::int32_t sector, std::int32_t surface) {
  if (allStale_ || sector < 0 || surface < 0) return;
  Slot& s = slot({sector, surface});
  if (s.dirty) return;
  s.dirty = true;
  dirty_.push_back({sector, surface});
}

// Works from the key stored in the slot, not from the surface, which may by now have other
// corners, another adjoin or no longer exist. The last member to leave also removes the group from
// its cell and the shape map and frees its id for reuse.
void AdjoinIndex::unfile(SurfaceRef ref) {
  Slot& s = slot(ref);
  if (!s.filed) return;
  s.filed = false;
  Group& g = groups_[s.group];
  g.byTarget.erase(s.member);
  g.joined.erase(ref);
  if (!g.byTarget.empty()) return;
  auto& inCell = cells_[g.cell];
  inCell.erase(std::find(inCell.begin(), inCell.end(), s.group));
  if (inCell.empty()) cells_.erase(g.cell);
  // Has to precede the clear below, because the group's shape is the key being erased.
  byShape_.erase(g.shape);
  g.shape.clear();
  unusedGroups_.push_back(s.group);
}

// Expects a surface that exists and is not filed at present. One without a usable shape or
// centroid simply stays unfiled, so queries do not return it.
void AdjoinIndex::file(const std::vector<Sector>& sectors, SurfaceRef ref) {
  const Sector& sector = sectors[static_cast<std::size_t>(ref.sector)];
  const Surface& surface = sector.surfaces[static_cast<std::size_t>(ref.surface)];
  auto shape = shapeOf(sector, surface);
  if (!shape) return;
  auto found = byShape_.find(*shape);
  if (found == byShape_.end()) {
    // The centroid of the sorted positions, the same for every member.
    std::array<double, 3> sum{0.0, 0.0, 0.0};
    for (const auto& p : *shape)
      for (std::size_t i = 0; i < 3; ++i) sum[i] += position(p)[i];
    for (double& c : sum) c /= static_cast<double>(shape->size());
    const auto cell = cellOf(sum);
    if (!cell) return;
    std::uint32_t id = 0;
    if (unusedGroups_.empty()) {
      id = static_cast<std::uint32_t>(groups_.size());
      // May move all groups, so the reference to a Group is taken only after this point.
      groups_.emplace_back();
    } else {
      id = unusedGroups_.back();
      unusedGroups_.pop_back();
    }
    groups_[id].shape = *shape;
    groups_[id].cell = *cell;
    cells_[*cell].push_back(id);
    found = byShape_.emplace(std::move(*shape), id).first;
  }
  Slot& s = slot(ref);
  s.group = found->second;
  // A free surface always gets the target {-1, -1}, whatever adjoinSurface holds, because the
  // query looks free members up under exactly that key.
  s.member = {surface.adjoin < 0 ? SurfaceRef{} : SurfaceRef{surface.adjoin, surface.adjoinSurface},
              ref};
  s.filed = true;
  Group& g = groups_[s.group];
  g.byTarget.insert(s.member);
  if (surface.adjoin >= 0) g.joined.insert(ref);
}

void AdjoinIndex::rebuild(const std::vector<Sector>& sectors) {
  groups_.clear();
  unusedGroups_.clear();
  byShape_.clear();
  cells_.clear();
  dirty_.clear();
  slots_.assign(sectors.size(), {});
  for (std::size_t sc = 0; sc < sectors.size(); ++sc) {
    slots_[sc].resize(sectors[sc].surfaces.size());
    for (std::size_t sf = 0; sf < sectors[sc].surfaces.size(); ++sf)
      file(sectors, {static_cast<std::int32_t>(sc), static_cast<std::int32_t>(sf)});
  }
  allStale_ = false;
}

void AdjoinIndex::flush(const std::vector<Sector>& sectors) {
  if (allStale_) {
    rebuild(sectors);
    return;
  }
  for (const SurfaceRef ref : dirty_) {
    slot(ref).dirty = false;
    unfile(ref);
    // A surface that has since disappeared is only taken out, not filed again.
    if (static_cast<std::size_t>(ref.sector) < sectors.size() &&
        static_cast<std::size_t>(ref.surface) <
            sectors[static_cast<std::size_t>(ref.sector)].surfaces.size())
      file(sectors, ref);
  }
  dirty_.clear();
}

std::optional<AdjoinIndex::SurfaceRef> AdjoinIndex::findCoincident(
    const std::vector<Sector>& sectors, SurfaceRef of) {
  flush(sectors);
  const Sector& sa = sectors[static_cast<std::size_t>(of.sector)];
  const Surface& a = sa.surfaces[static_cast<std::size_t>(of.surface)];
  if (a.corners.empty() || !cornersValid(sa, a)) return std::nullopt;
  std::array<double, 3> sum{0.0, 0.0, 0.0};
  for (const Corner& c : a.corners)
    for (std::size_t i = 0; i < 3; ++i)
      sum[i] += sa.vertices[static_cast<std::size_t>(c.vertex)][i];
  // This sum runs in corner order, the group's in sorted order, so rounding may put the two
  // centroids in adjacent cells; searching the neighbours covers that.
  for (double& c : sum) c /= static_cast<double>(a.corners.size());
  const auto cell = cellOf(sum);
  if (!cell) return std::nullopt;

  // Rank 0: already joined to `of` (a repeated key changes nothing); 1: free;
  // 2: joined elsewhere. Ties go to the lowest sector, then surface. Within
  // a group each rank's best is the first member of another sector.
  std::optional<SurfaceRef> best;
  int bestRank = 3;
  auto consider = [&](int rank, SurfaceRef ref) {
    // The starting rank 3 loses to every real rank, so best is set before it is ever dereferenced.
    if (rank < bestRank || (rank == bestRank && ref < *best)) {
      best = ref;
      bestRank = rank;
    }
  };
  auto firstWithTarget = [&](const Group& g, SurfaceRef target) -> std::optional<SurfaceRef> {
    // Members with one target are sorted by sector, so one jump skips the query's own. With
    // of.sector 4 and members in sectors 4, 4 and 6, the first hit is in 4 and the second search,
    // from sector 5, lands on 6.
    auto it = g.byTarget.lower_bound({target, {kLowest, kLowest}});
    if (it != g.byTarget.end() && it->target == target && it->self.sector == of.sector)
      it = g.byTarget.lower_bound({target, {of.sector + 1, kLowest}});
    if (it == g.byTarget.end() || it->target != target) return std::nullopt;
    return it->self;
  };
  for (std::int64_t dx = -1; dx <= 1; ++dx)
    for (std::int64_t dy = -1; dy <= 1; ++dy)
      for (std::int64_t dz = -1; dz <= 1; ++dz) {
        const auto it = cells_.find(Cell{cell->x + dx, cell->y + dy, cell->z + dz});
        if (it == cells_.end()) continue;
        for (const std::uint32_t id : it->second) {
          const Group& g = groups_[id];
          ++comparisons_;
          if (!matches(sa, a, g.shape)) continue;
          if (const auto r = firstWithTarget(g, of)) consider(0, *r);
          if (const auto r = firstWithTarget(g, SurfaceRef{})) consider(1, *r);
          // This set also holds members adjoined to `of`, but those were offered at rank 0 just
          // above, so rank 2 cannot displace them.
          auto j = g.joined.begin();
          if (j != g.joined.end() && j->sector == of.sector)
            j = g.joined.lower_bound({of.sector + 1, kLowest});
          if (j != g.joined.end()) consider(2, *j);
        }
      }
  return best;
}

}  // namespace jedsim
