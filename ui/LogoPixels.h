#pragma once

#include <cstddef>
#include <cstdint>

// The maker's logo as kept pixels: a palette and rows of palette indices.
namespace ui {

inline constexpr int kLogoWidth = 90;
inline constexpr int kLogoHeight = 30;

// The 64 characters of an index, two to a pixel, the first the high digit.
extern const char kLogoDigits[];
extern const std::uint32_t kLogoPalette[];
extern const std::size_t kLogoPaletteSize;
// kLogoHeight rows of 2 * kLogoWidth characters.
extern const char* const kLogoRows[];

}  // namespace ui
