// The spine of the window's logic: the tick clock, the paced wait, connecting
// and disconnecting, line errors and the front of the reply intake.
#include "window/talk_com.h"

#include "vcl/Application.h"
#include "window/Busy_note.h"
#include "window/Reconnect.h"
#include "window/Status_line.h"
#include "wire/Lines.h"
#include "wire/Procedures.h"

#include <QAction>
#include <QColor>

void Tmain::FormCreate(QObject* /*Sender*/) {
    // Wider than the design client width, so that the strip on the right shows.
    resize(790, height());

    QStringList Ports = cbPorts->items();
    Ports.append(Options_.Extra_ports);
    ListComPorts(&Ports);
    cbPorts->setItems(Ports);
    if (cbPorts->count() > 0) cbPorts->setItemIndex(0);

    Talk_state.Link_ready = false;
    Talk_state.Tick_count = 0;
    Talk_state.Poll_misses = 0;
    Talk_state.Dirty_params.clear();
    Com_timer->setEnabled(false);
    Talk_state.In_poll_tick = false;
    Talk_state.Last_step_y = 0;
    Talk_state.Last_enc_y = 0;
    Talk_state.Last_err_y = 0;
    Talk_state.Scope_gain = 1.0;
    Clear_scope();
    Drive_flags = Config_flags(); // nothing edited yet
    Describe_ports();
    Show_current_tips();
}

void Tmain::ClockTimer(QObject* /*Sender*/) {
    ++Talk_state.Tick_count;
    Stopcap->setCaption(Talk_state.Poll_paused ? "Stopped" : "running");
    Check_read_report();
}

void Tmain::Wait_ticks(int32_t n) {
    // Handlers of every kind run inside this loop, other waits among them;
    // they share Tick_count, so a nested wait lengthens this one. When nothing
    // is pending the pass sleeps until the next event: the next Clock tick at
    // the latest, so the wait never spins and never stalls.
    Talk_state.Tick_count = 0;
    do {
        vcl::processMessagesOrWait();
    } while (Talk_state.Tick_count <= n);
}

void Tmain::Show_connected() {
    Comm_Status->setFontColor(Qt::black);
    Comm_Status->setCaption("Connected ok");
}

void Tmain::OpenClick(QObject* /*Sender*/) {
    if (set9600->checked()) ComPort1->SetBaud(9600);
    cbPorts->setEnabled(false);
    const QString Name = Selected_port();
    ComPort1->SetPort(Name.toLocal8Bit().toStdString());
    if (Status_line) {
        Status_line->Set_port(Name);
        Status_line->Set_link_note({});
    }
    const TBusy_note Busy(this, "Connecting to " + Name + "...");
    try {
        ComPort1->OpenPort(); // a failure ends the handler here, reported by the boundary
    } catch (...) {
        cbPorts->setEnabled(true); // so that another port can be picked
        throw;
    }

    Cloze->setEnabled(true);
    Open->setEnabled(false);
    // Another connection may be another drive: what was read is not its, and
    // whether it answers set commands is to be seen.
    Flags_read_ = false;
    Set_reply_.New_connection();
    Told_unconfirmed_ = false;
    Talk_state.Dump_line = 0;
    // The exchange the command line makes too: the drive's time after the
    // open, the wake lines and the version query, each with its wait.
    for (const wire::TPaced_step& Step : wire::Connect_exchange()) {
        if (Step.Asks_version) {
            Talk_state.Reply_mode = 'v';
            Connect_answered_ = false;
        }
        if (!Step.Line.empty()) ComPort1->SendString(Step.Line);
        Wait_ticks(Step.Wait);
    }
    // The design's captions stay as they are; the status line says why.
    if (!Connect_answered_ && Status_line && ComPort1->Active())
        Status_line->Set_link_note(QStringLiteral("no answer from a drive on ") + Name);
    Enable_after_connect();
}

void Tmain::Enable_after_connect() {
    Talk_state.Link_ready = true;
    Talk_state.Poll_paused = true;
    Read_but->setEnabled(true);
    Enable->setEnabled(true);
    Enable_drive->setEnabled(true);
    Disable->setEnabled(true);
    Start_scope->setEnabled(true);
}

QString Tmain::Selected_port() const {
    const int Index = cbPorts->itemIndex();
    const QStringList Ports = cbPorts->items();
    return Index >= 0 && Index < Ports.size() ? Ports[Index] : QString();
}

void Tmain::ClozeClick(QObject* /*Sender*/) {
    Reconnect->Stop();
    Com_timer->setEnabled(false);
    ComPort1->ClosePort();
    cbPorts->setEnabled(true);
    Cloze->setEnabled(false);
    Open->setEnabled(true);
    End_recording(QStringLiteral("disconnected"));
    Comm_Status->setFontColor(Qt::black);
    Comm_Status->setCaption("Not Connected");
    Set_reply_.Forget();
    if (Status_line) Status_line->Set_link_note({});
}

void Tmain::ComPort1Error(QObject* /*Sender*/) {
    if (ComPort1->Vanished()) Last_before_loss_ = Set_reply_.Last_id();
    Comm_Status->setFontColor(Qt::red);
    Comm_Status->setCaption("Comm Error");
    Talk_state.Poll_paused = true;
    End_recording(QStringLiteral("line error"));

    // A vanished device is waited for.
    Reconnect->Port_lost(Reconnect_auto->isChecked());
}

void Tmain::ComPort1ReceiveCallBack(const std::string& Data) {
    const std::string Clean = wire::Clean_line(Data);

    // More than 500 rows as displayed (a wrapped line counts per row).
    if (Memo1->lineCount() > 500) Memo1->clearLines();
    Memo1->append(QString::fromLatin1(Clean.data(), static_cast<qsizetype>(Clean.size())));
    if (Line_watch_) Line_watch_(Clean);
    Handle_set_reply(Clean);

    // Three separate tests: none of the handlers changes Reply_mode.
    if (Talk_state.Reply_mode == 'v') Handle_version_reply(Clean);
    if (Talk_state.Reply_mode == 'm') Handle_monitor_record(Clean);
    if (Talk_state.Reply_mode == '1') Handle_dump_line(Clean);
}

void Tmain::Handle_version_reply(const std::string& Line) {
    if (Line.size() < wire::Version_reply_min) return;
    Connect_answered_ = true;
    debug->setCaption(QString::number(Line.size()));
    const std::string Caption = wire::Firmware_caption(Line);
    Version_lab->setCaption(
        QString::fromLatin1(Caption.data(), static_cast<qsizetype>(Caption.size())));
    Show_connected();
}
