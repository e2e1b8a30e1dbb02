#pragma once
// A monitor recording as both programs write it: the window's File > "Record
// monitor to file..." and the command line's `monitor`. The header first, then
// one row per record taken, each stamped with the wall-clock time and the
// milliseconds since the recording began (monotonic). Rows collect in memory
// and go out at flush(), so taking a record never waits on the disk. Into a
// file, they go to the visible "NAME.partial" beside it (platform::Growing_file),
// which gets the chosen name at finish(); rows once written are never deleted.
// Plain C++; no Qt.
#include "recording/Recording.h"
#include "wire/Monitor_csv.h"

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class Growing_file;
}

namespace recording {

// One row as the writer took it: the times it was stamped with and its values.
struct Row {
    int64_t wallMs = 0; // since the epoch
    int64_t ms = 0;     // since the recording began
    TMonitor_row values;
};

// What the viewer draws of a row taken: the sample its line in the file reads
// back as, on the same clock and with the same following error; none for a
// row without filtered counts, which gives the file no sample either.
std::optional<Sample> sampleOf(const Row& row);

class Writer {
public:
    // Into the file at path (UTF-8): checks at once that it can be created or
    // replaced and creates its .partial file. Throws std::runtime_error with
    // the reason; nothing is created then.
    static std::unique_ptr<Writer> toFile(const std::string& path);
    // Onto a stream (a program's standard output): nothing to name at the end;
    // a stream that takes no more ends the recording ("the output was closed").
    static std::unique_ptr<Writer> toStream(std::ostream& out);

    // A file still open ends as finish() ends it, so that leaving keeps what
    // was recorded.
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // The recording begins: its clocks start and the header is buffered,
    // after the notes of head (what the recording was made with) when there
    // are any.
    void start(const std::vector<Fields>& head = {});
    // A note among the rows (where something began), buffered as a row is.
    void mark(const Fields& note);
    // Stamps one row with both clocks and buffers it; never touches the disk.
    // The row as taken, for a live view of the recording.
    Row add(const TMonitor_row& values);
    // Writes what is buffered. False on a write error or when the file has
    // been removed meanwhile: the recording has then ended (see error(),
    // savedRows(), savedPath()), with the rows written whole before it.
    bool flush();
    // Writes what is buffered, syncs and gives the file its name. False when
    // the rows could not get it (error() says why, savedPath() where they
    // are) or a write failed. A failed sync still names the file, with a
    // warning (warnings()). With no row taken and nothing flushed before, not
    // even the header is written: the recording then replaces no older file
    // (error() says so).
    bool finish();

    bool ended() const { return ended_; }
    int64_t rows() const { return rows_; }           // rows taken
    int64_t savedRows() const { return savedRows_; } // rows kept in savedPath()
    // Where the rows are once ended: the target, its .partial file, or empty
    // when nothing is kept (and for a stream).
    const std::string& savedPath() const { return savedPath_; }
    // Why the recording ended badly: a failed write, else why the rows did
    // not get the chosen name; empty when nothing failed.
    const std::string& error() const { return writeError_.empty() ? nameError_ : writeError_; }
    const std::string& writeError() const { return writeError_; }
    const std::string& nameError() const { return nameError_; }
    const std::vector<std::string>& warnings() const { return warnings_; }

private:
    Writer(std::unique_ptr<platform::Growing_file> file, std::ostream* stream);
    bool writeBuffer();
    // Ends with the rows written whole, and names the file.
    void end();

    std::unique_ptr<platform::Growing_file> file_;
    std::ostream* stream_ = nullptr;
    std::string buffer_;
    int64_t rows_ = 0;
    int64_t rowsBuffered_ = 0; // rows in buffer_
    int64_t rowsWritten_ = 0;  // rows whole in the file
    int64_t savedRows_ = 0;
    bool ended_ = false;
    std::string savedPath_;
    std::string writeError_;
    std::string nameError_;
    std::vector<std::string> warnings_;
    std::chrono::steady_clock::time_point started_;
    int32_t utcOffsetS_ = 0; // the local offset at the start, for the time column
};

} // namespace recording
