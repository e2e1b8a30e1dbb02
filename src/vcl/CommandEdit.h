#pragma once
// A single-line command field as terminals have it: Enter sends, Up and Down
// walk back and forth through the commands sent before.
#include "vcl/Controls.h"

#include <QStringList>

namespace vcl {

class CommandEdit : public Edit {
    Q_OBJECT
public:
    CommandEdit(QWidget* parent, const QString& text);

    // Enter or the keypad's Enter, without Ctrl, Alt or Meta.
    NotifyEvent OnReturn;

    // Adds a command that was sent, newest last; an empty text and the same
    // text as the newest are not added again. The walk starts over below the
    // newest. Kept for this run only.
    void remember(const QString& command);
    QStringList history() const { return history_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void recall(int step);
    QStringList history_;
    // Where the walk stands: an index into history_, or its size for the
    // line the operator was typing before the walk (draft_).
    qsizetype at_ = 0;
    QString draft_;
};

} // namespace vcl
