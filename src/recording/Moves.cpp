#include "recording/Moves.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace recording {

int64_t countDifference(int64_t a, int64_t b) {
    int64_t d = (a - b) % countWrap;
    if (d < 0) d += countWrap;
    return d >= countWrap / 2 ? d - countWrap : d;
}

namespace {

int64_t magnitude(int64_t v) {
    return v < 0 ? -v : v;
}

// The following error of a sample: step minus encoder, which a wrap of one
// count before the other turns into nearly 10000 otherwise.
int64_t errorOf(const Sample& s) {
    return countDifference(s.step, s.encoder);
}

std::vector<bool> gapFlags(const Recording& rec) {
    std::vector<bool> flags(rec.samples.size(), false);
    for (const size_t i : rec.gapsBefore)
        if (i < flags.size()) flags[i] = true;
    return flags;
}

class Cutter {
public:
    Cutter(const Recording& rec, int64_t band, const std::vector<Spike>& spikes)
        : s_(rec.samples), band_(band), gapBefore_(gapFlags(rec)), spike_(s_.size(), false) {
        for (const Spike& sp : spikes)
            spike_[sp.index] = true;
    }

    std::vector<Move> run() {
        enum class State { Unknown, Resting, Moving } state = State::Unknown;
        size_t run = 0;              // equal step counts in a row, up to here
        bool inRest = false;         // moving_ has come to rest; its rest goes on
        size_t lastChange = 0;       // the newest step count's first sample
        size_t previous = s_.size(); // the last sample taken (spikes are not)
        for (size_t i = 0; i < s_.size(); ++i) {
            if (spike_[i]) continue;
            if (previous == s_.size()) {
                previous = i;
                run = 1;
                continue;
            }
            const size_t p = previous;
            previous = i;
            if (gapBetween(p, i)) {
                // What went on in the gap is unknown: a move under way is cut, a rest ends
                // there, and only a new rest can start the next move.
                if (state == State::Moving) cutMove(lastChange, p + 1, Move::Cut::Gap);
                if (inRest) finish(p + 1, true);
                inRest = false;
                state = State::Unknown;
                run = 1;
                continue;
            }
            const int64_t d = countDifference(s_[i].step, s_[p].step);
            if (d == 0) {
                ++run;
                if (state == State::Moving && run >= restRecords &&
                    s_[i].t - s_[lastChange].t >= restSeconds - 1e-9) {
                    moving_.last = lastChange;
                    inRest = true;
                    state = State::Resting;
                } else if (state == State::Unknown && run >= restRecords) {
                    state = State::Resting;
                }
                continue;
            }
            if (state == State::Resting) {
                if (inRest) finish(i, false);
                inRest = false;
                moving_ = Move();
                moving_.first = i;
                moving_.length = d;
                state = State::Moving;
            } else if (state == State::Moving) {
                moving_.length += d;
            }
            lastChange = i;
            run = 1;
        }
        if (state == State::Moving) cutMove(lastChange, s_.size(), Move::Cut::RecordingEnd);
        if (inRest) finish(s_.size(), false);
        return std::move(moves_);
    }

private:
    bool gapBetween(size_t p, size_t i) const {
        for (size_t j = p + 1; j <= i; ++j)
            if (gapBefore_[j]) return true;
        return false;
    }

    // The figures during the move, first to last.
    void duringMove(Move& m) const {
        double sumSquares = 0;
        size_t count = 0;
        bool first = true;
        for (size_t i = m.first; i <= m.last; ++i) {
            if (spike_[i]) continue;
            const int64_t e = errorOf(s_[i]);
            if (first || magnitude(e) > m.peakError) {
                m.peakError = magnitude(e);
                m.peakAt = s_[i].t;
                first = false;
            }
            sumSquares += double(e) * double(e);
            ++count;
        }
        m.rmsError = count > 0 ? std::sqrt(sumSquares / double(count)) : 0;
        m.start = s_[m.first].t;
        m.end = s_[m.last].t;
        // From the rest's record before the move to the last one taken.
        const size_t from = m.first > 0 ? m.first - 1 : 0;
        for (size_t i = from + 1; i < m.restEnd; ++i)
            m.resolution = std::max(m.resolution, s_[i].t - s_[i - 1].t);
    }

    void cutMove(size_t lastChange, size_t restEnd, Move::Cut why) {
        moving_.last = lastChange;
        moving_.restEnd = restEnd;
        moving_.cut = why;
        duringMove(moving_);
        moves_.push_back(moving_);
    }

    // The move in moving_ has come to rest, and its rest ends before restEnd.
    void finish(size_t restEnd, bool byGap) {
        Move m = moving_;
        m.restEnd = restEnd;
        duringMove(m);
        const int dir = m.direction();
        // The settled stretch is the rest's tail within the band; the move's own last
        // sample may already be in it.
        size_t settledFrom = restEnd;
        for (size_t i = restEnd; i-- > m.last;) {
            if (spike_[i]) continue;
            if (magnitude(errorOf(s_[i])) > band_) break;
            settledFrom = i;
        }
        // Staying within the band needs a stretch to be seen: a swinging error that merely
        // passes through it as the rest ends has not settled.
        size_t lastTaken = restEnd;
        for (size_t i = restEnd; i-- > m.last;)
            if (!spike_[i]) {
                lastTaken = i;
                break;
            }
        const bool inBandAtEnd =
            settledFrom != restEnd && s_[lastTaken].t - s_[settledFrom].t >= restSeconds - 1e-9;
        for (size_t i = m.last; i < restEnd; ++i)
            if (!spike_[i]) m.overshoot = std::max(m.overshoot, -errorOf(s_[i]) * dir);
        if (inBandAtEnd) {
            m.settled = true;
            m.settling = s_[settledFrom].t - m.end;
        } else if (byGap) {
            // It may have settled in the gap, or not: nobody can say.
            m.cut = Move::Cut::Gap;
        }
        moves_.push_back(m);
    }

    const std::vector<Sample>& s_;
    const int64_t band_;
    const std::vector<bool> gapBefore_;
    std::vector<bool> spike_;
    Move moving_;
    std::vector<Move> moves_;
};

Spread spreadOf(std::vector<double> values) {
    Spread s;
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    s.any = true;
    s.least = values.front();
    s.largest = values.back();
    const size_t n = values.size();
    s.median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return s;
}

std::string format(const char* pattern, double a, double b = 0) {
    char buf[64];
    std::snprintf(buf, sizeof buf, pattern, a, b);
    return buf;
}

// The scope's filter puts a spike's successor in its place, so that count stands for one
// record (the next one holds the same sample) while the other count goes on. Under way the
// error then stands out of both its neighbours by one record's motion, which may be far
// less than a spike itself: that record is the spike's all the same. The count moving into
// and on from it in one direction, and the other count moving, tell it from a count that
// merely stands.
bool standIn(const std::vector<Sample>& s, const std::vector<bool>& gapBefore, size_t i,
             int64_t band) {
    if (i + 2 >= s.size() || gapBefore[i + 2]) return false;
    const int64_t before = errorOf(s[i - 1]), at = errorOf(s[i]), after = errorOf(s[i + 1]);
    const int64_t off = at - before;
    if (magnitude(off) <= band || magnitude(at - after) <= band || (off > 0) != (at - after > 0))
        return false;
    const auto stands = [&](auto count, auto other) {
        const int64_t into = countDifference(count(s[i]), count(s[i - 1]));
        const int64_t on = countDifference(count(s[i + 2]), count(s[i + 1]));
        return countDifference(count(s[i + 1]), count(s[i])) == 0 && into != 0 && on != 0 &&
               (into > 0) == (on > 0) && countDifference(other(s[i + 1]), other(s[i])) != 0;
    };
    const auto encoder = [](const Sample& x) { return int64_t(x.encoder); };
    const auto step = [](const Sample& x) { return int64_t(x.step); };
    return stands(encoder, step) || stands(step, encoder);
}

} // namespace

std::vector<Spike> findSpikes(const Recording& rec, int64_t band) {
    const std::vector<Sample>& s = rec.samples;
    std::vector<Spike> spikes;
    if (s.size() < 3) return spikes;
    const std::vector<bool> gapBefore = gapFlags(rec);
    const int64_t limit = std::max(spikeBands * std::max<int64_t>(band, 0), spikeFloor);
    for (size_t i = 1; i + 1 < s.size(); ++i) {
        // Across a gap nothing says the record stood alone.
        if (gapBefore[i] || gapBefore[i + 1]) continue;
        const int64_t before = errorOf(s[i - 1]), at = errorOf(s[i]), after = errorOf(s[i + 1]);
        if (standIn(s, gapBefore, i, band)) {
            spikes.push_back({i, s[i].t, at});
            continue;
        }
        if (magnitude(at - before) <= limit || magnitude(at - after) <= limit) continue;
        // Back in the next record where it was, out of a steady stretch: a
        // ringing error that swings from record to record is no spike.
        if (magnitude(after - before) > limit / 2) continue;
        if (i >= 2 && !gapBefore[i - 1] && magnitude(before - errorOf(s[i - 2])) > limit / 2)
            continue;
        spikes.push_back({i, s[i].t, at});
    }
    return spikes;
}

Analysis analyse(const Recording& rec, int64_t band) {
    Analysis a;
    a.band = band;
    a.spikes = findSpikes(rec, band);
    a.moves = Cutter(rec, band, a.spikes).run();
    return a;
}

MoveFigures summarise(const std::vector<Move>& moves, const std::vector<Spike>& spikes) {
    MoveFigures f;
    f.moves = moves.size();
    f.spikes = spikes;
    std::vector<double> length, peak, rms, overshoot, settling;
    std::vector<double> settlingOrNever; // an unsettled move as longer than any
    for (const Move& m : moves) {
        if (m.cut != Move::Cut::None) continue;
        ++f.measured;
        length.push_back(double(magnitude(m.length)));
        peak.push_back(double(m.peakError));
        rms.push_back(m.rmsError);
        overshoot.push_back(double(m.overshoot));
        f.resolution = std::max(f.resolution, m.resolution);
        if (m.settled) {
            settling.push_back(m.settling);
            settlingOrNever.push_back(m.settling);
        } else {
            ++f.unsettled;
            settlingOrNever.push_back(std::numeric_limits<double>::infinity());
        }
    }
    f.length = spreadOf(length);
    f.peakError = spreadOf(peak);
    f.rmsError = spreadOf(rms);
    f.overshoot = spreadOf(overshoot);
    f.settling = spreadOf(settling);
    const Spread all = spreadOf(settlingOrNever);
    f.settlingKnown = all.any && std::isfinite(all.median);
    if (f.settlingKnown) f.settling.median = all.median;
    return f;
}

MoveFigures summarise(const Analysis& analysis, double from, double to) {
    if (to < from) std::swap(from, to);
    std::vector<Move> moves;
    for (const Move& m : analysis.moves)
        if (m.end >= from && m.start <= to) moves.push_back(m);
    std::vector<Spike> spikes;
    for (const Spike& s : analysis.spikes)
        if (s.t >= from && s.t <= to) spikes.push_back(s);
    return summarise(moves, spikes);
}

std::string spikeText(const std::vector<Spike>& spikes, size_t named) {
    if (spikes.empty()) return {};
    std::string text =
        std::to_string(spikes.size()) + (spikes.size() == 1 ? " spike: " : " spikes: ");
    const size_t shown = std::min(named, spikes.size());
    for (size_t i = 0; i < shown; ++i) {
        if (i > 0) text += i + 1 == shown && shown == spikes.size() ? " and " : ", ";
        text += std::to_string(spikes[i].error) + format(" at %.2f s", spikes[i].t);
    }
    if (shown < spikes.size()) text += " and " + std::to_string(spikes.size() - shown) + " more";
    return text + ", left out";
}

std::string spreadText(const Spread& spread, int decimals) {
    if (!spread.any) return "-";
    const auto text = [decimals](double v) {
        char buf[48];
        std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
        return std::string(buf);
    };
    const std::string least = text(spread.least), largest = text(spread.largest);
    // The median of an even number of moves may fall halfway between two whole counts: said
    // as it is, as the recommendation says it, not rounded to a neighbour.
    std::string out = text(spread.median);
    if (decimals == 0 && spread.median != std::floor(spread.median)) {
        char buf[48];
        std::snprintf(buf, sizeof buf, "%.1f", spread.median);
        out = buf;
    }
    if (least != largest) out += " (" + least + " to " + largest + ")";
    return out;
}

std::string settlingText(const MoveFigures& figures) {
    if (figures.measured == 0) return "-";
    const Spread& s = figures.settling;
    if (!figures.settlingKnown)
        return "not settled (" + std::to_string(figures.unsettled) + " of " +
               std::to_string(figures.measured) + ")";
    std::string out = secondsText(s.median, figures.resolution);
    const std::string least = format("%.3f", s.least), largest = format("%.3f", s.largest);
    if (figures.unsettled > 0)
        out += " (" + least + " to not settled)";
    else if (least != largest)
        out += " (" + least + " to " + largest + ")";
    return out;
}

std::string secondsText(double seconds, double resolution) {
    return format("%.3f s +-%.3f", seconds, resolution);
}

} // namespace recording
