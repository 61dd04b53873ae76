#pragma once

#include "ui/Pixels.h"

// The tool's pictures at the display's scale. They are pixel pictures, each
// pixel placed by hand: a picture drawn larger must keep its squares square
// and its edges sharp.
namespace ui {

// The picture at `width` x `height`, each pixel of the result the mean of the
// picture's pixels under it, weighted by how much of it each covers (in
// premultiplied colour, so that a transparent pixel adds no colour). At a
// whole factor every result pixel lies under one source pixel: the picture
// is copied pixel for pixel into squares of that size, as nearest-neighbour
// scaling does, with no colour that was not there. At a factor between whole
// ones only the pixels on a square's border mix with their neighbour; a
// smooth (bilinear) scaling would blur every edge of the picture by a pixel
// and darken its one-pixel details, a nearest-neighbour one would draw some
// of its squares a pixel wider than others. The same size gives the picture
// itself.
PixelImage scaledByCoverage(const PixelImage& picture, int width, int height);

}  // namespace ui
