#include "vcl/Controls.h"

#include "vcl/Application.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPicture>
#include <QPointer>
#include <QStyle>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <utility>

namespace vcl {

namespace {

// Focus that leaves because the window was deactivated or a popup opened is
// not the operator leaving the field: it comes back to the same control.
bool leavesTheControl(const QFocusEvent* event) {
    return event->reason() != Qt::ActiveWindowFocusReason &&
           event->reason() != Qt::PopupFocusReason;
}

} // namespace

// ---------------------------------------------------------------- Label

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

// Where |line| lies when laid out in |r| with the visual alignment |flags|,
// as Qt's text drawing places it.
QRectF lineBounds(const QTextLine& line, const QRectF& r, int flags) {
    const qreal width = line.naturalTextWidth();
    const qreal height = line.ascent() + line.descent();
    qreal y = 0;
    if (flags & Qt::AlignBottom)
        y = r.height() - height;
    else if (flags & Qt::AlignVCenter)
        y = (r.height() - height) / 2;
    return QRectF(r.x() + alignedX(r.width(), width, flags), r.y() + y, width, height);
}

} // namespace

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
    if (!isPlainLine() || !isOneLine(text()) || (alignment() & Qt::AlignJustify) ||
        focusPolicy() != Qt::NoFocus || (textInteractionFlags() & Qt::TextEditable))
        return false;
    const QFont& f = font();
    if (f.underline() || f.overline() || f.strikeOut()) return false;
    const QStyle* const s = style();
    if (s->inherits("QStyleSheetStyle")) return false;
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
    if (minimumWidth() > 0 || !isPlainLine()) return QLabel::sizeHint();
    ensurePolished();
    const QString caption = text();
    const int extra = 2 * margin();
    const QMargins around = contentsMargins();
    const int flags = visualFlags() & ~(Qt::AlignVCenter | Qt::AlignHCenter);
    const int width = 2000 - extra - around.left() - around.right();
    const QRect bounds =
        isOneLine(caption) && !(flags & Qt::AlignJustify)
            ? lineBounds(captionLine().lineAt(0), QRectF(0, 0, width, 2000), flags).toAlignedRect()
            : fontMetrics().boundingRect(0, 0, width, 2000, flags, caption);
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
    const QTextLine line = captionLine().lineAt(0);
    const QRectF bounds = lineBounds(line, r, flags);
    // The line is placed by its advance, not its bounds: trailing spaces
    // are in both.
    const qreal x = r.x() + alignedX(r.width(), line.horizontalAdvance(), flags);
    QPainter painter(this);
    if (!r.contains(bounds)) painter.setClipRect(r, Qt::IntersectClip);
    painter.setPen(QPen(palette().brush(foregroundRole()), 1));
    line.draw(&painter, QPointF(x, bounds.y()));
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

// ---------------------------------------------------------------- buttons

Button::Button(QWidget* parent, const QString& caption) : QPushButton(caption, parent) {
    connect(this, &QAbstractButton::clicked, this, [this] { fire(OnClick, this); });
}

SpeedButton::SpeedButton(QWidget* parent, const QString& caption) : QToolButton(parent) {
    setText(caption);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    // A speed button never takes the focus from the field the operator works in.
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractButton::clicked, this, [this] { fire(OnClick, this); });
}

// ---------------------------------------------------------------- Edit

Edit::Edit(QWidget* parent, const QString& text) : QLineEdit(text, parent) {
    // textChanged comes for typing and for code, never for the same text.
    connect(this, &QLineEdit::textChanged, this, [this] { fire(OnChange, this); });
}

void Edit::setText(const QString& text) {
    // QLineEdit::setText with the same text would still move the cursor and
    // reset undo and the modified flag.
    if (this->text() == text) return;
    QLineEdit::setText(text);
}

void Edit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (!leavesTheControl(event)) return;
    fire(OnExit, this);
    guarded([this] { doExit(); });
}

// ---------------------------------------------------------------- SpinEdit

SpinEdit::SpinEdit(QWidget* parent, int minValue, int maxValue, int value)
    : QAbstractSpinBox(parent), min_(minValue), max_(maxValue) {
    setText(QString::number(clamped(value)));
    connect(lineEdit(), &QLineEdit::textChanged, this, [this] { fire(OnChange, this); });
}

int SpinEdit::clamped(long long value) const {
    if (min_ != max_) value = std::clamp<long long>(value, std::min(min_, max_), max_);
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

bool SpinEdit::readInteger(int& value) const {
    const QString t = text();
    qsizetype i = 0;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) ++i;
    if (i == t.size()) return false;
    for (qsizetype k = i; k < t.size(); ++k) {
        if (t[k] < u'0' || t[k] > u'9') return false;
    }
    bool ok = false;
    const int v = t.toInt(&ok, 10);
    if (ok) value = v; // beyond the int range is no integer either
    return ok;
}

int SpinEdit::value() const {
    int v = min_;
    readInteger(v);
    return v;
}

void SpinEdit::setValue(int value) {
    setText(QString::number(clamped(value)));
}

QString SpinEdit::text() const {
    return lineEdit()->text();
}

void SpinEdit::setText(const QString& text) {
    if (lineEdit()->text() == text) return;
    lineEdit()->setText(text);
}

void SpinEdit::stepBy(int steps) {
    // From the value read (the minimum for a text that is no integer), clamped.
    setText(QString::number(clamped(static_cast<long long>(value()) + steps)));
}

QAbstractSpinBox::StepEnabled SpinEdit::stepEnabled() const {
    if (isReadOnly()) return StepNone;
    return StepUpEnabled | StepDownEnabled;
}

bool SpinEdit::allowedText(const QString& typed) const {
    const QString separator = locale().decimalPoint();
    for (const QChar c : typed) {
        if (c != u'+' && c != u'-' && (c < u'0' || c > u'9') && QString(c) != separator)
            return false;
    }
    return true;
}

void SpinEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        beep();
        event->accept();
        return;
    }
    // Keys without a printable character (arrows, Home, Backspace, Delete)
    // and shortcuts (Ctrl+V pastes, taken whole) go to the spin box as usual.
    const QString typed = event->text();
    const bool printable = !typed.isEmpty() && typed.at(0) >= u' ' && typed.at(0) != QChar(0x7f);
    const bool shortcut = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    if (printable && !shortcut && !allowedText(typed)) {
        beep();
        event->accept();
        return;
    }
    QAbstractSpinBox::keyPressEvent(event);
}

bool SpinEdit::event(QEvent* event) {
    // Text composed by an input method is typed text too; QAbstractSpinBox
    // hands it to its line edit directly, past keyPressEvent.
    if (event->type() == QEvent::InputMethod) {
        auto* input = static_cast<QInputMethodEvent*>(event);
        if (!allowedText(input->commitString())) {
            beep();
            QInputMethodEvent withoutCommit(input->preeditString(), input->attributes());
            return QAbstractSpinBox::event(&withoutCommit);
        }
    }
    return QAbstractSpinBox::event(event);
}

void SpinEdit::focusOutEvent(QFocusEvent* event) {
    QAbstractSpinBox::focusOutEvent(event);
    if (!leavesTheControl(event)) return;
    // Only an integer outside the range is mended; any other text stays.
    const int v = value();
    if (clamped(v) != v) setValue(v);
}

// ---------------------------------------------------------------- CheckBox

CheckBox::CheckBox(QWidget* parent, const QString& caption, bool checked)
    : QCheckBox(caption, parent) {
    QCheckBox::setChecked(checked);
    // stateChanged comes for the operator and for code, never for no change;
    // clicked would miss code.
    connect(this, &QCheckBox::stateChanged, this, [this] { fire(OnClick, this); });
}

void CheckBox::setChecked(bool checked) {
    QCheckBox::setChecked(checked);
}

// ---------------------------------------------------------------- RadioButton

RadioButton::RadioButton(QWidget* parent, const QString& caption, bool checked)
    : QRadioButton(caption, parent) {
    // Qt's own exclusivity looks at every radio button below the parent and
    // cannot be cleared by code; the group is the direct siblings only.
    setAutoExclusive(false);
    QRadioButton::setChecked(checked);
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        if (on) selected();
    });
}

void RadioButton::setChecked(bool checked) {
    QRadioButton::setChecked(checked);
}

void RadioButton::nextCheckState() {
    if (!isChecked()) QRadioButton::setChecked(true);
}

void RadioButton::keyPressEvent(QKeyEvent* event) {
    int step = 0;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Left:
        step = -1;
        break;
    case Qt::Key_Down:
    case Qt::Key_Right:
        step = 1;
        break;
    default:
        break;
    }
    QWidget* parent = parentWidget();
    if (step == 0 || parent == nullptr || event->modifiers() != Qt::NoModifier) {
        QRadioButton::keyPressEvent(event);
        return;
    }
    event->accept();
    const auto group = parent->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
    const qsizetype size = group.size();
    const qsizetype at = group.indexOf(this);
    for (qsizetype n = 1; n < size; ++n) {
        QRadioButton* next = group[((at + step * n) % size + size) % size];
        if (!next->isEnabled() || !next->isVisibleTo(parent)) continue;
        next->setFocus(Qt::TabFocusReason);
        next->setChecked(true);
        return;
    }
}

void RadioButton::selected() {
    if (QWidget* parent = parentWidget()) {
        const auto siblings = parent->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
        for (QRadioButton* sibling : siblings) {
            if (sibling != this) sibling->setChecked(false);
        }
    }
    fire(OnClick, this);
}

// ---------------------------------------------------------------- ComboBox

ComboBox::ComboBox(QWidget* parent, const QString& text, const QStringList& items)
    : QComboBox(parent) {
    auto* edit = new QLineEdit(this);
    // Connected before QComboBox connects its own slot, so that an
    // `activated` emitted from editingFinished (focus-out or Enter with a
    // text equal to an item) is known not to be the operator's pick.
    connect(edit, &QLineEdit::editingFinished, this, [this] { finishingEdit_ = true; });
    setEditable(true);
    setLineEdit(edit);
    connect(edit, &QLineEdit::editingFinished, this, [this] { finishingEdit_ = false; });
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
    QComboBox::addItems(items);
    setCurrentIndex(-1);
    setEditText(text);
    connect(this, &QComboBox::activated, this, [this] { activatedByOperator(); });
    connect(edit, &QLineEdit::textEdited, this, [this] { fire(OnChange, this); });
}

void ComboBox::activatedByOperator() {
    if (finishingEdit_) return;
    fire(OnClick, this);
    fire(OnChange, this);
}

void ComboBox::setItemIndex(int index) {
    setCurrentIndex(index >= 0 && index < count() ? index : -1);
}

void ComboBox::setText(const QString& text) {
    if (currentText() == text) return;
    setEditText(text);
    fire(OnChange, this);
}

QStringList ComboBox::items() const {
    QStringList result;
    result.reserve(count());
    for (int i = 0; i < count(); ++i)
        result << itemText(i);
    return result;
}

void ComboBox::setItems(const QStringList& items) {
    const QString shown = currentText();
    clear();
    QComboBox::addItems(items);
    setCurrentIndex(-1);
    setEditText(shown);
}

// ---------------------------------------------------------------- TrackBar

TrackBar::TrackBar(QWidget* parent, Qt::Orientation orientation, int minValue, int maxValue,
                   int position)
    : QSlider(orientation, parent) {
    setRange(minValue, maxValue);
    setPageStep(2);
    if (orientation == Qt::Vertical) {
        setInvertedAppearance(true);
        setInvertedControls(true);
    }
    setValue(position);
    // actionTriggered comes for every key, page, wheel and drag step, also at
    // a bound, with sliderPosition() already new (value() is still old).
    connect(this, &QAbstractSlider::actionTriggered, this, [this] { fire(OnChange, this); });
}

// ---------------------------------------------------------------- Memo

namespace {

// Rows of one line, valid for the block's revision, the width and the font.
class RowCache : public QTextBlockUserData {
public:
    int revision = -1;
    qreal width = -1;
    int generation = -1;
    int rows = 0;
};

} // namespace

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

namespace {
bool memoAsksForLess = true;
} // namespace

void Memo::setAsksForLess(bool on) {
    memoAsksForLess = on;
}
bool Memo::asksForLess() {
    return memoAsksForLess;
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
    // With the focus (the cursor), a selection or marked lines, the line
    // above may change its look as well: Qt repaints what it sees fit.
    if (!memoAsksForLess || !isVisible() || hasFocus() || textCursor().hasSelection() ||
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
    if (font() != inkFont_ || inkWithin_.none()) {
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

// ---------------------------------------------------------------- Image

Image::Image(QWidget* parent) : QWidget(parent) {}

void Image::setPicture(const QImage& picture) {
    picture_ = picture;
    updateOpaque();
    update();
}

void Image::setStretch(bool stretch) {
    if (stretch_ == stretch) return;
    stretch_ = stretch;
    updateOpaque();
    update();
}

void Image::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateOpaque();
}

void Image::updateOpaque() {
    // A picture without transparency that covers the whole control paints
    // every pixel of it: then nothing beneath (the parent, the controls the
    // picture hides) needs painting when the picture changes.
    const bool covers = stretch_ || (picture_.width() >= width() && picture_.height() >= height());
    setAttribute(Qt::WA_OpaquePaintEvent,
                 !picture_.isNull() && !picture_.hasAlphaChannel() && covers);
}

void Image::changed() {
    update();
}

void Image::changed(const QRect& area) {
    // A stretched picture moves every pixel it shows.
    if (stretch_)
        update();
    else
        update(area);
}

void Image::paintEvent(QPaintEvent* event) {
    if (picture_.isNull()) return;
    QPainter painter(this);
    if (stretch_) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(rect(), picture_);
    } else {
        // 1:1 from the top-left corner: only the part that is repainted.
        const QRect area = event->rect() & picture_.rect();
        if (!area.isEmpty()) painter.drawImage(area.topLeft(), picture_, area);
    }
}

void Image::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        fire(OnClick, this);
}

// ---------------------------------------------------------------- Panel

Panel::Panel(QWidget* parent, Bevel outer, Bevel inner, int bevelWidth)
    : QFrame(parent), outer_(outer), inner_(inner), width_(std::max(0, bevelWidth)) {
    setFrameStyle(QFrame::NoFrame);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
}

int Panel::bevelWidth() const {
    return (outer_ != Bevel::None ? width_ : 0) + (inner_ != Bevel::None ? width_ : 0);
}

void Panel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QRect r = rect();
    const auto drawBevel = [&](Bevel bevel) {
        if (bevel == Bevel::None) return;
        const QColor light = palette().color(QPalette::Light);
        const QColor dark = palette().color(QPalette::Dark);
        const QColor topLeft = bevel == Bevel::Raised ? light : dark;
        const QColor bottomRight = bevel == Bevel::Raised ? dark : light;
        for (int i = 0; i < width_ && r.width() > 0 && r.height() > 0; ++i) {
            painter.setPen(topLeft);
            painter.drawLine(r.topLeft(), r.topRight());
            painter.drawLine(r.topLeft(), r.bottomLeft());
            painter.setPen(bottomRight);
            painter.drawLine(r.bottomLeft(), r.bottomRight());
            painter.drawLine(r.topRight(), r.bottomRight());
            r.adjust(1, 1, -1, -1);
        }
    };
    drawBevel(outer_);
    drawBevel(inner_);
}

// ---------------------------------------------------------------- GroupBox

GroupBox::GroupBox(QWidget* parent, const QString& caption, bool flat)
    : QGroupBox(caption, parent) {
    setFlat(flat);
}

void GroupBox::paintEvent(QPaintEvent*) {
    // Drawn here rather than by the style: a flat box is one plain line, a
    // 3-D one an etched frame, and the caption sits on the top line, 8 pixels in.
    QPainter painter(this);
    const QFontMetrics fm(font());
    const int top = fm.height() / 2;
    const QRect frame = rect().adjusted(0, top, -1, -1);
    if (isFlat()) {
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawRect(frame);
    } else {
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawRect(frame.adjusted(0, 0, -1, -1));
        painter.setPen(palette().color(QPalette::Light));
        painter.drawRect(frame.adjusted(1, 1, 0, 0));
    }
    const QString caption = title();
    if (caption.isEmpty()) return;
    const QRect textRect(8, 0, fm.horizontalAdvance(caption) + 2, fm.height());
    painter.fillRect(textRect, palette().color(backgroundRole()));
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(textRect.adjusted(1, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, caption);
}

// ---------------------------------------------------------------- MenuItem

MenuItem::MenuItem(QAction* action) : QObject(action), action_(action) {
    connect(action_, &QAction::triggered, this, [this] {
        // A checkable QAction flips its tick when chosen; the tick is ours to set.
        if (action_->isCheckable() && action_->isChecked() != checked_)
            action_->setChecked(checked_);
        fire(OnClick, this);
    });
}

bool MenuItem::checked() const {
    return checked_;
}

void MenuItem::setChecked(bool checked) {
    checked_ = checked;
    if (checked) action_->setCheckable(true);
    action_->setChecked(checked);
}

void MenuItem::click() {
    action_->trigger();
}

// ---------------------------------------------------------------- Timer

Timer::Timer(QObject* parent, int intervalMs, bool enabled)
    : QObject(parent), timer_(this), interval_(intervalMs), enabled_(enabled) {
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // The handler may destroy the timer (closing the window it belongs to).
        const QPointer<Timer> alive(this);
        fire(OnTimer, this);
        if (alive) emit fired();
    });
    restart();
}

void Timer::setInterval(int intervalMs) {
    // QTimer::setInterval restarts the timer even for the same interval.
    if (intervalMs == interval_) return;
    bankTicks(); // counted at the interval they came at
    interval_ = intervalMs;
    restart();
}

void Timer::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    restart();
}

void Timer::setCounted(bool counted) {
    if (counted == counted_) return;
    bankTicks();
    counted_ = counted;
    restart();
}

void Timer::setClock(std::function<int64_t()> nowNs) {
    bankTicks();
    clock_ = std::move(nowNs);
    restart();
}

int64_t Timer::nowNs() const {
    if (clock_) return clock_();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t Timer::takeTicks() {
    int64_t ticks = banked_;
    banked_ = 0;
    if (running_) {
        const int64_t passed = (nowNs() - startNs_) / (int64_t(interval_) * 1'000'000);
        ticks += passed - taken_;
        taken_ = passed;
    }
    return ticks;
}

void Timer::bankTicks() {
    banked_ = takeTicks();
    running_ = false;
}

void Timer::restart() {
    timer_.stop();
    bankTicks();
    // An interval of 0 would fire on every pass of the event loop: such a timer does not run.
    if (!enabled_ || interval_ <= 0) return;
    if (counted_) {
        running_ = true;
        startNs_ = nowNs();
        taken_ = 0;
    } else {
        timer_.start(interval_);
    }
}

// ---------------------------------------------------------------- fonts

void setFont(QWidget* widget, const QString& family, int pointSize, bool bold,
             const QColor& color) {
    if (!widget) return;
    QFont font = widget->font();
    if (!family.isEmpty()) font.setFamily(family);
    if (pointSize > 0) font.setPointSize(pointSize);
    font.setBold(bold);
    widget->setFont(font);
    if (color.isValid()) {
        QPalette p = widget->palette();
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            p.setColor(role, color);
        widget->setPalette(p);
    }
}

} // namespace vcl
