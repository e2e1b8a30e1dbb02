#pragma once
// The JSON that --json prints: one object, its keys in a fixed order, two
// blanks of indent per level, so that scripts and people read the same text.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// A JSON string literal of Text: quotes, backslashes and control characters
// escaped, bytes that are no UTF-8 replaced by U+FFFD, so the result is
// always valid JSON whatever the drive or a file name held.
std::string Json_string(std::string_view Text);

// Written as it goes: a value for each key in turn, objects and arrays closed
// in the order opened.
class TJson_writer {
public:
    void Begin_object();
    void End_object();
    void Begin_array();
    void End_array();
    // The key of the next value in an object.
    void Key(std::string_view Name);
    void String(std::string_view Text);
    void Number(int64_t Value);
    // A whole number already in decimal text (a settings file's value).
    void Number_text(std::string_view Digits);
    // A number with a fraction (a time in seconds); null when it is not finite.
    void Decimal(double Value);
    void Boolean(bool Value);
    void Null();
    // A string, or null when Text is empty.
    void String_or_null(std::string_view Text);

    // The whole text with a line end; every object and array must be closed.
    std::string Text() const;

private:
    void Before_value();
    void Newline();

    std::string Out_;
    // One entry per open object or array: whether it holds a value yet.
    std::vector<bool> Open_;
    bool After_key_ = false;
};

} // namespace cli
