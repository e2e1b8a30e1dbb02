#include "recording/Figures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace recording {

namespace {

size_t firstAtOrAfter(const std::vector<Sample>& samples, double t) {
    return size_t(std::lower_bound(samples.begin(), samples.end(), t,
                                   [](const Sample& s, double v) { return s.t < v; }) -
                  samples.begin());
}

size_t firstAfter(const std::vector<Sample>& samples, double t) {
    return size_t(std::upper_bound(samples.begin(), samples.end(), t,
                                   [](double v, const Sample& s) { return v < s.t; }) -
                  samples.begin());
}

int64_t magnitude(int64_t v) {
    return v < 0 ? -v : v;
}

size_t indexOf(const Spike& s) {
    return s.index;
}
size_t indexOf(size_t i) {
    return i;
}

} // namespace

Figures measure(const Recording& rec, double from, double to, int64_t band,
                const std::vector<Spike>& spikes) {
    Figures f;
    // Spikes come in time order, so their indices are sorted.
    const auto spike = [&spikes](size_t i) {
        return std::binary_search(
            spikes.begin(), spikes.end(), i,
            [](const auto& a, const auto& b) { return indexOf(a) < indexOf(b); });
    };
    const std::vector<Sample>& s = rec.samples;
    if (to < from) std::swap(from, to);
    const size_t begin = firstAtOrAfter(s, from);
    const size_t end = firstAfter(s, to); // one past the last in the span
    if (begin >= end) {
        for (const size_t i : rec.gapsBefore)
            if (s[i - 1].t < to && s[i].t > from) ++f.gaps;
        return f;
    }
    f.records = int64_t(end - begin);
    double sumSquares = 0;
    bool first = true;
    size_t counted = 0;
    for (size_t i = begin; i < end; ++i) {
        if (spike(i)) continue;
        ++counted;
        const int64_t e = magnitude(s[i].error);
        if (first || e > f.peakError) {
            f.peakError = e;
            f.peakAt = s[i].t;
            first = false;
        }
        sumSquares += double(s[i].error) * double(s[i].error);
    }
    if (counted > 0) f.rmsError = std::sqrt(sumSquares / double(counted));
    for (const size_t i : rec.gapsBefore)
        if (s[i - 1].t < to && s[i].t > from) ++f.gaps;

    // The last step change in the span ends the last move that ends in it
    // (the change may be the span's first sample, its move begun before).
    size_t moveEnd = 0;
    for (size_t i = end - 1; i > 0 && i >= begin; --i)
        if (s[i].step != s[i - 1].step) {
            moveEnd = i;
            break;
        }
    if (moveEnd == 0) return f;
    // A change in the span's last sample ends a move only when the sample
    // after it shows the step count staying put.
    if (moveEnd == end - 1 && (end == s.size() || s[end].step != s[end - 1].step)) return f;
    f.moveEnded = true;
    f.moveEnd = s[moveEnd].t;
    // The settled stretch is the tail of the span in which every sample is
    // within the band; the move's own last sample may already be.
    size_t settledFrom = end;
    while (settledFrom > moveEnd &&
           (spike(settledFrom - 1) || magnitude(s[settledFrom - 1].error) <= band))
        --settledFrom;
    if (settledFrom == end) return f; // out of the band at the span's end
    f.settled = true;
    f.settling = s[settledFrom].t - f.moveEnd;
    return f;
}

std::optional<double> firstMotion(const std::vector<Sample>& samples) {
    for (size_t i = 3; i < samples.size(); ++i)
        if (samples[i].step != samples[i - 1].step && samples[i - 1].step == samples[i - 2].step &&
            samples[i - 2].step == samples[i - 3].step)
            return samples[i].t;
    return std::nullopt;
}

std::optional<Sample> sampleAt(const Recording& rec, double t) {
    const std::vector<Sample>& s = rec.samples;
    if (s.empty() || t < s.front().t || t > s.back().t) return std::nullopt;
    const size_t after = firstAfter(s, t);
    const size_t at = after - 1;
    if (s[at].t == t) return s[at];
    // Between a sample and the next one across a gap nothing is known.
    if (after < s.size() && std::binary_search(rec.gapsBefore.begin(), rec.gapsBefore.end(), after))
        return std::nullopt;
    return s[at];
}

} // namespace recording
