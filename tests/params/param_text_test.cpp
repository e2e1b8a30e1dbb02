// Reading parameter values out of dump lines.
#include "wire/Param_text.h"

#include <gtest/gtest.h>

namespace {

// A row of the first table. value counts only when ok is true; refused rows carry 0 as filler,
// which the test does not compare.
struct Case {
    const char* line;
    bool ok;
    int32_t value;
};

class ParamText : public ::testing::TestWithParam<Case> {};

// The start value 12345 is no row's expected result, so both mistakes show: a refusal that still
// writes its output, and a success that forgets to. For "tl2 5" the call must return false and
// leave 12345, not the 2 read before the space.
TEST_P(ParamText, ReadsOrRefuses) {
    const Case& c = GetParam();
    int32_t value = 12345;
    EXPECT_EQ(Parse_param_text(c.line, value), c.ok) << '"' << c.line << '"';
    EXPECT_EQ(value, c.ok ? c.value : 12345) << '"' << c.line << '"';
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Texts, ParamText,
    ::testing::Values(
        Case{"tr25", true, 25}, Case{"tr 25", true, 25}, Case{"tr   -7", true, -7},
        Case{"tr+8", true, 8}, Case{"el0", true, 0},
        // the prefix is taken for blanks whatever it holds
        Case{"9925", true, 25}, Case{"xx$1F", true, 31}, Case{"tlx10", true, 16},
        Case{"tlX10", true, 16}, Case{"tl0x10", true, 16}, Case{"tl0XfF", true, 255},
        Case{"tl$FFFFFFFF", true, -1}, Case{"tl$7fffffff", true, INT32_MAX},
        Case{"tl2147483647", true, INT32_MAX}, Case{"tl-2147483648", true, INT32_MIN},
        // failures: nothing may follow, no digits, out of range, signs on hex
        Case{"tl", false, 0}, Case{"tl   ", false, 0}, Case{"tl25 ", false, 0},
        Case{"tl2 5", false, 0}, Case{"tl25a", false, 0}, Case{"tl-", false, 0},
        Case{"tl+", false, 0}, Case{"tl$", false, 0}, Case{"tl0x", false, 0},
        Case{"tl-$10", false, 0}, Case{"tl$1G", false, 0}, Case{"tl$100000000", false, 0},
        Case{"tl2147483648", false, 0}, Case{"tl-2147483649", false, 0},
        Case{"tl99999999999999999999999", false, 0}, Case{"tl1.5", false, 0},
        Case{"t", false, 0}, Case{"", false, 0}));
// clang-format on

} // namespace
