/*
 * Keeps a menu entry's tick in the program's hands and applies font settings to widgets. A choice,
 * by the operator or through click(), arrives as the action's triggered signal, and the tick is
 * put back from checked_ before OnClick runs. The action is the item's parent and so deletes it.
 */
#include "vcl/Controls.h"

#include <QAction>
#include <QPalette>

namespace vcl {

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
    // Emits toggled, not triggered, so a tick set by code fires no OnClick.
    action_->setChecked(checked);
}

void MenuItem::click() {
    action_->trigger();
}

// ---------------------------------------------------------------- fonts

void setFont(QWidget* widget, const QString& family, int pointSize, bool bold,
             const QColor& color) {
    if (!widget) return;
    QFont font = widget->font();
    if (!family.isEmpty()) font.setFamily(family);
    if (pointSize > 0) font.setPointSize(pointSize);
    // Unlike the other settings this has no "keep" value: false takes bold away.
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
