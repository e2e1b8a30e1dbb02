#include "wire/Monitor_record.h"

#include <cmath>
#include <cstdlib>

namespace {

// One four-digit field starting at Start. A character past the end of the
// line is NUL, which is no digit, so such a field is undecodable.
std::optional<int32_t> Field_at(const std::string& Line, size_t Start) {
    std::string Text(4, '\0');
    for (size_t I = 0; I < 4; ++I) {
        if (Start + I < Line.size()) Text[I] = Line[Start + I];
    }
    // Decode_field gives whole numbers; taken to the nearest integer as the
    // scope's samples are.
    const auto Value = static_cast<int32_t>(std::nearbyint(Decode_field(Text)));
    if (Value == Field_error) return std::nullopt;
    return Value;
}

// The field after a marker at First_place or the place after it; the later
// place wins when both hold the marker. None without a marker.
std::optional<int32_t> Marked_field(const std::string& Line, char Marker, size_t First_place) {
    for (const size_t Place : {First_place + 1, First_place}) {
        if (Line.size() > Place && Line[Place] == Marker) return Field_at(Line, Place + 1);
    }
    return std::nullopt;
}

} // namespace

int32_t Digit_value(char C, bool& Field_bad) {
    if (C >= '0' && C <= '9') return C - '0';
    Field_bad = true;
    return 0;
}

double Decode_field(const std::string& Text) {
    bool Field_bad = false;
    const int32_t Sum = Digit_value(Text[0], Field_bad) * 1000 +
                        Digit_value(Text[1], Field_bad) * 100 +
                        Digit_value(Text[2], Field_bad) * 10 + Digit_value(Text[3], Field_bad);
    return Field_bad ? double(Field_error) : double(Sum);
}

TMonitor_record Decode_monitor_record(const std::string& Line) {
    TMonitor_record Record;
    if (Line.size() <= 8 || Line[2] != 'm') return Record;
    Record.Is_record = true;
    Record.Encoder = Field_at(Line, 3);
    // Without the comma the step field is the encoder field again.
    Record.Step = Field_at(Line, Line[7] == ',' ? 8 : 3);
    Record.Current = Marked_field(Line, 'i', 15);
    Record.Voltage = Marked_field(Line, 'v', 20);
    return Record;
}

TMonitor_row Monitor_row(const TMonitor_record& Record, int32_t Step_filtered, int32_t Enc_filtered,
                         int64_t Filter_samples) {
    TMonitor_row Row;
    Row.Encoder = Record.Encoder;
    Row.Step = Record.Step;
    Row.Current = Record.Current;
    Row.Voltage = Record.Voltage;
    if (Filter_samples > Spike_filter_fill) {
        Row.Step_filtered = Step_filtered;
        Row.Enc_filtered = Enc_filtered;
    }
    return Row;
}

void Remove_spike(int32_t (&Hist)[3]) {
    if (std::llabs(int64_t(Hist[2]) - Hist[0]) > Spike_limit &&
        std::llabs(int64_t(Hist[1]) - Hist[0]) > Spike_limit)
        Hist[0] = Hist[1];
}

void Shift(int32_t (&Hist)[3]) {
    Hist[0] = Hist[1];
    Hist[1] = Hist[2];
}

int32_t TSpike_filter::Take(int32_t Sample) {
    ++Samples;
    Hist[2] = Sample;
    Remove_spike(Hist);
    const int32_t Value = Hist[0];
    Shift(Hist);
    return Value;
}
