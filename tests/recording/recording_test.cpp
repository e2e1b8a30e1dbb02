// Reading recordings back and the figures of merit, without a display.
#include "recording/Figures.h"
#include "recording/Recording.h"
#include "support/recording_fixture.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using fixture::csv;
using fixture::row;
using recording::Recording;

const std::string head = std::string(recording::header) + "\n";
const std::string good = fixture::row({0, 10, 8}) + fixture::row({30, 12, 9});

// When ok is false, only line and reason are compared. When it is true, the two counts are, and
// line and reason only if unreadable is above 0.
struct ReadCase {
    const char* name;
    std::string text;
    bool ok;
    int64_t samples;    // read
    int64_t unreadable; // counted
    int64_t line;       // of the refusal, or of the first unreadable row
    const char* reason; // part of it
};

// A wrong or absent header refuses the whole text, while a bad row is skipped and counted and the
// reading goes on. That is why cases with broken rows still expect true.
TEST(RecordingFile, ReadsWhatTheRecorderWritesAndCountsWhatItCannotRead) {
    // Some rows turn on small details. In WidestCounts, 2147483647 - (-2147483648) is 4294967295,
    // so the error needs more than 32 bits although the counts do not. BinaryBytes passes its
    // length of 16 because a plain literal would end at the first zero byte. LastRowCutOff has its
    // fields complete and 12 - 9 = 3 is right; the missing newline alone makes it unreadable.
    const ReadCase cases[] = {
        {"TwoRows", head + good, true, 2, 0, 0, ""},
        {"HeaderOnly", head, true, 0, 0, 0, ""},
        {"ByteOrderMarkAndCrLf",
         "\xEF\xBB\xBF" + std::string(recording::header) + "\r\n" + "t,0,,,,5,3,2,\r\n", true, 1, 0,
         0, ""},
        {"WidestCounts", head + "t,0,,,,2147483647,-2147483648,4294967295,\n", true, 1, 0, 0, ""},
        {"Empty", "", false, 0, 0, 1, "empty"},
        {"AnotherFile", "tavro-zedi-settings 1\nthreshold = 10\n", false, 0, 0, 1, "header"},
        {"HeaderWithoutRows", std::string(recording::header), true, 0, 0, 0, ""},
        {"FieldMissing", head + good + "t,60,1,1,1,1,1,0\n", true, 2, 1, 4, "8 fields"},
        {"ErrorNotStepMinusEncoder", head + "t,0,,,,10,8,3,\n" + good, true, 2, 1, 2,
         "not step_filtered - encoder_filtered"},
        {"TimeGoesBack", head + good + fixture::row({10, 1, 1}), true, 2, 1, 4, "back"},
        {"MsNotANumber", head + "t,1e3,,,,1,1,0,\n", true, 0, 1, 2, "ms"},
        {"NegativeMs", head + "t,-5,,,,1,1,0,\n", true, 0, 1, 2, "ms"},
        {"RawFieldOfFiveDigits", head + "t,0,12345,,,1,1,0,\n", true, 0, 1, 2, "four digits"},
        {"CountBeyond32Bits", head + "t,0,,,,2147483648,0,2147483648,\n", true, 0, 1, 2, "32-bit"},
        {"BinaryBytes", head + std::string("t,0,\0\0,,,1,1,0,\n", 16) + good, true, 2, 1, 2,
         "binary"},
        {"LineTooLong", head + "t,0,,,,1,1,0," + std::string(1000, '1') + "\n", true, 0, 1, 2,
         "too long"},
        {"LastRowCutOff", head + good + "t,60,,,,12,9,3,", true, 2, 1, 4, "cut off"},
        {"EmptyLineBetweenRows", head + fixture::row({0, 1, 1}) + "\n" + fixture::row({5, 1, 1}),
         true, 2, 1, 3, "1 fields"},
        // The filter's first two outputs are its starting zeros: rows without a sample.
        {"FirstRowsBeforeTheFilterHasCounts",
         head + "t,0,0100,0100,0350,,,,0237\n" + "t,30,0110,0112,0350,,,,0237\n" + good, true, 2, 0,
         0, ""},
        {"OneFilteredCountMissing", head + "t,0,,,,,8,2,\n" + good, true, 2, 1, 2,
         "step_filtered is not a 32-bit count"},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        Recording rec;
        recording::Problem error;
        ASSERT_EQ(recording::parse(c.text, rec, error), c.ok);
        if (!c.ok) {
            EXPECT_EQ(error.line, c.line);
            EXPECT_NE(error.reason.find(c.reason), std::string::npos) << error.reason;
            continue;
        }
        EXPECT_EQ(int64_t(rec.samples.size()), c.samples);
        EXPECT_EQ(rec.unreadable, c.unreadable);
        // Every row after the header is a sample, a row without counts or counted.
        const std::string_view rows = std::string_view(c.text).substr(c.text.find('\n') + 1);
        // A last line without a newline counts too: LastRowCutOff has two newlines and one open
        // line, 3 in all, for 2 samples and 1 unreadable row.
        const int64_t lines = std::count(rows.begin(), rows.end(), '\n') +
                              (rows.empty() || rows.back() == '\n' ? 0 : 1);
        // Without a newline, find() gives npos and npos + 1 wraps to 0, so rows would hold the
        // header itself. The sum is not checked for such a text.
        if (c.text.find('\n') != std::string::npos) {
            EXPECT_EQ(c.samples + rec.withoutCounts + c.unreadable, lines);
        }
        if (c.unreadable > 0) {
            ASSERT_FALSE(rec.problems.empty());
            EXPECT_EQ(rec.problems[0].line, c.line);
            EXPECT_NE(rec.problems[0].reason.find(c.reason), std::string::npos)
                << rec.problems[0].reason;
        }
    }
}

TEST(RecordingFile, KeepsTheFirstFiveProblemsAndCountsThemAll) {
    std::string text = head;
    for (int i = 0; i < 7; ++i)
        text += "broken\n";
    text += fixture::row({0, 4, 4});
    Recording rec;
    recording::Problem error;
    ASSERT_TRUE(recording::parse(text, rec, error));
    EXPECT_EQ(rec.unreadable, 7);
    ASSERT_EQ(rec.problems.size(), recording::keptProblems);
    EXPECT_EQ(rec.problems.back().line, 6);
    // The good row behind the broken ones is still read: having no room for more problems must not
    // stop the reading.
    ASSERT_EQ(rec.samples.size(), 1u);
    EXPECT_EQ(rec.samples[0], (recording::Sample{0, 4, 4, 0}));
}

TEST(RecordingFile, RefusesWhatIsNoFile) {
    Recording rec;
    recording::Problem error;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_FALSE(recording::readFile(dir.filePath("missing/rec.csv").toStdString(), rec, error));
    EXPECT_EQ(error.line, 0);
    EXPECT_FALSE(recording::readFile(dir.path().toStdString(), rec, error));
    EXPECT_EQ(error.reason, "not a file");
}

TEST(RecordingFile, RefusesAFileBeyondItsBoundBeforeReadingIt) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Sparse: the bound is passed without a byte on the disk, and a reader that read it
    // before refusing would hold half a gigabyte.
    const std::string huge = dir.filePath("huge.csv").toStdString();
    { std::ofstream(huge, std::ios::binary) << recording::header << "\n"; }
    // The stream above is a temporary, closed at the end of its statement, so the header is in the
    // file before it is stretched. The header is valid, which leaves the size, one byte past
    // maxFileSize, as the ground for refusal.
    ASSERT_EQ(::truncate(huge.c_str(), off_t(recording::maxFileSize + 1)), 0);
    Recording rec;
    recording::Problem error;
    EXPECT_FALSE(recording::readFile(huge, rec, error));
    EXPECT_EQ(error.line, 0);
    EXPECT_EQ(error.reason, "larger than 512 MiB");
}

// For texts that must be accepted. A refusal is recorded as a failure but does not stop the
// caller, because the ASSERT macros cannot be used in a function that returns a value.
Recording parsed(const std::string& text) {
    Recording rec;
    recording::Problem error;
    EXPECT_TRUE(recording::parse(text, rec, error)) << error.reason;
    return rec;
}

TEST(RecordingGaps, AGapIsWhereRecordsCameFarLaterThanUsual) {
    // Records every 60 ms; a poll given up costs at least six ticks of 30 ms.
    std::vector<fixture::Row> rows;
    // Seven of the nine spacings are 60 ms, so the median is 60. The spacings of 180 and 2000 ms
    // stand out, and a gap is named by the index of the record after it: 360 is record 4 and 2540
    // is record 8.
    for (int64_t ms : {0, 60, 120, 180, 360, 420, 480, 540, 2540, 2600})
        rows.push_back({ms, 1, 1});
    const Recording rec = parsed(csv(rows));
    EXPECT_EQ(rec.gapsBefore, (std::vector<size_t>{4, 8}));
    // Two records tell nothing of the usual spacing.
    EXPECT_TRUE(parsed(csv({{0, 1, 1}, {5000, 1, 1}})).gapsBefore.empty());
}

TEST(RecordingGaps, TheThresholdIsTwoAndAHalfTimesTheMedianSpacing) {
    // One late record among records every 60 ms: late by how many spacings.
    const struct {
        double spacings;
        bool gap;
    } cases[] = {{2.2, false}, {2.4, false}, {2.6, true}, {2.9, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spacings);
        std::vector<fixture::Row> rows;
        int64_t ms = 0;
        for (int i = 0; i < 8; ++i, ms += 60)
            rows.push_back({ms, 1, 1});
        // The loop has already moved ms one spacing past the last record, so that 60 is taken off
        // again. With a median of 60 the threshold is 150 ms: 2.4 spacings make about 144 and no
        // gap, 2.6 make about 156 and a gap.
        ms += int64_t(c.spacings * 60) - 60;
        for (int i = 0; i < 8; ++i, ms += 60)
            rows.push_back({ms, 1, 1});
        EXPECT_EQ(parsed(csv(rows)).gapsBefore,
                  c.gap ? std::vector<size_t>{8} : std::vector<size_t>{});
    }
}

// Times are in seconds. The end of the move has no column, because the cases that see it expect
// the same 0.5.
struct FigureCase {
    const char* name;
    double from, to;
    int64_t band;
    int64_t records, peak;
    double peakAt;
    bool moveEnded, settled;
    double settling;
};

TEST(RecordingFigures, MatchTheHandComputedValuesOfAKnownMove) {
    const Recording rec = parsed(csv(fixture::move()));
    ASSERT_EQ(rec.samples.size(), 21u);
    // The errors are 20 from 0.30 to 0.50 s, then 30, 10, 3 and 2 at 0.55, 0.60, 0.65 and 0.70.
    // Settling runs from the move's end at 0.50 to the first record from which the error stays
    // within the band, the limit included: 0.65 for band 5 gives 0.15, and 0.60 for band 10 gives
    // 0.10. A span ending at 0.6 still has 10 against band 5, so it is not settled. Reversed ends
    // give the same figures as ordered ones.
    const FigureCase cases[] = {
        {"WholeBand5", 0, 1, 5, 21, 30, 0.55, true, true, 0.15},
        {"WholeBand10", 0, 1, 10, 21, 30, 0.55, true, true, 0.10},
        {"WholeBand2", 0, 1, 2, 21, 30, 0.55, true, true, 0.20},
        {"WholeBandWiderThanTheError", 0, 1, 30, 21, 30, 0.55, true, true, 0.0},
        {"EndsBeforeSettling", 0, 0.6, 5, 13, 30, 0.55, true, false, 0},
        {"EndsInsideTheMove", 0, 0.45, 5, 10, 20, 0.30, false, false, 0},
        {"AfterTheMove", 0.7, 1.0, 5, 7, 2, 0.70, false, false, 0},
        {"Empty", 2, 3, 5, 0, 0, 0, false, false, 0},
        {"Reversed", 1, 0, 5, 21, 30, 0.55, true, true, 0.15},
    };
    for (const FigureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const recording::Figures f = recording::measure(rec, c.from, c.to, c.band);
        EXPECT_EQ(f.records, c.records);
        EXPECT_EQ(f.peakError, c.peak);
        EXPECT_NEAR(f.peakAt, c.peakAt, 1e-9);
        EXPECT_EQ(f.moveEnded, c.moveEnded);
        if (c.moveEnded) {
            EXPECT_NEAR(f.moveEnd, 0.5, 1e-9);
        }
        EXPECT_EQ(f.settled, c.settled);
        if (c.settled) {
            EXPECT_NEAR(f.settling, c.settling, 1e-9);
        }
    }
    // 5 x 20^2 + 30^2 + 10^2 + 3^2 + 2^2 = 3013 over 21 records.
    EXPECT_NEAR(recording::measure(rec, 0, 1, 5).rmsError, std::sqrt(3013.0 / 21), 1e-9);
    EXPECT_NEAR(*recording::firstMotion(rec.samples), 0.30, 1e-9);
}

TEST(RecordingFigures, FirstMotionIsTheFirstMoveFromAStandstill) {
    struct {
        const char* name;
        // Three equal counts in a row are a standstill in these cases, two are not: 2811 twice and
        // then 2878 gives no motion. The time is that of the first record that differs, so 5, 5,
        // 5, 6 gives record 3, at 0.3 s.
        std::vector<int32_t> steps; // one record every 100 ms
        std::optional<double> motion;
    } cases[] = {
        {"StillThenMoving", {5, 5, 5, 6, 7}, 0.3},
        {"FilterStartsAtZero", {0, 1717, 1717, 1717, 1800}, 0.4},
        {"MovingAtTheStart", {100, 200, 300, 300, 300, 400}, 0.5},
        {"FilterRepeatsItsFirstCount", {0, 2811, 2811, 2878, 3000}, std::nullopt},
        {"NeverStill", {1, 2, 3, 4}, std::nullopt},
        {"NeverMoving", {9, 9, 9}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<recording::Sample> samples;
        for (size_t i = 0; i < c.steps.size(); ++i)
            samples.push_back({double(i) / 10, c.steps[i], 0, c.steps[i]});
        const auto motion = recording::firstMotion(samples);
        // Ends the test when only one side has a value, so that both can be dereferenced below.
        ASSERT_EQ(motion.has_value(), c.motion.has_value());
        if (motion) {
            EXPECT_NEAR(*motion, *c.motion, 1e-9);
        }
    }
}

TEST(RecordingFigures, CountGapsReachingIntoTheSpanAndReadNothingInsideOne) {
    std::vector<fixture::Row> rows;
    for (int64_t ms = 0; ms <= 500; ms += 50)
        rows.push_back({ms, 7, 5});
    // The step count is 9 here and 7 before the gap, so a sample shows which side it was taken
    // from.
    for (int64_t ms = 3000; ms <= 3500; ms += 50)
        rows.push_back({ms, 9, 5});
    const Recording rec = parsed(csv(rows));
    ASSERT_EQ(rec.gapsBefore.size(), 1u);
    EXPECT_EQ(recording::measure(rec, 0, 4, 5).gaps, 1);
    // The span holds no record, yet the gap from 0.5 to 3.0 s covers it and is counted. The span
    // to 0.4 below ends before the gap begins and counts none.
    EXPECT_EQ(recording::measure(rec, 1, 2, 5).gaps, 1); // inside it
    EXPECT_EQ(recording::measure(rec, 1, 2, 5).records, 0);
    EXPECT_EQ(recording::measure(rec, 0, 0.4, 5).gaps, 0);
    // No sample is given inside the gap, nor past the last record at 3.5 s. Between ordinary
    // neighbours, as at 0.48, there is one.
    EXPECT_FALSE(recording::sampleAt(rec, 1.0));
    EXPECT_EQ(recording::sampleAt(rec, 0.48)->step, 7);
    EXPECT_EQ(recording::sampleAt(rec, 3.0)->step, 9);
    EXPECT_FALSE(recording::sampleAt(rec, 3.6));
}

} // namespace
