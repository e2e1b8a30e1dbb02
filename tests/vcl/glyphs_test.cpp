// The glyph table: lines of printable ASCII laid out from what each
// character and each pair of neighbours is once, with Qt's glyphs and
// positions, and drawn with Qt's pixels, copied or blended.
#include "vcl/Glyphs.h"
#include "vcl_support.h"

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTextLayout>
#include <utility>

using namespace vcltest;

namespace {

class GlyphTable : public Fixture {};
class GlyphCopies : public WithShortcut<&vcl::GlyphTable::setCopiesGlyphs> {};

QFont pixelFont(int pixels, bool bold, const QString& family = QStringLiteral("Liberation Sans")) {
    QFont font(family);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// The fonts of the program's window (its sizes in pixels) and one sized in
// points, as the tests' boxes have it.
std::vector<std::pair<const char*, QFont>> fonts() {
    QFont points(QStringLiteral("Liberation Sans"));
    points.setPointSize(8);
    return {{"11 px", pixelFont(11, false)},
            {"11 px bold", pixelFont(11, true)},
            {"13 px", pixelFont(13, false)},
            {"24 px", pixelFont(24, false)},
            {"24 px bold", pixelFont(24, true)},
            {"8 pt", points},
            {"serif 15 px", pixelFont(15, false, QStringLiteral("Liberation Serif"))}};
}

// Lines as the drive and the window have them, pairs fonts kern, and lines
// of printable ASCII at random.
QStringList lines() {
    QStringList lines = {"  m0012,0034 E i0005v0240",
                         "V1.07 closed loop 2016",
                         "-1234",
                         " 0000",
                         "For Windows ",
                         "AVAWAYTaToTyLTLV Wa Yo r, y. f' \"A\"",
                         "?range 1-9999",
                         "t10 lp400 el30 tl400 cu4 id2 cf 0 1 0 1 0 0 0 0",
                         "~!@#$%^&*()_+{}|:<>?`-=[]\\;',./"};
    QRandomGenerator random(39);
    for (int i = 0; i < 40; ++i) {
        QString line;
        for (int n = 1 + random.bounded(40); n > 0; --n)
            line += QChar(char16_t(0x20 + random.bounded(95)));
        lines << line;
    }
    return lines;
}

// Qt's own layout of one unwrapped line.
struct QtLine {
    QList<quint32> glyphs;
    QList<QPointF> positions;
    qreal advance = 0;
    qreal natural = 0;
};
QtLine qtLine(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(100000);
    layout.endLayout();
    QtLine laid;
    laid.advance = line.horizontalAdvance();
    laid.natural = line.naturalTextWidth();
    for (const QGlyphRun& run : layout.glyphRuns()) {
        laid.glyphs << run.glyphIndexes();
        for (const QPointF& p : run.positions())
            laid.positions << QPointF(p.x(), 0);
    }
    return laid;
}

} // namespace

TEST_F(GlyphTable, LaysLinesOutWithTheGlyphsAndPlacesQtGivesThem) {
    for (const auto& [name, font] : fonts()) {
        const auto table = vcl::GlyphTable::of(font, nullptr);
        ASSERT_TRUE(table) << name << ": no table";
        EXPECT_EQ(vcl::GlyphTable::of(font, nullptr), table) << name << ": made again";
        for (const QString& text : lines()) {
            SCOPED_TRACE(std::string(name) + ": '" + text.toStdString() + "'");
            vcl::GlyphTable::Line line;
            ASSERT_TRUE(table->layOut(text, line));
            const QtLine qt = qtLine(text, font);
            EXPECT_EQ(line.glyphs, qt.glyphs);
            EXPECT_EQ(line.positions, qt.positions);
            EXPECT_EQ(qreal(line.advance) / vcl::GlyphTable::unit, qt.advance);
            EXPECT_EQ(qreal(line.natural) / vcl::GlyphTable::unit, qt.natural);
            EXPECT_EQ(table->advanceOf(text), line.advance);
        }
    }
}

TEST_F(GlyphTable, LeavesToQtWhatItCannotLayOutGlyphByGlyph) {
    const auto table = vcl::GlyphTable::of(pixelFont(11, false), nullptr);
    ASSERT_TRUE(table);
    vcl::GlyphTable::Line line;
    for (const QString& text :
         {QStringLiteral("tab\there"), QStringLiteral("line\nbreak"), QStringLiteral("caf\u00e9"),
          QStringLiteral("\u05d0\u05d1 12"), QStringLiteral("\x7f")}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_FALSE(table->layOut(text, line));
        EXPECT_EQ(table->advanceOf(text), -1);
    }
    // Spacing and capitals change more than the glyphs: no table at all.
    QFont spaced = pixelFont(11, false);
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    EXPECT_FALSE(vcl::GlyphTable::of(spaced, nullptr));
    QFont capitals = pixelFont(11, false);
    capitals.setCapitalization(QFont::SmallCaps);
    EXPECT_FALSE(vcl::GlyphTable::of(capitals, nullptr));
}

// Every way a glyph is drawn, copied from what Qt drew of it before or
// blended by Qt, gives the pixels of Qt's drawGlyphRun of the whole line:
// on backgrounds taken before and new, in pens far from and near to the
// background, with neighbours whose ink runs into each other, under a clip
// that cuts glyphs, and drawn again over themselves (not copied then: what
// lies beneath is no background).
TEST_P(GlyphCopies, DrawWhatQtDrawsOfTheLine) {
    const struct {
        const char* name;
        QColor pen;
        QColor background;
    } looks[] = {
        {"black on white", Qt::black, Qt::white},
        {"navy on the button face", QColor(0, 0, 128), QColor(0xef, 0xef, 0xef)},
        {"red on the button face", QColor(255, 0, 0), QColor(0xef, 0xef, 0xef)},
        {"grey on white (near)", QColor(200, 200, 200), Qt::white},
    };
    const QRect clips[] = {QRect(), QRect(17, 3, 61, 9)};
    const long long copiedBefore = vcl::GlyphTable::glyphsCopied();
    for (const auto& [name, font] : fonts()) {
        const auto table = vcl::GlyphTable::of(font, nullptr);
        ASSERT_TRUE(table) << name;
        for (const auto& look : looks) {
            for (const QRect& clip : clips) {
                for (int round = 0; round < 2;
                     ++round) { // taken in the first, copied in the second
                    for (const QString& text : lines()) {
                        SCOPED_TRACE(std::string(name) + ", " + look.name + ", round " +
                                     std::to_string(round) + (clip.isNull() ? "" : ", clipped") +
                                     ": '" + text.toStdString() + "'");
                        vcl::GlyphTable::Line line;
                        ASSERT_TRUE(table->layOut(text, line));
                        QImage ours(420, 40, QImage::Format_RGB32);
                        ours.fill(look.background);
                        QImage theirs = ours;
                        const QPointF origin(3 + 0.25 * (text.size() % 4),
                                             10 + qreal(table->ascentFixed()) /
                                                      vcl::GlyphTable::unit);
                        for (QImage* image : {&ours, &theirs}) {
                            QPainter painter(image);
                            painter.translate(5, 7);
                            if (!clip.isNull()) painter.setClipRect(clip);
                            painter.setPen(look.pen);
                            for (int times = 0; times < 2; ++times) {
                                if (image == &ours)
                                    table->draw(painter, origin, line);
                                else
                                    painter.drawGlyphRun(origin, table->run(line));
                                if (text.size() % 3) break; // some lines drawn twice over
                            }
                        }
                        ASSERT_EQ(ours, theirs);
                    }
                }
            }
        }
    }
    // Switched on, most glyphs of the second rounds were copied.
    EXPECT_EQ(vcl::GlyphTable::glyphsCopied() > copiedBefore + 10000, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Shortcut, GlyphCopies, shortcutRows(), shortcutRowName);
