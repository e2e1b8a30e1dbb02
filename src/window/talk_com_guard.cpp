// What keeps a first use free of traps, beyond the design: Enter in the
// terminal, the questions before quitting or resetting would lose values,
// the drive's refusal of a set command, and what the status line says an
// action came to.
#include "window/talk_com.h"

#include "window/Status_line.h"
#include "wire/Procedures.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

// A warning with the choice to go on or "Go back"; Enter and Escape go back:
// losing values takes a choice. True when the operator chose to go on.
bool Ask_go_on(QWidget* Parent, const QString& Name, const QString& Text, const QString& Go_on) {
    QMessageBox Box(QMessageBox::Warning, Parent->windowTitle(), Text, QMessageBox::NoButton,
                    Parent);
    Box.setObjectName(Name);
    QPushButton* Go = Box.addButton(Go_on, QMessageBox::DestructiveRole);
    QPushButton* Back = Box.addButton(QStringLiteral("Go back"), QMessageBox::RejectRole);
    Box.setDefaultButton(Back);
    Box.setEscapeButton(Back);
    Box.exec();
    return Box.clickedButton() == Go;
}

// Longer drive lines are cut for the status line; the terminal box has them whole.
constexpr qsizetype Reply_shown = 60;

} // namespace

void Tmain::Cmd_outReturn(QObject* /*Sender*/) {
    // Exactly what the operator's click on "Send" does; then the field is
    // free for the next command, as in any terminal (Up recalls this one).
    Button1->click();
    Cmd_out->setText(QString());
}

bool Tmain::Port_takes_lines() const {
    return ComPort1->Active() && !ComPort1->Vanished();
}

void Tmain::Note_values_written() {
    // Called right after a set or flags command was handed to the port: a
    // closed port took nothing, and the drive holds nothing new.
    if (Port_takes_lines()) Values_unstored = true;
}

void Tmain::Note_values_stored() {
    // Right after the store command was handed to a port that took it.
    Values_unstored = false;
    Written_since_store_.clear();
}

void Tmain::Note_values_forgotten() {
    // Right after a reset went out: the drive is back at its stored values,
    // so what it was written since is in the window only, pending again.
    Values_unstored = false;
    for (const char Letter : Written_since_store_)
        Mark_dirty(Letter);
    if (!Written_since_store_.empty()) {
        Drive_flags.clear(); // the stored flags, which the window has not read
        Update_drive->setEnabled(true);
    }
    Written_since_store_.clear();
    Show_pending();
}

int Tmain::Pending_edits() const {
    // A field without a number a set command can carry ("error" after a
    // dump it could not read) holds nothing to lose.
    const auto Sendable = [this](char Letter) {
        int Spin_value = 0;
        int32_t Value = 0;
        switch (Letter) {
        case 't':
            return TR_spin->readInteger(Spin_value);
        case 'l':
            return LP_spin->readInteger(Spin_value);
        case 'e':
            return EL->Read_int32(Value);
        case 'q':
            return TL->Read_int32(Value);
        case 'c':
            return CU->Read_int32(Value);
        default:
            return false;
        }
    };
    int Count = 0;
    for (const char Letter : Talk_state.Dirty_params)
        if (Sendable(Letter)) ++Count;
    if (Config_flags() != Drive_flags) ++Count;
    return Count;
}

void Tmain::Show_note(const QString& Text) {
    if (Status_line) Status_line->Set_part(TStatus_line::Note, Text);
}

void Tmain::Show_pending() {
    if (!Status_line) return;
    const int Edits = Pending_edits();
    Status_line->Set_part(TStatus_line::Pending,
                          Edits == 0   ? QString()
                          : Edits == 1 ? QStringLiteral("1 edit pending")
                                       : QStringLiteral("%1 edits pending").arg(Edits));
}

QString Tmain::Param_name(char Letter) const {
    switch (Letter) {
    case 't':
        return Label1->caption();
    case 'l':
        return Label2->caption();
    case 'e':
        return Label8->caption();
    case 'q':
        return Label9->caption();
    case 'c':
        return Label13->caption();
    default:
        return QStringLiteral("configuration flags");
    }
}

uint64_t Tmain::Expect_set_reply(char Letter, const std::string& Value) {
    return Set_reply_.Expect(Letter, Value);
}

void Tmain::Handle_set_reply(const std::string& Line) {
    // A refused value is one the drive does not hold.
    const std::optional<wire::TSet_reply> Reply = Set_reply_.Take(Line);
    if (!Reply) return;
    // Kept for the update that sent the command; one that is over (a late
    // answer) looks no more, and its answers go once they are far behind.
    Answers_[Reply->Id] = *Reply;
    if (Answers_.size() > 2 * wire::TReply_wait::Due_kept)
        std::erase_if(Answers_, [&](const auto& A) {
            return A.first + wire::TReply_wait::Due_kept < Reply->Id;
        });
    if (!Reply->Refused) return;
    const char Letter = Reply->Letter;
    if (Letter == '#') {
        Drive_flags.clear();
    } else {
        Mark_dirty(Letter);
        const size_t At = Written_since_store_.find(Letter);
        if (At != std::string::npos) Written_since_store_.erase(At, 1);
    }
    Update_drive->setEnabled(true);
    const QString Answer = QString::fromLatin1(Line.data(), qsizetype(Line.size()));
    Refusals_ << QStringLiteral("%1 %2: %3")
                     .arg(Param_name(Letter), QString::fromStdString(Reply->Value),
                          Answer.left(Reply_shown));
    Show_note(QStringLiteral("the drive refused ") + Refusals_.join(QStringLiteral("; ")));
    Show_pending();
}

bool Tmain::Reset_confirmed() {
    if (!Values_unstored) return true;
    return Ask_go_on(this, QStringLiteral("Reset_question"),
                     QStringLiteral("The drive holds parameter values that are not stored; a "
                                    "reset makes it forget them. Reset anyway?"),
                     QStringLiteral("Reset"));
}

void Tmain::FormCloseQuery(QObject* /*Sender*/, bool& CanClose) {
    const int Edits = Pending_edits();
    // Ended from outside (a logout, a hang-up): nobody is there to answer.
    if ((!Values_unstored && Edits == 0) || Quitting_on_signal) return;
    // One question per close: a second close while it is open (a quit
    // request from elsewhere) waits for this answer.
    if (Asking_to_quit) {
        CanClose = false;
        return;
    }
    QStringList Lost;
    if (Edits > 0)
        Lost << (Edits == 1 ? QStringLiteral("1 edited value not sent")
                            : QStringLiteral("%1 edited values not sent").arg(Edits));
    if (Values_unstored) Lost << QStringLiteral("values written but not stored");
    Asking_to_quit = true;
    CanClose = Ask_go_on(
        this, QStringLiteral("Quit_question"),
        QStringLiteral("Quitting loses %1. Quit anyway?").arg(Lost.join(QStringLiteral(" and "))),
        QStringLiteral("Quit"));
    Asking_to_quit = false;
}
