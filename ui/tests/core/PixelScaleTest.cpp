#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "ui/PixelScale.h"
#include "ui/Pixels.h"

namespace {

using ui::PixelImage;
using ui::scaledByCoverage;

constexpr std::uint32_t kRed = 0xFFFF0000;
constexpr std::uint32_t kBlue = 0xFF0000FF;
constexpr std::uint32_t kClear = 0x00000000;

// Two columns: red, then blue; the second row transparent and red.
PixelImage twoByTwo() {
  PixelImage p(2, 2);
  p.pixels = {kRed, kBlue, kClear, kRed};
  return p;
}

TEST(PixelScale, AtAWholeFactorEachPixelBecomesASquareOfItsOwnColour) {
  const PixelImage logo = ui::typeButtonPicture(ui::TypePicture::Arc, ui::PictureState::Held);
  for (int factor : {2, 3}) {
    SCOPED_TRACE(factor);
    const PixelImage big = scaledByCoverage(logo, logo.width * factor, logo.height * factor);
    ASSERT_EQ(big.width, logo.width * factor);
    ASSERT_EQ(big.height, logo.height * factor);
    for (int y = 0; y < big.height; ++y) {
      for (int x = 0; x < big.width; ++x)
        ASSERT_EQ(big.at(x, y), logo.at(x / factor, y / factor)) << x << "," << y;
    }
  }
}

TEST(PixelScale, TheSameSizeIsThePictureItself) {
  const PixelImage logo = ui::makerLogo();
  EXPECT_EQ(scaledByCoverage(logo, logo.width, logo.height), logo);
}

// At 1.5 each source pixel covers one and a half result pixels: the result's
// middle pixel lies half on each neighbour and takes their mean; the outer
// ones keep their colours. Premultiplied, a transparent neighbour halves
// colour and alpha alike.
TEST(PixelScale, BetweenWholeFactorsOnlyTheBorderPixelsMix) {
  const PixelImage out = scaledByCoverage(twoByTwo(), 3, 3);
  ASSERT_EQ(out.width, 3);
  EXPECT_EQ(out.at(0, 0), kRed);
  EXPECT_EQ(out.at(2, 0), kBlue);
  // Half red, half blue: 0x80 each way (127.5 rounded up).
  EXPECT_EQ(out.at(1, 0), 0xFF800080u);
  // Half red, half clear.
  EXPECT_EQ(out.at(0, 1), 0x80800000u);
  EXPECT_EQ(out.at(0, 2), kClear);
  EXPECT_EQ(out.at(2, 2), kRed);
  // A quarter each of red, blue, clear and red: alpha 191.25, red 127.5, blue
  // 63.75, each rounded to the nearest.
  EXPECT_EQ(out.at(1, 1), 0xBF800040u);
}

// An opaque picture stays opaque at any size, and no colour gets more than
// its alpha (what premultiplied colour must keep).
TEST(PixelScale, OpaqueStaysOpaqueAndColourNeverExceedsAlpha) {
  const PixelImage logo = ui::makerLogo();
  for (int size : {113, 135, 180}) {
    const PixelImage out = scaledByCoverage(logo, size, size * logo.height / logo.width);
    for (std::size_t i = 0; i < out.pixels.size(); ++i) {
      const std::uint32_t p = out.pixels[i];
      const std::uint32_t a = p >> 24;
      ASSERT_LE((p >> 16) & 0xFF, a);
      ASSERT_LE((p >> 8) & 0xFF, a);
      ASSERT_LE(p & 0xFF, a);
    }
  }
  PixelImage solid(7, 5, kBlue);
  const PixelImage out = scaledByCoverage(solid, 11, 8);
  EXPECT_EQ(std::set<std::uint32_t>(out.pixels.begin(), out.pixels.end()),
            std::set<std::uint32_t>{kBlue});
}

}  // namespace
