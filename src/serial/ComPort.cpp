#include "serial/ComPort.h"

#include "serial/CommThread.h"
#include "serial/Handover.h"

#include <cstdio>
#include <exception>
#include <system_error>

namespace {

const char* const illegalTerminator =
    "Illegal terminator string.\rformat : #<asciicode>#<asciicode>#<...>\rexample: #13#10";
const char* const emptyTerminator = "Terminator string cannot be empty!";

void printToStderr(const std::function<void()>& Body) {
    try {
        Body();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "TComPort: %s\n", e.what());
    }
}

// The class library's text-to-integer conversion: leading blanks, a sign,
// decimal digits, or hex after "$" or "0x"; nothing may follow; the value
// must fit 32 bits (hex up to $FFFFFFFF, taken as its two's complement).
bool textToInt(const std::string& Text, int32_t* Value) {
    size_t i = 0;
    while (i < Text.size() && Text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < Text.size() && (Text[i] == '+' || Text[i] == '-')) negative = Text[i++] == '-';
    int base = 10;
    if (i < Text.size() && Text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < Text.size() && Text[i] == '0' &&
               (Text[i + 1] == 'x' || Text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i == Text.size()) return false;
    uint64_t magnitude = 0;
    const uint64_t limit = base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    for (; i < Text.size(); ++i) {
        const char c = Text[i];
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return false;
        }
        magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        if (magnitude > limit) return false;
    }
    const auto bits = static_cast<uint32_t>(magnitude);
    *Value = static_cast<int32_t>(negative ? 0u - bits : bits);
    return true;
}

// The text before the first "#" of Value, which keeps what follows that "#";
// all of Value when it has no "#".
std::string NextToken(std::string& Value) {
    const size_t hash = Value.find('#');
    std::string token = Value.substr(0, hash);
    Value = hash == std::string::npos ? std::string() : Value.substr(hash + 1);
    return token;
}

} // namespace

TComPort::TComPort(QObject* Owner) : QObject(Owner), FHandlerBoundary(printToStderr) {}

TComPort::~TComPort() {
    // OnPortClose must not throw out of a destructor: it goes through the
    // boundary like the callbacks of a hand-over.
    if (FActive) RunHandler([this] { ClosePort(); });
}

void TComPort::SetHandlerBoundary(THandlerBoundary Value) {
    FHandlerBoundary = Value ? std::move(Value) : THandlerBoundary(printToStderr);
}

void TComPort::RunHandler(const std::function<void()>& Body) {
    // A copy: the handler may replace the boundary or destroy this component.
    const THandlerBoundary boundary = FHandlerBoundary;
    boundary(Body);
}

void TComPort::OpenPort() {
    if (FActive) return;
    serial::Handover::prepare();
    auto* thread = new TCommThread(FPort);
    FThread = thread;
    if (!thread->HandleValid()) {
        const int error = thread->LastError();
        delete thread; // never started, so it is still ours
        FThread = nullptr;
        throw EComError("TCOMPORT : cannot open " + FPort + "\r" + OpenErrorText(error, FPort));
    }
    thread->SetOnReceive([this](uint32_t Count) { DoReceive(Count); });
    thread->SetOnStatus([this](uint32_t EventMask, uint32_t ModemStatus) {
        DoStatusChange(EventMask, ModemStatus);
    });
    thread->SetParams(FBaud, FDataBits, FParity, FStopBits);
    // The thread holds received bytes back until their line is complete.
    // Changing the terminator or the mode while open leaves this hint stale:
    // the framing below still follows the new values, only later by up to
    // the thread's quiet time.
    thread->SetReceiveHint(FReceiveMode == rmTERM && !FTerminator.empty(),
                           FTerminator.empty() ? '\0' : FTerminator.back());
    thread->SetupQueues(FWinQSizeIn, FWinQSizeOut);
    FActive = true;
    try {
        thread->Resume();
    } catch (const std::system_error& e) {
        FActive = false;
        FThread = nullptr;
        delete thread;
        throw EComError("TCOMPORT : cannot open " + FPort + "\r" + e.what());
    }
    if (FOnPortOpen) FOnPortOpen(this);
}

bool TComPort::Vanished() const {
    // FThread lives at least until ClosePort, which clears FActive first.
    return FActive && FThread != nullptr && FThread->Gone();
}

void TComPort::ClosePort() {
    if (!FActive) return;
    TCommThread* thread = FThread;
    FActive = false;
    thread->SetOnReceive(nullptr);
    thread->SetOnStatus(nullptr);
    if (thread->InHandover()) {
        // Reached from inside this thread's own hand-over (a callback, or a
        // nested event loop that one opened): the thread cannot end before
        // that hand-over returns, so waiting here would never end. Stopped
        // and with its hand-offs cleared, it frees itself afterwards; the
        // port's locks go now so that it can be opened again meanwhile.
        thread->SignalStop();
        thread->ReleasePort();
    } else {
        const std::shared_ptr<serial::Handover::Latch> ended = thread->Ended();
        thread->SignalStop();
        serial::Handover::serveUntil(*ended);
    }
    // A hand-over served above may have opened the port again.
    if (FThread == thread) FThread = nullptr;
    if (FOnPortClose) FOnPortClose(this);
}

void TComPort::SendString(const std::string& Text) {
    if (!FActive) return;
    FThread->WriteBytes(Text.data(), static_cast<uint32_t>(Text.size()));
}

std::string TComPort::GetTerminator() const {
    std::string text;
    // Appended in two steps: GCC 12 at -O2 takes "#" + to_string() for an
    // overlapping copy (-Wrestrict).
    for (const char c : FTerminator) {
        text += '#';
        text += std::to_string(static_cast<unsigned char>(c));
    }
    return text;
}

void TComPort::SetTerminator(const std::string& Value) {
    FTerminator.clear();
    std::string rest = Value;
    if (!rest.empty()) rest.erase(0, 1); // meant to be "#"; not looked at
    while (!rest.empty()) {
        int32_t code = 0;
        if (!textToInt(NextToken(rest), &code)) {
            FTerminator = "\r\n";
            throw EComError(illegalTerminator);
        }
        FTerminator += static_cast<char>(code & 0xFF);
    }
    if (FTerminator.empty()) throw EComError(emptyTerminator);
}

void TComPort::DoReceive(uint32_t Count) {
    ++FReceiveHandOvers;
    if (!FActive || FThread == nullptr) return;
    std::string Data(Count, '\0');
    if (Count != 0) Data.resize(FThread->ReadBytes(Data.data(), Count));
    Deliver(std::move(Data));
}

void TComPort::Deliver(std::string Bytes) {
    if (!FActive || !FReceiveCallBack) return;
    QPointer<TComPort> self(this);
    if (FReceiveMode == rmRAW) {
        const TReceiveProc callBack = FReceiveCallBack;
        RunHandler([&] { callBack(Bytes); });
        return;
    }
    FRxBuffer += Bytes;
    // Every complete frame goes now: a line that has fully arrived must not
    // wait for a batch that may never come. Frames left when a callback ends
    // this connection wait for the next batch of whichever comes next.
    const TCommThread* connection = FThread;
    while (!FTerminator.empty()) {
        const size_t at = FRxBuffer.find(FTerminator);
        if (at == std::string::npos) break;
        const size_t end = at + FTerminator.size();
        const std::string Frame = FRxBuffer.substr(0, end);
        FRxBuffer.erase(0, end);
        const TReceiveProc callBack = FReceiveCallBack;
        RunHandler([&] { callBack(Frame); });
        if (self.isNull()) return; // the callback destroyed this component
        if (!FActive || FThread != connection || !FReceiveCallBack) return;
    }
    if (FRxBuffer.size() > RxBufferLimit) {
        // No terminator for this long: a peer that never sends one must not
        // grow memory without end. Only a tail that may be the start of a
        // terminator is kept, so the next frame still ends where it should.
        size_t keep = FTerminator.empty() ? 0 : FTerminator.size() - 1;
        while (keep > 0 &&
               FRxBuffer.compare(FRxBuffer.size() - keep, keep, FTerminator, 0, keep) != 0)
            --keep;
        FRxBuffer.erase(0, FRxBuffer.size() - keep);
    }
}

void TComPort::DoStatusChange(uint32_t EventMask, uint32_t ModemStatus) {
    QPointer<TComPort> self(this);
    const bool wasActive = FActive;
    // Stops when a handler destroyed the component or closed its port.
    auto stopped = [&] { return self.isNull() || (wasActive && !FActive); };
    auto line = [&](uint32_t Event, const TStatusChanged& Handler, uint32_t On) {
        if (!(EventMask & Event) || !Handler) return true;
        const TStatusChanged handler = Handler;
        const bool Status = (ModemStatus & On) == 0;
        RunHandler([&] { handler(Status); });
        return !stopped();
    };
    if (!line(EV_CTS, FOnCTSChanged, MS_CTS_ON)) return;
    if (!line(EV_DSR, FOnDSRChanged, MS_DSR_ON)) return;
    if (!line(EV_RLSD, FOnRLSDChanged, MS_RLSD_ON)) return;
    if (!line(EV_RING, FOnRingChanged, MS_RING_ON)) return;
    if ((EventMask & EV_ERR) && FOnError) {
        const vcl::NotifyEvent onError = FOnError;
        RunHandler([&] { onError(this); });
    }
}
