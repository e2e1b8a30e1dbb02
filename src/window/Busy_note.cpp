#include "window/Busy_note.h"

#include "window/Status_line.h"
#include "window/talk_com.h"

#include <QApplication>

TBusy_note::TBusy_note(Tmain* Form, const QString& Text) : Form_(Form) {
    if (Form->Status_line) {
        Previous_text_ = Form->Status_line->Part_text(TStatus_line::Activity);
        Form->Status_line->Set_part(TStatus_line::Activity, Text);
    }
    // Over every control and dialog of the program, text fields included
    // (a window's own cursor gives way to theirs).
    QApplication::setOverrideCursor(Qt::BusyCursor);
}

TBusy_note::~TBusy_note() {
    QApplication::restoreOverrideCursor();
    if (!Form_) return; // the window went away inside the wait
    if (Form_->Status_line) Form_->Status_line->Set_part(TStatus_line::Activity, Previous_text_);
}
