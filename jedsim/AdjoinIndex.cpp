#include "jedsim/AdjoinIndex.h"

#include <algorithm>
#include <cmath>

namespace jedsim {
namespace {

// A power of two, so scaling a coordinate into cells is exact. It must stay
// well above kTolerance: coincident centroids then never lie more than one
// cell apart.
constexpr double kCellsPerUnit = 1024.0;
constexpr double kCellLimit = 4.0e18;  // inside the 64-bit range

std::int64_t cellCoord(double c) {
  const double scaled = std::floor(c * kCellsPerUnit);
  return static_cast<std::int64_t>(std::clamp(scaled, -kCellLimit, kCellLimit));
}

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

bool cornersValid(const Sector& sector, const Surface& surface) {
  return std::all_of(surface.corners.begin(), surface.corners.end(), [&](const Corner& c) {
    return c.vertex >= 0 && static_cast<std::size_t>(c.vertex) < sector.vertices.size();
  });
}

}  // namespace

std::size_t AdjoinIndex::CellHash::operator()(const Cell& c) const noexcept {
  // A 64-bit mix of the three coordinates (splitmix finaliser per step).
  std::uint64_t h = 0x9e3779b97f4a7c15ULL;
  for (const std::int64_t v : {c.x, c.y, c.z}) {
    h ^= static_cast<std::uint64_t>(v) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ULL;
    h = (h ^ (h >> 27)) * 0x94d049bb133111ebULL;
    h ^= h >> 31;
  }
  return static_cast<std::size_t>(h);
}

bool AdjoinIndex::coincident(const Sector& sa, const Surface& a, const Sector& sb,
                             const Surface& b) {
  if (a.corners.empty() || a.corners.size() != b.corners.size()) return false;
  if (!cornersValid(sa, a) || !cornersValid(sb, b)) return false;
  return covered(sa, a, sb, b) && covered(sb, b, sa, a);
}

std::optional<AdjoinIndex::Cell> AdjoinIndex::cellOf(const Sector& sector, const Surface& surface) {
  if (surface.corners.empty() || !cornersValid(sector, surface)) return std::nullopt;
  std::array<double, 3> sum{0.0, 0.0, 0.0};
  for (const Corner& c : surface.corners) {
    const auto& p = sector.vertices[static_cast<std::size_t>(c.vertex)];
    for (std::size_t i = 0; i < 3; ++i) sum[i] += p[i];
  }
  const double n = static_cast<double>(surface.corners.size());
  for (double& s : sum) {
    s /= n;
    if (!std::isfinite(s)) return std::nullopt;
  }
  return Cell{cellCoord(sum[0]), cellCoord(sum[1]), cellCoord(sum[2])};
}

AdjoinIndex::Slot& AdjoinIndex::slot(SurfaceRef ref) {
  const auto sc = static_cast<std::size_t>(ref.sector);
  const auto sf = static_cast<std::size_t>(ref.surface);
  if (slots_.size() <= sc) slots_.resize(sc + 1);
  if (slots_[sc].size() <= sf) slots_[sc].resize(sf + 1);
  return slots_[sc][sf];
}

void AdjoinIndex::markDirty(std::int32_t sector, std::int32_t surface) {
  if (allStale_ || sector < 0 || surface < 0) return;
  Slot& s = slot({sector, surface});
  if (s.dirty) return;
  s.dirty = true;
  dirty_.push_back({sector, surface});
}

void AdjoinIndex::unfile(SurfaceRef ref) {
  Slot& s = slot(ref);
  if (!s.filed) return;
  s.filed = false;
  const auto it = cells_.find(s.cell);
  if (it == cells_.end()) return;
  auto& list = it->second;
  list.erase(std::remove(list.begin(), list.end(), ref), list.end());
  if (list.empty()) cells_.erase(it);
}

void AdjoinIndex::file(const std::vector<Sector>& sectors, SurfaceRef ref) {
  const Sector& sector = sectors[static_cast<std::size_t>(ref.sector)];
  const auto cell = cellOf(sector, sector.surfaces[static_cast<std::size_t>(ref.surface)]);
  if (!cell) return;
  Slot& s = slot(ref);
  s.cell = *cell;
  s.filed = true;
  cells_[*cell].push_back(ref);
}

void AdjoinIndex::rebuild(const std::vector<Sector>& sectors) {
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
  const auto cell = cellOf(sa, a);
  if (!cell) return std::nullopt;

  // Rank 0: already joined to `of` (a repeated key changes nothing); 1: free;
  // 2: joined elsewhere. Ties go to the lowest sector, then surface.
  std::optional<SurfaceRef> best;
  int bestRank = 3;
  for (std::int64_t dx = -1; dx <= 1; ++dx)
    for (std::int64_t dy = -1; dy <= 1; ++dy)
      for (std::int64_t dz = -1; dz <= 1; ++dz) {
        const auto it = cells_.find(Cell{cell->x + dx, cell->y + dy, cell->z + dz});
        if (it == cells_.end()) continue;
        for (const SurfaceRef ref : it->second) {
          if (ref.sector == of.sector) continue;
          const Sector& sb = sectors[static_cast<std::size_t>(ref.sector)];
          const Surface& b = sb.surfaces[static_cast<std::size_t>(ref.surface)];
          if (!coincident(sa, a, sb, b)) continue;
          const int rank = (b.adjoin == of.sector && b.adjoinSurface == of.surface) ? 0
                           : b.adjoin < 0                                           ? 1
                                                                                    : 2;
          const auto key = [](SurfaceRef r) { return std::pair(r.sector, r.surface); };
          if (rank < bestRank || (rank == bestRank && key(ref) < key(*best))) {
            best = ref;
            bestRank = rank;
          }
        }
      }
  return best;
}

}  // namespace jedsim
