#pragma once
// What a recording was made with, as its notes before the header name it: the port, the
// drive's firmware line and the tuning the program held, each value with where it came
// from. Written by both programs' recorders, shown by the viewer. Plain C++; no Qt.
#include "recording/Recording.h"
#include "wire/Settings_file.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace recording {

// Where a value the program held came from.
enum class Source {
    NotRead, // the program's own start value, or one from a file never sent
    Read,    // read from the drive in this connection
    Written, // sent to the drive, which took it
    Pending, // edited and not sent
};
const char* sourceName(Source source);
std::optional<Source> sourceNamed(std::string_view name);

inline constexpr size_t settingCount = std::size(Settings_values);

struct MadeWith {
    std::string port;
    std::string firmware;
    bool hasSettings = false;
    TSettings settings;
    std::array<Source, settingCount> sources{}; // in the order of Settings_values
    std::array<Source, 8> flagSources{};        // flag 0 first
    std::vector<Fields> more;                   // further notes, kept as they are
};

// The notes of a recording's head; empty parts are left out.
std::vector<Fields> headOf(const MadeWith& made);
// What a recording's head says; what it does not name stays empty (hasSettings false
// unless every setting and flag is named with a value and a source).
MadeWith madeWithOf(const Recording& rec);

// One line per setting for a table: "threshold" and "10 (read)", the flags by name.
std::vector<std::pair<std::string, std::string>> settingTexts(const MadeWith& made);

} // namespace recording
