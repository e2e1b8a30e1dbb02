#include "vcl/Controls.h"

#include "vcl/Glyphs.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <utility>

namespace vcl {

namespace {

// Qt's text drawing rewrites line breaks, carriage returns, tabs and the
// length-variant mark before laying a string out, and a line or paragraph
// separator starts a new line: a caption with any of them is not the one
// line the label lays out itself.
bool isOneLine(const QString& caption) {
    return std::none_of(caption.begin(), caption.end(), [](QChar c) {
        return c == u'\n' || c == u'\r' || c == u'\t' || c == QChar(0x9c) ||
               c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    });
}

// The width Qt's text drawing lays one line out at when it does not wrap.
constexpr qreal unwrappedWidth = 0x01000000;

// How far from the left of |room| a run |width| wide starts with the visual
// alignment |flags|.
qreal alignedX(qreal room, qreal width, int flags) {
    if (flags & Qt::AlignRight) return room - width;
    if (flags & Qt::AlignHCenter) return (room - width) / 2;
    return 0;
}

// Where a line |width| wide, of the height |height| from its ascent to its
// descent, lies when laid out in |r| with the visual alignment |flags|, as
// Qt's text drawing places it.
QRectF lineBounds(qreal width, qreal height, const QRectF& r, int flags) {
    qreal y = 0;
    if (flags & Qt::AlignBottom)
        y = r.height() - height;
    else if (flags & Qt::AlignVCenter)
        y = (r.height() - height) / 2;
    return QRectF(r.x() + alignedX(r.width(), width, flags), r.y() + y, width, height);
}

// The render shortcut as a whole (Label::setPaintsItself). Main thread
// only, like the labels.
bool shortcutOn = true;

// Its glyph part (Label::setDrawsFromGlyphs).
bool glyphsOn = true;

} // namespace

bool Label::setPaintsItself(bool on) {
    return std::exchange(shortcutOn, on);
}

bool Label::setDrawsFromGlyphs(bool on) {
    return std::exchange(glyphsOn, on);
}

Label::Label(QWidget* parent, const QString& caption) : QLabel(parent) {
    // Captions can hold text from the drive: never let it be taken for markup.
    setTextFormat(Qt::PlainText);
    setText(caption);
    fitToCaption();
}

Label::~Label() = default;

void Label::setCaption(const QString& caption) {
    if (text() == caption) return;
    setText(caption);
    fitToCaption();
    emit captionChanged(caption);
}

QColor Label::fontColor() const {
    return palette().color(QPalette::WindowText);
}

void Label::setFontColor(const QColor& color) {
    if (palette().color(QPalette::WindowText) == color) return; // nothing to repaint
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
}

void Label::setAutoSize(bool autoSize) {
    autoSize_ = autoSize;
    fitToCaption();
}

// A caption of plain text that QLabel lays out as the style's item text in
// its contents rectangle less the margin, nothing else: no word wrap, frame,
// indent, buddy (a shortcut) or text control. A label holds one content at a
// time, so a caption means no pixmap, picture or movie.
bool Label::isPlainLine() const {
    const bool selectable =
        textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return !text().isEmpty() && !wordWrap() && indent() < 0 && buddy() == nullptr && !selectable &&
           textFormat() == Qt::PlainText && frameWidth() == 0;
}

// Where QLabel's paint would go through nothing but the style's item text,
// as a plain style draws it: the caption is one line, no style sheet or
// style hint changes the colour or draws a disabled caption twice, and the
// font has no lines of its own to draw.
bool Label::paintsItself() const {
    if (!shortcutOn || !isPlainLine() || !isOneLine(text()) || (alignment() & Qt::AlignJustify) ||
        focusPolicy() != Qt::NoFocus || (textInteractionFlags() & Qt::TextEditable))
        return false;
    const QFont& f = font();
    if (f.underline() || f.overline() || f.strikeOut()) return false;
    // Set on every widget a style sheet applies to, the label's own or one
    // above it, even where it changes nothing.
    if (testAttribute(Qt::WA_StyleSheet)) return false;
    const QStyle* const s = style();
    // Fusion, the style of this platform, draws a disabled caption once in
    // the palette's disabled colour whatever its hints say; another style
    // may etch or dither it, and then QLabel draws it.
    return isEnabled() || qstrcmp(s->metaObject()->className(), "QFusionStyle") == 0 ||
           (!s->styleHint(QStyle::SH_DitherDisabledText, nullptr, this) &&
            !s->styleHint(QStyle::SH_EtchDisabledText, nullptr, this));
}

// Laid out as Qt's text drawing lays out one unwrapped line: left-aligned in
// the caption's own direction, trailing spaces counted, alignment left to
// the offsets worked out at each use. The glyphs stay in the layout.
const QTextLayout& Label::captionLine() const {
    const QString caption = text();
    const int dpi = logicalDpiY();
    if (line_ && line_->text() == caption && lineFont_ == font() && lineDpi_ == dpi) return *line_;
    if (!line_) {
        line_ = std::make_unique<QTextLayout>();
        line_->setCacheEnabled(true); // keeps the shaped glyphs for the repaints
    }
    QTextLayout* const layout = line_.get();
    layout->setFont(QFont(font(), this)); // in the screen's dots per inch, as a painter has it
    layout->setText(caption);             // drops the former caption's layout
    QTextOption option;
    option.setTextDirection(caption.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft);
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    layout->setTextOption(option);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    line.setLineWidth(unwrappedWidth);
    line.setPosition(QPointF(0, 0));
    layout->endLayout();
    lineFont_ = font();
    lineDpi_ = dpi;
    return *line_;
}

// The counters change their digits, not their font: a caption of printable
// ASCII is laid out from its font's glyph table, taken once for the run,
// where a text layout would shape it again for every new caption.
const GlyphTable::Line* Label::captionGlyphs() const {
    if (!glyphsOn) return nullptr;
    const QString caption = text();
    // A font sized in pixels is the same on any screen: no need to ask the
    // screen for its dots per inch (a walk up to the window's screen).
    const int dpi = font().pixelSize() > 0 ? -1 : logicalDpiY();
    if (glyphsDpi_ != dpi || glyphsFont_ != font()) {
        table_ = GlyphTable::of(font(), this);
        glyphsFont_ = font();
        glyphsDpi_ = dpi;
        glyphsCaption_.reset();
    }
    if (!table_) return nullptr;
    if (glyphsCaption_ != caption) {
        glyphsCaption_ = caption;
        glyphsFit_ = table_->layOut(caption, glyphs_);
    }
    return glyphsFit_ ? &glyphs_ : nullptr;
}

int Label::visualFlags() const {
    return int(QStyle::visualAlignment(text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight,
                                       alignment()));
}

QSize Label::sizeHint() const {
    // QLabel works out its minimum size along with its size, three text
    // layouts for each new caption; one line of plain text needs only the
    // one, kept for the repaints. The same sum as QLabel's for that case;
    // any other case is its. An empty caption is sized by QLabel as a
    // label without text.
    if (!shortcutOn || minimumWidth() > 0 || !isPlainLine()) return QLabel::sizeHint();
    ensurePolished();
    const QString caption = text();
    const int extra = 2 * margin();
    const QMargins around = contentsMargins();
    const int flags = visualFlags() & ~(Qt::AlignVCenter | Qt::AlignHCenter);
    const int width = 2000 - extra - around.left() - around.right();
    const QRectF room(0, 0, width, 2000);
    QRect bounds;
    if (!isOneLine(caption) || (flags & Qt::AlignJustify)) {
        bounds = fontMetrics().boundingRect(0, 0, width, 2000, flags, caption);
    } else if (const GlyphTable::Line* glyphs = captionGlyphs()) {
        // The counters change their digits, which are as wide as each
        // other: a caption as wide as the one sized last takes its size,
        // while nothing else it depends on has changed since.
        const Sized key{glyphs->natural, table_.get(),  margin(),
                        alignment(),     minimumSize(), sizeGeneration_};
        if (sized_ && sized_->same(key)) return sized_->size;
        // The size of a new width is this sum: the caption is not laid out.
        bounds = lineBounds(qreal(glyphs->natural) / GlyphTable::unit,
                            table_->ascent() + table_->descent(), room, flags)
                     .toAlignedRect();
        sized_ = key;
        sized_->size = QSize(bounds.width() + extra + around.left() + around.right(),
                             bounds.height() + extra + around.top() + around.bottom())
                           .expandedTo(minimumSize());
        return sized_->size;
    } else {
        const QTextLine line = captionLine().lineAt(0);
        bounds = lineBounds(line.naturalTextWidth(), line.ascent() + line.descent(), room, flags)
                     .toAlignedRect();
    }
    return QSize(bounds.width() + extra + around.left() + around.right(),
                 bounds.height() + extra + around.top() + around.bottom())
        .expandedTo(minimumSize());
}

void Label::paintEvent(QPaintEvent* event) {
    if (!paintsItself()) {
        QLabel::paintEvent(event);
        return;
    }
    // The item text's rectangle: the contents less the margin, aligned
    // visually for the caption's direction; clipped to it only where the
    // line does not fit, as the style's drawing does.
    const int m = margin();
    const QRectF r(contentsRect().adjusted(m, m, -m, -m));
    const int flags = visualFlags();
    const GlyphTable::Line* const glyphs = captionGlyphs();
    QTextLine line;
    qreal width = 0;
    qreal height = 0;
    if (glyphs) {
        width = qreal(glyphs->natural) / GlyphTable::unit;
        height = table_->ascent() + table_->descent();
    } else {
        line = captionLine().lineAt(0);
        width = line.naturalTextWidth();
        height = line.ascent() + line.descent();
    }
    const QRectF bounds = lineBounds(width, height, r, flags);
    QPainter painter(this);
    if (!r.contains(bounds)) painter.setClipRect(r, Qt::IntersectClip);
    painter.setPen(QPen(palette().brush(foregroundRole()), 1));
    if (!glyphs) {
        // The line is placed by its advance, not its bounds: trailing spaces
        // are in both.
        line.draw(&painter, QPointF(r.x() + alignedX(r.width(), line.horizontalAdvance(), flags),
                                    bounds.y()));
        return;
    }
    table_->draw(painter, captionOrigin(*glyphs), *glyphs);
}

// The pen position the label draws |glyphs| from: where QTextLine::draw puts
// the glyphs of the same line, its origin cut to Qt's fixed point (toward
// zero), then its ascent down to the baseline.
QPointF Label::captionOrigin(const GlyphTable::Line& glyphs) const {
    const int m = margin();
    const QRectF r(contentsRect().adjusted(m, m, -m, -m));
    const int flags = visualFlags();
    const QRectF bounds = lineBounds(qreal(glyphs.natural) / GlyphTable::unit,
                                     table_->ascent() + table_->descent(), r, flags);
    // Placed by its advance, not its bounds: trailing spaces are in both.
    const qreal x = r.x() + alignedX(r.width(), qreal(glyphs.advance) / GlyphTable::unit, flags);
    const auto cut = [](qreal v) { return GlyphTable::Fixed(int(v * GlyphTable::unit)); };
    return QPointF(qreal(cut(x)) / GlyphTable::unit,
                   qreal(cut(bounds.y()) + table_->ascentFixed()) / GlyphTable::unit);
}

void Label::fitToCaption() {
    if (!autoSize_) return;
    // Keeps the top-left corner: the label grows to the right and down.
    resize(sizeHint());
}

void Label::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) fitToCaption();
}

bool Label::event(QEvent* event) {
    switch (event->type()) {
    // What a caption's size depends on besides its width, margin,
    // alignment and minimum size, and the font's table.
    case QEvent::ContentsRectChange:
    case QEvent::StyleChange:
    case QEvent::FontChange:
    case QEvent::Polish:
    case QEvent::LayoutDirectionChange:
        ++sizeGeneration_;
        break;
    default:
        break;
    }
    return QLabel::event(event);
}

void Label::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void Label::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    pressed_ = false;
    QLabel::mouseReleaseEvent(event);
    if (click) fire(OnClick, this);
}

} // namespace vcl
