#pragma once
// A monitor recording's rows: one CSV row per record taken, the same in the
// window's recording and the command-line program's log.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

// What one taken record gives: the fields as the drive sent them (none where a
// field could not be decoded or is missing) and the filtered counts the scope
// drew.
struct TMonitor_row {
    std::optional<int32_t> Encoder;
    std::optional<int32_t> Step;
    std::optional<int32_t> Current;
    int32_t Step_filtered = 0;
    int32_t Enc_filtered = 0;
    std::optional<int32_t> Voltage;
};

// The header row, without its line end.
inline constexpr const char* Monitor_csv_header =
    "time,ms,encoder,step,current,step_filtered,encoder_filtered,following_error,voltage";

// One row with its line end: the wall-clock time as Iso_time_ms gives it, the
// milliseconds since the recording began, then the row's values (an empty
// field where a value is missing).
std::string Monitor_csv_row(const std::string& Time, int64_t Ms, const TMonitor_row& Row);

// A time as "2026-03-01T14:05:09.042+01:00" ("Z" for UTC itself): Ms since
// the epoch, shown at the given offset from UTC.
std::string Iso_time_ms(int64_t Ms_since_epoch, int32_t Utc_offset_s);

// The local offset from UTC at At, in seconds (summer time included).
int32_t Local_utc_offset_s(std::time_t At);
