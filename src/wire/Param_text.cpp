#include "wire/Param_text.h"

#include <cstring>

namespace {

int Hex_digit(char C) {
    if (C >= '0' && C <= '9') return C - '0';
    if (C >= 'a' && C <= 'f') return C - 'a' + 10;
    if (C >= 'A' && C <= 'F') return C - 'A' + 10;
    return -1;
}

} // namespace

bool Parse_param_text(const std::string& Line, int32_t& Value) {
    size_t I = 2; // the prefix counts as blanks
    while (I < Line.size() && Line[I] == ' ')
        ++I;
    if (I >= Line.size()) return false;

    const bool Hex_prefix0x = Line.compare(I, 2, "0x") == 0 || Line.compare(I, 2, "0X") == 0;
    if (Hex_prefix0x || Line[I] == '$' || Line[I] == 'x' || Line[I] == 'X') {
        I += Hex_prefix0x ? 2 : 1;
        if (I >= Line.size() || Line.size() - I > 8) return false;
        uint32_t Bits = 0;
        for (; I < Line.size(); ++I) {
            const int D = Hex_digit(Line[I]);
            if (D < 0) return false;
            Bits = Bits << 4 | uint32_t(D);
        }
        Value = static_cast<int32_t>(Bits);
        return true;
    }

    bool Negative = false;
    if (Line[I] == '+' || Line[I] == '-') {
        Negative = Line[I] == '-';
        ++I;
    }
    if (I >= Line.size()) return false;
    int64_t Magnitude = 0;
    for (; I < Line.size(); ++I) {
        const char C = Line[I];
        if (C < '0' || C > '9') return false;
        Magnitude = Magnitude * 10 + (C - '0');
        if (Magnitude > int64_t(INT32_MAX) + 1) return false; // stops growth long before overflow
    }
    const int64_t Result = Negative ? -Magnitude : Magnitude;
    if (Result > INT32_MAX || Result < INT32_MIN) return false;
    Value = static_cast<int32_t>(Result);
    return true;
}
