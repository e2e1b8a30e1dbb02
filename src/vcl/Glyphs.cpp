#include "vcl/Glyphs.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>
#include <string_view>

namespace vcl {

namespace {

using Fixed = GlyphTable::Fixed;

// The copying of glyphs (GlyphTable::setCopiesGlyphs), and what it copied.
// Main thread only.
bool copiesOn = true;
long long copied = 0;

// Tiles taken at most, per pen and background: enough for every printable
// character at every fraction of a pixel a few fonts' lines put them at,
// and a bound on what they hold.
constexpr std::size_t tileBytesAtMost = 256 * 1024;

// Pixels around a glyph's ink box that a capture of it must find untouched:
// antialiasing, hinting and filters may put coverage a little outside it.
constexpr int captureMargin = 3;

Fixed fixed(qreal pixels) {
    return Fixed(qRound64(pixels * GlyphTable::unit));
}

// A line as QTextLayout shapes and places it, one line that does not wrap.
struct Shaped {
    bool oneRun = false;
    QList<quint32> glyphs;
    QList<QPointF> positions;
    QRawFont font;
    qreal ascent = 0;
    qreal descent = 0;
    qreal leading = 0;
    qreal height = 0; // leading included
    qreal advance = 0;
    qreal natural = 0;
};

Shaped shape(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLeadingIncluded(true);
    line.setLineWidth(0x01000000);
    layout.endLayout();
    Shaped shaped;
    shaped.ascent = line.ascent();
    shaped.descent = line.descent();
    shaped.leading = line.leading();
    shaped.height = line.height();
    shaped.advance = line.horizontalAdvance();
    shaped.natural = line.naturalTextWidth();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.size() == 1) {
        shaped.oneRun = true;
        shaped.glyphs = runs[0].glyphIndexes();
        shaped.positions = runs[0].positions();
        shaped.font = runs[0].rawFont();
    }
    return shaped;
}

// Text to hold a new table against a real shaping of it: every character the
// table has, in order and backwards, and pairs that fonts often kern or join.
QStringList probes(const std::bitset<95>& known) {
    QString forwards;
    for (int i = 0; i < 95; ++i)
        if (known[i]) forwards += QChar(char16_t(0x20 + i));
    QString backwards = forwards;
    std::reverse(backwards.begin(), backwards.end());
    QStringList probes = {forwards, backwards};
    for (const char* text :
         {"ffi ffl fi fl ff ft Th st ct AV AW AY Ta Te To Tr Ty Va Wa Ya LT LV LY",
          "  m0012,0034 E i0005v0240", "-1234 0000 99.5% 1/2 (x) [y] {z} A&B"}) {
        QString probe;
        for (const char c : std::string_view(text))
            if (known[c - 0x20]) probe += QChar(char16_t(c));
        probes << probe;
    }
    return probes;
}

} // namespace

std::shared_ptr<const GlyphTable> GlyphTable::of(const QFont& font, const QPaintDevice* device) {
    struct Entry {
        QFont font;
        int dpi;
        std::shared_ptr<const GlyphTable> table; // null: the font has none
    };
    // Never freed: a table holds its font's engine, which must not be
    // released after the application object has taken the font system down.
    // A program uses a handful of fonts.
    static auto* const tables = new std::vector<Entry>;
    const QFont resolved = device ? QFont(font, device) : font;
    const int dpi = device ? device->logicalDpiY() : 0;
    for (const Entry& entry : *tables)
        if (entry.dpi == dpi && entry.font == resolved) return entry.table;
    auto table = std::make_shared<GlyphTable>(resolved);
    tables->push_back({resolved, dpi, table->usable() ? std::move(table) : nullptr});
    return tables->back().table;
}

GlyphTable::GlyphTable(const QFont& font) : font_(font), pairs_(count * count, pairUnknown) {
    // Spacing and capitals change what is drawn for a character by more
    // than its glyph: left to Qt.
    if (font.letterSpacing() != 0 || font.wordSpacing() != 0 ||
        font.capitalization() != QFont::MixedCase)
        return;
    for (int i = 0; i < count; ++i) {
        const Shaped alone = shape(QString(QChar(char16_t(first + i))), font);
        if (!alone.oneRun || alone.glyphs.size() != 1 || alone.glyphs[0] == 0 ||
            alone.positions[0].x() != 0)
            continue;
        // All from the font itself: a character another font stands in for
        // is drawn by another engine.
        if (!raw_.isValid())
            raw_ = alone.font;
        else if (!(alone.font == raw_))
            continue;
        known_[i] = true;
        glyph_[i] = alone.glyphs[0];
        advance_[i] = std::int32_t(fixed(alone.advance));
        beyond_[i] = std::int32_t(fixed(alone.natural) - advance_[i]);
    }
    if (known_.none()) return;
    QChar sample = u'0';
    if (!known_[sample.unicode() - first])
        for (int i = 0; i < count; ++i)
            if (known_[i]) {
                sample = QChar(char16_t(first + i));
                break;
            }
    const Shaped line = shape(QString(sample), font);
    ascent_ = line.ascent;
    descent_ = line.descent;
    ascentFixed_ = fixed(line.ascent);
    rowHeight_ = line.leading >= 0 ? int(line.height) : 0;
    const Shaped empty = shape(QString(), font);
    emptyLikeText_ =
        empty.ascent == line.ascent && empty.descent == line.descent && empty.height == line.height;
    const QFontMetricsF metrics(font);
    for (int i = 0; i < count; ++i) {
        if (!known_[i]) continue;
        const QChar c(char16_t(first + i));
        const QRectF ink = metrics.boundingRect(c);
        inkWithin_[i] = ink.top() >= 1 - metrics.ascent() && ink.bottom() <= metrics.descent();
        inkBox_[i] = ink.toAlignedRect();
        const qreal reach = -metrics.rightBearing(c);
        if (reach > 0) overhang_ = std::max(overhang_, Fixed(std::ceil(reach * unit)));
    }
    usable_ = true;
    for (const QString& probe : probes(known_))
        if (!matchesQt(probe)) {
            usable_ = false;
            return;
        }
}

std::int32_t GlyphTable::shapePair(int a, int b) const {
    std::int32_t& entry = pairs_[std::size_t(a) * count + std::size_t(b)];
    const QChar both[] = {QChar(char16_t(first + a)), QChar(char16_t(first + b))};
    const QString text(both, 2);
    const Shaped two = shape(text, font_);
    // The two glyphs of the characters alone, side by side on one baseline:
    // anything else (a ligature, a mark placed on the other) is no pair.
    const bool side = two.oneRun && two.glyphs.size() == 2 && two.glyphs[0] == glyph_[a] &&
                      two.glyphs[1] == glyph_[b] && two.font == raw_ && two.positions[0].x() == 0 &&
                      two.positions[0].y() == two.positions[1].y();
    const Fixed kerned = side ? fixed(two.positions[1].x()) : 0;
    entry = side && fixed(two.advance) == kerned + advance_[b] ? std::int32_t(kerned)
                                                               : pairShapedTogether;
    return entry;
}

bool GlyphTable::layOut(QStringView text, Line& line) const {
    const qsizetype n = text.size();
    line.glyphs.resize(n);
    line.positions.resize(n);
    line.codes.resize(n);
    quint32* const glyphs = line.glyphs.data();
    QPointF* const positions = line.positions.data();
    char* const codes = line.codes.data();
    Fixed x = 0;
    int here = -1;
    if (n > 0) {
        const char16_t c = text[0].unicode();
        if (c < first || c > last || !known_[c - first]) return false;
        here = c - first;
    }
    for (qsizetype i = 0; i < n; ++i) {
        glyphs[i] = glyph_[here];
        positions[i] = QPointF(qreal(x) / unit, 0);
        codes[i] = char(here);
        if (i + 1 == n) {
            line.natural = x + advance_[here] + beyond_[here];
            x += advance_[here];
            break;
        }
        const char16_t c = text[i + 1].unicode();
        if (c < first || c > last || !known_[c - first]) return false;
        const std::int32_t kerned = pair(here, c - first);
        if (kerned == pairShapedTogether) return false;
        x += kerned;
        here = c - first;
    }
    line.advance = x;
    if (n == 0) line.natural = 0;
    return true;
}

GlyphTable::Fixed GlyphTable::advanceOf(QStringView text) const {
    const qsizetype n = text.size();
    Fixed x = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c < first || c > last || !known_[c - first]) return -1;
        if (i + 1 == n) {
            x += advance_[c - first];
            break;
        }
        const char16_t next = text[i + 1].unicode();
        if (next < first || next > last || !known_[next - first]) return -1;
        const std::int32_t kerned = pair(c - first, next - first);
        if (kerned == pairShapedTogether) return -1;
        x += kerned;
    }
    return x;
}

QGlyphRun GlyphTable::run(const Line& line) const {
    QGlyphRun run;
    run.setRawFont(raw_);
    run.setGlyphIndexes(line.glyphs);
    run.setPositions(line.positions);
    return run;
}

bool GlyphTable::setCopiesGlyphs(bool on) {
    return std::exchange(copiesOn, on);
}

long long GlyphTable::glyphsCopied() {
    return copied;
}

GlyphTable::Tiles& GlyphTable::tilesFor(quint32 pen, int format) const {
    for (const auto& set : tileSets_)
        if (set->pen == pen && set->format == format) return *set;
    auto set = std::make_unique<Tiles>();
    set->pen = pen;
    set->format = format;
    tileSets_.push_back(std::move(set));
    return *tileSets_.back();
}

namespace {

const quint32* pixelsAt(const QImage& image, int x, int y) {
    return reinterpret_cast<const quint32*>(image.constScanLine(y)) + x;
}

// Whether the pen is this far from the background in one colour at least:
// then the least coverage Qt blends (1 of 255) changes that colour of the
// pixel, with or without its gamma correction, so that the pixels a glyph
// changes on this background are all it touches, on any other too.
bool farApart(quint32 background, quint32 pen) {
    const auto apart = [&](int shift) {
        return std::abs(int((background >> shift) & 0xff) - int((pen >> shift) & 0xff)) >= 160;
    };
    return apart(16) || apart(8) || apart(0);
}

} // namespace

void GlyphTable::draw(QPainter& painter, const QPointF& origin, const Line& line) const {
    QPaintEngine* const engine = painter.paintEngine();
    QImage* image = nullptr;
    if (copiesOn && engine && engine->type() == QPaintEngine::Raster && engine->paintDevice() &&
        engine->paintDevice()->devType() == QInternal::Image)
        image = static_cast<QImage*>(engine->paintDevice());
    const QTransform toDevice = painter.deviceTransform();
    const QPen& pen = painter.pen();
    // Qt's blend depends on nothing but the coverage, the pen's colour and
    // the pixel beneath only in a plain state: a solid opaque pen, drawn
    // over in full, onto 32-bit pixels of the device's own scale.
    if (!image || image->devicePixelRatio() != 1 ||
        (image->format() != QImage::Format_RGB32 &&
         image->format() != QImage::Format_ARGB32_Premultiplied) ||
        toDevice.type() > QTransform::TxTranslate || toDevice.dx() != std::floor(toDevice.dx()) ||
        toDevice.dy() != std::floor(toDevice.dy()) || painter.opacity() != 1 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver ||
        pen.brush().style() != Qt::SolidPattern || pen.color().alpha() != 255) {
        painter.drawGlyphRun(origin, run(line));
        return;
    }
    const int dx = int(toDevice.dx());
    const int dy = int(toDevice.dy());
    // Where the painter may draw, in the image's pixels. A glyph is copied
    // or taken only within one of these rectangles.
    QRegion clip = engine->systemClip();
    if (clip.isEmpty()) clip = image->rect();
    clip &= image->rect();
    if (painter.hasClipping()) clip &= painter.clipRegion().translated(dx, dy);
    const QList<QRect> within(clip.begin(), clip.end());
    const auto inside = [&](const QRect& r) {
        return std::any_of(within.begin(), within.end(), [&](const QRect& room) {
            return r.left() >= room.left() && r.right() <= room.right() && r.top() >= room.top() &&
                   r.bottom() <= room.bottom();
        });
    };
    const quint32 penPixel = pen.color().rgba();
    Tiles& set = tilesFor(penPixel, int(image->format()));
    uchar* const bits = image->bits();
    const qsizetype stride = image->bytesPerLine();
    const auto pixel = [&](int x, int y) {
        return reinterpret_cast<quint32*>(bits + y * stride) + x;
    };

    // Glyphs for Qt gathered up to the next one copied, so that all are
    // drawn in their order.
    QList<quint32> qtGlyphs;
    QList<QPointF> qtPositions;
    const auto drawByQt = [&] {
        if (qtGlyphs.isEmpty()) return;
        QGlyphRun glyphs;
        glyphs.setRawFont(raw_);
        glyphs.setGlyphIndexes(qtGlyphs);
        glyphs.setPositions(qtPositions);
        painter.drawGlyphRun(QPointF(0, 0), glyphs);
        qtGlyphs.clear();
        qtPositions.clear();
    };
    const auto cut = [](qreal v) { return Fixed(int(v * unit)); };
    const qsizetype n = line.glyphs.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QPointF at = origin + line.positions[i];
        // Where Qt puts it: its pen position in Qt's fixed point (cut toward
        // zero), in the image's pixels; its tiles go by that position's
        // fractions of a pixel.
        const Fixed x = cut(at.x()) + Fixed(dx) * unit;
        const Fixed y = cut(at.y()) + Fixed(dy) * unit;
        const int px = int(x >> 6);
        const int py = int(y >> 6);
        const std::uint32_t c = std::uint8_t(line.codes[i]);
        const std::uint32_t fractions = std::uint32_t(unit);
        const std::uint32_t key = (c * fractions + std::uint32_t(x & (unit - 1))) * fractions +
                                  std::uint32_t(y & (unit - 1));
        auto found = set.tiles.find(key);
        // The pixels to look at are those the glyphs before have left.
        if (found != set.tiles.end() && !found->second.tiles.empty()) drawByQt();
        const Tile* use = nullptr;
        quint32 background = 0;
        if (found != set.tiles.end()) {
            for (const Tile& tile : found->second.tiles) {
                if (!tile.runs.empty() && !inside(tile.area.translated(px, py))) continue;
                // Every pixel it touches must be the background it was taken on.
                bool clear = true;
                for (const Tile::Run& r : tile.runs) {
                    const quint32* p = pixel(px + r.x, py + r.y);
                    for (int k = 0; k < r.length; ++k)
                        if (p[k] != tile.background) {
                            clear = false;
                            break;
                        }
                    if (!clear) break;
                }
                if (clear) {
                    use = &tile;
                    break;
                }
            }
        }
        if (use) {
            ++copied;
            // Runs of a few pixels: a loop, not a call to copy them.
            const quint32* from = use->pixels.data();
            for (const Tile::Run& r : use->runs) {
                quint32* to = pixel(px + r.x, py + r.y);
                for (int k = 0; k < r.length; ++k)
                    to[k] = from[k];
                from += r.length;
            }
            continue;
        }
        // Not taken on this background yet: where it has the room, Qt
        // draws it alone first while nothing else is drawn around it, and
        // what it changed is kept.
        const QRect around = inkBox_[c].translated(px, py).adjusted(-captureMargin, -captureMargin,
                                                                    captureMargin, captureMargin);
        const QPoint middle = around.center();
        const auto room = std::find_if(within.begin(), within.end(),
                                       [&](const QRect& r) { return r.contains(middle); });
        const QRect box = room == within.end() ? QRect() : around & *room;
        if (set.bytes < tileBytesAtMost && box.width() >= 3 && box.height() >= 3) {
            drawByQt();
            background = *pixel(box.left(), box.top());
            Taken* taken = found == set.tiles.end() ? nullptr : &found->second;
            if (farApart(background, penPixel) && (!taken || taken->failures < 4) &&
                (!taken ||
                 std::none_of(taken->tiles.begin(), taken->tiles.end(),
                              [&](const Tile& t) { return t.background == background; }))) {
                if (!taken) taken = &set.tiles[key];
                if (capture(painter, *image, box, background, line.glyphs[i], at, px, py, set,
                            *taken))
                    continue;
                ++taken->failures;
                continue; // the capture drew it
            }
        }
        qtGlyphs << line.glyphs[i];
        qtPositions << at;
    }
    drawByQt();
}

// Qt draws the glyph alone in |box| (within the clip); what it changed is
// kept as a tile where all of that was the background beforehand and its ink
// stayed off the box's edge (it may go on beyond). False where it is not:
// the glyph is drawn either way.
bool GlyphTable::capture(QPainter& painter, QImage& image, const QRect& box, quint32 background,
                         quint32 glyph, const QPointF& at, int px, int py, Tiles& set,
                         Taken& taken) const {
    const QImage before = image.copy(box);
    QGlyphRun alone;
    alone.setRawFont(raw_);
    alone.setGlyphIndexes({glyph});
    alone.setPositions({at});
    painter.drawGlyphRun(QPointF(0, 0), alone);
    Tile tile;
    tile.background = background;
    int left = box.right() + 1, top = box.bottom() + 1, right = box.left() - 1,
        bottom = box.top() - 1;
    for (int ty = box.top(); ty <= box.bottom(); ++ty) {
        const quint32* was = pixelsAt(before, 0, ty - box.top());
        const quint32* is = pixelsAt(image, box.left(), ty);
        for (int tx = 0; tx < box.width();) {
            if (was[tx] == is[tx]) {
                ++tx;
                continue;
            }
            const int from = tx;
            while (tx < box.width() && was[tx] != is[tx]) {
                // With the pen this far from the background, any coverage
                // changes a pixel: the pixels it changed are all it touches,
                // and they must all have been the background.
                if (was[tx] != background) return false;
                ++tx;
            }
            if (from == 0 || tx == box.width() || ty == box.top() || ty == box.bottom())
                return false;
            tile.runs.push_back({std::int16_t(box.left() + from - px), std::int16_t(ty - py),
                                 std::int16_t(tx - from)});
            tile.pixels.insert(tile.pixels.end(), is + from, is + tx);
            left = std::min(left, box.left() + from);
            right = std::max(right, box.left() + tx - 1);
            top = std::min(top, ty);
            bottom = std::max(bottom, ty);
        }
    }
    // A glyph Qt draws nothing of (a space) is kept too, as nothing to copy.
    if (!tile.runs.empty())
        tile.area = QRect(QPoint(left - px, top - py), QPoint(right - px, bottom - py));
    set.bytes +=
        tile.pixels.size() * sizeof(quint32) + tile.runs.size() * sizeof(Tile::Run) + sizeof(Tile);
    taken.tiles.push_back(std::move(tile));
    return true;
}

bool GlyphTable::matchesQt(const QString& text) const {
    Line line;
    // Text with a pair Qt shapes together never comes from the table.
    if (text.isEmpty() || !layOut(text, line)) return true;
    const Shaped shaped = shape(text, font_);
    if (!shaped.oneRun || shaped.glyphs != line.glyphs || fixed(shaped.advance) != line.advance ||
        fixed(shaped.natural) != line.natural)
        return false;
    for (qsizetype i = 0; i < line.positions.size(); ++i)
        if (fixed(shaped.positions[i].x()) != fixed(line.positions[i].x()) ||
            shaped.positions[i].y() != shaped.positions[0].y())
            return false;
    return true;
}

} // namespace vcl
