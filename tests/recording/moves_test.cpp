// A recording cut into moves, and the figures of each, against values computed by hand on small
// fixed recordings; spikes named and left out.
#include "recording/Figures.h"
#include "recording/Moves.h"
#include "support/recording_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using recording::Move;

using fixture::Counts;
using fixture::recordingOf;
using fixture::twoMoves;

struct Expected {
    double start, end;
    int64_t length, peak;
    double peakAt, rms;
    int64_t overshoot;
    bool settled;
    double settling;
    Move::Cut cut;
};

const Expected forward = {
    0.20, 0.30, 300, 20, 0.20, std::sqrt((400 + 400 + 225) / 3.0), 10, true, 0.10, Move::Cut::None};
const Expected back = {0.60, 0.70, -300,           20, 0.60, std::sqrt((400 + 324 + 100) / 3.0), 10,
                       true, 0.10, Move::Cut::None};

struct MoveCase {
    const char* name;
    std::vector<Counts> counts;
    std::vector<Expected> moves;
    std::vector<std::pair<double, int64_t>> spikes; // time, error
};

std::vector<MoveCase> moveCases() {
    std::vector<MoveCase> cases;
    cases.push_back({"CleanMovesBothWays", twoMoves(), {forward, back}, {}});

    // An encoder spike in the move and one in its rest: neither the peak nor the settling
    // follows them.
    MoveCase spikes = {"SpikesInAMoveAndItsRest", twoMoves(), {forward, back}, {}};
    spikes.counts[5] = {1200, 2571};
    spikes.counts[10] = {1300, 2671};
    spikes.moves[0].rms = std::sqrt((400 + 225) / 2.0);
    spikes.spikes = {{0.25, -1371}, {0.50, -1371}};
    cases.push_back(spikes);

    // A spike of the step count makes no move of its own.
    MoveCase stepSpike = {"AStepSpikeIsNoMove", twoMoves(), {forward, back}, {}};
    stepSpike.counts[2] = {2500, 1000};
    stepSpike.spikes = {{0.10, 1500}};
    cases.push_back(stepSpike);

    // Under way the filter put an encoder spike's successor in its place: the error stands
    // out by one record's motion only, 30 counts, and is the spike's all the same.
    cases.push_back({"AFilteredSpikesStandIn",
                     {{1000, 1000},
                      {1000, 1000},
                      {1000, 1000},
                      {1000, 1000},
                      {1030, 1020},
                      {1060, 1050},
                      {1090, 1110},
                      {1120, 1110},
                      {1150, 1140},
                      {1150, 1150},
                      {1150, 1150},
                      {1150, 1150},
                      {1150, 1150}},
                     {{0.20, 0.40, 150, 10, 0.20, 10, 0, true, 0.05, Move::Cut::None}},
                     {{0.30, -20}}});

    // Records lost in the second move after its first step: it is cut, and so is nothing
    // else (no move begins after the gap, with no standstill seen before it).
    MoveCase gap = {"AMoveCutByAGap", twoMoves(), {forward}, {}};
    gap.counts.insert(gap.counts.begin() + 13, {-1, -1});
    gap.moves.push_back({0.60, 0.60, -100, 20, 0.60, 20, 0, false, 0, Move::Cut::Gap});
    cases.push_back(gap);

    // The first move's error stands at 8 until the second move begins; the second's comes
    // into the band as the recording ends, too late to be seen staying there.
    MoveCase never = {"AMoveThatNeverSettles", twoMoves(), {forward, back}, {}};
    for (size_t i = 8; i <= 11; ++i)
        never.counts[i] = {1300, 1292};
    never.moves[0].settled = false;
    never.counts.resize(18);
    never.counts[16] = {1000, 993};
    never.moves[1].settled = false;
    cases.push_back(never);

    // Moving at the recording's start is no move (no standstill before it); at its end the
    // move has not come to rest.
    MoveCase ends = {"UnderWayAtTheStartAndAtTheEnd",
                     {{900, 880},
                      {1000, 990},
                      {1000, 1000},
                      {1000, 1000},
                      {1000, 1000},
                      {1100, 1090},
                      {1200, 1185}},
                     {{0.25, 0.30, 200, 15, 0.30, std::sqrt((100 + 225) / 2.0), 0, false, 0,
                       Move::Cut::RecordingEnd}},
                     {}};
    cases.push_back(ends);

    // Counts wrap at 10000: a move across the wrap is 200 steps, its error 20 and 15.
    MoveCase wrap = {
        "AcrossTheCountsWrap",
        {{9900, 9900},
         {9900, 9900},
         {9900, 9900},
         {0, 9980},
         {100, 85},
         {100, 100},
         {100, 100},
         {100, 100}},
        {{0.15, 0.20, 200, 20, 0.15, std::sqrt((400 + 225) / 2.0), 0, true, 0.05, Move::Cut::None}},
        {}};
    cases.push_back(wrap);
    return cases;
}

TEST(RecordingMoves, CutIntoMovesWithTheFiguresComputedByHand) {
    for (const MoveCase& c : moveCases()) {
        SCOPED_TRACE(c.name);
        const recording::Analysis a = recording::analyse(recordingOf(c.counts), 5);
        ASSERT_EQ(a.spikes.size(), c.spikes.size());
        for (size_t i = 0; i < c.spikes.size(); ++i) {
            EXPECT_NEAR(a.spikes[i].t, c.spikes[i].first, 1e-9);
            EXPECT_EQ(a.spikes[i].error, c.spikes[i].second);
        }
        ASSERT_EQ(a.moves.size(), c.moves.size());
        for (size_t i = 0; i < c.moves.size(); ++i) {
            SCOPED_TRACE("move " + std::to_string(i));
            const Move& m = a.moves[i];
            const Expected& e = c.moves[i];
            EXPECT_NEAR(m.start, e.start, 1e-9);
            EXPECT_NEAR(m.end, e.end, 1e-9);
            EXPECT_EQ(m.length, e.length);
            EXPECT_EQ(m.peakError, e.peak);
            EXPECT_NEAR(m.peakAt, e.peakAt, 1e-9);
            EXPECT_NEAR(m.rmsError, e.rms, 1e-9);
            EXPECT_EQ(m.cut, e.cut);
            if (e.cut != Move::Cut::None) continue;
            EXPECT_EQ(m.overshoot, e.overshoot);
            EXPECT_EQ(m.settled, e.settled);
            if (e.settled) {
                EXPECT_NEAR(m.settling, e.settling, 1e-9);
            }
            EXPECT_NEAR(m.resolution, 0.05, 1e-9);
        }
    }
}

TEST(RecordingMoves, ARecordingsFiguresAreTheMedianAndSpreadOverItsWholeMoves) {
    // Three moves: peaks 20, 20, 30; the third never settles.
    std::vector<Counts> counts = twoMoves();
    for (const Counts c :
         {Counts{1100, 1070}, {1200, 1190}, {1300, 1290}, {1300, 1290}, {1300, 1290}, {1300, 1290}})
        counts.push_back(c);
    const recording::Analysis a = recording::analyse(recordingOf(counts), 5);
    ASSERT_EQ(a.moves.size(), 3u);
    const recording::MoveFigures all = recording::summarise(a, 0, 10);
    EXPECT_EQ(all.measured, 3u);
    EXPECT_EQ(all.unsettled, 1u);
    EXPECT_DOUBLE_EQ(all.peakError.median, 20);
    EXPECT_DOUBLE_EQ(all.peakError.least, 20);
    EXPECT_DOUBLE_EQ(all.peakError.largest, 30);
    EXPECT_DOUBLE_EQ(all.overshoot.median, 10);
    EXPECT_DOUBLE_EQ(all.overshoot.least, 0);
    // 0.10, 0.10 and never: the median is known, the spread reaches "not settled".
    EXPECT_TRUE(all.settlingKnown);
    EXPECT_NEAR(all.settling.median, 0.10, 1e-9);
    EXPECT_NEAR(all.settling.least, 0.10, 1e-9);

    // The span takes the moves that begin in it.
    const recording::MoveFigures last = recording::summarise(a, 0.9, 10);
    EXPECT_EQ(last.measured, 1u);
    EXPECT_FALSE(last.settlingKnown);
    const recording::MoveFigures firstTwo = recording::summarise(a, 0, 0.9);
    EXPECT_EQ(firstTwo.measured, 2u);
    EXPECT_NEAR(firstTwo.rmsError.median, (forward.rms + back.rms) / 2, 1e-9);
}

TEST(RecordingMoves, SpikesAreNamedAndTheSpanFiguresLeaveThemOut) {
    std::vector<Counts> counts = twoMoves();
    counts[10] = {1300, 2671};
    const recording::Recording rec = recordingOf(counts);
    const recording::Analysis a = recording::analyse(rec, 5);
    EXPECT_EQ(recording::spikeText(a.spikes), "1 spike: -1371 at 0.50 s, left out");
    const recording::Figures span = recording::measure(rec, 0, 1, 5, a.spikes);
    EXPECT_EQ(span.records, 19);
    EXPECT_EQ(span.peakError, 20);
    EXPECT_EQ(recording::measure(rec, 0, 1, 5).peakError, 1371);

    std::vector<recording::Spike> many(5, {0, 1.5, 900});
    EXPECT_EQ(recording::spikeText(many),
              "5 spikes: 900 at 1.50 s, 900 at 1.50 s, 900 at 1.50 s and 2 more, left out");
    EXPECT_EQ(recording::spikeText({{0, 1.5, 900}, {1, 2.25, -800}}),
              "2 spikes: 900 at 1.50 s and -800 at 2.25 s, left out");

    // A ringing error that swings from record to record is no spike, however large.
    std::vector<Counts> ringing = {{1000, 1000}, {1000, 1000}, {1000, 1000}};
    for (int i = 0; i < 6; ++i)
        ringing.push_back({1000, i % 2 == 0 ? 1080 : 920});
    EXPECT_TRUE(recording::findSpikes(recordingOf(ringing), 5).empty());
    // Nor is a lasting jump.
    EXPECT_TRUE(
        recording::findSpikes(
            recordingOf({{1000, 1000}, {1000, 1000}, {1000, 400}, {1000, 400}, {1000, 400}}), 5)
            .empty());
}

} // namespace
