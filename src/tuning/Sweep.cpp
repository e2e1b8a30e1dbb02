/*
 * Tries a list of values for one drive setting on the real axis and picks the best one. sweep
 * first watches the axis at rest, then sends each value, has stepTest jog the axis and collect
 * records, and has measure turn those into figures; an Outcome other than Done ends the loop. Once
 * a value has gone out, the old one is sent back and read again unless the port was lost, and
 * recommend then compares the runs. Time and records both come through Drive. Callers should
 * settle planProblem and refusals beforehand, as sweep calls neither.
 */
#include "tuning/Sweep.h"

#include "wire/Lines.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace tuning {

namespace {

using Clock = std::chrono::steady_clock;

std::string named(const Setting& setting, int32_t value) {
    return std::string(setting.caption) + " " + std::to_string(value);
}

int64_t msSince(Clock::time_point began, Clock::time_point now) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now - began).count();
}

// The default is Done with no reason, so returning {} means that the step carried on to its end.
struct Outcome {
    End end = End::Done;
    std::string why;
};

// One value's step test: pairs of jogs, each watched until the step count has stood still
// for the rest, every record kept in run.rows.
Outcome stepTest(Drive& drive, const Plan& plan, Limits limits, size_t index, ValueRun& run,
                 Progress* progress, const Timing& timing) {
    int farBeyond = 0; // records in a row beyond twice the error limit
    // The stretch beyond the limit: a flag and its first record's ms rather than
    // std::optional, which GCC 12 takes for read uninitialised once inlined.
    bool beyond = false;
    int64_t beyondSince = 0;
    // Carried from the standstill into the first move and from move to move, so a jog's first
    // counted step shows as a difference from where the axis stood before.
    std::optional<int32_t> lastStep;
    // The standstill the first move leaves.
    for (const auto until = drive.now() + timing.before; drive.now() < until;) {
        // Asked before each slice, so a stop request waits for about one slice and not for the
        // whole standstill.
        if (drive.stopRequested()) return {End::Stopped, "stopped by the operator"};
        std::vector<recording::Row> rows;
        // The last slice is cut off at the end of the standstill.
        const bool alive = drive.take(std::min(until, drive.now() + timing.slice), rows);
        for (const recording::Row& row : rows) {
            run.rows.push_back(row);
            if (progress) progress->record(index, row);
            // None while the spike filter still gives its starting zeros.
            if (row.values.Step_filtered) lastStep = row.values.Step_filtered;
        }
        // Looked at only after the rows are stored, so records that came in before the loss stay
        // in the run.
        if (!alive) return {End::Lost, "the port was lost"};
    }
    for (int pair = 0; pair < plan.pairs; ++pair) {
        // One pair is a forward jog and then a reverse one, so 3 pairs make 6 moves.
        for (const char letter : {wire::Forward_letter, wire::Reverse_letter}) {
            if (drive.stopRequested()) return {End::Stopped, "stopped by the operator"};
            const Answer answer = drive.jog(letter);
            if (answer.kind == Answer::Lost) return {End::Lost, "the port was lost"};
            // A Silent answer is let through: the step count shows whether the jog was carried
            // out, and the noMotion limit ends the wait if it was not.
            if (answer.kind == Answer::Refused)
                return {End::Refused, "the drive refused the jog: " + answer.line};
            const Clock::time_point jogged = drive.now();
            bool moved = false;
            // Holds a time only once moved is true; the test for rest below checks moved first.
            int64_t lastChangeMs = 0;
            for (;;) {
                if (drive.stopRequested()) return {End::Stopped, "stopped by the operator"};
                std::vector<recording::Row> rows;
                const bool alive = drive.take(drive.now() + timing.slice, rows);
                for (const recording::Row& row : rows) {
                    run.rows.push_back(row);
                    if (progress) progress->record(index, row);
                    // Without both counts there is no error to judge. The record is still kept,
                    // and the fault counters stay as they were.
                    if (!row.values.Step_filtered || !row.values.Enc_filtered) continue;
                    const int64_t error = recording::countDifference(*row.values.Step_filtered,
                                                                     *row.values.Enc_filtered);
                    // As the drive decides a fault: beyond the limit for longer than the
                    // time allowed. One record far beyond may be a spike of the encoder;
                    // two are the axis running away.
                    const bool over = std::abs(error) > limits.errorLimit;
                    // Only the first record of a stretch sets the start. With a limit of 40 and
                    // 100 ms allowed, errors above 40 from ms 1000 on are a fault at ms 1100, but
                    // a single record at 40 or less in between starts the time anew.
                    if (over && !beyond) beyondSince = row.ms;
                    beyond = over;
                    // With a limit of 40, errors of 90 and then 85 count to 2, while a 70 in
                    // between sets the count back to 0. The limit is widened to 64 bits before
                    // doubling so that it cannot overflow.
                    farBeyond =
                        std::abs(error) > 2 * int64_t(limits.errorLimit) ? farBeyond + 1 : 0;
                    // Returns from within the slice: the record that showed the fault is already
                    // in the run, and the slice's later ones are not added.
                    if (farBeyond >= 2 || (beyond && row.ms - beyondSince >= limits.timeAllowedMs))
                        return {End::Faulted,
                                "a following error of " + std::to_string(error) +
                                    " counts, beyond the drive's error limit of " +
                                    std::to_string(limits.errorLimit) +
                                    (farBeyond >= 2
                                         ? std::string(" twice over")
                                         : " for " + std::to_string(row.ms - beyondSince) + " ms")};
                    const int32_t step = *row.values.Step_filtered;
                    // The first count ever seen has nothing to be compared with and is not taken
                    // for motion.
                    if (lastStep && *lastStep != step) {
                        moved = true;
                        lastChangeMs = row.ms;
                    }
                    lastStep = step;
                }
                if (!alive) return {End::Lost, "the port was lost"};
                const Clock::time_point now = drive.now();
                // Measured from drive.began() so that it can be set against row.ms, which must
                // count from the same moment.
                const int64_t nowMs = msSince(drive.began(), now);
                // The clock decides here, not the next record. With the last step at ms 1500 and a
                // rest of 300 ms, the move is over once now reaches 1800. Asking for moved first
                // keeps the pause before the axis starts from passing as rest.
                if (moved && nowMs - lastChangeMs >= timing.rest.count()) break;
                if (!moved && now - jogged >= timing.noMotion)
                    return {End::NoMotion, "no step was counted in " +
                                               std::to_string(timing.noMotion.count() / 1000) +
                                               " s after the jog"};
                // Catches a step count that keeps changing. It comes after the test for rest, so a
                // move that settles in the very last slice still counts. The end is NoMotion as
                // above, and only the text tells the two apart.
                if (now - jogged >= timing.moveLimit)
                    return {End::NoMotion, "the move did not come to rest"};
            }
        }
    }
    return {};
}

// The axis at rest before anything is sent: the monitor answers, and no step is counted.
Outcome stillBefore(Drive& drive, const Timing& timing) {
    std::optional<int32_t> first;
    int64_t records = 0;
    for (const auto until = drive.now() + timing.still; drive.now() < until;) {
        if (drive.stopRequested()) return {End::Stopped, "stopped by the operator"};
        std::vector<recording::Row> rows;
        const bool alive = drive.take(std::min(until, drive.now() + timing.slice), rows);
        for (const recording::Row& row : rows) {
            // Counted before the filter's zeros are skipped, since these records also show that
            // the monitor answers.
            ++records;
            if (!row.values.Step_filtered) continue; // the filter's starting zeros
            if (!first) first = row.values.Step_filtered;
            // Compared with the first count and not the previous one, so 100 followed by 101 is
            // refused, and so is a slow creep.
            if (row.values.Step_filtered != *first)
                return {End::Refused, "the axis moves by itself (steps counted without a jog): "
                                      "the step input must be at rest for a test"};
        }
        if (!alive) return {End::Lost, "the port was lost"};
    }
    // Fewer than three records in the whole watch are taken as a monitor that is not delivering.
    if (records < 3) return {End::NoMotion, "the monitor took no records"};
    return {};
}

// Builds the recording afresh from the rows, then marks gaps, analyses and summarises, each step
// using the one before. Rows that give no sample are left out of the recording but stay in
// run.rows, which the run file is written from. It also serves runs that were cut short.
void measure(ValueRun& run, int64_t band) {
    run.recording = recording::Recording();
    for (const recording::Row& row : run.rows)
        if (const auto sample = recording::sampleOf(row)) recording::append(run.recording, *sample);
    recording::findGaps(run.recording);
    run.analysis = recording::analyse(run.recording, band);
    run.figures = recording::summarise(run.analysis.moves, run.analysis.spikes);
}

} // namespace

// The result points into the settings table, so the caller does not own it. It is null for an
// unknown name.
const Setting* findSetting(std::string_view name) {
    for (const Setting& s : settings)
        if (name == s.name) return &s;
    return nullptr;
}

// Returns the first problem found, or an empty text when the plan can be run. The setting is
// checked first because the range test below dereferences it.
std::string planProblem(const Plan& plan) {
    if (!plan.setting) return "no setting to sweep";
    const Setting& s = *plan.setting;
    if (plan.values.size() < minValues || plan.values.size() > maxValues)
        return "a sweep takes " + std::to_string(minValues) + " to " + std::to_string(maxValues) +
               " values, not " + std::to_string(plan.values.size());
    for (size_t k = 0; k < plan.values.size(); ++k) {
        const int32_t v = plan.values[k];
        if (v < s.min || v > s.max)
            return std::string(s.caption) + " takes " + std::to_string(s.min) + " to " +
                   std::to_string(s.max) + ", not " + std::to_string(v);
        // Searches only the values before this one, so in 5, 7, 5 the third is reported and no
        // value is matched with itself.
        if (std::find(plan.values.begin(), plan.values.begin() + long(k), v) !=
            plan.values.begin() + long(k))
            return std::to_string(v) + " is given twice";
    }
    if (plan.pairs < minPairs || plan.pairs > maxPairs)
        return "a step test takes " + std::to_string(minPairs) + " to " + std::to_string(maxPairs) +
               " pairs of moves, not " + std::to_string(plan.pairs);
    if (plan.band < 0) return "the band is a number of counts, 0 or more";
    return {};
}

// Splits at commas and gives either all the numbers or none. On failure, why names the part that
// could not be read; on success it is left untouched.
std::optional<std::vector<int32_t>> parseValues(std::string_view text, std::string& why) {
    std::vector<int32_t> values;
    while (true) {
        const size_t comma = text.find(',');
        const std::string_view part = text.substr(0, comma);
        int32_t v = 0;
        const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
        // The end test refuses parts that only begin with a number, such as "10x". Blanks are not
        // skipped, so "10, 20" fails at " 20", and a number too large for 32 bits fails through
        // ec.
        if (part.empty() || ec != std::errc() || end != part.data() + part.size()) {
            // Made apart and moved in: GCC 12 warns falsely (-Wrestrict) on a text
            // assigned or chained into the caller's string once it is inlined.
            std::string text(1, '"');
            text.append(part);
            text.append("\" is no whole number");
            why = std::move(text);
            return std::nullopt;
        }
        values.push_back(v);
        if (comma == std::string_view::npos) break;
        // After a trailing comma the rest is empty, and the next turn refuses it as an empty part.
        text.remove_prefix(comma + 1);
    }
    return values;
}

// Collects all the reasons at once, and an empty list means that the sweep may start. Only a
// missing connection is reported alone.
std::vector<std::string> refusals(const Readiness& ready) {
    std::vector<std::string> why;
    if (!ready.connected) return {"not connected to a drive"};
    if (!ready.settingsRead) why.push_back("the drive's settings were not read in this connection");
    if (!ready.nothingPending) why.push_back("edits wait to be sent: update or read the drive");
    // An unknown enable state is no refusal; only a drive known to be disabled is.
    if (ready.enabled && !*ready.enabled) why.push_back("the drive is not enabled");
    // The loop is judged only once the settings have been read, so unread settings give one reason
    // and not two.
    if (ready.settingsRead && !ready.closedLoop) why.push_back("the drive's loop is not closed");
    if (!ready.confirmed)
        why.push_back("not confirmed that the axis may turn by one jog's travel each way");
    return why;
}

std::string answerText(const Answer& answer) {
    switch (answer.kind) {
    case Answer::Taken:
        return "taken";
    case Answer::Refused:
        return "refused: " + answer.line;
    case Answer::Silent:
        return "did not answer";
    default:
        return "the port was lost";
    }
}

// These words also go into the run file's "ended" note, and runOf hands them back from there.
const char* endName(End end) {
    switch (end) {
    case End::Done:
        return "done";
    case End::Stopped:
        return "stopped";
    case End::Refused:
        return "refused";
    case End::Faulted:
        return "faulted";
    case End::Lost:
        return "lost";
    default:
        return "no motion";
    }
}

// The plan must have passed planProblem, as its setting is dereferenced without a check. Whatever
// ends the sweep, the result is still filled in, with the runs made so far.
Result sweep(Drive& drive, const Plan& plan, int32_t oldValue, Limits limits, Progress* progress,
             const Timing& timing) {
    Result result;
    result.plan = plan;
    result.oldValue = oldValue;
    result.errorLimit = limits.errorLimit;
    const Setting& setting = *plan.setting;
    const Clock::time_point started = drive.now();
    const auto say = [&](const std::string& text) {
        if (progress) progress->note(text);
    };
    bool sentAny = false; // a value went out: the old one must go back
    say("watching the axis at rest");
    const Outcome still = stillBefore(drive, timing);
    result.end = still.end;
    result.why = still.why;
    for (size_t k = 0; k < plan.values.size() && result.end == End::Done; ++k) {
        const int32_t value = plan.values[k];
        if (drive.stopRequested()) {
            result.end = End::Stopped;
            result.why = "stopped by the operator";
            break;
        }
        say("sending " + named(setting, value));
        // Set before sending, because a value that gets no answer may have reached the drive all
        // the same, and then the old one must go back.
        sentAny = true;
        const Answer sent = drive.set(setting.letter, value);
        if (sent.kind != Answer::Taken) {
            // A drive that stays silent ends the sweep as Refused too; the reason text keeps the
            // two apart.
            result.end = sent.kind == Answer::Lost ? End::Lost : End::Refused;
            result.why = named(setting, value) + " was not written: " + answerText(sent);
            break;
        }
        if (progress) progress->valueBegins(k, value);
        ValueRun run;
        run.value = value;
        const Outcome outcome = stepTest(drive, plan, limits, k, run, progress, timing);
        // Done before the outcome is looked at, so a run that was stopped or faulted still gets
        // its figures and its place in the result.
        measure(run, plan.band);
        if (progress) progress->valueDone(k, run);
        result.runs.push_back(std::move(run));
        result.end = outcome.end;
        result.why = outcome.why;
    }

    // The old value goes back whatever ended the sweep, and a read says the drive holds it.
    const std::string old = named(setting, oldValue);
    // With nothing sent there is nothing to undo, so the drive counts as restored unless the port
    // was lost.
    if (!sentAny) {
        result.restored = result.end != End::Lost;
        result.restoreNote = "no value was sent: " + old + " stays in the drive, nothing stored";
    } else if (result.end == End::Lost) {
        result.restoreNote = "the port was lost: " + old +
                             " could not be put back; nothing was stored, so a reset or a "
                             "restart of the drive brings its stored value back";
    } else {
        say("putting " + old + " back");
        const Answer back = drive.set(setting.letter, oldValue);
        std::string why;
        // Being taken is not enough: restored becomes true only when the value read back equals
        // the old one. Each earlier branch names the step that failed, and held stays in scope for
        // the branches after it.
        if (back.kind != Answer::Taken) {
            result.restoreNote = "could not put " + old + " back: " + answerText(back);
        } else if (const std::optional<int32_t> held = drive.read(setting.letter, why); !held) {
            result.restoreNote = old + " sent back, but the drive could not be read: " + why;
        } else if (*held != oldValue) {
            result.restoreNote = old + " sent back, but the drive holds " + std::to_string(*held);
        } else {
            result.restored = true;
            result.restoreNote = old + " is back in the drive (read back), nothing stored";
        }
    }
    // Includes the watch at rest and putting the old value back.
    result.seconds = std::chrono::duration<double>(drive.now() - started).count();
    // The second argument is a member of the result being read. That works because recommend
    // writes this text but never reads it. It runs last, as it needs the final end and all the
    // runs.
    result.recommendation = recommend(result, result.noRecommendation);
    return result;
}

// Sorts the settled runs by median settling, then walks from the fastest through those that cannot
// be told from it and keeps the one with the better peak error or overshoot.
std::optional<Recommendation> recommend(const Result& result, std::string& whyNone) {
    whyNone.clear();
    // Both tests are needed: a fault during the last value leaves as many runs as values, yet the
    // end is not Done.
    if (result.end != End::Done || result.runs.size() != result.plan.values.size()) {
        whyNone = "no recommendation: the sweep did not run to its end";
        return std::nullopt;
    }
    std::vector<const ValueRun*> settled;
    for (const ValueRun& run : result.runs)
        if (run.figures.measured > 0 && run.figures.settlingKnown) settled.push_back(&run);
    if (settled.empty()) {
        whyNone = "no recommendation: no value's moves settled within " +
                  std::to_string(result.plan.band) + " counts";
        return std::nullopt;
    }
    // Only pointers are sorted, so the runs in the result keep the plan's order.
    std::sort(settled.begin(), settled.end(), [](const ValueRun* a, const ValueRun* b) {
        return a->figures.settling.median < b->figures.settling.median;
    });
    const ValueRun& fastest = *settled.front();
    // Settling times within the records' resolution of the shortest cannot be told from it;
    // nor can counts within one of each other, the encoder's own step: among those alike
    // the shortest stays unless another's peak error, or else its overshoot, is lower by
    // more than a count.
    const auto byPeak = [](const ValueRun& a, const ValueRun& b) {
        return std::abs(a.figures.peakError.median - b.figures.peakError.median) > 1;
    };
    // Peaks of 12 and 10 counts differ by more than one, so the lower wins. Peaks of 12 and 11 are
    // alike, and then an overshoot of 3 beats one of 5, but not one of 4.
    const auto better = [&](const ValueRun& a, const ValueRun& b) {
        if (byPeak(a, b)) return a.figures.peakError.median < b.figures.peakError.median;
        return b.figures.overshoot.median - a.figures.overshoot.median > 1;
    };
    const ValueRun* chosen = &fastest;
    for (const ValueRun* run : settled) {
        // The coarser of the two resolutions decides. With a fastest median of 0.12 and a
        // resolution of 0.02, a median of 0.13 is alike, while 0.14 ends the walk. The 1e-9 keeps
        // rounding from making a difference of exactly one resolution look smaller.
        const double resolution = std::max(fastest.figures.resolution, run->figures.resolution);
        if (run->figures.settling.median - fastest.figures.settling.median >= resolution - 1e-9)
            break;
        if (better(*run, *chosen)) chosen = run;
    }
    const Setting& setting = *result.plan.setting;
    // A median of an even number of moves may lie halfway: said as it is, so that a tie
    // broken by half a count does not read as broken by a whole one.
    const auto counts = [](double v) {
        // Gives "3" for 3.0 and "2.5" for 2.5.
        char buf[32];
        std::snprintf(buf, sizeof buf, v == std::floor(v) ? "%.0f" : "%.1f", v);
        return std::string(buf);
    };
    Recommendation r;
    r.value = chosen->value;
    const std::string settling =
        recording::secondsText(chosen->figures.settling.median, chosen->figures.resolution);
    // Comparing addresses is enough, as both point to elements of result.runs.
    if (chosen == &fastest) {
        r.reason = named(setting, chosen->value) + ": the shortest median settling, " + settling +
                   ", with a median peak error of " + counts(chosen->figures.peakError.median) +
                   " counts";
    } else {
        r.reason =
            named(setting, chosen->value) + ": settles as fast as " +
            std::to_string(fastest.value) + " within the records' resolution (" + settling +
            " against " +
            recording::secondsText(fastest.figures.settling.median, fastest.figures.resolution) +
            "), with the lower median " +
            (byPeak(*chosen, fastest)
                 ? "peak error, " + counts(chosen->figures.peakError.median) + " counts against " +
                       counts(fastest.figures.peakError.median)
                 : "overshoot, " + counts(chosen->figures.overshoot.median) + " counts against " +
                       counts(fastest.figures.overshoot.median));
    }
    return r;
}

} // namespace tuning
