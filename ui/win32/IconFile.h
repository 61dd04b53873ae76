#pragma once

#include <cstdint>
#include <vector>

#include "ui/Pixels.h"

namespace ui::win32 {

// The bytes of a Windows icon file (.ico) holding one 32-bit image of the
// picture: the colour with straight alpha, bottom row first, then the
// one-bit mask, set where the picture is fully clear. Pure data, built on any
// platform, so the Linux build can check the file that the resource script
// embeds against the pixels it comes from.
std::vector<std::uint8_t> iconFile(const PixelImage& picture);

// Straight alpha from premultiplied: 0xAARRGGBB with the colour divided by
// its alpha again (a fully clear pixel becomes 0).
std::uint32_t unpremultiplied(std::uint32_t argb);

}  // namespace ui::win32
