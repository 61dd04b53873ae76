/*
 * Lays out one picture as the bytes of a one-image icon. The sizes are worked out first, because
 * the directory states them before the data. The directory, bitmap header, colour rows and mask
 * rows are then appended to one vector, so the order of the calls is the file layout. Numbers go
 * through the little-endian writers and colours through the alpha division.
 */
#include "ui/win32/IconFile.h"

#include <cstddef>

namespace ui::win32 {
namespace {

// Low byte first on any host; bits above the sixteenth are dropped.
void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

}  // namespace

std::uint32_t unpremultiplied(std::uint32_t argb) {
  const std::uint32_t a = argb >> 24;
  if (a == 0) return 0;
  if (a == 255) return argb;
  auto channel = [a](std::uint32_t c) {
    // Adding half of the alpha rounds to nearest: c = 64 at a = 128 gives 16384 / 128 = 128. A
    // colour above its alpha would pass 255 and spill into the next channel, hence the cap.
    const std::uint32_t v = (c * 255 + a / 2) / a;
    return v > 255 ? 255u : v;
  };
  return (a << 24) | (channel((argb >> 16) & 0xFF) << 16) | (channel((argb >> 8) & 0xFF) << 8) |
         channel(argb & 0xFF);
}

std::vector<std::uint8_t> iconFile(const PixelImage& picture) {
  const auto width = static_cast<std::uint32_t>(picture.width);
  const auto height = static_cast<std::uint32_t>(picture.height);
  // Mask rows are padded to whole 32-bit words: 32 pixels take 4 bytes, 33 take 8.
  const std::uint32_t maskStride = ((width + 31) / 32) * 4;
  const std::uint32_t imageBytes = 40 + width * height * 4 + maskStride * height;
  std::vector<std::uint8_t> out;
  // The directory: reserved, type 1 (icon), one image.
  put16(out, 0);
  put16(out, 1);
  put16(out, 1);
  // Its one entry; 0 stands for 256.
  out.push_back(static_cast<std::uint8_t>(width & 0xFF));
  out.push_back(static_cast<std::uint8_t>(height & 0xFF));
  out.push_back(0);  // no palette
  out.push_back(0);
  put16(out, 1);   // planes
  put16(out, 32);  // bits per pixel
  put32(out, imageBytes);
  put32(out, 6 + 16);  // where the image starts
  // The image: a bitmap header whose height counts colour and mask.
  put32(out, 40);
  put32(out, width);
  put32(out, height * 2);
  put16(out, 1);
  put16(out, 32);
  put32(out, 0);  // no compression
  put32(out, width * height * 4 + maskStride * height);
  put32(out, 0);
  put32(out, 0);
  put32(out, 0);
  put32(out, 0);
  for (int y = picture.height - 1; y >= 0; --y) {
    for (int x = 0; x < picture.width; ++x) put32(out, unpremultiplied(picture.at(x, y)));
  }
  for (int y = picture.height - 1; y >= 0; --y) {
    std::vector<std::uint8_t> row(maskStride, 0);
    for (int x = 0; x < picture.width; ++x) {
      // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
      if ((picture.at(x, y) >> 24) == 0)
        row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

}  // namespace ui::win32
