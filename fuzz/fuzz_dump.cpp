// Any bytes as what a drive sends after the dump request, cut at CR and cleaned as the
// command line's session takes them, into the strict dump reader. A dump taken whole has
// every value from its own line (prefix and number) within its setting's range, flags as
// the flag line has them (both step resolutions read as 500 per turn), and its values sent
// again as a dump read back the same; a dump that fails names the line it failed on; once
// complete or failed, the reader takes nothing more and changes nothing.
#include "fuzz/fuzz_support.h"
#include "wire/Dump.h"
#include "wire/Lines.h"
#include "wire/Param_text.h"
#include "wire/Settings_file.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using fuzz::check;

const char* const valuePrefixes[] = {"tr", "lp", "cu", "id", "el", "tl"};

// The lines of a dump that sends these values, as a drive would.
std::vector<std::string> dumpOf(const TSettings& s, int32_t followingError) {
    std::vector<std::string> lines{"heading", "heading", "ce" + std::to_string(followingError)};
    for (size_t k = 0; k < 6; ++k)
        lines.push_back(valuePrefixes[k] + std::to_string(s.*Settings_values[k].Field));
    lines.push_back("bt[" + s.Config_bits + "]");
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    wire::Dump_reader reader;
    std::vector<std::string> counted; // the lines the reader counted, in order
    bool ended = false;
    size_t start = 0;
    while (start <= bytes.size()) {
        const size_t cr = bytes.find('\r', start);
        const size_t end = cr == std::string_view::npos ? bytes.size() : cr;
        const std::string line = wire::Clean_line(bytes.substr(start, end - start));
        start = end + 1;
        const int32_t before = reader.Lines();
        const std::string errorBefore = reader.Error();
        const bool taken = reader.Take(line);
        if (ended) {
            check(!taken, "a line was taken after the dump ended");
            check(reader.Lines() == before && reader.Error() == errorBefore,
                  "a line after the end changed the reader");
            continue;
        }
        if (!taken) {
            ended = true;
            check(reader.Failed() || before == wire::Dump_lines,
                  "a line was refused while the dump was neither complete nor failed");
            check(reader.Lines() == before, "a refused line was counted");
            continue;
        }
        check(!reader.Failed(), "a line was taken and the dump failed on it");
        if (line.size() < 2) {
            check(reader.Lines() == before, "a line of fewer than two characters was counted");
        } else {
            check(reader.Lines() == before + 1, "a dump line was not counted");
            counted.push_back(line);
        }
    }
    check(reader.Lines() <= wire::Dump_lines, "more lines counted than a dump has");
    check(!(reader.Complete() && reader.Failed()), "complete and failed at once");

    if (reader.Failed()) {
        const std::string at = "dump line " + std::to_string(reader.Lines()) + " \"";
        check(reader.Error().rfind(at, 0) == 0, "the error does not name the line that failed");
    }
    if (!reader.Complete()) return 0;

    check(counted.size() == size_t(wire::Dump_lines), "complete with another number of lines");
    const TSettings& s = reader.Settings();
    int32_t value = 0;
    check(counted[2].rfind("ce", 0) == 0 && Parse_param_text(counted[2], value) &&
              value == reader.Following_error(),
          "the following error is not line 2's");
    for (size_t k = 0; k < 6; ++k) {
        const std::string& line = counted[3 + k];
        const TSetting_value& setting = Settings_values[k];
        check(line.rfind(valuePrefixes[k], 0) == 0, "a value was taken from another prefix");
        check(Parse_param_text(line, value) && value == s.*setting.Field,
              "a value is not its line's number");
        check(value >= setting.Min && value <= setting.Max, "a value outside its range was taken");
    }
    std::string flags;
    check(Parse_flags_text(counted[9], flags), "the flags were taken from no flag line");
    if (flags[2] == '1' && flags[3] == '1') flags[2] = '0';
    check(s.Config_bits == flags, "the flags are not the flag line's");

    wire::Dump_reader again;
    for (const std::string& line : dumpOf(s, reader.Following_error()))
        again.Take(line);
    check(again.Complete() && again.Settings() == s &&
              again.Following_error() == reader.Following_error(),
          "the values sent again as a dump do not read back the same");
    return 0;
}
