// The recording's writer, which the window's recording and the command line's
// monitor both write with: what it writes reads back as what it hands the live
// view, and a stream that takes no more ends it.
#include "recording/Writer.h"
#include "support/files.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// A first row the spike filter had no counts for yet, rows with a missing
// field, a spike's raw count and filtered counts whose difference 32 bits
// cannot hold.
std::vector<TMonitor_row> someRows() {
    std::vector<TMonitor_row> rows(4);
    rows[0] = {1180, 1180, 350, std::nullopt, std::nullopt, 240};
    rows[1] = {1200, 1210, 350, 1190, 1185, 240};
    rows[2] = {std::nullopt, 9999, std::nullopt, 1205, 1190, std::nullopt};
    rows[3] = {0, 0, 0, INT32_MAX, INT32_MIN, 0};
    return rows;
}

TEST(RecordingWriter, TheFileReadsBackAsTheSamplesItGaveTheLiveView) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("run.csv").toStdString();
    const std::unique_ptr<recording::Writer> writer = recording::Writer::toFile(path);
    writer->start();
    std::vector<recording::Sample> live;
    for (const TMonitor_row& values : someRows())
        if (const auto sample = recording::sampleOf(writer->add(values))) live.push_back(*sample);
    EXPECT_EQ(live.size(), 3u); // the row without filtered counts is no point
    ASSERT_TRUE(writer->flush());
    ASSERT_TRUE(writer->finish()) << writer->error();
    EXPECT_EQ(writer->savedPath(), path);
    EXPECT_EQ(writer->savedRows(), 4);
    EXPECT_TRUE(writer->warnings().empty());
    struct stat info {};
    EXPECT_NE(::stat((path + ".partial").c_str(), &info), 0);

    const std::string text = support::readAll(path);
    EXPECT_EQ(text.substr(0, text.find('\n')), Monitor_csv_header);
    const std::string first = text.substr(text.find('\n') + 1);
    EXPECT_EQ(first.substr(first.find(",1180,"), first.find('\n') - first.find(",1180,")),
              ",1180,1180,350,,,,240"); // empty where the filter had nothing
    recording::Recording read;
    recording::Problem problem;
    ASSERT_TRUE(recording::parse(text, read, problem)) << problem.reason;
    EXPECT_EQ(read.unreadable, 0) << (read.problems.empty() ? "" : read.problems[0].reason);
    EXPECT_EQ(read.samples, live);
    EXPECT_EQ(live[2].error, int64_t(INT32_MAX) - INT32_MIN);
}

TEST(RecordingWriter, AStreamThatTakesNoMoreEndsTheRecording) {
    std::ostringstream out;
    const std::unique_ptr<recording::Writer> writer = recording::Writer::toStream(out);
    writer->start();
    writer->add(someRows()[0]);
    ASSERT_TRUE(writer->flush());
    EXPECT_EQ(out.str().substr(0, out.str().find('\n')), Monitor_csv_header);
    out.setstate(std::ios::badbit); // the reader of a pipe went away
    writer->add(someRows()[1]);
    EXPECT_FALSE(writer->flush());
    EXPECT_TRUE(writer->ended());
    EXPECT_EQ(writer->writeError(), "the output was closed");
    EXPECT_EQ(writer->savedRows(), 1);
    writer->add(someRows()[2]);
    EXPECT_EQ(writer->rows(), 2); // nothing is taken once it has ended
}

TEST(RecordingWriter, ARecordingThatTookNoRowReplacesNoOlderFile) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("run.csv").toStdString();
    support::writeAll(path, "yesterday's rows\n");
    const std::unique_ptr<recording::Writer> writer = recording::Writer::toFile(path);
    writer->start(); // the header waits for a row
    EXPECT_FALSE(writer->finish());
    EXPECT_EQ(writer->error(), "nothing was recorded; " + path + " is as it was");
    EXPECT_TRUE(writer->savedPath().empty());
    EXPECT_EQ(support::readAll(path), "yesterday's rows\n");
    struct stat info {};
    EXPECT_NE(::stat((path + ".partial").c_str(), &info), 0);
}

} // namespace
