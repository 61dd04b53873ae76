#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "ui/LogoPixels.h"
#include "ui/Pixels.h"

namespace {

using ui::PictureState;
using ui::PixelImage;
using ui::TypePicture;

constexpr std::uint32_t kClear = 0x00000000;
constexpr std::uint32_t kBlackInk = 0xFF000000;
constexpr std::uint32_t kNavy = 0xFF000080;
constexpr std::uint32_t kMaroonInk = 0xFF800000;
constexpr std::uint32_t kGold = 0xFFFFD800;

constexpr TypePicture kKinds[] = {TypePicture::Line, TypePicture::Grid, TypePicture::Arc};
constexpr PictureState kStates[] = {PictureState::Up, PictureState::Disabled, PictureState::Pressed,
                                    PictureState::Held};

TEST(Pixels, EveryFaceOfEveryTypePictureDiffers) {
  std::vector<PixelImage> all;
  for (TypePicture kind : kKinds) {
    for (PictureState s : kStates) {
      const PixelImage face = ui::typeButtonPicture(kind, s);
      EXPECT_EQ(face.width, ui::kTypePictureSize);
      EXPECT_EQ(face.height, ui::kTypePictureSize);
      ASSERT_EQ(face.pixels.size(), 21u * 21u);
      all.push_back(face);
    }
  }
  for (std::size_t a = 0; a < all.size(); ++a) {
    for (std::size_t b = a + 1; b < all.size(); ++b) EXPECT_NE(all[a], all[b]) << a << " " << b;
  }
}

// A square is a 5-pixel rim around a 3-pixel fill; a held square sits one
// pixel down and right, in gold on maroon.
TEST(Pixels, SquaresOfTheLineGlyphUpAndHeld) {
  const PixelImage up = ui::typeButtonPicture(TypePicture::Line, PictureState::Up);
  EXPECT_EQ(up.at(2, 8), kBlackInk);
  EXPECT_EQ(up.at(6, 12), kBlackInk);
  EXPECT_EQ(up.at(3, 9), kNavy);
  EXPECT_EQ(up.at(5, 11), kNavy);
  EXPECT_EQ(up.at(1, 8), kClear);
  EXPECT_EQ(up.at(7, 8), kClear);
  EXPECT_EQ(up.at(2, 13), kClear);
  EXPECT_EQ(up.at(9, 8), kBlackInk);   // the second square, 6.5 pixels on, rounded up
  EXPECT_EQ(up.at(15, 8), kBlackInk);  // the third, 13 on
  EXPECT_EQ(up.at(20, 8), kClear);

  const PixelImage held = ui::typeButtonPicture(TypePicture::Line, PictureState::Held);
  EXPECT_EQ(held.at(2, 8), kClear);
  EXPECT_EQ(held.at(3, 9), kMaroonInk);
  EXPECT_EQ(held.at(4, 10), kGold);
}

TEST(Pixels, DisabledGlyphIsGreyWithAWhiteShadow) {
  const PixelImage face = ui::typeButtonPicture(TypePicture::Grid, PictureState::Disabled);
  EXPECT_EQ(face.at(2, 2), 0xFF808080);
  EXPECT_EQ(face.at(4, 4), 0xFF808080);
  EXPECT_EQ(face.at(7, 7), 0xFFFFFFFF);  // the shadow's lower right corner
  EXPECT_EQ(face.at(1, 1), kClear);
}

// The arc's squares follow half a turn, so its ends sit lower than its top.
TEST(Pixels, ArcGlyphEndsLowAndPeaksInTheMiddle) {
  const PixelImage face = ui::typeButtonPicture(TypePicture::Arc, PictureState::Up);
  EXPECT_EQ(face.at(0, 11), kBlackInk);
  EXPECT_EQ(face.at(8, 4), kBlackInk);
  EXPECT_EQ(face.at(10, 6), kNavy);
  EXPECT_EQ(face.at(16, 12), kBlackInk);
  EXPECT_EQ(face.at(10, 2), kClear);
}

// The logo is kept as indices into its palette: every row must be whole and
// every index must name a colour, or pixels would silently go clear.
TEST(Pixels, LogoRowsAreWholeAndNameOnlyPaletteColours) {
  const std::string_view digits(ui::kLogoDigits);
  ASSERT_EQ(digits.size(), 64u);
  for (int y = 0; y < ui::kLogoHeight; ++y) {
    const std::string_view row(ui::kLogoRows[y]);
    ASSERT_EQ(row.size(), 2u * ui::kLogoWidth) << "row " << y;
    for (std::size_t i = 0; i < row.size(); i += 2) {
      const auto high = digits.find(row[i]), low = digits.find(row[i + 1]);
      ASSERT_NE(high, std::string_view::npos) << "row " << y;
      ASSERT_NE(low, std::string_view::npos) << "row " << y;
      EXPECT_LT(high * 64 + low, ui::kLogoPaletteSize) << "row " << y << " pixel " << i / 2;
    }
  }
}

TEST(Pixels, LogoIsARoundedOpaquePlateWithMaroonLetters) {
  const PixelImage logo = ui::makerLogo();
  ASSERT_EQ(logo.width, 90);
  ASSERT_EQ(logo.height, 30);
  for (auto [x, y] : {std::pair{0, 0}, {89, 0}, {0, 29}, {89, 29}}) {
    EXPECT_EQ(logo.at(x, y) >> 24, 0u) << x << "," << y;
  }
  int opaque = 0, maroon = 0;
  for (std::uint32_t p : logo.pixels) {
    opaque += (p >> 24) == 0xFF;
    maroon += p == kMaroonInk;
  }
  EXPECT_GT(opaque, 90 * 30 * 9 / 10);
  EXPECT_GT(maroon, 100);  // the squares and the letters
  // Premultiplied: no channel above the alpha.
  for (std::uint32_t p : logo.pixels) {
    const std::uint32_t a = p >> 24;
    ASSERT_LE((p >> 16) & 0xFF, a);
    ASSERT_LE((p >> 8) & 0xFF, a);
    ASSERT_LE(p & 0xFF, a);
  }
}

TEST(Pixels, IconIsThirtyTwoSquareAndOpaque) {
  const PixelImage icon = ui::applicationIcon();
  ASSERT_EQ(icon.width, 32);
  ASSERT_EQ(icon.height, 32);
  EXPECT_EQ(icon.at(0, 0), 0xFF400000);
  EXPECT_EQ(icon.at(1, 1), kMaroonInk);
  for (std::uint32_t p : icon.pixels) ASSERT_EQ(p >> 24, 0xFFu);
  int yellow = 0;
  for (std::uint32_t p : icon.pixels) yellow += p == 0xFFFFFF00;
  EXPECT_GT(yellow, 0);
}

}  // namespace
