// The text a tuning becomes and reads back from, what a person's edits may
// hold, and the refusals of bad text. No Qt: these also run as a Windows program.
#include "support/settings_cases.h"
#include "wire/Settings_file.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace settings_cases;

TEST(SettingsText, ReadsBackWhatItWroteWithNotesMadeSafe) {
    TSettings_notes notes;
    notes.Saved_at = "2026-12-16T04:01:22+01:00";
    notes.Port = "/dev/tty\nUSB0\x7F";
    // A drive's reply: long, with a multi-byte character across the cut and a stray byte.
    notes.Firmware = "FW \xFF" + std::string(180, 'v');
    for (int i = 0; i < 20; ++i)
        notes.Firmware += "\xC3\xA9"; // é
    const TSettings in = unlikely();
    const std::string text = Format_settings(in, notes);

    EXPECT_EQ(text.rfind("tavro-zedi-settings 1\n", 0), 0u) << text;
    EXPECT_NE(text.find("\nthreshold = 200\n"), std::string::npos);
    EXPECT_NE(text.find("\nerror_limit = -2147483648\n"), std::string::npos);
    EXPECT_NE(text.find("\nclosed_loop_off = 0\n"), std::string::npos);
    EXPECT_NE(text.find("\n# Saved: 2026-12-16T04:01:22+01:00\n"), std::string::npos);
    EXPECT_NE(text.find("\n# Port: /dev/tty?USB0?\n"), std::string::npos) << text;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), Settings_max_line) << line;

    TSettings out;
    TSettings_error error;
    ASSERT_TRUE(Parse_settings(text, out, error)) << error.Line << ": " << error.Reason;
    EXPECT_EQ(out, in);
}

TEST(SettingsText, TakesWhatAPersonsEditorLeaves) {
    // A byte order mark, CR LF, tabs, blank lines, comments after values,
    // another order, signs and leading zeros, UTF-8 in comments, a line of
    // exactly the longest length, no line end at the end.
    const std::string text = "\xEF\xBB\xBFtavro-zedi-settings  001 \r\n"
                             "\r\n"
                             "# Gr\xC3\xBC\xC3\x9F"
                             "e, 25 \xC2\xB0"
                             "C, \xE6\x97\xA5\xF0\x9F\x99\x82\r\n"
                             "\tidle_reduction=0\r\n"
                             "threshold = 0   # was 12\r\n"
                             "correction_speed\t=\t600\r\n"
                             "current_code = +1\r\n"
                             "idle_code = 03\r\n"
                             "error_limit = 2147483647\r\n"
                             "time_allowed_ms = -2147483648\r\n"
                             "#" +
                             std::string(199, '-') +
                             "\r\n"
                             "use_config_jumpers = 1\r\n"
                             "closed_loop_off = 0\r\n"
                             "step_1000_per_turn = 0\r\n"
                             "step_500_per_turn = 1\r\n"
                             "encoder_1000_line = 1\r\n"
                             "reverse_encoder_wires = 0\r\n"
                             "reverse_direction_line = 1";
    TSettings out;
    TSettings_error error;
    ASSERT_TRUE(Parse_settings(text, out, error)) << error.Line << ": " << error.Reason;
    TSettings expected;
    expected.Threshold = 0;
    expected.Correction_speed = 600;
    expected.Current_code = 1;
    expected.Idle_code = 3;
    expected.Error_limit = INT32_MAX;
    expected.Time_allowed = INT32_MIN;
    expected.Config_bits = "10011010";
    EXPECT_EQ(out, expected);
}

TEST(SettingsText, TakesWellFormedUtf8AndRefusesEveryOtherSequence) {
    // Each lead byte's own range for the byte after it, at its ends: what lies beyond is an
    // overlong form, a surrogate or past U+10FFFF.
    const struct {
        const char* name;
        std::string bytes;
        bool taken;
    } sequences[] = {
        {"TwoBytesLeast", "\xC2\x80", true},
        {"TwoBytesMost", "\xDF\xBF", true},
        {"TwoBytesOverlong", "\xC1\xBF", false},
        {"ThreeBytesLeastAfterE0", "\xE0\xA0\x80", true},
        {"ThreeBytesOverlongAfterE0", "\xE0\x9F\xBF", false},
        {"ThreeBytesOverlongNul", "\xE0\x80\x80", false},
        {"ThreeBytesMostBeforeSurrogates", "\xED\x9F\xBF", true},
        {"SurrogateLeast", "\xED\xA0\x80", false},
        {"SurrogateMost", "\xED\xBF\xBF", false},
        {"ThreeBytesMost", "\xEF\xBF\xBF", true},
        {"FourBytesLeastAfterF0", "\xF0\x90\x80\x80", true},
        {"FourBytesOverlongAfterF0", "\xF0\x8F\xBF\xBF", false},
        {"FourBytesMost", "\xF4\x8F\xBF\xBF", true},
        {"BeyondU10FFFF", "\xF4\x90\x80\x80", false},
        {"LeadByteF5", "\xF5\x80\x80\x80", false},
        {"StrayContinuation", "\x80", false},
        {"CutShort", "\xE6\x97", false},
    };
    for (const auto& s : sequences) {
        SCOPED_TRACE(s.name);
        TSettings out = unlikely();
        TSettings_error error;
        const bool read =
            Parse_settings(replaced("# a tuning", "# a " + s.bytes + " tuning"), out, error);
        EXPECT_EQ(read, s.taken) << error.Reason;
        if (!s.taken) {
            EXPECT_EQ(error.Line, 2);
            EXPECT_EQ(error.Reason, "not UTF-8 text");
        }
    }
}

TEST(SettingsText, RefusesEveryBadTextWithItsLineAndReasonAndChangesNothing) {
    for (const Bad& bad : badFiles()) {
        TSettings out = unlikely();
        TSettings_error error;
        EXPECT_FALSE(Parse_settings(bad.text, out, error)) << bad.what;
        EXPECT_EQ(error.Line, bad.line) << bad.what << ": " << error.Reason;
        EXPECT_NE(error.Reason.find(bad.reason), std::string::npos)
            << bad.what << ": \"" << error.Reason << "\" lacks \"" << bad.reason << "\"";
        EXPECT_EQ(out, unlikely()) << bad.what;
    }
}

} // namespace
