#pragma once
// The monitor's polling as "Start" runs it, for every command that polls: a
// poll goes out on a tick of the poll timer that finds the last one answered;
// one left unanswered for five ticks is given up, and the next goes out on
// that tick; a late tick is not made up for. Each record taken is decoded and
// put through the scope's spike filter into the recording's row.
#include "cli/Session.h"
#include "wire/Monitor_csv.h"
#include "wire/Monitor_record.h"
#include "wire/Procedures.h"

#include <chrono>
#include <cstdint>
#include <functional>

namespace cli {

class Poller {
public:
    struct Taken {
        TMonitor_row Row;
        int64_t Wall_ms = 0;  // when it was taken, ms since 1970 (UTC)
        int64_t Since_ms = 0; // ms since the poller began (monotonic)
    };
    using Record_handler = std::function<void(const Taken&)>;
    using Give_up_handler = std::function<void()>;
    // Asked at every turn (at least once a tick): false ends the run.
    using Go_on_check = std::function<bool()>;

    // Begins now: the first poll waits for the give-up of the poll nobody sent.
    Poller(Session& Link, std::chrono::milliseconds Interval);

    // Polls until Until, until Go_on says no, or until the session throws (a
    // stop, the port lost). May be called again to go on where it ended; a
    // tick missed meanwhile is not made up for.
    void Run_until(Session::Clock::time_point Until, const Record_handler& Record,
                   const Give_up_handler& Given_up = {}, const Go_on_check& Go_on = {});

    int64_t Polls() const { return Polls_; }
    int64_t Records() const { return Records_; }
    int64_t Given_up() const { return Given_up_; }

private:
    Session& Link_;
    const std::chrono::milliseconds Interval_;
    const Session::Clock::time_point Start_;
    Session::Clock::time_point Next_tick_;
    bool Answered_ = false;
    int32_t Misses_ = 0;
    int64_t Polls_ = 0, Records_ = 0, Given_up_ = 0;
    TSpike_filter Step_filter_, Enc_filter_;
};

} // namespace cli
