/*
 * Turns a tuning into the text of a settings file and reads such text back; the same two tables,
 * Settings_values and Settings_flag_names, give both directions their names and order. A setting
 * has one index across both tables, values first and flags after them. Reading checks the bytes of
 * a line, then the format line or a name and its value, and fills a local tuning that reaches the
 * caller only when every check has passed. The first fault ends the reading with its line number,
 * or 0 when it belongs to no single line.
 */
#include "wire/Settings_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

constexpr size_t Value_count = std::size(Settings_values);
constexpr size_t Setting_count = Value_count + std::size(Settings_flag_names);

// Length of the well-formed UTF-8 sequence at Text[I], 0 when there is none
// (stray continuation bytes, overlong forms, surrogates, beyond U+10FFFF).
size_t Utf8_length(std::string_view Text, size_t I) {
    // Past the end this gives 0, which is no continuation byte, so a sequence cut off by the end
    // of the text counts as malformed without a bounds check in each test.
    auto Byte = [&](size_t K) { return I + K < Text.size() ? uint8_t(Text[I + K]) : 0; };
    auto Cont = [&](size_t K, uint8_t Lo = 0x80, uint8_t Hi = 0xBF) {
        return Byte(K) >= Lo && Byte(K) <= Hi;
    };
    const uint8_t C = Byte(0);
    if (C < 0x80) return 1;
    // C0 and C1 could only begin overlong forms. The narrower ranges for the second byte below
    // shut out overlong forms after E0 and F0, surrogates after ED (ED A0 80 would be U+D800) and
    // values beyond U+10FFFF after F4.
    if (C >= 0xC2 && C <= 0xDF) return Cont(1) ? 2 : 0;
    if (C == 0xE0) return Cont(1, 0xA0) && Cont(2) ? 3 : 0;
    if (C == 0xED) return Cont(1, 0x80, 0x9F) && Cont(2) ? 3 : 0;
    if (C >= 0xE1 && C <= 0xEF) return Cont(1) && Cont(2) ? 3 : 0;
    if (C == 0xF0) return Cont(1, 0x90) && Cont(2) && Cont(3) ? 4 : 0;
    if (C >= 0xF1 && C <= 0xF3) return Cont(1) && Cont(2) && Cont(3) ? 4 : 0;
    if (C == 0xF4) return Cont(1, 0x80, 0x8F) && Cont(2) && Cont(3) ? 4 : 0;
    return 0;
}

// Tab is let through because Is_blank takes it as a blank. Bytes from 0x80 up are left to
// Utf8_length.
bool Is_control(uint8_t C) {
    return (C < 0x20 && C != '\t') || C == 0x7F;
}

bool Is_blank(char C) {
    return C == ' ' || C == '\t';
}

// The result is a view into the caller's characters, empty when they are all blanks, and is valid
// only as long as they are.
std::string_view Trim(std::string_view Text) {
    while (!Text.empty() && Is_blank(Text.front()))
        Text.remove_prefix(1);
    while (!Text.empty() && Is_blank(Text.back()))
        Text.remove_suffix(1);
    return Text;
}

// A comment line "# Label: text" whose text came from outside (a drive's
// reply, a device name): made printable, well-formed and short enough.
std::string Note_line(const char* Label, const std::string& Text) {
    std::string Line = std::string("# ") + Label + ": ";
    for (size_t I = 0; I < Text.size();) {
        // Line ends become "?" as well, so text from outside stays within its comment line and is
        // not read back as a setting.
        const size_t N = Utf8_length(Text, I);
        std::string_view Piece = N == 0 || Is_control(uint8_t(Text[I]))
                                     ? std::string_view("?")
                                     : std::string_view(Text).substr(I, N);
        // A character that would pass the limit is left out whole, not cut, so Parse_settings
        // meets neither an overlong line nor a broken sequence here.
        if (Line.size() + Piece.size() > Settings_max_line) break;
        Line += Piece;
        // Only the one malformed byte is skipped, as a good character may start right after it.
        I += N == 0 ? 1 : N;
    }
    return Line + '\n';
}

// A whole number: optional sign, decimal digits, nothing else. Values far
// beyond 32 bits are capped (still out of every range), so nothing overflows.
bool Whole_number(std::string_view Text, int64_t& Value) {
    size_t I = 0;
    bool Negative = false;
    if (I < Text.size() && (Text[I] == '+' || Text[I] == '-')) Negative = Text[I++] == '-';
    if (I == Text.size()) return false;
    int64_t Magnitude = 0;
    for (; I < Text.size(); ++I) {
        if (Text[I] < '0' || Text[I] > '9') return false;
        // Capped after each digit, so Magnitude is at most 2^40 before the next multiplication by
        // ten, far from the 64-bit limit.
        Magnitude = std::min<int64_t>(Magnitude * 10 + (Text[I] - '0'), int64_t(1) << 40);
    }
    Value = Negative ? -Magnitude : Magnitude;
    return true;
}

// Appended in steps: GCC 12 at -O2 takes "\"" + std::string for an
// overlapping copy (-Wrestrict).
std::string Quoted(std::string_view Text) {
    std::string Out(1, '"');
    Out += Text;
    Out += '"';
    return Out;
}

// Where a setting's name sits among the values and flags; Setting_count when unknown.
size_t Setting_index(std::string_view Name) {
    // Names must match exactly, case included.
    for (size_t K = 0; K < Value_count; ++K)
        if (Name == Settings_values[K].Name) return K;
    for (size_t K = 0; K < std::size(Settings_flag_names); ++K)
        if (Name == Settings_flag_names[K]) return Value_count + K;
    return Setting_count;
}

// The way back from Setting_index. Index must be below Setting_count, as the flag table is read
// without a check.
const char* Setting_name(size_t Index) {
    return Index < Value_count ? Settings_values[Index].Name
                               : Settings_flag_names[Index - Value_count];
}

// The first line: the format's name, blanks, its version. Empty Reason: good.
std::string Check_format_line(std::string_view Line) {
    const std::string Expected =
        std::string(Settings_format_name) + " " + std::to_string(Settings_format_version);
    const std::string Not_ours =
        "not a settings file: the first line must read " + Quoted(Expected);
    if (!Line.starts_with(Settings_format_name)) return Not_ours;
    const std::string_view Rest = Line.substr(Settings_format_name.size());
    // A blank must follow, or a longer word that merely begins with the format's name would pass.
    if (Rest.empty() || !Is_blank(Rest.front())) return Not_ours;
    int64_t Version = 0;
    const std::string_view Number = Trim(Rest);
    if (Number.empty()) return Not_ours;
    // Whole_number would accept a sign, so it is refused here. A version too long for 32 bits
    // comes back capped, not wrapped, and so gets the message about a newer version.
    if (Number.front() == '+' || Number.front() == '-' || !Whole_number(Number, Version) ||
        Version < 1)
        return "unsupported format version " + std::string(Number) + " (this program reads " +
               std::to_string(Settings_format_version) + ")";
    if (Version > Settings_format_version)
        return "written in format version " + std::string(Number) +
               ", newer than this program reads (" + std::to_string(Settings_format_version) + ")";
    return {};
}

} // namespace

// Values are written as they stand, without a range check. Parse_settings takes the text back only
// if they lie within their ranges and the two step resolution flags are not both 1.
std::string Format_settings(const TSettings& Settings, const TSettings_notes& Notes) {
    std::string Text =
        std::string(Settings_format_name) + " " + std::to_string(Settings_format_version) + "\n";
    Text += "# Drive settings kept by Tavro Zedi.\n";
    if (!Notes.Saved_at.empty()) Text += Note_line("Saved", Notes.Saved_at);
    if (!Notes.Port.empty()) Text += Note_line("Port", Notes.Port);
    if (!Notes.Firmware.empty()) Text += Note_line("Firmware", Notes.Firmware);
    Text += "#\n"
            "# The values \"Update Drive\" sends. File > Load settings puts them into the\n"
            "# window; \"Update Drive\" then writes those that differ from the window's,\n"
            "# and \"Burn to Drive\" makes the drive keep them.\n"
            "# current_code 1 to 7: 2, 2.5, 3, 3.5, 4, 4.75, 5.5 amps.\n"
            "# idle_code 1 to 3: 25, 50, 75 % (kept here, not sent to the drive).\n\n";
    for (const TSetting_value& V : Settings_values)
        Text += std::string(V.Name) + " = " + std::to_string(Settings.*V.Field) + "\n";
    Text += "\n# Configuration flags in the order they are sent, 1 for yes.\n";
    for (size_t K = 0; K < std::size(Settings_flag_names); ++K) {
        // A flag string that is too short gives 0 for the flags it lacks, as does any character
        // other than '1'.
        const bool Bit = K < Settings.Config_bits.size() && Settings.Config_bits[K] == '1';
        Text += std::string(Settings_flag_names[K]) + " = " + (Bit ? "1" : "0") + "\n";
    }
    return Text;
}

bool Parse_settings(std::string_view Text, TSettings& Settings, TSettings_error& Error) {
    auto Fail = [&Error](int32_t Line, std::string Reason) {
        Error = {Line, std::move(Reason)};
        return false;
    };
    // Tested before any scanning, so the work below is bounded by Settings_max_size.
    if (Text.size() > Settings_max_size)
        return Fail(0, "larger than " + std::to_string(Settings_max_size / 1024) +
                           " KiB: not a settings file");
    // A UTF-8 byte order mark, which some editors put in front, would keep the first line from
    // starting with the format's name. A file of nothing but the mark then counts as empty.
    if (Text.starts_with("\xEF\xBB\xBF")) Text.remove_prefix(3);
    if (Text.empty()) return Fail(0, "the file is empty");

    TSettings Read;
    // The line each setting was found on. Lines count from 1, so 0 means not seen yet; the checks
    // for doubled, missing and conflicting settings all rest on this.
    int32_t Seen_at[Setting_count] = {};
    int32_t Number = 0;
    for (size_t Pos = 0; Pos < Text.size();) {
        size_t End = Text.find('\n', Pos);
        // The last line needs no line end. Pos then lands one past the end of the text, which
        // stops the loop.
        if (End == std::string_view::npos) End = Text.size();
        std::string_view Line = Text.substr(Pos, End - Pos);
        Pos = End + 1;
        ++Number;
        if (Line.ends_with('\r')) Line.remove_suffix(1);
        // A CR alone ends lines in old Mac files; taken as a byte, it would
        // be reported as a long line or a control character.
        if (Line.find('\r') != std::string_view::npos) {
            if (Text.find('\n') == std::string_view::npos)
                return Fail(0, "line ends are CR only (use LF or CR LF)");
            return Fail(Number, "mixed line ends: a CR alone ends a line here (use LF or CR LF)");
        }

        // Measured in bytes before trimming, so blanks at either end count too.
        if (Line.size() > Settings_max_line)
            return Fail(Number, "longer than " + std::to_string(Settings_max_line) + " bytes");
        // Comments are checked as well as settings. As this comes before any name or value is
        // used, the messages that quote them hold no control characters and no broken UTF-8.
        for (size_t I = 0; I < Line.size();) {
            if (Is_control(uint8_t(Line[I]))) {
                char Code[8];
                std::snprintf(Code, sizeof Code, "0x%02X", unsigned(uint8_t(Line[I])));
                return Fail(Number, std::string("holds the control character ") + Code +
                                        ": not a text file");
            }
            const size_t N = Utf8_length(Line, I);
            if (N == 0) return Fail(Number, "not UTF-8 text");
            I += N;
        }

        Line = Trim(Line);
        if (Number == 1) {
            std::string Reason = Check_format_line(Line);
            if (!Reason.empty()) return Fail(Number, std::move(Reason));
            continue;
        }
        if (Line.empty() || Line.front() == '#') continue;

        const size_t Equals = Line.find('=');
        if (Equals == std::string_view::npos || Trim(Line.substr(0, Equals)).empty())
            return Fail(Number, "expected a setting as name = value");
        const std::string_view Name = Trim(Line.substr(0, Equals));
        std::string_view Value_text = Line.substr(Equals + 1);
        // A comment may follow the value: " 5 # five" leaves "5". Without a '#' the search gives
        // npos and substr keeps everything; with only a comment behind the '=' the text is empty
        // and reported as no value.
        Value_text = Trim(Value_text.substr(0, Value_text.find('#')));

        const size_t Index = Setting_index(Name);
        if (Index == Setting_count) return Fail(Number, "unknown setting " + Quoted(Name));
        // A second setting of the same name is refused even when both values agree.
        if (Seen_at[Index] != 0)
            return Fail(Number, Quoted(Name) + " is set twice (first on line " +
                                    std::to_string(Seen_at[Index]) + ")");
        Seen_at[Index] = Number;

        int64_t Value = 0;
        if (Value_text.empty()) return Fail(Number, Quoted(Name) + " has no value");
        if (!Whole_number(Value_text, Value))
            return Fail(Number, Quoted(Name) + " needs a whole number, not " + Quoted(Value_text));
        if (Index < Value_count) {
            const TSetting_value& V = Settings_values[Index];
            if (Value < V.Min || Value > V.Max)
                return Fail(Number, Quoted(Name) + " = " + std::string(Value_text) +
                                        " lies outside its range " + std::to_string(V.Min) +
                                        " to " + std::to_string(V.Max));
            Read.*V.Field = int32_t(Value);
        } else {
            if (Value != 0 && Value != 1)
                return Fail(Number,
                            Quoted(Name) + " must be 0 or 1, not " + std::string(Value_text));
            // Writes in place, so the Config_bits of a default TSettings must already hold a
            // character for each flag.
            Read.Config_bits[Index - Value_count] = Value == 1 ? '1' : '0';
        }
    }

    // All missing names are gathered first, so that one message lists them together.
    std::string Missing;
    for (size_t K = 0; K < Setting_count; ++K) {
        if (Seen_at[K] != 0) continue;
        Missing += (Missing.empty() ? "" : ", ") + std::string(Setting_name(K));
    }
    if (!Missing.empty()) return Fail(0, "settings missing: " + Missing);

    // The step resolution is one of three: 1000 sends "10", 500 "01", 2000 "00".
    constexpr size_t Step_1000 = Value_count + 2, Step_500 = Value_count + 3;
    if (Read.Config_bits[2] == '1' && Read.Config_bits[3] == '1')
        return Fail(std::max(Seen_at[Step_1000], Seen_at[Step_500]),
                    std::string(Setting_name(Step_1000)) + " and " + Setting_name(Step_500) +
                        " are both 1: one step resolution only");

    Settings = Read;
    return true;
}
