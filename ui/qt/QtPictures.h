#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include "ui/Pixels.h"

// The tool's pictures (Pixels.h) as Qt images.
namespace ui {

// The pixels as they are, premultiplied; the image owns a copy.
QImage toQImage(const PixelImage& pixels);

QPixmap typeButtonPixmap(TypePicture kind, PictureState state);
QPixmap makerLogoPixmap();
QIcon applicationQIcon();

}  // namespace ui
