#include "vcl/Controls.h"

#include "vcl/Application.h"

#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <algorithm>
#include <climits>

namespace vcl {

namespace {

// Focus that leaves because the window was deactivated or a popup opened is
// not the operator leaving the field: it comes back to the same control.
bool leavesTheControl(const QFocusEvent* event) {
    return event->reason() != Qt::ActiveWindowFocusReason &&
           event->reason() != Qt::PopupFocusReason;
}

} // namespace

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

} // namespace vcl
