// Arbitrary text as TComPort's terminator. Whatever the text, the component
// either takes it or refuses it with one of its two messages and the
// terminator that message promises. What it takes reads back as "#" and a
// decimal byte value per byte, and that text sets the same bytes again.
//
// Independently of the component's own reading of the text: the first
// character is skipped, the rest splits at "#" into one token per byte (a
// "#" at the very end adds none); a token of plain decimal digits (leading
// blanks allowed) always reads as its value's low 8 bits, and a token that is
// empty or holds a character no integer text can hold makes the whole text
// illegal.
#include "fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using fuzz::check;

const std::string illegalText =
    "Illegal terminator string.\rformat : #<asciicode>#<asciicode>#<...>\rexample: #13#10";
const std::string emptyText = "Terminator string cannot be empty!";

std::vector<std::string> tokensOf(const std::string& value) {
    std::vector<std::string> tokens;
    if (value.size() <= 1) return tokens;
    std::string rest = value.substr(1);
    size_t from = 0;
    while (from < rest.size()) {
        const size_t hash = rest.find('#', from);
        if (hash == std::string::npos) {
            tokens.push_back(rest.substr(from));
            break;
        }
        tokens.push_back(rest.substr(from, hash - from));
        from = hash + 1;
    }
    return tokens;
}

// Blanks, then up to nine decimal digits: a value that fits any integer reading.
bool plainDecimal(const std::string& token, int32_t* value) {
    size_t i = token.find_first_not_of(' ');
    if (i == std::string::npos || token.size() - i > 9) return false;
    int32_t v = 0;
    for (; i < token.size(); ++i) {
        if (token[i] < '0' || token[i] > '9') return false;
        v = v * 10 + (token[i] - '0');
    }
    *value = v;
    return true;
}

bool surelyNotANumber(const std::string& token) {
    if (token.find_first_not_of(' ') == std::string::npos) return true;
    return token.find_first_not_of(" +-$xX0123456789abcdefABCDEF") != std::string::npos;
}

// GetTerminator's form: "#" and a decimal value 0..255 without leading zeros, per byte.
bool wellFormedText(const std::string& text, size_t bytes) {
    const std::vector<std::string> tokens = tokensOf(text);
    if (text.empty() || text[0] != '#' || tokens.size() != bytes) return false;
    for (const std::string& token : tokens) {
        if (token.empty() || token.size() > 3 || (token.size() > 1 && token[0] == '0'))
            return false;
        int32_t v = 0;
        if (!plainDecimal(token, &v) || v > 255 || token[0] == ' ') return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string value(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> tokens = tokensOf(value);
    bool mustRefuse = false;
    bool surelyTaken = !tokens.empty();
    std::string expected;
    for (const std::string& token : tokens) {
        int32_t v = 0;
        if (plainDecimal(token, &v))
            expected += static_cast<char>(v & 0xFF);
        else
            surelyTaken = false;
        if (surelyNotANumber(token)) mustRefuse = true;
    }

    TComPort port;
    std::string error;
    try {
        port.SetTerminator(value);
    } catch (const EComError& e) {
        error = e.what();
    }
    const std::string& bytes = TComPortTestAccess::terminatorBytes(port);
    const std::string text = port.GetTerminator();

    if (error == illegalText) {
        check(!tokens.empty() && !surelyTaken, "a readable terminator refused as illegal");
        check(bytes == "\r\n" && text == "#13#10", "an illegal text did not leave CR LF");
        return 0;
    }
    if (error == emptyText) {
        check(tokens.empty(), "a terminator with tokens refused as empty");
        check(bytes.empty() && text.empty(), "an empty text left a terminator");
        return 0;
    }
    check(error.empty(), "a refusal with an unknown message");
    check(!mustRefuse, "a token that is no number taken");
    check(bytes.size() == tokens.size(), "not one byte per token");
    if (surelyTaken) check(bytes == expected, "a decimal token read wrongly");
    check(wellFormedText(text, bytes.size()), "GetTerminator's text is not in its form");

    TComPort again;
    try {
        again.SetTerminator(text);
    } catch (const EComError&) {
        fuzz::fail("GetTerminator's text refused by SetTerminator");
    }
    check(TComPortTestAccess::terminatorBytes(again) == bytes, "the text form does not round-trip");
    check(again.GetTerminator() == text, "the text form reads back differently");
    return 0;
}
