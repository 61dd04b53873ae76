#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "host/HostError.h"
#include "jedsim/AdjoinIndex.h"
#include "jedsim/Editor.h"
#include "jedsim/tests/TestLevels.h"

namespace jedsim {
namespace {

using fixtures::box;
using fixtures::kEast;
using fixtures::kWest;
using fixtures::Session;

struct Link {
  std::int32_t sector, surface;
  friend bool operator==(const Link&, const Link&) = default;
};
std::ostream& operator<<(std::ostream& os, const Link& l) {
  return os << l.sector << "/" << l.surface;
}

Link linkOf(const Editor& e, std::int32_t sc, std::int32_t sf) {
  const Surface& f =
      e.sectors()[static_cast<std::size_t>(sc)].surfaces[static_cast<std::size_t>(sf)];
  return {f.adjoin, f.adjoinSurface};
}

void adjoinKey(const Session& s, std::int32_t sc, std::int32_t sf) {
  s.app.setMapMode(1);
  s.app.SetCurSF(sc, sf);
  s.app.SendKey(0, 65);
}

int adjoinedSurfaces(const Editor& e) {
  int n = 0;
  for (const Sector& sc : e.sectors())
    for (const Surface& f : sc.surfaces) n += f.adjoin >= 0;
  return n;
}

TEST(AdjoinKey, JoinsTheCoincidentWallOnBothSides) {
  struct Case {
    const char* name;
    double dx;  // shift of the second box
    bool joined;
  };
  // x = 1 lies on a cell boundary of the index, so a shift by -1e-7 puts the
  // second wall in the neighbouring cell.
  const std::vector<Case> cases = {{"exact", 0.0, true},
                                   {"within tolerance", 9e-7, true},
                                   {"neighbouring cell", -1e-7, true},
                                   {"beyond tolerance", 2e-6, false},
                                   {"apart", 0.5, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    s.editor->sectors() = {box(0, 0, 1, 1), box(1 + c.dx, 0, 2, 1)};
    adjoinKey(s, 0, kEast);
    const Link none{-1, -1}, east{0, kEast}, west{1, kWest};
    EXPECT_EQ(linkOf(*s.editor, 0, kEast), c.joined ? west : none);
    EXPECT_EQ(linkOf(*s.editor, 1, kWest), c.joined ? east : none);
    EXPECT_EQ(adjoinedSurfaces(*s.editor), c.joined ? 2 : 0);
  }
}

TEST(AdjoinKey, DoesNothingOutsideSurfaceModeOrForOtherKeys) {
  struct Case {
    int mode;
    std::int32_t shift, key;
    bool setCurrent;
  };
  const std::vector<Case> cases = {{0, 0, 65, true}, {3, 0, 65, true}, {5, 0, 65, true},
                                   {1, 1, 65, true}, {1, 0, 66, true}, {1, 0, 65, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " key " << c.shift << "/" << c.key
                                      << (c.setCurrent ? "" : " no current surface"));
    Session s;
    s.editor->sectors() = {box(0, 0, 1, 1), box(1, 0, 2, 1)};
    if (c.setCurrent) {
      std::int32_t sc = 0, sf = kEast;
      s.app.SetCurSF(sc, sf);
    }
    s.app.setMapMode(c.mode);
    s.app.SendKey(c.shift, c.key);
    EXPECT_EQ(adjoinedSurfaces(*s.editor), 0);
  }
}

TEST(AdjoinKey, IgnoresCoincidentSurfacesOfTheSameSector) {
  Session s;
  Sector sc = box(0, 0, 1, 1);
  sc.surfaces.push_back(sc.surfaces[kEast]);
  s.editor->sectors() = {sc, box(5, 5, 6, 6)};
  adjoinKey(s, 0, kEast);
  EXPECT_EQ(adjoinedSurfaces(*s.editor), 0);
}

// A sector built through the automation members after the index exists is
// found: its surfaces are filed as their corners arrive.
TEST(AdjoinKey, FindsSurfacesBuiltSinceTheLastKey) {
  Session s;
  s.editor->sectors() = {box(0, 0, 1, 1), box(1, 0, 2, 1)};
  adjoinKey(s, 0, kEast);

  const Sector source = box(2, 0, 3, 1);
  const auto level = s.app.Level();
  std::int32_t m = level.AddSector();
  const auto copy = level.GetSector(m);
  for (const auto& v : source.vertices) copy.AddVertex(v[0], v[1], v[2]);
  for (const Surface& f : source.surfaces) {
    const auto surface = copy.GetSurface(copy.AddSurface());
    for (std::size_t i = 0; i < f.corners.size(); ++i) {
      std::int32_t w = f.corners[i].vertex;
      surface.InsertVertex(static_cast<std::int32_t>(i), w);
    }
  }
  // Keyed from the old wall, so the new one must have been filed.
  adjoinKey(s, 1, kEast);
  EXPECT_EQ(linkOf(*s.editor, m, kWest), (Link{1, kEast}));
  EXPECT_EQ(linkOf(*s.editor, 1, kEast), (Link{m, kWest}));
  EXPECT_EQ(adjoinedSurfaces(*s.editor), 4);
}

TEST(AdjoinKey, ReadsGeometryEditedDirectly) {
  Session s;
  s.editor->sectors() = {box(0, 0, 1, 1), box(3, 0, 4, 1)};
  adjoinKey(s, 0, kEast);
  ASSERT_EQ(adjoinedSurfaces(*s.editor), 0);
  s.editor->sectors()[1] = box(1, 0, 2, 1);
  adjoinKey(s, 0, kEast);
  EXPECT_EQ(linkOf(*s.editor, 0, kEast), (Link{1, kWest}));
}

// Three walls on one spot: the key joins the current wall to one partner
// and undoes that partner's old adjoin, so no surface is left pointing at a
// surface that points elsewhere.
TEST(AdjoinKey, RejoiningLeavesNoHalfAdjoin) {
  Session s;
  s.editor->sectors() = {box(0, 0, 1, 1), box(1, 0, 2, 1), box(1, 0, 2, 1)};
  adjoinKey(s, 0, kEast);
  EXPECT_EQ(linkOf(*s.editor, 0, kEast), (Link{1, kWest}));
  adjoinKey(s, 2, kWest);
  EXPECT_EQ(linkOf(*s.editor, 2, kWest), (Link{0, kEast}));
  EXPECT_EQ(linkOf(*s.editor, 0, kEast), (Link{2, kWest}));
  EXPECT_EQ(linkOf(*s.editor, 1, kWest), (Link{-1, -1}));
  // A second key on an already joined wall keeps the same partner.
  adjoinKey(s, 0, kEast);
  EXPECT_EQ(linkOf(*s.editor, 0, kEast), (Link{2, kWest}));
  EXPECT_EQ(adjoinedSurfaces(*s.editor), 2);
}

// What the key must find, by looking at every surface of the level.
std::optional<Link> partnerByFullScan(const Editor& e, std::int32_t sc, std::int32_t sf) {
  const auto& sectors = e.sectors();
  const Sector& sa = sectors[static_cast<std::size_t>(sc)];
  const Surface& a = sa.surfaces[static_cast<std::size_t>(sf)];
  std::optional<Link> best;
  int bestRank = 3;
  for (std::size_t si = 0; si < sectors.size(); ++si)
    for (std::size_t fi = 0; fi < sectors[si].surfaces.size(); ++fi) {
      const Surface& b = sectors[si].surfaces[fi];
      if (static_cast<std::int32_t>(si) == sc || !AdjoinIndex::coincident(sa, a, sectors[si], b))
        continue;
      const int rank = (b.adjoin == sc && b.adjoinSurface == sf) ? 0 : b.adjoin < 0 ? 1 : 2;
      if (rank < bestRank) {  // the scan runs in (sector, surface) order
        best = Link{static_cast<std::int32_t>(si), static_cast<std::int32_t>(fi)};
        bestRank = rank;
      }
    }
  return best;
}

// Copies on one spot, some shifted within the tolerance, one with a wall
// twice: every key joins the partner a scan of the whole level ranks first.
TEST(AdjoinKey, ManyCoincidentCopiesJoinAsAFullScanRanksThem) {
  Session s;
  std::vector<Sector> sectors;
  for (int i = 0; i < 30; ++i) {
    const double dx = (i % 3 == 0) ? 4e-7 : 0.0;
    sectors.push_back(box(0, 0, 1 + dx, 1));
    sectors.push_back(box(1, 0, 2, 1));
  }
  sectors[7].surfaces.push_back(sectors[7].surfaces[kWest]);
  s.editor->sectors() = sectors;
  std::uint32_t pick = 12345;
  for (int k = 0; k < 200; ++k) {
    pick = pick * 1103515245u + 12345u;
    const auto sc = static_cast<std::int32_t>((pick >> 8) % sectors.size());
    const std::int32_t sf = (pick >> 4) % 2 ? kEast : kWest;
    SCOPED_TRACE(::testing::Message() << "key " << k << " on " << sc << "/" << sf);
    const auto want = partnerByFullScan(*s.editor, sc, sf);
    const Link before = linkOf(*s.editor, sc, sf);
    adjoinKey(s, sc, sf);
    EXPECT_EQ(linkOf(*s.editor, sc, sf), want ? *want : before);
    if (want) {
      EXPECT_EQ(linkOf(*s.editor, want->sector, want->surface), (Link{sc, sf}));
    }
  }
}

// Thousands of copies at a zero offset: each key looks at one group of
// coincident walls, not at every wall in it.
TEST(AdjoinKey, WorkPerKeyStaysConstantHoweverManyCoincide) {
  constexpr int kCopies = 4000;
  Session s;
  std::vector<Sector> sectors;
  for (int i = 0; i < kCopies; ++i) {
    sectors.push_back(box(0, 0, 1, 1));
    sectors.push_back(box(1, 0, 2, 1));
  }
  s.editor->sectors() = std::move(sectors);
  for (std::int32_t i = 0; i < kCopies; ++i) adjoinKey(s, 2 * i, kEast);
  EXPECT_EQ(adjoinedSurfaces(*s.editor), 2 * kCopies);
  // One group in view per key (the walls' own); a whole-group scan would
  // make this grow with the square of the copies.
  EXPECT_LE(s.editor->adjoinIndexComparisons(), 2u * kCopies);
}

}  // namespace
}  // namespace jedsim
