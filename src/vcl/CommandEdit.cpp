#include "vcl/CommandEdit.h"

#include <QKeyEvent>
#include <algorithm>

namespace vcl {

CommandEdit::CommandEdit(QWidget* parent, const QString& text) : Edit(parent, text) {}

void CommandEdit::remember(const QString& command) {
    if (!command.isEmpty() && (history_.isEmpty() || history_.last() != command))
        history_.append(command);
    at_ = history_.size();
    draft_.clear();
}

void CommandEdit::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers chords =
        event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && chords == Qt::NoModifier) {
        event->accept();
        fire(OnReturn, this);
        return;
    }
    if ((key == Qt::Key_Up || key == Qt::Key_Down) && chords == Qt::NoModifier) {
        event->accept();
        recall(key == Qt::Key_Up ? -1 : 1);
        return;
    }
    Edit::keyPressEvent(event);
}

void CommandEdit::recall(int step) {
    // The field keeps the text it sent, so the newest command is often what
    // it shows already: a step goes on to the next command that differs.
    const qsizetype size = history_.size();
    at_ = std::min(at_, size);
    const QString shown = text();
    for (qsizetype at = at_ + step; at >= 0 && at <= size; at += step) {
        const QString& candidate = at == size ? draft_ : history_[at];
        if (candidate == shown && at != size) continue;
        if (at_ == size) draft_ = shown; // leaving the line being typed
        at_ = at;
        setText(candidate);
        return;
    }
}

} // namespace vcl
