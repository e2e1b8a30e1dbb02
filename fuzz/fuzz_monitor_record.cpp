// Any line as a monitor record to Decode_monitor_record, with no window and
// no application: the decoding the monitor and the recording share.
//
// Input: the bytes are the clean line as the intake hands it over (every
// byte is kept, also those below 32, which the decoder must take as it takes
// any other non-digit).
//
// Checks each field against the record's layout read position by position:
// a line is a record exactly when it is longer than 8 and has 'm' at 2; a
// field is present exactly when its four characters are digits, and then
// is their value; the step field is the encoder field when index 7 is not
// ','; the current and voltage fields follow their marker at its later
// place when both hold it, and are absent without a marker.
#include "fuzz/fuzz_support.h"
#include "wire/Monitor_record.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace {

using fuzz::check;

// The field of four characters from Start, read one character at a time.
std::optional<int32_t> fieldAt(const std::string& line, size_t start) {
    int32_t value = 0;
    for (size_t i = start; i < start + 4; ++i) {
        if (i >= line.size() || line[i] < '0' || line[i] > '9') return std::nullopt;
        value = value * 10 + (line[i] - '0');
    }
    return value;
}

std::optional<int32_t> markedAt(const std::string& line, char marker, size_t first) {
    if (line.size() > first + 1 && line[first + 1] == marker) return fieldAt(line, first + 2);
    if (line.size() > first && line[first] == marker) return fieldAt(line, first + 1);
    return std::nullopt;
}

void checkField(const std::optional<int32_t>& got, const std::optional<int32_t>& want,
                const char* what) {
    check(got.has_value() == want.has_value(), what);
    if (got) check(*got == *want && *got >= 0 && *got <= 9999, what);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    const TMonitor_record record = Decode_monitor_record(line);

    const bool isRecord = line.size() > 8 && line[2] == 'm';
    check(record.Is_record == isRecord, "a line taken for a record, or a record missed");
    if (!isRecord) {
        check(!record.Encoder && !record.Step && !record.Current && !record.Voltage,
              "a line that is no record gave a field");
        return 0;
    }
    checkField(record.Encoder, fieldAt(line, 3), "the encoder field");
    checkField(record.Step, fieldAt(line, line[7] == ',' ? 8 : 3), "the step field");
    checkField(record.Current, markedAt(line, 'i', 15), "the current field");
    checkField(record.Voltage, markedAt(line, 'v', 20), "the voltage field");
    check(record.Enc_sample() == record.Encoder.value_or(0) &&
              record.Step_sample() == record.Step.value_or(0),
          "an undecodable field is not the sample 0");

    // Decode_field, for the encoder field's four characters, agrees.
    std::string text(4, '\0');
    for (size_t i = 0; i < 4 && 3 + i < line.size(); ++i)
        text[i] = line[3 + i];
    const double decoded = Decode_field(text);
    check(record.Encoder ? decoded == double(*record.Encoder) : decoded == double(Field_error),
          "Decode_field disagrees with the record's encoder field");
    return 0;
}
