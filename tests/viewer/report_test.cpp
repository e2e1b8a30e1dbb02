// The viewer's tables of figures and cursor readouts, made without a window.
#include "recording/Moves.h"
#include "recording/Recording.h"
#include "support/recording_fixture.h"
#include "viewer/Report.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using fixture::csv;
using recording::Recording;

// A failed parse is an EXPECT, so the test goes on with whatever rec holds and the parser's reason
// is printed beside the failure.
Recording parsed(const std::string& text) {
    Recording rec;
    recording::Problem error;
    EXPECT_TRUE(recording::parse(text, rec, error)) << error.reason;
    return rec;
}

// b is drawn 0.25 s late: its records at 0, 0.05 and 0.1 s stand at 0.25, 0.30 and 0.35 s. Its
// error of 1100 - 1060 = 40 counts therefore peaks at 0.350, and no record of it falls between the
// cursors at 0.5 and 0.7, which gives 0 records and dashes.
TEST(ViewerTables, FiguresAndCursorReadoutOfTwoRecordings) {
    const Recording a = parsed(csv(fixture::move()));
    const Recording b = parsed(csv({{0, 1000, 1000}, {50, 1000, 1000}, {100, 1100, 1060}}));
    const std::vector<viewer::Shown> shown = {{"a.csv", &a, 0}, {"b.csv", &b, 0.25}};
    const viewer::Table figures = viewer::figuresTable(shown, {0, 1}, viewer::Span{0.5, 0.7}, 5);
    ASSERT_EQ(figures.size(), 13u);
    EXPECT_EQ(figures[0], (QStringList{"figure", "a.csv, view", "a.csv, cursors", "b.csv, view",
                                       "b.csv, cursors"}));
    // a's one move ends between the cursors; b has no standstill before its motion.
    EXPECT_EQ(figures[1], (QStringList{"moves", "1", "1", "0", "0"}));
    EXPECT_EQ(figures[4], (QStringList{"peak |error| in a move (counts)", "20", "20", "-", "-"}));
    EXPECT_EQ(figures[7], (QStringList{"settling within 5 counts", "0.150 s +-0.050",
                                       "0.150 s +-0.050", "-", "-"}));
    // The ends of a span count: 0.5 to 0.7 s at one record each 0.05 s makes 5 for a.
    EXPECT_EQ(figures[8], (QStringList{"span: records", "21", "5", "3", "0"}));
    EXPECT_EQ(figures[10], (QStringList{"span: peak |error| (counts)", "30", "30", "40", "-"}));
    EXPECT_EQ(figures[11], (QStringList{"span: peak at (s)", "0.550", "0.550", "0.350", "-"}));
    EXPECT_EQ(figures[12][1], "12.0");

    // The trace switched off here gets no row in the readout below.
    const bool traces[viewer::traceCount] = {true, false, true};
    // Each cursor reads the last record at or before it.
    const viewer::Table readout = viewer::readoutTable(shown, traces, {0.55, 0.34});
    // At 0.55 s b has already ended at 0.35 s, so cursor 1 reads a dash instead of its last value,
    // and the difference is a dash too. At 0.34 s b reads its record of 0.30 s. The last column is
    // cursor 2 less cursor 1: 20 - (-30) = 50.
    EXPECT_EQ(readout, (viewer::Table{{"", "cursor 1", "cursor 2", "2 - 1"},
                                      {"time (s)", "0.550", "0.340", "-0.210"},
                                      {"a.csv: following error", "-30", "20", "50"},
                                      {"a.csv: encoder", "1530", "1080", "-450"},
                                      {"b.csv: following error", "-", "0", "-"},
                                      {"b.csv: encoder", "-", "1000", "-"}}));
}

TEST(ViewerTables, TheUpperTableGivesTheMovesFiguresAndMarksTheSpans) {
    std::vector<fixture::Counts> counts = fixture::twoMoves();
    // One wild encoder count: 1300 - 2671 = -1371, at record 10, which is 0.50 s. It must be named
    // as a spike and stay out of the peaks, which remain at 20.
    counts[10] = {1300, 2671};
    const recording::Recording rec = fixture::recordingOf(counts);
    // Without cursors each recording has a single column, that of the view.
    const viewer::Table t = viewer::figuresTable({{"a.csv", &rec, 0}}, {0, 1}, std::nullopt, 5);
    // Cells as std::string, so that a failed comparison prints them as text.
    std::vector<std::vector<std::string>> got;
    for (const QStringList& row : t) {
        got.emplace_back();
        for (const QString& cell : row)
            got.back().push_back(cell.toStdString());
    }
    const std::vector<std::vector<std::string>> expected = {
        {"figure", "a.csv, view"},
        {"moves", "2"},
        {"spikes", "1 spike: -1371 at 0.50 s, left out"},
        {"move length (steps)", "300"},
        {"peak |error| in a move (counts)", "20"},
        {"RMS error in a move (counts)", "17.5 (16.6 to 18.5)"},
        {"overshoot (counts)", "10"},
        {"settling within 5 counts", "0.100 s +-0.050"},
        {"span: records", "19"},
        {"span: gaps", "0"},
        {"span: peak |error| (counts)", "20"},
        {"span: peak at (s)", "0.200"},
        {"span: RMS error (counts)", "10.7"}};
    EXPECT_EQ(got, expected);
}

TEST(ViewerTables, AMovesFiguresReadAsTheirMedianAndSpread) {
    // Three moves: the third never settles.
    std::vector<fixture::Counts> counts = fixture::twoMoves();
    // Step and encoder counts: the errors are 30, then 10 five times, so the move peaks at 30 and
    // stays outside the 5 counts of the tolerance.
    for (const fixture::Counts c : {fixture::Counts{1100, 1070},
                                    {1200, 1190},
                                    {1300, 1290},
                                    {1300, 1290},
                                    {1300, 1290},
                                    {1300, 1290}})
        counts.push_back(c);
    const recording::Analysis a = recording::analyse(fixture::recordingOf(counts), 5);
    // A move that never settles ranks as the slowest: of 0.100, 0.100 and not settled, the median
    // is still 0.100 and the upper end of the range is said in words.
    EXPECT_EQ(viewer::settlingText(recording::summarise(a, 0, 10)).toStdString(),
              "0.100 s +-0.050 (0.100 to not settled)");
    // From 0.9 s on there is the third move alone, so there is no time to take a median of.
    EXPECT_EQ(viewer::settlingText(recording::summarise(a, 0.9, 10)).toStdString(),
              "not settled (1 of 1)");
    EXPECT_EQ(viewer::spreadText(recording::summarise(a, 0, 0.9).rmsError, 1).toStdString(),
              "17.5 (16.6 to 18.5)");
    // The peaks are 20, 20 and 30: the median is 20, while a mean would give 23.
    EXPECT_EQ(viewer::spreadText(recording::summarise(a, 0, 10).peakError, 0).toStdString(),
              "20 (20 to 30)");
    // Halfway between two counts, the median is said as it is.
    EXPECT_EQ(viewer::spreadText({true, 24.5, 23, 26}, 0).toStdString(), "24.5 (23 to 26)");
    // With equal ends the range in brackets is dropped.
    EXPECT_EQ(viewer::spreadText({true, 25, 25, 25}, 0).toStdString(), "25");
    // No move lies in this span, which reads as a dash and not as "not settled".
    EXPECT_EQ(viewer::settlingText(recording::summarise(a, 5, 10)).toStdString(), "-");
}

} // namespace
