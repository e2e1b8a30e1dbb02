// One-letter drive actions slipped in between two polls, and the terminal.
#include "window/talk_com.h"

#include "vcl/Application.h"
#include "wire/Lines.h"
#include "wire/Procedures.h"

#include <QElapsedTimer>

namespace {

// How long an action waits at most for the outstanding poll: three give-up
// periods of five poll ticks at the present interval. The poll is normally
// answered or given up long before.
constexpr int Action_wait_ticks = 15;

} // namespace

void Tmain::Send_action(const std::string& Command) {
    Talk_state.Poll_paused = true;
    if (Com_timer->enabled()) {
        QElapsedTimer Waited;
        Waited.start();
        const qint64 Bound_ms = qint64(Action_wait_ticks) * Com_timer->interval();
        vcl::processMessages();
        // Also ends when polling stops or the port closes: nothing would then
        // answer or give up the poll.
        while (!Talk_state.Poll_answered && Com_timer->enabled() && ComPort1->Active() &&
               Waited.elapsed() < Bound_ms) {
            vcl::processMessagesOrWait();
        }
    }
    Set_reply_.Forget();
    const bool Taken = Port_takes_lines();
    ComPort1->SendString(wire::Command_line(Command));
    Note_action_sent(Command, Taken);
    Talk_state.Poll_paused = false;
    Wait_ticks(wire::Reply_wait);
}

void Tmain::Enable_driveClick(QObject* /*Sender*/) {
    if (!Reset_confirmed()) return;
    Send_action(std::string(1, wire::Reset_letter));
}
void Tmain::DisableClick(QObject* /*Sender*/) {
    Send_action(std::string(1, wire::Disable_letter));
}
void Tmain::EnableClick(QObject* /*Sender*/) {
    Send_action(std::string(1, wire::Enable_letter));
}
void Tmain::Burn_butClick(QObject* /*Sender*/) {
    Send_action(std::string(1, wire::Store_letter));
}
void Tmain::Fwd_butClick(QObject* /*Sender*/) {
    Send_action(std::string(1, wire::Forward_letter));
}
void Tmain::Rev_butClick(QObject* /*Sender*/) {
    Send_action(std::string(1, wire::Reverse_letter));
}

void Tmain::Button1Click(QObject* /*Sender*/) {
    Talk_state.Poll_paused = true;
    vcl::processMessages();
    while (Talk_state.In_poll_tick)
        vcl::processMessagesOrWait();
    Com_timer->setEnabled(false);
    Talk_state.Dump_line = 0;
    Talk_state.Reply_mode = ' ';
    Cmd_out->remember(Cmd_out->text());
    const QByteArray Text = Cmd_out->text().toLatin1();
    if (!Text.isEmpty() && (Text[0] == '1' || Text[0] == '2' || Text[0] == '3'))
        Talk_state.Reply_mode = Text[0];
    Set_reply_.Forget();
    if (Talk_state.Reply_mode == '1') Start_read_report();
    const bool Taken = Port_takes_lines();
    ComPort1->SendString(wire::Command_line(Text.toStdString()));
    // A store or a reset typed here is the same command as its button's.
    std::string Command = Text.toStdString();
    const size_t First = Command.find_first_not_of(" \t");
    Command = First == std::string::npos
                  ? std::string()
                  : Command.substr(First, Command.find_last_not_of(" \t") - First + 1);
    if (Command == "s" || Command == "x") Note_action_sent(Command, Taken);
}

void Tmain::Note_action_sent(const std::string& Command, bool Taken) {
    // What the tuning assistant's check takes for the drive's state: the last of the three.
    if (Taken && Command == std::string(1, wire::Enable_letter)) Drive_enabled_ = 1;
    if (Taken && (Command == std::string(1, wire::Disable_letter) ||
                  Command == std::string(1, wire::Reset_letter)))
        Drive_enabled_ = -1;
    if (Command == "s") {
        if (Taken) Note_values_stored();
        Show_note(Taken ? QStringLiteral("store command sent")
                        : QStringLiteral("store command not sent: not connected"));
    } else if (Command == "x" && Taken) {
        Note_values_forgotten();
    }
}
