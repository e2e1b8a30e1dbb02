#include "window/Intedit.h"

#include "scope/Rounding.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace {

bool Is_digit(char C) {
    return C >= '0' && C <= '9';
}

// Checks the number grammar and returns the number's text without the
// leading blanks; empty when the text is not a number. Spelling the grammar
// out ourselves keeps strtod's extras ("inf", "nan", hex floats, the
// locale's separator) from sneaking in.
std::string Number_text(const QString& Text) {
    std::string S;
    S.reserve(static_cast<size_t>(Text.size()));
    for (const QChar C : Text) {
        if (C.unicode() > 127) return {};
        S += static_cast<char>(C.unicode());
    }
    size_t I = 0;
    while (I < S.size() && S[I] == ' ')
        ++I;
    const size_t Start = I;
    if (I < S.size() && (S[I] == '+' || S[I] == '-')) ++I;
    size_t Digits = 0;
    while (I < S.size() && Is_digit(S[I]))
        ++I, ++Digits;
    if (I < S.size() && S[I] == '.') {
        ++I;
        while (I < S.size() && Is_digit(S[I]))
            ++I, ++Digits;
    }
    if (Digits == 0) return {};
    if (I < S.size() && (S[I] == 'e' || S[I] == 'E')) {
        ++I;
        if (I < S.size() && (S[I] == '+' || S[I] == '-')) ++I;
        size_t Exp_digits = 0;
        while (I < S.size() && Is_digit(S[I]))
            ++I, ++Exp_digits;
        if (Exp_digits == 0) return {};
    }
    if (I != S.size()) return {};
    return S.substr(Start);
}

// The power of ten of the first significant digit of a number that passed
// Number_text (without its sign): below 0 for a number under 1 in magnitude.
long Decimal_exponent(const std::string& Number) {
    const size_t Start = Number[0] == '+' || Number[0] == '-' ? 1 : 0;
    size_t Point = Start;
    while (Point < Number.size() && Is_digit(Number[Point]))
        ++Point;
    size_t First = Start;
    while (First < Point && Number[First] == '0')
        ++First;
    long Power = 0;
    if (First < Point) {
        Power = static_cast<long>(Point - First) - 1;
    } else {
        size_t Digit = Point + 1; // past the point: the first digit that is not 0
        while (Digit < Number.size() && Number[Digit] == '0')
            ++Digit;
        Power = -static_cast<long>(Digit - Point);
    }
    const size_t E = Number.find_first_of("eE");
    long Exponent = 0;
    if (E != std::string::npos) {
        const char* First = Number.c_str() + E + 1;
        if (*First == '+') ++First;
        // Exponents beyond long are far beyond any double either way; held well inside
        // long, so that adding the digits' power cannot overflow.
        if (std::from_chars(First, Number.c_str() + Number.size(), Exponent).ec != std::errc())
            Exponent = *First == '-' ? -100000 : 100000;
        Exponent = std::clamp(Exponent, -100000L, 100000L);
    }
    return Power + Exponent;
}

Int_conversion Failure() {
    return {false, 0, QStringLiteral("error")};
}

} // namespace

Int_conversion Convert_int_text(const QString& Text) {
    const std::string Number = Number_text(Text);
    if (Number.empty()) return Failure();

    // std::from_chars reads the C locale's numbers whatever the process's
    // locale (Qt sets it from the environment), on every platform; it takes
    // no '+'.
    const char* First = Number.c_str() + (Number[0] == '+' ? 1 : 0);
    const char* Last = Number.c_str() + Number.size();
    double Value = 0;
    const std::from_chars_result Read = std::from_chars(First, Last, Value);
    if (Read.ec == std::errc::result_out_of_range && Decimal_exponent(Number) < 0)
        Value = 0; // too small for a double: rounds to 0 all the same
    else if (Read.ec != std::errc() || Read.ptr != Last || !std::isfinite(Value))
        return Failure();

    // Beyond the 64-bit range a number is treated like text that is not a
    // number (rounding would saturate it). Every double that large is already
    // whole, so the range can be checked before rounding.
    constexpr double Two_63 = 9223372036854775808.0;
    if (!(Value >= -Two_63 && Value < Two_63)) return Failure();

    // Halves go to the even neighbour.
    const int64_t Whole = scope::Round_half_even(Value);
    return {true, Whole, QString::number(Whole).left(30)};
}

Int_edit::Int_edit(QWidget* Parent, const QString& Text) : vcl::Edit(Parent, Text) {}

int32_t Int_edit::Get_int() {
    Convert();
    return Out_int;
}

bool Int_edit::Read_int32(int32_t& Value) const {
    const Int_conversion Result = Convert_int_text(text());
    if (!Result.ok || Result.value < INT32_MIN || Result.value > INT32_MAX) return false;
    Value = static_cast<int32_t>(Result.value);
    return true;
}

void Int_edit::doExit() {
    Convert();
}

void Int_edit::Convert() {
    const Int_conversion Result = Convert_int_text(text());
    // The text first, as an operator's edit would be: its change event sees
    // the new text.
    setText(Result.text);
    Out_int =
        Result.ok ? static_cast<int32_t>(static_cast<uint32_t>(Result.value)) : Int_edit_error;
}
