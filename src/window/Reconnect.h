#pragma once
// Beyond the design: when the port's device vanishes (an adapter pulled, or
// reset by a motor's electrical noise), wait for that very device to come
// back and connect again exactly as "Connect" does, then start the monitor
// again if it was running. The operator's fields, pending edits and captions
// are left as they are; the drive hears nothing but the connect exchange and
// the polls.
//
// TReconnect holds all of it: the watch on the device (TPort_watch), whether
// it waits, the round under way, whether the monitor ran, and the texts it
// shows. The window lends it the port and its own handlers, "Connect" and
// "Start", which it runs as the operator's clicks run them; it touches no
// control itself. Whether to wait at all (the File menu's "Reconnect
// automatically") is the window's, told at each call that needs it.
#include <QObject>
#include <QString>
#include <functional>

class TComPort;
class TPort_watch;

class TReconnect : public QObject {
public:
    // What the window gives: its handlers and the little of its state the
    // reconnect reads or sets.
    struct THandlers {
        std::function<void()> Connect; // "Connect" clicked, through the handler boundary
        std::function<void()> Start;   // "Start" clicked, likewise
        // "Start" was the last of "Start" and "Stop" (the jog buttons are off).
        std::function<bool()> Monitor_started;
        std::function<bool()> Polling;            // the poll timer runs
        std::function<void()> Stop_polling;       // nothing to poll while waiting
        std::function<QString()> Selected_port;   // what "Connect" would open
        std::function<void(const QString&)> Show; // the status line's reconnect part
    };

    TReconnect(QObject* Owner, TComPort& Port, THandlers Handlers);

    // The port's open event: a connect of the operator's names the device to
    // come back to (the reconnect's own opening does not).
    void Port_opened();
    // A line error: when the device has vanished, the monitor's state is
    // kept, and with Auto the device is waited for.
    void Port_lost(bool Auto);
    // "Disconnect": no more waiting.
    void Stop();
    // "Reconnect automatically" ticked or unticked: unticked ends a waiting,
    // ticked starts one when the device is gone.
    void Auto_changed(bool Auto);
    // "Start" while waiting: the monitor is to start after the reconnect;
    // false when not waiting.
    bool Start_after_return();
    // "Stop" while waiting: the status line forgets the start.
    void Stop_after_return();

    TPort_watch& Port_watch() const { return *Port_watch_; }

private:
    void Start_waiting();
    void Port_returned(const QString& Device);
    void Show_not_followed(); // the port's device cannot be found again by itself
    QString Waiting_text() const;

    TComPort& Port_;
    const THandlers Handlers_;
    TPort_watch* const Port_watch_;
    bool Monitor_was_running_ = false;
    bool Opening_ = false;      // our own OpenPort: not a connect of the operator's
    bool Reconnecting_ = false; // the connect exchange of a reconnect runs
    int Round_ = 0;             // a Disconnect or a loss ends the round under way
};
