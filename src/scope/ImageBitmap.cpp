/*
 * Checks the image's pixel format, then describes its memory as a Bitmap for a Canvas to draw
 * into, copying pixels only when bits() detaches.
 */
#include "scope/ImageBitmap.h"

#include <stdexcept>

namespace scope {

Bitmap bitmapOf(QImage& image) {
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        break;
    default:
        throw std::invalid_argument("scope::bitmapOf: the image is not a 32-bit RGB image");
    }
    Bitmap bitmap;
    bitmap.pixels = reinterpret_cast<Color*>(image.bits()); // bits() detaches
    bitmap.width = image.width();
    bitmap.height = image.height();
    // Bitmap counts its stride in pixels, bytesPerLine() in bytes: a row of 2560 bytes gives 640.
    bitmap.stride = image.bytesPerLine() / std::ptrdiff_t(sizeof(Color));
    return bitmap;
}

} // namespace scope
