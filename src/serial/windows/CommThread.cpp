#include "serial/CommThread.h"

// The component's EV_ and MS_ constants before <windows.h>, whose macros of
// the same names and values would otherwise rewrite their declarations.
#include "serial/ComPort.h"

#include "platform/windows/Device.h"
#include "platform/windows/Wide.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr DWORD Watched_events = EV_RXCHAR | EV_CTS | EV_DSR | EV_RLSD | EV_ERR | EV_RING;
constexpr DWORD Reported_errors = CE_FRAME | CE_OVERRUN | CE_RXPARITY | CE_RXOVER;

// The devices this program has open, by their path in upper case: Windows'
// serial drivers refuse a second open of a port, Wine does not, and the
// window relies on it (the port list leaves a port in use out).
std::mutex Open_lock; // guards Open_devices
std::vector<std::wstring>& Open_devices() {
    static auto* Devices = new std::vector<std::wstring>;
    return *Devices;
}

std::wstring Upper(std::wstring Text) {
    for (wchar_t& C : Text)
        C = static_cast<wchar_t>(towupper(C));
    return Text;
}

} // namespace

bool TCommThread::Claim(const std::wstring& Path) {
    std::lock_guard<std::mutex> Guard(Open_lock);
    std::vector<std::wstring>& Devices = Open_devices();
    const std::wstring Key = Upper(Path);
    if (std::find(Devices.begin(), Devices.end(), Key) != Devices.end()) return false;
    Devices.push_back(Key);
    FClaimed = Key;
    return true;
}

void TCommThread::Unclaim() {
    if (FClaimed.empty()) return;
    std::lock_guard<std::mutex> Guard(Open_lock);
    std::vector<std::wstring>& Devices = Open_devices();
    Devices.erase(std::remove(Devices.begin(), Devices.end(), FClaimed), Devices.end());
    FClaimed.clear();
}

bool TCommThread::Is_claimed(const std::string& Name) {
    std::wstring Path;
    try {
        Path = platform::windows::device_path(Name);
    } catch (const std::runtime_error&) {
        return false;
    }
    std::lock_guard<std::mutex> Guard(Open_lock);
    const std::vector<std::wstring>& Devices = Open_devices();
    return std::find(Devices.begin(), Devices.end(), Upper(Path)) != Devices.end();
}

// The I/O records of the overlapped calls and their events. A record must
// stay where it is until its call has completed (ClosePort waits for that).
struct TCommThread::TIo {
    HANDLE Stop = nullptr; // manual-reset: stop signalled
    HANDLE Wake = nullptr; // auto-reset: output queued
    HANDLE Line = nullptr; // auto-reset: the loopback's other end changed it
    OVERLAPPED Wait_io{};  // WaitCommEvent's
    DWORD Wait_mask = 0;   // what it reports
    OVERLAPPED Read_io{};  // ReadFile's
    OVERLAPPED Write_io{}; // WriteFile's

    TIo() {
        Stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        Wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        Line = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        Wait_io.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        Read_io.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        Write_io.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ~TIo() {
        for (HANDLE Event : {Stop, Wake, Line, Wait_io.hEvent, Read_io.hEvent, Write_io.hEvent})
            if (Event != nullptr) CloseHandle(Event);
    }
    bool Valid() const {
        return Stop && Wake && Line && Wait_io.hEvent && Read_io.hEvent && Write_io.hEvent;
    }
};

std::string OpenErrorText(int Error, const std::string& Device) {
    (void)Device;
    std::string Text = platform::windows::error_text(static_cast<DWORD>(Error));
    switch (Error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DEV_NOT_EXIST:
        return Text + ". There is no such port on this computer.";
    // The serial driver answers a second open of a port with "access denied":
    // that is how a port held by another program shows.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
        return Text + ". The port is in use by another program, or already open in this one.";
    default:
        return Text + ".";
    }
}

TCommThread::TCommThread(const std::string& PortName)
    : FPortHandle(INVALID_HANDLE_VALUE), FIo(std::make_unique<TIo>()),
      FEnded(std::make_shared<serial::Handover::Latch>()) {
    if (!FIo->Valid()) {
        FLastError = static_cast<int>(GetLastError());
        return;
    }
    if (platform::Loopback::exists(PortName)) {
        bool In_use = false;
        FLoop = platform::Loopback::open(PortName, &In_use);
        if (!FLoop.valid()) {
            FLastError = In_use ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
            return;
        }
        HANDLE Line = FIo->Line;
        FLoop.set_notify([Line] { SetEvent(Line); });
        FSettings.Binary = true;
        SetParams(9600, 8, ptEVEN, sbONE);
        return;
    }

    std::wstring Path;
    try {
        Path = platform::windows::device_path(PortName);
    } catch (const std::runtime_error&) {
        FLastError = ERROR_INVALID_NAME;
        return;
    }
    if (!Claim(Path)) {
        FLastError = ERROR_ACCESS_DENIED;
        return;
    }
    // Exclusive (no sharing) and overlapped: the thread waits for the port's
    // events while the main thread's reads and writes go on.
    HANDLE Handle = CreateFileW(Path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (Handle == INVALID_HANDLE_VALUE) {
        FLastError = static_cast<int>(GetLastError());
        Unclaim();
        return;
    }
    DCB Dcb{};
    Dcb.DCBlength = sizeof Dcb;
    // Only a serial port goes on: a file or another device named by mistake
    // is let go before a byte is written to it.
    if (GetFileType(Handle) != FILE_TYPE_CHAR || !GetCommState(Handle, &Dcb)) {
        CloseHandle(Handle);
        Unclaim();
        FLastError = ERROR_BAD_DEVICE;
        return;
    }
    FPortHandle = Handle;
    DWORD Lines = 0;
    FSettings.Modem_lines = GetCommModemStatus(Handle, &Lines) != 0;
    // Working settings until the component's own arrive through SetParams:
    // the driver's queues, the events to wait for, reads that return at once
    // with what is queued (the bytes are there when they are read).
    SetupComm(Handle, 512, 512);
    SetParams(9600, 8, ptEVEN, sbONE);
    SetCommMask(Handle, Watched_events);
    COMMTIMEOUTS Timeouts{};
    Timeouts.ReadIntervalTimeout = MAXDWORD;
    SetCommTimeouts(Handle, &Timeouts);
    // The lines as the Linux link leaves them: queues purged, DTR and RTS
    // low. A pty under Wine has no modem lines: the calls fail, harmlessly.
    PurgeComm(Handle, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    EscapeCommFunction(Handle, CLRDTR);
    EscapeCommFunction(Handle, CLRRTS);
}

TCommThread::~TCommThread() {
    ClosePort();
}

bool TCommThread::HandleValid() const {
    return FPortHandle != INVALID_HANDLE_VALUE || FLoop.valid();
}

void TCommThread::ReadSettings() {
    if (FPortHandle == INVALID_HANDLE_VALUE) return;
    DCB Dcb{};
    Dcb.DCBlength = sizeof Dcb;
    if (!GetCommState(FPortHandle, &Dcb)) return;
    FSettings.Baud = Dcb.BaudRate;
    FSettings.ByteSize = Dcb.ByteSize;
    FSettings.Parity = Dcb.Parity;
    FSettings.StopBits = Dcb.StopBits;
    FSettings.Binary = Dcb.fBinary;
    FSettings.Parity_check = Dcb.fParity;
    FSettings.Cts_flow = Dcb.fOutxCtsFlow;
    FSettings.Dsr_flow = Dcb.fOutxDsrFlow;
    FSettings.Dsr_sensitive = Dcb.fDsrSensitivity;
    FSettings.Xon_xoff_out = Dcb.fOutX;
    FSettings.Xon_xoff_in = Dcb.fInX;
    FSettings.Dtr_on = Dcb.fDtrControl != DTR_CONTROL_DISABLE;
    FSettings.Rts_on = Dcb.fRtsControl != RTS_CONTROL_DISABLE;
}

void TCommThread::SetParams(uint32_t Baud, uint8_t ByteSize, uint8_t Parity, uint8_t StopBits) {
    const int Bits = 1 + ByteSize + (Parity != ptNONE ? 1 : 0) + (StopBits == sbONE ? 1 : 2);
    FHold.setByteTime(Baud == 0 ? std::chrono::nanoseconds(0)
                                : std::chrono::nanoseconds(int64_t(Bits) * 1'000'000'000 / Baud));
    if (FLoop.valid()) {
        // The loopback takes any setting, as a line with no wire would.
        FSettings.Baud = Baud;
        FSettings.ByteSize = ByteSize;
        FSettings.Parity = Parity;
        FSettings.StopBits = StopBits;
        return;
    }
    if (FPortHandle == INVALID_HANDLE_VALUE) return;
    DCB Dcb{};
    Dcb.DCBlength = sizeof Dcb;
    GetCommState(FPortHandle, &Dcb);
    Dcb.BaudRate = Baud;
    Dcb.ByteSize = ByteSize;
    Dcb.Parity = Parity;
    Dcb.StopBits = StopBits;
    // Binary mode and nothing else: no parity checking, no flow control of
    // either kind, DTR and RTS held low, no error or NUL handling, no abort.
    Dcb.fBinary = TRUE;
    Dcb.fParity = FALSE;
    Dcb.fOutxCtsFlow = FALSE;
    Dcb.fOutxDsrFlow = FALSE;
    Dcb.fDtrControl = DTR_CONTROL_DISABLE;
    Dcb.fDsrSensitivity = FALSE;
    Dcb.fTXContinueOnXoff = FALSE;
    Dcb.fOutX = FALSE;
    Dcb.fInX = FALSE;
    Dcb.fErrorChar = FALSE;
    Dcb.fNull = FALSE;
    Dcb.fRtsControl = RTS_CONTROL_DISABLE;
    Dcb.fAbortOnError = FALSE;
    // A rate the driver does not take (a pty under Wine takes only the
    // standard ones) leaves the last one, as a real adapter's refusal does.
    SetCommState(FPortHandle, &Dcb);
    ReadSettings();
}

void TCommThread::SetupQueues(uint32_t In, uint32_t Out) {
    if (FPortHandle != INVALID_HANDLE_VALUE) SetupComm(FPortHandle, In, Out);
}

void TCommThread::SetReceiveHint(bool Framed, char LastByte) {
    FHold.setHint(Framed, LastByte);
}

void TCommThread::Resume() {
    std::shared_ptr<serial::Handover::Latch> Ended = FEnded;
    std::thread([this, Ended] {
        // Above the main thread, as the component was designed: a received
        // line is taken off the port even while the window is busy painting.
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
        Execute();
        delete this;
        serial::Handover::raise(*Ended);
    }).detach();
}

void TCommThread::SignalStop() {
    FOnReceive = nullptr;
    {
        std::lock_guard<std::mutex> Guard(FWriteLock);
        FWriteClosed = true;
    }
    SetEvent(FIo->Stop);
}

uint32_t TCommThread::ReadBytes(char* Buffer, uint32_t Count) {
    std::lock_guard<std::mutex> Guard(FReadLock);
    const size_t N = std::min<size_t>(Count, FReadBuffer.size());
    std::memcpy(Buffer, FReadBuffer.data(), N);
    FReadBuffer.erase(0, N);
    return static_cast<uint32_t>(N);
}

size_t TCommThread::Received() {
    std::lock_guard<std::mutex> Guard(FReadLock);
    return FReadBuffer.size();
}

void TCommThread::WriteBytes(const char* Buffer, uint32_t Count) {
    if (Count == 0) return;
    {
        std::lock_guard<std::mutex> Guard(FWriteLock);
        if (FWriteClosed) return;
        FWriteQueue.append(Buffer, Count);
    }
    SetEvent(FIo->Wake);
}

bool TCommThread::OutputPending() {
    if (FWriting || !FWriteInFlight.empty()) return true;
    std::lock_guard<std::mutex> Guard(FWriteLock);
    return !FWriteQueue.empty();
}

// Closes the device: the pending calls are cancelled and awaited, since their
// records must outlive them. The thread's own (or the destructor's, for a
// thread that never ran).
void TCommThread::ClosePort() {
    if (FPortHandle != INVALID_HANDLE_VALUE) {
        // A mask of 0 completes the pending wait, as the component's
        // designers stopped it; CancelIo takes the rest.
        SetCommMask(FPortHandle, 0);
        CancelIo(FPortHandle);
        DWORD Done = 0;
        if (FWaitArmed) GetOverlappedResult(FPortHandle, &FIo->Wait_io, &Done, TRUE);
        if (FWriting) GetOverlappedResult(FPortHandle, &FIo->Write_io, &Done, TRUE);
        FWaitArmed = false;
        FWriting = false;
        CloseHandle(FPortHandle);
        FPortHandle = INVALID_HANDLE_VALUE;
    }
    Unclaim();
    FLoop.close();
}

// The thread's loop: one turn per wake-up, the steps in the order of the
// Linux thread's: the write goes before the read so that a port found gone
// while writing is still read to its end; the status is taken after the
// read so that bytes go ahead of the events that follow them.
void TCommThread::Execute() {
    StartWatching();
    for (;;) {
        TTurn Turn;
        const bool Go = Wait(Turn);
        FinishHandOver();
        if (!Go) break;
        Write(Turn);
        ReadAndHold(Turn);
        SampleStatus(Turn);
        HandOver(Turn);
        // A port that refuses to be watched has gone: reported at the next
        // turn, which comes at once.
        if (!FPortGone && !ArmWait()) FLost_pending = true;
    }
    ClosePort();
}

void TCommThread::StartWatching() {
    FPortGone = false;
    if (IsLoopback()) return;
    DWORD Lines = 0;
    FLinesSupported = GetCommModemStatus(FPortHandle, &Lines) != 0;
    FModemStatus = FLinesSupported ? Lines : 0;
    if (!ArmWait()) FLost_pending = true;
}

// Starts the overlapped wait for the port's next event, unless one is pending.
bool TCommThread::ArmWait() {
    if (IsLoopback() || FWaitArmed || FPortHandle == INVALID_HANDLE_VALUE) return true;
    ResetEvent(FIo->Wait_io.hEvent);
    FIo->Wait_mask = 0;
    if (WaitCommEvent(FPortHandle, &FIo->Wait_mask, &FIo->Wait_io)) {
        // Done at once: its event is set all the same.
        FWaitArmed = true;
        return true;
    }
    const DWORD Error = GetLastError();
    if (Error == ERROR_IO_PENDING) {
        FWaitArmed = true;
        return true;
    }
    // A port without modem lines (a pty under Wine) refuses a wait that
    // includes their changes: wait for the rest, as a real adapter's missing
    // lines are tolerated.
    if (Error == ERROR_NOT_SUPPORTED && !FLine_events_off) {
        FLine_events_off = true;
        SetCommMask(FPortHandle, EV_RXCHAR | EV_ERR);
        return ArmWait();
    }
    return false;
}

std::chrono::nanoseconds TCommThread::WaitTimeout(bool* WatchPort) {
    using Clock = std::chrono::steady_clock;
    *WatchPort = true;
    // Bytes still in the buffer while a hand-over is pending are that
    // hand-over's: the main thread takes them.
    const size_t Held = FHandover.pending() ? 0 : Received();
    if (Held == 0) return std::chrono::nanoseconds(-1);
    const auto Now = Clock::now();
    const serial::Rx_hold::Wait Hold = FHold.wait(Now, Held, OutputPending());
    *WatchPort = Hold.watchPort;
    return std::max(std::chrono::nanoseconds(0), Hold.until - Now);
}

// Sleeps until the stop signal, queued output, a port event, a finished write
// or held bytes are due. False once the thread is to end.
bool TCommThread::Wait(TTurn& Turn) {
    if (FLost_pending) {
        FLost_pending = false;
        Turn.Lost = true;
        return WaitForSingleObject(FIo->Stop, 0) != WAIT_OBJECT_0;
    }
    if (FPortGone) {
        // Reported already: only the stop signal counts now.
        WaitForSingleObject(FIo->Stop, INFINITE);
        ClosePort();
        return false;
    }
    bool WatchPort = true;
    const std::chrono::nanoseconds Timeout = WaitTimeout(&WatchPort);
    HANDLE Handles[4];
    DWORD Count = 0;
    Handles[Count++] = FIo->Stop;
    Handles[Count++] = FIo->Wake;
    const DWORD Port_at = Count;
    if (WatchPort) Handles[Count++] = IsLoopback() ? FIo->Line : FIo->Wait_io.hEvent;
    const DWORD Write_at = Count;
    if (FWriting) Handles[Count++] = FIo->Write_io.hEvent;
    DWORD Ms = INFINITE;
    if (Timeout.count() >= 0)
        Ms = static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(Timeout).count());
    const DWORD Result = WaitForMultipleObjects(Count, Handles, FALSE, Ms);
    if (Result == WAIT_OBJECT_0) {
        ClosePort(); // at once, even while a hand-over still runs
        return false;
    }
    if (Result == WAIT_FAILED) {
        // Nothing can be waited for: block on the stop signal alone rather
        // than spin; the component still refers to this object.
        WaitForSingleObject(FIo->Stop, INFINITE);
        ClosePort();
        return false;
    }
    Turn.Gathered = !WatchPort && !FPortGone;
    Turn.Port = WatchPort && Result == WAIT_OBJECT_0 + Port_at;
    Turn.Written = FWriting && Result == WAIT_OBJECT_0 + Write_at;
    // A port event that fired while the port was left alone, or beside the
    // event that woke the thread, is taken in this turn too.
    if (!IsLoopback() && FWaitArmed &&
        WaitForSingleObject(FIo->Wait_io.hEvent, 0) == WAIT_OBJECT_0) {
        DWORD Done = 0;
        if (GetOverlappedResult(FPortHandle, &FIo->Wait_io, &Done, FALSE)) {
            Turn.Events = FIo->Wait_mask;
            FWaitArmed = false;
        } else {
            const DWORD Error = GetLastError();
            // Signalled a moment before its result is there (Wine, busy):
            // still pending, taken at a later turn.
            if (Error != ERROR_IO_INCOMPLETE) FWaitArmed = false;
            // Wine ends a pending wait on a pty as cancelled when bytes
            // come: the port is read and watched again, as for EV_RXCHAR. A
            // port that has gone fails the reading.
            if (Error != ERROR_OPERATION_ABORTED && Error != ERROR_IO_INCOMPLETE) Turn.Lost = true;
        }
        Turn.Port = true;
    }
    if (FWriting && WaitForSingleObject(FIo->Write_io.hEvent, 0) == WAIT_OBJECT_0)
        Turn.Written = true;
    return true;
}

// Starts the next write from the queue; false when the port refused it.
bool TCommThread::StartWrite() {
    if (FWriteInFlight.empty()) {
        std::lock_guard<std::mutex> Guard(FWriteLock);
        FWriteInFlight.swap(FWriteQueue);
    }
    if (FWriteInFlight.empty()) return true;
    if (IsLoopback()) {
        if (FLoop.gone()) return false;
        const size_t N = FLoop.write(FWriteInFlight);
        // What does not fit yet goes when the other end has read (its
        // notification wakes this thread).
        FWriteInFlight.erase(0, N);
        return true;
    }
    ResetEvent(FIo->Write_io.hEvent);
    DWORD Written = 0;
    if (WriteFile(FPortHandle, FWriteInFlight.data(), static_cast<DWORD>(FWriteInFlight.size()),
                  &Written, &FIo->Write_io)) {
        FWriteInFlight.erase(0, Written);
        return true;
    }
    if (GetLastError() == ERROR_IO_PENDING) {
        FWriting = true;
        return true;
    }
    return !platform::windows::vanished(GetLastError());
}

// Finishes the write in flight and starts the next; a port that refuses it
// is lost.
void TCommThread::Write(TTurn& Turn) {
    if (FPortGone) return;
    if (FWriting && Turn.Written) {
        DWORD Written = 0;
        const bool Ok = GetOverlappedResult(FPortHandle, &FIo->Write_io, &Written, FALSE) != 0;
        // Not done after all: the same write is still in flight.
        if (!Ok && GetLastError() == ERROR_IO_INCOMPLETE) return;
        FWriting = false;
        if (!Ok && platform::windows::vanished(GetLastError())) {
            Turn.Lost = true;
            return;
        }
        FWriteInFlight.erase(0, std::min<size_t>(Written, FWriteInFlight.size()));
        // A write the driver cut short (a timeout) drops nothing: the rest
        // goes with the next one.
    }
    if (!FWriting && !StartWrite()) {
        Turn.Lost = true;
        return;
    }
    // A write done at once may have left more queued: another turn for it.
    if (!FWriting && FWriteInFlight.empty() && OutputPending()) SetEvent(FIo->Wake);
}

// Takes what the port has queued, up to the hold's bound; the line errors the
// driver has noted go to the turn. Lost is set when the device has gone.
size_t TCommThread::ReadInput(bool* Lost) {
    using serial::Rx_hold;
    std::lock_guard<std::mutex> Guard(FReadLock);
    const size_t Before = FReadBuffer.size();
    char Chunk[4096];
    while (FReadBuffer.size() < Rx_hold::RxHoldBytes) {
        const size_t Room = std::min(sizeof Chunk, Rx_hold::RxHoldBytes - FReadBuffer.size());
        size_t Got = 0;
        if (IsLoopback()) {
            Got = FLoop.read(Chunk, Room);
        } else {
            COMSTAT Status{};
            DWORD Errors = 0;
            if (!ClearCommError(FPortHandle, &Errors, &Status)) {
                *Lost = true;
                break;
            }
            FCommErrors |= Errors;
            const DWORD Want = static_cast<DWORD>(std::min<size_t>(Status.cbInQue, Room));
            if (Want == 0) break;
            ResetEvent(FIo->Read_io.hEvent);
            DWORD N = 0;
            if (!ReadFile(FPortHandle, Chunk, Want, &N, &FIo->Read_io)) {
                // Queued bytes complete the read at once; the wait only
                // collects its result.
                if (GetLastError() != ERROR_IO_PENDING ||
                    !GetOverlappedResult(FPortHandle, &FIo->Read_io, &N, TRUE)) {
                    if (platform::windows::vanished(GetLastError())) *Lost = true;
                    break;
                }
            }
            Got = N;
        }
        if (Got == 0) break;
        FHold.scan(Chunk, Got);
        FReadBuffer.append(Chunk, Got);
    }
    if (IsLoopback() && FLoop.gone() && FLoop.queued() == 0) *Lost = true;
    return FReadBuffer.size() - Before;
}

void TCommThread::ReadAndHold(TTurn& Turn) {
    size_t Got = 0;
    FCommErrors = 0;
    // The port is asked every turn it fired (or after a gather, or when it is
    // lost): a burst that came while the main thread was busy is one event.
    if (Turn.Port || Turn.Lost || Turn.Gathered) {
        Got = ReadInput(&Turn.Lost);
        Turn.Errors = FCommErrors;
    }
    Turn.Held = Received();
    if (Turn.Held == 0) return;
    const bool Due = FHold.read(std::chrono::steady_clock::now(), Got, Turn.Held, Turn.Gathered);
    if (Due || Turn.Lost) Turn.Mask |= EV_RXCHAR;
}

// Turns the port's events and the line errors, and a port that has gone,
// into event bits.
void TCommThread::SampleStatus(TTurn& Turn) {
    Turn.Lines = FModemStatus;
    const DWORD Line_events = EV_CTS | EV_DSR | EV_RLSD | EV_RING;
    if (!Turn.Lost && (Turn.Events & Line_events)) {
        Turn.Mask |= Turn.Events & Line_events;
        DWORD Lines = 0;
        if (FLinesSupported && GetCommModemStatus(FPortHandle, &Lines)) Turn.Lines = Lines;
    }
    if (!Turn.Lost && ((Turn.Events & EV_ERR) || (Turn.Errors & Reported_errors)))
        Turn.Mask |= EV_ERR;
    if (Turn.Lost) {
        // Reported once; from now on only the stop signal is watched.
        Turn.Mask |= EV_ERR;
        FPortGone = true;
        FGone.store(true); // before the hand-over that reports it
        std::lock_guard<std::mutex> Guard(FWriteLock);
        FWriteClosed = true;
        FWriteQueue.clear();
        FWriteInFlight.clear();
    }
}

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
    if (FPortGone) {
        // Nothing will come any more: stop watching the port, keep waiting
        // for the stop signal only.
        if (FPortHandle != INVALID_HANDLE_VALUE) {
            SetCommMask(FPortHandle, 0);
            CancelIo(FPortHandle);
            DWORD Done = 0;
            if (FWaitArmed) GetOverlappedResult(FPortHandle, &FIo->Wait_io, &Done, TRUE);
            if (FWriting) GetOverlappedResult(FPortHandle, &FIo->Write_io, &Done, TRUE);
            FWaitArmed = false;
            FWriting = false;
        }
    }
}

void TCommThread::FinishHandOver() {
    if (!FHandover.pending()) return;
    serial::Handover::finish(FHandover);
    if (FHandedBytes) {
        // Whatever the component did not take (it was closing) is dropped,
        // as the device's queue is on close.
        std::lock_guard<std::mutex> Guard(FReadLock);
        FReadBuffer.clear();
    }
    FModemStatus = FHandedLines;
}

void TCommThread::HandleEvent() {
    FInHandover = true;
    struct Leave {
        bool& Flag;
        ~Leave() { Flag = false; }
    } Leave{FInHandover};
    const auto Queued = static_cast<uint32_t>(Received());
    if (FEventMask & EV_RXCHAR) {
        if (FOnReceive) {
            // A copy: the callee may clear the hand-off (closing the port).
            const TReceiveHandOff On_receive = FOnReceive;
            On_receive(Queued);
        }
        FEventMask &= ~EV_RXCHAR;
    }
    if (FEventMask != 0 && FOnStatus) {
        const TStatusHandOff On_status = FOnStatus;
        On_status(FEventMask, FModemStatus);
    }
}
