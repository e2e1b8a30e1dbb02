// Cuts the program's bytes into command lines. The program ends its lines
// with LF CR and its polls with CR alone; people at a terminal send CR or
// CR LF. Either of CR and LF ends a line, and the other one directly after it
// belongs to the same line end, so "v\n\r" is one command, not "v" and "".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

class LineFramer {
public:
    struct Event {
        enum Kind { Line, TerminatorTail } kind;
        std::string text; // Line: the command text
        char terminator;  // the CR or LF that ended the line, or that completed its end
        bool truncated;   // Line: longer than maxLine; the excess was dropped
    };

    static constexpr std::size_t maxLine = 4096;

    // Every byte belongs to exactly one event or to the partial line kept for
    // the next call.
    std::vector<Event> feed(std::string_view bytes);
    const std::string& partial() const { return partial_; }

private:
    std::string partial_;
    bool truncated_ = false;
    char lastTerminator_ = 0; // CR or LF just ended a line; 0 once anything else came
};

} // namespace sim
