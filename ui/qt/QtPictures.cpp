/*
 * Turns the tool's pixel arrays into Qt images, pixmaps and the application icon; the other
 * functions go through toQImage().
 */
#include "ui/qt/QtPictures.h"

#include <cstring>

namespace ui {

QImage toQImage(const PixelImage& pixels) {
  QImage image(pixels.width, pixels.height, QImage::Format_ARGB32_Premultiplied);
  // The new image starts uninitialised, so each row must be copied; at width 16, row 2 starts at
  // element 32.
  for (int y = 0; y < pixels.height; ++y) {
    std::memcpy(image.scanLine(y), &pixels.pixels[static_cast<std::size_t>(y * pixels.width)],
                static_cast<std::size_t>(pixels.width) * sizeof(std::uint32_t));
  }
  return image;
}

QPixmap typeButtonPixmap(TypePicture kind, PictureState state) {
  return QPixmap::fromImage(toQImage(typeButtonPicture(kind, state)));
}

QPixmap makerLogoPixmap() {
  return QPixmap::fromImage(toQImage(makerLogo()));
}

QIcon applicationQIcon() {
  return QIcon(QPixmap::fromImage(toQImage(applicationIcon())));
}

}  // namespace ui
