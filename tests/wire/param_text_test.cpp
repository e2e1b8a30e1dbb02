// Reading parameter values and the configuration flags out of dump lines.
#include "wire/Param_text.h"

#include <gtest/gtest.h>

namespace {

// Feeds dump lines to Parse_param_text and Parse_flags_text and checks both the returned bool and
// the output argument. Each row of a value table becomes one run of the TEST_P body for its
// fixture. Both bodies fill the output with a marker first, so a refused line must leave the
// caller's variable as it was.
struct Case {
    const char* line;
    bool ok;
    // Compared only when ok is true; the 0 in refused rows is never looked at.
    int32_t value;
};

class ParamText : public ::testing::TestWithParam<Case> {};

TEST_P(ParamText, ReadsOrRefuses) {
    const Case& c = GetParam();
    // No row expects 12345, so a write on refusal or a missing write on success shows up.
    int32_t value = 12345;
    EXPECT_EQ(Parse_param_text(c.line, value), c.ok) << '"' << c.line << '"';
    // "tl2147483648" is one past INT32_MAX: refused, so value must still be 12345.
    EXPECT_EQ(value, c.ok ? c.value : 12345) << '"' << c.line << '"';
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Texts, ParamText,
    ::testing::Values(
        Case{"tr25", true, 25}, Case{"tr-7", true, -7}, Case{"el0", true, 0},
        Case{"el007", true, 7},
        // the prefix is the caller's to check
        Case{"9925", true, 25},
        Case{"tl2147483647", true, INT32_MAX}, Case{"tl-2147483648", true, INT32_MIN},
        // failures: nothing but digits after an optional minus, no digits, out of range
        Case{"tl", false, 0}, Case{"tl   ", false, 0}, Case{"tl25 ", false, 0},
        Case{"tl 25", false, 0}, Case{"tl2 5", false, 0}, Case{"tl25a", false, 0},
        Case{"tl-", false, 0}, Case{"tl+8", false, 0}, Case{"tl--8", false, 0},
        Case{"tl$1F", false, 0}, Case{"tlx10", false, 0}, Case{"tl0x10", false, 0},
        Case{"tl4\xB0" "0", false, 0}, Case{"tl40?", false, 0}, Case{"tl2147483648", false, 0},
        Case{"tl-2147483649", false, 0}, Case{"tl99999999999999999999999", false, 0},
        Case{"tl1.5", false, 0}, Case{"t", false, 0}, Case{"", false, 0}));
// clang-format on

struct FlagsCase {
    const char* line;
    const char* flags; // nullptr: refused
};

class FlagsText : public ::testing::TestWithParam<FlagsCase> {};

TEST_P(FlagsText, ReadsExactlyEightFlagsInBrackets) {
    const FlagsCase& c = GetParam();
    std::string flags = "untouched";
    // The expected result comes from the pointer: "bt[0010100]" holds seven flags, its row has
    // nullptr, so false is expected.
    EXPECT_EQ(Parse_flags_text(c.line, flags), c.flags != nullptr) << '"' << c.line << '"';
    // The conditional also keeps nullptr from being compared with a std::string, which would be
    // undefined behaviour.
    EXPECT_EQ(flags, c.flags ? c.flags : "untouched") << '"' << c.line << '"';
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Lines, FlagsText,
    ::testing::Values(
        FlagsCase{"bt[00101001]", "00101001"}, FlagsCase{"bt[11111111]", "11111111"},
        FlagsCase{"bt[0010100S\xA7" "1]", nullptr}, FlagsCase{"bt[0010100]", nullptr},
        FlagsCase{"bt[001010011]", nullptr}, FlagsCase{"bt[00101001", nullptr},
        FlagsCase{"bt[00101001] ", nullptr}, FlagsCase{"bt[0010 1001]", nullptr},
        FlagsCase{"bt[00102001]", nullptr}, FlagsCase{"BT[00101001]", nullptr},
        FlagsCase{"bt[1", nullptr}, FlagsCase{"bt[", nullptr}, FlagsCase{"", nullptr}));
// clang-format on

} // namespace
