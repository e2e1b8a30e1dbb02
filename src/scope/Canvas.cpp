#include "scope/Canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace scope {

namespace {

// The difference of two 64-bit coordinates needs 65 bits, and the product of
// a step count and a slope term up to 128 (unsigned); both fit here.
using Wide = __int128;
using UWide = unsigned __int128;

UWide magnitude(Wide v) {
    return v < 0 ? UWide(-v) : UWide(v);
}

} // namespace

void Canvas::lineTo(int64_t x, int64_t y) {
    const Point from = penPos_;
    penPos_ = {x, y};

    const Wide dx = Wide(x) - from.x;
    const Wide dy = Wide(y) - from.y;
    const bool xMajor = magnitude(dx) >= magnitude(dy);

    // Walk along the major axis one pixel per step; the minor coordinate of
    // step i is the start's plus round(i * minor / major). Steps 0 .. major-1
    // are drawn: the end point, step `major`, is left out.
    const UWide major = xMajor ? magnitude(dx) : magnitude(dy);
    const UWide minor = xMajor ? magnitude(dy) : magnitude(dx);
    if (major == 0) return;
    if (minor == 0) {
        // A level or upright line, as every grid line is: the clipped run of
        // pixels from the start, without the end.
        axisLine(from, xMajor ? dx : dy, xMajor);
        return;
    }
    const Wide majorStart = xMajor ? from.x : from.y;
    const Wide minorStart = xMajor ? from.y : from.x;
    const int majorDir = (xMajor ? dx : dy) < 0 ? -1 : 1;
    const int minorDir = (xMajor ? dy : dx) < 0 ? -1 : 1;
    const Wide majorExtent = xMajor ? bitmap_.width : bitmap_.height;
    const Wide minorExtent = xMajor ? bitmap_.height : bitmap_.width;

    // When the ideal line passes exactly halfway between two pixels, the
    // upper one (x-major) or the left one (y-major) is lit, whichever way the
    // line runs. Going towards smaller minor coordinates that pixel is the
    // one farther from the start, so the half rounds away from it.
    const bool halfAway = minorDir < 0;

    // Only the steps whose major coordinate lies inside the bitmap matter,
    // at most one row or column's worth of them, whatever the line's length.
    Wide first = 0;
    Wide last = Wide(major) - 1;
    if (majorDir > 0) {
        first = std::max(first, -majorStart);
        last = std::min(last, majorExtent - 1 - majorStart);
    } else {
        first = std::max(first, majorStart - (majorExtent - 1));
        last = std::min(last, majorStart);
    }
    if (first > last) return;

    // i * minor = quotient * major + remainder, kept up to date step by step.
    const UWide product = UWide(first) * minor;
    UWide quotient = product / major;
    UWide remainder = product % major;
    for (Wide i = first; i <= last; ++i) {
        const UWide twice = 2 * remainder;
        const UWide offset = quotient + ((twice > major || (twice == major && halfAway)) ? 1 : 0);
        const Wide b = minorStart + (minorDir > 0 ? Wide(offset) : -Wide(offset));
        if (b >= 0 && b < minorExtent) {
            const int a = int(majorStart + (majorDir > 0 ? i : -i));
            if (xMajor)
                bitmap_.setPixel(a, int(b), penColor_);
            else
                bitmap_.setPixel(int(b), a, penColor_);
        }
        remainder += minor;
        if (remainder >= major) {
            remainder -= major;
            ++quotient;
        }
    }
}

void Canvas::fillRect(int64_t left, int64_t top, int64_t right, int64_t bottom, Color color) {
    const int64_t x0 = std::max<int64_t>(left, 0);
    const int64_t y0 = std::max<int64_t>(top, 0);
    const int64_t x1 = std::min<int64_t>(right, bitmap_.width);
    const int64_t y1 = std::min<int64_t>(bottom, bitmap_.height);
    if (x0 >= x1 || y0 >= y1) return;
    // One row filled, the others copied from it.
    Color* const first = bitmap_.pixels + y0 * bitmap_.stride + x0;
    std::fill_n(first, x1 - x0, color);
    for (int64_t row = y0 + 1; row < y1; ++row)
        std::memcpy(bitmap_.pixels + row * bitmap_.stride + x0, first,
                    size_t(x1 - x0) * sizeof(Color));
}

void Canvas::axisLine(Point from, __int128 length, bool level) {
    // The steps 0 .. |length|-1 from the start along one axis; the other
    // coordinate is fixed, and outside the bitmap nothing is drawn.
    const __int128 fixed = level ? from.y : from.x;
    const __int128 extent = level ? bitmap_.width : bitmap_.height;
    if (fixed < 0 || fixed >= (level ? bitmap_.height : bitmap_.width)) return;
    const __int128 start = level ? from.x : from.y;
    // The run covers start .. start+length-1 going up, start+length+1 .. start going down.
    const __int128 low = std::max<__int128>(length > 0 ? start : start + length + 1, 0);
    const __int128 high = std::min<__int128>(length > 0 ? start + length - 1 : start, extent - 1);
    for (__int128 a = low; a <= high; ++a) {
        if (level)
            bitmap_.setPixel(int(a), int(fixed), penColor_);
        else
            bitmap_.setPixel(int(fixed), int(a), penColor_);
    }
}

int64_t scaled(int64_t value, double gain) {
    return Round_half_even(double(value) * gain);
}

} // namespace scope
