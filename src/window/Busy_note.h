#pragma once
// What a wait of the logic is doing, for as long as it waits: a note in the
// status line and the busy pointer over the program (the window still takes
// input, so not the wait cursor). Made on the stack of a handler that waits.
// Handlers that run inside its waits return before it does, so notes nest
// strictly, and each one puts back what it found.
#include <QPointer>
#include <QString>

class Tmain;

class TBusy_note {
public:
    TBusy_note(Tmain* Form, const QString& Text);
    ~TBusy_note();
    TBusy_note(const TBusy_note&) = delete;
    TBusy_note& operator=(const TBusy_note&) = delete;

private:
    QPointer<Tmain> Form_;
    QString Previous_text_;
};
