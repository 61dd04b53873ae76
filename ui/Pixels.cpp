#include "ui/Pixels.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

#include "ui/LogoPixels.h"

namespace {
// The icon, kept as an XPM: "W H COLOURS 1", then "c c #RRGGBB" per colour,
// then the rows, one character a pixel.
#include "ui/assets/zimbrel-icon.xpm"
}  // namespace

namespace ui {
namespace {

constexpr std::uint32_t kOpaque = 0xFF000000;

struct Corner {
  int x, y;
};

// Top-left corners of each glyph's 5-pixel squares in the 21 x 21 field: a
// row, a 3 x 3 grid (6.5 pixels apart, rounded) and half a turn of five
// squares about a centre below the middle, as a circular array lays its
// copies out. The arc's ends differ by a pixel in height: that is how the
// glyph was first drawn, and the buttons keep its look.
constexpr std::array<Corner, 3> kLineCorners = {{{2, 8}, {9, 8}, {15, 8}}};
constexpr std::array<Corner, 9> kGridCorners = {
    {{2, 2}, {9, 2}, {15, 2}, {2, 9}, {9, 9}, {15, 9}, {2, 15}, {9, 15}, {15, 15}}};
constexpr std::array<Corner, 5> kArcCorners = {{{0, 11}, {2, 6}, {8, 4}, {14, 6}, {16, 12}}};

struct Inks {
  std::uint32_t fill, rim;
  bool shadow;  // the engraved look of a disabled glyph: a white copy one pixel down and right
  int offset;   // a pressed or held glyph sits one pixel down and right
};

Inks inksFor(PictureState state) {
  switch (state) {
    case PictureState::Disabled:
      return {kOpaque | 0x808080, kOpaque | 0x808080, true, 0};
    case PictureState::Pressed:
      return {kOpaque | 0x000060, kOpaque | 0x000000, false, 1};
    case PictureState::Held:
      return {kOpaque | 0xFFD800, kOpaque | 0x800000, false, 1};
    case PictureState::Up:
      break;
  }
  return {kOpaque | 0x000080, kOpaque | 0x000000, false, 0};
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// Reads the XPM forms the icon uses: one character a pixel, colours given as
// "c #RRGGBB" or "c None".
PixelImage decodeXpm(const char* const* xpm) {
  int width = 0, height = 0, colours = 0, perPixel = 0;
  std::sscanf(xpm[0], "%d %d %d %d", &width, &height, &colours, &perPixel);
  std::array<std::uint32_t, 256> palette{};
  for (int i = 0; i < colours; ++i) {
    const std::string_view line = xpm[1 + i];
    const auto key = static_cast<unsigned char>(line[0]);
    const auto hash = line.find('#');
    std::uint32_t argb = 0;  // "None"
    if (hash != std::string_view::npos && line.size() >= hash + 7) {
      argb = kOpaque;
      for (std::size_t d = 1; d <= 6; ++d)
        argb |= std::uint32_t(hexDigit(line[hash + d])) << (4 * (6 - d));
    }
    palette[key] = argb;
  }
  PixelImage image(width, height);
  for (int y = 0; y < height; ++y) {
    const char* row = xpm[1 + colours + y];
    for (int x = 0; x < width; ++x) {
      image.pixels[static_cast<std::size_t>(y * width + x)] =
          palette[static_cast<unsigned char>(row[x])];
    }
  }
  return image;
}

}  // namespace

PixelImage::PixelImage(int w, int h, std::uint32_t fillWith)
    : width(w),
      height(h),
      pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), fillWith) {}

void PixelImage::fill(int left, int top, int w, int h, std::uint32_t argb) {
  const int x0 = std::max(left, 0), x1 = std::min(left + w, width);
  const int y0 = std::max(top, 0), y1 = std::min(top + h, height);
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) pixels[static_cast<std::size_t>(y * width + x)] = argb;
  }
}

PixelImage typeButtonPicture(TypePicture kind, PictureState state) {
  const Corner* corners = kLineCorners.data();
  std::size_t count = kLineCorners.size();
  if (kind == TypePicture::Grid) {
    corners = kGridCorners.data();
    count = kGridCorners.size();
  } else if (kind == TypePicture::Arc) {
    corners = kArcCorners.data();
    count = kArcCorners.size();
  }
  const Inks inks = inksFor(state);
  PixelImage image(kTypePictureSize, kTypePictureSize);
  // Square by square, each over the last: shadow, then the rim, then the
  // fill inside it.
  for (std::size_t i = 0; i < count; ++i) {
    const int x = corners[i].x + inks.offset, y = corners[i].y + inks.offset;
    if (inks.shadow) image.fill(x + 1, y + 1, 5, 5, kOpaque | 0xFFFFFF);
    image.fill(x, y, 5, 5, inks.rim);
    image.fill(x + 1, y + 1, 3, 3, inks.fill);
  }
  return image;
}

PixelImage makerLogo() {
  PixelImage image(kLogoWidth, kLogoHeight);
  const std::string_view digits(kLogoDigits);
  for (int y = 0; y < kLogoHeight; ++y) {
    const char* row = kLogoRows[y];
    for (int x = 0; x < kLogoWidth; ++x) {
      const std::size_t high = digits.find(row[2 * x]), low = digits.find(row[2 * x + 1]);
      const std::size_t index = high * digits.size() + low;
      image.pixels[static_cast<std::size_t>(y * kLogoWidth + x)] =
          index < kLogoPaletteSize ? kLogoPalette[index] : 0;
    }
  }
  return image;
}

PixelImage applicationIcon() {
  return decodeXpm(zimbrel_icon);
}

}  // namespace ui
