/*
 * Turns a MadeWith into the rows of a recording's head and back again, and into name and text
 * pairs of its settings. headOf puts out port, firmware, settings and then the rows kept in more.
 * madeWithOf sorts rows by key and field count, and what it cannot interpret goes to more, so
 * headOf puts it out again. Both directions match names through the same tables, so a name changed
 * there is no longer recognised in heads made before.
 */
#include "recording/Head.h"

#include <charconv>

namespace recording {

namespace {

// Indexed by the value of Source, so the order must be that of its enumerators.
constexpr const char* sourceNames[] = {"not read", "read", "written", "pending"};

// The whole text must be a number that fits: "-12" passes; "12x", "+5", an empty text and an
// out-of-range value fail.
bool wholeNumber(const std::string& text, int32_t& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

} // namespace

const char* sourceName(Source source) {
    return sourceNames[size_t(source)];
}

std::optional<Source> sourceNamed(std::string_view name) {
    for (size_t k = 0; k < std::size(sourceNames); ++k)
        if (name == sourceNames[k]) return Source(k);
    return std::nullopt;
}

std::vector<Fields> headOf(const MadeWith& made) {
    std::vector<Fields> head;
    if (!made.port.empty()) head.push_back({"port", made.port});
    if (!made.firmware.empty()) head.push_back({"firmware", made.firmware});
    if (made.hasSettings) {
        for (size_t k = 0; k < settingCount; ++k)
            head.push_back({"setting", Settings_values[k].Name,
                            std::to_string(made.settings.*Settings_values[k].Field),
                            sourceName(made.sources[k])});
        for (size_t k = 0; k < 8; ++k)
            head.push_back({"setting", Settings_flag_names[k],
                            std::string(1, made.settings.Config_bits[k]),
                            sourceName(made.flagSources[k])});
    }
    for (const Fields& note : made.more)
        head.push_back(note);
    return head;
}

MadeWith madeWithOf(const Recording& rec) {
    MadeWith made;
    size_t named = 0;
    std::array<bool, settingCount + 8> seen{};
    for (const Fields& note : rec.head) {
        if (note.size() == 2 && note[0] == "port") {
            made.port = note[1];
        } else if (note.size() == 2 && note[0] == "firmware") {
            made.firmware = note[1];
        } else if (note.size() == 4 && note[0] == "setting") {
            // An unknown source word leaves this empty, which skips both loops, and the row goes
            // to more unchanged.
            const auto source = sourceNamed(note[3]);
            bool known = false;
            for (size_t k = 0; k < settingCount && source; ++k) {
                int32_t value = 0;
                if (note[1] != Settings_values[k].Name || !wholeNumber(note[2], value)) continue;
                made.settings.*Settings_values[k].Field = value;
                made.sources[k] = *source;
                // A setting given twice keeps its last value but counts once, so a repeat cannot
                // stand in for an absent one.
                named += !seen[k];
                seen[k] = known = true;
            }
            for (size_t k = 0; k < 8 && source; ++k) {
                if (note[1] != Settings_flag_names[k] || (note[2] != "0" && note[2] != "1"))
                    continue;
                made.settings.Config_bits[k] = note[2][0];
                made.flagSources[k] = *source;
                named += !seen[settingCount + k];
                seen[settingCount + k] = known = true;
            }
            if (!known) made.more.push_back(note);
        } else {
            made.more.push_back(note);
        }
    }
    // True only when every value and all eight flags were found; otherwise headOf and settingTexts
    // pass over made.settings entirely.
    made.hasSettings = named == seen.size();
    return made;
}

// A value of 12 with the source "read" becomes "12 (read)".
std::vector<std::pair<std::string, std::string>> settingTexts(const MadeWith& made) {
    std::vector<std::pair<std::string, std::string>> rows;
    if (!made.hasSettings) return rows;
    for (size_t k = 0; k < settingCount; ++k)
        rows.push_back(
            {Settings_values[k].Name, std::to_string(made.settings.*Settings_values[k].Field) +
                                          " (" + sourceName(made.sources[k]) + ")"});
    for (size_t k = 0; k < 8; ++k)
        rows.push_back({Settings_flag_names[k], std::string(1, made.settings.Config_bits[k]) +
                                                    " (" + sourceName(made.flagSources[k]) + ")"});
    return rows;
}

} // namespace recording
