/*
 * Runs a simulated drive on its own thread: bytes from the line are cut into command lines, each
 * line is answered by a script or the firmware model, and the reply is queued as timed chunks that
 * go out at the line rate. Public methods take the mutex, change settings, flags or the queue, and
 * call wake() where the thread must look again at once. Only the drive thread reads, writes and
 * waits on the line, and callbacks and traces run with the mutex released so that they can call
 * back into the drive. A hang-up is requested through a flag and carried out by the thread, while
 * stop() closes the line after joining it.
 */
#include "sim/Drive.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <system_error>

namespace sim {

namespace {

// Gap between the pieces of a split write: long enough that a reader on the
// other side sees them in separate reads.
constexpr auto splitGap = std::chrono::milliseconds(3);

} // namespace

std::string visible(std::string_view s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c < 32 || c > 126) {
            // Four characters and the terminating NUL fit easily: byte 0x1b becomes \x1b. The loop
            // variable is unsigned, so 0xff prints as \xff and is not sign-extended.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else
            out += static_cast<char>(c);
    }
    return out;
}

namespace {

// 8N1: a start bit, eight data bits and a stop bit.
std::chrono::nanoseconds byteTimeAt(int baud) {
    // Ten bits in nanoseconds, rounded down: 9600 baud gives 1,041,666 ns. The division relies on
    // validate() having refused a baud of zero.
    return std::chrono::nanoseconds(10'000'000'000LL / baud);
}

// Throws on the first bad value and changes nothing, so callers run it before they store anything.
// Zero is accepted for the fault counts and means that the fault is off.
void validate(const Options& o) {
    if (o.baud <= 0) throw std::invalid_argument("baud must be positive");
    if (o.latency.count() < 0) throw std::invalid_argument("latency must not be negative");
    if (o.noise < 0 || o.glitchEvery < 0)
        throw std::invalid_argument("noise and glitch must not be negative");
    const Faults& f = o.faults;
    if (f.dropPollEvery < 0 || f.controlCharsEvery < 0 || f.garbageEvery < 0 ||
        f.noTerminatorEvery < 0 || f.hangUpAfterLines < 0)
        throw std::invalid_argument("fault counts must not be negative");
    if (const std::string why = Firmware::refusal(o.params); !why.empty())
        throw std::invalid_argument(why);
}

} // namespace

std::string Recording::receivedBytes() const {
    std::string s;
    s.reserve(received.size());
    for (const ReceivedByte& b : received)
        s.push_back(static_cast<char>(b.byte));
    return s;
}

std::string Recording::sentBytes() const {
    std::string s;
    for (const SentChunk& c : sent)
        s += c.bytes;
    return s;
}

std::vector<std::string> Recording::framedLines() const {
    std::vector<std::string> v;
    v.reserve(lines.size());
    for (const ReceivedLine& l : lines)
        v.push_back(l.framed());
    return v;
}

// The comma expression checks the options before they are moved into options_, which is declared
// ahead of firmware_ and faultRng_, so both are built from checked values. The fault generator has
// its own seed, derived from the same option, so fault picks do not use up the firmware's random
// numbers and a given seed repeats both.
Drive::Drive(Options options)
    : options_((validate(options), std::move(options))),
      firmware_(options_.params, options_.seed, Clock::now()),
      faultRng_(options_.seed ^ 0x5bd1e995u) {
    line_ = options_.loopback.empty() ? makeDefaultLine() : makeLoopbackLine(options_.loopback);
    devicePath_ = line_->name();
    // Started last, because run() uses line_ and the other members straight away.
    thread_ = std::thread(&Drive::run, this);
}

Drive::~Drive() {
    stop();
}

void Drive::stop() {
    // A second caller blocks here until the first has finished, so the thread has ended and the
    // line is closed whenever stop() returns.
    std::call_once(stopOnce_, [this] {
        {
            std::lock_guard lock(mutex_);
            stopRequested_ = true;
        }
        wake();
        // Joined without the mutex, which run() needs in order to see stopRequested_ and return.
        if (thread_.joinable()) thread_.join();
        std::lock_guard lock(mutex_);
        closePty();
        changed_.notify_all();
    });
}

void Drive::hangUp() {
    {
        // Only the request is made here; run() closes the line, so this may return before the
        // device has vanished.
        std::lock_guard lock(mutex_);
        hangUpRequested_ = true;
    }
    wake();
}

void Drive::wake() const {
    line_->wake();
}

// The caller holds mutex_. Unsent chunks are dropped, and the offset and blocked flag are cleared
// with them because both describe the front of out_.
void Drive::closePty() {
    line_->hangUp();
    out_.clear();
    headOffset_ = 0;
    writeBlocked_ = false;
}

void Drive::setFaults(const Faults& faults) {
    // The probe keeps defaults for everything but the faults, so the check needs no lock, and a
    // throw leaves the present settings untouched.
    Options probe;
    probe.faults = faults;
    validate(probe);
    std::lock_guard lock(mutex_);
    options_.faults = faults;
}

void Drive::setPacing(bool on) {
    {
        std::lock_guard lock(mutex_);
        options_.pacing = on;
    }
    // The thread may be asleep on a timeout worked out under the old pacing; waking it makes it
    // compute a new one.
    wake();
}

void Drive::setLatency(std::chrono::microseconds latency) {
    if (latency.count() < 0) throw std::invalid_argument("latency must not be negative");
    // Applies to replies queued from now on; chunks already in out_ keep the time they were given.
    std::lock_guard lock(mutex_);
    options_.latency = latency;
}

void Drive::setMotion(bool on) {
    std::lock_guard lock(mutex_);
    firmware_.state(Clock::now(), options_.motion); // the past ran with the old setting
    options_.motion = on;
}

Options Drive::options() const {
    std::lock_guard lock(mutex_);
    return options_;
}

void Drive::setResponder(Responder responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
}

void Drive::queueReply(std::string bytes) {
    std::lock_guard lock(mutex_);
    canned_.push_back(std::move(bytes));
}

std::size_t Drive::queuedReplies() const {
    std::lock_guard lock(mutex_);
    return canned_.size();
}

void Drive::sendRaw(std::string bytes) {
    {
        std::lock_guard lock(mutex_);
        enqueue(std::move(bytes), Clock::now());
    }
    wake();
}

void Drive::flood(std::size_t n) {
    {
        std::lock_guard lock(mutex_);
        std::string bytes(n, '\0');
        // Drawn from the generator that also places the faults, so a flood shifts the fault picks
        // that follow it.
        for (char& c : bytes)
            c = static_cast<char>(faultRng_() & 0xff);
        enqueue(std::move(bytes), Clock::now());
    }
    wake();
}

Recording Drive::recording() const {
    std::lock_guard lock(mutex_);
    return recording_;
}

void Drive::resetRecording() {
    std::lock_guard lock(mutex_);
    recording_ = Recording{};
}

bool Drive::waitFor(const std::function<bool(const Recording&)>& pred,
                    std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // A hang-up or stop ends the wait early, as no more bytes can be expected. The predicate is
    // then evaluated once more, so the result tells whether it holds, not why the wait ended.
    changed_.wait_for(lock, timeout, [&] { return pred(recording_) || hungUp_ || stopRequested_; });
    return pred(recording_);
}

DriveState Drive::state() const {
    std::lock_guard lock(mutex_);
    DriveState s = firmware_.state(Clock::now(), options_.motion);
    // Counted since construction: resetRecording() does not set it back.
    s.linesReceived = linesReceived_;
    s.hungUp = hungUp_;
    return s;
}

void Drive::setParameters(const Parameters& params, bool alsoStored) {
    if (const std::string why = Firmware::refusal(params); !why.empty())
        throw std::invalid_argument(why);
    std::lock_guard lock(mutex_);
    firmware_.setParameters(params, alsoStored, Clock::now(), options_.motion);
}

std::chrono::nanoseconds Drive::byteTime() const {
    std::lock_guard lock(mutex_);
    return byteTimeAt(options_.baud);
}

// Must be called without mutex_, which it takes itself to copy the sink. The sink then runs
// unlocked and may call the drive's methods.
void Drive::trace(const std::string& text) {
    std::function<void(std::string_view)> sink;
    {
        std::lock_guard lock(mutex_);
        sink = options_.trace;
    }
    if (sink) sink(text);
}

// --- the drive thread -------------------------------------------------------

void Drive::run() {
    // Each pass deals with stop and hang-up first, then sleeps until input, room, a wake or the
    // next due chunk, then answers and writes. State is read again under the lock after each
    // sleep, since other threads may have changed it.
    for (;;) {
        bool watchLine = false;
        bool wantRoom = false;
        int timeout = -1;
        {
            std::unique_lock lock(mutex_);
            if (stopRequested_) return;
            if (hangUpRequested_ && !hungUp_) {
                closePty();
                hungUp_ = true;
                changed_.notify_all();
                // Copied while the lock is held, then called after unlocking, so the callback may
                // use the drive. The next pass finds hungUp_ set and sleeps without a limit until
                // stop() wakes it.
                auto onHangUp = options_.onHangUp;
                lock.unlock();
                trace("hang-up: line closed");
                if (onHangUp) onHangUp();
                continue;
            }
            if (!hungUp_) {
                watchLine = true;
                wantRoom = writeBlocked_;
                timeout = pollTimeoutMs(Clock::now());
            }
        }
        const Line::Ready ready = line_->wait(timeout, wantRoom);
        if (ready.broken) {
            // Nothing can be waited for any more: the device vanishes.
            std::lock_guard lock(mutex_);
            closePty();
            hungUp_ = true;
            changed_.notify_all();
            return;
        }
        if (watchLine) {
            std::string data;
            bool gone = false;
            if (ready.input) gone = line_->read(data) == Line::Read::Broken;
            const auto now = Clock::now();
            if (!data.empty()) handleInput(data, now);
            std::lock_guard lock(mutex_);
            // Set after handleInput(), so bytes read before the line broke are still recorded and
            // answered; the next pass does the closing.
            if (gone) hangUpRequested_ = true;
            if (ready.room && writeBlocked_) {
                writeBlocked_ = false;
                // Carry on at the line rate from here rather than in a burst.
                lineFreeAt_ = std::max(lineFreeAt_, now);
            }
        }
        std::lock_guard lock(mutex_);
        // The clock is read again because responders and traces may have taken a while since the
        // input came.
        if (!hungUp_ && !hangUpRequested_) writeDue(Clock::now());
    }
}

// Lines are gathered under the lock and answered after it is released, since answer() takes the
// lock itself and runs callbacks.
void Drive::handleInput(const std::string& bytes, Clock::time_point now) {
    std::vector<std::pair<std::string, bool>> lines;
    {
        std::lock_guard lock(mutex_);
        if (hangUpRequested_) return;
        if (options_.record)
            for (char c : bytes)
                recording_.received.push_back({now, static_cast<unsigned char>(c)});
        for (LineFramer::Event& e : framer_.feed(bytes)) {
            if (hangUpRequested_) break;
            if (e.kind == LineFramer::Event::TerminatorTail) {
                // For "v\n\r" the line is recorded with "\n" and this adds "\r". The list can be
                // empty if the recording was reset between the two bytes.
                if (options_.record && !recording_.lines.empty())
                    recording_.lines.back().terminator += e.terminator;
                continue;
            }
            ++linesReceived_;
            if (options_.record)
                recording_.lines.push_back({e.text, std::string(1, e.terminator), now});
            // With a value of 3 the third line is counted and recorded but not answered. Earlier
            // lines from the same read go unanswered too, because answer() returns once the
            // request is set.
            const int hangAfter = options_.faults.hangUpAfterLines;
            if (hangAfter > 0 && linesReceived_ >= static_cast<std::size_t>(hangAfter)) {
                hangUpRequested_ = true;
                break;
            }
            lines.emplace_back(std::move(e.text), e.truncated);
        }
        // Waiters are told before any reply is made, so waitFor() can see a line whose answer is
        // still to come.
        changed_.notify_all();
    }
    for (const auto& [text, truncated] : lines)
        answer(text, truncated, now);
}

// A canned reply comes first, then the responder, then the firmware. Each received line uses up at
// most one canned reply, and the responder is not called for that line.
void Drive::answer(const std::string& line, bool truncated, Clock::time_point now) {
    std::optional<std::string> scripted;
    Responder responder;
    {
        std::lock_guard lock(mutex_);
        if (hangUpRequested_) return;
        if (!canned_.empty()) {
            scripted = std::move(canned_.front());
            canned_.pop_front();
        } else {
            responder = responder_;
        }
    }
    trace("rx \"" + visible(line) + "\"");
    // An empty string counts as a scripted answer and sends nothing; only nullopt passes the line
    // on to the firmware.
    if (!scripted && responder) scripted = responder(line);
    if (scripted) {
        {
            std::lock_guard lock(mutex_);
            // Queued directly rather than through enqueueShaped(), so scripted bytes get the
            // latency but no faults and no added terminator.
            enqueue(*scripted, now + options_.latency);
        }
        if (!scripted->empty()) trace("tx \"" + visible(*scripted) + "\" (scripted)");
        return;
    }
    std::vector<std::string> reply;
    {
        std::lock_guard lock(mutex_);
        reply = firmware_.handleLine(line, truncated, now, options_);
        // Passes a copy, so the traces below show the firmware's lines as they were before faults
        // and terminators.
        enqueueShaped(reply, now);
    }
    for (const std::string& r : reply)
        trace("tx \"" + visible(r) + "\"");
}

// The caller holds mutex_. Lines are altered and terminated first, then joined in pairs, then
// split and queued, so a split can fall anywhere in a joined pair, even between CR and LF.
void Drive::enqueueShaped(std::vector<std::string> lines, Clock::time_point now) {
    if (lines.empty()) return;
    const Faults& f = options_.faults;
    // A lone line gets a partner, so that even a one-line reply shows two lines in one write.
    if (f.twoLinesPerWrite && lines.size() == 1) lines.insert(lines.begin(), ">");
    auto pick = [this](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(faultRng_);
    };
    std::vector<std::string> shaped;
    for (std::string& l : lines) {
        ++linesShaped_;
        auto hit = [&](int every) {
            return every > 0 && linesShaped_ % static_cast<std::size_t>(every) == 0;
        };
        if (hit(f.controlCharsEvery))
            for (int k = pick(1, 3); k > 0; --k) {
                int c = pick(0, 30);
                if (c >= '\r') ++c; // a CR would cut the line: 0..12, 14..31
                l.insert(l.begin() + pick(0, static_cast<int>(l.size())), static_cast<char>(c));
            }
        if (hit(f.garbageEvery))
            for (int k = pick(1, 2); k > 0; --k) {
                // Either printable or above 127, so garbage can never form a terminator. It goes
                // in before the terminator is added and therefore stays inside the line.
                const int c = pick(0, 1) ? pick(33, 126) : pick(128, 255);
                l.insert(l.begin() + pick(0, static_cast<int>(l.size())), static_cast<char>(c));
            }
        if (!hit(f.noTerminatorEvery)) l += f.lfAfterCr ? "\r\n" : "\r";
        shaped.push_back(std::move(l));
    }
    std::vector<std::string> writes;
    for (std::size_t i = 0; i < shaped.size(); ++i) {
        // Five lines become writes of two, two and one.
        if (f.twoLinesPerWrite && i + 1 < shaped.size()) {
            writes.push_back(shaped[i] + shaped[i + 1]);
            ++i;
        } else {
            writes.push_back(std::move(shaped[i]));
        }
    }
    Clock::time_point at = now + options_.latency;
    for (std::string& w : writes) {
        if (!f.splitWrites || w.size() < 2) {
            enqueue(std::move(w), at);
            continue;
        }
        // Cut at one or two places, never leaving an empty piece.
        std::vector<int> cuts{pick(1, static_cast<int>(w.size()) - 1)};
        // A second cut needs three bytes to make three pieces; if both cuts fall on the same
        // place, one is dropped. Cuts at 4 and 7 in ten bytes give pieces of 4, 3 and 3, due 0, 3
        // and 6 ms after the first.
        if (w.size() >= 3 && pick(0, 1)) cuts.push_back(pick(1, static_cast<int>(w.size()) - 1));
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        int from = 0;
        cuts.push_back(static_cast<int>(w.size()));
        for (int to : cuts) {
            enqueue(w.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)),
                    at);
            // The time carries over to the next write, which therefore also starts a gap after the
            // last piece of this one.
            at += splitGap;
            from = to;
        }
    }
}

// The caller holds mutex_. Chunks leave strictly in queue order, so one with an earlier time still
// waits behind those ahead of it.
void Drive::enqueue(std::string bytes, Clock::time_point notBefore) {
    if (bytes.empty() || hungUp_ || hangUpRequested_ || stopRequested_) return;
    out_.push_back({std::move(bytes), notBefore});
}

int Drive::pollTimeoutMs(Clock::time_point now) const {
    // No time limit is needed: new chunks come with a wake or from the thread itself, and a
    // blocked write waits for room.
    if (out_.empty() || writeBlocked_) return -1;
    const Chunk& c = out_.front();
    const auto bt = byteTimeAt(options_.baud);
    const Clock::time_point due =
        options_.pacing ? std::max(lineFreeAt_, c.notBefore) + bt : c.notBefore;
    if (due <= now) return 0;
    // Rounded up, so that the thread does not wake just short of the due time and spin on zero
    // timeouts. The cap keeps the value within an int; waking early only leads to a new
    // calculation.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
    return static_cast<int>(std::min<long long>(ms, 60'000));
}

// Writes what is due now. Paced: byte k of a burst arrives (k+1) byte times
// after the burst began, on a fixed schedule, so late wake-ups catch up
// instead of stretching the line.
void Drive::writeDue(Clock::time_point now) {
    const auto bt = byteTimeAt(options_.baud);
    while (!out_.empty() && !writeBlocked_) {
        Chunk& c = out_.front();
        const std::size_t left = c.bytes.size() - headOffset_;
        std::size_t n = left;
        Clock::time_point start{};
        if (options_.pacing) {
            start = std::max(lineFreeAt_, c.notBefore);
            // Waits for at least one whole byte time, so n below is never zero and a write of 0
            // can only mean that the line is full.
            if (now < start + bt) return;
            // With 1 ms per byte and 3.4 ms since the start, three bytes go out and lineFreeAt_
            // moves on by 3 ms; the remaining 0.4 ms counts towards the fourth.
            n = std::min<std::size_t>(left, static_cast<std::size_t>((now - start) / bt));
        } else if (now < c.notBefore) {
            return;
        }
        const long w = line_->write(c.bytes.data() + headOffset_, n);
        if (w < 0) {
            hangUpRequested_ = true; // the line is gone under us
            return;
        }
        if (w == 0) {
            writeBlocked_ = true;
            return;
        }
        // The line may take fewer than n bytes. Schedule, recording and offset all advance by what
        // was taken, and the rest stays at the front of the queue.
        const auto written = static_cast<std::size_t>(w);
        if (options_.pacing) lineFreeAt_ = start + bt * static_cast<long long>(written);
        if (options_.record) recording_.sent.push_back({now, c.bytes.substr(headOffset_, written)});
        headOffset_ += written;
        if (headOffset_ == c.bytes.size()) {
            out_.pop_front();
            headOffset_ = 0;
        }
        changed_.notify_all();
    }
}

} // namespace sim
