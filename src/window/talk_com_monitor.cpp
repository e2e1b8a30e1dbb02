// Monitor polling: one poll outstanding at a time, given up after five ticks;
// the counters and the scope fed by each record taken (decoded in
// Monitor_record.cpp).
#include "window/talk_com.h"

#include "window/Reconnect.h"
#include "wire/Lines.h"
#include "wire/Monitor_record.h"
#include "wire/Procedures.h"

#include <algorithm>

void Tmain::Com_timerTimer(QObject* /*Sender*/) {
    Talk_state.In_poll_tick = true;
    Tenths_lab->setCaption(QString::number(Talk_state.Tick_count));
    // The give-up the command line's monitor counts too.
    wire::Count_poll_miss(Talk_state.Poll_answered, Talk_state.Poll_misses);
    if (Talk_state.Link_ready && !Talk_state.Poll_paused && Talk_state.Poll_answered &&
        !Dump_holds_polls()) {
        Talk_state.Reply_mode = 'm';
        ComPort1->SendString(wire::Monitor_poll);
        wire::Note_poll_sent(Talk_state.Poll_answered, Talk_state.Poll_misses);
    }
    Talk_state.In_poll_tick = false;
}

void Tmain::Start_scopeClick(QObject* /*Sender*/) {
    // While the device is away there is nothing to poll: the monitor starts
    // when the reconnect has brought it back.
    if (Reconnect->Start_after_return()) {
        Fwd_but->setEnabled(false); // as "Start" leaves them
        Rev_but->setEnabled(false);
        return;
    }
    Talk_state.Reply_mode = 'm';
    Talk_state.Poll_paused = false;
    Com_timer->setEnabled(true);
    Fwd_but->setEnabled(false);
    Rev_but->setEnabled(false);
}

void Tmain::StopClick(QObject* /*Sender*/) {
    Com_timer->setEnabled(false);
    Talk_state.Poll_paused = true;
    Fwd_but->setEnabled(true);
    Rev_but->setEnabled(true);
    Reconnect->Stop_after_return();
}

void Tmain::Timer_spdChange(QObject* /*Sender*/) {
    // The field shows what is typed until it is left, and then its range
    // takes it in; the poll timer takes that value at once, never one
    // outside the range (0 would stop polling, 5 would flood the drive).
    Com_timer->setInterval(
        std::clamp(Timer_spd->value(), Timer_spd->minValue(), Timer_spd->maxValue()));
}

void Tmain::set9600Click(QObject* /*Sender*/) {
    // The spin edit raises 20 to its minimum of 30; its change event applies it.
    Timer_spd->setValue(20);
    Com_timer->setInterval(Timer_spd->value());
}

void Tmain::Handle_monitor_record(const std::string& Line) {
    if (Talk_state.Poll_paused) return;
    const TMonitor_record Record = Decode_monitor_record(Line);
    if (!Record.Is_record) return;

    Talk_state.Enc_hist[2] = Record.Enc_sample();
    Encoder_cnt_lab->setCaption(QString::number(Talk_state.Enc_val));
    Talk_state.Step_hist[2] = Record.Step_sample();
    // The labels show the values the filter left for the record before this one.
    Step_cnt_lab->setCaption(QString::number(Talk_state.Step_val));
    Error_cap->setCaption(QString::number(Talk_state.Step_val - Talk_state.Enc_val));

    Filter_sample();
    ++Filter_samples;

    if (Record.Voltage) {
        Talk_state.Volt_val = *Record.Voltage;
        Volt_lab->setCaption(QString::number(Talk_state.Volt_val));
    }

    // The record as decoded here and the counts just drawn: the recording
    // reads nothing again.
    Note_monitor_record(Record, Talk_state.Step_val, Talk_state.Enc_val);
    Show_connected();
    // The answer to a poll sent before "Read Drive" must not turn polling
    // back on while the dump is awaited.
    if (!Dump_holds_polls()) Com_timer->setEnabled(true);
    Talk_state.Poll_answered = true;
}
