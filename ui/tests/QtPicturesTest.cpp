// The pixel pictures at the screen's device pixel ratio: the rule that
// scales them, and the window's pictures drawn with it, pixel for pixel.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QtTest/QTest>
#include <cmath>
#include <optional>
#include <string>

#include "QtHarness.h"
#include "behaviour/World.h"
#include "ui/qt/QtPictures.h"
#include "ui/qt/TypeButton.h"

namespace {

using ui::Control;

QImage rgbaOf(const QPixmap& p) {
  return p.toImage().convertToFormat(QImage::Format_ARGB32);
}

// Upright stripes one pixel wide, black and white in turn.
QPixmap stripes(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image.setPixel(x, y, x % 2 ? 0xFFFFFFFFu : 0xFF000000u);
  }
  return QPixmap::fromImage(image);
}

TEST(PixelPictures, AtAWholeFactorEveryPixelBecomesAnExactBlock) {
  const QPixmap logo = ui::makerLogoPixmap();
  EXPECT_EQ(rgbaOf(ui::pixmapAtRatio(logo, 1)), rgbaOf(logo));
  for (int factor : {2, 3}) {
    SCOPED_TRACE(factor);
    const QPixmap scaled = ui::pixmapAtRatio(logo, factor);
    EXPECT_EQ(scaled.devicePixelRatio(), factor);
    ASSERT_EQ(scaled.size(), logo.size() * factor);
    const QImage from = rgbaOf(logo), to = rgbaOf(scaled);
    for (int y = 0; y < to.height(); ++y) {
      for (int x = 0; x < to.width(); ++x)
        ASSERT_EQ(to.pixel(x, y), from.pixel(x / factor, y / factor)) << x << "," << y;
    }
  }
}

// At 1.25 and 1.5 each stripe keeps the same share of the device pixels
// (nearest neighbour alone gives them one and two pixels by turns), and a
// device pixel that lies wholly inside one source pixel shows that pixel's
// colour unmixed (smooth scaling alone mixes it with its neighbours).
TEST(PixelPictures, AtAFractionalRatioStripesStayEqualAndInnerPixelsExact) {
  const QPixmap source = stripes(16, 4);
  for (double ratio : {1.25, 1.5}) {
    SCOPED_TRACE(ratio);
    const QPixmap scaled = ui::pixmapAtRatio(source, ratio);
    EXPECT_EQ(scaled.devicePixelRatio(), ratio);
    ASSERT_EQ(scaled.width(), std::lround(16 * ratio));
    ASSERT_EQ(scaled.height(), std::lround(4 * ratio));
    const QImage to = rgbaOf(scaled);
    // How much white each white stripe got, in device pixels: a pixel
    // touches at most two stripes here, so at most one white one.
    std::vector<double> white(16, 0.0);
    for (int x = 0; x < to.width(); ++x) {
      const double left = x / ratio, right = (x + 1) / ratio;
      const int first = static_cast<int>(std::floor(left));
      const int last = static_cast<int>(std::ceil(right)) - 1;
      const double shade = QColor(to.pixel(x, 1)).redF();
      if (first == last) {
        EXPECT_EQ(shade, first % 2 ? 1.0 : 0.0) << "inner pixel " << x;
      }
      const int whiteStripe = first % 2 ? first : last;
      white[static_cast<std::size_t>(whiteStripe)] += shade;
    }
    for (int s = 3; s < 15; s += 2) {
      EXPECT_NEAR(white[static_cast<std::size_t>(s)], white[1], 0.25) << "stripe " << s;
    }
  }
}

// Where `picture` stands in `shot`: the place at which every opaque pixel of
// it is the shot's own.
std::optional<QPoint> placeIn(const QImage& shot, const QImage& picture) {
  for (int top = 0; top + picture.height() <= shot.height(); ++top) {
    for (int left = 0; left + picture.width() <= shot.width(); ++left) {
      bool all = true;
      for (int y = 0; y < picture.height() && all; ++y) {
        for (int x = 0; x < picture.width() && all; ++x) {
          const QRgb p = picture.pixel(x, y);
          all = qAlpha(p) != 255 || (shot.pixel(left + x, top + y) | 0xFF000000u) == p;
        }
      }
      if (all) return QPoint(left, top);
    }
  }
  return std::nullopt;
}

// The window's pictures are drawn with the screen's own pixels: each one
// found whole, pixel for pixel, in a grab of its control at the device
// pixel ratio. Run at each of the scale factors too.
TEST(PixelPictures, TheWindowDrawsItsPicturesAtTheDevicePixelRatio) {
  uitest::World w(uitest::ViewKind{"Qt", [] { return std::make_unique<uitest::QtHarness>(); }});
  ui::QtView& f = static_cast<uitest::QtHarness&>(*w.harness).qtView();
  ASSERT_TRUE(w.open());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  const qreal ratio = f.devicePixelRatio();
  struct Case {
    Control control;
    QPixmap picture;
  };
  const Case cases[] = {
      {Control::BrumoLinkPic, ui::makerLogoPixmap()},
      {Control::LineButton, ui::typeButtonPixmap(ui::TypePicture::Line, ui::PictureState::Held)},
      {Control::GridButton, ui::typeButtonPixmap(ui::TypePicture::Grid, ui::PictureState::Up)},
      {Control::ArcButton, ui::typeButtonPixmap(ui::TypePicture::Arc, ui::PictureState::Up)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(ui::spec(c.control).name) + " at " + std::to_string(ratio));
    const QPixmap shot = f.widget(c.control)->grab();
    ASSERT_EQ(shot.devicePixelRatio(), ratio);
    const QImage expected = rgbaOf(ui::pixmapAtRatio(c.picture, ratio));
    EXPECT_NE(placeIn(rgbaOf(shot), expected), std::nullopt);
  }
}

}  // namespace
