#pragma once
// TCommThread on Windows: owns the open serial device of one connection of
// TComPort and waits for its events in a thread of its own, on the Windows
// serial API: the port opened exclusively for overlapped I/O, SetCommMask
// and an overlapped WaitCommEvent for received characters, modem-line
// changes and line errors, ClearCommError for the queued bytes and the error
// kinds, overlapped reads and writes. Each event is handed to the Qt main
// thread (serial::Handover), where HandleEvent reports it to the component's
// two hand-offs; the thread takes its next turn only once that has run. As on
// Linux, the thread reads received bytes into a buffer of its own and hands
// them over a line at a time (when, serial::Rx_hold says).
//
// A name that is an in-process loopback's (platform/Loopback.h: the simulated
// drive inside the program) opens that line instead of a device; the events,
// their order and the hand-over are the same.
//
// One object serves one connection. The constructor opens and prepares the
// device; Resume starts the thread, and from then on the object frees itself
// (closing the device) when its thread ends after SignalStop. No Windows
// header here: the handles are kept as void*, the I/O records in the .cpp.
#include "serial/Handover.h"
#include "serial/Rx_hold.h"

#include "platform/Loopback.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class TCommThread {
public:
    using TReceiveHandOff = std::function<void(uint32_t Count)>;
    using TStatusHandOff = std::function<void(uint32_t EventMask, uint32_t ModemStatus)>;

    // The line settings as the device reports them after the last change
    // (the device control block's fields).
    struct TLine_settings {
        uint32_t Baud = 0;
        uint8_t ByteSize = 0;
        uint8_t Parity = 0;   // as TParity
        uint8_t StopBits = 0; // as TStopBit
        bool Binary = false;
        bool Parity_check = false;
        bool Cts_flow = false, Dsr_flow = false, Dsr_sensitive = false;
        bool Xon_xoff_out = false, Xon_xoff_in = false;
        bool Dtr_on = false, Rts_on = false; // DTR and RTS control: enabled (raised)
        // The port has modem lines (GetCommModemStatus works; a pty under
        // Wine has none, and reports DTR and RTS control as it likes).
        bool Modem_lines = false;
    };

    explicit TCommThread(const std::string& PortName);
    // For an object whose thread never ran; a resumed one frees itself.
    ~TCommThread();
    TCommThread(const TCommThread&) = delete;
    TCommThread& operator=(const TCommThread&) = delete;

    bool HandleValid() const;
    // GetLastError() of the failed open, for the component's message.
    int LastError() const { return FLastError; }
    // Codes as the ordinals of TParity and TStopBit.
    void SetParams(uint32_t Baud, uint8_t ByteSize, uint8_t Parity, uint8_t StopBits);
    const TLine_settings& Settings() const { return FSettings; }
    // The driver's recommended queue sizes (SetupComm).
    void SetupQueues(uint32_t In, uint32_t Out);

    void SetOnReceive(TReceiveHandOff Value) { FOnReceive = std::move(Value); }
    void SetOnStatus(TStatusHandOff Value) { FOnStatus = std::move(Value); }
    // Before Resume: when to hand received bytes over (serial::Rx_hold), as
    // on Linux. Only a hint for the timing: the component frames with its
    // own terminator.
    void SetReceiveHint(bool Framed, char LastByte);

    // Starts the thread; the object belongs to it from now on. Throws
    // std::system_error when no thread can be created (the object stays the
    // caller's then).
    void Resume();
    // Clears FOnReceive and raises the stop signal; the thread closes the
    // device at its next wake-up and ends once no hand-over is running.
    void SignalStop();
    // Raised when the thread has ended and the device is closed.
    std::shared_ptr<serial::Handover::Latch> Ended() const { return FEnded; }
    // True while HandleEvent runs (main thread): the thread cannot end before
    // it returns.
    bool InHandover() const { return FInHandover; }
    // True once the device has vanished (reported as EV_ERR); any thread.
    bool Gone() const { return FGone.load(); }
    // After SignalStop, inside a hand-over: the device goes as soon as the
    // thread sees the stop signal, without waiting for the hand-over to end,
    // so that it can be opened again meanwhile.
    void ReleasePort() {}

    // Main thread, inside a hand-over: takes up to Count of the bytes the
    // thread has read and not handed over yet; returns how many were taken.
    uint32_t ReadBytes(char* Buffer, uint32_t Count);
    // Main thread: queues Count bytes for output without blocking; the thread
    // writes them in order, one overlapped write at a time.
    void WriteBytes(const char* Buffer, uint32_t Count);

    // Whether this program has the device of that port name open now.
    static bool Is_claimed(const std::string& Name);

private:
    struct TIo; // the Windows I/O records and their events

    bool Claim(const std::wstring& Path);
    void Unclaim();

    // What one turn of Execute's loop found and will hand over.
    struct TTurn {
        bool Port = false;     // the port event (or the loopback) fired
        uint32_t Events = 0;   // the EV_ bits of a completed WaitCommEvent
        bool Written = false;  // the write in flight completed
        bool Gathered = false; // the wait left the port alone (a gather of FHold)
        bool Lost = false;     // the device has gone (or failed)
        uint32_t Mask = 0;     // EV_ bits to hand over
        uint32_t Errors = 0;   // CE_ bits of the line errors seen
        uint32_t Lines = 0;    // the modem lines now (FModemStatus after the turn)
        size_t Held = 0;       // bytes read and not handed over yet
    };

    void Execute();
    void StartWatching();
    bool ArmWait();
    bool Wait(TTurn& Turn);
    void Write(TTurn& Turn);
    bool StartWrite();
    void ReadAndHold(TTurn& Turn);
    void SampleStatus(TTurn& Turn);
    void HandOver(TTurn& Turn);
    void FinishHandOver();
    void ClosePort();
    std::chrono::nanoseconds WaitTimeout(bool* WatchPort);

    void HandleEvent();
    bool IsLoopback() const { return FLoop.valid(); }
    void ReadSettings();
    size_t ReadInput(bool* Lost);
    size_t Received();
    bool OutputPending();

    void* FPortHandle;          // INVALID_HANDLE_VALUE unless a device is open
    void* FStopEvent = nullptr; // manual-reset: raised by SignalStop
    void* FWakeEvent = nullptr; // auto-reset: output queued, or the loopback changed
    std::unique_ptr<TIo> FIo;
    platform::Loopback::End FLoop; // the line, when the name was a loopback's
    uint32_t FEventMask = 0;       // the EV_ bits handed over last
    uint32_t FModemStatus = 0;     // the modem lines sampled when the last wait began
    TReceiveHandOff FOnReceive;
    TStatusHandOff FOnStatus;
    uint32_t FCommErrors = 0;
    TLine_settings FSettings;
    int FLastError = 0;
    std::wstring FClaimed;         // the device path this object holds (upper case)
    bool FLinesSupported = false;  // GetCommModemStatus works (not on a pty under Wine)
    bool FWaitArmed = false;       // a WaitCommEvent is pending (the thread's own)
    bool FLine_events_off = false; // the port refused to wait for modem-line changes
    bool FWriting = false;         // an overlapped write is in flight (the thread's own)
    std::string FWriteInFlight;    // its bytes, kept until it completes (the thread's own)
    bool FPortGone = false;        // the thread's own: only the stop signal counts now
    bool FLost_pending = false;    // the thread's own: the port refused a wait, report it

    // Guards FWriteQueue and FWriteClosed (the main thread queues, the thread
    // takes them for its next write).
    std::mutex FWriteLock;
    std::string FWriteQueue;
    bool FWriteClosed = false; // stopped or vanished: writes are dropped

    // Guards FReadBuffer: the thread appends what it reads from the device,
    // the main thread takes it in ReadBytes during a hand-over.
    std::mutex FReadLock;
    std::string FReadBuffer;
    serial::Rx_hold FHold;

    bool FInHandover = false; // main thread only
    serial::Handover::Call FHandover;
    bool FHandedBytes = false;
    uint32_t FHandedLines = 0;
    std::atomic<bool> FGone{false};
    std::shared_ptr<serial::Handover::Latch> FEnded;
};
