#pragma once
// The lines this program sends to the drive, and the cleaning of what comes
// back, in one place for the window and the command-line program. A command
// line ends with LF CR (in this order); the monitor poll with CR alone.
#include <cstdint>
#include <string>
#include <string_view>

namespace wire {

inline const std::string Line_end = "\n\r";

// The connect exchange: the wake line twice, then the version query.
inline const std::string Wake_line = " " + Line_end;
inline const std::string Version_query = "v" + Line_end;
// The monitor poll: CR only.
inline const std::string Monitor_poll = "m\r";
inline const std::string Dump_request = "1" + Line_end;
// The empty line an update begins with.
inline const std::string Empty_line = Line_end;

// One-letter actions as the window's buttons send them.
inline constexpr char Reset_letter = 'x';
inline constexpr char Disable_letter = 'D';
inline constexpr char Enable_letter = 'E';
inline constexpr char Store_letter = 's';
inline constexpr char Forward_letter = 'F';
inline constexpr char Reverse_letter = 'B';

// Any command text as a line: the text, then the line end.
inline std::string Command_line(std::string_view Text) {
    return std::string(Text) + Line_end;
}
// A parameter set command: its letter, the value in decimal, the line end.
inline std::string Set_command(char Letter, int32_t Value) {
    // Appended, not a chain of +: GCC 12 warns falsely (-Wrestrict) on the
    // chain once it is inlined into a caller.
    std::string Line(1, Letter);
    Line += std::to_string(Value);
    Line += Line_end;
    return Line;
}
// The configuration flags command: "#[", the eight flags, the line end.
inline std::string Flags_command(std::string_view Bits) {
    return "#[" + std::string(Bits) + Line_end;
}

// The drive's answer to a set command or an action: a line that begins with
// '?' refuses it ("?range 1-9999", "?disabled"); anything else is no refusal.
// The protocol promises no answer at all, so silence is not a refusal either.
inline bool Is_refusal(std::string_view Clean) {
    return !Clean.empty() && Clean.front() == '?';
}

// A received line as the intake takes it: every byte 0 to 31 dropped (the CR
// that ended it, an LF after an earlier CR, noise), bytes 32 to 255 kept.
inline std::string Clean_line(std::string_view Bytes) {
    std::string Clean;
    Clean.reserve(Bytes.size());
    for (const char C : Bytes)
        if (static_cast<unsigned char>(C) > 31) Clean += C;
    return Clean;
}

// Bytes as a C string literal shows them (\n, \r, \\, \xNN for the others outside printable
// ASCII): what a terminal may be shown of the drive's bytes, whose 128 to 255 could otherwise
// act on it (an 8-bit CSI), and of the lines sent, line ends made visible.
std::string Visible(std::string_view Bytes);

} // namespace wire
