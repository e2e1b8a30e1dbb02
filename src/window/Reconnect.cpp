#include "window/Reconnect.h"

#include "serial/ComPort.h"
#include "serial/Port_watch.h"
#include "vcl/Event.h"

#include <QScopeGuard>
#include <QTime>

TReconnect::TReconnect(QObject* Owner, TComPort& Port, THandlers Handlers)
    : QObject(Owner), Port_(Port), Handlers_(std::move(Handlers)),
      Port_watch_(new TPort_watch(this)) {
    connect(Port_watch_, &TPort_watch::Returned, this,
            [this](const QString& Device) { Port_returned(Device); });
    connect(Port_watch_, &TPort_watch::Refused, this,
            [this](const QString& Device, const QString& Why) {
                if (!Port_watch_->Watching()) return;
                if (Why.isEmpty())
                    Handlers_.Show(Waiting_text());
                else
                    Handlers_.Show(QStringLiteral("%1 names %2, which is not followed: %3; still "
                                                  "waiting")
                                       .arg(QString::fromLocal8Bit(Port_watch_->Chosen().c_str()),
                                            Device, Why));
            });
    connect(Port_watch_, &TPort_watch::Lost_track, this, [this] {
        ++Round_;
        Show_not_followed();
    });
}

void TReconnect::Port_opened() {
    if (Opening_) return;
    // A connect of the operator's: this is the device to come back to.
    ++Round_;
    Port_watch_->Remember(Port_.GetPort());
    Handlers_.Show({});
}

void TReconnect::Port_lost(bool Auto) {
    // A line error on a live port is the design's business alone.
    if (!Port_.Vanished()) return;
    // From here on what appears may be the device; what was there is not.
    Port_watch_->Lost();
    // A loss in the middle of a reconnect keeps what the first loss found.
    if (!Reconnecting_) Monitor_was_running_ = Handlers_.Polling() && Handlers_.Monitor_started();
    if (Auto) Start_waiting();
}

void TReconnect::Show_not_followed() {
    Handlers_.Show(QStringLiteral("%1 cannot be followed automatically: %2; \"Disconnect\", "
                                  "then \"Connect\" when it is back")
                       .arg(QString::fromLocal8Bit(Port_watch_->Chosen().c_str()),
                            Port_watch_->Why_not_followed()));
}

void TReconnect::Start_waiting() {
    if (Port_watch_->Chosen().empty()) return;
    ++Round_;
    // Nothing to poll until the device is back: no ticks while waiting.
    Handlers_.Stop_polling();
    // Let go of the vanished node, so that the device can come back under its
    // own name rather than a new number.
    Port_.ClosePort();
    if (Port_watch_->Follow() != TPort_watch::TFollow::Followed) {
        // Whatever takes the name next may be another program's terminal:
        // only the operator can say it is the drive.
        Show_not_followed();
        return;
    }
    Port_watch_->Start();
    Handlers_.Show(Waiting_text());
}

QString TReconnect::Waiting_text() const {
    return QStringLiteral("waiting for %1 to return")
        .arg(QString::fromLocal8Bit(Port_watch_->Chosen().c_str()));
}

void TReconnect::Stop_after_return() {
    if (Port_watch_->Watching()) Handlers_.Show(Waiting_text());
}

bool TReconnect::Start_after_return() {
    if (!Port_watch_->Watching()) return false;
    Monitor_was_running_ = true;
    Handlers_.Show(Waiting_text() + QStringLiteral("; the monitor starts when it is back"));
    return true;
}

void TReconnect::Stop() {
    ++Round_;
    Port_watch_->Stop();
    Handlers_.Show({});
}

void TReconnect::Auto_changed(bool Auto) {
    if (!Auto) {
        // As the design has it from here: "Disconnect", then "Connect".
        if (Port_watch_->Watching()) Stop();
    } else if (Port_.Vanished()) {
        Start_waiting();
    }
}

void TReconnect::Port_returned(const QString& Device) {
    // Inside another handler's wait (a connect, an update, a dump) the
    // handler would go on sending to the new connection: the next check,
    // a second on, comes back when it has finished.
    if (vcl::handlersRunning() > 0 || !Port_watch_->Watching()) return;
    const QString Chosen = QString::fromLocal8Bit(Port_watch_->Chosen().c_str());
    // "Connect" takes the port list's selection, disabled and unchanged since
    // that connect; should it name something else, do not connect to that.
    if (Handlers_.Selected_port() != Chosen) {
        Stop();
        return;
    }

    vcl::guarded([&] {
        // Opened through the stable link where there is one, so that it is
        // the device chosen, under whatever node name it came back.
        Port_.SetPort(Port_watch_->Target());
        Opening_ = true;
        try {
            Port_.OpenPort();
        } catch (const EComError& Error) {
            Opening_ = false;
            // The system's reason, without the component's prefix and hints.
            QString Reason = QString::fromLocal8Bit(Error.what());
            Reason = Reason.mid(Reason.indexOf(QLatin1Char('\r')) + 1);
            const int Stop_at = Reason.indexOf(QLatin1Char('.'));
            if (Stop_at > 0) Reason.truncate(Stop_at);
            Handlers_.Show(QStringLiteral("%1 is back but cannot be opened (%2); still waiting")
                               .arg(Chosen, Reason));
            return; // the next check tries again
        }
        Opening_ = false;
        Port_watch_->Stop();
        Port_watch_->Opened();
        Handlers_.Show(QStringLiteral("%1 is back (%2): connecting").arg(Chosen, Device));

        // The port is open already, so "Connect" goes on with its exchange.
        const int Round = ++Round_;
        Reconnecting_ = true;
        const auto Leave = qScopeGuard([this] { Reconnecting_ = false; });
        Handlers_.Connect();
        // "Disconnect" or another loss while it ran: that has the last word.
        if (Round != Round_ || !Port_.Active()) return;
        if (Monitor_was_running_ && Handlers_.Monitor_started()) Handlers_.Start();
        Handlers_.Show(
            QStringLiteral("reconnected at %1").arg(QTime::currentTime().toString("HH:mm:ss")));
    });
}
