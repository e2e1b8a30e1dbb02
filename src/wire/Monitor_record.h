#pragma once
// The monitor record: the drive's answer to the poll "m\r", decoded without a
// window, so that the monitor, the recording and the fuzzer share one reading
// of it. Plain C++; no Qt.
#include "wire/Monitor_csv.h"

#include <cstdint>
#include <optional>
#include <string>

// Value of an undecodable four-digit field of a monitor record. Four digits
// give at most 9999, so it never stands for a real value.
constexpr int32_t Field_error = 100000;

// The value of one decimal digit, 0 to 9; any other character gives 0 and
// sets Field_bad, the flag of the field being decoded: the caller's own, so
// that no decoding shares state with another.
int32_t Digit_value(char C, bool& Field_bad);

// The value of a four-character decimal field, or Field_error when any of
// the four is not a digit. All four characters are examined; Text must hold
// at least four.
double Decode_field(const std::string& Text);

// What one received line gives as a monitor record. Positions are 0-based in
// the clean line (the characters below 32 already removed).
struct TMonitor_record {
    // More than 8 characters and 'm' at index 2. Nothing below is decoded
    // for a line that is no record.
    bool Is_record = false;
    // The fields, none where undecodable or past the end of the line. The
    // step field is the encoder field again when index 7 is not ','; the
    // current and voltage fields follow an 'i' at 15 or 16 and a 'v' at 20
    // or 21, the later place winning when both hold the marker.
    std::optional<int32_t> Encoder;
    std::optional<int32_t> Step;
    std::optional<int32_t> Current;
    std::optional<int32_t> Voltage;
    // The samples the scope takes: an undecodable field gives 0.
    int32_t Enc_sample() const { return Encoder.value_or(0); }
    int32_t Step_sample() const { return Step.value_or(0); }
};

TMonitor_record Decode_monitor_record(const std::string& Line);

// The spike filter answers each sample with the oldest of its last three: for
// the first two it takes after it starts (the window's at the program's start,
// the command line's at each run), that is one of the zeros it starts with,
// no record's count.
inline constexpr int64_t Spike_filter_fill = 2;

// The recording's row of a record taken: its fields as decoded and the
// filtered counts the scope drew for it, the Filter_samples-th sample (from 1)
// its filter took; no filtered counts while they are the filter's starting
// zeros. Both programs' recordings take their rows from here.
TMonitor_row Monitor_row(const TMonitor_record& Record, int32_t Step_filtered, int32_t Enc_filtered,
                         int64_t Filter_samples);

// The scope's spike filter over the last three samples of one count, oldest
// first: an oldest sample that stands more than Spike_limit from both later
// ones is taken for a spike and replaced by the one after it (a difference of
// exactly the limit is no spike).
constexpr int64_t Spike_limit = 200;
void Remove_spike(int32_t (&Hist)[3]);
// Moves the samples one place older, making room for the newest in Hist[2].
void Shift(int32_t (&Hist)[3]);

// One count's filter as the monitor runs it for each record taken: the newest
// sample goes in, and out comes the filtered value of the oldest.
struct TSpike_filter {
    int32_t Hist[3] = {0, 0, 0};
    int64_t Samples = 0; // taken since the start
    int32_t Take(int32_t Sample);
};
