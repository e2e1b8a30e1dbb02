/*
 * Two strict readers of dump lines, which work on local values and assign the caller's variable
 * only after the last check has passed.
 */
#include "wire/Param_text.h"

bool Parse_param_text(const std::string& Line, int32_t& Value) {
    size_t I = 2; // the prefix, checked by the caller
    if (I >= Line.size()) return false;
    const bool Negative = Line[I] == '-';
    if (Negative) ++I;
    if (I >= Line.size()) return false;
    int64_t Magnitude = 0;
    for (; I < Line.size(); ++I) {
        const char C = Line[I];
        if (C < '0' || C > '9') return false;
        Magnitude = Magnitude * 10 + (C - '0');
        // One more than INT32_MAX is let through, since -2147483648 needs that magnitude; without
        // a minus the check after the loop refuses it.
        if (Magnitude > int64_t(INT32_MAX) + 1) return false; // stops growth long before overflow
    }
    const int64_t Result = Negative ? -Magnitude : Magnitude;
    if (Result > INT32_MAX || Result < INT32_MIN) return false;
    Value = static_cast<int32_t>(Result);
    return true;
}

bool Parse_flags_text(const std::string& Line, std::string& Flags) {
    constexpr size_t Count = 8;
    // The length must be exactly 12, so substr below takes all eight flags.
    if (Line.size() != 3 + Count + 1 || Line.rfind("bt[", 0) != 0 || Line.back() != ']')
        return false;
    const std::string Bits = Line.substr(3, Count);
    if (Bits.find_first_not_of("01") != std::string::npos) return false;
    Flags = Bits;
    return true;
}
