#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <nlohmann/json.hpp>

// What a run stopped part way (the window closed during it) may leave in the
// editor's level: whole copies only.
namespace runs {

// The sectors of `saved` after those of `input` are copies of the sectors
// multiselected in `input`, in selection order, round after round: each has
// its source's vertex count, surface count and each surface's corner count,
// and every adjoin of the saved level names a sector and a surface that
// exist. `copies` is set to the number of sectors copied.
::testing::AssertionResult holdsOnlyWholeCopies(const nlohmann::json& input,
                                                const nlohmann::json& saved, std::size_t& copies);

}  // namespace runs
