#include "vcl/Controls.h"

#include <QKeyEvent>

namespace vcl {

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

} // namespace vcl
