#pragma once
// serial::Rx_hold: when the port thread hands the bytes it has read over to
// the main thread, and how it waits for more meanwhile.
//
// A drive at 9600 baud sends a record a byte a millisecond. Handed over as
// they come, each byte costs the port thread and the main thread a wake-up;
// so the thread holds received bytes until their line is complete or it is
// time, and while a paced line trickles in it leaves the port alone until the
// rest of the line could have come (a gather), then reads it at once. For a
// 26-byte record at 9600 baud that is the first byte and one gather of some
// 27 ms: two wake-ups per record instead of one per byte.
//
// A value with no I/O, no thread and no clock: the thread tells it what it
// read and when (each call takes the time), and when it handed the bytes
// over; it answers whether the held bytes are due, and how the thread may
// wait. What is not about holding stays the thread's: held bytes go with any
// other event (ahead of it), and when the port has vanished; bytes held when
// the port closes are dropped, as those in the device's queue are.
//
// clang-format off
// | Rule | Value | Why |
// |---|---|---|
// | Not framed (raw mode): every batch goes as it comes | | the component hands raw batches on as they came |
// | Framed: the bytes go once the hint's byte (the terminator's last) is among them | | the line is whole; nothing after it waits for quiet |
// | ... or once the line has been quiet, counted from when the thread read the last byte | `RxQuietMs` 30 ms | a stale hint (terminator or mode changed while open) or text without terminators costs latency, never bytes; at 30 ms a 9600-baud record is gathered in one |
// | ... at the latest this long after the first of them | `RxHoldMaxMs` 100 ms | a line that never goes quiet still goes |
// | ... or once this many are held | `RxHoldBytes` 4 KiB | a bulk transfer gains nothing from waiting, and the buffer stays small |
// | A read is paced when it brings no more than this while the port was watched | `RxPacedReadBytes` 2 | a port merely watched wakes the thread for every byte or two of a paced line |
// | ... after a gather, no more than the line could bring in that time, this share more, and those two | `RxPaceSlackPercent` 34 | a sender's characters may be shorter than the port's settings say (7N1 against 8E2: 9 bits against 12) |
// | While part of a paced line is held, the next line is expected as long as the last one handed over with its terminator, and the port is left alone until all of it could have come and half a byte time more | `RxGatherWholeLine` on | no wake-up for a paced line's terminator alone (one in two records at 9600 baud), for at most a byte and a half of latency |
// | ... switched off: until all but its last byte could have come | `RxGatherWholeLine` off | the terminator's arrival wakes the thread |
// | A gather ends when the held bytes are due at the latest | at most `RxQuietMs` | one that brings nothing ends just when the quiet rule hands them over, as a watched port's wait would |
// | No gather while output waits, or without a byte time | | the port must be watched to write; without the baud rate there is no pace |
// clang-format on
//
// What gathering costs, against a port merely watched: nothing for a line as
// long as the last one that comes at the port's pace. A shorter line's
// terminator that comes during a gather is read at its end, at most
// `RxQuietMs` late. A byte read at a gather's end may have come up to that
// gather earlier, so a line that stops without its terminator goes at least
// `RxQuietMs` and at most two `RxQuietMs` after its last byte, and still at
// the latest `RxHoldMaxMs` after its first. Waiting for the last byte too took
// the program's wake-ups per record at 30 ms from 6.9-7.4 to 6.0-6.2 and a
// paced line's latency (poll to record, p50) from 31.4 to 32.1 ms.
#include <atomic>
#include <chrono>
#include <cstddef>

namespace serial {

class Rx_hold {
public:
    using Clock = std::chrono::steady_clock;
    using Time = Clock::time_point;

    static constexpr int RxQuietMs = 30;
    static constexpr int RxHoldMaxMs = 100;
    static constexpr size_t RxHoldBytes = 4096;
    static constexpr size_t RxPacedReadBytes = 2;
    static constexpr int RxPaceSlackPercent = 34;
    // The gather's one switch (the table above). Read at each wait, so it may
    // be turned while a port thread runs; switched only by tests.
    static inline std::atomic<bool> RxGatherWholeLine{true};

    // How the thread may wait while bytes are held.
    struct Wait {
        Time until;     // when it wakes at the latest: the bytes are due, or a gather ends
        bool watchPort; // false during a gather: no wake-up for the port until then
    };

    // Before the thread starts. Framed: the component cuts lines at a
    // terminator whose last byte is lastByte; not framed: raw mode. Only a
    // hint for the timing: the component frames with its own terminator.
    void setHint(bool framed, char lastByte);
    // The time of one character on the line (start, data, parity and stop
    // bits); zero when the baud rate is unknown.
    void setByteTime(std::chrono::nanoseconds byteTime);

    // Bytes as they are read, before read() counts them: notes the hint's byte.
    void scan(const char* bytes, size_t size);
    // A turn's read at now brought got bytes (none: nothing came, or the port
    // was not read) and held are held now; gathered: the wait before it left
    // the port alone. Returns whether the held bytes go now.
    bool read(Time now, size_t got, size_t held, bool gathered);
    // Whether held bytes go at now.
    bool due(Time now, size_t held) const;
    // When the held bytes go for quiet or for their age.
    Time dueAt() const;
    // How many bytes a read at now may bring and still count as paced: after
    // a gather that followed held bytes, or else while the port was watched.
    size_t pacedBytes(Time now, bool afterGather) const;
    // Until when the port need not be looked at while held bytes of a line
    // wait for the rest of it; when there is nothing to expect, the last
    // read's time (no later than now). Not cut at dueAt().
    Time gatherUntil(size_t held) const;
    // How the thread may wait at now with held bytes (some); output: bytes
    // wait to be written, which needs the port watched.
    Wait wait(Time now, size_t held, bool output) const;
    // The held bytes went over to the main thread: what comes next begins a
    // new line, expected as long as this one if it ended with the hint's byte.
    void handedOver(size_t held);

private:
    bool framed_ = false;
    char hintByte_ = '\n';
    std::chrono::nanoseconds byteTime_{0};
    // Of the bytes held since the last hand-over: whether they hold
    // hintByte_, when the first and the last of them were read, and whether
    // that last read came at the line's pace.
    bool hintSeen_ = false;
    Time heldSince_;
    Time lastByteAt_;
    bool lastReadPaced_ = false;
    // The bytes of the last hand-over that ended a line.
    size_t lastLineBytes_ = 0;
};

} // namespace serial
