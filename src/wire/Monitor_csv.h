#pragma once
// A monitor recording's rows: one CSV row per record taken, the same in the
// window's recording and the command-line program's log.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

// What one taken record gives: the fields as the drive sent them (none where a
// field could not be decoded or is missing) and the filtered counts the scope
// drew (none while the spike filter still gives the zeros it starts with:
// Monitor_row).
struct TMonitor_row {
    std::optional<int32_t> Encoder;
    std::optional<int32_t> Step;
    std::optional<int32_t> Current;
    std::optional<int32_t> Step_filtered;
    std::optional<int32_t> Enc_filtered;
    std::optional<int32_t> Voltage;
};

// The following error a row holds, as the scope and the counters show it:
// the filtered step count minus the filtered encoder count, which 32 bits
// cannot always hold.
constexpr int64_t Following_error(int32_t Step_filtered, int32_t Enc_filtered) {
    return int64_t(Step_filtered) - Enc_filtered;
}
constexpr std::optional<int64_t> Following_error(const TMonitor_row& Row) {
    if (!Row.Step_filtered || !Row.Enc_filtered) return std::nullopt;
    return Following_error(*Row.Step_filtered, *Row.Enc_filtered);
}

// The recording's columns in the order of a row: the one list the writers
// and the reader of recordings take each column from, by its name here.
enum class TCsv_column : std::size_t {
    // The wall-clock time the record was taken (Iso_time_ms).
    Time,
    // Milliseconds since the recording began, on a monotonic clock.
    Ms,
    // The record's fields as the drive sent them, before the spike filter.
    Encoder,
    Step,
    Current,
    // The counts after the spike filter, as the scope drew them, and their
    // difference (Following_error).
    Step_filtered,
    Encoder_filtered,
    Following_error,
    // The record's voltage field.
    Voltage,
};
inline constexpr std::size_t Csv_column_count = 9;

inline constexpr std::string_view Csv_column_names[Csv_column_count] = {
    "time",
    "ms",
    "encoder",
    "step",
    "current",
    "step_filtered",
    "encoder_filtered",
    "following_error",
    "voltage",
};

constexpr std::string_view Csv_column_name(TCsv_column Column) {
    return Csv_column_names[std::size_t(Column)];
}
constexpr std::size_t Csv_index(TCsv_column Column) {
    return std::size_t(Column);
}

// The header row, without its line end.
inline constexpr const char* Monitor_csv_header =
    "time,ms,encoder,step,current,step_filtered,encoder_filtered,following_error,voltage";

// The header holds the columns' names, in their order, and nothing else.
constexpr bool Header_names_the_columns(std::string_view Header) {
    for (std::size_t K = 0; K < Csv_column_count; ++K) {
        if (!Header.starts_with(Csv_column_names[K])) return false;
        Header.remove_prefix(Csv_column_names[K].size());
        if (K + 1 == Csv_column_count) return Header.empty();
        if (!Header.starts_with(',')) return false;
        Header.remove_prefix(1);
    }
    return false;
}
static_assert(Header_names_the_columns(Monitor_csv_header));
static_assert(Csv_index(TCsv_column::Voltage) + 1 == Csv_column_count);

// One row with its line end: the wall-clock time as Iso_time_ms gives it, the
// milliseconds since the recording began, then the row's values (an empty
// field where a value is missing; the following error too, where the filtered
// counts are).
std::string Monitor_csv_row(const std::string& Time, int64_t Ms, const TMonitor_row& Row);

// A time as "2026-03-01T14:05:09.042+01:00" ("Z" for UTC itself): Ms since
// the epoch, shown at the given offset from UTC.
std::string Iso_time_ms(int64_t Ms_since_epoch, int32_t Utc_offset_s);

// The local offset from UTC at At, in seconds (summer time included).
int32_t Local_utc_offset_s(std::time_t At);
