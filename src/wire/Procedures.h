#pragma once
// The procedures around the drive's lines that the window and the command-line
// program both run: the pace of the connect exchange and of an update, the
// wait for the drive's answer to a command, when an unanswered poll is given
// up, the firmware caption, and the order of an update's set commands. Both
// programs take their numbers and texts from here, so that a change made here
// changes both, and neither can drift from the other alone.
#include "wire/Lines.h"
#include "wire/Settings_file.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wire {

// ---- pacing ----

// The clock every paced wait counts: the window's Clock ticks every 100 ms.
inline constexpr int32_t Tick_ms = 100;

// A paced wait of bound N ends once the tick count has passed N: after N+1
// ticks counted from its start.
constexpr int32_t Ticks_of_wait(int32_t Bound) {
    return Bound + 1;
}

// One step of a paced exchange: a line sent (none when Line is empty), then a
// paced wait of bound Wait. A step that asks for the version has the intake
// take the drive's answers as the version reply from just before its line.
struct TPaced_step {
    std::string Line;
    int32_t Wait = 0;
    bool Asks_version = false;
};

// "Connect": a wait after the port has opened, the wake line twice and the
// version query, each followed by its wait (22 ticks in all).
const std::vector<TPaced_step>& Connect_exchange();

// "Read Drive": the wait before the dump request.
inline constexpr int32_t Dump_request_wait = 2;
// "Update Drive": the waits before its empty line, after it, and after the
// configuration flags.
inline constexpr int32_t Update_wait = 4;
// The reply wait: after each set command and each action, the drive's answer
// to it comes within this wait (3 ticks).
inline constexpr int32_t Reply_wait = 2;

// ---- the drive's answer to a set command ----

// How long a drive that answers its commands may take: an answer not come by
// the end of a command's reply wait is waited for until this long after the
// command went out, so that a slow drive's answer is taken as its own
// command's, not as the next one's. Longer silence is no answer.
inline constexpr int32_t Answer_bound_ms = 1000;

// What the drive answered to a set command (Letter '#' for the flags).
struct TSet_reply {
    char Letter = 0;
    std::string Value; // as it was sent
    std::string Line;  // the answer, clean
    bool Refused = false;
};

// The set command whose answer is due: the first line of text the drive sends
// after it answers it, a line that begins with '?' refusing it (Is_refusal).
// An empty line answers nothing. The protocol promises no answer at all, so
// silence is no refusal.
class TReply_wait {
public:
    // A set command went out (Letter '#': the flags); its answer is due.
    void Expect(char Letter, std::string Value);
    // No answer is due any more (another command went out, the port closed).
    void Forget() { Letter_ = 0; }
    bool Waiting() const { return Letter_ != 0; }
    char Letter() const { return Letter_; }
    // A clean line from the drive: the answer, when one is due and the line
    // holds text; no answer is due after it.
    std::optional<TSet_reply> Take(std::string_view Clean);

private:
    char Letter_ = 0;
    std::string Value_;
};

// ---- monitor polling ----

// One poll outstanding at a time; one left unanswered for this many ticks of
// the poll timer is given up, and the next poll goes out on that tick.
inline constexpr int32_t Poll_give_up = 5;

// A poll timer's tick counts a miss of the outstanding poll (none when the
// last one was answered) and gives the poll up at the fifth. True when this
// tick gave it up: Answered is then true.
inline bool Count_poll_miss(bool& Answered, int32_t& Misses) {
    if (Answered) return false;
    if (++Misses < Poll_give_up) return false;
    Answered = true;
    return true;
}

// A poll has gone out: it is outstanding, with no miss yet.
inline void Note_poll_sent(bool& Answered, int32_t& Misses) {
    Misses = 0;
    Answered = false;
}

// ---- the firmware caption ----

// A version reply is a line of at least this many characters; shorter lines
// are only logged.
inline constexpr std::size_t Version_reply_min = 2;
inline constexpr std::string_view Firmware_prefix = "Dunex Firmware ";
// The characters of the reply the caption blanks, from its first.
inline constexpr std::size_t Version_blanked = 3;

// The caption a version reply gives: the prefix, then the line with its first
// three characters blanked. Empty for a line too short to be a reply.
std::string Firmware_caption(std::string_view Line);

// What a settings file notes of a caption: the blanks collapsed to one and
// none at either end; the bytes read as the window shows them (Latin-1), in
// UTF-8. Empty when the caption holds nothing but blanks.
std::string Firmware_note(std::string_view Caption);

// ---- an update's set commands ----

// One set command of an update: its letter, the value and the setting's name
// in a settings file.
struct TSet_value {
    char Letter;
    int32_t Value;
    const char* Setting;
};

// What "Load settings" then "Update Drive" send after a read of Drive: the set
// commands of File's values that differ from Drive's, in the order of
// Settings_values, the order in which loading a file marks them in the window.
std::vector<TSet_value> Plan_update(const TSettings& Drive, const TSettings& File);

// "Update Drive" as paced steps: a wait, the empty line, each set command with
// its reply wait, the configuration flags and a last wait.
std::vector<TPaced_step> Update_exchange(const std::vector<TSet_value>& Sets,
                                         const std::string& Config_bits);

} // namespace wire
