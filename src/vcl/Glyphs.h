#pragma once
// What one font's glyphs are for printable ASCII, taken once per font: the
// glyph, the advance (as kerned by the character that follows) and the ink of
// each character. A line of such text is then laid out by adding advances and
// drawn as one glyph run, without shaping it again: the text engine shapes
// every line afresh (HarfBuzz, for each layout and again for each paint),
// though a drive's lines and the counters are ASCII whose glyphs never change.
// The label and the terminal box use it (README.md, "Render shortcuts").
//
// Every figure is Qt's own: each character and each pair of neighbours is
// shaped once by QTextLayout and its result kept, so that a line laid out here
// has the glyphs and positions Qt gives it, and draws the same pixels. A font
// that shapes ASCII by more than pairs (a ligature, a contextual form) has no
// table, and its text keeps Qt's own way. Main thread only, like the widgets.
#include <QByteArray>
#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QPointF>
#include <QRawFont>
#include <QRect>
#include <QStringView>
#include <bitset>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class QPaintDevice;
class QImage;
class QPainter;

namespace vcl {

class GlyphTable {
public:
    // Lengths in 1/64 pixel, the unit Qt's text engine counts in: sums of
    // them are exact, as Qt's are.
    using Fixed = std::int64_t;
    static constexpr Fixed unit = 64;

    // The table of |font| as text drawn on |device| has it (in its dots per
    // inch), made at the first call and kept for the run; null where the font
    // does not lay printable ASCII out glyph by glyph.
    static std::shared_ptr<const GlyphTable> of(const QFont& font, const QPaintDevice* device);

    // One line laid out from the table: the glyphs, and their pen positions
    // from the start of the line on the baseline.
    struct Line {
        QList<quint32> glyphs;
        QList<QPointF> positions;
        Fixed advance = 0; // the whole line's, trailing spaces included
        // What QTextLine::naturalTextWidth gives: the advance and the ink
        // the last glyph puts beyond it.
        Fixed natural = 0;
        QByteArray codes; // each glyph's character, less the first printable one
    };
    // False where the text holds anything but printable ASCII this font has
    // glyphs for, or two neighbours Qt shapes together.
    bool layOut(QStringView text, Line& line) const;
    // The line's advance alone, or -1 where layOut would fail.
    Fixed advanceOf(QStringView text) const;
    // A run to draw |line| with (QPainter::drawGlyphRun).
    QGlyphRun run(const Line& line) const;
    // Draws |line| with its pen position at |origin|, the pixels that
    // painter.drawGlyphRun(origin, run(line)) gives. Where the painter draws
    // on an image (a window's backing store) in a plain solid pen, a glyph is
    // copied from the pixels Qt gave it the first time it was drawn at that
    // fraction of a pixel, in that pen, on that background, wherever every
    // pixel it may touch is that background still; any other glyph is Qt's
    // to draw. Qt's blend of a glyph's coverage into each pixel is most of
    // the cost of drawing text, and gives the same pixels again on the same
    // background.
    void draw(QPainter& painter, const QPointF& origin, const Line& line) const;
    // Switches the copying of glyphs off (Qt blends every glyph, as
    // drawGlyphRun does) for every table; gives the setting it replaces. Main
    // thread only.
    static bool setCopiesGlyphs(bool on);
    // Glyphs copied so far, by all tables: what the copying did.
    static long long glyphsCopied();

    // The metrics of a line of such text as QTextLine gives them.
    qreal ascent() const { return ascent_; }
    qreal descent() const { return descent_; }
    Fixed ascentFixed() const { return ascentFixed_; }
    // A line's height with its leading included, as the terminal box stacks
    // its rows; 0 where the font's leading is negative (the box then adds
    // more than the rows' heights, and keeps Qt's way).
    int rowHeight() const { return rowHeight_; }
    // Whether an empty line is laid out with the same height and baseline.
    bool emptyLikeText() const { return emptyLikeText_; }
    // How far any glyph's ink may reach right of its advance: what a line's
    // advance needs to leave free of a wrap width to stay one row.
    Fixed overhang() const { return overhang_; }
    // Whether the character's ink stays between the line's ascent (leaving
    // its top pixel row empty) and descent.
    bool inkWithinRow(char16_t c) const { return c >= first && c <= last && inkWithin_[c - first]; }

    GlyphTable(const QFont& font); // use of(): the tables are shared
    bool usable() const { return usable_; }

private:
    static constexpr char16_t first = 0x20;
    static constexpr char16_t last = 0x7e;
    static constexpr int count = last - first + 1;
    // The pair's entry: the first one's advance before the second, or one of
    // these.
    static constexpr std::int32_t pairUnknown = -1;
    static constexpr std::int32_t pairShapedTogether = -2;

    // The pair's entry, shaped at its first use.
    std::int32_t pair(int a, int b) const {
        const std::int32_t entry = pairs_[std::size_t(a) * count + std::size_t(b)];
        return entry != pairUnknown ? entry : shapePair(a, b);
    }
    std::int32_t shapePair(int a, int b) const;
    bool matchesQt(const QString& text) const;

    // A glyph's pixels as Qt drew them on one background: the pixels it
    // changed, in runs along rows, relative to the pixel of its pen position.
    struct Tile {
        struct Run {
            std::int16_t x;
            std::int16_t y;
            std::int16_t length;
        };
        quint32 background = 0;
        QRect area; // the runs' bounds
        std::vector<Run> runs;
        std::vector<quint32> pixels; // the runs' pixels one after another
    };
    // The tiles of one character at one fraction of a pixel: one for each
    // background it was taken on; and the tries that found no room.
    struct Taken {
        std::vector<Tile> tiles;
        int failures = 0;
    };
    // The tiles of one pen colour in one pixel format.
    struct Tiles {
        quint32 pen = 0;
        int format = 0;
        std::size_t bytes = 0;
        // By character and the fractions of a pixel of the pen position.
        std::unordered_map<std::uint32_t, Taken> tiles;
    };
    Tiles& tilesFor(quint32 pen, int format) const;
    bool capture(QPainter& painter, QImage& image, const QRect& box, quint32 background,
                 quint32 glyph, const QPointF& at, int px, int py, Tiles& set, Taken& taken) const;
    mutable std::vector<std::unique_ptr<Tiles>> tileSets_;

    QFont font_;
    QRawFont raw_;
    bool usable_ = false;
    std::bitset<count> known_;     // a glyph of the font itself, shaped alone
    std::bitset<count> inkWithin_; // see inkWithinRow
    // Each character's ink, from its pen position, whole pixels around it.
    QRect inkBox_[count];
    quint32 glyph_[count] = {};
    std::int32_t advance_[count] = {};
    std::int32_t beyond_[count] = {}; // a line's natural width past its advance when it ends here
    // Filled as pairs turn up: most text uses a few dozen of the 9025.
    mutable std::vector<std::int32_t> pairs_;
    qreal ascent_ = 0;
    qreal descent_ = 0;
    Fixed ascentFixed_ = 0;
    int rowHeight_ = 0;
    bool emptyLikeText_ = false;
    Fixed overhang_ = 0;
};

} // namespace vcl
