#pragma once
// Files the programs write and read: nothing the operator already had is lost on a failure.

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Replaces the file at `path` (UTF-8) with `bytes`: a temporary file beside it, flushed
// and synced, renamed over it, and removed on every other way out; a symlink is written
// through to its target, but not another user's link in a folder that everyone may write
// to and that keeps each entry its owner's (sticky, as /tmp), as the kernel's rule for the
// links it follows has it. Refused: a target that exists and is not a regular file, one
// kept read-only (even for root), another user's file in such a folder, a Windows name
// that reaches a device or a stream (a reserved name, a colon but a drive letter's).
// Throws std::runtime_error with the reason; on failure the old file is as it was.
void write_file_atomic(const std::string& path, std::string_view bytes);

// What read_file throws, with the kind of failure for a caller that words a refusal its own
// way (the message is the reason, as the other functions here give it).
class File_error : public std::runtime_error {
public:
    enum class Kind { No_such_file, Not_regular, Too_large, Other };
    File_error(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

// Reads a whole regular file of at most max_bytes (opened without blocking, type checked on
// the open descriptor, so that a FIFO put at the path never holds the reader; a file larger
// than the bound is refused before a byte of it is read). Throws File_error with the reason.
std::string read_file(const std::string& path, std::size_t max_bytes);

// A file that grows row by row and is never deleted: rows go to "PATH.partial" (visible),
// synced at close, then renamed to PATH; if the rename fails the rows stay in the .partial
// file and the error says where; a failed sync still renames and warns. A recording that
// took no byte replaces nothing: its empty .partial goes and a file at PATH stays as it was.
class Growing_file {
public:
    struct Finish_result {
        std::string path;     // where the rows are now (UTF-8)
        bool renamed = false; // false: they stayed in the .partial file
        std::string error;    // why they did not get the chosen name, and where they are
        std::vector<std::string> warnings; // e.g. a failed sync; the rows have the chosen name
    };
    // Checks at once that `path` (UTF-8) can be created or replaced, by the rules of
    // write_file_atomic (and a folder that cannot be written is refused), and creates
    // "PATH.partial" beside the final target. Throws std::runtime_error with the reason;
    // nothing is created then.
    static std::unique_ptr<Growing_file> open(const std::string& path);
    // Without finish(), a destructor leaves the rows in the .partial file, never deletes them.
    virtual ~Growing_file() = default;
    // Every byte, or throws std::runtime_error (the rows written so far stay).
    virtual void append(std::string_view bytes) = 0;
    // Syncs, closes and renames; once only. Never throws and never deletes a row.
    virtual Finish_result finish() = 0;
    virtual const std::string& partial_path() const = 0; // UTF-8
    virtual const std::string& target_path() const = 0;  // UTF-8, a symlink resolved
};

} // namespace platform
