// Any text as the integer field's text. The conversion gives "error" and
// nothing else for what it does not take; what it takes is the nearest
// integer (halves to even), shown in plain decimal of at most 30 characters,
// and that text converts to the same integer again. The sanitizers watch the
// float-to-integer step for values out of range.
#include "fuzz/fuzz_support.h"
#include "window/Intedit.h"

#include <QString>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using fuzz::check;

// Blanks, an optional sign, up to 15 digits: an integer that a double, which
// the conversion goes through, holds exactly.
bool plainInteger(const std::string& text) {
    size_t i = text.find_first_not_of(' ');
    if (i == std::string::npos) return false;
    if (text[i] == '+' || text[i] == '-') ++i;
    return i < text.size() && text.size() - i <= 15 &&
           text.find_first_not_of("0123456789", i) == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // Latin-1 keeps one character per byte; the first byte picks UTF-8
    // instead, for characters beyond Latin-1.
    const QString text = size > 0 && data[0] == 0xFF
                             ? QString::fromUtf8(bytes.data() + 1, qsizetype(size - 1))
                             : QString::fromLatin1(bytes.data(), qsizetype(size));
    const Int_conversion result = Convert_int_text(text);
    check(result.text.size() <= 30, "the text shown is longer than 30 characters");
    if (!result.ok) {
        check(result.text == QStringLiteral("error") && result.value == 0,
              "a failed conversion shows something else than \"error\"");
        check(!plainInteger(bytes), "a plain integer refused");
        return 0;
    }
    check(result.text == QString::number(result.value), "the text is not the value in decimal");
    const Int_conversion again = Convert_int_text(result.text);
    check(again.ok && again.value == result.value && again.text == result.text,
          "the text shown does not convert to the same value");

    if (plainInteger(bytes)) {
        check(result.value == std::strtoll(bytes.c_str(), nullptr, 10), "an integer read wrongly");
    }
    // Away from the edge of the 64-bit range a double holds the value and its
    // neighbours exactly enough to check the rounding.
    const std::string latin = text.toLatin1().toStdString();
    const double read = std::strtod(latin.c_str(), nullptr);
    if (std::fabs(read) < 1e15) {
        const double off = double(result.value) - read;
        check(std::fabs(off) <= 0.5, "not rounded to the nearest integer");
        if (std::fabs(off) == 0.5) check(result.value % 2 == 0, "a half not rounded to even");
    }
    return 0;
}
