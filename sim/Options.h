// Settings, parameters and observable state of the simulated drive. Plain
// values only, so that tests and the program can copy them freely.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

using Clock = std::chrono::steady_clock;

// The drive's tuning parameters and configuration flags as it stores them.
// The values match what the window shows before anything was read; the flags
// do not (they switch the closed loop on and select the 1000-line encoder).
struct Parameters {
    int tr = 10;  // threshold: following error (steps) tolerated before correcting, 0..200
    int lp = 400; // correction speed, 150..600 (correction gain lp/10 per second)
    int cu = 4;   // maximum current code 1..7 (2, 2.5, 3, 3.5, 4, 4.75, 5.5 A)
    int id = 2;   // idle current code 1..3 (25, 50, 75 % of the maximum)
    int el = 30;  // error limit in steps, 1..9999
    int tl = 400; // time the error may stay beyond the limit, ms, 1..9999
    // Flag 0 use jumpers, 1 closed loop OFF when '1', 2/3 step resolution
    // ("10" 1000, "01"/"11" 500, "00" 2000 per turn), 4 encoder 1000 lines,
    // 5 reversed encoder wires, 6 reversed direction line, 7 idle reduction.
    std::string flags = "00101001";

    bool operator==(const Parameters&) const = default;
};

// Each fault is off at its default. "Every N" counters count from the start
// of the drive: N = 1 hits every item, N = 3 every third one.
struct Faults {
    int dropPollEvery = 0;     // leave every Nth monitor poll unanswered
    int controlCharsEvery = 0; // mix 1-3 bytes 0..31 (never CR) into every Nth line
    int garbageEvery = 0;      // mix 1-2 printable or high bytes into every Nth line
    bool lfAfterCr = false;    // end drive lines with CR LF instead of CR
    bool splitWrites = false;  // cut each write in 2-3 pieces, a few ms apart
    bool twoLinesPerWrite =
        false;                  // two lines per write(); a one-line reply gets a ">" line before it
    int noTerminatorEvery = 0;  // send every Nth line without its terminator
    bool dumpBadPrefix = false; // value lines of the dump with upper-case prefixes ("TR10")
    bool dumpBadValue = false;  // numeric dump values followed by junk ("tr10?")
    int hangUpAfterLines = 0;   // close the pty master after receiving N lines (N-th unanswered)

    bool operator==(const Faults&) const = default;
};

struct Options {
    int baud = 9600;    // line rate for pacing: 10 bits per byte (8N1)
    bool pacing = true; // false: replies leave in one write() after the latency
    std::chrono::microseconds latency{1000}; // from a received line to its reply
    bool motion = false;                     // a repeating back-and-forth move on the step input
    int noise = 1;            // encoder jitter in counts (+-noise) while the motor moves
    int glitchEvery = 0;      // every Nth monitor record carries an isolated encoder spike
    bool extraFiller = false; // one more filler character: 'i' at 16, 'v' at 21
    bool record = true;       // keep every received and sent byte with its time
    std::uint32_t seed = 1;   // randomness of noise, glitches and faults
    std::string version = "FW:2.10 sim"; // the version line (the program blanks its first 3 chars)
    Parameters params;                   // the drive's stored parameters at power-up
    // Non-empty: behind an in-process loopback of this name rather than a pty.
    std::string loopback;
    Faults faults;
    // Called on the drive thread, without any lock held: a text for each
    // received line and each reply (for a log), and once after a hang-up.
    std::function<void(std::string_view)> trace;
    std::function<void()> onHangUp;
};

struct ReceivedByte {
    Clock::time_point at; // when the drive read it
    unsigned char byte;
};

// One command line as the program framed it: text, then the terminator bytes
// (CR, LF, LF CR or CR LF).
struct ReceivedLine {
    std::string text;
    std::string terminator;
    Clock::time_point at; // when its first terminator byte was read
    std::string framed() const { return text + terminator; }
};

struct SentChunk {
    Clock::time_point at; // when write() took it
    std::string bytes;
};

struct Recording {
    std::vector<ReceivedByte> received;
    std::vector<ReceivedLine> lines;
    std::vector<SentChunk> sent;

    std::string receivedBytes() const;
    std::string sentBytes() const;
    std::vector<std::string> framedLines() const; // text + terminator of each line
};

struct DriveState {
    Parameters params; // in use
    Parameters stored; // what a reset restores
    bool enabled = true;
    bool faulted = false; // following error beyond the limit for too long; cleared by reset
    bool closedLoop = true;
    long long steps = 0;    // commanded step count, not wrapped
    long long encoder = 0;  // encoder count as the drive reads it, not wrapped
    int followingError = 0; // steps - encoder
    double current = 0;     // amperes
    double voltage = 0;     // volts
    bool moving = false;
    std::size_t linesReceived = 0;
    std::size_t pollsReceived = 0;
    std::size_t recordsSent = 0;
    bool hungUp = false;
};

} // namespace sim
