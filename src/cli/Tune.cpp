/*
 * Runs a tuning sweep on a connected drive and reports its result. Tune_options_of turns the
 * command line's texts into a plan; Run_tune gets the motion confirmed, reads the drive's
 * parameters and hands tuning::sweep a Tune_drive to work through. Tune_drive turns each request
 * of the sweep into session traffic, and its Pump is where polls go out, records are decoded and
 * answers are caught. Records wait in Rows_ until take hands them on. Once the port is lost, every
 * later request for traffic fails without touching it.
 */
#include "cli/Tune.h"

#include "cli/Cli.h"
#include "cli/Json.h"

#include "platform/Files.h"
#include "platform/Serial.h"
#include "recording/Head.h"
#include "tuning/Report.h"
#include "wire/Lines.h"
#include "wire/Monitor_csv.h"
#include "wire/Monitor_record.h"
#include "wire/Procedures.h"

#include <ostream>

namespace cli {

namespace {

using Clock = Session::Clock;

// The drive as the sweep needs it, through the session: the monitor polled at the fastest
// interval, one poll outstanding at a time and given up after five ticks, as the window's
// monitor polls; an update and a read only once no poll is outstanding; a jog's line
// slipped in between two polls, the monitor going on at once.
class Tune_drive final : public tuning::Drive {
public:
    // Next_tick_ is computed from Began_, which works because Began_ is declared before it:
    // members are initialised in the order of their declaration.
    Tune_drive(Session& Link, std::string Flags, std::function<bool()> Stop)
        : Link_(Link), Flags_(std::move(Flags)), Stop_(std::move(Stop)), Began_(Clock::now()),
          Next_tick_(Began_ + tuning::pollInterval) {}

    // Sends one value through the whole update exchange. The steps carry no mark of their purpose,
    // so each line is compared with the text of the set and flags commands to know whether an
    // answer is awaited. Each step's wait runs in full, with no polls sent. A refusal ends the
    // exchange and its text is returned.
    tuning::Answer set(char Letter, int32_t Value) override {
        return Guarded([&] {
            Quiet();
            // Starts as Silent and turns to Taken only when the set line itself was answered
            // without a refusal; the later steps leave that answer in place.
            tuning::Answer Result{tuning::Answer::Silent, ""};
            for (const wire::TPaced_step& Step :
                 wire::Update_exchange({{Letter, Value, ""}}, Flags_)) {
                const bool Set = Step.Line == wire::Set_command(Letter, Value);
                const bool Flags = Step.Line == wire::Flags_command(Flags_);
                Expect(Set || Flags);
                if (!Step.Line.empty()) Link_.Send(Step.Line);
                Pump(Clock::now() + Link_.Tick_length() * wire::Ticks_of_wait(Step.Wait), false);
                // Leaving here also skips the remaining steps of the exchange.
                if (Set && !Answer_) return Result; // silence writes nothing for sure
                if ((Set || Flags) && wire::Is_refusal(*Answer_))
                    return tuning::Answer{tuning::Answer::Refused,
                                          (Flags ? "the flags: " : "") + *Answer_};
                if (Set) Result = {tuning::Answer::Taken, *Answer_};
            }
            return Result;
        });
    }

    // Unlike set, this keeps polling while it waits, so the start of the motion is recorded, and
    // it returns soon after the answer instead of sitting out the wait. The records met meanwhile
    // stay in Rows_ for the next take.
    tuning::Answer jog(char Letter) override {
        return Guarded([&] {
            Quiet();
            Expect(true);
            Link_.Send(wire::Command_line(std::string(1, Letter)));
            Pump(Clock::now() + Link_.Tick_length() * wire::Ticks_of_wait(wire::Reply_wait), true,
                 true);
            if (!Answer_) return tuning::Answer{tuning::Answer::Silent, ""};
            if (wire::Is_refusal(*Answer_))
                return tuning::Answer{tuning::Answer::Refused, *Answer_};
            return tuning::Answer{tuning::Answer::Taken, *Answer_};
        });
    }

    // Polls until the given time, then hands over everything gathered since the last call,
    // including records that arrived during a jog or while waiting for quiet. Rows taken before
    // the port was lost are still delivered; only the return value tells of the loss.
    bool take(Clock::time_point Until, std::vector<recording::Row>& Rows) override {
        const tuning::Answer A = Guarded([&] {
            Pump(Until, true);
            return tuning::Answer{tuning::Answer::Taken, ""};
        });
        Rows.insert(Rows.end(), Rows_.begin(), Rows_.end());
        Rows_.clear();
        return A.kind != tuning::Answer::Lost;
    }

    // An unreadable dump is caught inside the guarded work, so it leaves Value empty and the
    // reason in Why but does not mark the port as lost. Port errors pass through to Guarded.
    std::optional<int32_t> read(char Letter, std::string& Why) override {
        std::optional<int32_t> Value;
        const tuning::Answer A = Guarded([&] {
            // An outstanding poll's answer would otherwise arrive among the dump's lines.
            Quiet();
            try {
                const TSettings Held = Link_.Read_dump();
                for (const TSetting_value& V : Settings_values)
                    if (V.Letter == Letter) Value = Held.*V.Field;
            } catch (const Drive_error& Error) {
                Why = Error.what();
            }
            return tuning::Answer{tuning::Answer::Taken, ""};
        });
        if (A.kind == tuning::Answer::Lost) Why = "the port was lost";
        return Value;
    }

    bool stopRequested() override { return Stop_ && Stop_(); }
    Clock::time_point began() const override { return Began_; }

private:
    // Turns a port error into the answer Lost and remembers it, so later calls return at once.
    // Other exceptions pass through to the caller.
    template <typename Body> tuning::Answer Guarded(Body&& Work) {
        if (Lost_) return {tuning::Answer::Lost, ""};
        try {
            return Work();
        } catch (const platform::Port_error&) {
            Lost_ = true;
            return {tuning::Answer::Lost, ""};
        }
    }

    // Call before the line is sent: it drops any earlier answer, so that only text arriving
    // afterwards can count as the reply.
    void Expect(bool On) {
        Awaiting_ = On;
        Answer_.reset();
    }

    // Lines until Until; polls on the poll timer's ticks while Polling. Ends early once an
    // awaited answer has come when Until_answer.
    void Pump(Clock::time_point Until, bool Polling, bool Until_answer = false) {
        // Sorts each line: a decodable record becomes a row, and the first other non-empty line
        // becomes the answer if one is awaited. Later text does not replace that answer, and text
        // nobody awaits is dropped.
        const Session::Line_handler Take = [this](const std::string& Line) {
            const TMonitor_record Record = Decode_monitor_record(Line);
            if (Record.Is_record) {
                // The filters carry state from record to record, so each record must pass through
                // them exactly once and in order of arrival.
                const int32_t Enc = Enc_filter_.Take(Record.Enc_sample());
                const int32_t Step = Step_filter_.Take(Record.Step_sample());
                recording::Row Row;
                const auto Now = Clock::now();
                // Measured on the steady clock, so a correction of the system time cannot bend the
                // intervals between rows; wallMs below carries the time of day.
                Row.ms =
                    std::chrono::duration_cast<std::chrono::milliseconds>(Now - Began_).count();
                Row.wallMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
                Row.values = Monitor_row(Record, Step, Enc, Step_filter_.Samples);
                Rows_.push_back(Row);
                Answered_ = true;
            } else if (Awaiting_ && !Answer_ && !Line.empty()) {
                Answer_ = Line;
            }
        };
        for (;;) {
            const auto Now = Clock::now();
            // The answer is looked at only between reads of the session, so a wait ends at the
            // next poll tick after the answer came, not in the middle of one.
            if (Now >= Until || (Until_answer && Answer_)) return;
            Link_.Pump_until(std::min(Next_tick_, Until), Take);
            // Until came before the tick. Next_tick_ is a member and is left as it is, so the next
            // call carries on the same poll rhythm.
            if (Clock::now() < Next_tick_) continue;
            // Counted on every tick, also when Polling is off: this is what lets an unanswered
            // poll be given up while Quiet waits.
            wire::Count_poll_miss(Answered_, Misses_);
            // A new poll goes out only when none is outstanding, so at most one answer is ever
            // due.
            if (Polling && Answered_) {
                Link_.Send(wire::Monitor_poll);
                wire::Note_poll_sent(Answered_, Misses_);
            }
            // A late tick is not made up for, as a timer's is not.
            while (Next_tick_ <= Clock::now())
                Next_tick_ += tuning::pollInterval;
        }
    }

    // No poll outstanding: its answer taken, or the poll given up.
    void Quiet() {
        // Each pass lasts to the next tick and counts one miss if no record came, so a silent
        // drive cannot hold this loop for good. Pump takes its deadline by value, so moving
        // Next_tick_ on inside does not lengthen the pass.
        while (!Answered_)
            Pump(Next_tick_, false);
    }

    // Held by reference: the session must outlive this object.
    Session& Link_;
    // The flags sent with every update. Run_tune passes the bits it has just read, so changing a
    // value does not alter them.
    std::string Flags_;
    std::function<bool()> Stop_;
    Clock::time_point Began_;
    Clock::time_point Next_tick_;
    bool Answered_ = true; // no poll outstanding
    int32_t Misses_ = 0;
    TSpike_filter Step_filter_, Enc_filter_;
    std::vector<recording::Row> Rows_; // taken, not yet handed on
    bool Awaiting_ = false;
    // The first text line since the last Expect(true); empty while none has come.
    std::optional<std::string> Answer_;
    // Set at the first port error and never cleared.
    bool Lost_ = false;
};

// The progress line: which value, and how far its step test has come.
class Tune_progress final : public tuning::Progress {
public:
    Tune_progress(Tune_io& Io, const tuning::Plan& Plan) : Io_(Io), Plan_(Plan) {}
    void valueBegins(size_t Index, int32_t Value) override {
        Index_ = Index;
        Value_ = Value;
        Records_ = 0;
        Show();
    }
    void record(size_t, const recording::Row&) override {
        // Refreshed at every tenth record, to keep the display from being rewritten at the pace of
        // the polls.
        if (++Records_ % 10 == 0) Show();
    }
    void note(const std::string& Text) override {
        if (Io_.Show) Io_.Show(Text + "...");
    }

private:
    // The index counts from 0 and is shown from 1: index 1 of five values reads "(2 of 5)".
    void Show() {
        if (!Io_.Show) return;
        Io_.Show(std::string(Plan_.setting->caption) + " " + std::to_string(Value_) + " (" +
                 std::to_string(Index_ + 1) + " of " + std::to_string(Plan_.values.size()) +
                 "): " + std::to_string(Records_) + " records");
    }
    Tune_io& Io_;
    const tuning::Plan& Plan_;
    size_t Index_ = 0;
    int32_t Value_ = 0;
    int64_t Records_ = 0;
};

// The figures as one JSON object: per value its moves and the median, least and largest of
// each figure, then how the sweep ended, the recommendation and the old value.
std::string Tune_json(const tuning::Result& R) {
    TJson_writer J;
    // Writes the key in either case, with null where there is no figure, so every value's object
    // has the same keys.
    const auto Spread = [&J](const char* Name, const recording::Spread& S) {
        J.Key(Name);
        if (!S.any) return J.Null();
        J.Begin_object();
        J.Key("median");
        J.Decimal(S.median);
        J.Key("least");
        J.Decimal(S.least);
        J.Key("largest");
        J.Decimal(S.largest);
        J.End_object();
    };
    J.Begin_object();
    J.Key("setting");
    J.String(R.plan.setting->name);
    J.Key("pairs");
    J.Number(R.plan.pairs);
    J.Key("band");
    J.Number(R.plan.band);
    J.Key("old_value");
    J.Number(R.oldValue);
    J.Key("values");
    J.Begin_array();
    for (const tuning::ValueRun& Run : R.runs) {
        const recording::MoveFigures& F = Run.figures;
        J.Begin_object();
        J.Key("value");
        J.Number(Run.value);
        J.Key("moves");
        J.Number(int64_t(F.moves));
        J.Key("measured");
        J.Number(int64_t(F.measured));
        Spread("peak_error", F.peakError);
        Spread("rms_error", F.rmsError);
        Spread("overshoot", F.overshoot);
        Spread("settling_s", F.settling);
        J.Key("settling_median_known");
        J.Boolean(F.settlingKnown);
        J.Key("unsettled");
        J.Number(int64_t(F.unsettled));
        J.Key("resolution_s");
        J.Decimal(F.resolution);
        J.Key("spikes");
        J.Begin_array();
        for (const recording::Spike& S : F.spikes) {
            J.Begin_object();
            J.Key("t");
            J.Decimal(S.t);
            J.Key("error");
            J.Number(S.error);
            J.End_object();
        }
        J.End_array();
        J.End_object();
    }
    J.End_array();
    J.Key("ended");
    J.String(tuning::endName(R.end));
    J.Key("why");
    J.String(R.why);
    J.Key("recommendation");
    if (R.recommendation) {
        J.Begin_object();
        J.Key("value");
        J.Number(R.recommendation->value);
        J.Key("reason");
        J.String(R.recommendation->reason);
        J.End_object();
    } else {
        // The key is already written, so a value has to follow for the object to stay valid.
        J.Null();
    }
    J.Key("restored");
    J.Boolean(R.restored);
    J.Key("restore_note");
    J.String(R.restoreNote);
    J.Key("seconds");
    J.Decimal(R.seconds);
    J.End_object();
    return J.Text();
}

} // namespace

// Returns the first problem as text, or an empty string when the options are usable. On a problem
// Options may be partly filled and should not be run. Without --moves the plan keeps its own
// number of pairs.
std::string Tune_options_of(const std::string& Port, const std::optional<std::string>& Setting,
                            const std::optional<std::string>& Values,
                            const std::optional<std::string>& Moves, Tune_options& Options) {
    Options.Port = Port;
    if (!Setting) return "--setting NAME is required (correction_speed or threshold)";
    Options.Plan.setting = tuning::findSetting(*Setting);
    if (!Options.Plan.setting)
        return "--setting takes correction_speed or threshold, not \"" + *Setting + "\"";
    if (!Values) return "--values V1,V2,... is required";
    std::string Why;
    const auto Parsed = tuning::parseValues(*Values, Why);
    if (!Parsed) return "--values: " + Why;
    Options.Plan.values = *Parsed;
    if (Moves) {
        // One whole number: the values' reader takes a list of them.
        std::string Not_whole;
        const auto One = tuning::parseValues(*Moves, Not_whole);
        // "3" gives a list of one and is taken as 3 pairs; "3,4" parses too but is turned away for
        // its length.
        if (!One || One->size() != 1) return "--moves takes a whole number, not \"" + *Moves + "\"";
        Options.Plan.pairs = (*One)[0];
    }
    // Checked last, because it judges the plan as a whole, once setting, values and pairs are in
    // place.
    if (const std::string Problem = tuning::planProblem(Options.Plan); !Problem.empty())
        return Problem;
    return {};
}

// Expects options that Tune_options_of accepted, as Plan.setting is used without a check. Returns
// the exit status; a drive that does not answer or is not ready is reported by throwing
// Drive_error before anything moves.
int Run_tune(const Tune_options& Options, Tune_io& Io) {
    const tuning::Plan& Plan = Options.Plan;
    const tuning::Setting& Setting = *Plan.setting;
    // Refused before the port is touched: nobody could confirm the motion.
    if (!Options.Yes && !(Io.Can_ask && Io.Ask)) {
        Io.Err << "tavro-zedi-cli: tune turns the axis: confirm it on a terminal, or give --yes\n";
        return Exit_usage;
    }
    std::string Version;
    const std::unique_ptr<Session> Link = Io.Connect(Version);
    if (Version.empty()) throw Drive_error("the drive did not answer the version query (\"v\")");
    if (Io.Show) Io.Show("Reading parameters...");
    // This one read serves four ends: the old value to restore, the readiness check, the flags
    // sent with each update and the settings noted in the report.
    const TSettings Held = Link->Read_dump();
    if (Io.Clear_progress) Io.Clear_progress();

    // The value the sweep puts back at the end, so the setting's letter must be one of those in
    // the table.
    int32_t Old = 0;
    for (const TSetting_value& V : Settings_values)
        if (V.Letter == Setting.letter) Old = Held.*V.Field;
    tuning::Readiness Ready;
    Ready.connected = true;
    Ready.settingsRead = true;
    // The length is tested first, so that the second character exists when it is read; a '0' there
    // counts as closed loop.
    Ready.closedLoop = Held.Config_bits.size() == 8 && Held.Config_bits[1] == '0';
    Ready.confirmed = true; // asked below, once nothing else stands in the way
    if (const auto Refusals = tuning::refusals(Ready); !Refusals.empty())
        throw Drive_error("tune cannot start: " + Refusals.front());
    if (!Options.Yes) {
        // Io.Ask can be called unchecked: without --yes, the test at the top has already made sure
        // it is there.
        const bool Yes =
            Io.Ask("tune turns the axis by one jog (one turn) forward and back, " +
                   std::to_string(Plan.pairs) + (Plan.pairs == 1 ? " pair" : " pairs") +
                   " of jogs for each of " + std::to_string(Plan.values.size()) + " values of " +
                   Setting.caption + " (the drive holds " + std::to_string(Old) +
                   " now and gets it back at the end; nothing is stored). The axis must be free to "
                   "turn. Go on? [y/N] ");
        if (!Yes) {
            Io.Err << "tavro-zedi-cli: not confirmed: the axis was not moved\n";
            return Exit_stopped;
        }
    }

    // From here a stop ends the sweep through its own way out, which puts the old value
    // back: no wait of the session may end it by itself.
    Link->Set_stop_check({});
    // A stop now reaches the sweep only through stopRequested, which asks this function.
    Tune_drive Drive(*Link, Held.Config_bits, Io.Stop_requested);
    Tune_progress Shown(Io, Plan);
    const tuning::Result Result =
        tuning::sweep(Drive, Plan, Old, {Held.Error_limit, Held.Time_allowed}, &Shown);
    if (Io.Clear_progress) Io.Clear_progress();

    if (Options.Json)
        Io.Out << Tune_json(Result);
    else
        Io.Out << tuning::tableText(tuning::figuresTable(Result)) << '\n'
               << tuning::summaryText(Result);
    Io.Check_output();

    // A stop has its own status, whether or not the old value was restored. A sweep that ran to
    // its end but could not restore the value still counts as a drive failure.
    int Status = Exit_ok;
    if (Result.end == tuning::End::Stopped)
        Status = Exit_stopped;
    else if (Result.end != tuning::End::Done || !Result.restored)
        Status = Exit_drive;
    // These go to Err, so that the JSON on Out stays one parseable object.
    if (Result.end != tuning::End::Done) Io.Err << "tavro-zedi-cli: tune: " << Result.why << '\n';
    if (!Result.restored) Io.Err << "tavro-zedi-cli: tune: " << Result.restoreNote << '\n';

    // Written after a stopped or failed sweep too, with whatever the result holds by then. The
    // settings noted are those read before the sweep began.
    if (Options.Report) {
        recording::MadeWith Made;
        Made.port = Options.Port;
        Made.firmware = wire::Firmware_note(wire::Firmware_caption(Version));
        Made.hasSettings = true;
        Made.settings = Held;
        Made.sources.fill(recording::Source::Read);
        Made.flagSources.fill(recording::Source::Read);
        const auto Now = std::chrono::system_clock::now();
        const int32_t Offset = Local_utc_offset_s(std::chrono::system_clock::to_time_t(Now));
        try {
            platform::write_file_atomic(*Options.Report, tuning::runFileText(Result, Made, Offset));
        } catch (const std::runtime_error& Error) {
            Io.Err << "tavro-zedi-cli: the report was not saved to " << *Options.Report << ": "
                   << Error.what() << " (a file already there is unchanged)\n";
            // Only a success is downgraded: a stop or a drive failure matters more to the caller
            // than the unsaved report and keeps its status.
            if (Status == Exit_ok) Status = Exit_usage;
        }
    }
    return Status;
}

} // namespace cli
