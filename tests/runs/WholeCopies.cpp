/*
 * Compares the saved level with the input in two passes and stops at the first mismatch, which the
 * failure message names. The first pass pairs each added sector with its source and compares only
 * counts, so moved or rotated vertices pass. The second follows the adjoins of the whole saved
 * level, old sectors included.
 */
#include "tests/runs/WholeCopies.h"

#include <string>
#include <vector>

namespace runs {
namespace {

const nlohmann::json& listOf(const nlohmann::json& object, const char* key) {
  // The result refers into `object` or to this one static array: a missing or non-array key reads
  // as no elements, and the caller must keep `object` alive.
  static const nlohmann::json none = nlohmann::json::array();
  const auto it = object.find(key);
  return it != object.end() && it->is_array() ? *it : none;
}

std::size_t countOf(const nlohmann::json& object, const char* key) {
  return listOf(object, key).size();
}

}  // namespace

::testing::AssertionResult holdsOnlyWholeCopies(const nlohmann::json& input,
                                                const nlohmann::json& saved, std::size_t& copies) {
  const nlohmann::json& before = listOf(input, "sectors");
  const nlohmann::json& after = listOf(saved, "sectors");
  std::vector<std::size_t> selected;
  // A named copy, since listOf returns a reference into it that the loop below still reads.
  const nlohmann::json selection = input.value("selection", nlohmann::json::object());
  for (const auto& n : listOf(selection, "sectors")) selected.push_back(n.get<std::size_t>());
  // Checked first because the unsigned subtraction below would wrap.
  if (after.size() < before.size())
    return ::testing::AssertionFailure() << "the saved level lost sectors";
  copies = after.size() - before.size();
  // An empty selection would make the modulo below divide by zero.
  if (copies > 0 && selected.empty())
    return ::testing::AssertionFailure() << copies << " sectors added with none selected";
  for (std::size_t i = 0; i < copies; ++i) {
    const nlohmann::json& copy = after[before.size() + i];
    // With rooms 0 and 1 selected, added sectors 0, 1, 2, 3 come from rooms 0, 1, 0, 1.
    const nlohmann::json& source = before[selected[i % selected.size()]];
    const std::string which = "sector " + std::to_string(before.size() + i) + " (a copy of " +
                              std::to_string(selected[i % selected.size()]) + ")";
    if (countOf(copy, "vertices") != countOf(source, "vertices"))
      return ::testing::AssertionFailure()
             << which << " has " << countOf(copy, "vertices") << " vertices, its source "
             << countOf(source, "vertices");
    const nlohmann::json& copied = listOf(copy, "surfaces");
    const nlohmann::json& original = listOf(source, "surfaces");
    if (copied.size() != original.size())
      return ::testing::AssertionFailure()
             << which << " has " << copied.size() << " surfaces, its source " << original.size();
    for (std::size_t s = 0; s < copied.size(); ++s) {
      if (countOf(copied[s], "corners") != countOf(original[s], "corners"))
        return ::testing::AssertionFailure()
               << which << ", surface " << s << " has " << countOf(copied[s], "corners")
               << " corners, its source " << countOf(original[s], "corners");
    }
  }
  for (std::size_t i = 0; i < after.size(); ++i) {
    const nlohmann::json& surfaces = listOf(after[i], "surfaces");
    for (std::size_t s = 0; s < surfaces.size(); ++s) {
      const int sector = surfaces[s].value("adjoin", -1);
      const int surface = surfaces[s].value("adjoinsurface", -1);
      // A missing field reads as -1. Both negative means no adjoin; just one negative is half a
      // link and fails below.
      if (sector < 0 && surface < 0) continue;
      if (sector < 0 || static_cast<std::size_t>(sector) >= after.size() || surface < 0 ||
          static_cast<std::size_t>(surface) >=
              countOf(after[static_cast<std::size_t>(sector)], "surfaces"))
        return ::testing::AssertionFailure()
               << "sector " << i << ", surface " << s << " adjoins surface " << surface
               << " of sector " << sector << ", which does not exist";
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace runs
