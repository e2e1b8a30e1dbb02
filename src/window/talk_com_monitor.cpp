// Monitor polling: one poll outstanding at a time, given up after five ticks;
// decoding of the monitor record and the counters it feeds.
#include "window/talk_com.h"

#include <cmath>

namespace {

// Set by Digit_value when a character of a four-digit field is not a digit.
bool Field_bad = false;

// The four characters of a field starting at Start; a character past the
// end of the line is NUL, which is no digit, so such a field is undecodable.
std::string Field_text(const std::string& Line, size_t Start) {
    std::string Text(4, '\0');
    for (size_t I = 0; I < 4; ++I) {
        if (Start + I < Line.size()) Text[I] = Line[Start + I];
    }
    return Text;
}

} // namespace

void Tmain::Com_timerTimer(QObject* /*Sender*/) {
    Talk_state.In_poll_tick = true;
    Tenths_lab->setCaption(QString::number(Talk_state.Tick_count));
    if (!Talk_state.Poll_answered) {
        ++Talk_state.Poll_misses;
        if (Talk_state.Poll_misses > 4) Talk_state.Poll_answered = true; // give the poll up
    }
    if (Talk_state.Link_ready && !Talk_state.Poll_paused && Talk_state.Poll_answered &&
        !Dump_holds_polls()) {
        Talk_state.Reply_mode = 'm';
        ComPort1->SendString("m\r");
        Talk_state.Poll_misses = 0;
        Talk_state.Poll_answered = false;
    }
    Talk_state.In_poll_tick = false;
}

void Tmain::Start_scopeClick(QObject* /*Sender*/) {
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
}

void Tmain::Timer_spdChange(QObject* /*Sender*/) {
    Com_timer->setInterval(Timer_spd->value());
}

void Tmain::set9600Click(QObject* /*Sender*/) {
    // The spin edit raises 20 to its minimum of 30; its change event applies it.
    Timer_spd->setValue(20);
    Com_timer->setInterval(Timer_spd->value());
}

int32_t Tmain::Digit_value(char C) {
    if (C >= '0' && C <= '9') return C - '0';
    Field_bad = true;
    return 0;
}

double Tmain::Decode_field(const std::string& Text) {
    Field_bad = false;
    const int32_t Sum = Digit_value(Text[0]) * 1000 + Digit_value(Text[1]) * 100 +
                        Digit_value(Text[2]) * 10 + Digit_value(Text[3]);
    return Field_bad ? double(Field_error) : double(Sum);
}

void Tmain::Handle_monitor_record(const std::string& Line) {
    if (Line.size() <= 8 || Talk_state.Poll_paused || Line[2] != 'm') return;

    auto Sample = [this](const std::string& Text) {
        const int32_t Value = static_cast<int32_t>(std::nearbyint(Decode_field(Text)));
        return Value == Field_error ? 0 : Value;
    };

    Talk_state.Enc_hist[2] = Sample(Field_text(Line, 3));
    Encoder_cnt_lab->setCaption(QString::number(Talk_state.Enc_val));

    // Without the comma the step field is the encoder field again.
    const size_t Step_start = Line[7] == ',' ? 8 : 3;
    Talk_state.Step_hist[2] = Sample(Field_text(Line, Step_start));
    // The labels show the values the filter left for the record before this one.
    Step_cnt_lab->setCaption(QString::number(Talk_state.Step_val));
    Error_cap->setCaption(QString::number(Talk_state.Step_val - Talk_state.Enc_val));

    Filter_sample();

    // A 'v' at index 21 wins over one at index 20.
    size_t Volt_start = 0;
    if (Line.size() > 21 && Line[21] == 'v')
        Volt_start = 22;
    else if (Line.size() > 20 && Line[20] == 'v')
        Volt_start = 21;
    if (Volt_start != 0) {
        const double Volt = Decode_field(Field_text(Line, Volt_start));
        if (Volt != double(Field_error)) {
            Talk_state.Volt_val = static_cast<int32_t>(Volt);
            Volt_lab->setCaption(QString::number(Talk_state.Volt_val));
        }
    }

    Note_monitor_record(Line);
    Show_connected();
    // The answer to a poll sent before "Read Drive" must not turn polling
    // back on while the dump is awaited.
    if (!Dump_holds_polls()) Com_timer->setEnabled(true);
    Talk_state.Poll_answered = true;
}
