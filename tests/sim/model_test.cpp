// The closed loop of the simulated drive as a tuning sees it: jogs on a test clock, polled at
// the monitor's record spacing, measured with the recordings' own figures per move.
#include "recording/Moves.h"
#include "sim/Firmware.h"
#include "sim/Motor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Tuning {
    int lp = 400, tr = 10;
};

// Four jogs of one turn (forward, back, forward, back), each followed by 1.5 s of rest,
// polled every `spacing` from a phase, as the step test makes them.
recording::Recording jogs(Tuning tuning, std::chrono::milliseconds spacing,
                          std::chrono::milliseconds phase = 0ms) {
    sim::Options opts;
    opts.noise = 0;
    opts.params.lp = tuning.lp;
    opts.params.tr = tuning.tr;
    auto now = sim::Clock::now();
    const auto start = now;
    sim::Firmware fw(opts.params, 1, now);
    recording::Recording rec;
    now += phase;
    auto poll = [&](std::chrono::milliseconds span) {
        for (const auto end = now + span; now < end; now += spacing) {
            const std::string r = fw.handleLine("m", false, now, opts).at(0);
            const int encoder = std::stoi(r.substr(3, 4)), step = std::stoi(r.substr(8, 4));
            rec.samples.push_back({std::chrono::duration<double>(now - start).count(), step,
                                   encoder, int64_t(step) - encoder});
        }
    };
    poll(300ms);
    for (const char* letter : {"F", "B", "F", "B"}) {
        EXPECT_EQ(fw.handleLine(letter, false, now, opts), std::vector<std::string>{">"});
        poll(2500ms);
    }
    EXPECT_FALSE(fw.state(now, false).faulted);
    recording::findGaps(rec);
    return rec;
}

recording::MoveFigures figures(const recording::Recording& rec) {
    return recording::summarise(recording::analyse(rec, 5), 0, 1e9);
}

TEST(Model, CorrectionSpeedSettlesFastestAtItsBestAndRingsBeyondIt) {
    // The best of every step of 50 where the records are close enough to tell 50 apart, and
    // the sweep of the README at the record spacings the monitor gets (30 ms polls answered
    // at once or every other tick), each from two phases of the polls against the jogs.
    std::vector<int> everyFifty;
    for (int lp = 150; lp <= 600; lp += 50)
        everyFifty.push_back(lp);
    const struct {
        std::vector<int> values;
        std::vector<std::chrono::milliseconds> spacings;
    } sweeps[] = {{everyFifty, {10ms, 30ms}}, {{150, 300, 450, 600}, {30ms, 45ms, 60ms}}};
    for (const auto& sweep : sweeps) {
        for (const auto spacing : sweep.spacings) {
            for (const auto phase : {0ms, 13ms}) {
                SCOPED_TRACE(std::to_string(sweep.values.size()) + " values, " +
                             std::to_string(spacing.count()) + " ms from " +
                             std::to_string(phase.count()));
                int best = 0;
                double shortest = 1e9;
                for (const int lp : sweep.values) {
                    const recording::MoveFigures f = figures(jogs({lp, 10}, spacing, phase));
                    ASSERT_EQ(f.measured, 4u) << lp;
                    ASSERT_TRUE(f.settlingKnown) << lp;
                    if (f.settling.median < shortest) shortest = f.settling.median, best = lp;
                }
                EXPECT_EQ(best, sim::bestCorrectionSpeed);
            }
        }
    }
    // Slower below it (a creep, with a larger peak error); beyond it the correction swings
    // back past the step out of the band: longer again.
    const recording::MoveFigures slow = figures(jogs({150, 10}, 30ms));
    const recording::MoveFigures bestF = figures(jogs({sim::bestCorrectionSpeed, 10}, 30ms));
    const recording::MoveFigures ringing = figures(jogs({600, 10}, 30ms));
    EXPECT_GT(slow.settling.median, 2 * bestF.settling.median);
    EXPECT_GT(ringing.settling.median, 1.8 * bestF.settling.median);
    EXPECT_GT(slow.peakError.median, bestF.peakError.median);
    EXPECT_LE(slow.peakError.largest, 30); // a fault needs more than the power-up limit, 30
    // Rings: after the last step of the first move the error changes sign at least twice.
    const recording::Recording rec = jogs({600, 10}, 10ms);
    const recording::Move m = recording::analyse(rec, 5).moves.at(0);
    int signChanges = 0;
    int64_t previous = 0;
    for (size_t i = m.last; i < m.restEnd; ++i) {
        const int64_t e = recording::countDifference(rec.samples[i].step, rec.samples[i].encoder);
        if (e != 0 && previous != 0 && (e > 0) != (previous > 0)) ++signChanges;
        if (e != 0) previous = e;
    }
    EXPECT_GE(signChanges, 2);
}

TEST(Model, AThresholdTooLowHuntsAtRestAndOneTooHighLeavesAStandingError) {
    struct {
        const char* name;
        int tr;
        bool settles;
    } cases[] = {{"Hunts", 1, false},
                 {"JustAboveTheFlicker", 2, true},
                 {"Default", 10, true},
                 {"WithinTheLoadsLag", 20, true},
                 {"BeyondEveryError", 40, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const recording::Recording rec = jogs({400, c.tr}, 30ms);
        const recording::MoveFigures f = figures(rec);
        ASSERT_EQ(f.measured, 4u);
        EXPECT_EQ(f.unsettled, c.settles ? 0u : 4u);
        // What the error does in the last second of the last rest.
        int64_t least = 1 << 30, largest = -(1 << 30);
        for (size_t i = rec.samples.size() - 33; i < rec.samples.size(); ++i) {
            // The last rest is at step 0, where the counts wrap.
            const int64_t e =
                recording::countDifference(rec.samples[i].step, rec.samples[i].encoder);
            least = std::min(least, e);
            largest = std::max(largest, e);
        }
        if (c.tr < 2) {
            EXPECT_GT(largest - least, 5); // a swing about the step, wider than the band
        } else if (!c.settles) {
            EXPECT_EQ(least, largest); // standing still, off the step by the load's lag
            EXPECT_GE(std::abs(least), 6);
        } else {
            EXPECT_LE(std::max(std::abs(least), std::abs(largest)), 5); // within the band
        }
    }
}

} // namespace
