#include "serial/Rx_hold.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace serial {

void Rx_hold::setHint(bool framed, char lastByte) {
    framed_ = framed;
    hintByte_ = lastByte;
}

void Rx_hold::setByteTime(std::chrono::nanoseconds byteTime) {
    byteTime_ = byteTime;
}

void Rx_hold::scan(const char* bytes, size_t size) {
    if (framed_ && !hintSeen_ && std::memchr(bytes, hintByte_, size) != nullptr) hintSeen_ = true;
}

bool Rx_hold::read(Time now, size_t got, size_t held, bool gathered) {
    if (held == 0) return false;
    if (got != 0) {
        // Bytes held before this read came after a hand-over.
        const bool first = got == held;
        if (first) heldSince_ = now;
        lastReadPaced_ = got <= pacedBytes(now, gathered && !first);
        lastByteAt_ = now;
    }
    return due(now, held);
}

size_t Rx_hold::pacedBytes(Time now, bool afterGather) const {
    // While the port was left alone the line could bring a byte per byte
    // time, and the slack for a sender's shorter bytes.
    if (!afterGather || byteTime_.count() <= 0) return RxPacedReadBytes;
    return RxPacedReadBytes + static_cast<size_t>((now - lastByteAt_) * (100 + RxPaceSlackPercent) /
                                                  (byteTime_ * 100));
}

bool Rx_hold::due(Time now, size_t held) const {
    // A byte per wake-up, each handed over on its own, is what a slow line
    // costs otherwise: the bytes wait for the end of their line, unless no
    // line is being cut or it is time.
    return held != 0 && (!framed_ || hintSeen_ || held >= RxHoldBytes || now >= dueAt());
}

Rx_hold::Time Rx_hold::dueAt() const {
    return std::min(lastByteAt_ + std::chrono::milliseconds(RxQuietMs),
                    heldSince_ + std::chrono::milliseconds(RxHoldMaxMs));
}

Rx_hold::Time Rx_hold::gatherUntil(size_t held) const {
    // The bytes the port is left to wake the thread for.
    const size_t left = RxGatherWholeLine ? 0 : 1;
    if (!framed_ || hintSeen_ || byteTime_.count() <= 0 || lastLineBytes_ <= held + left ||
        !lastReadPaced_)
        return lastByteAt_;
    // At most RxHoldBytes byte times of at most 12 bits at 1 baud: no overflow.
    const Time until = lastByteAt_ + byteTime_ * int64_t(lastLineBytes_ - held - left);
    return left == 0 ? until + byteTime_ / 2 : until;
}

Rx_hold::Wait Rx_hold::wait(Time now, size_t held, bool output) const {
    const Time due = dueAt();
    // A gather ends by the time the held bytes are due, so it lasts at most
    // the quiet time, and one that brings nothing ends just when the quiet
    // rule hands them over, as a watched port's wait would.
    const Time gather = std::min(gatherUntil(held), due);
    if (!output && gather > now) return {gather, false};
    return {due, true};
}

void Rx_hold::handedOver(size_t held) {
    if (hintSeen_) lastLineBytes_ = held;
    hintSeen_ = false;
}

} // namespace serial
