// Drive parameters: the dump that fills the window, the pending changes, and
// the update that writes them back.
#include "window/talk_com.h"

#include "window/Busy_note.h"
#include "wire/Lines.h"
#include "wire/Param_text.h"

namespace {

// How long after the dump request polling stays held off when the dump does
// not end: its ten lines take about 130 ms at 9600 baud; the rest leaves room
// for a slow drive and a busy window.
constexpr qint64 Dump_hold_ms = 1000;

bool Starts_with(const std::string& Line, const char* Prefix) {
    return Line.rfind(Prefix, 0) == 0;
}

// The integer of a field as a set command carries it: none when the field
// holds no number or one beyond the signed 32-bit range, whose low 32 bits
// would be a value nobody entered.
bool Command_value(Int_edit* Field, int32_t& Value) {
    Field->Get_int(); // converts the text as leaving the field does
    return Field->Read_int32(Value);
}

void Unmark(std::string& Dirty, char Letter) {
    const size_t At = Dirty.find(Letter);
    if (At != std::string::npos) Dirty.erase(At, 1);
}

} // namespace

void Tmain::Read_ParamsClick(QObject* /*Sender*/) {
    const TBusy_note Busy(this, "Reading parameters...");
    Read_params();
    Update_drive->setEnabled(false);
    // The dump lines arrive after this handler: what they change is pending afresh.
    Talk_state.Dirty_params.clear();
}

bool Tmain::Dump_holds_polls() const {
    return dumpAwaited_ && (!dumpRequested_.isValid() || dumpRequested_.elapsed() < Dump_hold_ms);
}

void Tmain::Read_params() {
    dumpAwaited_ = true;
    dumpRequested_.invalidate();
    Talk_state.Link_ready = false;
    Com_timer->setEnabled(false);
    Wait_ticks(2);
    Talk_state.Dump_line = 0;
    Talk_state.Reply_mode = '1';
    ComPort1->SendString(wire::Dump_request);
    dumpRequested_.start();
    Talk_state.Link_ready = true;
}

bool Tmain::Parse_param(const std::string& Line, int32_t& Value) {
    if (Parse_param_text(Line, Value)) return true;
    Error_lab->setCaption("Error reading parameter from drive");
    return false;
}

void Tmain::Handle_dump_line(const std::string& Line) {
    if (Line.size() < 2) return;

    struct Text_target {
        const char* Prefix;
        vcl::Edit* Field;
    };
    const int32_t N = Talk_state.Dump_line;
    int32_t Value = 0;
    if (N == 2 && Starts_with(Line, "ce")) {
        // An unreadable following error leaves the label as it was.
        if (Parse_param(Line, Value)) error_now->setCaption("Error=" + QString::number(Value));
    } else if (N == 3 || N == 4) {
        vcl::SpinEdit* Spin = N == 3 ? TR_spin : LP_spin;
        if (Starts_with(Line, N == 3 ? "tr" : "lp")) {
            if (Parse_param(Line, Value))
                Spin->setValue(Value);
            else
                Spin->setText("error");
        } else if (N == 4) {
            Spin->setText("error");
        }
    } else if (N >= 5 && N <= 8) {
        const Text_target Targets[] = {{"cu", CU}, {"id", ID}, {"el", EL}, {"tl", TL}};
        const Text_target& T = Targets[N - 5];
        if (Starts_with(Line, T.Prefix) && Parse_param(Line, Value))
            T.Field->setText(QString::number(Value));
        else
            T.Field->setText("error");
    } else if (N == 9 && Starts_with(Line, "bt[")) {
        auto Flag = [&Line](size_t K) { return 3 + K < Line.size() && Line[3 + K] == '1'; };
        Usejumpers_chk->setChecked(Flag(0));
        En_closedlp_chk->setChecked(!Flag(1));
        if (Flag(2))
            set1000ppr->setChecked(true);
        else
            set2000ppr->setChecked(true);
        set500ppr->setChecked(Flag(3));
        if (Flag(4))
            Set_enc1000->setChecked(true);
        else
            Set_enc500->setChecked(true);
        rev_enc_chk->setChecked(Flag(5));
        dev_dir_chk->setChecked(Flag(6));
        Idle_chk->setChecked(Flag(7));
    }
    if (N >= 9) dumpAwaited_ = false;
    ++Talk_state.Dump_line;
}

void Tmain::Mark_dirty(char Letter) {
    if (Talk_state.Dirty_params.find(Letter) == std::string::npos)
        Talk_state.Dirty_params += Letter;
}

void Tmain::TR_spinChange(QObject* /*Sender*/) {
    Mark_dirty('t');
    Update_drive->setEnabled(true);
}

void Tmain::LP_spinChange(QObject* /*Sender*/) {
    Mark_dirty('l');
    Update_drive->setEnabled(true);
}

void Tmain::ELChange(QObject* /*Sender*/) {
    Mark_dirty('e');
    Update_drive->setEnabled(true);
}

void Tmain::TLChange(QObject* /*Sender*/) {
    Mark_dirty('q');
    Update_drive->setEnabled(true);
}

void Tmain::CUChange(QObject* /*Sender*/) {
    Mark_dirty('a');
    Update_drive->setEnabled(true);
}

void Tmain::Cur_selectChange(QObject* /*Sender*/) {
    CU->setText(QString::number(Cur_select->itemIndex() + 1));
    Mark_dirty('c');
    Update_drive->setEnabled(true);
}

void Tmain::Idle_selClick(QObject* /*Sender*/) {
    ID->setText(QString::number(Idle_sel->itemIndex() + 1));
    Mark_dirty('d');
    Update_drive->setEnabled(true);
}

// The configuration flags go out with every update, so a changed flag only
// makes the update available.
void Tmain::set1000pprClick(QObject* /*Sender*/) {
    Update_drive->setEnabled(true);
}
void Tmain::set500pprClick(QObject* /*Sender*/) {
    Update_drive->setEnabled(true);
}
void Tmain::set2000pprClick(QObject* /*Sender*/) {
    Update_drive->setEnabled(true);
}
void Tmain::Set_enc1000Click(QObject* /*Sender*/) {
    Update_drive->setEnabled(true);
}
void Tmain::Set_enc500Click(QObject* /*Sender*/) {
    Update_drive->setEnabled(true);
}
void Tmain::dev_dir_chkClick(QObject* /*Sender*/) {
    Update_drive->setEnabled(true);
}
void Tmain::rev_enc_chkClick(QObject* /*Sender*/) {
    Update_drive->setEnabled(true);
}
void Tmain::Usejumpers_chkClick(QObject* /*Sender*/) {
    Update_drive->setEnabled(true);
}

void Tmain::Update_driveClick(QObject* /*Sender*/) {
    const TBusy_note Busy(this, "Writing parameters...");
    Talk_state.Poll_paused = true;
    Wait_ticks(4);
    ComPort1->SendString(wire::Empty_line);
    Wait_ticks(4);
    // A copy: a read nested in the waits below may empty the list, and that
    // must not shorten this one. A letter that an update nested here has sent
    // since, and that no edit has marked again, is not sent twice.
    const std::string Pending = Talk_state.Dirty_params;
    const uint64_t Copied_at = sends_;
    for (const char Letter : Pending) {
        const bool Marked = Talk_state.Dirty_params.find(Letter) != std::string::npos;
        if (!Marked && sentAt_[static_cast<unsigned char>(Letter)] > Copied_at) continue;
        Send_dirty_param(Letter);
    }
    Send_config();
    Talk_state.Poll_paused = false;
    Wait_ticks(4);
    // What was edited meanwhile, or could not be sent, is still to be written;
    // so are flags changed since they went out.
    const bool Flags_changed =
        Config_flags() != std::string(Talk_state.Config_bits, sizeof Talk_state.Config_bits);
    Update_drive->setEnabled(!Talk_state.Dirty_params.empty() || Flags_changed);
    Burn_but->setEnabled(true);
}

void Tmain::Send_dirty_param(char Letter) {
    // A field that does not hold a readable number is not sent: the drive
    // never gets a value that nobody entered and nothing read.
    int32_t Value = 0;
    bool Readable = false;
    switch (Letter) {
    case 'l':
        Readable = LP_spin->readInteger(Value);
        break;
    case 't':
        Readable = TR_spin->readInteger(Value);
        break;
    case 'e':
        Readable = Command_value(EL, Value);
        break;
    case 'q':
        Readable = Command_value(TL, Value);
        break;
    case 'c':
        Readable = Command_value(CU, Value);
        break;
    default: // 'a' and 'd' have no set command: nothing is left to write
        Unmark(Talk_state.Dirty_params, Letter);
        return;
    }
    if (!Readable) return;
    // Off the list before the command's wait: an edit during the wait marks
    // the letter again, for the next update.
    Unmark(Talk_state.Dirty_params, Letter);
    sentAt_[static_cast<unsigned char>(Letter)] = ++sends_;
    Send_param(Letter, Value);
}

void Tmain::Send_param(char Letter, int32_t Value) {
    ComPort1->SendString(wire::Set_command(Letter, Value));
    Note_values_written();
    Wait_ticks(2);
}

void Tmain::Send_config() {
    const std::string Bits = Config_flags();
    Bits.copy(Talk_state.Config_bits, sizeof Talk_state.Config_bits);
    ComPort1->SendString(wire::Flags_command(Bits));
    Note_values_written();
}

std::string Tmain::Config_flags() const {
    std::string Bits(8, '0');
    Bits[0] = Usejumpers_chk->checked() ? '1' : '0';
    Bits[1] = !En_closedlp_chk->checked() ? '1' : '0';
    Bits[2] = set1000ppr->checked() ? '1' : '0';
    Bits[3] = set500ppr->checked() ? '1' : '0';
    Bits[4] = Set_enc1000->checked() ? '1' : '0';
    Bits[5] = rev_enc_chk->checked() ? '1' : '0';
    Bits[6] = dev_dir_chk->checked() ? '1' : '0';
    Bits[7] = Idle_chk->checked() ? '1' : '0';
    return Bits;
}
