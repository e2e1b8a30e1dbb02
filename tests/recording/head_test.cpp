// What a recording says it was made with: notes before the header (port, firmware, each
// setting and where its value came from) and marks among the rows, as the writer writes
// them and the reader reads them back; a spreadsheet sees plain comma-separated cells.
#include "recording/Head.h"
#include "recording/Writer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// Checks that the notes at the head of a recording and the marks among its rows survive writing
// and parsing, and which heads the parser refuses. someTuning builds the sample that goes through
// headOf and the Writer into a string, then back through parse and madeWithOf, to be compared with
// a fresh copy. Its values are awkward on purpose: a comma in the port, quotes in the firmware,
// and sources that differ between settings. The later tests give parse hand-written heads and take
// a single note through noteLine and noteFields.
recording::MadeWith someTuning() {
    recording::MadeWith made;
    made.port = "/dev/serial/by-id/usb-FTDI_axis,1-if00";
    made.firmware = "Dunex Firmware \"2.10\"";
    made.hasSettings = true;
    made.settings = {10, 450, 4, 2, 30, 400, "00101001"};
    made.sources.fill(recording::Source::Read);
    made.sources[1] = recording::Source::Pending;
    made.sources[4] = recording::Source::Written;
    made.flagSources.fill(recording::Source::NotRead);
    made.more = {{"run", "correction_speed", "150", "300"}};
    return made;
}

TEST(RecordingHead, NotesAndMarksReadBackAsWritten) {
    std::ostringstream out;
    auto writer = recording::Writer::toStream(out);
    writer->start(recording::headOf(someTuning()));
    writer->add({1000, 1000, 350, 1000, 1000, 240});
    // Marked between the two rows, so it has to read back with before equal to 1: one sample
    // precedes it.
    writer->mark({"value", "correction_speed", "450"});
    writer->add({1010, 1020, 350, 1020, 1010, 240});
    // Flushed before the text is taken, and a failed write ends the test here rather than as a
    // puzzling mismatch below.
    ASSERT_TRUE(writer->flush());
    const std::string text = out.str();
    // Cells a spreadsheet splits at the commas, a comma inside a value quoted.
    EXPECT_EQ(text.substr(0, text.find('\n')), recording::headTitle);
    EXPECT_NE(text.find("\n# port,\"/dev/serial/by-id/usb-FTDI_axis,1-if00\"\n"),
              std::string::npos);
    // Values and sources pair up by index: settings[1] is 450 and sources[1] is Pending, which
    // gives this line. Index 4 gives 30 and written in the next check.
    EXPECT_NE(text.find("\n# setting,correction_speed,450,pending\n"), std::string::npos);
    EXPECT_NE(text.find("\n# setting,error_limit,30,written\n"), std::string::npos);
    EXPECT_NE(text.find("\n# setting,closed_loop_off,0,not read\n"), std::string::npos);

    recording::Recording rec;
    recording::Problem problem;
    ASSERT_TRUE(recording::parse(text, rec, problem)) << problem.line << ": " << problem.reason;
    // Notes and marks are not rows, so they must not be counted as unreadable ones.
    EXPECT_EQ(rec.unreadable, 0);
    ASSERT_EQ(rec.samples.size(), 2u);
    ASSERT_EQ(rec.marks.size(), 1u);
    EXPECT_EQ(rec.marks[0].before, 1u);
    EXPECT_EQ(rec.marks[0].fields, (recording::Fields{"value", "correction_speed", "450"}));
    const recording::MadeWith back = recording::madeWithOf(rec);
    const recording::MadeWith sent = someTuning();
    EXPECT_EQ(back.port, sent.port);
    EXPECT_EQ(back.firmware, sent.firmware);
    ASSERT_TRUE(back.hasSettings);
    EXPECT_EQ(back.settings, sent.settings);
    EXPECT_EQ(back.sources, sent.sources);
    EXPECT_EQ(back.flagSources, sent.flagSources);
    EXPECT_EQ(back.more, sent.more);
    const auto texts = recording::settingTexts(back);
    // Six numbers and the eight flags of the string make 14 entries; index 7 is therefore the
    // second flag.
    ASSERT_EQ(texts.size(), 14u);
    EXPECT_EQ(texts[1], (std::pair<std::string, std::string>{"correction_speed", "450 (pending)"}));
    EXPECT_EQ(texts[7].first, "closed_loop_off");
}

TEST(RecordingHead, OnlyNotesUnderTheTitleThatEndInTheHeaderMakeARecording) {
    const std::string header = std::string(recording::header) + "\n";
    const std::string title = std::string(recording::headTitle) + "\n";
    const struct {
        const char* name;
        std::string text;
        bool ok;
        int64_t line;
    } cases[] = {
        {"WithoutNotes", header + "t,0,,,,5,3,2,\n", true, 0},
        {"NotesThenHeader", title + "# port,COM5\n" + header, true, 0},
        {"NotesWithoutTitle", "# port,COM5\n" + header, false, 1},
        {"NotesNeverEnding", title + "# port,COM5\n", false, 2},
        {"AnotherLineAmongTheNotes", title + "# port,COM5\nport COM5\n" + header, false, 3},
        {"TooManyNotes",
         title +
             [] {
                 std::string notes;
                 for (size_t k = 0; k < recording::maxHeadLines; ++k)
                     notes += "# x\n";
                 return notes;
             }() +
             header,
         false, int64_t(recording::maxHeadLines) + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recording::Recording rec;
        recording::Problem problem;
        EXPECT_EQ(recording::parse(c.text, rec, problem), c.ok);
        if (!c.ok) {
            EXPECT_EQ(problem.line, c.line);
            EXPECT_NE(problem.reason.find("not a recording of this program"), std::string::npos);
        }
    }
    // A head that names some settings only is no tuning; its notes are kept.
    recording::Recording rec;
    recording::Problem problem;
    ASSERT_TRUE(recording::parse(title + "# setting,threshold,10,read\n" + header, rec, problem));
    EXPECT_FALSE(recording::madeWithOf(rec).hasSettings);
}

TEST(RecordingHead, ANoteIsOneLineWhateverItsText) {
    // Commas, quotes, outer blanks and the empty last field must come back unchanged. Line breaks
    // are the one loss: CR and LF each turn into a blank, so "line\r\nend" returns with two
    // blanks.
    const recording::Fields fields = {"a,b", " padded ", "say \"hi\"", "line\r\nend", ""};
    const std::string line = recording::noteLine(fields);
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
    const auto back = recording::noteFields(line);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, (recording::Fields{"a,b", " padded ", "say \"hi\"", "line  end", ""}));
    // A note starts with '#' and a blank; without the blank there is no value at all, not an empty
    // list.
    EXPECT_FALSE(recording::noteFields("#no blank"));
}

} // namespace
