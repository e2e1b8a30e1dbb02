/*
 * Sends monitor polls on a timer and turns the answering lines into rows. Run_until alternates
 * between pumping the session, whose lines reach the Take handler, and handling a due tick. The
 * two halves meet in Answered_, which a record sets and the tick reads before sending again.
 */
#include "cli/Poller.h"

#include "wire/Lines.h"

#include <algorithm>

namespace cli {

// Interval must be above zero, since Run_until adds it until the tick lies ahead: with 100 ms, a
// tick due at 300 and seen at 520 moves to 600.
Poller::Poller(Session& Link, std::chrono::milliseconds Interval)
    : Link_(Link), Interval_(Interval), Start_(Session::Clock::now()),
      Next_tick_(Start_ + Interval) {}

void Poller::Run_until(Session::Clock::time_point Until, const Record_handler& Record,
                       const Give_up_handler& Given_up, const Go_on_check& Go_on) {
    const Session::Line_handler Take = [&](const std::string& Line) {
        const TMonitor_record Decoded = Decode_monitor_record(Line);
        // Other lines are dropped and do not count as an answer.
        if (!Decoded.Is_record) return;
        const int32_t Enc_filtered = Enc_filter_.Take(Decoded.Enc_sample());
        const int32_t Step_filtered = Step_filter_.Take(Decoded.Step_sample());
        Taken Row;
        Row.Row = Monitor_row(Decoded, Step_filtered, Enc_filtered, Step_filter_.Samples);
        Row.Wall_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
        Row.Since_ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Session::Clock::now() - Start_)
                .count();
        ++Records_;
        Answered_ = true;
        if (Record) Record(Row);
    };
    for (;;) {
        if (Go_on && !Go_on()) return;
        Link_.Pump_until(std::min(Next_tick_, Until), Take);
        const auto Now = Session::Clock::now();
        // Checked before the tick, so a tick due at Until stays pending for a later call.
        if (Now >= Until) return;
        if (Now < Next_tick_) continue;
        // Not the poll nobody sent before the first.
        if (wire::Count_poll_miss(Answered_, Misses_) && Polls_ > 0) {
            ++Given_up_;
            if (Given_up) Given_up();
        }
        if (Answered_) {
            Link_.Send(wire::Monitor_poll);
            ++Polls_;
            wire::Note_poll_sent(Answered_, Misses_);
        }
        // A late tick is not made up for, as a timer's is not.
        while (Next_tick_ <= Now)
            Next_tick_ += Interval_;
    }
}

} // namespace cli
