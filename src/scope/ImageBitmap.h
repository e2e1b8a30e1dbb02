#pragma once
// The bitmap view of a QImage, so that the window can show what the canvas
// draws 1:1. The only place where the scope meets Qt.
#include "scope/Canvas.h"

#include <QImage>

namespace scope {

// A view of `image`'s pixels; detaches a shared image first, so the drawing
// lands in this image only. The image must be 32 bits per pixel
// (Format_RGB32, or an ARGB32 format whose pixels the caller keeps opaque);
// throws std::invalid_argument otherwise. Valid until the image is resized,
// reassigned or copied from.
Bitmap bitmapOf(QImage& image);

} // namespace scope
