// Beyond the design: when the port's device vanishes (an adapter pulled, or
// reset by a motor's electrical noise), wait for that very device to come
// back and connect again exactly as "Connect" does, then start the monitor
// again if it was running. The operator's fields, pending edits and captions
// are left as they are; the drive hears nothing but the connect exchange and
// the polls. The File menu's "Reconnect automatically" turns it off.
#include "window/talk_com.h"

#include "serial/Port_watch.h"
#include "vcl/Event.h"
#include "window/Status_line.h"

#include <QAction>
#include <QTime>

void Tmain::Wire_reconnect() {
    Port_watch = new TPort_watch(this);
    connect(Port_watch, &TPort_watch::Returned, this,
            [this](const QString& Device) { Port_returned(Device); });
    connect(Port_watch, &TPort_watch::Lost_track, this, [this] {
        ++Reconnect_round_;
        Show_not_followed();
    });
    ComPort1->SetOnPortOpen(vcl::bind(this, &Tmain::ComPort1PortOpen));
    connect(Reconnect_auto, &QAction::toggled, this,
            [this] { vcl::fire(vcl::bind(this, &Tmain::Reconnect_autoClick), Reconnect_auto); });
}

void Tmain::Show_reconnect(const QString& Text) {
    if (Status_line) Status_line->Set_part(TStatus_line::Reconnect, Text);
}

void Tmain::ComPort1PortOpen(QObject* /*Sender*/) {
    if (Reconnect_opening_) return;
    // A connect of the operator's: this is the device to come back to.
    ++Reconnect_round_;
    Port_watch->Remember(ComPort1->GetPort());
    Show_reconnect({});
}

void Tmain::Port_lost() {
    // A line error on a live port is the design's business alone.
    if (!ComPort1->Vanished()) return;
    // A loss in the middle of a reconnect keeps what the first loss found.
    if (!Reconnecting_) Monitor_was_running_ = Com_timer->enabled() && !Fwd_but->isEnabled();
    if (Reconnect_auto->isChecked()) Start_waiting();
}

void Tmain::Show_not_followed() {
    Show_reconnect(QStringLiteral("%1 cannot be followed automatically: %2; \"Disconnect\", "
                                  "then \"Connect\" when it is back")
                       .arg(QString::fromLocal8Bit(Port_watch->Chosen().c_str()),
                            Port_watch->Why_not_followed()));
}

void Tmain::Start_waiting() {
    if (Port_watch->Chosen().empty()) return;
    ++Reconnect_round_;
    // Nothing to poll until the device is back: no ticks while waiting.
    Com_timer->setEnabled(false);
    // Let go of the vanished node, so that the device can come back under its
    // own name rather than a new number.
    ComPort1->ClosePort();
    if (Port_watch->Follow() != TPort_watch::Followed) {
        // Whatever takes the name next may be another program's terminal:
        // only the operator can say it is the drive.
        Show_not_followed();
        return;
    }
    Port_watch->Start();
    Show_reconnect(Waiting_text());
}

QString Tmain::Waiting_text() const {
    return QStringLiteral("waiting for %1 to return")
        .arg(QString::fromLocal8Bit(Port_watch->Chosen().c_str()));
}

void Tmain::Stop_after_return() {
    if (Port_watch->Watching()) Show_reconnect(Waiting_text());
}

bool Tmain::Start_after_return() {
    if (!Port_watch->Watching()) return false;
    Monitor_was_running_ = true;
    Fwd_but->setEnabled(false); // as "Start" leaves them
    Rev_but->setEnabled(false);
    Show_reconnect(Waiting_text() + QStringLiteral("; the monitor starts when it is back"));
    return true;
}

void Tmain::Reconnect_stop() {
    ++Reconnect_round_;
    Port_watch->Stop();
    Show_reconnect({});
}

void Tmain::Reconnect_autoClick(QObject* /*Sender*/) {
    if (!Reconnect_auto->isChecked()) {
        // As the design has it from here: "Disconnect", then "Connect".
        if (Port_watch->Watching()) Reconnect_stop();
    } else if (ComPort1->Vanished()) {
        Start_waiting();
    }
}

void Tmain::Port_returned(const QString& Device) {
    // Inside another handler's wait (a connect, an update, a dump) the
    // handler would go on sending to the new connection: the next check,
    // a second on, comes back when it has finished.
    if (vcl::handlersRunning() > 0 || !Port_watch->Watching()) return;
    const QString Chosen = QString::fromLocal8Bit(Port_watch->Chosen().c_str());
    // "Connect" takes the port list's selection, disabled and unchanged since
    // that connect; should it name something else, do not connect to that.
    const QStringList Ports = cbPorts->items();
    const int Index = cbPorts->itemIndex();
    if (Index < 0 || Index >= Ports.size() || Ports[Index] != Chosen) {
        Reconnect_stop();
        return;
    }

    vcl::guarded([&] {
        // Opened through the stable link where there is one, so that it is
        // the device chosen, under whatever node name it came back.
        ComPort1->SetPort(Port_watch->Target());
        Reconnect_opening_ = true;
        try {
            ComPort1->OpenPort();
        } catch (const EComError& Error) {
            Reconnect_opening_ = false;
            // The system's reason, without the component's prefix and hints.
            QString Reason = QString::fromLocal8Bit(Error.what());
            Reason = Reason.mid(Reason.indexOf(QLatin1Char('\r')) + 1);
            const int Stop_at = Reason.indexOf(QLatin1Char('.'));
            if (Stop_at > 0) Reason.truncate(Stop_at);
            Show_reconnect(QStringLiteral("%1 is back but cannot be opened (%2); still waiting")
                               .arg(Chosen, Reason));
            return; // the next check tries again
        }
        Reconnect_opening_ = false;
        Port_watch->Stop();
        Port_watch->Opened();
        Show_reconnect(QStringLiteral("%1 is back (%2): connecting").arg(Chosen, Device));

        // The port is open already, so "Connect" goes on with its exchange.
        const int Round = ++Reconnect_round_;
        Reconnecting_ = true;
        struct Leave {
            bool& Flag;
            ~Leave() { Flag = false; }
        } Leave{Reconnecting_};
        vcl::fire(vcl::bind(this, &Tmain::OpenClick), Open);
        // "Disconnect" or another loss while it ran: that has the last word.
        if (Round != Reconnect_round_ || !ComPort1->Active()) return;
        if (Monitor_was_running_ && !Fwd_but->isEnabled())
            vcl::fire(vcl::bind(this, &Tmain::Start_scopeClick), Start_scope);
        Show_reconnect(
            QStringLiteral("reconnected at %1").arg(QTime::currentTime().toString("HH:mm:ss")));
    });
}
