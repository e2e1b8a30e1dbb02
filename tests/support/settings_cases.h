/*
 * Builds settings texts in memory from one well-formed text: most bad ones come from it by
 * swapping a piece, adding a line at the end or changing its line ends, and the rest are short
 * texts written out. A bad text travels with the line and the wording a reader should report for
 * it, so a line added to or taken from the good text shifts the numbers throughout the table.
 * Beside the texts stands one tuning as a TSettings value, for tests that need settings no default
 * could be mistaken for.
 */
#pragma once
// Settings texts shared by the reader's tests and the window's: one good file
// with known line numbers and the table of bad ones (no Qt: the reader's tests
// also run as a Windows program).
#include "wire/Settings_file.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace settings_cases {

// Line numbers: the format line is 1, the threshold 3, the flags 9 to 16.
inline const std::string good = "tavro-zedi-settings 1\n"
                                "# a tuning\n"
                                "threshold = 10\n"
                                "correction_speed = 400\n"
                                "current_code = 4\n"
                                "idle_code = 2\n"
                                "error_limit = 30\n"
                                "time_allowed_ms = 400\n"
                                "use_config_jumpers = 0\n"
                                "closed_loop_off = 1\n"
                                "step_1000_per_turn = 1\n"
                                "step_500_per_turn = 0\n"
                                "encoder_1000_line = 0\n"
                                "reverse_encoder_wires = 0\n"
                                "reverse_direction_line = 0\n"
                                "idle_reduction = 1\n";

inline std::string replaced(const std::string& from, const std::string& to,
                            std::string text = good) {
    // A search text that no longer occurs in the good file must not yield that file unchanged,
    // since a valid file would then pose as a bad one; the text returned instead names the piece
    // that was not found.
    const size_t at = text.find(from);
    if (at == std::string::npos) return "(test error: " + from + " not found)";
    return text.replace(at, from.size(), to);
}

// One text that must be refused. Some entries give only a piece of the message, such as "not a
// settings file", so the reason is to be looked for inside the reported one, not compared for
// equality.
struct Bad {
    const char* what;
    // A std::string and not a C string, because two of the texts hold NUL bytes and would end
    // early as one.
    std::string text;
    int line; // 0: the file as a whole
    std::string reason;
};

inline std::vector<Bad> badFiles() {
    // The # and 200 letters make 201 bytes before the line end, one more than the 200 the message
    // allows.
    const std::string longComment = "#" + std::string(200, 'x') + "\n";
    std::string oversized = good;
    // Adds comment lines of 103 bytes until the size first passes 65536, so the text ends at most
    // 103 bytes over. Each added line is a valid comment well under 200 bytes, which leaves the
    // size as the only thing to refuse.
    while (oversized.size() <= 64 * 1024)
        oversized += "# " + std::string(100, 'c') + "\n";
    std::string crOnly = good;
    std::replace(crOnly.begin(), crOnly.end(), '\n', '\r');
    // Numbers out of range mostly lie one step beyond a limit, such as 149 and 601 for 150 to 600,
    // to catch a comparison that is off by one. The two texts with NUL bytes pass their length, 11
    // and 16, because a string made from a bare literal would stop at the first NUL.
    return {
        {"empty", "", 0, "the file is empty"},
        {"only a byte order mark", "\xEF\xBB\xBF", 0, "the file is empty"},
        {"no format line", good.substr(good.find('\n') + 1), 1,
         "not a settings file: the first line must read \"tavro-zedi-settings 1\""},
        {"a comment before the format line", "# mine\n" + good, 1, "not a settings file"},
        {"another format's name", replaced("tavro-zedi-settings 1", "tavro-zedi-settingsx 1"), 1,
         "not a settings file"},
        {"no version", replaced("tavro-zedi-settings 1", "tavro-zedi-settings"), 1,
         "not a settings file"},
        {"version 0", replaced("tavro-zedi-settings 1", "tavro-zedi-settings 0"), 1,
         "unsupported format version 0 (this program reads 1)"},
        {"version 1.0", replaced("tavro-zedi-settings 1", "tavro-zedi-settings 1.0"), 1,
         "unsupported format version 1.0 (this program reads 1)"},
        {"signed version", replaced("tavro-zedi-settings 1", "tavro-zedi-settings +1"), 1,
         "unsupported format version +1 (this program reads 1)"},
        {"newer version", replaced("tavro-zedi-settings 1", "tavro-zedi-settings 2"), 1,
         "written in format version 2, newer than this program reads (1)"},
        {"unknown setting", good + "speed = 3\n", 17, "unknown setting \"speed\""},
        {"a name in capitals", replaced("threshold", "Threshold"), 3,
         "unknown setting \"Threshold\""},
        {"a setting twice", good + "threshold = 12\n", 17,
         "\"threshold\" is set twice (first on line 3)"},
        {"no equals sign", replaced("threshold = 10", "threshold 10"), 3,
         "expected a setting as name = value"},
        {"no name", replaced("threshold = 10", "= 10"), 3, "expected a setting as name = value"},
        {"no value", replaced("threshold = 10", "threshold ="), 3, "\"threshold\" has no value"},
        {"a fraction", replaced("threshold = 10", "threshold = 1.5"), 3,
         "\"threshold\" needs a whole number, not \"1.5\""},
        {"hexadecimal", replaced("error_limit = 30", "error_limit = 0x1E"), 7,
         "\"error_limit\" needs a whole number, not \"0x1E\""},
        {"two numbers", replaced("threshold = 10", "threshold = 10 20"), 3,
         "needs a whole number, not \"10 20\""},
        {"threshold above its range", replaced("threshold = 10", "threshold = 201"), 3,
         "\"threshold\" = 201 lies outside its range 0 to 200"},
        {"threshold below its range", replaced("threshold = 10", "threshold = -1"), 3,
         "\"threshold\" = -1 lies outside its range 0 to 200"},
        {"correction speed below", replaced("correction_speed = 400", "correction_speed = 149"), 4,
         "lies outside its range 150 to 600"},
        {"correction speed above", replaced("correction_speed = 400", "correction_speed = 601"), 4,
         "lies outside its range 150 to 600"},
        {"current code 0", replaced("current_code = 4", "current_code = 0"), 5,
         "lies outside its range 1 to 7"},
        {"current code 8", replaced("current_code = 4", "current_code = 8"), 5,
         "lies outside its range 1 to 7"},
        {"idle code 4", replaced("idle_code = 2", "idle_code = 4"), 6,
         "lies outside its range 1 to 3"},
        {"error limit past 32 bits", replaced("error_limit = 30", "error_limit = 2147483648"), 7,
         "\"error_limit\" = 2147483648 lies outside its range -2147483648 to 2147483647"},
        {"time allowed under 32 bits",
         replaced("time_allowed_ms = 400", "time_allowed_ms = -2147483649"), 8,
         "lies outside its range -2147483648 to 2147483647"},
        {"thirty digits",
         replaced("error_limit = 30", "error_limit = 123456789012345678901234567890"), 7,
         "= 123456789012345678901234567890 lies outside its range"},
        {"a flag of 2", replaced("idle_reduction = 1", "idle_reduction = 2"), 16,
         "\"idle_reduction\" must be 0 or 1, not 2"},
        {"a setting missing", replaced("idle_code = 2\n", ""), 0, "settings missing: idle_code"},
        {"everything missing", "tavro-zedi-settings 1\n", 0,
         "settings missing: threshold, correction_speed, current_code, idle_code, error_limit, "
         "time_allowed_ms, use_config_jumpers, closed_loop_off, step_1000_per_turn, "
         "step_500_per_turn, encoder_1000_line, reverse_encoder_wires, reverse_direction_line, "
         "idle_reduction"},
        {"two step resolutions", replaced("step_500_per_turn = 0", "step_500_per_turn = 1"), 12,
         "step_1000_per_turn and step_500_per_turn are both 1"},
        {"a line too long", good + longComment, 17, "longer than 200 bytes"},
        {"a NUL byte", replaced("# a tuning", std::string("# a tu\0ning", 11)), 2,
         "holds the control character 0x00: not a text file"},
        {"a lone carriage return", replaced("# a tuning", "# a\rtuning"), 2, "mixed line ends"},
        {"CR line ends", crOnly, 0, "line ends are CR only (use LF or CR LF)"},
        {"CR and LF line ends", replaced("\r", "\n", crOnly), 2, "mixed line ends"},
        {"LF and CR line ends", replaced("threshold = 10\n", "threshold = 10\r"), 3,
         "mixed line ends"},
        {"a DEL byte", replaced("# a tuning", "# a\x7Ftuning"), 2,
         "holds the control character 0x7F"},
        {"Latin-1, not UTF-8", replaced("# a tuning", "# caf\xE9"), 2, "not UTF-8 text"},
        {"an overlong UTF-8 form", replaced("# a tuning", "# \xC0\xAF"), 2, "not UTF-8 text"},
        {"a UTF-8 surrogate", replaced("# a tuning", "# \xED\xA0\x80"), 2, "not UTF-8 text"},
        {"a picture", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), 1, "not UTF-8 text"},
        {"larger than 64 KiB", oversized, 0, "larger than 64 KiB: not a settings file"},
    };
}

// A tuning far from every default, at the ends of the ranges.
inline TSettings unlikely() {
    TSettings s;
    // This and the next five values sit on the very limits the table of bad files names, upper or
    // lower, so they must be accepted where one step further is refused.
    s.Threshold = 200;
    s.Correction_speed = 150;
    s.Current_code = 7;
    s.Idle_code = 1;
    s.Error_limit = INT32_MIN;
    s.Time_allowed = INT32_MAX;
    // Ones and zeros are mixed, so code that sets or clears all flags alike cannot give the same
    // string.
    s.Config_bits = "10011110";
    return s;
}

} // namespace settings_cases
