#pragma once
// TComPort: a form's serial port. It opens the port with the line settings
// held in its properties, writes text to it, cuts received bytes into frames
// at a terminator (or hands them over as they come) and reports modem-line
// changes and line errors. A port event thread (TCommThread) waits for the
// port's events and hands each one to the Qt main thread, so every event of
// this component runs on the main thread.
#include "vcl/Event.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <string>

class TCommThread;

enum TParity : uint8_t { ptNONE, ptODD, ptEVEN, ptMARK, ptSPACE };
enum TStopBit : uint8_t { sbONE, sbONE5, snTWO };
enum TReceiveMode : uint8_t { rmRAW, rmTERM };

using TReceiveProc = std::function<void(const std::string& Data)>;
using TStatusChanged = std::function<void(bool Status)>;

class EComError : public vcl::Exception {
public:
    using vcl::Exception::Exception;
};

// Port-event bits (EV_) and modem-status bits (MS_) as DoStatusChange gets them.
constexpr uint32_t EV_RXCHAR = 0x0001;
constexpr uint32_t EV_CTS = 0x0008;
constexpr uint32_t EV_DSR = 0x0010;
constexpr uint32_t EV_RLSD = 0x0020;
constexpr uint32_t EV_ERR = 0x0080;
constexpr uint32_t EV_RING = 0x0100;
constexpr uint32_t MS_CTS_ON = 0x0010;
constexpr uint32_t MS_DSR_ON = 0x0020;
constexpr uint32_t MS_RING_ON = 0x0040;
constexpr uint32_t MS_RLSD_ON = 0x0080;

class TComPort : public QObject {
    Q_OBJECT
public:
    // Runs one callback of this component. The window puts its exception
    // boundary here, so that a callback that throws inside a port hand-over
    // is reported and the port event thread is released all the same.
    using THandlerBoundary = std::function<void(const std::function<void()>& Body)>;

    // Text that has gone this long without a terminator is discarded.
    static constexpr size_t RxBufferLimit = 64 * 1024;

    explicit TComPort(QObject* Owner = nullptr);
    // Closes an open port, with OnPortClose. An owner whose handlers use its
    // own members closes the port before those members go.
    ~TComPort() override;

    void OpenPort();
    void ClosePort();
    void SendString(const std::string& Text);
    bool Active() const { return FActive; }
    // The open port's device has vanished (reported once through OnError);
    // false for a live port with a line error, and for a closed port.
    bool Vanished() const;

    const std::string& GetPort() const { return FPort; }
    void SetPort(const std::string& Value) { FPort = Value; }
    uint32_t GetBaud() const { return FBaud; }
    void SetBaud(uint32_t Value) { FBaud = Value; }
    uint8_t GetDataBits() const { return FDataBits; }
    void SetDataBits(uint8_t Value) { FDataBits = Value; }
    TParity GetParity() const { return FParity; }
    void SetParity(TParity Value) { FParity = Value; }
    TStopBit GetStopBits() const { return FStopBits; }
    void SetStopBits(TStopBit Value) { FStopBits = Value; }
    // Kept for the owner's settings; a Linux tty has fixed-size kernel queues,
    // so they do not change the port.
    uint32_t GetWinQSizeIn() const { return FWinQSizeIn; }
    void SetWinQSizeIn(uint32_t Value) { FWinQSizeIn = Value; }
    uint32_t GetWinQSizeOut() const { return FWinQSizeOut; }
    void SetWinQSizeOut(uint32_t Value) { FWinQSizeOut = Value; }
    TReceiveMode GetReceiveMode() const { return FReceiveMode; }
    void SetReceiveMode(TReceiveMode Value) { FReceiveMode = Value; }
    // Text form: "#" and the decimal value of each byte, "#13#10" for CR LF.
    std::string GetTerminator() const;
    void SetTerminator(const std::string& Value); // may throw EComError

    const TReceiveProc& GetReceiveCallBack() const { return FReceiveCallBack; }
    void SetReceiveCallBack(TReceiveProc Value) { FReceiveCallBack = std::move(Value); }
    void SetOnCTSChanged(TStatusChanged Value) { FOnCTSChanged = std::move(Value); }
    void SetOnDSRChanged(TStatusChanged Value) { FOnDSRChanged = std::move(Value); }
    void SetOnRingChanged(TStatusChanged Value) { FOnRingChanged = std::move(Value); }
    void SetOnRLSDChanged(TStatusChanged Value) { FOnRLSDChanged = std::move(Value); }
    void SetOnError(vcl::NotifyEvent Value) { FOnError = std::move(Value); }
    void SetOnPortOpen(vcl::NotifyEvent Value) { FOnPortOpen = std::move(Value); }
    void SetOnPortClose(vcl::NotifyEvent Value) { FOnPortClose = std::move(Value); }
    // Default: run the callback; print an exception's text to stderr.
    void SetHandlerBoundary(THandlerBoundary Value);

    // The two hand-offs of the port event thread, run on the main thread.
    void DoReceive(uint32_t Count);
    void DoStatusChange(uint32_t EventMask, uint32_t ModemStatus);
    // What DoReceive does with the bytes it has read: drops them when the
    // port is not open or no callback is assigned, else hands them over as
    // they are (rmRAW) or cuts them into frames at the terminator (rmTERM).
    void Deliver(std::string Bytes);

    const std::string& RxBuffer() const { return FRxBuffer; }
    // How many times received bytes were handed over (DoReceive calls): a
    // slow line should cost one per frame, not one per byte.
    uint64_t ReceiveHandOvers() const { return FReceiveHandOvers; }

private:
    // The fuzzers and their regression tests run Deliver on a component
    // that has no port: it marks the component open around each call.
    friend struct TComPortTestAccess;

    void RunHandler(const std::function<void()>& Body);

    std::string FPort = "COM1";
    uint32_t FBaud = 9600;
    uint8_t FDataBits = 8;
    TParity FParity = ptNONE;
    TStopBit FStopBits = sbONE;
    TReceiveMode FReceiveMode = rmTERM;
    TCommThread* FThread = nullptr;
    bool FActive = false;
    TReceiveProc FReceiveCallBack;
    TStatusChanged FOnCTSChanged;
    TStatusChanged FOnDSRChanged;
    TStatusChanged FOnRingChanged;
    TStatusChanged FOnRLSDChanged;
    vcl::NotifyEvent FOnError;
    vcl::NotifyEvent FOnPortOpen;
    vcl::NotifyEvent FOnPortClose;
    uint32_t FWinQSizeIn = 8192;
    uint32_t FWinQSizeOut = 8192;
    std::string FTerminator = "\r\n";
    std::string FRxBuffer;
    uint64_t FReceiveHandOvers = 0;
    THandlerBoundary FHandlerBoundary;
};

// Appends, after the entries already in List, the device path of every serial
// port that exists and can be opened now, in natural order (/dev/ttyS2 before
// /dev/ttyS10). List null: nothing.
void ListComPorts(QStringList* List);
// The same over other roots (SysClassTty in place of /sys/class/tty, DevRoot in
// place of /dev), for a fake tree in tests.
void ListComPorts(QStringList* List, const std::string& SysClassTty, const std::string& DevRoot);
