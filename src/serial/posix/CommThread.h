#pragma once
// TCommThread on Linux: owns the open serial device of one connection of TComPort and
// waits for its events in a thread of its own: received bytes, modem-line
// changes and line errors. Each event is handed to the Qt main thread
// (serial::Handover), where HandleEvent reports it to the component's two
// hand-offs; the thread takes its next turn only once that has run. The
// thread reads received bytes into a buffer of its own and hands them over a
// line at a time (when, serial::Rx_hold says); the main thread takes them
// from there and issues the writes.
//
// One object serves one connection. The constructor opens and prepares the
// device; Resume starts the thread, and from then on the object frees itself
// (closing the device) when its thread ends after SignalStop.
#include "serial/Handover.h"
#include "serial/Rx_hold.h"

#include <poll.h>
#include <termios.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

// Line-error bits kept in FCommErrors.
constexpr uint32_t CE_RXOVER = 0x0001;
constexpr uint32_t CE_OVERRUN = 0x0002;
constexpr uint32_t CE_RXPARITY = 0x0004;
constexpr uint32_t CE_FRAME = 0x0008;
constexpr uint32_t CE_BREAK = 0x0010;

class TCommThread {
public:
    using TReceiveHandOff = std::function<void(uint32_t Count)>;
    using TStatusHandOff = std::function<void(uint32_t EventMask, uint32_t ModemStatus)>;

    // How often the modem lines and line-error counters are compared while
    // nothing else happens, on ports whose driver has them (a pty has not).
    static constexpr int LinePollMs = 50;

    explicit TCommThread(const std::string& PortName);
    // For an object whose thread never ran; a resumed one frees itself.
    ~TCommThread();
    TCommThread(const TCommThread&) = delete;
    TCommThread& operator=(const TCommThread&) = delete;

    bool HandleValid() const { return FPortHandle >= 0; }
    // errno of the failed open, for the component's message.
    int LastError() const { return FLastError; }
    // Codes as the ordinals of TParity and TStopBit.
    void SetParams(uint32_t Baud, uint8_t ByteSize, uint8_t Parity, uint8_t StopBits);
    // The line settings as the device reports them after the last change.
    const termios& Settings() const { return FDCB; }
    // The driver's queue sizes: a tty's kernel queues have a fixed size.
    void SetupQueues(uint32_t, uint32_t) {}

    void SetOnReceive(TReceiveHandOff Value) { FOnReceive = std::move(Value); }
    void SetOnStatus(TStatusHandOff Value) { FOnStatus = std::move(Value); }
    // Before Resume: when to hand received bytes over (serial::Rx_hold).
    // Framed: once the bytes read since the last hand-over hold LastByte (the
    // terminator's last byte), enough have gathered, the line has gone quiet,
    // the port has vanished, or another event goes over anyway. Not framed
    // (raw mode, the default): every batch as it comes. Only a hint for the
    // timing: the component frames with its own terminator.
    void SetReceiveHint(bool Framed, char LastByte);

    // Starts the thread; the object belongs to it from now on. Throws
    // std::system_error when no thread can be created (the object stays the
    // caller's then).
    void Resume();
    // Clears FOnReceive and raises the stop signal; the thread ends at its
    // next wake-up (at once unless it is inside a hand-over).
    void SignalStop();
    // Raised when the thread has ended and the device is closed.
    std::shared_ptr<serial::Handover::Latch> Ended() const { return FEnded; }
    // True while HandleEvent runs (main thread): the thread cannot end before
    // it returns.
    bool InHandover() const { return FInHandover; }
    // True once the device has vanished (reported as EV_ERR); any thread.
    bool Gone() const { return FGone.load(); }
    // Gives up the exclusive locks now, so that the device can be opened again
    // while this stopped object waits for its hand-over to return.
    void ReleasePort();

    // Main thread, inside a hand-over: takes up to Count of the bytes the
    // thread has read and not handed over yet; returns how many were taken.
    uint32_t ReadBytes(char* Buffer, uint32_t Count);
    // Main thread: queues Count bytes for output without blocking; what the
    // kernel does not take now, the thread writes on POLLOUT, in order.
    void WriteBytes(const char* Buffer, uint32_t Count);

    // The exclusive open shared with the port probe: canonical name, no live
    // UUCP lock file, not held with TIOCEXCL or flock by anyone, then TIOCEXCL
    // set (ExclusiveSet tells whether we set it). Returns the fd, or -1 with
    // the reason in Error (EBUSY for a port in use).
    static int OpenExclusive(const std::string& Name, bool* ExclusiveSet, int* Error);
    static void CloseExclusive(int Fd, bool ExclusiveSet);

private:
    // What one turn of Execute's loop found and will hand over.
    struct TTurn {
        short Port = 0;        // the port's poll() result
        bool Gathered = false; // the wait left the port alone (a gather of FHold)
        bool Lost = false;     // the device has gone (or failed)
        uint32_t Mask = 0;     // EV_ bits to hand over
        uint32_t Errors = 0;   // CE_ bits of the line errors seen
        uint32_t Lines = 0;    // the modem lines now (FModemStatus after the turn)
        size_t Held = 0;       // bytes read and not handed over yet
    };

    // Execute's steps, in the order of one turn of its loop.
    void Execute();
    void StartWatching();
    bool Wait(TTurn& Turn);
    void Write(TTurn& Turn);
    void ReadAndHold(TTurn& Turn);
    void SampleStatus(TTurn& Turn);
    void HandOver(TTurn& Turn);
    void FinishHandOver();
    void WaitForStopOnly();
    std::chrono::nanoseconds WaitTimeout(bool Output, bool* WatchPort);

    void HandleEvent();
    void ResetLines();
    void ApplySettings();
    bool OutputPending();
    bool FlushOutput();
    void DropOutput();
    size_t ReadInput(bool* Lost);
    size_t Received();
    bool SampleLines(uint32_t* ModemStatus);
    uint32_t SampleErrors();

    termios FDCB{};
    int FStopEvent = -1; // eventfd; readable once stop is signalled
    uint32_t FEventMask = 0;
    uint32_t FModemStatus = 0;
    int FPortHandle = -1;
    TReceiveHandOff FOnReceive;
    TStatusHandOff FOnStatus;
    uint32_t FCommErrors = 0;

    int FWriteEvent = -1; // eventfd; wakes the thread when output is queued
    // Guards FWriteQueue, FWriteHead and FWriteClosed (main thread writes and
    // queues, the thread drains on POLLOUT).
    std::mutex FWriteLock;
    std::string FWriteQueue;
    size_t FWriteHead = 0;
    bool FWriteClosed = false; // stopped or vanished: writes are dropped

    // Guards FReadBuffer: the thread appends what it reads from the device,
    // the main thread takes it in ReadBytes during a hand-over.
    std::mutex FReadLock;
    std::string FReadBuffer;
    // When the bytes in FReadBuffer go: the hint and the byte time are set
    // before the thread starts, then it is the thread's own.
    serial::Rx_hold FHold;

    bool FExclusiveSet = false;
    int FLastError = 0;
    bool FLinesSupported = false;
    bool FErrorsSupported = false;
    struct Counts {
        int frame = 0, overrun = 0, parity = 0, brk = 0, bufOverrun = 0;
    } FCounts;
    // The thread's own: what Execute's wait watches (stop signal, output
    // wake-up, port), and whether the port has gone (then only the stop
    // signal counts).
    pollfd FWatch[3]{};
    bool FPortGone = false;
    bool FInHandover = false; // main thread only
    // The thread's own: the hand-over posted last (pending until the thread
    // has seen it run), whether it carried bytes, and the modem lines to
    // keep once it has run.
    serial::Handover::Call FHandover;
    bool FHandedBytes = false;
    uint32_t FHandedLines = 0;
    std::atomic<bool> FGone{false};
    std::shared_ptr<serial::Handover::Latch> FEnded;
};

// Puts the line values into Settings, with the working flags: raw binary
// bytes, receiver on, modem control lines ignored, no flow control of either
// kind, no parity checking of input. Parity and StopBits are the ordinals of
// TParity and TStopBit. The baud rate is not touched.
void PutLineSettings(termios& Settings, uint8_t ByteSize, uint8_t Parity, uint8_t StopBits);

// Applies Settings with Baud to the device and reads back what it took.
void WriteLineSettings(int Fd, termios& Settings, uint32_t Baud);

// Sets a baud rate that has no Bxxx constant (termios2, BOTHER).
bool SetCustomBaud(int Fd, uint32_t Baud);
