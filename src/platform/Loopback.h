#pragma once
// An in-process serial line: two ends joined back to back, the drive's and the
// program's, found by a name of its own. Windows has no pseudo-terminals, so
// the simulated drive inside the program sits behind one of these there, and
// the window's port opens it by its name as it opens a COM port. The same on
// every platform (no system call), so it is tested on Linux as well.
//
// Each direction holds at most Capacity bytes, as a driver's queue does: a
// write takes what fits and the writer waits for room. Either end may be told
// (a callback, on the thread that changed the line) when the other has
// written, read or closed, so that it waits on its own event (a condition
// variable, a Win32 event) rather than asking again and again.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

class Loopback {
public:
    static constexpr std::size_t Capacity = 4096;

    // One end; moves only. Closing it (or destroying it) hangs the line up for
    // the other end: its reads report the line gone once nothing is left.
    class End {
    public:
        End() = default;
        End(End&&) noexcept = default;
        End& operator=(End&&) noexcept;
        ~End();
        End(const End&) = delete;
        End& operator=(const End&) = delete;

        bool valid() const { return line_ != nullptr; }
        // Takes up to capacity received bytes, never waits.
        std::size_t read(char* buffer, std::size_t capacity);
        // Bytes received and not read yet.
        std::size_t queued() const;
        // Writes what fits now (none once the line is gone); returns how many.
        std::size_t write(std::string_view bytes);
        // Room left towards the other end.
        std::size_t room() const;
        // The other end has closed (after its last bytes, which stay readable).
        bool gone() const;
        // Called whenever the other end writes, reads or closes: on its thread,
        // with no lock of the line held. Replaces the last one; empty: none.
        void set_notify(std::function<void()> notify);
        void close();

        struct Line; // the line both ends share

    private:
        friend class Loopback;
        End(std::shared_ptr<Line> line, int side) : line_(std::move(line)), side_(side) {}
        std::shared_ptr<Line> line_;
        int side_ = 0;
    };

    // The drive's end of a new line called name. Throws std::invalid_argument
    // when a line of that name exists already.
    static End create(const std::string& name);
    // The program's end of the line called name, while the drive's end lives.
    // Exclusive, as a serial port is: empty (not valid) when there is no such
    // line or its program end is open already; why in *in_use.
    static End open(const std::string& name, bool* in_use = nullptr);
    // Whether a line of that name exists (its drive end is open).
    static bool exists(const std::string& name);
};

} // namespace platform
