/*
 * Collects recorded rows and notes as CSV text in memory and passes them on in batches, to either
 * a growing file or a stream. start() has to come before add(), since it sets the clock and the
 * UTC offset that rows are stamped with. flush() and finish() hand the buffer to writeBuffer(),
 * and end() settles what was kept. Once ended, the writer buffers nothing more, and flush() and
 * finish() only repeat the outcome.
 */
#include "recording/Writer.h"

#include "platform/Files.h"

#include <ostream>
#include <stdexcept>

namespace recording {

std::optional<Sample> sampleOf(const Row& row) {
    // As parse() reads the row's line back.
    const std::optional<int64_t> error = Following_error(row.values);
    if (!error) return std::nullopt;
    // A row stamped 1250 ms gives t = 1.25. The filtered counts are dereferenced unchecked,
    // relying on Following_error having a value only when both are present.
    return Sample{double(row.ms) / 1000.0, *row.values.Step_filtered, *row.values.Enc_filtered,
                  *error};
}

std::unique_ptr<Writer> Writer::toFile(const std::string& path) {
    return std::unique_ptr<Writer>(new Writer(platform::Growing_file::open(path), nullptr));
}

std::unique_ptr<Writer> Writer::toStream(std::ostream& out) {
    return std::unique_ptr<Writer>(new Writer(nullptr, &out));
}

Writer::Writer(std::unique_ptr<platform::Growing_file> file, std::ostream* stream)
    : file_(std::move(file)), stream_(stream) {
    buffer_.reserve(64 * 1024);
}

Writer::~Writer() {
    if (!ended_) finish();
}

void Writer::start(const std::vector<Fields>& head) {
    started_ = std::chrono::steady_clock::now();
    const auto wall = std::chrono::system_clock::now();
    // Taken once, so the time column keeps one offset even if local time shifts during the
    // recording.
    utcOffsetS_ = Local_utc_offset_s(std::chrono::system_clock::to_time_t(wall));
    if (!head.empty()) {
        buffer_ += headTitle;
        buffer_ += '\n';
        for (const Fields& note : head)
            buffer_ += noteLine(note) + '\n';
    }
    buffer_ += Monitor_csv_header;
    buffer_ += '\n';
}

void Writer::mark(const Fields& note) {
    if (ended_) return;
    buffer_ += noteLine(note) + '\n';
}

Row Writer::add(const TMonitor_row& values) {
    Row row;
    row.wallMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
    row.ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::steady_clock::now() - started_)
                 .count();
    row.values = values;
    // After the end the caller still gets a stamped row, but it is neither buffered nor counted.
    if (ended_) return row;
    buffer_ += Monitor_csv_row(Iso_time_ms(row.wallMs, utcOffsetS_), row.ms, values);
    ++rows_;
    ++rowsBuffered_;
    return row;
}

bool Writer::writeBuffer() {
    if (file_) {
        try {
            // A batch goes whole or not at all: the file keeps whole rows only.
            file_->append(buffer_);
        } catch (const std::runtime_error& failure) {
            writeError_ = failure.what();
            return false;
        }
    } else {
        *stream_ << buffer_ << std::flush;
        if (!*stream_) {
            writeError_ = "the output was closed";
            return false;
        }
    }
    // Reached only on success: with 100 rows written and 20 buffered, a failed batch leaves the
    // count at 100, which end() then reports.
    rowsWritten_ += rowsBuffered_;
    buffer_.clear();
    rowsBuffered_ = 0;
    return true;
}

bool Writer::flush() {
    if (ended_) return error().empty();
    if (buffer_.empty() || writeBuffer()) return true;
    end();
    return false;
}

bool Writer::finish() {
    if (ended_) return error().empty();
    // A header not written yet stays unwritten when no row came: a recording that took
    // nothing then writes nothing, and replaces no older file of its name.
    if (!buffer_.empty() && rows_ > 0) writeBuffer();
    // Runs even after a failed write, so that earlier batches are still finished and counted.
    end();
    return error().empty();
}

void Writer::end() {
    ended_ = true;
    if (!file_) {
        savedRows_ = rowsWritten_;
        return;
    }
    const platform::Growing_file::Finish_result result = file_->finish();
    file_.reset();
    warnings_ = result.warnings;
    if (!result.renamed) nameError_ = result.error;
    savedPath_ = result.path;
    savedRows_ = result.path.empty() ? 0 : rowsWritten_;
}

} // namespace recording
