#pragma once
// The viewer's two tables as text, without a display: the figures of each
// recording over the view and between the cursors, and what the cursors
// read. The window shows them and Ctrl-C copies them as tab-separated text.
#include "recording/Figures.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace viewer {

using Table = std::vector<QStringList>; // the first row holds the column titles

// One recording as the view shows it: its samples, its name in the legend
// and the shift of its time axis onto the view's (0 for the first); its
// moves and spikes when the caller keeps them (made anew when not).
struct Shown {
    QString name;
    const recording::Recording* recording = nullptr;
    double offset = 0;
    const recording::Analysis* analysis = nullptr;
};

enum Trace { ErrorTrace, StepTrace, EncoderTrace };
inline constexpr int traceCount = 3;
const char* traceName(Trace trace);

struct Span {
    double from = 0, to = 0;
};

// Rows: the figures of the moves whose steps reach into the span (moves, spikes left
// out, length, peak and RMS error, overshoot, settling: median and spread),
// then the span's own (records, gaps, peak |error|, when, RMS error); a
// column for each recording over the view and, with cursors, one more
// between them. Times are in the view's seconds.
Table figuresTable(const std::vector<Shown>& shown, Span view, std::optional<Span> cursors,
                   int64_t band);

// Rows: the time, then each shown trace of each recording; columns: cursor
// 1, cursor 2 and 2 - 1. "-" where a cursor stands before, after or in a
// gap of a recording.
Table readoutTable(const std::vector<Shown>& shown, const bool (&traces)[traceCount], Span cursors);

QString tableText(const Table& table);

// What each recording was made with, as its notes name it: the port, the firmware line, each
// setting with its value and where it came from. Rows: "made with" and one per item; a column
// for each recording. Empty when no recording names anything.
Table settingsTable(const std::vector<Shown>& shown);

// A figure's median and spread as the tables show it: "15 (14 to 16)".
QString spreadText(const recording::Spread& spread, int decimals);
// The settling of the moves: "0.150 s +-0.050 (0.100 to 0.200)", "not settled (2 of 3)".
QString settlingText(const recording::MoveFigures& figures);

} // namespace viewer
