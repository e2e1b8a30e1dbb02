/*
 * Checks a drive's parameter dump one line at a time and fills a TSettings from it. Take goes by
 * Next_, the number of the line due, to choose the prefix, the parser and the field to write. The
 * first line that does not fit goes to Fail, and the error text it leaves makes Take turn down
 * every later line, so one reader serves one dump. Fields are written as their lines pass, so a
 * failed dump leaves the settings partly filled.
 */
#include "wire/Dump.h"

#include "wire/Lines.h"
#include "wire/Param_text.h"

namespace wire {

namespace {

struct Value_line {
    const char* Prefix;
    int32_t TSettings::*Field;
};

// Lines 3 to 8, in the order the drive sends them.
constexpr Value_line Value_lines[] = {
    {"tr", &TSettings::Threshold},    {"lp", &TSettings::Correction_speed},
    {"cu", &TSettings::Current_code}, {"id", &TSettings::Idle_code},
    {"el", &TSettings::Error_limit},  {"tl", &TSettings::Time_allowed},
};

// Finds the range by comparing member pointers. On null, Take stores the value with no range
// check.
const TSetting_value* Setting_of(int32_t TSettings::*Field) {
    for (const TSetting_value& V : Settings_values)
        if (V.Field == Field) return &V;
    return nullptr;
}

} // namespace

void Dump_reader::Fail(const std::string& Line, const std::string& Why) {
    // Shown on a terminal: the drive's bytes escaped.
    Error_ = "dump line " + std::to_string(Next_) + " \"" + Visible(Line) + "\": " + Why;
}

bool Dump_reader::Take(const std::string& Line) {
    if (Failed() || Next_ >= Dump_lines) return false;
    if (Line.size() < 2) return true;
    int32_t Value = 0;
    if (Next_ == 2) {
        if (Line.rfind("ce", 0) != 0) {
            Fail(Line, "expected the following error (ce)");
            return false;
        }
        if (!Parse_param_text(Line, Value)) {
            Fail(Line, "no readable number");
            return false;
        }
        Following_error_ = Value;
    } else if (Next_ >= 3 && Next_ <= 8) {
        const Value_line& V = Value_lines[Next_ - 3];
        if (Line.rfind(V.Prefix, 0) != 0) {
            Fail(Line, std::string("expected ") + V.Prefix);
            return false;
        }
        if (!Parse_param_text(Line, Value)) {
            Fail(Line, "no readable number");
            return false;
        }
        const TSetting_value* Setting = Setting_of(V.Field);
        if (Setting != nullptr && (Value < Setting->Min || Value > Setting->Max)) {
            Fail(Line, std::string(Setting->Name) + " " + std::to_string(Value) +
                           " lies outside its range " + std::to_string(Setting->Min) + " to " +
                           std::to_string(Setting->Max));
            return false;
        }
        Settings_.*V.Field = Value;
    } else if (Next_ == 9) {
        if (Line.rfind("bt[", 0) != 0) {
            Fail(Line, "expected the configuration flags (bt[)");
            return false;
        }
        std::string Bits;
        if (!Parse_flags_text(Line, Bits)) {
            Fail(Line, "expected eight flags of 0 or 1, then ]");
            return false;
        }
        // Both step resolution flags set read as 500 per turn, as the window shows
        // it and sends it back.
        if (Bits[2] == '1' && Bits[3] == '1') Bits[2] = '0';
        Settings_.Config_bits = Bits;
    }
    ++Next_;
    return true;
}

} // namespace wire
