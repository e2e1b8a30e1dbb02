#pragma once
// A sweep of one setting that shapes the drive's response. For each value: the value sent
// as "Update Drive" sends it, then a step test (pairs of jogs, forward then back, each let
// settle, every record kept) and the figures of its moves. At the end the value the drive
// held before is sent back and checked by a read, also when the sweep ended early. Nothing
// is ever stored in the drive: no store command goes out, whatever happens.
//
// The window's "Tuning assistant..." and the command line's `tune` both run it, each
// through its own way to the drive (Drive). Plain C++; no Qt.
#include "recording/Moves.h"
#include "recording/Recording.h"
#include "recording/Writer.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tuning {

// A setting a sweep may vary: one that shapes how the drive answers a move.
struct Setting {
    const char* name;    // as a settings file names it
    const char* caption; // as a sentence names it
    char letter;         // of its set command
    int32_t min, max;    // its control's range
};
// Correction speed and threshold. The error limit and the time allowed decide when the
// drive faults, the currents what it can hold: none of them shapes a response.
inline constexpr Setting settings[] = {
    {"correction_speed", "correction speed", 'l', 150, 600},
    {"threshold", "threshold", 't', 0, 200},
};
const Setting* findSetting(std::string_view name);

// The monitor's poll interval in a step test: the fastest the window's control allows.
inline constexpr std::chrono::milliseconds pollInterval{30};

inline constexpr size_t minValues = 2, maxValues = 8;
inline constexpr int minPairs = 1, maxPairs = 10, defaultPairs = 3;
inline constexpr int64_t defaultBand = 5;

// What a sweep does: the setting, its values in the order they go out, the pairs of jogs
// per value and the band (counts) within which a move has settled.
struct Plan {
    const Setting* setting = nullptr;
    std::vector<int32_t> values;
    int pairs = defaultPairs;
    int64_t band = defaultBand;
};
// Why the plan cannot run, in words; empty when it can.
std::string planProblem(const Plan& plan);
// "150,300,450": the values, or nullopt with why.
std::optional<std::vector<int32_t>> parseValues(std::string_view text, std::string& why);

// What must hold before any motion.
struct Readiness {
    bool connected = false;
    bool settingsRead = false;  // the drive's settings read in this connection
    bool nothingPending = true; // no edit waits to be sent: the drive holds what is shown
    // Known enabled or not; unknown where nothing says so before the first jog (the
    // command line), whose refusal then ends the test before any motion.
    std::optional<bool> enabled;
    bool closedLoop = false; // the flags read say the loop is closed
    bool confirmed = false;  // the axis may turn by one jog's travel each way
};
// Every reason not to start, in the order checked; empty when the test may start.
std::vector<std::string> refusals(const Readiness& ready);

// What the drive made of a line.
struct Answer {
    enum Kind { Taken, Refused, Silent, Lost };
    Kind kind = Silent;
    std::string line; // its words, for a refusal
};
// The answer in words: "refused: ?range 150-600", "did not answer", "the port was lost".
std::string answerText(const Answer& answer);

// What a sweep needs of a connected drive, each program carrying it out its own way.
class Drive {
public:
    virtual ~Drive() = default;
    // The value sent as "Update Drive" sends it: Taken only when the drive took it.
    virtual Answer set(char letter, int32_t value) = 0;
    // One jog letter slipped in between two polls of the monitor; the drive's answer.
    virtual Answer jog(char letter) = 0;
    // The records the monitor takes (at its fastest poll interval) until `until`, or
    // fewer when the operator stops; each stamped on the sweep's clock (its ms since
    // began()). False when the port is lost.
    virtual bool take(std::chrono::steady_clock::time_point until,
                      std::vector<recording::Row>& rows) = 0;
    // The value the drive holds, read back as "Read Drive" reads it; nullopt with why.
    virtual std::optional<int32_t> read(char letter, std::string& why) = 0;
    // The operator asked to stop (Stop, Escape, Ctrl-C).
    virtual bool stopRequested() = 0;
    // When the sweep's clock began: records are stamped with their ms since then.
    virtual std::chrono::steady_clock::time_point began() const = 0;
    // The sweep's clock (a test's drive brings its own).
    virtual std::chrono::steady_clock::time_point now() const {
        return std::chrono::steady_clock::now();
    }
};

// The step test of one value: its records (on the sweep's clock) and its moves.
struct ValueRun {
    int32_t value = 0;
    std::vector<recording::Row> rows;
    recording::Recording recording; // the rows as samples, with their gaps
    recording::Analysis analysis;
    recording::MoveFigures figures;
};

// Each step as it happens, for a progress line or a window.
class Progress {
public:
    virtual ~Progress() = default;
    virtual void valueBegins(size_t /*index*/, int32_t /*value*/) {}
    virtual void record(size_t /*index*/, const recording::Row& /*row*/) {}
    virtual void valueDone(size_t /*index*/, const ValueRun& /*run*/) {}
    virtual void note(const std::string& /*text*/) {}
};

enum class End {
    Done,
    Stopped,  // by the operator
    Refused,  // the drive refused a value or a jog, or the axis moved by itself
    Faulted,  // a following error beyond the drive's error limit, as the drive faults on it
    Lost,     // the port
    NoMotion, // a jog moved nothing, or a move never came to rest
};
const char* endName(End end); // "done", "stopped", ...

struct Recommendation {
    int32_t value = 0;
    std::string reason;
};

struct Result {
    Plan plan;
    int32_t oldValue = 0;
    int32_t errorLimit = 0;
    std::vector<ValueRun> runs; // the values tested, a value cut short by the end included
    End end = End::Done;
    std::string why; // why it ended early, in words
    bool restored = false;
    std::string restoreNote;                      // the old value back (and read back), or why not
    std::optional<Recommendation> recommendation; // a whole sweep's only
    std::string noRecommendation;                 // why there is none
    double seconds = 0;                           // how long the sweep took
};

// The waits of a step test. A jog has begun when the step count moves; it has ended and
// settled for the figures once the count has stood still for `rest`.
struct Timing {
    // Before anything is sent, the monitor watches the axis this long: steps counted
    // without a jog (a controller on the step input) would move it beside the test.
    std::chrono::milliseconds still{1000};
    // Records before the first jog, so that its move is seen to leave a standstill.
    std::chrono::milliseconds before{400};
    std::chrono::milliseconds rest{1500};
    std::chrono::milliseconds noMotion{4000}; // after a jog with no step counted: it ends
    std::chrono::milliseconds moveLimit{30000};
    std::chrono::milliseconds slice{100}; // how often the conditions are looked at
};

// The drive's error limit and time allowed: the records show a fault as the drive decides one
// (the error beyond the limit for longer than the time allowed), and the test ends there; an
// error beyond twice the limit in two records in a row ends it at once (the loop runs away).
struct Limits {
    int32_t errorLimit = 0;
    int32_t timeAllowedMs = 0;
};

// Runs the sweep: oldValue is the value the drive holds now (read in this connection).
Result sweep(Drive& drive, const Plan& plan, int32_t oldValue, Limits limits,
             Progress* progress = nullptr, const Timing& timing = {});

// The value a whole sweep recommends and why: the shortest median settling; of values that
// settle alike within the records' resolution one with a median peak error, or else an
// overshoot, more than a count lower. None when the sweep ended early or no value's moves
// settled.
std::optional<Recommendation> recommend(const Result& result, std::string& whyNone);

} // namespace tuning
