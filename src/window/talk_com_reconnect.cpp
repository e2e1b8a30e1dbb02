// Beyond the design: the window's side of reconnecting (TReconnect,
// Reconnect.h): what it lends the reconnect, and the handlers that tell it
// of a connect and of the File menu's "Reconnect automatically".
#include "window/talk_com.h"

#include "vcl/Event.h"
#include "window/Reconnect.h"
#include "window/Status_line.h"

#include <QAction>

void Tmain::Create_reconnect() {
    TReconnect::THandlers Handlers;
    Handlers.Connect = [this] { vcl::fire(vcl::bind(this, &Tmain::OpenClick), Open); };
    Handlers.Start = [this] { vcl::fire(vcl::bind(this, &Tmain::Start_scopeClick), Start_scope); };
    Handlers.Monitor_started = [this] { return !Fwd_but->isEnabled(); };
    Handlers.Polling = [this] { return Com_timer->enabled(); };
    Handlers.Stop_polling = [this] { Com_timer->setEnabled(false); };
    Handlers.Selected_port = [this] { return Selected_port(); };
    Handlers.Show = [this](const QString& Text) {
        if (Status_line) Status_line->Set_part(TStatus_line::Reconnect, Text);
    };
    Reconnect = new TReconnect(this, *ComPort1, std::move(Handlers));
}

void Tmain::ComPort1PortOpen(QObject* /*Sender*/) {
    Reconnect->Port_opened();
    // A new connection knows nothing of the drive yet.
    Read_whole_ = false;
    Drive_enabled_ = 0;
    Value_sources_.fill(recording::Source::NotRead);
}

void Tmain::Reconnect_autoClick(QObject* /*Sender*/) {
    Reconnect->Auto_changed(Reconnect_auto->isChecked());
}
