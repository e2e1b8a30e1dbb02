/*
 * Turns the text of a recording into samples, notes and marks, and writes a note as one line.
 * readFile loads the file and hands its text to parse, which takes the notes up to the header and
 * then passes the rows to readRow. A row that cannot be read is counted and skipped, while a bad
 * head fails the whole parse. Once the last row is in, findGaps derives the gaps from the sample
 * times. Those times must not go back: readRow checks this for a file, append for samples added
 * one by one.
 */
#include "recording/Recording.h"

#include "platform/Files.h"
#include "wire/Monitor_csv.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>

namespace recording {

const std::string_view header = Monitor_csv_header;

namespace {

// The columns as the writers name them (wire/Monitor_csv.h): a row is read field by field,
// each taken by its column's name.
using Column = TCsv_column;
constexpr size_t columns = Csv_column_count;

std::string named(Column column, const char* what) {
    return std::string(Csv_column_name(column)) + what;
}

// The whole text must be the number: from_chars stops at the first character that does not fit, so
// "12x" is refused by comparing where it ended. A value too large for Int fails through ec.
template <typename Int> bool number(std::string_view text, Int& value, bool allowSign) {
    if (text.empty()) return false;
    if (!allowSign && text.front() == '-') return false;
    if (text.front() == '+') return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// A raw field of the record: empty where the drive's four digits did not
// decode, otherwise what four digits can hold.
bool rawField(std::string_view text) {
    if (text.empty()) return true;
    int32_t value = 0;
    return number(text, value, false) && value <= 9999;
}

// The reason a row cannot be read, or empty when it was read; s holds its
// sample, or none for a row the filter had no counts for yet (its filtered
// columns empty, the first rows after the monitor began).
std::string readRow(std::string_view line, double lastT, std::optional<Sample>& s) {
    if (line.size() > maxLineLength) return "the line is too long";
    // The cast keeps bytes from 128 up, as UTF-8 has them, from comparing as negative where char
    // is signed. A tab is refused like other control characters.
    for (const char c : line)
        if (static_cast<unsigned char>(c) < 32 || c == 127) return "binary bytes in the row";
    std::array<std::string_view, columns> field;
    size_t count = 0;
    size_t start = 0;
    for (;;) {
        const size_t comma = line.find(',', start);
        const std::string_view part = line.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        // Counting goes on past the last column without storing, so the array is not overrun and
        // the message can tell how many fields there were. A trailing comma counts as one more,
        // empty field.
        if (count < columns) field[count] = part;
        ++count;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (count != columns)
        return std::to_string(count) + " fields where a row has " + std::to_string(columns);
    const auto at = [&field](Column column) { return field[Csv_index(column)]; };
    // The time column only has to be filled; the sample's time comes from the ms column, 1234
    // giving 1.234 s.
    if (at(Column::Time).empty()) return "no " + named(Column::Time, "");
    int64_t ms = 0;
    if (!number(at(Column::Ms), ms, false))
        return named(Column::Ms, " is not a whole number of milliseconds");
    if (ms > maxMs) return named(Column::Ms, " is beyond 31 years");
    for (const Column raw : {Column::Encoder, Column::Step, Column::Current, Column::Voltage})
        if (!rawField(at(raw)))
            return "a field of the drive's record is not a count of four digits";
    int32_t step = 0, encoder = 0;
    int64_t error = 0;
    const double t = double(ms) / 1000.0;
    // All three must be empty for a row without counts. With just one or two empty, number refuses
    // the empty text below and the row is unreadable.
    if (at(Column::Step_filtered).empty() && at(Column::Encoder_filtered).empty() &&
        at(Column::Following_error).empty()) {
        if (t < lastT) return "ms goes back";
        s.reset();
        return {};
    }
    if (!number(at(Column::Step_filtered), step, true))
        return named(Column::Step_filtered, " is not a 32-bit count");
    if (!number(at(Column::Encoder_filtered), encoder, true))
        return named(Column::Encoder_filtered, " is not a 32-bit count");
    if (!number(at(Column::Following_error), error, true))
        return named(Column::Following_error, " is not a count");
    // The stored error is checked against the two counts, so a row whose columns disagree is
    // refused rather than one of them believed.
    if (error != Following_error(step, encoder))
        return named(Column::Following_error, " is not ") + named(Column::Step_filtered, " - ") +
               named(Column::Encoder_filtered, "");
    // Equal times pass; only a step back is refused.
    if (t < lastT) return "ms goes back";
    s = Sample{t, step, encoder, error};
    return {};
}

} // namespace

// Fields with a comma, a quote or a blank at either end are quoted, and quotes inside are doubled:
// the fields gain and 1,5 "x" become # gain,"1,5 ""x""". noteFields undoes this.
std::string noteLine(const Fields& fields) {
    std::string line = "# ";
    for (size_t k = 0; k < fields.size(); ++k) {
        std::string f = fields[k];
        // A line break left in a field would split the note in two, so control characters become
        // blanks and do not come back on reading.
        for (char& c : f)
            if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
        const bool quote = f.find_first_of(",\"") != std::string::npos ||
                           (!f.empty() && (f.front() == ' ' || f.back() == ' '));
        if (k > 0) line += ',';
        if (!quote) {
            line += f;
            continue;
        }
        line += '"';
        for (const char c : f) {
            if (c == '"') line += '"';
            line += c;
        }
        line += '"';
    }
    return line;
}

// Gives nothing only when the line does not start with "# "; otherwise there is at least one
// field, perhaps empty. A quote still open at the line's end is accepted.
std::optional<Fields> noteFields(std::string_view line) {
    if (!line.starts_with("# ")) return std::nullopt;
    line.remove_prefix(2);
    Fields fields(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c != '"') {
                fields.back() += c;
            } else if (i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == '"' && fields.back().empty()) {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// False means the head was not accepted, and out is then left as it was. Unreadable rows still
// give true, so unreadable and problems tell how much was lost.
bool parse(std::string_view text, Recording& out, Problem& error) {
    Recording rec;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    if (text.empty()) {
        error = {1, "the file is empty"};
        return false;
    }
    size_t pos = 0;
    int64_t lineNo = 0;
    double lastT = 0;
    bool inHead = true;
    while (pos < text.size()) {
        const size_t nl = text.find('\n', pos);
        const bool whole = nl != std::string_view::npos;
        std::string_view line = text.substr(pos, whole ? nl - pos : std::string_view::npos);
        pos = whole ? nl + 1 : text.size();
        ++lineNo;
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (inHead) {
            // Notes first, under the title the program gives them; then the header.
            if (line == header) {
                inHead = false;
                continue;
            }
            // The first line must be the header itself or the title with its line end.
            if (lineNo == 1) {
                if (line == headTitle && whole) continue;
                error = {1, "not a recording of this program: the first line is not its header"};
                return false;
            }
            const auto note = noteFields(line);
            if (!note || !whole || line.size() > maxLineLength || size_t(lineNo) > maxHeadLines) {
                error = {lineNo, "not a recording of this program: its notes do not end in its "
                                 "header"};
                return false;
            }
            rec.head.push_back(*note);
            continue;
        }
        std::string why;
        std::optional<Sample> s;
        // A last row without its line end is refused even if it would parse, since a number cut
        // short still reads as a number.
        if (!whole) {
            why = "the last row is cut off (no line end)";
        } else if (line.size() <= maxLineLength && line.starts_with("# ")) {
            // The mark holds the index of the next sample: after five samples it is 5. noteFields
            // has a value here because the prefix was just tested.
            rec.marks.push_back({rec.samples.size(), *noteFields(line)});
            continue;
        } else {
            why = readRow(line, lastT, s);
        }
        if (why.empty()) {
            if (s) {
                rec.samples.push_back(*s);
                // Only a row that gave a sample moves the time on, so a refused row cannot make
                // later ones seem to go back.
                lastT = s->t;
            } else {
                ++rec.withoutCounts;
            }
            continue;
        }
        ++rec.unreadable;
        // Every unreadable row is counted above, but only the first keptProblems reasons are kept,
        // which bounds the list for a badly damaged file.
        if (rec.problems.size() < keptProblems) rec.problems.push_back({lineNo, std::move(why)});
    }
    if (inHead) {
        error = {lineNo, "not a recording of this program: its notes do not end in its header"};
        return false;
    }
    findGaps(rec);
    out = std::move(rec);
    return true;
}

bool readFile(const std::string& path, Recording& out, Problem& error) {
    // As the settings are read: opened without blocking and the type checked on what was
    // opened, so that a FIFO or a device put at the name never holds the viewer (and with it
    // the main window). A recording still written is read as far as it has come; its last
    // row then reads as cut off, not wrongly.
    std::string text;
    try {
        text = platform::read_file(path, maxFileSize);
    } catch (const platform::File_error& e) {
        // The viewer's own words for these two; the platform's for the rest.
        using Kind = platform::File_error::Kind;
        if (e.kind() == Kind::No_such_file)
            error = {0, std::strerror(ENOENT)};
        else if (e.kind() == Kind::Not_regular)
            error = {0, "not a file"};
        else
            error = {0, e.what()};
        return false;
    }
    return parse(text, out, error);
}

// Refuses a sample earlier than the last one and leaves rec unchanged. gapsBefore is not updated
// here; findGaps rebuilds it.
bool append(Recording& rec, const Sample& s) {
    if (!rec.samples.empty() && s.t < rec.samples.back().t) return false;
    rec.samples.push_back(s);
    return true;
}

// The median spacing is hardly moved by a few long gaps, as a mean would be: spacings of 0.1, 0.1,
// 0.1 and 0.5 s give 0.25 s. Fewer than three samples give 0, as one spacing has nothing to
// compare with.
double gapThreshold(const std::vector<Sample>& samples) {
    if (samples.size() < 3) return 0;
    std::vector<double> spacing;
    spacing.reserve(samples.size() - 1);
    for (size_t i = 1; i < samples.size(); ++i)
        spacing.push_back(samples[i].t - samples[i - 1].t);
    // For an even number of spacings this is the upper of the two middle ones; nth_element puts it
    // in place without a full sort.
    auto middle = spacing.begin() + spacing.size() / 2;
    std::nth_element(spacing.begin(), middle, spacing.end());
    return 2.5 * *middle;
}

// Rebuilds the list from scratch, so it can be called again after samples were added. Each entry
// is the index of the first sample after a gap, in rising order. At a steady 0.1 s, one missing
// row (0.2 s) is no gap, two (0.3 s) are.
void findGaps(Recording& rec) {
    rec.gapsBefore.clear();
    const double threshold = gapThreshold(rec.samples);
    // Also reached when the median spacing is 0, where any spacing at all would otherwise count as
    // a gap.
    if (threshold <= 0) return;
    for (size_t i = 1; i < rec.samples.size(); ++i)
        if (rec.samples[i].t - rec.samples[i - 1].t > threshold) rec.gapsBefore.push_back(i);
}

} // namespace recording
