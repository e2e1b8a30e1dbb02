// The sweep procedure against the simulated drive's firmware on a test clock: what it
// recommends, what it leaves in the drive, how each early end puts the old value back; the
// checks before motion, the plans it refuses, the recommendation's rule, the reports.
#include "recording/Head.h"
#include "sim/Firmware.h"
#include "sim/Motor.h"
#include "tuning/Report.h"
#include "tuning/Sweep.h"
#include "wire/Lines.h"
#include "wire/Monitor_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A drive as both programs reach it, on a clock of its own: set commands and jogs answered
// by the firmware, the monitor polled every 30 ms and its records filtered as the scope
// filters them, the dump read for a read back. Every line it was sent is kept.
class SimDrive : public tuning::Drive {
public:
    // The firmware starts from the same moment as the test clock, and the first poll is due at
    // that moment. Switching the noise off afterwards still works, since the options are handed
    // over again with each line.
    SimDrive() : t0_(Clock::now()), now_(t0_), fw_(opts_.params, 1, now_) { opts_.noise = 0; }

    // The firmware gets the line before refuseValue_ is looked at. A value answered as refused may
    // therefore already be in force in the drive, and the old one still has to be written back.
    tuning::Answer set(char letter, int32_t value) override {
        if (lost_) return {tuning::Answer::Lost, ""};
        const std::string reply = send(letter + std::to_string(value));
        if (refuseValue_ && *refuseValue_ == value) return {tuning::Answer::Refused, "?range"};
        // Only the test clock moves, so a sweep takes no real time for its waits. No records are
        // made during these 1.2 s.
        now_ += 1200ms; // the update's paced waits
        // The empty reply must be handled first, as the next line reads the reply's first
        // character.
        if (reply.empty()) return {tuning::Answer::Silent, ""};
        if (reply[0] == '?') return {tuning::Answer::Refused, reply};
        return {tuning::Answer::Taken, reply};
    }
    // A deaf drive logs the jog and answers as if it had taken it, but the firmware never sees it.
    // The sweep can then learn of the failure only from a step count that stays still.
    tuning::Answer jog(char letter) override {
        if (lost_) return {tuning::Answer::Lost, ""};
        if (deafToJogs_) {
            lines_.push_back(std::string(1, letter));
            return {tuning::Answer::Taken, ">"};
        }
        const std::string reply = send(std::string(1, letter));
        if (!reply.empty() && reply[0] == '?') return {tuning::Answer::Refused, reply};
        return {tuning::Answer::Taken, reply};
    }
    // Makes the records due up to and including the given time, then moves the clock there. From a
    // fresh start with 100 ms to go, polls fall at 0, 30, 60 and 90 ms, the clock ends at 100 and
    // the next poll is due at 120.
    bool take(Clock::time_point until, std::vector<recording::Row>& rows) override {
        while (nextPoll_ <= until) {
            if (lost_) return false;
            // After a set command the poll can be overdue by more than a second. It is made at the
            // present time, and the missed ones are not made up, so the clock never runs
            // backwards.
            now_ = std::max(now_, nextPoll_);
            nextPoll_ = now_ + 30ms;
            // Goes to the firmware directly and not through send(), which keeps the polls out of
            // the list of sent lines. Taking the first reply relies on the firmware answering each
            // poll.
            const TMonitor_record r =
                Decode_monitor_record(fw_.handleLine("m", false, now_, opts_)[0]);
            recording::Row row;
            row.ms = std::chrono::duration_cast<std::chrono::milliseconds>(now_ - t0_).count();
            // A fixed base in place of the real time of day gives the same wall times for the same
            // course of polls.
            row.wallMs = 1'800'000'000'000 + row.ms;
            const int32_t enc = encoder_.Take(r.Enc_sample());
            const int32_t step = step_.Take(r.Step_sample());
            row.values = Monitor_row(r, step, enc, step_.Samples);
            rows.push_back(row);
            ++records_;
            // The record that reaches the count is still delivered; the loss shows from then on.
            // With 100, the hundredth record is the last, and later sets, jogs and reads fail too,
            // as nothing clears the flag.
            if (loseAfter_ && records_ >= *loseAfter_) lost_ = true;
        }
        now_ = std::max(now_, until);
        return !lost_;
    }
    // Asks for the whole dump and picks one line by its two-letter name, taking the number after
    // it. Only the letters l and t are known here. The comma in the failing returns sets the
    // reason first and then gives back an empty value.
    std::optional<int32_t> read(char letter, std::string& why) override {
        if (lost_) return why = "the port was lost", std::nullopt;
        // Logged by hand because send() passes on only the first reply, and the dump has several
        // lines to search.
        lines_.push_back("1");
        for (const std::string& line : fw_.handleLine("1", false, now_, opts_))
            if (letter == 'l' && line.starts_with("lp"))
                return std::stoi(line.substr(2));
            else if (letter == 't' && line.starts_with("tr"))
                return std::stoi(line.substr(2));
        return why = "no such line", std::nullopt;
    }
    // Tied to the number of records and not to time, so a stop falls at the same point of the
    // sweep in each run of the test.
    bool stopRequested() override { return stopAfter_ && records_ >= *stopAfter_; }
    Clock::time_point began() const override { return t0_; }
    Clock::time_point now() const override { return now_; }

    sim::DriveState state() { return fw_.state(now_, opts_.motion); }
    // Takes effect with the next line or state query, since both pass the options on afresh.
    void moveByItself() { opts_.motion = true; }
    // Also lets a test prepare the drive, as with "e12" or "D", without moving the clock. Only the
    // first reply is returned, and an empty string stands for none.
    std::string send(const std::string& text) {
        lines_.push_back(text);
        const auto replies = fw_.handleLine(text, false, now_, opts_);
        return replies.empty() ? std::string() : replies[0];
    }
    // Looks for the whole line and not a part of it, at any point since the drive was made, so it
    // says nothing about order.
    bool sent(const std::string& line) const {
        return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
    }

    // Left unset, these change nothing. The two counts run over the whole sweep and do not start
    // again with each value.
    std::optional<int64_t> stopAfter_, loseAfter_;
    std::optional<int32_t> refuseValue_;
    bool deafToJogs_ = false;

private:
    // The order of these members matters: they are initialised as declared, the firmware is built
    // from the options and the clock, and the first poll time is copied from the clock.
    sim::Options opts_;
    Clock::time_point t0_, now_, nextPoll_ = now_;
    sim::Firmware fw_;
    // One filter for each counter, kept between calls to take(), so that the history it judges a
    // sample by is neither mixed nor cut off.
    TSpike_filter step_, encoder_;
    std::vector<std::string> lines_;
    int64_t records_ = 0;
    bool lost_ = false;
};

// One pair is a jog forward and a jog back, so the default of 3 gives 6 moves for each value.
tuning::Plan correctionSpeeds(std::vector<int32_t> values, int pairs = 3) {
    tuning::Plan plan;
    plan.setting = tuning::findSetting("correction_speed");
    plan.values = std::move(values);
    plan.pairs = pairs;
    return plan;
}

TEST(Sweep, RecommendsTheModelsBestAndLeavesTheDriveAsItWas) {
    SimDrive drive;
    // The stored parameters are kept apart from those in force: the sweep may change the latter as
    // it goes but must leave the former equal to this copy.
    const sim::Parameters before = drive.state().stored;
    const tuning::Result r =
        tuning::sweep(drive, correctionSpeeds({150, 300, 450, 600}), 400, {30, 400});
    EXPECT_EQ(r.end, tuning::End::Done) << r.why;
    ASSERT_EQ(r.runs.size(), 4u);
    for (const tuning::ValueRun& run : r.runs) {
        SCOPED_TRACE(run.value);
        EXPECT_EQ(run.figures.moves, 6u);
        EXPECT_EQ(run.figures.measured, 6u);
        // Each jog back ends at step 0, the encoder past it across the counts' wrap, which
        // the scope's filter takes for a spike: one record per jog back, and no other.
        EXPECT_EQ(run.figures.spikes.size(), 3u) << recording::spikeText(run.figures.spikes);
        // A count above 9000 shows the encoder on the far side of the wrap, so each spike is the
        // one expected and not a jump in the middle of a move.
        for (const recording::Spike& s : run.figures.spikes)
            EXPECT_GT(run.recording.samples[s.index].encoder, 9000) << s.t;
    }
    ASSERT_TRUE(r.recommendation) << r.noRecommendation;
    // The expected value comes from the simulator's own model, while the reason below spells out
    // 450. Should the model's best change, the list of values and that text must change with it.
    EXPECT_EQ(r.recommendation->value, sim::bestCorrectionSpeed);
    EXPECT_NE(r.recommendation->reason.find("correction speed 450: "), std::string::npos)
        << r.recommendation->reason;
    EXPECT_TRUE(r.restored) << r.restoreNote;
    EXPECT_EQ(drive.state().params.lp, 400);
    EXPECT_EQ(drive.state().stored, before);
    EXPECT_FALSE(drive.sent("s"));
    // Each value was sent before its jogs, the old one last, and the drive read back.
    EXPECT_TRUE(drive.sent("l150") && drive.sent("l600") && drive.sent("l400"));
    EXPECT_TRUE(drive.sent("1"));
}

// Each case gets a fresh drive, spoiled in one way before the sweep starts. A stop or loss after
// 100 records comes after about 3 s of polling at 30 ms. A disabled drive refuses the jog but
// still takes set commands, so the old value can be put back there; only the lost port prevents
// it.
TEST(Sweep, EveryEarlyEndPutsTheOldValueBackWhereThePortAllowsAndStoresNothing) {
    const struct {
        const char* name;
        std::function<void(SimDrive&)> arrange;
        tuning::End end;
        const char* why; // part of it
        bool restored;
    } cases[] = {
        {"Stop", [](SimDrive& d) { d.stopAfter_ = 100; }, tuning::End::Stopped, "stopped", true},
        {"LostPort", [](SimDrive& d) { d.loseAfter_ = 100; }, tuning::End::Lost, "port", false},
        // An error limit the load's lag passes twice over.
        {"ErrorLimit", [](SimDrive& d) { d.send("e12"); }, tuning::End::Faulted, "error limit",
         true},
        {"ValueRefused", [](SimDrive& d) { d.refuseValue_ = 300; }, tuning::End::Refused,
         "correction speed 300 was not written: refused", true},
        {"DisabledDrive", [](SimDrive& d) { d.send("D"); }, tuning::End::Refused,
         "refused the jog: ?disabled", true},
        {"NoMotion", [](SimDrive& d) { d.deafToJogs_ = true; }, tuning::End::NoMotion,
         "no step was counted", true},
        // A controller on the step input: nothing is sent before the axis is at rest.
        {"AxisMovingByItself", [](SimDrive& d) { d.moveByItself(); }, tuning::End::Refused,
         "the axis moves by itself", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimDrive drive;
        c.arrange(drive);
        // The sweep is told the limits and does not take them from the drive here, so the case
        // that sent "e12" must pass 12 as well to keep both sides on the same limit.
        const tuning::Result r = tuning::sweep(drive, correctionSpeeds({150, 300, 450}), 400,
                                               {c.end == tuning::End::Faulted ? 12 : 30, 400});
        EXPECT_EQ(r.end, c.end) << r.why;
        EXPECT_NE(r.why.find(c.why), std::string::npos) << r.why;
        EXPECT_EQ(r.restored, c.restored) << r.restoreNote;
        EXPECT_FALSE(r.recommendation);
        EXPECT_NE(r.noRecommendation.find("did not run to its end"), std::string::npos);
        EXPECT_FALSE(drive.sent("s"));
        // After a lost port the value in the drive is left unchecked, as no write could reach it;
        // what counts is that the note says so.
        if (c.restored) {
            EXPECT_EQ(drive.state().params.lp, 400);
        } else {
            EXPECT_NE(r.restoreNote.find("could not be put back"), std::string::npos);
        }
    }
}

TEST(Sweep, AnErrorBeyondTheLimitEndsTheTestOnlyAsTheDriveWouldFaultOnIt) {
    // A jog's peak error is about 25 counts for a few records: a limit of 20 is passed, not
    // twice over, so only a time allowed shorter than the pass ends the test.
    const struct {
        // With a peak near 25, a limit of 20 is passed but its double, 40, is not: 400 ms allowed
        // outlasts the pass and 30 ms, a single poll interval, does not. A limit of 10 has its
        // double, 20, passed, and ends the test even with 400 ms allowed.
        tuning::Limits limits;
        tuning::End end;
        const char* why;
    } cases[] = {
        {{20, 400}, tuning::End::Done, ""},
        {{20, 30}, tuning::End::Faulted, "beyond the drive's error limit of 20 for "},
        {{10, 400}, tuning::End::Faulted, "beyond the drive's error limit of 10 twice over"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.limits.errorLimit) + " counts for " +
                     std::to_string(c.limits.timeAllowedMs) + " ms");
        SimDrive drive;
        const tuning::Result r = tuning::sweep(drive, correctionSpeeds({300}, 1), 400, c.limits);
        EXPECT_EQ(r.end, c.end) << r.why;
        // For the case that runs to its end the expected part is empty, which is found in any
        // text, so only the end itself is checked there.
        EXPECT_NE(r.why.find(c.why), std::string::npos) << r.why;
        EXPECT_TRUE(r.restored) << r.restoreNote;
    }
}

TEST(Sweep, ChecksBeforeMotionNameEachRefusal) {
    // nothingPending is not set here, so the check for no refusals also relies on its default
    // being true.
    tuning::Readiness ready;
    ready.connected = true;
    ready.settingsRead = true;
    ready.enabled = true;
    ready.closedLoop = true;
    ready.confirmed = true;
    EXPECT_TRUE(tuning::refusals(ready).empty());
    const struct {
        const char* name;
        std::function<void(tuning::Readiness&)> spoil;
        const char* refusal;
    } cases[] = {
        {"NotConnected", [](auto& r) { r.connected = false; }, "not connected to a drive"},
        {"NotRead", [](auto& r) { r.settingsRead = false; }, "settings were not read"},
        {"Pending", [](auto& r) { r.nothingPending = false; }, "edits wait to be sent"},
        {"Disabled", [](auto& r) { r.enabled = false; }, "not enabled"},
        {"OpenLoop", [](auto& r) { r.closedLoop = false; }, "loop is not closed"},
        {"NotConfirmed", [](auto& r) { r.confirmed = false; }, "not confirmed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Spoiling a fresh copy keeps one case from leaking into the next, so exactly one refusal
        // must come back.
        tuning::Readiness r = ready;
        c.spoil(r);
        const auto why = tuning::refusals(r);
        ASSERT_EQ(why.size(), 1u);
        EXPECT_NE(why[0].find(c.refusal), std::string::npos) << why[0];
    }
    // Unknown until the first jog (the command line): no refusal of its own.
    ready.enabled.reset();
    EXPECT_TRUE(tuning::refusals(ready).empty());
}

TEST(Sweep, PlansAndValuesOutsideWhatTheControlTakesAreRefused) {
    const struct {
        const char* name;
        tuning::Plan plan;
        const char* problem; // part of it, empty for none
    } cases[] = {
        {"Good", correctionSpeeds({150, 600}), ""},
        {"OneValue", correctionSpeeds({150}), "2 to 8 values"},
        {"NineValues", correctionSpeeds({150, 200, 250, 300, 350, 400, 450, 500, 550}),
         "2 to 8 values"},
        {"BelowRange", correctionSpeeds({100, 300}), "takes 150 to 600, not 100"},
        {"Twice", correctionSpeeds({300, 300}), "300 is given twice"},
        {"NoPairs", correctionSpeeds({150, 300}, 0), "1 to 10 pairs"},
        {"NoSetting", tuning::Plan{}, "no setting"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string problem = tuning::planProblem(c.plan);
        // An empty expected part needs its own branch: searching for an empty string succeeds in
        // any text, and a good plan wrongly refused would pass.
        if (*c.problem == 0)
            EXPECT_EQ(problem, "");
        else
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
    std::string why;
    // One bad piece refuses the whole list: nothing is returned for an empty piece or for 3e2,
    // though that could be read as 300. The reason checked below is the one left by the last call.
    EXPECT_EQ(tuning::parseValues("150,300,450", why), (std::vector<int32_t>{150, 300, 450}));
    EXPECT_FALSE(tuning::parseValues("150,,300", why));
    EXPECT_FALSE(tuning::parseValues("150,3e2", why));
    EXPECT_EQ(why, "\"3e2\" is no whole number");
    // A setting the settings file knows is not thereby one the sweep can vary; the lookup gives
    // null for it.
    EXPECT_EQ(tuning::findSetting("error_limit"), nullptr);
}

// A finished sweep's result with given median figures per value.
tuning::Result resultOf(std::vector<std::tuple<int32_t, double, double, double>> values) {
    // Builds a result without running a drive, so the rule for recommending can be tested on exact
    // figures. Values and runs are added together and stay in the same order.
    tuning::Result r;
    r.plan = correctionSpeeds({});
    for (const auto& [value, settling, peak, overshoot] : values) {
        tuning::ValueRun run;
        run.value = value;
        run.figures.moves = run.figures.measured = 6;
        run.figures.resolution = 0.05;
        // A settling time of -1 in the tables marks a value whose moves did not settle. The number
        // is still stored below, so a rule that went by it alone would take -1 for the shortest.
        run.figures.settlingKnown = settling > 0;
        run.figures.settling = {true, settling, settling, settling};
        run.figures.peakError = {true, peak, peak, peak};
        run.figures.overshoot = {true, overshoot, overshoot, overshoot};
        r.plan.values.push_back(value);
        r.runs.push_back(run);
    }
    return r;
}

// The order of the rule, traced: 0.12 s and 0.10 s differ by less than the resolution of 0.05, so
// peaks of 22 and 25 decide for the first. Peaks of 24.5 and 25 are too close, so overshoots of 13
// and 16 decide. With peaks of 24 and 25 and equal overshoots, the shorter 0.10 s wins.
TEST(Sweep, TheRecommendationTakesTheShortestSettlingAndTiesWithinTheResolutionByPeak) {
    const struct {
        const char* name;
        // 0.15 against 0.10 is exactly one resolution on paper and must not count as a tie. In
        // doubles the difference comes out slightly under 0.05, so a plain less-than would call it
        // one.
        tuning::Result result;
        std::optional<int32_t> value;
        const char* reason; // part of it
    } cases[] = {
        {"Shortest", resultOf({{150, 0.35, 29, 19}, {450, 0.09, 27, 15}, {600, 0.21, 27, 12}}), 450,
         "correction speed 450: the shortest median settling, 0.090 s +-0.050, with a median "
         "peak error of 27 counts"},
        {"TieGoesByPeak", resultOf({{300, 0.12, 22, 16}, {400, 0.10, 25, 15}}), 300,
         "correction speed 300: settles as fast as 400 within the records' resolution"},
        {"AHalfCountIsSaidAsItIs", resultOf({{300, 0.12, 23.5, 16}, {450, 0.10, 25, 15}}), 300,
         "the lower median peak error, 23.5 counts against 25"},
        // Counts within one of each other cannot be told apart: the shortest settling stays.
        {"PeaksWithinACountAreAlike", resultOf({{300, 0.12, 24, 16}, {450, 0.10, 25, 16}}), 450,
         "the shortest median settling"},
        {"ThenTheOvershootDecides", resultOf({{300, 0.12, 24.5, 13}, {450, 0.10, 25, 16}}), 300,
         "the lower median overshoot, 13 counts against 16"},
        {"NotATieAtOneResolution", resultOf({{300, 0.15, 22, 16}, {450, 0.10, 25, 15}}), 450,
         "the shortest median settling"},
        {"UnsettledAreNoCandidates", resultOf({{150, -1, 10, 0}, {300, 0.3, 30, 10}}), 300, ""},
        {"NoneSettled", resultOf({{150, -1, 10, 0}, {300, -1, 10, 0}}), std::nullopt,
         "no value's moves settled within 5 counts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string none;
        const auto r = tuning::recommend(c.result, none);
        // Must stop the case on a mismatch, because the expected value is read below without
        // another check.
        ASSERT_EQ(r.has_value(), c.value.has_value()) << none;
        if (r) {
            EXPECT_EQ(r->value, *c.value);
            EXPECT_NE(r->reason.find(c.reason), std::string::npos) << r->reason;
        } else {
            EXPECT_NE(none.find(c.reason), std::string::npos) << none;
        }
    }
}

TEST(SweepReport, TheRunFileReadsBackAsOneRecordingWithEachValuesRecords) {
    SimDrive drive;
    const tuning::Result r = tuning::sweep(drive, correctionSpeeds({300, 450}, 1), 400, {30, 400});
    ASSERT_EQ(r.end, tuning::End::Done) << r.why;
    recording::MadeWith made;
    made.port = "/tmp/drive";
    made.firmware = "Dunex Firmware  2.10 sim";
    made.hasSettings = true;
    // The error limit of 30, the time allowed of 400 and the correction speed of 400 agree with
    // what the sweep above was given.
    made.settings = {10, 400, 4, 2, 30, 400, "00101001"};
    made.sources.fill(recording::Source::Read);
    made.flagSources.fill(recording::Source::Read);
    const std::string text = tuning::runFileText(r, made, 3600);

    recording::Recording rec;
    recording::Problem problem;
    ASSERT_TRUE(recording::parse(text, rec, problem)) << problem.line << ": " << problem.reason;
    // The run's own details are written into the same text, and the reader must not count them as
    // damaged records.
    EXPECT_EQ(rec.unreadable, 0);
    EXPECT_EQ(rec.samples.size(), r.runs[0].rows.size() + r.runs[1].rows.size());
    const recording::MadeWith back = recording::madeWithOf(rec);
    EXPECT_TRUE(back.hasSettings);
    EXPECT_EQ(back.port, made.port);
    const auto run = tuning::runOf(rec);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->setting, "correction_speed");
    ASSERT_EQ(run->values.size(), 2u);
    EXPECT_EQ(run->values[0].value, 300);
    // Each value's records are a half-open range: the first ends where run 0's rows end, and the
    // last at the total number of samples.
    EXPECT_EQ(run->values[0].first, 0u);
    EXPECT_EQ(run->values[0].end, r.runs[0].rows.size());
    EXPECT_EQ(run->values[1].end, rec.samples.size());
    EXPECT_EQ(run->figures, tuning::figuresTable(r));
    EXPECT_EQ(run->recommendation, r.recommendation->reason);
    EXPECT_EQ(run->ended, "done");
    EXPECT_EQ(run->restored, r.restoreNote);
    // The same moves as the sweep measured.
    const recording::Analysis again = recording::analyse(rec, 5);
    // Two values with one pair each make 2 x 2 = 4 moves, found again from the file's records
    // alone.
    EXPECT_EQ(again.moves.size(), 4u);

    // A recording that is no run.
    recording::Recording plain;
    // A header without records still parses, so the refusal comes from runOf() finding no run in
    // it and not from a file that cannot be read.
    ASSERT_TRUE(recording::parse(std::string(recording::header) + "\n", plain, problem));
    EXPECT_FALSE(tuning::runOf(plain));
}

} // namespace
