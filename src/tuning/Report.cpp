/*
 * Turns a sweep's result into text and reads the stored form back. figuresTable builds the rows
 * that tableText lays out for a terminal and runFileText stores as notes, while summaryText tells
 * in sentences how the sweep ended. runFileText writes the head, then a mark and the records for
 * each value, then the closing notes. runOf relies on those note names, their field counts and
 * that order to find each value's samples again, so the writer and the reader must change
 * together.
 */
#include "tuning/Report.h"

#include "wire/Monitor_csv.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tuning {

namespace {

// Gives "6" when all 6 moves were measured and "5 of 6" when one was not.
std::string movesText(const recording::MoveFigures& f) {
    std::string text = std::to_string(f.measured);
    if (f.measured != f.moves) text += " of " + std::to_string(f.moves);
    return text;
}

std::string spikesText(const recording::MoveFigures& f) {
    return f.spikes.empty() ? "none" : recording::spikeText(f.spikes);
}

} // namespace

// The title row and the value rows are filled separately, seven cells each in the same order, so a
// new column has to go into both. The plan's setting is dereferenced for the first title and must
// not be null.
Table figuresTable(const Result& result) {
    Table rows = {{result.plan.setting->name, "moves", "peak |error| (counts)",
                   "RMS error (counts)", "overshoot (counts)",
                   "settling within " + std::to_string(result.plan.band) + " counts", "spikes"}};
    for (const ValueRun& run : result.runs) {
        const recording::MoveFigures& f = run.figures;
        rows.push_back({std::to_string(run.value), movesText(f),
                        recording::spreadText(f.peakError, 0), recording::spreadText(f.rmsError, 1),
                        recording::spreadText(f.overshoot, 0), recording::settlingText(f),
                        spikesText(f)});
    }
    return rows;
}

// Works in two passes, since a column's width is known only once each row has been looked at.
// Widths are counted in bytes.
std::string tableText(const Table& table) {
    std::vector<size_t> width;
    for (const auto& row : table)
        for (size_t c = 0; c < row.size(); ++c) {
            if (width.size() <= c) width.push_back(0);
            width[c] = std::max(width[c], row[c].size());
        }
    std::string text;
    for (const auto& row : table) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            // Pads to the column's width plus two: "12" in a column 5 wide gets 5 spaces. The last
            // cell gets none, so no line ends in blanks.
            if (c + 1 < row.size()) line += std::string(width[c] - row[c].size() + 2, ' ');
        }
        text += line + '\n';
    }
    return text;
}

// The reasons and notes in the result carry no full stop of their own; it is added here.
std::string summaryText(const Result& result) {
    std::string text;
    if (result.end != End::Done)
        text += "The sweep ended early (" + std::string(endName(result.end)) + "): " + result.why +
                ".\n";
    if (result.recommendation)
        text += "Recommended: " + result.recommendation->reason + ".\n";
    else
        text += result.noRecommendation + ".\n";
    text += (result.restored ? "" : "Warning: ") + result.restoreNote + ".\n";
    char took[64];
    std::snprintf(took, sizeof took, "The sweep took %.1f s.\n", result.seconds);
    return text + took;
}

std::string runFileText(const Result& result, const recording::MadeWith& madeWith,
                        int32_t utcOffsetS) {
    // A copy, because the sweep's own notes are added to the head and the caller's MadeWith is
    // const.
    recording::MadeWith made = madeWith;
    recording::Fields sweepNote = {"sweep", result.plan.setting->name};
    for (const int32_t v : result.plan.values)
        sweepNote.push_back(std::to_string(v));
    made.more.push_back(sweepNote);
    made.more.push_back({"pairs", std::to_string(result.plan.pairs)});
    made.more.push_back({"band", std::to_string(result.plan.band)});
    made.more.push_back({"old_value", std::to_string(result.oldValue)});
    std::string text = std::string(recording::headTitle) + '\n';
    for (const recording::Fields& note : recording::headOf(made))
        text += recording::noteLine(note) + '\n';
    text += std::string(recording::header) + '\n';
    for (const ValueRun& run : result.runs) {
        text +=
            recording::noteLine({"value", result.plan.setting->name, std::to_string(run.value)}) +
            '\n';
        for (const recording::Row& row : run.rows)
            text += Monitor_csv_row(Iso_time_ms(row.wallMs, utcOffsetS), row.ms, row.values);
    }
    // Each row is copied so that the note's name can go in front. The title row is stored too, so
    // the figures runOf returns begin with the titles.
    for (std::vector<std::string> row : figuresTable(result)) {
        row.insert(row.begin(), "figures");
        text += recording::noteLine(row) + '\n';
    }
    // Both branches pass three fields, the value being empty when there is none, because runOf
    // takes a recommendation only with exactly three.
    if (result.recommendation)
        text += recording::noteLine({"recommendation", std::to_string(result.recommendation->value),
                                     result.recommendation->reason}) +
                '\n';
    else
        text += recording::noteLine({"recommendation", "", result.noRecommendation}) + '\n';
    text += recording::noteLine({"ended", endName(result.end), result.why}) + '\n';
    text += recording::noteLine({"restored", result.restored ? "yes" : "no", result.restoreNote}) +
            '\n';
    char took[32];
    std::snprintf(took, sizeof took, "%.1f", result.seconds);
    text += recording::noteLine({"took_s", took}) + '\n';
    return text;
}

std::optional<RunOfFile> runOf(const recording::Recording& rec) {
    RunOfFile run;
    bool sweep = false;
    for (const recording::Fields& note : rec.head)
        if (note.size() >= 2 && note[0] == "sweep") {
            run.setting = note[1];
            sweep = true;
        }
    if (!sweep) return std::nullopt;
    for (const recording::Mark& mark : rec.marks) {
        const recording::Fields& f = mark.fields;
        // The setting's name must match the head's, so a mark about something else does not start
        // a value.
        if (f.size() == 3 && f[0] == "value" && f[1] == run.setting) {
            RunOfFile::Value v;
            try {
                v.value = std::stoi(f[2]);
            } catch (const std::exception&) {
                continue;
            }
            // A value starts out empty at its mark, and the next value's mark closes it. With
            // marks before samples 0 and 80, the first value gets [0, 80).
            v.first = v.end = mark.before;
            if (!run.values.empty()) run.values.back().end = mark.before;
            run.values.push_back(v);
        } else if (!f.empty() && f[0] == "figures") {
            run.figures.emplace_back(f.begin() + 1, f.end());
        } else if (f.size() == 3 && f[0] == "recommendation") {
            run.recommendation = f[2];
        } else if (f.size() == 3 && f[0] == "ended") {
            // Gives "done" when no reason was stored, otherwise the end and its reason joined by a
            // colon.
            run.ended = f[1] + (f[2].empty() ? "" : ": " + f[2]);
        } else if (f.size() == 3 && f[0] == "restored") {
            run.restored = f[2];
        }
    }
    // The last value runs to the end of the rows, the figures' notes coming after them.
    if (!run.values.empty()) {
        // Takes the earliest mark of another kind at or after the last value's start, or the
        // number of samples if there is none. With 200 samples, a start at 80 and the figures'
        // notes before 200, the value gets [80, 200).
        size_t last = rec.samples.size();
        for (const recording::Mark& mark : rec.marks)
            if (mark.before >= run.values.back().first && !mark.fields.empty() &&
                mark.fields[0] != "value")
                last = std::min(last, mark.before);
        run.values.back().end = std::max(run.values.back().first, last);
    }
    return run;
}

} // namespace tuning
