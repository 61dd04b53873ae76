#pragma once

#include <QIcon>
#include <QImage>
#include <QObject>
#include <QPixmap>

#include "ui/Pixels.h"

// The tool's pictures (Pixels.h) as Qt images.
namespace ui {

// The pixels as they are, premultiplied; the image owns a copy.
QImage toQImage(const PixelImage& pixels);

// A pixel picture as a screen of `ratio` device pixels to each of the
// window's shows it, the picture's own size in the window's pixels. Each
// pixel becomes a square block of the next whole factor (nearest neighbour:
// at 2 that is the picture itself, every edge as hard as at 1), and at a
// fractional ratio that is smoothed down to the device size. Nearest
// neighbour alone at 1.25 or 1.5 makes rows and columns of one and two
// device pixels, so equal squares and strokes come out unequal; smooth
// scaling alone blurs every edge. Through the whole-factor blocks no edge
// blurs over more than one device pixel and the squares stay equal. At 1
// the picture is given as it is.
QPixmap pixmapAtRatio(const QPixmap& picture, qreal ratio);

QPixmap typeButtonPixmap(TypePicture kind, PictureState state);
QPixmap makerLogoPixmap();
QIcon applicationQIcon();

// Paints a label's pixmap at the device pixel ratio of its screen at the
// time of each paint (pixmapAtRatio()), where the label alone would have the
// painter stretch it; at ratio 1 the label paints itself.
class PixelPictureFilter : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace ui
