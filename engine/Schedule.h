#pragma once

#include <cstdint>

namespace engine {

// The progress bar's maximum for a U by V array: one mark per position,
// held at the largest 32-bit count when the grid is larger than that.
std::int32_t progressMaximum(std::int32_t numU, std::int32_t numV);

}  // namespace engine
