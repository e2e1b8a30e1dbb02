// Received batches through TComPort's framing, in both receive modes, with a
// terminator of up to four bytes picked by the input (none at all included).
//
// Input: byte 0 chooses the mode (bit 7 set: rmRAW) and the terminator's
// length (low bits, modulo 5); that many terminator bytes follow. Then
// batches, each behind a header byte h: h below 0x80 is a batch of the next h
// input bytes; h from 0x80 on is a flood of (h & 0x7F) + 1 batches of 1 KiB
// of the next input byte, which reaches the 64 KiB bound of text without a
// terminator. A tty hands over a few KiB at a time at most, so floods come in
// small batches too.
//
// Checked after every batch: the frames of a batch and what stays buffered
// are exactly the buffered text plus the batch; every frame ends at the
// first terminator in it; what stays holds no terminator and never passes
// the bound; when the bound cut the text, the tail kept is the longest that
// may still begin a terminator. In rmRAW each batch comes back once,
// unchanged. A closed port takes nothing.
#include "fuzz/fuzz_support.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using fuzz::check;

// The bytes of a terminator in the text form SetTerminator reads.
std::string terminatorText(const std::string& bytes) {
    std::string text;
    for (const char c : bytes)
        text += "#" + std::to_string(static_cast<unsigned char>(c));
    return text;
}

// The longest end of text that is shorter than the terminator and could be
// its start.
size_t terminatorStartAtEnd(const std::string& text, const std::string& terminator) {
    size_t keep = terminator.empty() ? 0 : std::min(text.size(), terminator.size() - 1);
    while (keep > 0 && text.compare(text.size() - keep, keep, terminator, 0, keep) != 0)
        --keep;
    return keep;
}

// The text in hand when a batch arrives (what was buffered, then the batch),
// kept across batches so that floods do not allocate afresh for every check.
std::string all;

void checkFramed(const std::string& batch, const std::vector<std::string>& frames,
                 const std::string& after, const std::string& terminator) {
    // What was buffered held no terminator (checked last time), so one can
    // only end in the batch.
    const size_t fresh = all.size() - std::min(all.size(), terminator.size());
    all += batch;
    size_t at = 0; // where the next frame must start in all
    for (const std::string& frame : frames) {
        check(!terminator.empty(), "a frame without a terminator");
        check(frame.size() >= terminator.size() &&
                  frame.find(terminator) == frame.size() - terminator.size(),
              "a frame that does not end at its first terminator");
        check(all.compare(at, frame.size(), frame) == 0, "frames out of order or altered");
        at += frame.size();
    }
    const size_t rest = all.size() - at;
    check(after.size() <= TComPort::RxBufferLimit, "buffered text past the bound");
    if (!terminator.empty())
        check(all.find(terminator, std::max(at, fresh)) == std::string::npos,
              "a complete frame left waiting");
    if (rest <= TComPort::RxBufferLimit) {
        check(all.compare(at, rest, after) == 0, "buffered text lost or altered");
    } else {
        const size_t keep = terminatorStartAtEnd(all, terminator);
        check(all.compare(all.size() - keep, keep, after) == 0, "wrong tail kept at the bound");
    }
    all.assign(after);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool raw = (data[0] & 0x80) != 0;
    size_t at = 1;
    const size_t terminatorLength = std::min<size_t>(data[0] % 5, size - at);
    const std::string terminator(reinterpret_cast<const char*>(data + at), terminatorLength);
    at += terminatorLength;

    TComPort port;
    port.SetReceiveMode(raw ? rmRAW : rmTERM);
    try {
        port.SetTerminator(terminatorText(terminator));
    } catch (const EComError&) {
        check(terminator.empty(), "a terminator's own text refused");
    }
    check(TComPortTestAccess::terminatorBytes(port) == terminator, "terminator not as set");

    std::vector<std::string> received;
    port.SetReceiveCallBack([&received](const std::string& Data) { received.push_back(Data); });

    // Floods are capped so that one input stays quick: the bound and half
    // as much again.
    size_t flooded = 0;
    constexpr size_t floodCap = 96 * 1024;
    all.clear();
    auto deliver = [&](const std::string& batch) {
        received.clear();
        TComPortTestAccess::deliver(port, batch);
        if (raw) {
            check(received.size() == 1 && received[0] == batch, "a raw batch not handed over once");
            check(port.RxBuffer().empty(), "a raw batch buffered");
        } else {
            checkFramed(batch, received, port.RxBuffer(), terminator);
        }
    };
    while (at < size) {
        const uint8_t header = data[at++];
        if (header & 0x80) {
            if (at >= size) break;
            const std::string batch(1024, static_cast<char>(data[at++]));
            for (size_t n = size_t(header & 0x7F) + 1; n > 0 && flooded < floodCap; --n) {
                flooded += batch.size();
                deliver(batch);
            }
        } else {
            const size_t length = std::min<size_t>(header, size - at);
            deliver(std::string(reinterpret_cast<const char*>(data + at), length));
            at += length;
        }
    }

    // A closed port takes nothing in.
    const std::string before = port.RxBuffer();
    received.clear();
    port.Deliver(terminator + "after close" + terminator);
    check(received.empty() && port.RxBuffer() == before, "a closed port took bytes");
    return 0;
}
