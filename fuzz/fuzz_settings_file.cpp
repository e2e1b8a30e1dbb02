// Any bytes as a settings file. A refusal names a line of the text (or none)
// and a reason, and leaves the settings alone; settings read lie within their
// ranges and read back the same from the text they are written as. Any notes
// (taken from the input too) written into a file never stop it reading back.
#include "fuzz/fuzz_support.h"
#include "window/Settings_file.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

namespace {

using fuzz::check;

TSettings sentinel() {
    TSettings s;
    s.Threshold = -7;
    s.Config_bits = "sentinel";
    return s;
}

bool inRange(const TSettings& s) {
    for (const TSetting_value& v : Settings_values)
        if (s.*v.Field < v.Min || s.*v.Field > v.Max) return false;
    if (s.Config_bits.size() != std::size(Settings_flag_names)) return false;
    if (s.Config_bits.find_first_not_of("01") != std::string::npos) return false;
    return !(s.Config_bits[2] == '1' && s.Config_bits[3] == '1');
}

void checkReadsBack(const TSettings& s, const TSettings_notes& notes) {
    const std::string text = Format_settings(s, notes);
    TSettings again = sentinel();
    TSettings_error error;
    check(Parse_settings(text, again, error), "a written file does not read back");
    check(again == s, "a written file reads back other values");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    TSettings read = sentinel();
    TSettings_error error;
    const bool ok = Parse_settings(text, read, error);

    // The notes: the input cut in three.
    TSettings_notes notes;
    notes.Saved_at = text.substr(0, size / 3);
    notes.Port = text.substr(size / 3, size / 3);
    notes.Firmware = text.substr(2 * (size / 3));

    if (!ok) {
        check(read == sentinel(), "a refused text changed the settings");
        check(!error.Reason.empty(), "a refusal without a reason");
        const auto lines = std::count(text.begin(), text.end(), '\n') + 1;
        check(error.Line >= 0 && error.Line <= lines, "a refusal names a line the text lacks");
        TSettings fallback;
        fallback.Threshold = 0;
        fallback.Correction_speed = 150;
        fallback.Current_code = 1;
        fallback.Idle_code = 1;
        checkReadsBack(fallback, notes);
    } else {
        check(inRange(read), "a value read lies outside its range");
        checkReadsBack(read, notes);
    }
    return 0;
}
