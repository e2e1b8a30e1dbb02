/*
 * Formats a monitor record as a CSV row and a time as ISO text with its offset from UTC. The
 * offset comes from Local_utc_offset_s, which turns dates into day counts, the reverse of what
 * Civil_from_days does for Iso_time_ms. Both count years from March, so that a leap day falls at
 * the end of its year.
 */
#include "wire/Monitor_csv.h"

#include <cstdio>

namespace {

void Append_field(std::string& Out, const std::optional<int32_t>& Value) {
    if (Value) Out += std::to_string(*Value);
}

// Days since 1970-01-01 as a civil date (proleptic Gregorian).
void Civil_from_days(int64_t Days, int64_t& Year, unsigned& Month, unsigned& Day) {
    // Moves day 0 to 0000-03-01; eras are 400 years of 146097 days. Day 0 becomes 719468: era 4,
    // year 369 of it, day 306 from March, so month 1, day 1, and the year goes up to 1970.
    Days += 719468;
    const int64_t Era = (Days >= 0 ? Days : Days - 146096) / 146097;
    const unsigned Doe = unsigned(Days - Era * 146097);
    const unsigned Yoe = (Doe - Doe / 1460 + Doe / 36524 - Doe / 146096) / 365;
    const unsigned Doy = Doe - (365 * Yoe + Yoe / 4 - Yoe / 100);
    const unsigned Mp = (5 * Doy + 2) / 153;
    Day = Doy - (153 * Mp + 2) / 5 + 1;
    Month = Mp < 10 ? Mp + 3 : Mp - 9;
    Year = int64_t(Yoe) + Era * 400 + (Month <= 2 ? 1 : 0);
}

// Rounds down where plain division rounds towards zero: -1 ms gives day -1, not 0, which keeps
// In_day from going negative before 1970.
int64_t Floor_div(int64_t A, int64_t B) {
    return A / B - ((A % B != 0) && ((A < 0) != (B < 0)) ? 1 : 0);
}

} // namespace

std::string Monitor_csv_row(const std::string& Time, int64_t Ms, const TMonitor_row& Row) {
    std::string Out;
    Out.reserve(Time.size() + 64);
    for (std::size_t K = 0; K < Csv_column_count; ++K) {
        // The comma is written whether or not a value follows, so a missing one keeps its column.
        if (K > 0) Out += ',';
        switch (TCsv_column(K)) {
        case TCsv_column::Time:
            Out += Time;
            break;
        case TCsv_column::Ms:
            Out += std::to_string(Ms);
            break;
        case TCsv_column::Encoder:
            Append_field(Out, Row.Encoder);
            break;
        case TCsv_column::Step:
            Append_field(Out, Row.Step);
            break;
        case TCsv_column::Current:
            Append_field(Out, Row.Current);
            break;
        case TCsv_column::Step_filtered:
            Append_field(Out, Row.Step_filtered);
            break;
        case TCsv_column::Encoder_filtered:
            Append_field(Out, Row.Enc_filtered);
            break;
        case TCsv_column::Following_error:
            if (const auto Error = Following_error(Row)) Out += std::to_string(*Error);
            break;
        case TCsv_column::Voltage:
            Append_field(Out, Row.Voltage);
            break;
        }
    }
    Out += '\n';
    return Out;
}

std::string Iso_time_ms(int64_t Ms_since_epoch, int32_t Utc_offset_s) {
    const int64_t Local_ms = Ms_since_epoch + int64_t(Utc_offset_s) * 1000;
    const int64_t Days = Floor_div(Local_ms, 86400000);
    const int64_t In_day = Local_ms - Days * 86400000;
    int64_t Year = 0;
    unsigned Month = 0, Day = 0;
    Civil_from_days(Days, Year, Month, Day);
    char Text[64];
    std::snprintf(Text, sizeof Text, "%04lld-%02u-%02uT%02d:%02d:%02d.%03d", (long long)Year, Month,
                  Day, int(In_day / 3600000), int(In_day / 60000 % 60), int(In_day / 1000 % 60),
                  int(In_day % 1000));
    std::string Out = Text;
    if (Utc_offset_s == 0) return Out + 'Z';
    // The sign comes off before dividing: -12600 gives 210 minutes, shown as "-03:30". Odd seconds
    // of an offset are dropped.
    const int32_t Minutes = (Utc_offset_s < 0 ? -Utc_offset_s : Utc_offset_s) / 60;
    std::snprintf(Text, sizeof Text, "%c%02d:%02d", Utc_offset_s < 0 ? '-' : '+', int(Minutes / 60),
                  int(Minutes % 60));
    return Out + Text;
}

int32_t Local_utc_offset_s(std::time_t At) {
    // Both breakdowns taken as if they were UTC: their difference is the offset.
    std::tm Local{};
    std::tm Utc{};
    // Copied at once, because gmtime may reuse the buffer localtime returned. If a call fails, its
    // breakdown stays zeroed.
    if (const std::tm* L = std::localtime(&At)) Local = *L;
    if (const std::tm* U = std::gmtime(&At)) Utc = *U;
    auto Seconds = [](const std::tm& T) {
        int64_t Year = T.tm_year + 1900;
        const int64_t Month = T.tm_mon + 1;
        Year -= Month <= 2 ? 1 : 0;
        const int64_t Era = Floor_div(Year, 400);
        const int64_t Yoe = Year - Era * 400;
        // March counts as month 0 and February as 11, hence January and February belong to the
        // year before.
        const int64_t Doy = (153 * (Month + (Month > 2 ? -3 : 9)) + 2) / 5 + T.tm_mday - 1;
        const int64_t Doe = Yoe * 365 + Yoe / 4 - Yoe / 100 + Doy;
        const int64_t Days = Era * 146097 + Doe - 719468;
        return Days * 86400 + T.tm_hour * 3600 + T.tm_min * 60 + T.tm_sec;
    };
    // Whole days are counted too, so an offset across midnight holds: 00:30 local against 23:30
    // UTC the day before gives 3600.
    return int32_t(Seconds(Local) - Seconds(Utc));
}
