#pragma once
// Controls of the toolkit layer: thin subclasses of Qt widgets that behave as
// the window logic expects (see README.md in this folder for the rules).
//
// Conventions: events are public NotifyEvent fields named as the window logic
// names them (OnClick, OnChange, OnTimer, OnExit); every one is fired through
// vcl::fire(). Text set by code is applied only when it differs from the text
// shown, so code never fires a change event for "no change".
#include "vcl/Event.h"
#include "vcl/Glyphs.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStringList>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class QTextBlock;
class QTextLayout;

namespace vcl {

class Label : public QLabel {
    Q_OBJECT
public:
    // The render shortcut (README.md, "Render shortcuts"): a caption of one
    // plain line is laid out once and the label sizes and paints itself from
    // that layout, to QLabel's size and pixels. Off: every label sizes and
    // paints as QLabel does. For all labels, main thread only; gives the
    // setting it replaces.
    static bool setPaintsItself(bool on);
    // The glyph part of it (README.md, "Render shortcuts"): a caption of
    // printable ASCII is sized and drawn from its font's glyph table, taken
    // once per font, instead of a text layout shaped for each new caption.
    // Off: such captions take the layout as other captions do. For all
    // labels, main thread only; gives the setting it replaces.
    static bool setDrawsFromGlyphs(bool on);

    explicit Label(QWidget* parent, const QString& caption = {});
    ~Label() override;
    QString caption() const { return text(); }
    void setCaption(const QString& caption); // only when it differs
    QColor fontColor() const;
    void setFontColor(const QColor& color);
    NotifyEvent OnClick; // a mouse click on the label
    // Sizes itself to its caption, growing to the right (on by default).
    bool autoSize() const { return autoSize_; }
    void setAutoSize(bool autoSize);
    QSize sizeHint() const override;
    // Whether this label paints its caption itself now: the shortcut is on,
    // and QLabel would draw it as the style's item text and nothing else.
    bool paintsItself() const;
    // Whether it paints the caption from its font's glyph table now.
    bool drawsFromGlyphs() const { return paintsItself() && captionGlyphs(); }

signals:
    // For views that follow what the logic writes (the status line): sent
    // after the caption has changed, never for the same caption again.
    void captionChanged(const QString& caption);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override; // a new font refits the size
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void fitToCaption();
    bool isPlainLine() const;
    const QTextLayout& captionLine() const;
    int visualFlags() const;
    bool autoSize_ = true;
    bool pressed_ = false;
    // The caption laid out and shaped once, for the size and every repaint;
    // rebuilt when the caption, the font or the screen's dots per inch differ
    // from those it was made with.
    mutable std::unique_ptr<QTextLayout> line_;
    mutable QFont lineFont_;
    mutable int lineDpi_ = 0;
    const GlyphTable::Line* captionGlyphs() const;
    QPointF captionOrigin(const GlyphTable::Line& glyphs) const;
    // The glyph table of the font (null: the font has none) and the caption
    // laid out from it, for the font and dots per inch they were made with.
    mutable std::shared_ptr<const GlyphTable> table_;
    mutable QFont glyphsFont_;
    mutable int glyphsDpi_ = 0; // 0: no table looked up yet
    mutable std::optional<QString> glyphsCaption_;
    mutable bool glyphsFit_ = false; // the caption is in the table: glyphs_ holds it
    mutable GlyphTable::Line glyphs_;
    // The size given last to a caption of the table, and what it was given
    // for; sizeGeneration_ counts the other changes it depends on (contents
    // margins, style, font, polish).
    struct Sized {
        GlyphTable::Fixed natural;
        const GlyphTable* table;
        int margin;
        Qt::Alignment alignment;
        QSize minimum;
        quint64 generation;
        QSize size = {};
        bool same(const Sized& o) const {
            return natural == o.natural && table == o.table && margin == o.margin &&
                   alignment == o.alignment && minimum == o.minimum && generation == o.generation;
        }
    };
    mutable std::optional<Sized> sized_;
    quint64 sizeGeneration_ = 0;
};

// TButton and TBitBtn: a push button; OnClick on the operator's click and on click().
class Button : public QPushButton {
    Q_OBJECT
public:
    Button(QWidget* parent, const QString& caption);
    NotifyEvent OnClick;
};

// A flat momentary button (speed button).
class SpeedButton : public QToolButton {
    Q_OBJECT
public:
    SpeedButton(QWidget* parent, const QString& caption);
    NotifyEvent OnClick;
};

// Single-line edit field. OnChange fires on every change of the text, typed
// or set by code; setting the same text fires nothing and leaves the cursor,
// undo and modified state alone.
class Edit : public QLineEdit {
    Q_OBJECT
public:
    Edit(QWidget* parent, const QString& text);
    void setText(const QString& text); // hides QLineEdit::setText: compares first
    NotifyEvent OnChange;
    NotifyEvent OnExit;

protected:
    void focusOutEvent(QFocusEvent* event) override; // OnExit, then doExit()
    virtual void doExit() {}
};

// Spin edit whose text is its only state: it can hold "error" or "-".
class SpinEdit : public QAbstractSpinBox {
    Q_OBJECT
public:
    SpinEdit(QWidget* parent, int minValue, int maxValue, int value);
    int minValue() const { return min_; }
    int maxValue() const { return max_; }
    // The integer in the text, unclamped; the minimum when the text is not an integer.
    int value() const;
    // The integer in the text, when the text is one (value() is then the same
    // number); false, leaving value alone, for any other text.
    bool readInteger(int& value) const;
    // Clamps to the range (not when min == max), then sets the text if it differs.
    void setValue(int value);
    QString text() const;
    void setText(const QString& text); // as pasted: taken whole, compared first
    void stepBy(int steps) override;   // setValue(value() + steps)
    NotifyEvent OnChange;

protected:
    StepEnabled stepEnabled() const override;
    // Takes + - digits, the decimal separator and control keys; beeps on others and on Enter.
    void keyPressEvent(QKeyEvent* event) override;
    // An integer out of the range becomes the nearest bound; other text stays.
    void focusOutEvent(QFocusEvent* event) override;
    // Text from an input method is filtered as keys are.
    bool event(QEvent* event) override;

private:
    int clamped(long long value) const;
    bool allowedText(const QString& typed) const;
    int min_;
    int max_;
};

class CheckBox : public QCheckBox {
    Q_OBJECT
public:
    CheckBox(QWidget* parent, const QString& caption, bool checked);
    bool checked() const { return isChecked(); }
    void setChecked(bool checked);
    NotifyEvent OnClick; // every change of state, by code or operator
};

// Radio button: exclusive among the radio buttons that are direct children
// of the same parent only. OnClick when it becomes selected, by code or by
// the operator; never when it is unselected or already selected.
class RadioButton : public QRadioButton {
    Q_OBJECT
public:
    RadioButton(QWidget* parent, const QString& caption, bool checked);
    bool checked() const { return isChecked(); }
    void setChecked(bool checked); // works on a disabled button too
    NotifyEvent OnClick;

protected:
    void nextCheckState() override; // the operator can select, never unselect
    // Arrow keys move to the next enabled sibling of the group and select it.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void selected();
};

// List with an editable text. An operator's pick fires OnClick then OnChange;
// editing the text fires OnChange; setItemIndex() by code fires neither.
class ComboBox : public QComboBox {
    Q_OBJECT
public:
    ComboBox(QWidget* parent, const QString& text, const QStringList& items);
    int itemIndex() const { return currentIndex(); } // -1: none selected
    void setItemIndex(int index);                    // no events
    QString text() const { return currentText(); }
    void setText(const QString& text); // fires OnChange when it differs
    QStringList items() const;
    void setItems(const QStringList& items); // no events
    NotifyEvent OnClick;
    NotifyEvent OnChange;

private:
    void activatedByOperator();
    bool finishingEdit_ = false; // inside the line edit's editingFinished
};

// Track bar. OnChange on every scrolling notification of the operator, with
// the new position already stored, also when the position did not change.
// A vertical one has its minimum at the top; Down and PageDown move towards
// the maximum.
class TrackBar : public QSlider {
    Q_OBJECT
public:
    TrackBar(QWidget* parent, Qt::Orientation orientation, int minValue, int maxValue,
             int position);
    int position() const { return sliderPosition(); }
    NotifyEvent OnChange;
};

// Multi-line terminal box: lines wrap at the width, no scroll bars.
class Memo : public QPlainTextEdit {
    Q_OBJECT
public:
    // The render shortcut (README.md, "Render shortcuts"): an append to a
    // shown memo holds back the layout's repaint requests, asks for the new
    // lines' rows only and paints just the lines that reach into them. Off:
    // Qt's own repaint requests and paint. For all memos, main thread only;
    // gives the setting it replaces.
    static bool setAsksForLess(bool on);
    // The box drawing its rows (README.md, "Render shortcuts"): lines of
    // printable ASCII that fit in one row are laid out and drawn from the
    // font's glyph table, taken once per font, where Qt shapes every line it
    // lays out or paints; an append to a box that shows its end then spares
    // Qt's layout. Off: Qt lays out and paints every line. For all memos,
    // main thread only; gives the setting it replaces.
    static bool setDrawsItsRows(bool on);

    Memo(QWidget* parent, const QStringList& lines);
    void append(const QString& line); // adds one line at the end, also an empty one
    void clearLines();
    QStringList lines() const;
    // Lines as displayed: a line that wraps counts once per row.
    int lineCount() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // The view Qt settles on at the end (endView): its first block, the
    // content's offset and the rows shown.
    struct EndView {
        bool valid = false;
        int top = 0;
        qreal offsetY = 0;
        int rows = 0;
    };
    void appendAtEnd(const QString& line, int firstNew);
    bool appendOwnWay(const QString& line);
    bool paintOwnWay(QPaintEvent* event);
    EndView endView(const GlyphTable& table, qreal width) const;
    bool fitsOwnRow(const QString& text, qreal width) const;
    static bool inkWithinOwnRow(const QString& text, const GlyphTable& table);
    bool ownRow(const QTextBlock& block, qreal width) const;
    class RowCache;
    RowCache* rowCache(const QTextBlock& block, qreal width) const;
    const GlyphTable* glyphTable() const;
    void noteLayoutKey() const;
    void noteInput(QEvent::Type type);
    bool inkWithinRows(const QTextBlock& from, const QTextBlock& to) const;
    int rowsOf(const QTextBlock& block, qreal width) const;
    qreal wrapWidth() const;
    bool countCurrent(qreal width) const;
    bool blank_ = false; // holds no line at all (an empty document can also be one empty line)
    // Row counts are cached per line; a new font or wrap mode makes them all stale.
    mutable QFont layoutFont_;
    mutable int layoutWrap_ = -1;
    mutable int layoutGeneration_ = 0;
    // The rows of every line, summed once and then kept up to date by
    // append(), so that counting does not walk the whole box for each new
    // line. Any other change of the text, a new width or font makes the sum
    // stale (countValid_ false), and the next lineCount() sums again.
    mutable int rows_ = 0;
    mutable bool countValid_ = false;
    mutable qreal countedWidth_ = -1;
    mutable int countedGeneration_ = -1;
    bool appending_ = false; // inside append(): the change is counted there
    const QTextDocument* watched_ = nullptr;
    // Qt draws the cursor while the box has the focus, and also without it
    // after input sent to it (keys to a window that is not active) until the
    // focus next leaves it. Set on such input, cleared on leaving.
    bool cursorMayShow_ = false;
    // The rows an append at the end asked Qt for, down to the bottom, when
    // nothing else there can look different and the lines above reach no
    // pixel of them; empty otherwise, and after the paint.
    QRect newRows_;
    // Which printable ASCII characters of the font keep their ink within
    // their row (from the ascent above the baseline to the descent below).
    mutable QFont inkFont_;
    mutable bool inkKnown_ = false; // inkWithin_ holds inkFont_'s answers
    mutable std::bitset<128> inkWithin_;
    // The glyph table of the font on the viewport (null: the font has none),
    // for the font and dots per inch it was looked up with.
    mutable std::shared_ptr<const GlyphTable> table_;
    mutable QFont tableFont_;
    mutable int tableDpi_ = 0; // 0: none looked up yet
};

// A picture: shows a QImage, stretched to the control or 1:1 from its top-left.
class Image : public QWidget {
    Q_OBJECT
public:
    explicit Image(QWidget* parent);
    void setPicture(const QImage& picture);
    QImage& picture() { return picture_; }
    const QImage& picture() const { return picture_; }
    void setStretch(bool stretch);
    void changed(); // the picture was drawn into: show it
    // Only this part of the picture (picture pixels) was drawn into.
    void changed(const QRect& area);
    NotifyEvent OnClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateOpaque();
    QImage picture_;
    bool stretch_ = false;
};

enum class Bevel { None, Lowered, Raised };

class Panel : public QFrame {
    Q_OBJECT
public:
    Panel(QWidget* parent, Bevel outer, Bevel inner, int bevelWidth = 1);
    int bevelWidth() const; // what the outer and inner bevel take from each edge

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Bevel outer_;
    Bevel inner_;
    int width_;
};

class GroupBox : public QGroupBox {
    Q_OBJECT
public:
    GroupBox(QWidget* parent, const QString& caption, bool flat);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A menu entry. OnClick when chosen.
class MenuItem : public QObject {
    Q_OBJECT
public:
    MenuItem(QAction* action);
    QAction* action() const { return action_; }
    bool checked() const;
    void setChecked(bool checked);
    void click(); // as if the operator chose it
    NotifyEvent OnClick;

private:
    QAction* action_;
    bool checked_ = false;
};

// TTimer: a precise timer. A new interval applies at once; setting the
// interval it already has does not restart it.
//
// A counted timer never wakes the program: it fires no OnTimer, and its owner
// takes the ticks it would have delivered by now (takeTicks), one for every
// whole interval since it was started, when it needs them. Stopping it, a new
// interval or a new clock keep the ticks owed so far.
class Timer : public QObject {
    Q_OBJECT
public:
    Timer(QObject* parent, int intervalMs, bool enabled);
    int interval() const { return interval_; }
    void setInterval(int intervalMs);
    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool counted() const { return counted_; }
    void setCounted(bool counted);
    // The ticks of the counted runs not taken yet; 0 for a timer that was
    // never counted.
    int64_t takeTicks();
    // A monotonic clock in nanoseconds for the counted ticks (a test's own);
    // empty: the system's steady clock.
    void setClock(std::function<int64_t()> nowNs);
    NotifyEvent OnTimer;

signals:
    // After each OnTimer of a running (not counted) timer: for work of our
    // own that can ride on this timer's wake-ups instead of adding its own.
    void fired();

private:
    void restart();
    void bankTicks();
    int64_t nowNs() const;
    QTimer timer_;
    int interval_;
    bool enabled_;
    bool counted_ = false;
    std::function<int64_t()> clock_;
    // The counted run going on (running_): when it started, how many of its
    // ticks were taken; banked_: ticks of runs that ended, not taken yet.
    bool running_ = false;
    int64_t startNs_ = 0;
    int64_t taken_ = 0;
    int64_t banked_ = 0;
};

// Applies a font to one widget: family (empty: keep), point size (0: keep),
// bold, colour of the text (invalid: keep).
void setFont(QWidget* widget, const QString& family, int pointSize, bool bold,
             const QColor& color = {});

} // namespace vcl
