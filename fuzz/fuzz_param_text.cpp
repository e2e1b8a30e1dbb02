// Any line as a parameter dump line. A value read from it, written in
// decimal behind a prefix, reads back as the same value; a line that is not
// read leaves the value alone. Lines whose number part is plain decimal or
// plain hexadecimal are also checked against the C library's reading.
#include "fuzz/fuzz_support.h"
#include "wire/Param_text.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using fuzz::check;

// The line's number part: what follows the two prefix characters and the blanks after them.
std::string numberPart(const std::string& line) {
    if (line.size() <= 2) return {};
    const size_t start = line.find_first_not_of(' ', 2);
    return start == std::string::npos ? std::string() : line.substr(start);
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
    const size_t digitsFrom = !number.empty() && (number[0] == '+' || number[0] == '-') ? 1 : 0;
    if (allOf(number, digitsFrom, "0123456789") && number.size() - digitsFrom <= 18) {
        const long long expected = std::strtoll(number.c_str(), nullptr, 10);
        const bool fits = expected >= INT32_MIN && expected <= INT32_MAX;
        check(ok == fits, "a decimal number read or refused against its range");
        if (ok) check(value == expected, "a decimal number read wrongly");
    }
    size_t hexFrom = std::string::npos;
    if (number.rfind("0x", 0) == 0 || number.rfind("0X", 0) == 0)
        hexFrom = 2;
    else if (!number.empty() && (number[0] == '$' || number[0] == 'x' || number[0] == 'X'))
        hexFrom = 1;
    if (hexFrom != std::string::npos && allOf(number, hexFrom, "0123456789abcdefABCDEF")) {
        const size_t digits = number.size() - hexFrom;
        check(ok == (digits <= 8), "a hexadecimal number read or refused against its length");
        if (ok) {
            const unsigned long expected = std::strtoul(number.c_str() + hexFrom, nullptr, 16);
            check(uint32_t(value) == expected, "a hexadecimal number read wrongly");
        }
    }
    return 0;
}
