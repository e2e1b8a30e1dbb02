#pragma once
// A recording cut into moves, and the figures of each move: how far the
// encoder fell behind while the steps came, how far it ran past their end,
// and how long it took to come to rest. A single record that jumps far out
// and is back in the next (an encoder glitch the scope's filter let through)
// is a spike: named, counted and left out, so that it decides no figure; so is
// the record a glitch the filter took out leaves behind under way.
// Plain C++; no Qt.
#include "recording/Recording.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace recording {

// The drive's counts are four decimal digits: they wrap at 10000, so a
// difference of two counts is only known modulo that.
inline constexpr int64_t countWrap = 10000;
// The difference a - b of two counts, taken into [-5000, 5000).
int64_t countDifference(int64_t a, int64_t b);

// A move begins when the step count changes after this many equal counts,
// and it has ended once its last count has stood for this many records and
// restSeconds: the last steps of a braking move come far apart, and records
// polled quickly would cut it there.
inline constexpr size_t restRecords = 3;
inline constexpr double restSeconds = 0.1;
// A spike stands out of both its neighbours by more than this many bands,
// and by at least spikeFloor counts (so that a band of 0 or 1 does not take
// the encoder's own jitter for spikes).
inline constexpr int64_t spikeBands = 10;
inline constexpr int64_t spikeFloor = 50;

struct Spike {
    size_t index = 0; // of the sample
    double t = 0;
    int64_t error = 0; // the following error the record showed
};

struct Move {
    size_t first = 0;   // the first sample with a new step count
    size_t last = 0;    // the move's last step: the first sample of its final step count
    size_t restEnd = 0; // one past the last sample of the rest after it (the next move, a gap
                        // or the recording's end)
    double start = 0, end = 0; // the times of first and last
    int64_t length = 0;        // steps, signed: the direction of the move
    int direction() const { return length > 0 ? 1 : length < 0 ? -1 : 0; }
    // During the move, first to last.
    int64_t peakError = 0; // largest |following error|
    double peakAt = 0;
    double rmsError = 0;
    // From the move's last step through its rest: how far the encoder ran
    // past the final step count in the move's direction (0 when it never did).
    int64_t overshoot = 0;
    // From the move's last step until |error| stays within the band up to the
    // rest's end; settled is false when it is out of the band there, or came
    // into it less than restSeconds before.
    bool settled = false;
    double settling = 0;
    // The longest spacing of two records of the move and its rest: a time
    // figure may be off by this much.
    double resolution = 0;
    // A move whose records do not tell its figures: a gap in the move, or in
    // its rest before the error was within the band, or the recording ended
    // before it came to rest. Counted, but left out of a recording's figures.
    enum class Cut { None, Gap, RecordingEnd };
    Cut cut = Cut::None;
};

struct Analysis {
    int64_t band = 0;
    std::vector<Spike> spikes; // in time order
    std::vector<Move> moves;   // in time order, cut ones included
};

// The single-record spikes of a recording, judged against the band (counts).
std::vector<Spike> findSpikes(const Recording& rec, int64_t band);

// The spikes and the moves of a recording; |error| <= band counts as within
// the band. The error is taken modulo the counts' wrap, and spikes are left
// out of every figure.
Analysis analyse(const Recording& rec, int64_t band);

// The median and the spread (the least and the largest) of one figure over
// the moves; any is false when no move gave it.
struct Spread {
    bool any = false;
    double median = 0, least = 0, largest = 0;
};

// The figures of the moves whose steps (start to end) reach into a span, and the spikes in
// it.
struct MoveFigures {
    size_t moves = 0;     // in the span, cut ones included
    size_t measured = 0;  // of them not cut
    size_t unsettled = 0; // of the measured ones
    Spread length;        // |length|, steps
    Spread peakError, rmsError, overshoot;
    // Over the settled moves. When unsettled ones are there too, they count
    // as longer than any settled one for the median: settlingKnown is false
    // when that makes the median itself unsettled.
    Spread settling;
    bool settlingKnown = false;
    double resolution = 0; // the largest of the measured moves'
    std::vector<Spike> spikes;
};

MoveFigures summarise(const Analysis& analysis, double from, double to);
// The same over a list of moves (a sweep's moves for one value, say).
MoveFigures summarise(const std::vector<Move>& moves, const std::vector<Spike>& spikes);

// Shared wording, so that every program says the same. "1 spike: 1371 at
// 10.97 s, left out"; "3 spikes: ..., left out"; empty for none.
std::string spikeText(const std::vector<Spike>& spikes, size_t named = 3);
// A figure's median and spread as tables show it: "15 (14 to 16)", "15" when all agree,
// "-" when no move gave it.
std::string spreadText(const Spread& spread, int decimals);
// The settling of the moves: "0.150 s +-0.050 (0.100 to 0.200)", "0.150 s +-0.050 (0.100
// to not settled)", "not settled (2 of 3)"; "-" without a move.
std::string settlingText(const MoveFigures& figures);
// A time figure with its resolution: "0.150 s +-0.050" (ASCII: a console on Windows shows
// no UTF-8).
std::string secondsText(double seconds, double resolution);

} // namespace recording
