#include "window/Busy_note.h"

#include "window/Status_line.h"
#include "window/talk_com.h"

TBusy_note::TBusy_note(Tmain* Form, const QString& Text) : Form_(Form) {
    if (Form->Status_line) {
        Previous_text_ = Form->Status_line->Part_text(TStatus_line::Activity);
        Form->Status_line->Set_part(TStatus_line::Activity, Text);
    }
    Had_cursor_ = Form->testAttribute(Qt::WA_SetCursor);
    Previous_cursor_ = Form->cursor();
    Form->setCursor(Qt::BusyCursor);
}

TBusy_note::~TBusy_note() {
    if (!Form_) return; // the window went away inside the wait
    if (Form_->Status_line) Form_->Status_line->Set_part(TStatus_line::Activity, Previous_text_);
    if (Had_cursor_)
        Form_->setCursor(Previous_cursor_);
    else
        Form_->unsetCursor();
}
