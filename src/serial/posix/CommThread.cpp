#include "serial/CommThread.h"

#include "serial/ComPort.h"

#include "platform/posix/Tty.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QScopeGuard>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

int TCommThread::OpenExclusive(const std::string& Name, bool* ExclusiveSet, int* Error) {
    return platform::posix::open_exclusive(Name, ExclusiveSet, Error);
}

void TCommThread::CloseExclusive(int Fd, bool ExclusiveSet) {
    platform::posix::close_exclusive(Fd, ExclusiveSet);
}

std::string OpenErrorText(int Error, const std::string& Device) {
    return platform::posix::open_error_text(Error, Device);
}

TCommThread::TCommThread(const std::string& PortName)
    : FEnded(std::make_shared<serial::Handover::Latch>()) {
    FPortHandle = OpenExclusive(PortName, &FExclusiveSet, &FLastError);
    if (FPortHandle < 0) return;
    FStopEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    FWriteEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (FStopEvent < 0 || FWriteEvent < 0) {
        FLastError = errno;
        CloseExclusive(FPortHandle, FExclusiveSet);
        FPortHandle = -1;
        return;
    }
    // Working settings until the component's own arrive through SetParams.
    tcgetattr(FPortHandle, &FDCB);
    PutLineSettings(FDCB, 8, ptEVEN, sbONE);
    WriteLineSettings(FPortHandle, FDCB, 9600);
    ResetLines();
}

TCommThread::~TCommThread() {
    CloseExclusive(FPortHandle, FExclusiveSet);
    if (FStopEvent >= 0) close(FStopEvent);
    if (FWriteEvent >= 0) close(FWriteEvent);
}

void TCommThread::ResetLines() {
    tcflush(FPortHandle, TCIOFLUSH);
    const int lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(FPortHandle, TIOCMBIC, &lines);
}

void TCommThread::SetParams(uint32_t Baud, uint8_t ByteSize, uint8_t Parity, uint8_t StopBits) {
    if (FPortHandle < 0) return;
    tcgetattr(FPortHandle, &FDCB);
    PutLineSettings(FDCB, ByteSize, Parity, StopBits);
    WriteLineSettings(FPortHandle, FDCB, Baud);
    const int bits = 1 + ByteSize + (Parity != ptNONE ? 1 : 0) + (StopBits == sbONE ? 1 : 2);
    FHold.setByteTime(Baud == 0 ? std::chrono::nanoseconds(0)
                                : std::chrono::nanoseconds(int64_t(bits) * 1'000'000'000 / Baud));
}

void TCommThread::Resume() {
    std::shared_ptr<serial::Handover::Latch> ended = FEnded;
    std::thread([this, ended] {
        // A name of its own, so that top, perf and /proc tell it apart.
        pthread_setname_np(pthread_self(), "tz-port");
        Execute();
        delete this;
        serial::Handover::raise(*ended);
    }).detach();
}

void TCommThread::SignalStop() {
    FOnReceive = nullptr;
    {
        std::lock_guard<std::mutex> guard(FWriteLock);
        FWriteClosed = true;
    }
    const uint64_t one = 1;
    // The counter cannot overflow from one write; nothing else can fail here.
    [[maybe_unused]] const ssize_t n = write(FStopEvent, &one, sizeof one);
}

void TCommThread::ReleasePort() {
    if (FPortHandle < 0) return;
    flock(FPortHandle, LOCK_UN);
    if (FExclusiveSet) ioctl(FPortHandle, TIOCNXCL);
    FExclusiveSet = false;
}

void TCommThread::SetReceiveHint(bool Framed, char LastByte) {
    FHold.setHint(Framed, LastByte);
}

uint32_t TCommThread::ReadBytes(char* Buffer, uint32_t Count) {
    std::lock_guard<std::mutex> guard(FReadLock);
    const size_t n = std::min<size_t>(Count, FReadBuffer.size());
    std::memcpy(Buffer, FReadBuffer.data(), n);
    FReadBuffer.erase(0, n);
    return static_cast<uint32_t>(n);
}

size_t TCommThread::Received() {
    std::lock_guard<std::mutex> guard(FReadLock);
    return FReadBuffer.size();
}

// Reads what the device has queued into FReadBuffer, up to the bound; returns
// how many bytes came. Lost is set when the device has gone (or fails).
size_t TCommThread::ReadInput(bool* Lost) {
    using serial::Rx_hold;
    std::lock_guard<std::mutex> guard(FReadLock);
    const size_t before = FReadBuffer.size();
    char chunk[4096];
    while (FReadBuffer.size() < Rx_hold::RxHoldBytes) {
        const size_t want = std::min(sizeof chunk, Rx_hold::RxHoldBytes - FReadBuffer.size());
        const ssize_t n = read(FPortHandle, chunk, want);
        if (n > 0) {
            const auto got = static_cast<size_t>(n);
            FHold.scan(chunk, got);
            FReadBuffer.append(chunk, got);
            // A tty gives all it has queued: a short read emptied the queue,
            // and another read would only say so.
            if (got < want) break;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // With VMIN and VTIME 0 an empty live tty reads as 0 bytes; a
            // pty whose master is gone gives EIO once its queue is empty.
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) *Lost = true;
            break;
        }
    }
    return FReadBuffer.size() - before;
}

void TCommThread::WriteBytes(const char* Buffer, uint32_t Count) {
    if (Count == 0) return;
    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(FWriteLock);
        if (FWriteClosed) return;
        size_t taken = 0;
        // Only an empty queue may be bypassed, or bytes would overtake.
        if (FWriteHead == FWriteQueue.size()) {
            FWriteQueue.clear();
            FWriteHead = 0;
            while (taken < Count) {
                const ssize_t n = write(FPortHandle, Buffer + taken, Count - taken);
                if (n > 0) {
                    taken += static_cast<size_t>(n);
                } else if (n < 0 && errno == EINTR) {
                    continue;
                } else {
                    break; // full (EAGAIN) or gone: the thread sorts it out
                }
            }
            wake = taken < Count;
        }
        FWriteQueue.append(Buffer + taken, Count - taken);
    }
    if (wake) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(FWriteEvent, &one, sizeof one);
    }
}

bool TCommThread::OutputPending() {
    std::lock_guard<std::mutex> guard(FWriteLock);
    return FWriteHead < FWriteQueue.size();
}

bool TCommThread::FlushOutput() {
    std::lock_guard<std::mutex> guard(FWriteLock);
    while (FWriteHead < FWriteQueue.size()) {
        const ssize_t n =
            write(FPortHandle, FWriteQueue.data() + FWriteHead, FWriteQueue.size() - FWriteHead);
        if (n > 0) {
            FWriteHead += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            return false;
        } else {
            break;
        }
    }
    if (FWriteHead == FWriteQueue.size()) {
        FWriteQueue.clear();
        FWriteHead = 0;
    } else if (FWriteHead > FWriteQueue.size() / 2) {
        FWriteQueue.erase(0, FWriteHead);
        FWriteHead = 0;
    }
    return true;
}

void TCommThread::DropOutput() {
    std::lock_guard<std::mutex> guard(FWriteLock);
    FWriteClosed = true;
    FWriteQueue.clear();
    FWriteHead = 0;
}

bool TCommThread::SampleLines(uint32_t* ModemStatus) {
    int lines = 0;
    if (ioctl(FPortHandle, TIOCMGET, &lines) != 0) return false;
    uint32_t status = 0;
    if (lines & TIOCM_CTS) status |= MS_CTS_ON;
    if (lines & TIOCM_DSR) status |= MS_DSR_ON;
    if (lines & TIOCM_RI) status |= MS_RING_ON;
    if (lines & TIOCM_CD) status |= MS_RLSD_ON;
    *ModemStatus = status;
    return true;
}

// Compares the driver's error counters with the last ones; returns the CE_
// bits of the kinds that grew.
uint32_t TCommThread::SampleErrors() {
    serial_icounter_struct now{};
    if (ioctl(FPortHandle, TIOCGICOUNT, &now) != 0) return 0;
    uint32_t errors = 0;
    if (now.frame != FCounts.frame) errors |= CE_FRAME;
    if (now.overrun != FCounts.overrun) errors |= CE_OVERRUN;
    if (now.parity != FCounts.parity) errors |= CE_RXPARITY;
    if (now.buf_overrun != FCounts.bufOverrun) errors |= CE_RXOVER;
    if (now.brk != FCounts.brk) errors |= CE_BREAK;
    FCounts = {now.frame, now.overrun, now.parity, now.brk, now.buf_overrun};
    return errors;
}

// The thread's loop: one turn per wake-up, the steps in this order. The
// write goes before the read so that a port found gone while writing is
// still read to its end; the status is sampled after the read so that bytes
// go ahead of the events that follow them.
void TCommThread::Execute() {
    StartWatching();
    for (;;) {
        TTurn turn;
        const bool go = Wait(turn);
        FinishHandOver();
        if (!go) break;
        Write(turn);
        ReadAndHold(turn);
        SampleStatus(turn);
        HandOver(turn);
    }
}

// The starting values of the modem lines and error counters, where the driver
// has them, so that only later changes count.
void TCommThread::StartWatching() {
    uint32_t lines = 0;
    FLinesSupported = SampleLines(&lines);
    FModemStatus = lines;
    serial_icounter_struct first{};
    FErrorsSupported = ioctl(FPortHandle, TIOCGICOUNT, &first) == 0;
    if (FErrorsSupported)
        FCounts = {first.frame, first.overrun, first.parity, first.brk, first.buf_overrun};
    FWatch[0] = {FStopEvent, POLLIN, 0};
    FWatch[1] = {FWriteEvent, POLLIN, 0};
    FWatch[2] = {FPortHandle, POLLIN, 0};
    FPortGone = false;
}

// How long the wait may sleep (negative: no limit), and whether it watches the
// port meanwhile.
std::chrono::nanoseconds TCommThread::WaitTimeout(bool Output, bool* WatchPort) {
    using Clock = std::chrono::steady_clock;
    *WatchPort = true;
    // Modem lines and error counters give no wake-up of their own; look at
    // them now and then, but only where the driver has them.
    std::chrono::nanoseconds timeout(-1);
    if (!FPortGone && (FLinesSupported || FErrorsSupported))
        timeout = std::chrono::milliseconds(LinePollMs);
    // Bytes still in the buffer while a hand-over is pending are that
    // hand-over's: the main thread takes them.
    const size_t held = FHandover.pending() ? 0 : Received();
    if (held == 0) return timeout;
    // Bytes held for the rest of their line: wake when they are due, and
    // leave the port alone while the rest is still on its way (a port merely
    // watched wakes the thread for every byte it gets).
    const auto now = Clock::now();
    const serial::Rx_hold::Wait hold = FHold.wait(now, held, Output);
    *WatchPort = hold.watchPort;
    const auto wait = std::max(std::chrono::nanoseconds(0), hold.until - now);
    return timeout.count() < 0 ? wait : std::min(timeout, wait);
}

// Sleeps until the stop signal, queued output, received bytes, a status
// sample or held bytes are due. False once the thread is to end.
bool TCommThread::Wait(TTurn& Turn) {
    for (;;) {
        const bool output = !FPortGone && OutputPending();
        bool watchPort = true;
        const std::chrono::nanoseconds timeout = WaitTimeout(output, &watchPort);
        FWatch[2].events = static_cast<short>(POLLIN | (output ? POLLOUT : 0));
        FWatch[2].revents = 0;
        timespec limit{};
        if (timeout.count() >= 0) {
            limit.tv_sec = static_cast<time_t>(timeout.count() / 1'000'000'000);
            limit.tv_nsec = static_cast<long>(timeout.count() % 1'000'000'000);
        }
        const int ready =
            ppoll(FWatch, watchPort ? 3 : 2, timeout.count() < 0 ? nullptr : &limit, nullptr);
        if (ready < 0) {
            if (errno == EINTR) continue;
            WaitForStopOnly();
            return false;
        }
        if (FWatch[0].revents != 0) {
            // Taking the signal, not just seeing it, is what orders the main
            // thread's last touches of this object before its deletion, for
            // the race checkers as well.
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = read(FStopEvent, &count, sizeof count);
            return false;
        }
        if (FWatch[1].revents & POLLIN) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = read(FWriteEvent, &count, sizeof count);
        }
        Turn.Port = FWatch[2].revents;
        Turn.Gathered = !watchPort && !FPortGone;
        return true;
    }
}

// poll() itself failed: block on the stop signal alone rather than spin. The
// thread must not end before it is stopped, since the component still refers
// to it.
void TCommThread::WaitForStopOnly() {
    fcntl(FStopEvent, F_SETFL, 0);
    uint64_t count = 0;
    while (read(FStopEvent, &count, sizeof count) != sizeof count) {
    }
}

// Writes what is queued once the port takes it; a port that hangs up is lost.
void TCommThread::Write(TTurn& Turn) {
    if (Turn.Port & POLLOUT) Turn.Lost = !FlushOutput();
    if (Turn.Port & (POLLHUP | POLLERR | POLLNVAL)) Turn.Lost = true;
}

// Reads what has come and asks the hold whether the held bytes go now; a
// port that has gone takes them along anyway.
void TCommThread::ReadAndHold(TTurn& Turn) {
    size_t got = 0;
    // After a gather the rest of the line is expected to be there: read it
    // now rather than poll the port first to be told so.
    if ((Turn.Port & POLLIN) || Turn.Lost || Turn.Gathered) {
        got = ReadInput(&Turn.Lost);
        // A live tty is readable only with bytes queued; readable with none
        // is the end of the file.
        if (got == 0 && (Turn.Port & POLLIN)) Turn.Lost = true;
    }
    Turn.Held = Received();
    if (Turn.Held == 0) return;
    const bool due = FHold.read(std::chrono::steady_clock::now(), got, Turn.Held, Turn.Gathered);
    if (due || Turn.Lost) Turn.Mask |= EV_RXCHAR;
}

// Turns changes of the modem lines and error counters, and a port that has
// gone, into event bits.
void TCommThread::SampleStatus(TTurn& Turn) {
    Turn.Lines = FModemStatus;
    if (!Turn.Lost && FLinesSupported && SampleLines(&Turn.Lines)) {
        const uint32_t changed = Turn.Lines ^ FModemStatus;
        if (changed & MS_CTS_ON) Turn.Mask |= EV_CTS;
        if (changed & MS_DSR_ON) Turn.Mask |= EV_DSR;
        if (changed & MS_RLSD_ON) Turn.Mask |= EV_RLSD;
        if (changed & MS_RING_ON) Turn.Mask |= EV_RING;
    }
    if (!Turn.Lost && FErrorsSupported) {
        Turn.Errors = SampleErrors();
        if (Turn.Errors & (CE_FRAME | CE_OVERRUN | CE_RXPARITY | CE_RXOVER)) Turn.Mask |= EV_ERR;
    }
    if (Turn.Lost) {
        // Reported once; from now on only the stop signal is watched.
        Turn.Mask |= EV_ERR;
        FPortGone = true;
        FGone.store(true); // before the hand-over that reports it
        FWatch[2].fd = -1;
        DropOutput();
    }
}

// Hands the turn's events to the main thread, which runs them while this
// thread waits for its next turn (FinishHandOver). The modem status they
// report is the one from before this turn.
void TCommThread::HandOver(TTurn& Turn) {
    if (Turn.Mask == 0) {
        FModemStatus = Turn.Lines;
        return;
    }
    // Bytes held go with any other event, ahead of it.
    if (Turn.Held != 0) Turn.Mask |= EV_RXCHAR;
    FEventMask = Turn.Mask;
    FCommErrors = Turn.Errors;
    if (Turn.Mask & EV_RXCHAR) FHold.handedOver(Turn.Held);
    FHandedLines = Turn.Lines;
    FHandedBytes = (Turn.Mask & EV_RXCHAR) != 0;
    serial::Handover::post(FHandover, [this] { HandleEvent(); });
}

// Waits until the last hand-over has run on the main thread: by the time the
// thread wakes again (for the next bytes, or to end) it usually has, so the
// thread is not woken only to be told so.
void TCommThread::FinishHandOver() {
    if (!FHandover.pending()) return;
    serial::Handover::finish(FHandover);
    if (FHandedBytes) {
        // Whatever the component did not take (it was closing) is dropped,
        // as the device's queue is on close.
        std::lock_guard<std::mutex> guard(FReadLock);
        FReadBuffer.clear();
    }
    FModemStatus = FHandedLines;
}

void TCommThread::HandleEvent() {
    FInHandover = true;
    const auto leave = qScopeGuard([this] { FInHandover = false; });
    const auto queued = static_cast<uint32_t>(Received());
    if (FEventMask & EV_RXCHAR) {
        if (FOnReceive) {
            // A copy: the callee may clear the hand-off (closing the port).
            const TReceiveHandOff onReceive = FOnReceive;
            onReceive(queued);
        }
        FEventMask &= ~EV_RXCHAR;
    }
    if (FEventMask != 0 && FOnStatus) {
        const TStatusHandOff onStatus = FOnStatus;
        onStatus(FEventMask, FModemStatus);
    }
}
