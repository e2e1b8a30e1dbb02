#pragma once
// The procedures around the drive's lines that the window and the command-line
// program both run: the pace of the connect exchange and of an update, the
// wait for the drive's answer to a command, when an unanswered poll is given
// up, the firmware caption, and the order of an update's set commands. Both
// programs take their numbers and texts from here, so that a change made here
// changes both, and neither can drift from the other alone.
#include "wire/Lines.h"
#include "wire/Settings_file.h"

#include <cstddef>
#include <cstdint>
#include <deque>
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

// A line that answers a set command, or the update's empty line: a line of
// text that is no monitor record (the answer to a poll sent before the update
// may come during it). An empty line answers nothing; a line beginning with
// '?' is a refusal (Is_refusal).
bool Is_set_answer(std::string_view Clean);

// A drive that answers set commands may answer after the reply wait: its
// answer is then waited for, this much longer at most, before the next line
// goes out, so that each answer is matched to its own command. Silence beyond
// it means the command was not taken.
inline constexpr int32_t Answer_bound_ms = 1000;

// What the drive answered to a set command (Letter '#' for the flags).
struct TSet_reply {
    char Letter = 0;
    std::string Value; // as it was sent
    std::string Line;  // the answer, clean
    bool Refused = false;
    uint64_t Id = 0; // the number Expect gave the command
};

// The set commands whose answers are due, oldest first. The drive answers the
// lines in the order they reach it, so each answer (Is_set_answer) is the
// oldest due command's. The protocol promises no answer at all, so silence is
// no refusal; but a drive that has answered a set command or the update's
// empty line in this connection (Confirms) answers them, and its silence then
// means the command was not taken.
class TReply_wait {
public:
    // A set command went out (Letter '#': the flags); its answer is due.
    // Returns the number its answer will carry.
    uint64_t Expect(char Letter, std::string Value);
    // The update's empty line went out: an answer to it shows that the drive
    // answers; none is due, and a set command's answer is never taken for it.
    void Expect_empty_line_answer();
    // No answer is due any more (another kind of command went out, the port
    // closed).
    void Forget();
    // A new connection, perhaps to another drive: nothing due, nothing known.
    void New_connection();
    bool Waiting() const { return !Due_.empty(); }
    char Letter() const { return Due_.empty() ? 0 : Due_.front().Letter; }
    // The drive answered a set command or the update's empty line since the
    // connection began.
    bool Confirms() const { return Confirms_; }
    // The number of the last command Expect was told of (0: none yet).
    uint64_t Last_id() const { return Next_id_ - 1; }
    // A clean line from the drive: the oldest due command's answer, when one
    // is due and the line answers (Is_set_answer); it is due no more.
    std::optional<TSet_reply> Take(std::string_view Clean);

    // Answers this many commands behind at most: a drive that answers
    // nothing leaves them due, and older ones are no longer looked for.
    static constexpr std::size_t Due_kept = 16;

private:
    struct TDue {
        char Letter;
        std::string Value;
        uint64_t Id;
    };
    std::deque<TDue> Due_;
    bool Empty_line_due_ = false;
    bool Confirms_ = false;
    uint64_t Next_id_ = 1;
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
