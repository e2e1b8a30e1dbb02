#pragma once
// The drive's side of the serial line the program opens: the master side of a
// pseudo-terminal (where the platform has them; the program's whole serial
// path is exercised), or an in-process loopback found by a name of its own
// (platform/Loopback.h; Windows has no pseudo-terminals). The drive thread
// sleeps in wait() and is woken by wake() from any other thread.
#include <cstddef>
#include <memory>
#include <string>

namespace sim {

class Line {
public:
    struct Ready {
        bool input = false;  // bytes have come (or the line broke: read says which)
        bool room = false;   // a blocked write may go on
        bool broken = false; // nothing can be waited for any more
    };
    enum class Read { Ok, Broken };

    virtual ~Line() = default;
    // What the program opens: the pty's slave path, or the loopback's name.
    virtual const std::string& name() const = 0;
    // Sleeps until bytes come, room comes (wantRoom), wake() is called or
    // timeoutMs has passed (negative: no limit). After hangUp() only wake()
    // and the timeout end it.
    virtual Ready wait(int timeoutMs, bool wantRoom) = 0;
    // Appends every byte that has come; Broken when the line itself failed.
    virtual Read read(std::string& into) = 0;
    // Writes what the line takes now: the count (0: full, wait for room), or
    // -1 when the line is gone under the drive.
    virtual long write(const char* bytes, std::size_t count) = 0;
    // Any thread: ends a wait() now or the next one.
    virtual void wake() = 0;
    // The device vanishes for the program; the line still wakes the drive.
    virtual void hangUp() = 0;
};

// A pseudo-terminal (throws std::system_error where none can be made, and on
// platforms without them).
std::unique_ptr<Line> makePtyLine();
// An in-process line called name (throws std::invalid_argument when taken).
std::unique_ptr<Line> makeLoopbackLine(const std::string& name);
// What a drive uses when its options name no loopback: a pseudo-terminal where
// the platform has them, else a loopback called defaultLoopbackName.
std::unique_ptr<Line> makeDefaultLine();
inline constexpr const char* defaultLoopbackName = "SIM";

} // namespace sim
