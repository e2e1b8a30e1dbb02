// The terminal memo, pictures, panels, group boxes and the font helper.
#include "vcl/Controls.h"
#include "vcl/Glyphs.h"
#include "vcl_support.h"

#include <QAbstractTextDocumentLayout>
#include <QBackingStore>
#include <QFontInfo>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QWindow>

using namespace vcltest;

namespace {

class Memo : public Fixture {};
class MemoOnScreen : public WithShortcut<&vcl::Memo::setAsksForLess> {};
class MemoRows : public WithShortcut<&vcl::Memo::setDrawsItsRows> {};
class Image : public Fixture {};
class Panel : public Fixture {};
class Font : public Fixture {};

// Rows that the widget itself shows once it is laid out.
int rowsShown(vcl::Memo& memo) {
    QTextDocument* doc = memo.document();
    int rows = 0;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        doc->documentLayout()->blockBoundingRect(b); // lays the block out if not yet done
        rows += b.layout()->lineCount();
    }
    return rows;
}

class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// Every region a widget was asked to paint, summed.
class PaintedRegion : public QObject {
public:
    QRegion region;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) region += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

const QStringList terminalLines = {
    "Memo1",
    "",
    "V1.07 closed loop 2016",
    "t10 lp400 el30 tl400 cu4 id2 cf 0 1 0 1 0 0 0 0 and more text after it",
    "averyveryverylongwordwithoutanyblankthatmustbebrokenanywhereatall0123456789",
    "m 0012 0012 0000 24",
};

// The widget's pixels as the window shows them: what the paints since the
// window was shown have left in its backing store (a raster image on the
// offscreen platform), against a fresh paint of the whole widget.
QImage shownPixels(QWidget* widget) {
    QWidget* window = widget->window();
    auto* store = dynamic_cast<QImage*>(window->backingStore()->paintDevice());
    if (store == nullptr || window->devicePixelRatio() != 1.0) return {};
    return store->copy(QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()))
        .convertToFormat(QImage::Format_RGB32);
}

QImage freshPixels(QWidget* widget) {
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// A fresh paint of the whole widget by Qt itself: the box's rows drawn by
// QPlainTextEdit, the glyphs blended by Qt.
QImage qtPixels(QWidget* widget) {
    const bool rows = vcl::Memo::setDrawsItsRows(false);
    const bool copies = vcl::GlyphTable::setCopiesGlyphs(false);
    const QImage pixels = freshPixels(widget);
    vcl::Memo::setDrawsItsRows(rows);
    vcl::GlyphTable::setCopiesGlyphs(copies);
    return pixels;
}

// The drive's monitor record, as wide as it comes: one row of the box.
QString monitorRecord(int n) {
    return QString::asprintf("  m%04d,%04d E i%04dv%04d", (n * 37) % 10000, (n * 7) % 10000,
                             300 + n % 50, 240 - n % 3);
}

// What the window shows: on the offscreen platform its backing store; on a
// window system the screen, as the store may be scrolled on the server side.
QImage onScreenPixels(QWidget* widget) {
    if (QGuiApplication::platformName() == "offscreen") return shownPixels(widget);
    QWidget* window = widget->window();
    const QPoint at = widget->mapTo(window, QPoint(0, 0));
    return window->screen()
        ->grabWindow(window->winId(), at.x(), at.y(), widget->width(), widget->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Fills the region of each paint of a widget in the window's raster backing
// store before the widget paints it: any pixel the paint leaves alone shows.
class StaleStore : public QObject {
public:
    StaleStore(QWidget* window, QPoint offset) : window_(window), offset_(offset) {}
    int paints = 0;
    bool paused = false;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Paint || paused) return false;
        ++paints;
        if (auto* store = dynamic_cast<QImage*>(window_->backingStore()->paintDevice())) {
            QPainter painter(store);
            for (const QRect& rect : static_cast<QPaintEvent*>(event)->region())
                painter.fillRect(rect.translated(offset_), Qt::magenta);
        }
        return false;
    }

private:
    QWidget* window_;
    QPoint offset_;
};

// The terminal box as the window has it: shown, and the focus elsewhere
// while records come in (with no window manager, an X window is never
// active, and nothing has the focus).
::testing::AssertionResult showAsInTheWindow(vcl::Memo& memo, QLineEdit& elsewhere) {
    vcl::setFont(&memo, "Liberation Sans", 8, false, Qt::black);
    memo.setGeometry(8, 45, 152, 108);
    memo.show();
    // On a window system the window is painted once the server shows it.
    if (!pumpUntil([&] {
            return memo.viewport()->width() > 100 && memo.window()->windowHandle() &&
                   memo.window()->windowHandle()->isExposed();
        }))
        return ::testing::AssertionFailure() << "the box was never laid out and shown";
    elsewhere.show();
    elsewhere.setFocus();
    if (QGuiApplication::platformName() == "offscreen" &&
        !pumpUntil([&] { return elsewhere.hasFocus(); }))
        return ::testing::AssertionFailure() << "the focus stayed where it was";
    return ::testing::AssertionSuccess();
}

} // namespace

// ---------------------------------------------------------------- Memo

TEST_F(Memo, LinesAppendOneEachAlsoEmptyOnes) {
    vcl::Memo memo(host(), {"Memo1"});
    EXPECT_EQ(memo.lines(), QStringList({"Memo1"}));
    memo.append("");
    memo.append("v");
    EXPECT_EQ(memo.lines(), QStringList({"Memo1", "", "v"}));
    memo.clearLines();
    EXPECT_EQ(memo.lines(), QStringList());
    EXPECT_EQ(memo.lineCount(), 0);
    // Plain appendPlainText adds no line to an empty document.
    memo.append("");
    memo.append("");
    EXPECT_EQ(memo.lines(), QStringList({"", ""}));
    EXPECT_EQ(memo.lineCount(), 2);
    memo.append("x");
    EXPECT_EQ(memo.lines(), QStringList({"", "", "x"}));
}

TEST_F(Memo, WrapsAtTheWidthWithoutScrollBars) {
    vcl::Memo memo(host(), {});
    EXPECT_EQ(memo.lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(memo.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(memo.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_FALSE(memo.isReadOnly()); // the operator may type in the terminal box
}

TEST_F(Memo, LineCountIsTheRowsShownAlsoBeforeTheMemoIsShown) {
    vcl::Memo memo(host(), {});
    vcl::setFont(&memo, "Liberation Sans", 8, false, Qt::black);
    memo.setGeometry(8, 45, 152, 108);
    for (const QString& line : terminalLines)
        memo.append(line);
    ASSERT_FALSE(memo.isVisible());
    const int counted = memo.lineCount();
    EXPECT_GT(counted, terminalLines.size()); // some lines wrap

    memo.show();
    ASSERT_TRUE(pumpUntil([&] { return memo.viewport()->width() > 100; }));
    EXPECT_EQ(rowsShown(memo), counted);
    EXPECT_EQ(memo.lineCount(), counted);

    memo.resize(90, 108); // narrower: more rows, the cache follows
    vcl::processMessages();
    const int narrow = memo.lineCount();
    EXPECT_GT(narrow, counted);
    EXPECT_EQ(rowsShown(memo), narrow);

    vcl::setFont(&memo, "Liberation Sans", 14, false); // a larger font: more rows again
    vcl::processMessages();
    EXPECT_GT(memo.lineCount(), narrow);
    EXPECT_EQ(rowsShown(memo), memo.lineCount());
}

TEST_F(Memo, LinesAppendedWhileShownCountTheRowsShownAlsoAfterAHiddenResize) {
    vcl::Memo memo(host(), {});
    vcl::setFont(&memo, "Liberation Sans", 8, false, Qt::black);
    memo.setGeometry(8, 45, 152, 108);
    memo.show();
    ASSERT_TRUE(pumpUntil([&] { return memo.viewport()->width() > 100; }));
    for (const QString& line : terminalLines) {
        memo.append(line);
        EXPECT_EQ(memo.lineCount(), rowsShown(memo)) << line.toStdString();
    }
    const int wide = memo.lineCount();
    EXPECT_GT(wide, terminalLines.size()); // some lines wrap

    // A hidden widget applies a resize only when shown again: until then the
    // rows it laid out are those of the old width, and the count must not
    // take them.
    memo.hide();
    memo.resize(90, 108);
    const int narrow = memo.lineCount();
    EXPECT_GT(narrow, wide);
    memo.show();
    ASSERT_TRUE(pumpUntil([&] { return memo.viewport()->width() < 100; }));
    EXPECT_EQ(rowsShown(memo), narrow);
}

TEST_P(MemoOnScreen, TheBoxShowsWhatAFullPaintShowsAfterEveryKindOfChange) {
    // With the shortcut on, appends ask for the new rows only; every other
    // change paints what Qt asks for. Whatever the mix, the window must show
    // what a paint of the whole box would.
    vcl::Memo memo(host(), {"Memo1"});
    QLineEdit elsewhere(host());
    ASSERT_TRUE(showAsInTheWindow(memo, elsewhere));
    PaintCounter counter;
    memo.viewport()->installEventFilter(&counter);
    QScrollBar* rows = memo.verticalScrollBar();
    int record = 0;
    const auto nextRecord = [&] {
        return QString("  m%1,0456 000i0789v0245").arg(1000 + record++);
    };
    const struct Step {
        const char* name;
        std::function<void()> change;
    } steps[] = {
        {"a record", [&] { memo.append(nextRecord()); }},
        {"three records in one pass",
         [&] {
             for (int i = 0; i < 3; ++i)
                 memo.append(nextRecord());
         }},
        {"lines of other lengths",
         [&] {
             for (const QString& line : terminalLines)
                 memo.append(line);
         }},
        {"a line holding a break", [&] { memo.append("first\nsecond"); }},
        {"an empty line", [&] { memo.append(""); }},
        {"scrolled up by the operator", [&] { rows->setValue(rows->value() - 3); }},
        {"a record below the rows shown", [&] { memo.append(nextRecord()); }},
        {"scrolled back down and a record in the same pass",
         [&] {
             rows->setValue(rows->maximum() - 1);
             memo.append(nextRecord());
         }},
        {"a record after the scroll", [&] { memo.append(nextRecord()); }},
        {"cleared and a record in the same pass",
         [&] {
             memo.clearLines();
             memo.append(nextRecord());
         }},
        {"a record into the cleared box", [&] { memo.append(nextRecord()); }},
        {"text typed in and a record",
         [&] {
             memo.setFocus();
             type(&memo, "ab");
             memo.append(nextRecord());
         }},
        {"the focus gone and a record",
         [&] {
             elsewhere.setFocus();
             memo.append(nextRecord());
         }},
        // Qt shows the cursor after keys even without the focus.
        {"keys sent without the focus and a record",
         [&] {
             type(&memo, "cd");
             memo.append(nextRecord());
         }},
        {"the focus back and gone again",
         [&] {
             memo.setFocus();
             elsewhere.setFocus();
         }},
    };
    const auto expectShownAsFresh = [&](const char* after, int round) {
        // Repaints are posted events: a few passes of the loop take them all
        // (none comes when nothing shown changed).
        for (int pass = 0; pass < 3; ++pass)
            QCoreApplication::processEvents();
        const QImage shown = onScreenPixels(memo.viewport());
        ASSERT_FALSE(shown.isNull()) << "no raster backing store to read";
        EXPECT_EQ(shown, freshPixels(memo.viewport())) << after << ", round " << round;
    };
    // The row's setting (rounds 0-2), then switched over on the same box (3-4).
    for (int round = 0; round < 5; ++round) {
        vcl::Memo::setAsksForLess(round < 3 ? GetParam() : !GetParam() && shortcutInProgram());
        for (const Step& step : steps) {
            step.change();
            expectShownAsFresh(step.name, round);
            // Then records one at a time, as the drive sends them.
            for (int i = 0; i < 4; ++i) {
                memo.append(nextRecord());
                expectShownAsFresh(step.name, round);
            }
        }
    }
    EXPECT_GT(counter.paints, 30); // the box was painted as it went, not only once
}

TEST_P(MemoOnScreen, TheBoxPaintsAllThatQtAsksForAfterBurstsClearsAndScrolls) {
    // A backing store scrolled on the window server (X11) keeps stale pixels
    // in its own copy, and sends all of a paint's region to the screen: a
    // paint must cover every pixel it was asked for. Here the region is
    // scribbled over before each paint of the box, as such a store holds it.
    vcl::Memo memo(host(), {"Memo1"});
    QLineEdit elsewhere(host());
    ASSERT_TRUE(showAsInTheWindow(memo, elsewhere));
    QWidget* viewport = memo.viewport();
    const QPoint inWindow = viewport->mapTo(viewport->window(), QPoint(0, 0));
    StaleStore stale(viewport->window(), inWindow);
    viewport->installEventFilter(&stale);
    QScrollBar* rows = memo.verticalScrollBar();
    int record = 0;
    const auto records = [&](int count) {
        for (int i = 0; i < count; ++i)
            memo.append(QString("  m%1,0456 000i0789v0245").arg(1000 + record++));
    };
    const struct Step {
        const char* name;
        std::function<void()> change;
    } steps[] = {
        {"a record", [&] { records(1); }},
        {"a burst of two", [&] { records(2); }},
        {"a burst of five", [&] { records(5); }},
        {"a burst taller than the box", [&] { records(12); }},
        {"a dump of other lengths",
         [&] {
             for (const QString& line : terminalLines)
                 memo.append(line);
         }},
        {"emptied by the row rule, then a burst",
         [&] {
             memo.clearLines();
             records(3);
         }},
        {"a burst, emptied, a burst",
         [&] {
             records(4);
             memo.clearLines();
             records(9);
         }},
        {"scrolled up, then a burst",
         [&] {
             rows->setValue(rows->value() - 4);
             records(3);
         }},
        {"a burst while scrolled up", [&] { records(2); }},
        {"scrolled back down, then a burst",
         [&] {
             rows->setValue(rows->maximum());
             records(3);
         }},
    };
    for (int round = 0; round < 2; ++round) {
        for (const Step& step : steps) {
            step.change();
            // Repaints are posted events: a few passes of the loop take them
            // all (none comes when nothing shown changed).
            for (int pass = 0; pass < 3; ++pass)
                QCoreApplication::processEvents();
            const QImage shown = onScreenPixels(viewport);
            ASSERT_FALSE(shown.isNull()) << "no raster backing store to read";
            stale.paused = true; // a grab paints the box elsewhere
            EXPECT_EQ(shown, freshPixels(viewport)) << step.name << ", round " << round;
            stale.paused = false;
        }
    }
    EXPECT_GT(stale.paints, 10); // the box was painted as it went, not only once
}

// What the shortcut saves: Qt's own way repaints the line above a new one as
// well, though it looks the same; the shortcut asks for the new line's rows
// (and the place the cursor was) only.
TEST_P(MemoOnScreen, AnAppendRepaintsTheLineAboveOnlyInQtsOwnWay) {
    vcl::Memo memo(host(), {"Memo1"});
    QLineEdit elsewhere(host());
    ASSERT_TRUE(showAsInTheWindow(memo, elsewhere));
    for (int i = 0; i < 12; ++i) // more than the box shows: each append scrolls
        memo.append(QString("  m%1,0456 000i0789v0245").arg(1000 + i));
    vcl::processMessages();
    PaintedRegion painted;
    memo.viewport()->installEventFilter(&painted);
    memo.append("  m2000,0456 000i0789v0245");
    ASSERT_TRUE(pumpUntil([&] { return !painted.region.isEmpty(); }));
    for (int pass = 0; pass < 3; ++pass)
        QCoreApplication::processEvents();
    const QTextBlock added = memo.document()->lastBlock();
    // The start of each line: away from where a cursor at the end was drawn.
    const QRect above = memo.cursorRect(QTextCursor(added.previous()));
    const QRect fresh = memo.cursorRect(QTextCursor(added));
    EXPECT_TRUE(painted.region.contains(fresh.center()));
    EXPECT_EQ(painted.region.contains(above.center()), !GetParam());
}

// The new rows of an append are painted from a row lower once; a later paint of the same
// band (a window moved off it, here asked for by hand) is Qt's own, whatever the band shows
// by then: here the operator's selection, which fills every row of a line.
TEST_P(MemoOnScreen, ALaterPaintOfAnAppendsRowsDrawsThemWhole) {
    vcl::Memo memo(host(), {"Memo1"});
    QLineEdit elsewhere(host());
    ASSERT_TRUE(showAsInTheWindow(memo, elsewhere));
    for (int i = 0; i < 12; ++i) // more than the box shows: each append scrolls
        memo.append(QString("  m%1,0456 000i0789v0245").arg(1000 + i));
    for (int pass = 0; pass < 3; ++pass)
        QCoreApplication::processEvents();
    PaintedRegion painted;
    memo.viewport()->installEventFilter(&painted);
    memo.append("  m2000,0456 000i0789v0245");
    ASSERT_TRUE(pumpUntil([&] { return !painted.region.isEmpty(); }));
    for (int pass = 0; pass < 3; ++pass)
        QCoreApplication::processEvents();
    const QRect view = memo.viewport()->rect();
    const int top = memo.cursorRect(QTextCursor(memo.document()->lastBlock())).top();
    ASSERT_GT(top, 0);
    const QRect band(view.left(), top, view.width(), view.bottom() - top + 1);

    QTextCursor all(memo.document());
    all.select(QTextCursor::Document);
    memo.setTextCursor(all);
    for (int pass = 0; pass < 3; ++pass)
        QCoreApplication::processEvents();
    memo.viewport()->update(band);
    for (int pass = 0; pass < 3; ++pass)
        QCoreApplication::processEvents();
    const QImage shown = onScreenPixels(memo.viewport());
    ASSERT_FALSE(shown.isNull()) << "no raster backing store to read";
    EXPECT_EQ(shown, freshPixels(memo.viewport()));
}

INSTANTIATE_TEST_SUITE_P(Shortcut, MemoOnScreen, shortcutRows(), shortcutRowName);

// The box drawing its rows shows, after every kind of change, what Qt's own
// paint of the whole box shows: its appends at the end spare Qt's layout
// (the lines it added have no layout of Qt's), and anything else it leaves
// to Qt, whatever comes after.
TEST_P(MemoRows, TheBoxShowsWhatQtPaintsAfterEveryKindOfChange) {
    vcl::Memo memo(host(), {"Memo1"});
    QLineEdit elsewhere(host());
    ASSERT_TRUE(showAsInTheWindow(memo, elsewhere));
    QScrollBar* rows = memo.verticalScrollBar();
    int record = 0;
    int laidOutByQt = 0;
    int notLaidOut = 0;
    const auto records = [&](int count) {
        for (int i = 0; i < count; ++i) {
            memo.append(monitorRecord(record++));
            if (memo.document()->lastBlock().layout()->lineCount() > 0)
                ++laidOutByQt;
            else
                ++notLaidOut;
        }
    };
    const struct Step {
        const char* name;
        std::function<void()> change;
    } steps[] = {
        {"records into a box not full yet", [&] { records(3); }},
        {"records until it scrolls", [&] { records(8); }},
        {"a burst of records", [&] { records(5); }},
        {"lines of other lengths (some wrap)",
         [&] {
             for (const QString& line : terminalLines)
                 memo.append(line);
         }},
        {"records after them", [&] { records(12); }},
        {"an empty line and a record",
         [&] {
             memo.append("");
             records(1);
         }},
        {"a line of other characters", [&] { memo.append(QString::fromUtf8("café °C")); }},
        {"records after it", [&] { records(10); }},
        {"scrolled up by the operator, then records",
         [&] {
             rows->setValue(rows->value() - 3);
             records(2);
         }},
        {"scrolled back down, then records",
         [&] {
             rows->setValue(rows->maximum());
             records(3);
         }},
        {"selected by the operator, then records",
         [&] {
             QTextCursor some(memo.document()->lastBlock());
             some.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
             memo.setTextCursor(some);
             records(2);
             QTextCursor end(memo.document());
             end.movePosition(QTextCursor::End);
             memo.setTextCursor(end);
             rows->setValue(rows->maximum());
         }},
        {"cleared by the row rule, then records",
         [&] {
             memo.clearLines();
             records(9);
         }},
        {"narrower (records wrap), back at the end, then records",
         [&] {
             memo.resize(120, memo.height());
             rows->setValue(rows->maximum());
             records(4);
         }},
        {"wider again, back at the end, then records",
         [&] {
             memo.resize(170, memo.height());
             rows->setValue(rows->maximum());
             records(12);
         }},
        {"a smaller font, back at the end, then records",
         [&] {
             vcl::setFont(&memo, "Liberation Sans", 7, false);
             rows->setValue(rows->maximum());
             records(14);
         }},
        // Last: on a window system, a window that is never active keeps
        // Qt's cursor on after keys, and the box leaves its appends to Qt.
        {"typed into with the focus, then records",
         [&] {
             memo.setFocus();
             type(&memo, "ab");
             records(2);
             elsewhere.setFocus();
             rows->setValue(rows->maximum());
         }},
        {"records after the focus went", [&] { records(6); }},
    };
    for (const Step& step : steps) {
        step.change();
        // Repaints are posted events: a few passes of the loop take them all.
        for (int pass = 0; pass < 3; ++pass)
            QCoreApplication::processEvents();
        const QImage shown = onScreenPixels(memo.viewport());
        ASSERT_FALSE(shown.isNull()) << "no raster backing store to read";
        EXPECT_EQ(shown, qtPixels(memo.viewport())) << step.name;
        EXPECT_EQ(memo.lineCount(), rowsShown(memo)) << step.name;
    }
    // On, the records appended to a box that shows its end, below lines of
    // one row each, went in without Qt's layout; off, none. (Where the
    // system has no such font, as Wine's test prefix has none, the one
    // standing in may be too wide for a record to fit in a row.)
    if (!GetParam()) {
        EXPECT_EQ(notLaidOut, 0);
    } else if (QFontInfo(memo.font()).family() == "Liberation Sans") {
        EXPECT_GT(notLaidOut, laidOutByQt);
    }
}

INSTANTIATE_TEST_SUITE_P(Shortcut, MemoRows, shortcutRows(), shortcutRowName);

TEST_F(Memo, TypingIntoTheMemoIsCounted) {
    vcl::Memo memo(host(), {});
    memo.resize(152, 108);
    EXPECT_EQ(memo.lineCount(), 0);
    type(&memo, "ab");
    EXPECT_EQ(memo.lines(), QStringList({"ab"}));
    EXPECT_EQ(memo.lineCount(), 1);
    key(&memo, Qt::Key_Return, "\r");
    EXPECT_EQ(memo.lineCount(), 2);
}

// ---------------------------------------------------------------- Image

TEST_F(Image, PaintsStretchedOrOneToOneFromTheTopLeft) {
    vcl::Image image(host());
    image.setGeometry(0, 0, 40, 40);
    QImage picture(10, 10, QImage::Format_RGB32);
    picture.fill(Qt::red);
    image.setPicture(picture);
    const auto pixel = [&](int x, int y) { return image.grab().toImage().pixelColor(x, y); };
    EXPECT_EQ(pixel(5, 5), QColor(Qt::red));
    EXPECT_NE(pixel(30, 30), QColor(Qt::red));
    image.setStretch(true);
    EXPECT_EQ(pixel(30, 30), QColor(Qt::red));
}

TEST_F(Image, DrawingIntoThePictureIsShownAfterChanged) {
    vcl::Image image(host());
    image.setGeometry(0, 0, 40, 40);
    image.setPicture(QImage(40, 40, QImage::Format_RGB32));
    image.picture().fill(Qt::black);
    PaintCounter counter;
    image.installEventFilter(&counter);
    image.show();
    ASSERT_TRUE(pumpUntil([&] { return counter.paints > 0; }));
    vcl::processMessages();
    const int before = counter.paints;
    image.picture().setPixel(3, 3, qRgb(0, 0, 255));
    image.changed();
    EXPECT_TRUE(pumpUntil([&] { return counter.paints > before; }));
    EXPECT_EQ(image.grab().toImage().pixelColor(3, 3), QColor(0, 0, 255));
}

// A picture that paints every pixel of the control spares the parent a
// repaint beneath it; one that leaves pixels uncovered or transparent lets
// the parent show there.
TEST_F(Image, ParentShowsOnlyWhereThePictureLeavesItVisible) {
    const QColor green(0, 160, 0);
    QImage clear(40, 40, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    QImage solid(40, 40, QImage::Format_RGB32);
    solid.fill(Qt::red);
    const struct {
        const char* name;
        QImage picture;
        bool stretch;
        QColor atCorner; // the control's far corner in a picture of the parent
        bool parentSpared;
    } cases[] = {
        {"solid, covering", solid, false, Qt::red, true},
        {"solid, smaller", solid.copy(0, 0, 10, 10), false, green, false},
        {"solid, smaller stretched", solid.copy(0, 0, 10, 10), true, Qt::red, true},
        {"transparent", clear, false, green, false},
        {"none", QImage(), false, green, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget parent(host());
        parent.setGeometry(0, 0, 60, 60);
        QPalette palette = parent.palette();
        palette.setColor(QPalette::Window, green);
        parent.setPalette(palette);
        parent.setAutoFillBackground(true);
        vcl::Image image(&parent);
        image.setGeometry(10, 10, 40, 40);
        image.setStretch(c.stretch);
        image.setPicture(c.picture);
        PaintCounter parentPaints;
        parent.installEventFilter(&parentPaints);
        parent.show();
        ASSERT_TRUE(pumpUntil([&] { return parentPaints.paints > 0; }));
        vcl::processMessages();

        EXPECT_EQ(parent.grab().toImage().pixelColor(48, 48), c.atCorner);
        // A change of a strip repaints the parent beneath it only where the
        // picture does not cover it.
        PaintCounter imagePaints;
        image.installEventFilter(&imagePaints);
        const int before = parentPaints.paints;
        image.changed(QRect(30, 30, 5, 5));
        ASSERT_TRUE(pumpUntil([&] { return imagePaints.paints > 0; }));
        EXPECT_EQ(parentPaints.paints == before, c.parentSpared);
    }
}

TEST_F(Image, ClickFires) {
    vcl::Image image(host());
    image.setGeometry(0, 0, 40, 40);
    Counter clicks;
    image.OnClick = clicks.handler();
    click(&image);
    EXPECT_EQ(clicks.count, 1);
}

// ---------------------------------------------------------------- Panel and GroupBox

TEST_F(Panel, BevelsTakeTheirWidthAndDrawLightAndDarkEdges) {
    const struct {
        vcl::Bevel outer, inner;
        int width, taken;
    } cases[] = {
        {vcl::Bevel::Lowered, vcl::Bevel::Lowered, 1, 2},
        {vcl::Bevel::Raised, vcl::Bevel::Lowered, 1, 2},
        {vcl::Bevel::None, vcl::Bevel::Raised, 3, 3},
        {vcl::Bevel::None, vcl::Bevel::None, 1, 0},
    };
    for (const auto& c : cases) {
        vcl::Panel panel(host(), c.outer, c.inner, c.width);
        EXPECT_EQ(panel.bevelWidth(), c.taken);
    }

    vcl::Panel panel(host(), vcl::Bevel::Raised, vcl::Bevel::Lowered, 1);
    panel.setGeometry(0, 0, 40, 20);
    const QImage shot = panel.grab().toImage();
    const QRgb light = panel.palette().color(QPalette::Light).rgb();
    const QRgb dark = panel.palette().color(QPalette::Dark).rgb();
    EXPECT_EQ(shot.pixel(0, 0), light); // raised outer bevel
    EXPECT_EQ(shot.pixel(39, 19), dark);
    EXPECT_EQ(shot.pixel(1, 1), dark); // lowered inner bevel
    EXPECT_EQ(shot.pixel(38, 18), light);
    EXPECT_EQ(shot.pixel(20, 10), panel.palette().color(QPalette::Button).rgb());
}

TEST_F(Panel, AFlatGroupBoxHasOnePlainLineA3DOneAnEtchedFrame) {
    for (const bool flat : {true, false}) {
        vcl::GroupBox box(host(), "Other", flat);
        box.setAutoFillBackground(true);
        box.setGeometry(0, 0, 100, 60);
        const QImage shot = box.grab().toImage();
        const QPalette& p = box.palette();
        EXPECT_EQ(shot.pixel(0, 40), p.color(QPalette::Dark).rgb()) << flat;
        EXPECT_EQ(shot.pixel(1, 40),
                  flat ? p.color(QPalette::Window).rgb() : p.color(QPalette::Light).rgb())
            << flat;
        EXPECT_EQ(shot.pixel(50, 40), p.color(QPalette::Window).rgb()) << flat;
    }
}

// ---------------------------------------------------------------- setFont

TEST_F(Font, SetsWhatIsGivenAndKeepsTheRest) {
    vcl::Label label(host(), "Threshhold");
    vcl::setFont(&label, "Liberation Sans", 10, true, QColor(0, 128, 128));
    EXPECT_EQ(label.font().family(), "Liberation Sans");
    EXPECT_EQ(label.font().pointSize(), 10);
    EXPECT_TRUE(label.font().bold());
    EXPECT_EQ(label.fontColor(), QColor(0, 128, 128));
    EXPECT_EQ(label.palette().color(QPalette::Text), QColor(0, 128, 128));
    EXPECT_EQ(label.palette().color(QPalette::ButtonText), QColor(0, 128, 128));

    vcl::setFont(&label, {}, 0, false); // family, size and colour kept
    EXPECT_EQ(label.font().family(), "Liberation Sans");
    EXPECT_EQ(label.font().pointSize(), 10);
    EXPECT_FALSE(label.font().bold());
    EXPECT_EQ(label.fontColor(), QColor(0, 128, 128));
}
