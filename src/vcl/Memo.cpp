#include "vcl/Controls.h"

#include <QAbstractTextDocumentLayout>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>
#include <utility>

namespace vcl {

namespace {

// Rows of one line, valid for the block's revision, the width and the font.
class RowCache : public QTextBlockUserData {
public:
    int revision = -1;
    qreal width = -1;
    int generation = -1;
    int rows = 0;
};

// The render shortcut as a whole (Memo::setAsksForLess). Main thread only,
// like the memos.
bool shortcutOn = true;

} // namespace

bool Memo::setAsksForLess(bool on) {
    return std::exchange(shortcutOn, on);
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
    // A shown widget lays the new line of an append out itself, at the width
    // it wraps at (to size its scroll range): those rows are the rows shown,
    // and the line need not be laid out a second time. A line Qt has not laid
    // out, or laid out at another width (not shown yet, a resize not applied
    // yet), is laid out here.
    if (const QTextLayout* shown = block.layout();
        shown && shown->lineCount() > 0 && shown->lineAt(0).width() == width)
        return shown->lineCount();
    auto* cache = static_cast<RowCache*>(block.userData());
    if (cache && cache->revision == block.revision() && cache->width == width &&
        cache->generation == layoutGeneration_)
        return cache->rows;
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
    if (!cache) {
        cache = new RowCache;
        QTextBlock(block).setUserData(cache); // the block owns it
    }
    cache->revision = block.revision();
    cache->width = width;
    cache->generation = layoutGeneration_;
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

// Whether rows_ holds the rows of every line at this width and the current
// font and wrap mode (bumping the generation when those changed).
bool Memo::countCurrent(qreal width) const {
    if (font() != layoutFont_ || int(wordWrapMode()) != layoutWrap_) {
        layoutFont_ = font();
        layoutWrap_ = int(wordWrapMode());
        ++layoutGeneration_;
    }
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
