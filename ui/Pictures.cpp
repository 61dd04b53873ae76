#include "ui/Pictures.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVector>
#include <cmath>
#include <numbers>

// A resource compiled into a static library must be registered by name from
// the global namespace before its first use.
static void registerZimbrelResources() {
  Q_INIT_RESOURCE(zimbrel);
}

namespace ui {
namespace {

constexpr int kSquare = 5;

// Top-left corners of the squares of each glyph, in a 21 x 21 field.
QVector<QPointF> squareCorners(TypePicture kind) {
  QVector<QPointF> corners;
  switch (kind) {
    case TypePicture::Line:
      for (int i = 0; i < 3; ++i) corners.append(QPointF(2 + i * 6.5, 8));
      break;
    case TypePicture::Grid:
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) corners.append(QPointF(2 + c * 6.5, 2 + r * 6.5));
      }
      break;
    case TypePicture::Arc: {
      // Half a turn about a centre below the middle, as a circular array lays
      // its copies out.
      const double cx = 10.5, cy = 14.0, radius = 8.0;
      for (int i = 0; i < 5; ++i) {
        const double a = std::numbers::pi * (1.0 - i / 4.0);
        corners.append(QPointF(cx + radius * std::cos(a) - kSquare / 2.0,
                               cy - radius * std::sin(a) - kSquare / 2.0));
      }
      break;
    }
  }
  return corners;
}

struct Inks {
  QColor fill, rim, shadow;
  QPointF offset;
};

Inks inksFor(PictureState state) {
  switch (state) {
    case PictureState::Disabled:
      return {QColor(0x80, 0x80, 0x80), QColor(0x80, 0x80, 0x80), QColor(Qt::white), QPointF(0, 0)};
    case PictureState::Pressed:
      return {QColor(0x00, 0x00, 0x60), QColor(Qt::black), QColor(), QPointF(1, 1)};
    case PictureState::Held:
      return {QColor(0xFF, 0xD8, 0x00), QColor(0x80, 0x00, 0x00), QColor(), QPointF(1, 1)};
    case PictureState::Up:
      break;
  }
  return {QColor(0x00, 0x00, 0x80), QColor(Qt::black), QColor(), QPointF(0, 0)};
}

}  // namespace

QPixmap typeButtonPicture(TypePicture kind, PictureState state) {
  QImage image(kTypePictureSize, kTypePictureSize, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  const Inks inks = inksFor(state);
  QPainter p(&image);
  for (const QPointF& corner : squareCorners(kind)) {
    const QRectF square(QPointF(std::round(corner.x()), std::round(corner.y())) + inks.offset,
                        QSizeF(kSquare - 1, kSquare - 1));
    if (inks.shadow.isValid()) {
      // The engraved look of a disabled glyph: a light copy one pixel down
      // and to the right.
      p.fillRect(square.translated(1, 1).adjusted(0, 0, 1, 1), inks.shadow);
    }
    p.fillRect(square.adjusted(0, 0, 1, 1), inks.rim);
    p.fillRect(square.adjusted(1, 1, 0, 0), inks.fill);
  }
  p.end();
  return QPixmap::fromImage(image);
}

QPixmap makerLogo(QSize size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF plate = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5);
  QLinearGradient ground(plate.topLeft(), plate.bottomLeft());
  ground.setColorAt(0.0, QColor(0xFF, 0xE8, 0x60));
  ground.setColorAt(1.0, QColor(0xD0, 0x90, 0x00));
  p.setPen(QPen(QColor(0x40, 0x00, 0x00), 1.0));
  p.setBrush(ground);
  p.drawRoundedRect(plate, 4, 4);

  // Three little squares stepping up on the left: the maker's mark.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x80, 0x00, 0x00));
  const double unit = size.height() / 6.0;
  for (int i = 0; i < 3; ++i) {
    p.drawRect(QRectF(unit * (0.8 + 1.4 * i), size.height() - unit * (1.8 + 1.2 * i), unit, unit));
  }

  QFont font;
  font.setFamilies(QStringList{"DejaVu Sans", "Liberation Sans", "Nimbus Sans", "Arial"});
  font.setStyleHint(QFont::SansSerif);
  font.setBold(true);
  const QRectF textArea(unit * 5.2, 0, size.width() - unit * 5.6, size.height());
  // As large as the plate allows, whatever face the system gives.
  int pixels = qMax(6, size.height() * 3 / 5);
  for (;; --pixels) {
    font.setPixelSize(pixels);
    if (pixels <= 6 ||
        QFontMetricsF(font).horizontalAdvance(QStringLiteral("BRUMO")) <= textArea.width())
      break;
  }
  p.setFont(font);
  p.setPen(QColor(0x80, 0x00, 0x00));
  p.drawText(textArea, Qt::AlignCenter, QStringLiteral("BRUMO"));
  p.end();
  return QPixmap::fromImage(image);
}

QIcon applicationIcon() {
  registerZimbrelResources();
  QIcon icon(QStringLiteral(":/zimbrel/zimbrel-icon.xpm"));
  return icon;
}

}  // namespace ui
