// The simulated drive: the drive's firmware behind the master side of a
// pseudo-terminal, on a thread of its own. The program opens devicePath()
// (the slave side, /dev/pts/N) like any serial port, so its whole serial
// path is exercised. Where there are no pseudo-terminals (Windows), or when
// Options::loopback names one, the drive sits behind an in-process loopback
// of that name instead (sim/Line.h), which the program's port opens by name.
//
//     sim::Options o;
//     o.pacing = false;               // replies at once, for fast tests
//     sim::Drive drive(o);
//     open(drive.devicePath().c_str(), O_RDWR | O_NOCTTY);
//     ...
//     drive.waitFor([](const sim::Recording& r) { return !r.lines.empty(); }, 10s);
#pragma once

#include "sim/Firmware.h"
#include "sim/Line.h"
#include "sim/LineFramer.h"
#include "sim/Options.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>

namespace sim {

class Drive {
public:
    // Creates the pty pair (or the loopback) and starts the drive thread.
    // Throws std::system_error when no pty can be made, std::invalid_argument
    // for options out of range (baud <= 0, parameters the drive would refuse)
    // or a loopback name in use.
    explicit Drive(Options options = {});
    ~Drive(); // stop()
    Drive(const Drive&) = delete;
    Drive& operator=(const Drive&) = delete;

    // The slave side (or the loopback's name) for the program to open;
    // stays valid until a hang-up or stop().
    const std::string& devicePath() const { return devicePath_; }

    // Ends the thread and closes the pty (the program then sees a hang-up).
    // Safe to call more than once and from any thread but the drive's own
    // (its callbacks must not call it).
    void stop();

    // The device vanishes now: the master side closes, the program's reads
    // fail with EIO / POLLHUP.
    void hangUp();

    // Run-time switches.
    void setFaults(const Faults& faults);
    void setPacing(bool on);
    void setLatency(std::chrono::microseconds latency);
    void setMotion(bool on);
    Options options() const; // present settings (the callbacks included)

    // Scripted mode. A responder sees each received command line (its text
    // without terminator) and returns the exact bytes to send back (terminators
    // included; "" for silence), or nullopt to let the firmware answer. It runs
    // on the drive thread without any lock held, so it may call sendRaw()
    // and the other methods except stop().
    using Responder = std::function<std::optional<std::string>(const std::string& line)>;
    void setResponder(Responder responder); // empty function: firmware answers everything
    // Canned replies, used before the responder: each received line, whatever
    // it holds, takes the next one.
    void queueReply(std::string bytes);
    std::size_t queuedReplies() const;
    // Bytes to the program now (paced like everything else, no latency, no faults).
    void sendRaw(std::string bytes);
    // n random bytes 0..255 to the program (the "flood" fault), paced.
    void flood(std::size_t n);

    // Recording mode (on unless Options::record is false).
    Recording recording() const;
    void resetRecording();
    // Waits until pred(recording) holds or the timeout passes; pred runs with
    // the drive's lock held and must not call the drive. Also wakes on a
    // hang-up. Returns the last value of pred.
    bool waitFor(const std::function<bool(const Recording&)>& pred,
                 std::chrono::milliseconds timeout) const;

    // The drive's parameters and state, taken now.
    DriveState state() const;
    // Changes the parameters in use (and, when asked, those a reset restores).
    // Throws std::invalid_argument when the drive would refuse them.
    void setParameters(const Parameters& params, bool alsoStored = false);

    // Time on the line for one byte at the configured baud (10 bits, 8N1).
    std::chrono::nanoseconds byteTime() const;

private:
    struct Chunk {
        std::string bytes;
        Clock::time_point notBefore;
    };

    void run();
    void handleInput(const std::string& bytes, Clock::time_point now);
    void answer(const std::string& line, bool truncated, Clock::time_point now);
    void enqueueShaped(std::vector<std::string> lines, Clock::time_point now);
    void enqueue(std::string bytes, Clock::time_point notBefore);
    void writeDue(Clock::time_point now);
    int pollTimeoutMs(Clock::time_point now) const;
    void closePty();
    void wake() const;
    void trace(const std::string& text);

    Options options_;
    std::string devicePath_;
    // The drive thread's own after construction, but for wake(), which any
    // thread may call.
    std::unique_ptr<Line> line_;

    // Guards every member below, and options_ after construction.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_; // new bytes recorded, or hung up
    bool stopRequested_ = false;
    bool hangUpRequested_ = false;
    bool hungUp_ = false;
    mutable Firmware firmware_;
    Recording recording_;
    std::size_t linesReceived_ = 0;
    std::size_t linesShaped_ = 0;
    std::deque<Chunk> out_;
    std::size_t headOffset_ = 0;     // bytes of out_.front() already written
    Clock::time_point lineFreeAt_{}; // when the last paced byte has arrived
    bool writeBlocked_ = false;      // the pty is full: wait for POLLOUT
    std::deque<std::string> canned_;
    Responder responder_;
    std::mt19937 faultRng_;
    // Only the drive thread touches the framer.
    LineFramer framer_;

    std::once_flag stopOnce_;
    std::thread thread_;
};

// Bytes as a C string literal would show them: \r, \n and \xNN for the
// others outside printable ASCII. For traces and test messages.
std::string visible(std::string_view bytes);

} // namespace sim
