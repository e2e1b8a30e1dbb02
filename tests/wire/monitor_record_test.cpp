// The monitor record decoded without a window: every field, present or not,
// at the places the record's layout gives.
#include "wire/Monitor_record.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::nullopt_t none = std::nullopt;

struct DecodeCase {
    const char* name;
    std::string line;
    bool isRecord;
    std::optional<int32_t> encoder, step, current, voltage;
};

class MonitorRecord : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(MonitorRecord, DecodesEachFieldAtItsPlace) {
    const DecodeCase& c = GetParam();
    const TMonitor_record r = Decode_monitor_record(c.line);
    EXPECT_EQ(r.Is_record, c.isRecord);
    EXPECT_EQ(r.Encoder, c.encoder);
    EXPECT_EQ(r.Step, c.step);
    EXPECT_EQ(r.Current, c.current);
    EXPECT_EQ(r.Voltage, c.voltage);
    EXPECT_EQ(r.Enc_sample(), c.encoder.value_or(0));
    EXPECT_EQ(r.Step_sample(), c.step.value_or(0));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Lines, MonitorRecord, ::testing::Values(
    DecodeCase{"MarkersAt15And20",   "  m0123,0456   i0789v0245",  true, 123,  456,  789,  245},
    DecodeCase{"MarkersAt16And21",   "  m0123,0456    i0789v0245", true, 123,  456,  789,  245},
    DecodeCase{"VoltAt20And21",      "  m0123,0456   i0789vv0245", true, 123,  456,  789,  245},
    DecodeCase{"CurrentAt15And16",   "  m0123,0456   ii0789v0245", true, 123,  456,  789,  245},
    DecodeCase{"NineCharacters",     "  m1234,5",                  true, 1234, none, none, none},
    DecodeCase{"NoCommaStepIsEnc",   "  m0123;0456   i0789v0245",  true, 123,  123,  789,  245},
    DecodeCase{"BlankInField",       "  m 123,0456   i0789v0245",  true, none, 456,  789,  245},
    DecodeCase{"SignInFields",       "  m0123,-456   i+789v 245",  true, 123,  none, none, none},
    DecodeCase{"ShortVoltField",     "  m0123,0456   i0789v024",   true, 123,  456,  789,  none},
    DecodeCase{"ControlByteInField", std::string("  m01\x01" "3,0456", 12), true, none, 456, none, none},
    DecodeCase{"HighestValues",      "xxm9999,0000xxxi9999v9999",  true, 9999, 0,    9999, 9999},
    DecodeCase{"EightCharacters",    "  m0123,",                   false, none, none, none, none},
    DecodeCase{"NoMAtIndex2",        "  x0123,0456   i0789v0245",  false, none, none, none, none},
    DecodeCase{"Empty",              "",                           false, none, none, none, none}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });
// clang-format on

TEST(DecodeField, GivesTheValueOrFieldErrorForAnyNonDigit) {
    EXPECT_EQ(Decode_field("0000"), 0.0);
    EXPECT_EQ(Decode_field("0789"), 789.0);
    EXPECT_EQ(Decode_field("9999"), 9999.0);
    for (const char* bad : {" 789", "-789", "078a", "07.9", "+789"})
        EXPECT_EQ(Decode_field(bad), double(Field_error)) << bad;
    // A bad field does not make the next good one bad.
    EXPECT_EQ(Decode_field("x000"), double(Field_error));
    EXPECT_EQ(Decode_field("1000"), 1000.0);
    // The NUL that stands for a character past the end is no digit.
    EXPECT_EQ(Decode_field(std::string("12\0"
                                       "4",
                                       4)),
              double(Field_error));
}

} // namespace

TEST(MonitorRow, TheFilteredCountsAreEmptyWhileTheFilterGivesItsStartingZeros) {
    // A drive standing at 5000: the filter's first two answers are its own
    // zeros (the second taken for a spike against the samples and replaced by
    // the first), then the first record's count.
    TSpike_filter step, enc;
    const char* lines[] = {"  m5000,5000 E i0350v0237", "  m5001,5002 E i0350v0237",
                           "  m5002,5004 E i0350v0237"};
    std::string csv;
    std::vector<TMonitor_row> rows;
    for (const char* line : lines) {
        const TMonitor_record record = Decode_monitor_record(line);
        const int32_t encFiltered = enc.Take(record.Enc_sample());
        const int32_t stepFiltered = step.Take(record.Step_sample());
        rows.push_back(Monitor_row(record, stepFiltered, encFiltered, step.Samples));
        csv += Monitor_csv_row("t", 0, rows.back());
    }
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(rows[k].Step_filtered, none);
        EXPECT_EQ(rows[k].Enc_filtered, none);
        EXPECT_EQ(Following_error(rows[k]), none);
        EXPECT_EQ(rows[k].Encoder, 5000 + k); // the raw fields are there all along
    }
    EXPECT_EQ(rows[2].Step_filtered, 5000);
    EXPECT_EQ(rows[2].Enc_filtered, 5000);
    EXPECT_EQ(Following_error(rows[2]), 0);
    EXPECT_EQ(csv, "t,0,5000,5000,350,,,,237\n"
                   "t,0,5001,5002,350,,,,237\n"
                   "t,0,5002,5004,350,5000,5000,0,237\n");
}
