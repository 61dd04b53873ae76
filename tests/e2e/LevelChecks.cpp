/*
 * Checks a level the editor saved against the one it was given, after the tool has added an array
 * of copies. expectArray wants the sector, thing and light lists to hold the originals unchanged,
 * followed by the copies grouped by position and, within a position, in selection order. That
 * layout turns a position and a selected item into an index, so the counts are asserted before a
 * copy is looked up. Values a copy should share with its source must match exactly; coordinates go
 * through expectPlaced, which recomputes them from the Placement.
 */
#include "tests/e2e/LevelChecks.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <set>

namespace e2e {
namespace {

using nlohmann::json;

// The tool turns by the angle in degrees times this truncated factor, not by
// pi/180 to full precision, so a quarter turn misses pi/2 by about 5e-8.
constexpr long double kToolDegToRad = 0.017453292L;
// Rounding alone, for points some hundred units from the centre.
constexpr double kRoundingTolerance = 1e-9;

::testing::AssertionResult sameAt(const json& got, const json& want, const std::string& path) {
  auto differ = [&](const char* why) {
    return ::testing::AssertionFailure()
           << path << ": " << why << ": got " << got.dump() << ", want " << want.dump();
  };
  const bool gotInt = got.is_number_integer();
  const bool wantInt = want.is_number_integer();
  // 1 and 1.0 count as different kinds. Signed and unsigned integers both pass as integers, so
  // numbers are handled before the type() test, which would tell those two apart.
  if (gotInt != wantInt || got.is_number_float() != want.is_number_float())
    return differ("kind differs");
  if (gotInt)
    return got.get<std::int64_t>() == want.get<std::int64_t>() ? ::testing::AssertionSuccess()
                                                               : differ("value");
  if (got.is_number_float()) {
    // Comparing bits makes 0.0 and -0.0 differ and lets identical NaNs match, neither of which ==
    // would do.
    return std::bit_cast<std::uint64_t>(got.get<double>()) ==
                   std::bit_cast<std::uint64_t>(want.get<double>())
               ? ::testing::AssertionSuccess()
               : differ("value");
  }
  if (got.type() != want.type()) return differ("kind differs");
  if (got.is_array()) {
    if (got.size() != want.size()) return differ("length");
    for (std::size_t i = 0; i < got.size(); ++i) {
      // The path grows with each level of nesting, for example level.sectors[2].vertices[0][1],
      // and the first difference ends the search.
      auto r = sameAt(got[i], want[i], path + "[" + std::to_string(i) + "]");
      if (!r) return r;
    }
    return ::testing::AssertionSuccess();
  }
  if (got.is_object()) {
    // Keys are checked both ways. The second loop may use want[key] only because contains() has
    // just confirmed the key: on a const json, operator[] must not be given a missing one.
    for (const auto& [key, value] : want.items())
      if (!got.contains(key)) return differ(("missing key " + key).c_str());
    for (const auto& [key, value] : got.items()) {
      if (!want.contains(key)) return differ(("extra key " + key).c_str());
      auto r = sameAt(value, want[key], path + "." + key);
      if (!r) return r;
    }
    return ::testing::AssertionSuccess();
  }
  return got == want ? ::testing::AssertionSuccess() : differ("value");
}

// Every key of `want` except those in `skip`, compared with sameJson.
void expectSameExcept(const json& got, const json& want, const std::set<std::string>& skip,
                      const std::string& what) {
  // Keys found only in `got` are not reported. A missing key ends the comparison, while a
  // differing value is recorded and the rest are still compared.
  for (const auto& [key, value] : want.items()) {
    if (skip.count(key)) continue;
    ASSERT_TRUE(got.contains(key)) << what << " lacks " << key;
    EXPECT_TRUE(sameAt(got[key], value, what + "." + key));
  }
}

// Integers are converted to double, so 1 and 1.0 are the same coordinate here, unlike in sameAt.
std::array<double, 3> point(const json& j) {
  return {j.at(0).get<double>(), j.at(1).get<double>(), j.at(2).get<double>()};
}

void expectPlaced(const json& gotJson, const json& sourceJson, const Placement& p,
                  const std::string& what) {
  const auto got = point(gotJson);
  const auto src = point(sourceJson);
  if (p.kind == Placement::Kind::Shift) {
    for (int i = 0; i < 3; ++i) {
      const auto a = static_cast<std::size_t>(i);
      // Exact equality: the tool is expected to do the same single addition in double, so 0.1
      // shifted by 0.2 must give 0.30000000000000004.
      EXPECT_EQ(got[a], src[a] + p.shift[a])
          << what << " coordinate " << i << " of " << sourceJson.dump();
    }
    return;
  }
  const double dx = src[0] - p.centre[0];
  const double dy = src[1] - p.centre[1];
  const double r = std::hypot(dx, dy);
  const double phi = std::atan2(dy, dx);

  // The tool's own angle, by way of polar coordinates.
  const auto theta = static_cast<double>(static_cast<long double>(p.degrees) * kToolDegToRad);
  EXPECT_NEAR(got[0], p.centre[0] + r * std::cos(phi + theta), kRoundingTolerance) << what << " x";
  EXPECT_NEAR(got[1], p.centre[1] + r * std::sin(phi + theta), kRoundingTolerance) << what << " y";
  EXPECT_NEAR(got[2], src[2], kRoundingTolerance) << what << " z";

  // The turn the user asked for, off by no more than the truncated factor
  // explains. Quarter turns are checked against exact geometry.
  const double exact = p.degrees * std::numbers::pi / 180.0;
  // A point at distance r moves by at most r times the angle error. For 90 degrees theta is
  // 1.57079628, about 4.7e-8 short of pi/2, which at r = 100 allows about 4.7e-6.
  const double slack = r * std::abs(theta - exact) * (1.0 + 1e-6) + kRoundingTolerance;
  double ex = 0.0, ey = 0.0;
  const double quarters = p.degrees / 90.0;
  if (quarters == std::floor(quarters)) {
    // fmod keeps the sign, so 4 is added before the remainder is taken: -90 degrees gives -1, then
    // 3, and the default case takes (10, 0) to (0, -10). 450 degrees is 5 quarters and ends as 1,
    // the same as 90.
    switch (static_cast<int>(std::fmod(quarters, 4.0) + 4.0) % 4) {
      case 0:
        ex = dx, ey = dy;
        break;
      case 1:
        ex = -dy, ey = dx;
        break;
      case 2:
        ex = -dx, ey = -dy;
        break;
      default:
        ex = dy, ey = -dx;
        break;
    }
  } else {
    ex = r * std::cos(phi + exact);
    ey = r * std::sin(phi + exact);
  }
  EXPECT_NEAR(got[0], p.centre[0] + ex, slack)
      << what << " x against a turn of " << p.degrees << " degrees";
  EXPECT_NEAR(got[1], p.centre[1] + ey, slack)
      << what << " y against a turn of " << p.degrees << " degrees";
}

std::vector<std::int64_t> indices(const json& selection, const char* key) {
  std::vector<std::int64_t> out;
  for (const auto& v : selection.at(key)) out.push_back(v.get<std::int64_t>());
  return out;
}

// The items of one kind: the originals untouched, then the copies.
void expectOriginals(const json& input, const json& saved, const char* kind, std::size_t copies) {
  const json& in = input.at(kind);
  const json& out = saved.at(kind);
  // With 3 originals, 2 selected and 4 positions the list must hold 3 + 4 * 2 = 11 items.
  ASSERT_EQ(out.size(), in.size() + copies) << kind;
  for (std::size_t i = 0; i < in.size(); ++i)
    EXPECT_TRUE(sameAt(out[i], in[i], std::string(kind) + "[" + std::to_string(i) + "]"));
}

void expectSectors(const json& input, const json& saved, const ArrayExpectation& e) {
  const auto selected = indices(input.at("selection"), "sectors");
  const std::size_t base = input.at("sectors").size();
  expectOriginals(input, saved, "sectors", e.positions.size() * selected.size());
  // An assertion in a helper returns only from that helper, so its failure has to be picked up
  // here before the copies are indexed.
  if (::testing::Test::HasFatalFailure()) return;

  for (std::size_t p = 0; p < e.positions.size(); ++p) {
    // With 5 sectors and 2 selected, position 1 starts at 5 + 1 * 2 = 7, so its copies are sectors
    // 7 and 8.
    const std::size_t passBase = base + p * selected.size();
    for (std::size_t k = 0; k < selected.size(); ++k) {
      const json& src = input["sectors"][static_cast<std::size_t>(selected[k])];
      const json& copy = saved["sectors"][passBase + k];
      const std::string what = "sector " + std::to_string(passBase + k) + " (position " +
                               std::to_string(p) + ", copy of " + std::to_string(selected[k]) + ")";
      expectSameExcept(copy, src, {"vertices", "surfaces"}, what);

      ASSERT_EQ(copy.at("vertices").size(), src.at("vertices").size()) << what;
      for (std::size_t v = 0; v < src["vertices"].size(); ++v)
        expectPlaced(copy["vertices"][v], src["vertices"][v], e.positions[p],
                     what + " vertex " + std::to_string(v));

      ASSERT_EQ(copy.at("surfaces").size(), src.at("surfaces").size()) << what;
      for (std::size_t s = 0; s < src["surfaces"].size(); ++s) {
        const json& sf = src["surfaces"][s];
        const json& cf = copy["surfaces"][s];
        const std::string swhat = what + " surface " + std::to_string(s);
        expectSameExcept(cf, sf, {"adjoin", "adjoinsurface"}, swhat);
        // Adjoined among the copies of the same position exactly where the
        // sources were adjoined among the selected sectors; nowhere else.
        std::int64_t wantSector = -1, wantSurface = -1;
        const auto a = sf.at("adjoin").get<std::int64_t>();
        // In that example, with sectors 2 and 4 selected, a surface of 2 adjoined to 4 has its
        // copy adjoined to 7 + 1 = 8, at the same surface number. One adjoined to the unselected
        // sector 3 matches nothing and keeps -1 for both.
        for (std::size_t j = 0; j < selected.size(); ++j) {
          if (selected[j] == a) {
            wantSector = static_cast<std::int64_t>(passBase + j);
            wantSurface = sf.at("adjoinsurface").get<std::int64_t>();
          }
        }
        EXPECT_EQ(cf.at("adjoin").get<std::int64_t>(), wantSector) << swhat;
        EXPECT_EQ(cf.at("adjoinsurface").get<std::int64_t>(), wantSurface) << swhat;
      }
    }
  }
}

void expectThings(const json& input, const json& saved, const ArrayExpectation& e) {
  const auto selected = indices(input.at("selection"), "things");
  const std::size_t base = input.at("things").size();
  expectOriginals(input, saved, "things", e.positions.size() * selected.size());
  // True for a fatal failure anywhere in the test so far, so after one among the sectors just the
  // count and the originals are checked here.
  if (::testing::Test::HasFatalFailure()) return;

  for (std::size_t p = 0; p < e.positions.size(); ++p) {
    for (std::size_t i = 0; i < selected.size(); ++i) {
      const std::size_t index = base + p * selected.size() + i;
      const json& src = input["things"][static_cast<std::size_t>(selected[i])];
      const json& copy = saved["things"][index];
      const std::string what =
          "thing " + std::to_string(index) + " (position " + std::to_string(p) + ")";
      expectSameExcept(copy, src, {"position", "orient", "snapped"}, what);
      expectPlaced(copy.at("position"), src.at("position"), e.positions[p], what + " position");

      const auto orient = point(src.at("orient"));
      const bool turns = e.turnYaw && e.positions[p].kind == Placement::Kind::Turn;
      // The sum is rounded to double once and not wrapped: a yaw of 350 turned by 90 must be saved
      // as 440. A shift leaves the yaw alone whatever turnYaw says.
      const double yaw =
          turns ? static_cast<double>(static_cast<long double>(orient[1]) + e.positions[p].degrees)
                : orient[1];
      EXPECT_TRUE(
          sameAt(copy.at("orient"), json::array({orient[0], yaw, orient[2]}), what + ".orient"));
      // The thing-mode key went to the new thing while it was current.
      EXPECT_EQ(copy.value("snapped", false), true) << what;
    }
  }
}

void expectLights(const json& input, const json& saved, const ArrayExpectation& e) {
  // A new light in the editor: white, intensity (1, 1).
  const json newLightRgb = json::array({1.0, 1.0, 1.0});
  const json newLightIntensity = json::array({1.0, 1.0});
  const auto selected = indices(input.at("selection"), "lights");
  const std::size_t base = input.at("lights").size();
  expectOriginals(input, saved, "lights", e.positions.size() * selected.size());
  if (::testing::Test::HasFatalFailure()) return;

  for (std::size_t p = 0; p < e.positions.size(); ++p) {
    for (std::size_t i = 0; i < selected.size(); ++i) {
      const std::size_t index = base + p * selected.size() + i;
      const json& src = input["lights"][static_cast<std::size_t>(selected[i])];
      const json& copy = saved["lights"][index];
      const std::string what =
          "light " + std::to_string(index) + " (position " + std::to_string(p) + ")";
      expectSameExcept(copy, src, {"position", "rgb", "intensity"}, what);
      expectPlaced(copy.at("position"), src.at("position"), e.positions[p], what + " position");
      // Without e.mots a copy must have a new light's colour and intensity, not its source's.
      // Those defaults are written as floats, since sameAt would tell integers apart from them.
      EXPECT_TRUE(sameAt(copy.at("rgb"), e.mots ? src.at("rgb") : newLightRgb, what + ".rgb"));
      EXPECT_TRUE(sameAt(copy.at("intensity"), e.mots ? src.at("intensity") : newLightIntensity,
                         what + ".intensity"));
    }
  }
}

}  // namespace

::testing::AssertionResult sameJson(const json& got, const json& want) {
  return sameAt(got, want, "level");
}

Placement shiftBy(double x, double y, double z) {
  Placement p;
  p.kind = Placement::Kind::Shift;
  p.shift = {x, y, z};
  return p;
}

// Positive degrees turn from x towards y. The centre's z has no effect on what expectPlaced wants.
Placement turnBy(double degrees, std::array<double, 3> centre) {
  Placement p;
  p.kind = Placement::Kind::Turn;
  p.degrees = degrees;
  p.centre = centre;
  return p;
}

void expectArray(const json& input, const json& saved, const ArrayExpectation& expected) {
  // The run must leave these as they were, the selection included: the copies are not added to it.
  for (const char* key : {"version", "mots", "selection"})
    EXPECT_TRUE(sameAt(saved.at(key), input.at(key), key));
  {
    // The trace puts the list's name on each failure inside the block. A fatal failure leaves just
    // the one function, so the later lists are still visited.
    SCOPED_TRACE("sectors");
    expectSectors(input, saved, expected);
  }
  {
    SCOPED_TRACE("things");
    expectThings(input, saved, expected);
  }
  {
    SCOPED_TRACE("lights");
    expectLights(input, saved, expected);
  }
}

}  // namespace e2e
