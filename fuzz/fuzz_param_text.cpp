// Any line as a parameter dump line. A value read from it, written in
// decimal behind a prefix, reads back as the same value; a line that is not
// read leaves the value alone. A line is read exactly when its number part is
// an optional minus and decimal digits within range, and then as the C
// library reads it. The same line as a flags line is read exactly when it is
// "bt[", eight of 0 and 1 and "]".
#include "fuzz/fuzz_support.h"
#include "wire/Param_text.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using fuzz::check;

// The line's number part: what follows the two prefix characters.
std::string numberPart(const std::string& line) {
    return line.size() <= 2 ? std::string() : line.substr(2);
}

bool allOf(const std::string& text, size_t from, const char* set) {
    return from < text.size() && text.find_first_not_of(set, from) == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    constexpr int32_t untouched = -424242;
    int32_t value = untouched;
    const bool ok = Parse_param_text(line, value);
    if (!ok) {
        check(value == untouched, "a line not read changed the value");
    } else {
        int32_t again = untouched;
        check(Parse_param_text("tr" + std::to_string(value), again) && again == value,
              "the decimal text of a value read does not read back");
    }

    const std::string number = numberPart(line);
    const size_t digitsFrom = !number.empty() && number[0] == '-' ? 1 : 0;
    const bool decimal = allOf(number, digitsFrom, "0123456789");
    if (!decimal) check(!ok, "a number part other than a minus and digits was read");
    if (decimal && number.size() - digitsFrom <= 18) {
        const long long expected = std::strtoll(number.c_str(), nullptr, 10);
        const bool fits = expected >= INT32_MIN && expected <= INT32_MAX;
        check(ok == fits, "a decimal number read or refused against its range");
        if (ok) check(value == expected, "a decimal number read wrongly");
    }

    std::string flags = "untouched";
    const bool flagsOk = Parse_flags_text(line, flags);
    const bool flagsForm = line.size() == 12 && line.rfind("bt[", 0) == 0 && line[11] == ']' &&
                           line.find_first_not_of("01", 3) == 11;
    check(flagsOk == flagsForm, "a flags line read or refused against its form");
    check(flags == (flagsOk ? line.substr(3, 8) : std::string("untouched")),
          "the flags read are not the line's eight");
    return 0;
}
