#include "vcl/Controls.h"

#include "vcl/Glyphs.h"

#include <QAbstractTextDocumentLayout>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>
#include <utility>

namespace vcl {

namespace {

// The render shortcut as a whole (Memo::setAsksForLess). Main thread only,
// like the memos.
bool shortcutOn = true;

// The box drawing its rows (Memo::setDrawsItsRows).
bool rowsOn = true;

// The document options under which Qt lays a line out as the glyph table
// does: left-aligned, its own metrics (not the design's), nothing shown for
// spaces or separators.
bool plainOption(const QTextOption& option) {
    const Qt::Alignment across = option.alignment() & Qt::AlignHorizontal_Mask;
    return !option.useDesignMetrics() && option.flags() == QTextOption::Flags() &&
           (across == Qt::AlignLeft || across == Qt::Alignment());
}

} // namespace

// What the box knows of one line, valid for the block's revision, the width
// and the font.
class Memo::RowCache : public QTextBlockUserData {
public:
    int revision = -1;
    qreal width = -1;
    int generation = -1;
    int rows = -1;   // -1: not counted yet
    int ownRow = -1; // one row drawn from the glyph table: 1 or 0; -1: not known yet
};

bool Memo::setAsksForLess(bool on) {
    return std::exchange(shortcutOn, on);
}

bool Memo::setDrawsItsRows(bool on) {
    return std::exchange(rowsOn, on);
}

Memo::Memo(QWidget* parent, const QStringList& lines) : QPlainTextEdit(parent) {
    // A multi-line box lets Tab move the focus on unless it is told to want
    // tabs, which this one is not.
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    blank_ = true;
    // Edits of any other kind (typed, pasted, undone) make the running row
    // count stale. Only this document is watched; with another one set, the
    // rows are summed afresh on every count.
    watched_ = document();
    connect(watched_, &QTextDocument::contentsChange, this, [this] {
        if (!appending_) countValid_ = false;
    });
    // The box paints its own background (paintEvent): every pixel of a paint
    // is the box's own.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    for (const QString& line : lines)
        append(line);
}

void Memo::append(const QString& line) {
    const qreal width = wrapWidth();
    const bool counted = countCurrent(width);
    const int blocksBefore = document()->blockCount();
    const bool wasBlank = blank_ && document()->isEmpty();
    blank_ = false;
    appending_ = true;
    if (wasBlank) {
        // The one empty block of an empty document becomes the first line.
        if (!line.isEmpty()) appendAtEnd(line, 0);
    } else if (document()->isEmpty()) {
        // appendPlainText adds no block to an empty document, but here the
        // empty block is a line already: the new one goes below it.
        QTextCursor cursor(document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertBlock();
        cursor.insertText(line);
    } else {
        appendAtEnd(line, blocksBefore);
    }
    appending_ = false;
    if (!counted) return;
    if (wasBlank) {
        // The first block changed rather than a block being added.
        countValid_ = false;
        return;
    }
    // The lines this added: one, or more for text that holds line breaks.
    for (QTextBlock b = document()->lastBlock(); b.isValid() && b.blockNumber() >= blocksBefore;
         b = b.previous())
        rows_ += rowsOf(b, width);
}

// Qt repaints the line above a new one as well (the insertion starts at the
// end of that line, though it does not change how the line looks), and the
// row above that one where the two touch: three lines drawn per line
// appended, where the scroll has already moved the old rows into place. So
// while nothing but the new lines can look different, the layout's repaint
// requests are held back during the append and only the new lines' rows are
// asked for. The box then paints every pixel of what Qt asks for: a backing
// store scrolled on the window server (X11) keeps stale pixels in its own
// copy, and sends any part of the region the paint left alone to the screen
// as it was before the scroll.
void Memo::appendAtEnd(const QString& line, int firstNew) {
    if (firstNew > 0 && appendOwnWay(line)) return;
    // Switched off, or with the focus (the cursor), a selection or marked
    // lines (the line above may change its look as well): Qt repaints what
    // it sees fit.
    if (!shortcutOn || !isVisible() || hasFocus() || textCursor().hasSelection() ||
        !extraSelections().isEmpty()) {
        newRows_ = QRect();
        appendPlainText(line);
        return;
    }
    // Where the last line is drawn, to tell how far the append scrolled.
    const QTextBlock last = document()->lastBlock();
    const auto topOf = [this](const QTextBlock& block) {
        return blockBoundingGeometry(block).translated(contentOffset()).top();
    };
    const qreal lastTop = topOf(last);
    const QRect cursorWas = cursorMayShow_ ? cursorRect() : QRect();
    // A second append before the paint scrolls the rows the first one asked
    // for: the paint then draws what Qt asks as it would.
    const bool paintPending = !newRows_.isNull();
    newRows_ = QRect();
    {
        // The append adjusts the scroll range and scrolls by itself; the
        // layout's signals only ask for repaints.
        const QSignalBlocker quiet(document()->documentLayout());
        appendPlainText(line);
    }
    // A cursor at the end moves along with the append: where it was, moved
    // by the scroll, is drawn afresh.
    if (!cursorWas.isNull()) {
        const int moved = int(std::floor(topOf(last) - lastTop));
        viewport()->update(cursorWas.translated(0, moved).adjusted(-2, -2, 2, 2));
    }
    const QTextBlock fresh = document()->findBlockByNumber(firstNew);
    if (!fresh.isValid()) {
        viewport()->update();
        return;
    }
    const QRect view = viewport()->rect();
    const qreal freshTop = topOf(fresh);
    // The new lines start on a pixel row of their own, and no glyph of them
    // reaches above it nor one of the line above into it: only the new lines
    // need drawing. Otherwise from the row above (where a glyph may reach).
    const bool ownRows = freshTop == std::floor(freshTop) && cursorWas.isNull() && !paintPending &&
                         inkWithinRows(fresh.previous(), document()->lastBlock());
    const int top = int(std::floor(freshTop)) - (ownRows ? 0 : 1);
    if (top > view.bottom()) return;
    const QRect rows(view.left(), top, view.width(), view.bottom() - top + 1);
    if (ownRows) newRows_ = rows;
    viewport()->update(rows);
}

// The view Qt settles on after an append to a box that showed its end, where
// the last lines are each one row of the glyph table: as many of them as
// the box has room for (a row fits while its bottom and the document margin
// below the last one stay above the viewport's bottom pixel row and the
// margin), the first at the top; or all from the first at the document
// margin when they fit. Found without laying a line out.
Memo::EndView Memo::endView(const GlyphTable& table, qreal width) const {
    const QTextDocument* doc = document();
    const qreal margin = doc->documentMargin();
    const int fit = int(std::floor((viewport()->height() - 2 * margin - 1) / table.rowHeight()));
    if (fit < 1) return {};
    // The row above the first one shown too: with rows of other heights
    // above, Qt may start the view inside a line of several rows.
    int checked = 0;
    for (QTextBlock b = doc->lastBlock(); b.isValid() && checked <= fit; b = b.previous()) {
        if (!b.isVisible() || !ownRow(b, width)) return {};
        ++checked;
    }
    const int count = doc->blockCount();
    if (count <= fit) return {true, 0, margin, count};
    return {true, count - fit, 0, fit};
}

// An append as Qt's appendPlainText makes it to a box that shows its end,
// without Qt's layout: Qt lays the new line and the one above out again
// (shaping their text), only to learn that the new one takes one row. The
// line goes into the document as Qt puts it there, with the layout's repaint
// and size signals held back; the scroll bar and the top line are set through
// Qt's own scrolling code while the viewport's updates are off, so that Qt
// records the new top line without measuring the lines on its way (it does
// only to scroll the pixels); the box then scrolls the pixels by the rows the
// view moved and asks for the new row, which it paints itself (paintOwnWay).
// Qt's state is then what its own append leaves. False, with nothing done,
// where Qt's view or the line is anything else.
bool Memo::appendOwnWay(const QString& line) {
    noteLayoutKey();
    QTextDocument* doc = document();
    QScrollBar* bar = verticalScrollBar();
    if (!rowsOn || !isVisible() || !viewport()->updatesEnabled() || hasFocus() || cursorMayShow_ ||
        textCursor().hasSelection() || !extraSelections().isEmpty() || centerOnScroll() ||
        lineWrapMode() != QPlainTextEdit::WidgetWidth || isRightToLeft() || doc != watched_ ||
        doc->maximumBlockCount() > 0 || !plainOption(doc->defaultTextOption()) ||
        horizontalScrollBar()->value() != 0 ||
        doc->documentMargin() != std::floor(doc->documentMargin()))
        return false;
    const GlyphTable* table = glyphTable();
    const qreal width = wrapWidth();
    if (!table || table->rowHeight() <= 0 || !fitsOwnRow(line, width)) return false;
    const EndView before = endView(*table, width);
    if (!before.valid || firstVisibleBlock().blockNumber() != before.top ||
        contentOffset() != QPointF(0, before.offsetY) || bar->value() != bar->maximum() ||
        bar->maximum() != doc->lineCount() - before.rows)
        return false;
    const int lastBefore = doc->blockCount() - 1;
    {
        const QSignalBlocker quiet(doc->documentLayout());
        const QTextCursor shown = textCursor();
        QTextCursor end(doc);
        end.beginEditBlock();
        end.movePosition(QTextCursor::End);
        end.insertBlock(shown.blockFormat(), shown.charFormat());
        end.insertText(line);
        end.endEditBlock();
    }
    // Known to be one row of the table: no need to lay it out from it again.
    RowCache* const fresh = rowCache(doc->lastBlock(), width);
    fresh->ownRow = 1;
    fresh->rows = 1;
    const EndView after = endView(*table, width);
    const int top = doc->lineCount() - after.rows;
    viewport()->setAttribute(Qt::WA_UpdatesDisabled, true);
    bar->setRange(0, top);
    bar->setPageStep(after.rows);
    bar->setValue(top);
    viewport()->setAttribute(Qt::WA_UpdatesDisabled, false);
    const int h = table->rowHeight();
    if (!after.valid || firstVisibleBlock().blockNumber() != after.top ||
        contentOffset() != QPointF(0, after.offsetY)) {
        // Not the view foreseen: everything is drawn afresh where Qt has it.
        viewport()->update();
        return true;
    }
    const qreal wasAt = before.offsetY + (lastBefore - before.top) * h;
    const qreal isAt = after.offsetY + (lastBefore - after.top) * h;
    if (isAt != wasAt) viewport()->scroll(0, int(isAt - wasAt));
    viewport()->update(QRect(0, int(isAt) + h, viewport()->width(), h));
    return true;
}

// Paints what QPlainTextEdit::paintEvent paints, where every line it would
// draw is one row of the glyph table: the same lines, each as one glyph run
// at the place Qt draws its glyphs, with Qt's pen and clip. A line whose
// bottom only touches the region from above is left out where its glyphs
// keep their ink within their rows (Qt draws it, to no pixel of the region).
// False, with nothing painted, where anything else is to be drawn (a cursor,
// a selection, a placeholder, a line of several rows or other text).
bool Memo::paintOwnWay(QPaintEvent* event) {
    noteLayoutKey();
    const QTextDocument* doc = document();
    if (!rowsOn || doc != watched_ || isRightToLeft() || backgroundVisible() ||
        (doc->isEmpty() && !placeholderText().isEmpty()) || !plainOption(doc->defaultTextOption()))
        return false;
    const GlyphTable* table = glyphTable();
    if (!table || table->rowHeight() <= 0) return false;
    const QPointF offset = contentOffset();
    if (offset.x() != 0 || offset.y() != std::floor(offset.y())) return false;
    const QAbstractTextDocumentLayout::PaintContext context = getPaintContext();
    if (context.cursorPosition != -1 || !context.selections.isEmpty()) return false;
    const QRect view = viewport()->rect();
    const qreal margin = doc->documentMargin();
    QRect er = event->rect();
    const qreal widest =
        std::max(qreal(view.width()), doc->documentLayout()->documentSize().width());
    er.setRight(std::min(er.right(), int(offset.x() + widest - margin + cursorWidth())));
    const qreal width = wrapWidth();
    const int h = table->rowHeight();
    struct Row {
        QTextBlock block;
        qreal top;
    };
    QVarLengthArray<Row, 16> rows;
    // Every line down to the region's bottom must be one row: the rows of
    // those above it place those in it.
    qreal y = offset.y();
    for (QTextBlock b = firstVisibleBlock(); b.isValid() && y <= er.bottom(); b = b.next()) {
        if (!b.isVisible() || !ownRow(b, width)) return false;
        const qreal height = h + (b.next().isValid() ? 0 : margin);
        if (y + height >= er.top()) {
            if (b.blockFormat().background().style() != Qt::NoBrush) return false;
            if (y + h > er.top() || !inkWithinOwnRow(b.text(), *table)) rows.append({b, y});
        }
        y += height;
        if (y > view.height()) break;
    }
    QPainter painter(viewport());
    // The painter keeps to the region: one fill covers all of it.
    painter.fillRect(event->region().boundingRect(),
                     viewport()->palette().brush(viewport()->backgroundRole()));
    painter.setBrushOrigin(offset);
    painter.setClipRect(er);
    painter.setPen(context.palette.text().color());
    GlyphTable::Line line;
    for (const Row& row : rows) {
        table->layOut(row.block.text(), line);
        // Where QTextLine::draw puts them: the block's top-left, the line's
        // place within the block (the document margin across), the ascent.
        const QPointF origin(offset.x() + margin,
                             row.top + qreal(table->ascentFixed()) / GlyphTable::unit);
        table->draw(painter, origin, line);
    }
    return true;
}

bool Memo::inkWithinOwnRow(const QString& text, const GlyphTable& table) {
    return std::all_of(text.begin(), text.end(),
                       [&](QChar c) { return table.inkWithinRow(c.unicode()); });
}

// Whether a line laid out at this width is one row the glyph table gives:
// its advance, with room for the ink the last glyph may put beyond it (Qt
// wraps a line whose last glyph's ink would cross the width) and a pixel to
// spare, is within the width.
bool Memo::fitsOwnRow(const QString& text, qreal width) const {
    const GlyphTable* table = glyphTable();
    if (!table || table->rowHeight() <= 0) return false;
    if (text.isEmpty()) return table->emptyLikeText();
    const GlyphTable::Fixed advance = table->advanceOf(text);
    return advance >= 0 && advance + table->overhang() + GlyphTable::unit <=
                               GlyphTable::Fixed(std::floor(width * GlyphTable::unit));
}

const GlyphTable* Memo::glyphTable() const {
    // A font sized in pixels is the same on any screen: no need to ask the
    // screen for its dots per inch (a walk up to the window's screen).
    const int dpi = font().pixelSize() > 0 ? -1 : viewport()->logicalDpiY();
    if (tableDpi_ != dpi || tableFont_ != font()) {
        table_ = GlyphTable::of(font(), viewport());
        tableFont_ = font();
        tableDpi_ = dpi;
    }
    return table_.get();
}

// The cache of a line for this width and font, emptied where it was of
// another text, width or font.
// (The callers note a new font or wrap mode first: noteLayoutKey.)
Memo::RowCache* Memo::rowCache(const QTextBlock& block, qreal width) const {
    auto* cache = static_cast<RowCache*>(block.userData());
    if (!cache) {
        cache = new RowCache;
        QTextBlock(block).setUserData(cache); // the block owns it
    }
    if (cache->revision != block.revision() || cache->width != width ||
        cache->generation != layoutGeneration_) {
        cache->revision = block.revision();
        cache->width = width;
        cache->generation = layoutGeneration_;
        cache->rows = -1;
        cache->ownRow = -1;
    }
    return cache;
}

bool Memo::ownRow(const QTextBlock& block, qreal width) const {
    if (!rowsOn) return false;
    RowCache* cache = rowCache(block, width);
    if (cache->ownRow < 0) cache->ownRow = fitsOwnRow(block.text(), width) ? 1 : 0;
    return cache->ownRow == 1;
}

// Whether every line from one block to another, both included, is printable
// ASCII whose ink stays within its rows and leaves each line's top row empty.
bool Memo::inkWithinRows(const QTextBlock& from, const QTextBlock& to) const {
    if (!from.isValid() || !to.isValid()) return false;
    if (!inkKnown_ || font() != inkFont_) {
        inkKnown_ = true;
        inkFont_ = font();
        inkWithin_.reset();
        const QFontMetricsF metrics(font(), viewport());
        for (char16_t c = 0x20; c < 0x7f; ++c) {
            const QRectF ink = metrics.boundingRect(QChar(c));
            // Also none in a line's top row: the paint of new rows alone
            // leaves that row as the background (see paintEvent).
            inkWithin_[c] = ink.top() >= 1 - metrics.ascent() && ink.bottom() <= metrics.descent();
        }
    }
    for (QTextBlock b = from; b.isValid(); b = b.next()) {
        for (const QChar c : b.text())
            if (c.unicode() >= 0x80 || !inkWithin_[c.unicode()]) return false;
        if (b == to) return true;
    }
    return false;
}

void Memo::noteInput(QEvent::Type type) {
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::FocusIn:
        cursorMayShow_ = true;
        break;
    default:
        break;
    }
}

bool Memo::event(QEvent* event) {
    noteInput(event->type());
    return QPlainTextEdit::event(event);
}

bool Memo::viewportEvent(QEvent* event) {
    noteInput(event->type());
    return QPlainTextEdit::viewportEvent(event);
}

void Memo::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    cursorMayShow_ = hasFocus();
}

void Memo::paintEvent(QPaintEvent* event) {
    if (paintOwnWay(event)) {
        newRows_ = QRect();
        return;
    }
    {
        QPainter painter(viewport());
        const QBrush background = viewport()->palette().brush(viewport()->backgroundRole());
        for (const QRect& rect : event->region())
            painter.fillRect(rect, background);
    }
    const QRect rows = std::exchange(newRows_, QRect());
    // Qt draws every line that touches the rectangle of the paint, so also
    // the line just above new rows that start on a row of their own. When the
    // paint is of those rows alone, it is told to start a row lower: the line
    // above no longer touches it, and the first new line, whose top row holds
    // no ink, is drawn from its second row (Qt clips to the rectangle).
    if (!rows.isNull() && rows.height() > 1 && event->rect().top() == rows.top() &&
        (event->region() - rows).isEmpty()) {
        QPaintEvent below(event->rect().adjusted(0, 1, 0, 0));
        QPlainTextEdit::paintEvent(&below);
        return;
    }
    QPlainTextEdit::paintEvent(event);
}

void Memo::clearLines() {
    clear();
    blank_ = true;
    countValid_ = false;
}

QStringList Memo::lines() const {
    QStringList result;
    if (blank_ && document()->isEmpty()) return result;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
        result << b.text();
    return result;
}

int Memo::rowsOf(const QTextBlock& block, qreal width) const {
    // A line of the glyph table that fits is one row, counted without a
    // layout.
    if (ownRow(block, width)) return 1;
    // A shown widget lays the new line of an append out itself, at the width
    // it wraps at (to size its scroll range): those rows are the rows shown,
    // and the line need not be laid out a second time. A line Qt has not laid
    // out, or laid out at another width (not shown yet, a resize not applied
    // yet), is laid out here.
    if (const QTextLayout* shown = block.layout();
        shown && shown->lineCount() > 0 && shown->lineAt(0).width() == width)
        return shown->lineCount();
    RowCache* const cache = rowCache(block, width);
    if (cache->rows >= 0) return cache->rows;
    // Laid out as QPlainTextDocumentLayout does it, so the count matches the rows shown.
    QTextLayout layout(block.text(), font());
    QTextOption option = document()->defaultTextOption();
    option.setWrapMode(wordWrapMode());
    layout.setTextOption(option);
    int rows = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
        ++rows;
    }
    layout.endLayout();
    rows = std::max(rows, 1); // an empty line still takes a row
    cache->rows = rows;
    return rows;
}

qreal Memo::wrapWidth() const {
    // The width the document is wrapped at: the viewport without the
    // document margins. Taken from the widget's own geometry, which is right
    // before the widget is first shown (the viewport is laid out only then).
    const QMargins margins = viewportMargins();
    return std::max<qreal>(1, contentsRect().width() - margins.left() - margins.right() -
                                  2 * document()->documentMargin());
}

// A new font or wrap mode makes what is known of every line stale.
void Memo::noteLayoutKey() const {
    if (font() != layoutFont_ || int(wordWrapMode()) != layoutWrap_) {
        layoutFont_ = font();
        layoutWrap_ = int(wordWrapMode());
        ++layoutGeneration_;
    }
}

// Whether rows_ holds the rows of every line at this width and the current
// font and wrap mode (bumping the generation when those changed).
bool Memo::countCurrent(qreal width) const {
    noteLayoutKey();
    return countValid_ && document() == watched_ && countedWidth_ == width &&
           countedGeneration_ == layoutGeneration_;
}

int Memo::lineCount() const {
    if (blank_ && document()->isEmpty()) return 0;
    const qreal width = wrapWidth();
    if (!countCurrent(width)) {
        rows_ = 0;
        for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
            rows_ += rowsOf(b, width);
        countValid_ = true;
        countedWidth_ = width;
        countedGeneration_ = layoutGeneration_;
    }
    return rows_;
}

} // namespace vcl
