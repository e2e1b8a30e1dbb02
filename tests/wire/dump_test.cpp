// A whole parameter dump read strictly, as the command-line program reads it for a backup
// or a comparison: which dumps are taken, with what values, and where the others fail.
#include "wire/Dump.h"
#include "wire/Settings_file.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

// Lines 3 to 8 of a dump, in the order the drive sends them.
const char* const valuePrefixes[] = {"tr", "lp", "cu", "id", "el", "tl"};

std::vector<std::string> goodDump() {
    return {
        "TZ-SIM parameters", "config dump", "ce-12", "tr10", "lp400", "cu4", "id2", "el30", "tl400",
        "bt[01100001]"};
}

TSettings goodSettings() {
    TSettings s;
    s.Threshold = 10;
    s.Correction_speed = 400;
    s.Current_code = 4;
    s.Idle_code = 2;
    s.Error_limit = 30;
    s.Time_allowed = 400;
    s.Config_bits = "01100001";
    return s;
}

struct DumpCase {
    std::string name;
    std::vector<std::string> lines;
    std::string error;          // empty: the dump is taken whole
    TSettings settings = {};    // what a dump taken whole holds
    int32_t followingError = 0; // and the following error it reported
};

void PrintTo(const DumpCase& c, std::ostream* out) {
    *out << c.name;
}

std::string pascal(const std::string& snake) {
    std::string name;
    bool upper = true;
    for (const char c : snake) {
        if (c == '_') {
            upper = true;
            continue;
        }
        name += upper ? char(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    return name;
}

DumpCase taken(std::string name, std::vector<std::string> lines,
               TSettings settings = goodSettings(), int32_t followingError = -12) {
    return {std::move(name), std::move(lines), "", std::move(settings), followingError};
}

DumpCase failed(std::string name, std::vector<std::string> lines, std::string error) {
    return {std::move(name), std::move(lines), std::move(error)};
}

std::vector<DumpCase> cases() {
    std::vector<DumpCase> rows;
    rows.push_back(taken("AsTheDriveSendsIt", goodDump()));

    // Lines of one character or none are no dump lines (a prompt, a stray byte), wherever
    // they come; from two characters on a line counts.
    std::vector<std::string> noise;
    for (const std::string& line : goodDump()) {
        noise.push_back(">");
        noise.push_back("");
        noise.push_back(line);
    }
    rows.push_back(taken("LinesOfOneCharacterOrNoneAreNotCounted", noise));
    std::vector<std::string> shifted = goodDump();
    shifted.insert(shifted.begin() + 2, "ok");
    rows.push_back(failed("ALineOfTwoCharactersIsCounted", shifted,
                          "dump line 2 \"ok\": expected the following error (ce)"));

    // The heading is the drive's own text, whatever it says.
    std::vector<std::string> heading = goodDump();
    heading[0] = "P1";
    heading[1] = "ce5";
    rows.push_back(taken("TheHeadingIsNotRead", heading));

    std::vector<std::string> line2 = goodDump();
    line2[2] = "CE0";
    rows.push_back(failed("AFollowingErrorWithoutItsPrefix", line2,
                          "dump line 2 \"CE0\": expected the following error (ce)"));
    line2[2] = "ce1x";
    rows.push_back(
        failed("AFollowingErrorThatIsNoNumber", line2, "dump line 2 \"ce1x\": no readable number"));

    // Each value line must carry its own prefix: a line lost or garbled never lends its
    // value to the setting of another.
    for (int n = 3; n <= 8; ++n) {
        std::vector<std::string> lines = goodDump();
        const std::string line = "xx" + lines[n].substr(2);
        lines[n] = line;
        rows.push_back(failed("AValueLineWithoutItsPrefixAtLine" + std::to_string(n), lines,
                              "dump line " + std::to_string(n) + " \"" + line + "\": expected " +
                                  valuePrefixes[n - 3]));
    }
    std::vector<std::string> lost = goodDump();
    lost.erase(lost.begin() + 5); // cu4
    rows.push_back(failed("ALostLineShiftsTheNextOntoAnotherPrefix", lost,
                          "dump line 5 \"id2\": expected cu"));

    // The ends of each range are taken; one past them is refused, naming the setting.
    for (int n = 3; n <= 8; ++n) {
        const TSetting_value& setting = Settings_values[n - 3];
        const std::string name = pascal(setting.Name);
        for (const int64_t value : {setting.Min, setting.Max}) {
            std::vector<std::string> lines = goodDump();
            lines[n] = valuePrefixes[n - 3] + std::to_string(value);
            TSettings s = goodSettings();
            s.*setting.Field = int32_t(value);
            rows.push_back(
                taken(name + (value == setting.Min ? "AtItsLeast" : "AtItsMost"), lines, s));
        }
        if (setting.Min == INT32_MIN) continue; // beyond 32 bits: no number, below
        for (const int64_t value : {setting.Min - 1, setting.Max + 1}) {
            std::vector<std::string> lines = goodDump();
            const std::string line = valuePrefixes[n - 3] + std::to_string(value);
            lines[n] = line;
            rows.push_back(
                failed(name + (value < setting.Min ? "BelowItsRange" : "AboveItsRange"), lines,
                       "dump line " + std::to_string(n) + " \"" + line + "\": " + setting.Name +
                           " " + std::to_string(value) + " lies outside its range " +
                           std::to_string(setting.Min) + " to " + std::to_string(setting.Max)));
        }
    }
    std::vector<std::string> wide = goodDump();
    wide[7] = "el2147483648";
    rows.push_back(
        failed("AValuePast32Bits", wide, "dump line 7 \"el2147483648\": no readable number"));

    // Both step resolutions set read as 500 per turn, as the window shows and sends it.
    std::vector<std::string> both = goodDump();
    both[9] = "bt[10110001]";
    TSettings bothSettings = goodSettings();
    bothSettings.Config_bits = "10010001";
    rows.push_back(taken("BothStepResolutionsReadAs500PerTurn", both, bothSettings));
    std::vector<std::string> flags = goodDump();
    flags[9] = "bt[0110000]";
    rows.push_back(failed("SevenFlags", flags,
                          "dump line 9 \"bt[0110000]\": expected eight flags of 0 or 1, then ]"));
    flags[9] = "bt[01100002]";
    rows.push_back(failed("AFlagOf2", flags,
                          "dump line 9 \"bt[01100002]\": expected eight flags of 0 or 1, then ]"));
    flags[9] = "01100001";
    rows.push_back(failed("FlagsWithoutTheirPrefix", flags,
                          "dump line 9 \"01100001\": expected the configuration flags (bt[)"));
    return rows;
}

class DumpReader : public ::testing::TestWithParam<DumpCase> {};

TEST_P(DumpReader, TakesAWholeDumpOrSaysWhichLineFailsAndWhy) {
    const DumpCase& c = GetParam();
    wire::Dump_reader reader;
    size_t taken = 0;
    for (const std::string& line : c.lines) {
        if (!reader.Take(line)) break;
        ++taken;
    }
    if (c.error.empty()) {
        EXPECT_EQ(taken, c.lines.size());
        ASSERT_TRUE(reader.Complete()) << reader.Error();
        EXPECT_EQ(reader.Lines(), wire::Dump_lines);
        EXPECT_EQ(reader.Settings(), c.settings);
        EXPECT_EQ(reader.Following_error(), c.followingError);
        // Whatever follows the flag line is no part of the dump.
        EXPECT_FALSE(reader.Take("tr20"));
        EXPECT_EQ(reader.Settings(), c.settings);
    } else {
        EXPECT_FALSE(reader.Complete());
        ASSERT_TRUE(reader.Failed());
        EXPECT_EQ(reader.Error(), c.error);
        EXPECT_LT(taken, c.lines.size()); // the failing line was not taken
        // A failed dump stays failed: the lines after it are not read into it.
        EXPECT_FALSE(reader.Take("bt[00000000]"));
        EXPECT_EQ(reader.Error(), c.error);
    }
}

INSTANTIATE_TEST_SUITE_P(Dumps, DumpReader, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

} // namespace
