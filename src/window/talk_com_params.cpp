// Drive parameters: the dump that fills the window, the pending changes, and
// the update that writes them back.
#include "window/talk_com.h"

#include "vcl/Application.h"
#include "window/Busy_note.h"
#include "window/Status_line.h"
#include "wire/Lines.h"
#include "wire/Param_text.h"
#include "wire/Procedures.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QTimer>
#include <utility>
#include <vector>

namespace {

// How long after the dump request polling stays held off when the dump does
// not end: its ten lines take about 130 ms at 9600 baud; the rest leaves room
// for a slow drive and a busy window.
constexpr qint64 Dump_hold_ms = 1000;

const QString Reading_note = QStringLiteral("Reading parameters...");
const QString Flags_not_sent = QStringLiteral("flags not sent: press Read Drive first");

// The values a dump carries: the following error, six parameters, the flags.
constexpr int Dump_values = 8;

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
    {
        const TBusy_note Busy(this, Reading_note);
        Read_params();
        Update_drive->setEnabled(false);
        // The dump lines arrive after this handler: what they change is pending afresh.
        Talk_state.Dirty_params.clear();
    }
    // The note stays while the dump comes in: to its last line, or to the
    // end of its hold should it not end.
    if (!Status_line) return;
    Status_line->Set_part(TStatus_line::Activity, Reading_note);
    if (!Dump_note_timer_) {
        Dump_note_timer_ = new QTimer(this);
        Dump_note_timer_->setSingleShot(true);
        connect(Dump_note_timer_, &QTimer::timeout, this, [this] { End_dump_note(); });
    }
    Dump_note_timer_->start(int(Dump_hold_ms));
}

void Tmain::End_dump_note() {
    // Only its own note: a wait that began meanwhile shows its own.
    if (Status_line && Status_line->Part_text(TStatus_line::Activity) == Reading_note)
        Status_line->Set_part(TStatus_line::Activity, {});
}

bool Tmain::Dump_holds_polls() const {
    return Dump_awaited_ &&
           (!Dump_requested_.isValid() || Dump_requested_.elapsed() < Dump_hold_ms);
}

void Tmain::Read_params() {
    Dump_awaited_ = true;
    Set_reply_.Forget();
    Dump_requested_.invalidate();
    Talk_state.Link_ready = false;
    Com_timer->setEnabled(false);
    Wait_ticks(wire::Dump_request_wait);
    Talk_state.Dump_line = 0;
    Talk_state.Reply_mode = '1';
    ComPort1->SendString(wire::Dump_request);
    Start_read_report();
    Dump_requested_.start();
    Talk_state.Link_ready = true;
}

void Tmain::Start_read_report() {
    Read_reporting_ = true;
    Read_taken_ = 0;
    Read_whole_ = false;
    Read_started_.start();
    // The message of an earlier read is old news once a new one starts.
    if (Status_line) Status_line->Set_part(TStatus_line::Read, {});
}

void Tmain::End_read_report() {
    if (!Read_reporting_) return;
    Read_reporting_ = false;
    const int Not_read = Dump_values - Read_taken_;
    Read_whole_ = Not_read == 0;
    if (Status_line && Not_read > 0)
        Status_line->Set_part(TStatus_line::Read,
                              QStringLiteral("Error reading parameter from drive: %1 of %2 "
                                             "values not read")
                                  .arg(Not_read)
                                  .arg(Dump_values));
}

void Tmain::Check_read_report() {
    // A dump cut short (a poll, a silent drive) never reaches its last line.
    if (Read_reporting_ && Read_started_.elapsed() >= Dump_hold_ms) End_read_report();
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
    bool Taken = false;
    if (N == 2 && Starts_with(Line, "ce")) {
        // An unreadable following error leaves the label as it was.
        Taken = Parse_param(Line, Value);
        if (Taken) error_now->setCaption("Error=" + QString::number(Value));
    } else if (N == 3 || N == 4) {
        vcl::SpinEdit* Spin = N == 3 ? TR_spin : LP_spin;
        if (Starts_with(Line, N == 3 ? "tr" : "lp")) {
            Taken = Parse_param(Line, Value);
            if (Taken)
                Spin->setValue(Value);
            else
                Spin->setText("error");
        } else if (N == 4) {
            Spin->setText("error");
        }
    } else if (N >= 5 && N <= 8) {
        const Text_target Targets[] = {{"cu", CU}, {"id", ID}, {"el", EL}, {"tl", TL}};
        const Text_target& T = Targets[N - 5];
        Taken = Starts_with(Line, T.Prefix) && Parse_param(Line, Value);
        T.Field->setText(Taken ? QString::number(Value) : QStringLiteral("error"));
    } else if (N == 9 && Starts_with(Line, "bt[")) {
        // A flags line mangled on the way changes no control: read as it
        // came, it would untick boxes the drive has ticked.
        std::string Bits;
        Taken = Parse_flags_text(Line, Bits);
        if (Taken) {
            // The drive's flags, not the operator's: what the operator had
            // set is theirs still, for a later connection.
            const unsigned Set_before = Flags_set_;
            auto Flag = [&Bits](size_t K) { return Bits[K] == '1'; };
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
            Flags_set_ = Set_before;
            Flags_read_ = true;
            Drive_flags = Bits;
        } else {
            Error_lab->setCaption("Error reading parameter from drive");
        }
    }
    if (Taken) {
        ++Read_taken_;
        // Where each field's value came from, for what a recording was made with.
        static constexpr char Letter_of_line[] = {0, 0, 0, 't', 'l', 'c', 'i', 'e', 'q'};
        if (N >= 3 && N <= 8)
            Value_sources_[static_cast<unsigned char>(Letter_of_line[N])] = recording::Source::Read;
    }
    if (N >= 9) {
        Dump_awaited_ = false;
        End_dump_note();
        if (N == 9) End_read_report();
    }
    ++Talk_state.Dump_line;
}

void Tmain::Mark_dirty(char Letter) {
    if (Talk_state.Dirty_params.find(Letter) == std::string::npos)
        Talk_state.Dirty_params += Letter;
    Show_pending();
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

bool Tmain::Flags_known() const {
    return Flags_read_ || Flags_set_ == All_flags;
}

void Tmain::Track_flag_controls() {
    // Every change of state, by the operator or by code (a dump and a
    // settings file put back what they know themselves): the design's
    // handlers do not see En_closedlp_chk and Idle_chk at all.
    struct Flag_control {
        QAbstractButton* Control;
        unsigned Flags;
    };
    const Flag_control Controls[] = {
        {Usejumpers_chk, 1u << 0}, {En_closedlp_chk, 1u << 1}, {set1000ppr, 3u << 2},
        {set500ppr, 3u << 2},      {set2000ppr, 3u << 2},      {Set_enc1000, 1u << 4},
        {Set_enc500, 1u << 4},     {rev_enc_chk, 1u << 5},     {dev_dir_chk, 1u << 6},
        {Idle_chk, 1u << 7},
    };
    for (const Flag_control& C : Controls)
        connect(C.Control, &QAbstractButton::toggled, this,
                [this, Flags = C.Flags] { Flags_set_ |= Flags; });
}

// The configuration flags go out with every update the window knows them
// for, so a changed flag only makes the update available.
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
    Refusals_.clear();
    const bool Unstored_before = Values_unstored;
    Talk_state.Poll_paused = true;
    Wait_ticks(wire::Update_wait);
    if (Port_takes_lines()) Set_reply_.Expect_empty_line_answer();
    ComPort1->SendString(wire::Empty_line);
    Wait_ticks(wire::Update_wait);
    // A copy: a read nested in the waits below may empty the list, and that
    // must not shorten this one. A letter that an update nested here has sent
    // since, and that no edit has marked again, is not sent twice.
    const std::string Pending = Talk_state.Dirty_params;
    const uint64_t Copied_at = Sends_;
    // A port lost (or closed for waiting) on the way takes nothing more:
    // what it did not take stays pending, and the update says so.
    bool Reached_all = true;
    // A drive that answers set commands and left one unanswered is sent
    // nothing more: what is left stays pending.
    bool Silent = false;
    std::vector<std::pair<char, uint64_t>> Sent; // letter ('#': the flags), answer's number
    const auto Answer_waited = [&](uint64_t Id) {
        if (!Wait_for_answer(Id) && Set_reply_.Confirms() && Port_takes_lines()) Silent = true;
    };
    for (const char Letter : Pending) {
        const bool Marked = Talk_state.Dirty_params.find(Letter) != std::string::npos;
        if (!Marked && Sent_at_[static_cast<unsigned char>(Letter)] > Copied_at) continue;
        if (Silent) continue;
        Reached_all = Reached_all && Port_takes_lines();
        const uint64_t Id = Send_dirty_param(Letter);
        if (Id == 0) continue; // 'a' and 'd' write nothing, nor does a port that took nothing
        Sent.push_back({Letter, Id});
        Answer_waited(Id);
    }
    // Flags the window does not know would be written over the drive's own.
    const bool Flags_sent = Flags_known() && !Silent;
    const std::string Flags_before = Drive_flags;
    uint64_t Flags_id = 0;
    if (Flags_sent) {
        Reached_all = Reached_all && Port_takes_lines();
        Flags_id = Send_config();
    }
    Talk_state.Poll_paused = false;
    Wait_ticks(wire::Update_wait);
    if (Flags_id != 0) {
        Sent.push_back({'#', Flags_id});
        Answer_waited(Flags_id);
    }

    // What the drive holds now: what it answered without refusing; with a
    // drive that answers nothing, what went out, but for the line handed
    // over just before the device vanished (its bytes may have gone with it).
    const bool Gone = !Port_takes_lines();
    const bool Confirms = Set_reply_.Confirms();
    int Written = 0;
    int Unanswered = 0;
    for (const auto& [Letter, Id] : Sent) {
        const auto Answer = Answers_.find(Id);
        const bool Answered = Answer != Answers_.end();
        const bool Taken =
            Answered ? !Answer->second.Refused : !Confirms && !(Gone && Id == Last_before_loss_);
        if (Answered) Answers_.erase(Answer);
        if (Taken) {
            ++Written;
            if (Letter != '#')
                Value_sources_[static_cast<unsigned char>(Letter)] = recording::Source::Written;
        } else if (!Answered) { // a refusal is pending again already
            ++Unanswered;
            if (Letter == '#')
                Drive_flags = Flags_before;
            else
                Mark_dirty(Letter);
        }
    }
    if (Written == 0) Values_unstored = Unstored_before;
    // What was edited meanwhile, could not be sent, was not answered or was
    // refused is still to be written; so are flags changed since they went out.
    Update_drive->setEnabled(!Reached_all || !Talk_state.Dirty_params.empty() ||
                             Config_flags() != Drive_flags);
    if (Written > 0) Burn_but->setEnabled(true);
    QString Note;
    if (!Reached_all || (Gone && Unanswered > 0)) {
        Note = QStringLiteral("the update did not reach the drive (%1): edits kept pending")
                   .arg(ComPort1->Active() ? QStringLiteral("its device is gone")
                                           : QStringLiteral("not connected"));
    } else if (Unanswered > 0 || Silent) {
        Note = QStringLiteral("no answer from the drive: edits kept pending");
    } else if (!Refusals_.isEmpty()) {
        Note = QStringLiteral("the drive refused ") + Refusals_.join(QStringLiteral("; "));
    } else if (Written > 0) {
        Note = QStringLiteral("values written; \"Burn to Drive\" stores them");
        // Once a connection: its silence is the design's, and says nothing.
        if (!Confirms && !Told_unconfirmed_) {
            Note += QStringLiteral(" (the drive does not confirm set commands: Read Drive shows "
                                   "what it holds)");
            Told_unconfirmed_ = true;
        }
    }
    if (!Flags_sent && !Silent && Reached_all)
        Note += (Note.isEmpty() ? QString() : QStringLiteral("; ")) + Flags_not_sent;
    if (!Note.isEmpty()) Show_note(Note);
    Show_pending();
}

bool Tmain::Wait_for_answer(uint64_t Id) {
    const auto Answered = [&] { return Answers_.count(Id) > 0; };
    if (Answered() || !Set_reply_.Confirms()) return Answered();
    // Pumps as the paced waits do: asleep until the next event, a Clock tick
    // at the latest.
    QElapsedTimer Waited;
    Waited.start();
    while (!Answered() && Port_takes_lines() && Waited.elapsed() < wire::Answer_bound_ms)
        vcl::processMessagesOrWait();
    return Answered();
}

uint64_t Tmain::Send_dirty_param(char Letter) {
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
        return 0;
    }
    if (!Readable) return 0;
    // A port that takes nothing sends nothing: the letter stays pending.
    if (!Port_takes_lines()) return 0;
    // Off the list before the command's wait: an edit during the wait marks
    // the letter again, for the next update.
    Unmark(Talk_state.Dirty_params, Letter);
    Sent_at_[static_cast<unsigned char>(Letter)] = ++Sends_;
    return Send_param(Letter, Value);
}

uint64_t Tmain::Send_param(char Letter, int32_t Value) {
    uint64_t Id = 0;
    if (Port_takes_lines()) {
        Id = Expect_set_reply(Letter, std::to_string(Value));
        if (Written_since_store_.find(Letter) == std::string::npos) Written_since_store_ += Letter;
    }
    ComPort1->SendString(wire::Set_command(Letter, Value));
    Note_values_written();
    Wait_ticks(wire::Reply_wait);
    return Id;
}

uint64_t Tmain::Send_config() {
    const std::string Bits = Config_flags();
    Bits.copy(Talk_state.Config_bits, sizeof Talk_state.Config_bits);
    uint64_t Id = 0;
    if (Port_takes_lines()) {
        Id = Expect_set_reply('#', Bits);
        Drive_flags = Bits; // unless the drive refuses them, or leaves them unanswered
    }
    ComPort1->SendString(wire::Flags_command(Bits));
    Note_values_written();
    return Id;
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
