// Beyond the design: the tuning assistant (File > "Tuning assistant...", Tuning_window.h)
// and what it needs of the main window: the checks before motion, the sweep's way to the
// drive through the window's own procedures, what a recording was made with, "Apply".
#include "window/Tuning_window.h"
#include "window/talk_com.h"

#include "vcl/Application.h"
#include "wire/Lines.h"
#include "wire/Monitor_record.h"
#include "wire/Procedures.h"

#include <QElapsedTimer>

namespace {

// How long a read back may take: the dump's hold, and room for a slow drive.
constexpr qint64 Read_back_ms = 4000;

} // namespace

void Tmain::Tuningassistant1Click(QObject* /*Sender*/) {
    if (!Tuning_window) Tuning_window = new TTuning_window(this);
    Tuning_window->Refresh_checks();
    Tuning_window->show();
    Tuning_window->raise();
    Tuning_window->activateWindow();
}

tuning::Readiness Tmain::Tuning_readiness(bool Confirmed) const {
    tuning::Readiness Ready;
    Ready.connected = Port_takes_lines();
    Ready.settingsRead = Read_whole_;
    Ready.nothingPending = Pending_edits() == 0;
    Ready.enabled = Drive_enabled_ == 1;
    Ready.closedLoop = Drive_flags.size() == 8 && Drive_flags[1] == '0';
    Ready.confirmed = Confirmed;
    return Ready;
}

int32_t Tmain::Tuning_value(char Letter) const {
    int Value = 0;
    (Letter == 't' ? TR_spin : LP_spin)->readInteger(Value);
    return Value;
}

int32_t Tmain::Tuning_error_limit() const {
    bool Ok = false;
    const int Value = EL->text().toInt(&Ok);
    return Ok ? Value : 0;
}

int32_t Tmain::Tuning_time_allowed() const {
    bool Ok = false;
    const int Value = TL->text().toInt(&Ok);
    return Ok ? Value : 0;
}

void Tmain::Begin_tuning() {
    Tuning_began_ = std::chrono::steady_clock::now();
    // Every record from now on, also those taken during a jog's or an update's waits.
    Tuning_rows_.clear();
    Record_watch_ = [this](const recording::Row& Row) { Tuning_rows_.push_back(Row); };
    Tuning_interval_ = Timer_spd->value();
    Tuning_monitor_ran_ = Com_timer->enabled() && !Talk_state.Poll_paused;
    // The fastest poll interval the design allows, and the monitor running.
    Timer_spd->setValue(Timer_spd->minValue());
    if (!Tuning_monitor_ran_) Start_scopeClick(nullptr);
}

void Tmain::End_tuning() {
    Record_watch_ = nullptr;
    Tuning_rows_.clear();
    Line_watch_ = nullptr;
    Timer_spd->setValue(Tuning_interval_);
    // The read back stopped the monitor, as "Read Drive" does; it runs again if it ran.
    if (Tuning_monitor_ran_ && !Com_timer->enabled() && Port_takes_lines())
        Start_scopeClick(nullptr);
    else if (!Tuning_monitor_ran_ && Com_timer->enabled())
        StopClick(nullptr);
}

tuning::Answer Tmain::Tuning_set(char Letter, int32_t Value) {
    if (!Port_takes_lines()) return {tuning::Answer::Lost, ""};
    // As the operator would: the value in its field, then "Update Drive". A value the
    // field shows already is sent all the same, so that the drive's answer says it holds it.
    (Letter == 't' ? TR_spin : LP_spin)->setValue(Value);
    Mark_dirty(Letter);
    Update_driveClick(nullptr);
    if (!Port_takes_lines()) return {tuning::Answer::Lost, ""};
    if (Talk_state.Dirty_params.find(Letter) == std::string::npos)
        return {tuning::Answer::Taken, ""};
    if (Refusals_.isEmpty()) return {tuning::Answer::Silent, ""};
    return {tuning::Answer::Refused, Refusals_.join(QStringLiteral("; ")).toStdString()};
}

tuning::Answer Tmain::Tuning_jog(char Letter) {
    if (!Port_takes_lines()) return {tuning::Answer::Lost, ""};
    // The drive's answer is the first line after the jog's that is no monitor record.
    std::optional<std::string> Answer;
    Line_watch_ = [&Answer](const std::string& Line) {
        if (!Answer && !Line.empty() && !Decode_monitor_record(Line).Is_record) Answer = Line;
    };
    // Slipped in between two polls as Send_action slips an action in, but waiting for the
    // outstanding poll's record with the monitor running: held off, the record would be
    // dropped and the poll given up only on its fifth tick, a gap in the test's records
    // just where its move begins.
    QElapsedTimer Waited;
    Waited.start();
    while (!Talk_state.Poll_answered && Com_timer->enabled() && Port_takes_lines() &&
           Waited.elapsed() < Read_back_ms)
        vcl::processMessagesOrWait();
    // No event runs from here to the send, so no poll can go out in between.
    Talk_state.Poll_paused = true;
    Set_reply_.Forget();
    const bool Taken = Port_takes_lines();
    const std::string Command(1, Letter);
    ComPort1->SendString(wire::Command_line(Command));
    Note_action_sent(Command, Taken);
    Talk_state.Poll_paused = false;
    Wait_ticks(wire::Reply_wait);
    Line_watch_ = nullptr;
    if (!Port_takes_lines()) return {tuning::Answer::Lost, ""};
    if (!Answer) return {tuning::Answer::Silent, ""};
    if (wire::Is_refusal(*Answer)) return {tuning::Answer::Refused, *Answer};
    return {tuning::Answer::Taken, *Answer};
}

bool Tmain::Tuning_take(std::chrono::steady_clock::time_point Until,
                        std::vector<recording::Row>& Rows, const bool& Stop) {
    // The window's timers tick every few milliseconds, so the wait wakes in time.
    while (std::chrono::steady_clock::now() < Until && !Stop && Port_takes_lines())
        vcl::processMessagesOrWait();
    Rows.insert(Rows.end(), Tuning_rows_.begin(), Tuning_rows_.end());
    Tuning_rows_.clear();
    return Port_takes_lines();
}

std::optional<int32_t> Tmain::Tuning_read(char Letter, std::string& Why) {
    if (!Port_takes_lines()) return Why = "the port was lost", std::nullopt;
    Read_ParamsClick(nullptr);
    QElapsedTimer Waited;
    Waited.start();
    while (Dump_awaited_ && Port_takes_lines() && Waited.elapsed() < Read_back_ms)
        vcl::processMessagesOrWait();
    if (!Port_takes_lines()) return Why = "the port was lost", std::nullopt;
    if (Dump_awaited_ || !Read_whole_)
        return Why = "the drive's dump was not read whole", std::nullopt;
    return Tuning_value(Letter);
}

std::chrono::steady_clock::time_point Tmain::Tuning_began() const {
    return Tuning_began_;
}

void Tmain::Apply_tuning(char Letter, int32_t Value) {
    vcl::SpinEdit* Field = Letter == 't' ? TR_spin : LP_spin;
    Field->setValue(Value);
    Show_note(QStringLiteral("%1 %2 from the tuning assistant: pending until \"Update Drive\"")
                  .arg(Param_name(Letter))
                  .arg(Value));
}

void Tmain::Note_tuning_record(const TMonitor_record& Record, int32_t Step_filtered,
                               int32_t Enc_filtered) {
    if (!Record_watch_) return;
    recording::Row Row;
    const auto Now = std::chrono::steady_clock::now();
    Row.ms = std::chrono::duration_cast<std::chrono::milliseconds>(Now - Tuning_began_).count();
    Row.wallMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
    Row.values = Monitor_row(Record, Step_filtered, Enc_filtered, Filter_samples);
    Record_watch_(Row);
}

recording::MadeWith Tmain::Made_with() {
    recording::MadeWith Made;
    Made.port = ComPort1->Active() ? ComPort1->GetPort() : std::string();
    if (Version_lab->caption() != QStringLiteral("Version ??"))
        Made.firmware = wire::Firmware_note(Version_lab->caption().toLatin1().toStdString());
    try {
        Made.settings = Collect_settings();
        Made.hasSettings = true;
    } catch (const std::exception&) {
        // A field without a number names no setting: the recording says none.
        return Made;
    }
    const auto Source_of = [this](char Letter, char Pending_letter) {
        if (Talk_state.Dirty_params.find(Pending_letter) != std::string::npos)
            return recording::Source::Pending;
        return Value_sources_[static_cast<unsigned char>(Letter)];
    };
    for (size_t K = 0; K < recording::settingCount; ++K) {
        const char Letter = Settings_values[K].Letter;
        // The idle code has no set command: 'i' stands for it, marked by its list's 'd'.
        Made.sources[K] = Letter ? Source_of(Letter, Letter) : Source_of('i', 'd');
    }
    const std::string Shown = Config_flags();
    for (size_t K = 0; K < 8; ++K) {
        if (Drive_flags.size() != 8)
            Made.flagSources[K] =
                (Flags_set_ >> K) & 1u ? recording::Source::Pending : recording::Source::NotRead;
        else if (Shown[K] != Drive_flags[K])
            Made.flagSources[K] = recording::Source::Pending;
        else
            Made.flagSources[K] =
                Flags_read_ ? recording::Source::Read : recording::Source::Written;
    }
    return Made;
}
