/*
 * Turns raw pixel pictures into Qt images and fits them to scaled screens. The picture functions
 * copy their pixels through toQImage() and apply no scaling. The ratio enters only at paint time,
 * when the filter passes the label's current one to pixmapAtRatio(), so the label keeps its
 * unscaled pixmap.
 */
#include "ui/qt/QtPictures.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <cmath>
#include <cstring>

namespace ui {

QImage toQImage(const PixelImage& pixels) {
  QImage image(pixels.width, pixels.height, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < pixels.height; ++y) {
    // Source rows are packed with no padding, so row y starts at y * width; the target row comes
    // from scanLine(), which follows the image's own stride.
    std::memcpy(image.scanLine(y), &pixels.pixels[static_cast<std::size_t>(y * pixels.width)],
                static_cast<std::size_t>(pixels.width) * sizeof(std::uint32_t));
  }
  return image;
}

QPixmap pixmapAtRatio(const QPixmap& picture, qreal ratio) {
  if (ratio == 1 || picture.isNull()) return picture;
  const QSize device(qRound(picture.width() * ratio), qRound(picture.height() * ratio));
  // A picture 20 wide at ratio 1.25 has a device width of 25: the factor is 2, the blocks make 40,
  // and smoothing brings that down to 25. At ratio 2 the blocks already have the device size.
  const int whole = static_cast<int>(std::ceil(ratio));
  QImage blocks = picture.toImage().scaled(picture.size() * whole, Qt::IgnoreAspectRatio,
                                           Qt::FastTransformation);
  if (blocks.size() != device)
    blocks = blocks.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  QPixmap scaled = QPixmap::fromImage(blocks);
  // Keeps the drawn size at 20 in that example (25 / 1.25); without it the painter would take the
  // pixmap as 25 wide.
  scaled.setDevicePixelRatio(ratio);
  return scaled;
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

bool PixelPictureFilter::eventFilter(QObject* watched, QEvent* event) {
  auto* label = qobject_cast<QLabel*>(watched);
  if (event->type() != QEvent::Paint || !label || label->pixmap().isNull())
    return QObject::eventFilter(watched, event);
  const qreal ratio = label->devicePixelRatio();
  if (ratio == 1) return false;
  const QPixmap picture = pixmapAtRatio(label->pixmap(), ratio);
  // Where the label puts its pixmap: aligned in its contents.
  const QRect place = QStyle::alignedRect(label->layoutDirection(), label->alignment(),
                                          label->pixmap().size(), label->contentsRect());
  QPainter painter(label);
  painter.drawPixmap(place.topLeft(), picture);
  // Stops the event here, or the label would paint its own stretched pixmap over this one.
  return true;
}

}  // namespace ui
