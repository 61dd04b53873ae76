#pragma once

#include <cstdint>
#include <vector>

// The tool's own pictures as plain pixels, the same for every view: the
// array-type buttons' glyphs in their four states, the maker's logo and the
// application icon. A view wraps them in its toolkit's image type.
namespace ui {

// Pixels row by row from the top left, each 0xAARRGGBB with the colour
// already multiplied by its alpha (premultiplied). In memory, on a
// little-endian machine, that is B, G, R, A: the layout of both a Qt
// ARGB32_Premultiplied image and a Windows 32-bit top-down DIB as AlphaBlend
// takes it.
struct PixelImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;

  PixelImage() = default;
  PixelImage(int w, int h, std::uint32_t fill = 0);
  std::uint32_t at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
  // Fills the rectangle, clipped to the image, with an opaque or
  // premultiplied colour.
  void fill(int left, int top, int w, int h, std::uint32_t argb);
  bool operator==(const PixelImage&) const = default;
};

enum class TypePicture : std::uint8_t { Line, Grid, Arc };

// The four faces of an array-type button.
enum class PictureState : std::uint8_t { Up, Disabled, Pressed, Held };

inline constexpr int kTypePictureSize = 21;

// A row, a grid or an arc of small squares on a transparent ground,
// kTypePictureSize square.
PixelImage typeButtonPicture(TypePicture kind, PictureState state);

// The maker's logo, 90 x 30, the size of BrumoLinkPic.
PixelImage makerLogo();

// The window and taskbar icon, 32 x 32.
PixelImage applicationIcon();

}  // namespace ui
