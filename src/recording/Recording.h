#pragma once
// A monitor recording as the program writes it (one CSV row per record the
// monitor took), read back for viewing and measuring. Plain C++; no Qt.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace recording {

// The header row the recorder writes, without its line end: the writers' own (src/wire), so a
// column added there is one the reader is told of.
extern const std::string_view header;

// What the viewer draws of one row: the filtered counts, as the scope drew
// them, against seconds since the recording started.
struct Sample {
    double t = 0;
    int32_t step = 0;
    int32_t encoder = 0;
    int64_t error = 0; // step - encoder, which a 32-bit count can overflow
    bool operator==(const Sample&) const = default;
};

// A line of the file that could not be read, 1-based, and why.
struct Problem {
    int64_t line = 0;
    std::string reason;
};

// A line of notes: "# " and comma-separated fields, as a spreadsheet shows them in cells of
// their own. Before the header a recording says what it was made with (the port, the
// firmware, each setting with where its value came from); among the rows a note marks
// where something began (a run's next value).
using Fields = std::vector<std::string>;
struct Mark {
    size_t before = 0; // the index of the sample after it
    Fields fields;
};

struct Recording {
    std::vector<Sample> samples; // time never goes back
    std::vector<Fields> head;    // the notes before the header
    std::vector<Mark> marks;     // the notes among the rows, in order
    // Rows that could not be read: counted, the first few kept with their
    // reasons, never guessed at.
    int64_t unreadable = 0;
    std::vector<Problem> problems;
    // Rows read that hold no sample: the first records after the monitor began, which the
    // scope's spike filter had no counts for yet (their filtered columns empty).
    int64_t withoutCounts = 0;
    // Where the monitor lost records (polls given up, the monitor held or
    // stopped): indices i whose sample comes after a gap since sample i - 1.
    std::vector<size_t> gapsBefore;
};

inline constexpr size_t keptProblems = 5;
inline constexpr size_t maxLineLength = 1000;
inline constexpr uint64_t maxFileSize = 512ull * 1024 * 1024;
// Beyond this no recording has run, and seconds as a double would no longer
// hold every millisecond.
inline constexpr int64_t maxMs = 1'000'000'000'000;
// The notes before the header: a recording names its settings in a few dozen.
inline constexpr size_t maxHeadLines = 200;
// What a recording made by the program begins with when it has notes.
inline constexpr std::string_view headTitle = "# Tavro Zedi recording";

// A note's line, without its line end: "# " and the fields, each quoted as CSV quotes a
// field when it holds a comma, a quote or blanks at either end. Bytes below 32 become
// blanks: a note is one line.
std::string noteLine(const Fields& fields);
// The fields of a note's line (after "# "); nullopt when it is no note.
std::optional<Fields> noteFields(std::string_view line);

// Reads a whole recording. False, with the line and the reason in error,
// when the text is no recording of this program (empty, another header, or
// notes that do not lead to it);
// bad rows after the header are counted in out.unreadable instead. A last
// line without its line end was cut off while being written: it counts as
// unreadable, since its last number may be short of digits.
bool parse(std::string_view text, Recording& out, Problem& error);

// Reads a file (a regular file of at most maxFileSize bytes, read as the platform
// reads files: never waiting on a FIFO or a device at the name) and parses it;
// error.line is 0 when the file itself could not be read.
bool readFile(const std::string& path, Recording& out, Problem& error);

// One row of a recording in progress, as the recorder takes it. False (and
// nothing added) when t goes back. The gaps are left to findGaps.
bool append(Recording& rec, const Sample& s);

// The spacing of records beyond which two records have a gap between them:
// 2.5 times the median spacing (a poll given up costs at least five poll
// ticks where a record takes one or two). 0 with fewer than three samples.
double gapThreshold(const std::vector<Sample>& samples);

// Recomputes rec.gapsBefore from the samples.
void findGaps(Recording& rec);

} // namespace recording
