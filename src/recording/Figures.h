#pragma once
// Figures of merit of a recording over a span of time: how large the
// following error got, how it settled after a move, and how complete the
// span is. Plain C++; no Qt.
#include "recording/Moves.h"
#include "recording/Recording.h"

#include <optional>
#include <string>
#include <vector>

namespace recording {

struct Figures {
    int64_t records = 0;   // samples in the span
    int64_t gaps = 0;      // gaps that reach into the span
    int64_t peakError = 0; // largest |following error|
    double peakAt = 0;     // and when (the first such sample)
    double rmsError = 0;   // over the samples, each counting once
    // The last move that ends in the span: when it ended (the first sample
    // after which the step count stays put), and how long the error then
    // took to stay within the band until the next move or the span's end;
    // settled is false when it never did (or the next move came first).
    bool moveEnded = false;
    double moveEnd = 0;
    bool settled = false;
    double settling = 0;
};

// The figures of the samples with from <= t <= to. band is in counts:
// |error| <= band counts as settled. The spikes' records count as records
// and decide no other figure.
Figures measure(const Recording& rec, double from, double to, int64_t band,
                const std::vector<Spike>& spikes = {});

// When the first move from a standstill begins: the first sample whose step
// count differs from the three before it, which agree. None when there is no
// such move. The filtered counts' jump from 0 in a recording's first records
// (the filter repeats its first count, so two equal ones are no standstill
// yet) and a move already under way at the start are no such move.
std::optional<double> firstMotion(const std::vector<Sample>& samples);

// The sample in force at time t: the last one at or before t; none before
// the first sample, after the last, or inside a gap.
std::optional<Sample> sampleAt(const Recording& rec, double t);

} // namespace recording
