/*
 * Builds JSON text by appending to one string, deciding commas and layout as each value arrives.
 * Keys and values pass through Before_value, which consults a stack with one flag per open object
 * or array and a marker saying that a key was just written. A key must come directly before its
 * value, and each Begin needs its End before Text is asked for the result.
 */
#include "cli/Json.h"

#include <cmath>
#include <cstdio>

#include <cstdio>
#include <stdexcept>

namespace cli {

namespace {

// The length of the UTF-8 sequence at Text[At], 0 when it is none (a stray
// continuation byte, an overlong form, a surrogate, beyond U+10FFFF, cut short).
std::size_t Utf8_length(std::string_view Text, std::size_t At) {
    const auto Byte = [&](std::size_t K) { return static_cast<unsigned char>(Text[K]); };
    const unsigned char Lead = Byte(At);
    std::size_t Length = 0;
    unsigned char Low = 0x80, High = 0xBF; // the second byte's range
    if (Lead < 0x80) return 1;
    if (Lead >= 0xC2 && Lead <= 0xDF) {
        Length = 2;
    } else if (Lead >= 0xE0 && Lead <= 0xEF) {
        Length = 3;
        // The tighter second byte shuts out overlong forms and surrogates: E0 80 fails because 80
        // is below A0, and ED A0 fails because A0 is above 9F.
        if (Lead == 0xE0) Low = 0xA0;
        if (Lead == 0xED) High = 0x9F;
    } else if (Lead >= 0xF0 && Lead <= 0xF4) {
        Length = 4;
        if (Lead == 0xF0) Low = 0x90;
        if (Lead == 0xF4) High = 0x8F;
    } else {
        return 0;
    }
    // Must come before the reads below, which could otherwise run past the end of Text.
    if (At + Length > Text.size()) return 0;
    if (Byte(At + 1) < Low || Byte(At + 1) > High) return 0;
    for (std::size_t K = 2; K < Length; ++K)
        if (Byte(At + K) < 0x80 || Byte(At + K) > 0xBF) return 0;
    return Length;
}

} // namespace

std::string Json_string(std::string_view Text) {
    std::string Out = "\"";
    for (std::size_t K = 0; K < Text.size();) {
        const auto C = static_cast<unsigned char>(Text[K]);
        if (C == '"' || C == '\\') {
            Out += '\\';
            Out += char(C);
        } else if (C == '\n') {
            Out += "\\n";
        } else if (C == '\r') {
            Out += "\\r";
        } else if (C == '\t') {
            Out += "\\t";
        } else if (C < 0x20 || C == 0x7F) {
            char Escape[8];
            std::snprintf(Escape, sizeof Escape, "\\u%04x", unsigned(C));
            Out += Escape;
        } else if (C >= 0x80) {
            const std::size_t Length = Utf8_length(Text, K);
            if (Length == 0) {
                // One byte is replaced and the scan resumes at the next, so E2 82 cut short at the
                // end yields two replacements.
                Out += "\\ufffd";
                ++K;
                continue;
            }
            Out.append(Text.substr(K, Length));
            K += Length;
            continue;
        } else {
            Out += char(C);
        }
        ++K;
    }
    return Out + '"';
}

void TJson_writer::Newline() {
    Out_ += '\n';
    Out_.append(2 * Open_.size(), ' ');
}

void TJson_writer::Before_value() {
    // The comma and indent were already written for the key, so its value follows on the same
    // line.
    if (After_key_) {
        After_key_ = false;
        return;
    }
    if (Open_.empty()) {
        if (!Out_.empty()) throw std::logic_error("a JSON text holds one value");
        return;
    }
    if (Open_.back()) Out_ += ',';
    Open_.back() = true;
    Newline();
}

void TJson_writer::Begin_object() {
    Before_value();
    Out_ += '{';
    Open_.push_back(false);
}

void TJson_writer::End_object() {
    // Read before the pop: an empty object stays {} on one line, and otherwise the brace takes the
    // parent's indent.
    const bool Any = Open_.back();
    Open_.pop_back();
    if (Any) Newline();
    Out_ += '}';
}

void TJson_writer::Begin_array() {
    Before_value();
    Out_ += '[';
    Open_.push_back(false);
}

void TJson_writer::End_array() {
    // End_object leaves a closing brace last, which is then swapped for the bracket.
    End_object(); // the same layout
    Out_.back() = ']';
}

void TJson_writer::Key(std::string_view Name) {
    Before_value();
    Out_ += Json_string(Name);
    Out_ += ": ";
    After_key_ = true;
}

void TJson_writer::String(std::string_view Text) {
    Before_value();
    Out_ += Json_string(Text);
}

void TJson_writer::Number(int64_t Value) {
    Before_value();
    Out_ += std::to_string(Value);
}

void TJson_writer::Number_text(std::string_view Digits) {
    // Goes in unquoted and unchecked, so Digits must already be a valid JSON number.
    Before_value();
    Out_.append(Digits);
}

void TJson_writer::Decimal(double Value) {
    // Null calls Before_value itself, so this returns first; otherwise one value would be counted
    // twice.
    if (!std::isfinite(Value)) return Null();
    Before_value();
    char Buffer[32];
    std::snprintf(Buffer, sizeof Buffer, "%.6g", Value);
    Out_ += Buffer;
}

void TJson_writer::Boolean(bool Value) {
    Before_value();
    Out_ += Value ? "true" : "false";
}

void TJson_writer::Null() {
    Before_value();
    Out_ += "null";
}

void TJson_writer::String_or_null(std::string_view Text) {
    if (Text.empty())
        Null();
    else
        String(Text);
}

std::string TJson_writer::Text() const {
    if (!Open_.empty()) throw std::logic_error("a JSON object or array left open");
    return Out_ + '\n';
}

} // namespace cli
