#pragma once
// Settings files: a tuning kept as plain UTF-8 text that a person can read,
// edit and diff. The text is apart from the window and from any file so that
// the window, the command-line program and the fuzzer share one reading of it.
//
//   tavro-zedi-settings 1          the format and its version, always line 1
//   # a comment                    comments and blank lines anywhere after it
//   threshold = 10                 one setting per line: name = whole number
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The first line of a settings file is this name, a blank and the version.
inline constexpr std::string_view Settings_format_name = "tavro-zedi-settings";
constexpr int32_t Settings_format_version = 1;

// A settings file is a few hundred bytes; anything far beyond is not one, and
// a bound keeps a wrong pick (a log, an image) from being read whole.
constexpr size_t Settings_max_line = 200; // bytes, without the line end
constexpr size_t Settings_max_size = 64 * 1024;

// A tuning as a file holds it: the values "Update Drive" sends, and the idle
// code, which it does not send.
struct TSettings {
    int32_t Threshold = 0;                // TR_spin, set command 't'
    int32_t Correction_speed = 0;         // LP_spin, 'l'
    int32_t Current_code = 0;             // CU, 'c'
    int32_t Idle_code = 0;                // ID
    int32_t Error_limit = 0;              // EL, 'e'
    int32_t Time_allowed = 0;             // TL, 'q'
    std::string Config_bits = "00000000"; // as sent after "#[", flag 0 first

    bool operator==(const TSettings&) const = default;
};

// One numeric setting: its name in the file, the range of its control and the
// letter of its set command (0: it has none).
struct TSetting_value {
    const char* Name;
    int64_t Min;
    int64_t Max;
    int32_t TSettings::*Field;
    char Letter;
};

// In the order a file lists them, which is the order of a parameter dump and
// the order in which loading a file marks them pending in the window: so also
// the order of an update's set commands after a load, in both programs.
inline constexpr TSetting_value Settings_values[] = {
    {"threshold", 0, 200, &TSettings::Threshold, 't'},
    {"correction_speed", 150, 600, &TSettings::Correction_speed, 'l'},
    {"current_code", 1, 7, &TSettings::Current_code, 'c'},
    {"idle_code", 1, 3, &TSettings::Idle_code, 0},
    {"error_limit", INT32_MIN, INT32_MAX, &TSettings::Error_limit, 'e'},
    {"time_allowed_ms", INT32_MIN, INT32_MAX, &TSettings::Time_allowed, 'q'},
};

// What the current codes stand for: the maximum current in amps of codes 1
// to 7 (the items of "Current Max"), and the idle current of codes 1 to 3 in
// percent of it (the items of "Idle current").
inline constexpr double Current_code_amps[7] = {2, 2.5, 3, 3.5, 4, 4.75, 5.5};
inline constexpr int Idle_code_percent[3] = {25, 50, 75};

// The configuration flags by position, each named for what 1 means; values 0 or 1.
inline constexpr const char* Settings_flag_names[8] = {
    "use_config_jumpers", "closed_loop_off",       "step_1000_per_turn",     "step_500_per_turn",
    "encoder_1000_line",  "reverse_encoder_wires", "reverse_direction_line", "idle_reduction",
};

// What the head of a file says in comments; never read back. Empty: left out.
struct TSettings_notes {
    std::string Saved_at;
    std::string Port;
    std::string Firmware;
};

// The file's text. Control characters in the notes become '?', and a note is
// cut (at a character boundary) to keep its line within Settings_max_line, so
// the text always reads back with Parse_settings.
std::string Format_settings(const TSettings& Settings, const TSettings_notes& Notes);

// Why a text is not a settings file. Line counts from 1; 0 when the fault is
// the text as a whole (a missing setting, an empty or oversized file).
struct TSettings_error {
    int32_t Line = 0;
    std::string Reason;
};

// Reads and checks the whole text: the format line, every line's form, every
// setting known, given once, a whole number within its range, none missing.
// A UTF-8 byte order mark and CR LF line ends are taken. On failure Settings
// is left alone and Error says where and why.
bool Parse_settings(std::string_view Text, TSettings& Settings, TSettings_error& Error);
