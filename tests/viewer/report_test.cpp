// The viewer's tables of figures and cursor readouts, made without a window.
#include "recording/Recording.h"
#include "support/recording_fixture.h"
#include "viewer/Report.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using fixture::csv;
using recording::Recording;

Recording parsed(const std::string& text) {
    Recording rec;
    recording::Problem error;
    EXPECT_TRUE(recording::parse(text, rec, error)) << error.reason;
    return rec;
}

TEST(ViewerTables, FiguresAndCursorReadoutOfTwoRecordings) {
    const Recording a = parsed(csv(fixture::move()));
    const Recording b = parsed(csv({{0, 1000, 1000}, {50, 1000, 1000}, {100, 1100, 1060}}));
    const std::vector<viewer::Shown> shown = {{"a.csv", &a, 0}, {"b.csv", &b, 0.25}};
    const viewer::Table figures = viewer::figuresTable(shown, {0, 1}, viewer::Span{0.5, 0.7}, 5);
    ASSERT_EQ(figures.size(), 8u);
    EXPECT_EQ(figures[0], (QStringList{"figure", "a.csv, view", "a.csv, cursors", "b.csv, view",
                                       "b.csv, cursors"}));
    EXPECT_EQ(figures[1], (QStringList{"records", "21", "5", "3", "0"}));
    EXPECT_EQ(figures[3], (QStringList{"peak |error| (counts)", "30", "30", "40", "-"}));
    EXPECT_EQ(figures[4], (QStringList{"peak at (s)", "0.550", "0.550", "0.350", "-"}));
    EXPECT_EQ(figures[5][1], "12.0");
    EXPECT_EQ(figures[7],
              (QStringList{"settling within 5 counts (s)", "0.150", "0.150", "-", "-"}));

    const bool traces[viewer::traceCount] = {true, false, true};
    // Each cursor reads the last record at or before it.
    const viewer::Table readout = viewer::readoutTable(shown, traces, {0.55, 0.34});
    EXPECT_EQ(readout, (viewer::Table{{"", "cursor 1", "cursor 2", "2 - 1"},
                                      {"time (s)", "0.550", "0.340", "-0.210"},
                                      {"a.csv: following error", "-30", "20", "50"},
                                      {"a.csv: encoder", "1530", "1080", "-450"},
                                      {"b.csv: following error", "-", "0", "-"},
                                      {"b.csv: encoder", "-", "1000", "-"}}));
}

} // namespace
