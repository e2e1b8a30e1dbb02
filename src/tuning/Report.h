#pragma once
// A sweep's result as the programs show and keep it: the table of figures per value, the
// same as text for a terminal and as JSON for scripts, and the run file that keeps all of
// it (what the sweep was made with, every record of every value, the figures, the
// recommendation) as a recording the viewer opens. Plain C++; no Qt. (The command line's
// --json is its own: it writes every JSON it prints the one way.)
#include "recording/Head.h"
#include "tuning/Sweep.h"

#include <optional>
#include <string>
#include <vector>

namespace tuning {

using Table = std::vector<std::vector<std::string>>; // the first row holds the titles

// Per value: moves (whole of all), then peak |error|, RMS error, overshoot and settling,
// each as its median and spread over the moves, and the spikes left out.
Table figuresTable(const Result& result);
// The table in columns of spaces, one line per row.
std::string tableText(const Table& table);
// What a terminal shows after the table: the end, the recommendation, the old value.
std::string summaryText(const Result& result);

// The run file: a recording (src/recording) whose head names what it was made with and
// the sweep (its setting, values, pairs, band, the value it put back), whose rows are the
// records of every value, each value's rows after a mark naming it, and whose last notes
// are the figures, the recommendation and how the sweep ended. Times are the sweep's.
std::string runFileText(const Result& result, const recording::MadeWith& madeWith,
                        int32_t utcOffsetS);

// A run file read back: which samples belong to which value, and what it says of itself.
struct RunOfFile {
    std::string setting;
    struct Value {
        int32_t value = 0;
        size_t first = 0, end = 0; // its samples: [first, end)
    };
    std::vector<Value> values;
    Table figures; // as the sweep's table had them
    std::string recommendation;
    std::string ended;
    std::string restored;
};
// Nullopt for a recording that is no run file.
std::optional<RunOfFile> runOf(const recording::Recording& rec);

} // namespace tuning
