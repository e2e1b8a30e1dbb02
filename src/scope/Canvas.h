#pragma once
// A drawing canvas over a 32-bit bitmap that it does not own.
//
// The scope draws with a line routine of its own rather than a painter: the
// trace segments must light exactly the pixels of an inclusive-exclusive
// Bresenham line (start pixel drawn, end pixel left out, ties between two
// pixels going to the upper or the left one), and the sweep position can be
// far outside the bitmap. Nothing here knows Qt; see ImageBitmap.h for the
// view of a QImage.
#include <cstddef>
#include <cstdint>

#include "scope/Rounding.h"

namespace scope {

// A pixel in the layout of QImage::Format_RGB32: 0xffRRGGBB.
using Color = uint32_t;

constexpr Color rgb(int red, int green, int blue) {
    return 0xff000000u | (uint32_t(red & 0xff) << 16) | (uint32_t(green & 0xff) << 8) |
           uint32_t(blue & 0xff);
}

// A view of width x height pixels, row after row, `stride` pixels from the
// start of one row to the start of the next. The memory belongs to the caller
// and must outlive every Canvas drawing into it.
struct Bitmap {
    Color* pixels = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;

    bool contains(int64_t x, int64_t y) const {
        return x >= 0 && y >= 0 && x < width && y < height;
    }
    Color pixel(int x, int y) const { return pixels[y * stride + x]; }
    void setPixel(int x, int y, Color color) { pixels[y * stride + x] = color; }
};

struct Point {
    int64_t x = 0;
    int64_t y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// Pen, pen position and the two drawing operations the scope needs. Every
// coordinate is a 64-bit integer and anything outside the bitmap is clipped;
// no coordinate, however large, overflows.
class Canvas {
public:
    explicit Canvas(Bitmap bitmap) : bitmap_(bitmap) {}

    const Bitmap& bitmap() const { return bitmap_; }

    Color penColor() const { return penColor_; }
    void setPenColor(Color color) { penColor_ = color; }

    Point penPos() const { return penPos_; }
    void moveTo(int64_t x, int64_t y) { penPos_ = {x, y}; }

    // A 1-pixel solid line in the pen colour from the pen position to (x, y):
    // the start pixel is drawn and the end pixel is not, so a line to the pen
    // position itself draws nothing. The pen position becomes (x, y).
    void lineTo(int64_t x, int64_t y);

    // Fills columns left .. right-1 and rows top .. bottom-1; nothing when
    // right <= left or bottom <= top.
    void fillRect(int64_t left, int64_t top, int64_t right, int64_t bottom, Color color);

private:
    void axisLine(Point from, __int128 length, bool level);

    Bitmap bitmap_;
    Color penColor_ = rgb(0, 0, 0);
    Point penPos_;
};

// value x gain rounded as above: the vertical scaling of the scope. With a
// gain that is a power of two the product is exact for any 32-bit value.
int64_t scaled(int64_t value, double gain);

} // namespace scope
