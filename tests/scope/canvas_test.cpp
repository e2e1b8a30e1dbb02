// The scope's canvas on bitmaps of its own: rounding, the pixels of a line,
// clipping (also with coordinates at the ends of the 64-bit range) and the
// edges of a filled rectangle.
#include "scope/Canvas.h"
#include "scope/ImageBitmap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using scope::Bitmap;
using scope::Canvas;
using scope::Color;
using scope::rgb;

constexpr Color white = rgb(255, 255, 255);
constexpr Color ink = rgb(255, 0, 0);
constexpr int64_t maxI64 = std::numeric_limits<int64_t>::max();
constexpr int64_t minI64 = std::numeric_limits<int64_t>::min();

// A white bitmap that owns its pixels.
struct Sheet {
    Sheet(int width, int height) : store(size_t(width) * size_t(height), white) {
        bitmap.pixels = store.data();
        bitmap.width = width;
        bitmap.height = height;
        bitmap.stride = width;
    }
    std::vector<Color> store;
    Bitmap bitmap;

    // The pixels in the ink colour, as (x, y).
    std::set<std::pair<int, int>> inked() const {
        std::set<std::pair<int, int>> out;
        for (int y = 0; y < bitmap.height; ++y)
            for (int x = 0; x < bitmap.width; ++x)
                if (bitmap.pixel(x, y) == ink) out.insert({x, y});
        return out;
    }
};

using Pixels = std::set<std::pair<int, int>>;

Pixels drawLine(Sheet& sheet, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    Canvas canvas(sheet.bitmap);
    canvas.setPenColor(ink);
    canvas.moveTo(x0, y0);
    canvas.lineTo(x1, y1);
    return sheet.inked();
}

TEST(RoundHalfEven, TableOfCases) {
    const struct {
        double in;
        int64_t out;
    } cases[] = {
        {0.5, 0},
        {1.5, 2},
        {2.5, 2},
        {3.5, 4},
        {-0.5, 0},
        {-1.5, -2},
        {-2.5, -2},
        {0.75, 1},
        {-0.75, -1},
        {0.25, 0},
        {-0.25, 0},
        {7.0, 7},
        {-7.0, -7},
        {0.0, 0},
        {-0.0, 0},
        // The largest double below 0.5: adding 0.5 and flooring would give 1.
        {0.49999999999999994, 0},
        // Integers beyond 2^52 have no fraction left to round.
        {4503599627370497.0, 4503599627370497},
        {-4503599627370497.0, -4503599627370497},
        {1e300, maxI64},
        {-1e300, minI64},
        {INFINITY, maxI64},
        {-INFINITY, minI64},
        {9223372036854775808.0, maxI64},
        {-9223372036854775808.0, minI64},
        {NAN, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scope::Round_half_even(c.in), c.out) << c.in;
}

TEST(Scaled, GainsThatHalveRoundHalvesToEven) {
    const struct {
        int64_t value;
        double gain;
        int64_t out;
    } cases[] = {
        {5, 0.5, 2},   {3, 0.5, 2},     {1, 0.5, 0},       {-3, 0.5, -2},        {-5, 0.5, -2},
        {2, 0.25, 0},  {6, 0.25, 2},    {10, 0.25, 2},     {-6, 0.25, -2},       {7, 0.25, 2},
        {45, 2.0, 90}, {-45, 2.0, -90}, {9999, 1.0, 9999}, {-9999, 0.25, -2500},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scope::scaled(c.value, c.gain), c.out) << c.value << " x " << c.gain;
}

TEST(Line, IncludesStartLeavesOutEnd) {
    const struct {
        int64_t x0, y0, x1, y1;
        Pixels expected;
    } cases[] = {
        {2, 3, 7, 3, {{2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}}},         // right
        {7, 3, 2, 3, {{7, 3}, {6, 3}, {5, 3}, {4, 3}, {3, 3}}},         // left
        {4, 1, 4, 5, {{4, 1}, {4, 2}, {4, 3}, {4, 4}}},                 // down
        {4, 5, 4, 1, {{4, 5}, {4, 4}, {4, 3}, {4, 2}}},                 // up
        {1, 1, 5, 5, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},                 // diagonal
        {5, 1, 1, 5, {{5, 1}, {4, 2}, {3, 3}, {2, 4}}},                 // anti-diagonal
        {0, 0, 6, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 2}}}, // shallow
        {2, 0, 3, 5, {{2, 0}, {2, 1}, {2, 2}, {3, 3}, {3, 4}}},         // steep
        {3, 3, 4, 4, {{3, 3}}},                                         // one step
        {3, 3, 3, 3, {}},                                               // to itself: nothing
    };
    for (const auto& c : cases) {
        Sheet sheet(10, 8);
        EXPECT_EQ(drawLine(sheet, c.x0, c.y0, c.x1, c.y1), c.expected)
            << "(" << c.x0 << "," << c.y0 << ")-(" << c.x1 << "," << c.y1 << ")";
    }
}

TEST(Line, HalfwayPixelGoesToTheUpperOrLeftOneWhicheverWayTheLineRuns) {
    // x-major lines with a step exactly halfway between two rows, and y-major
    // ones halfway between two columns, in both directions.
    const struct {
        int64_t x0, y0, x1, y1;
        Pixels expected;
    } cases[] = {
        {0, 0, 4, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {4, 2, 0, 0, {{4, 2}, {3, 1}, {2, 1}, {1, 0}}},
        {0, 2, 4, 0, {{0, 2}, {1, 1}, {2, 1}, {3, 0}}},
        {4, 0, 0, 2, {{4, 0}, {3, 0}, {2, 1}, {1, 1}}},
        {0, 0, 2, 4, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
        {2, 4, 0, 0, {{2, 4}, {1, 3}, {1, 2}, {0, 1}}},
        {2, 0, 0, 4, {{2, 0}, {1, 1}, {1, 2}, {0, 3}}},
        {0, 4, 2, 0, {{0, 4}, {0, 3}, {1, 2}, {1, 1}}},
        // The scope's own kind of segment: 6 pixels across, 3 rows down.
        {0, 90, 6, 93, {{0, 90}, {1, 90}, {2, 91}, {3, 91}, {4, 92}, {5, 92}}},
    };
    for (const auto& c : cases) {
        Sheet sheet(10, 100);
        EXPECT_EQ(drawLine(sheet, c.x0, c.y0, c.x1, c.y1), c.expected)
            << "(" << c.x0 << "," << c.y0 << ")-(" << c.x1 << "," << c.y1 << ")";
    }
}

TEST(Line, ReversedLineLightsTheSameInnerPixels) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> coord(0, 29);
    for (int n = 0; n < 2000; ++n) {
        const int x0 = coord(random), y0 = coord(random), x1 = coord(random), y1 = coord(random);
        if (x0 == x1 && y0 == y1) continue;
        Sheet forward(30, 30), backward(30, 30);
        Pixels a = drawLine(forward, x0, y0, x1, y1);
        Pixels b = drawLine(backward, x1, y1, x0, y0);
        ASSERT_EQ(a.size(), size_t(std::max(std::abs(x1 - x0), std::abs(y1 - y0))));
        ASSERT_TRUE(a.count({x0, y0}) && !a.count({x1, y1}));
        a.erase({x0, y0});
        b.erase({x1, y1});
        ASSERT_EQ(a, b) << "(" << x0 << "," << y0 << ")-(" << x1 << "," << y1 << ")";
    }
}

TEST(Line, PenColourAndPositionCarryOn) {
    Sheet sheet(10, 10);
    Canvas canvas(sheet.bitmap);
    canvas.setPenColor(ink);
    canvas.moveTo(1, 1);
    canvas.lineTo(4, 1);
    EXPECT_EQ(canvas.penPos(), (scope::Point{4, 1}));
    canvas.lineTo(4, 4); // starts where the last one ended: (4,1) drawn now
    canvas.setPenColor(rgb(0, 0, 255));
    canvas.lineTo(4, 4); // to itself: nothing
    EXPECT_EQ(sheet.inked(), (Pixels{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {4, 2}, {4, 3}}));
    EXPECT_EQ(sheet.bitmap.pixel(4, 4), white);
}

// A line drawn into a small bitmap lights exactly the pixels of the same line
// drawn into a large one that fall inside the small one.
TEST(Line, ClippingKeepsTheVisiblePixelsOfTheWholeLine) {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> coord(-60, 100);
    const int offset = 100; // where the small bitmap sits inside the large one
    for (int n = 0; n < 1500; ++n) {
        const int x0 = coord(random), y0 = coord(random), x1 = coord(random), y1 = coord(random);
        Sheet small(40, 25), large(240, 240);
        const Pixels clipped = drawLine(small, x0, y0, x1, y1);
        Pixels expected;
        for (const auto& [x, y] :
             drawLine(large, x0 + offset, y0 + offset, x1 + offset, y1 + offset))
            if (x >= offset && x < offset + 40 && y >= offset && y < offset + 25)
                expected.insert({x - offset, y - offset});
        ASSERT_EQ(clipped, expected) << "(" << x0 << "," << y0 << ")-(" << x1 << "," << y1 << ")";
    }
}

TEST(Line, HugeCoordinatesDrawTheirVisiblePart) {
    const int64_t big = int64_t(1) << 62;
    Pixels row90, row90back, diagonal, topRow, nothing;
    for (int x = 10; x < 580; ++x)
        row90.insert({x, 90});
    for (int x = 11; x < 580; ++x)
        row90back.insert({x, 90}); // the end, x 10, left out
    for (int i = 0; i < 180; ++i)
        diagonal.insert({i, i});
    for (int x = 0; x < 580; ++x)
        topRow.insert({x, 0});

    const struct {
        int64_t x0, y0, x1, y1;
        const Pixels& expected;
    } cases[] = {
        {10, 90, maxI64, 90, row90}, // the sweep far past the right edge
        {maxI64, 90, 10, 90, row90back},
        {minI64, 0, maxI64, 0, topRow},
        {0, 0, big, big, diagonal},
        {minI64, minI64, maxI64, maxI64, diagonal},
        {maxI64, maxI64, minI64, minI64, diagonal},
        {10, 200, maxI64, 200, nothing},           // below the picture
        {minI64, maxI64, maxI64, minI64, nothing}, // crosses at (-1, 0)/(0, -1): off the bitmap
        {-5, -5, -5, -5, nothing},
    };
    for (const auto& c : cases) {
        Sheet sheet(580, 180);
        EXPECT_EQ(drawLine(sheet, c.x0, c.y0, c.x1, c.y1), c.expected)
            << "(" << c.x0 << "," << c.y0 << ")-(" << c.x1 << "," << c.y1 << ")";
    }
}

TEST(Line, HugeLineRoundsExactlyWhereAFloatWouldNot) {
    // From (min, 0) to (max, 1): at x = 0 the ideal y is 2^63 / (2^64 - 1),
    // a hair above one half, so the whole visible part lies on row 1; at
    // x = -1 it is a hair below one half.
    Sheet sheet(580, 180);
    Pixels expected;
    for (int x = 0; x < 580; ++x)
        expected.insert({x, 1});
    EXPECT_EQ(drawLine(sheet, minI64, 0, maxI64, 1), expected);

    // A visible point joined to one far below: the segment runs to the
    // bottom edge, one pixel per row.
    Sheet steep(580, 180);
    const Pixels down = drawLine(steep, 100, 170, 100, maxI64);
    EXPECT_EQ(down.size(), 10u);
    EXPECT_TRUE(down.count({100, 170}) && down.count({100, 179}));
}

TEST(FillRect, RightAndBottomEdgesExcludedAndClipped) {
    const struct {
        int64_t left, top, right, bottom;
        size_t count;
        std::pair<int, int> firstIn, lastIn;
    } cases[] = {
        {1, 2, 4, 5, 9, {1, 2}, {3, 4}},
        {-100, -100, 3, 2, 6, {0, 0}, {2, 1}},
        {minI64, minI64, maxI64, maxI64, 80, {0, 0}, {9, 7}},
        {8, 6, 20, 20, 4, {8, 6}, {9, 7}},
    };
    for (const auto& c : cases) {
        Sheet sheet(10, 8);
        Canvas canvas(sheet.bitmap);
        canvas.fillRect(c.left, c.top, c.right, c.bottom, ink);
        const Pixels filled = sheet.inked();
        EXPECT_EQ(filled.size(), c.count);
        EXPECT_EQ(*filled.begin(), c.firstIn);
        EXPECT_EQ(*filled.rbegin(), c.lastIn);
        EXPECT_EQ(canvas.penPos(), (scope::Point{0, 0})); // filling moves no pen
    }
    for (auto [l, t, r, b] : std::vector<std::tuple<int, int, int, int>>{
             {3, 3, 3, 6}, {3, 3, 6, 3}, {5, 5, 2, 7}, {20, 0, 30, 5}}) {
        Sheet sheet(10, 8);
        Canvas(sheet.bitmap).fillRect(l, t, r, b, ink);
        EXPECT_TRUE(sheet.inked().empty()) << l << "," << t << "," << r << "," << b;
    }
}

TEST(ImageBitmap, DrawsIntoTheImageItself) {
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QImage copy = image; // shared until drawn into
    Canvas canvas(scope::bitmapOf(image));
    canvas.setPenColor(rgb(0, 128, 0));
    canvas.moveTo(0, 5);
    canvas.lineTo(20, 5);
    EXPECT_EQ(image.pixel(0, 5), qRgb(0, 128, 0));
    EXPECT_EQ(image.pixel(19, 5), qRgb(0, 128, 0));
    EXPECT_EQ(image.pixel(0, 4), qRgb(255, 255, 255));
    EXPECT_EQ(copy.pixel(0, 5), qRgb(255, 255, 255));

    QImage gray(4, 4, QImage::Format_Grayscale8);
    EXPECT_THROW(scope::bitmapOf(gray), std::invalid_argument);
    QImage none;
    EXPECT_THROW(scope::bitmapOf(none), std::invalid_argument);
}

} // namespace
