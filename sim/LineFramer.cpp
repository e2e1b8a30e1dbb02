/*
 * Splits a byte stream into line events; the state kept between calls lets a line, or a two-byte
 * line end, arrive in pieces.
 */
#include "sim/LineFramer.h"

namespace sim {

std::vector<LineFramer::Event> LineFramer::feed(std::string_view bytes) {
    std::vector<Event> events;
    for (char c : bytes) {
        const bool isEnd = c == '\r' || c == '\n';
        if (isEnd && lastTerminator_ != 0 && c != lastTerminator_) {
            // The second half of a two-byte line end: no empty command.
            events.push_back({Event::TerminatorTail, {}, c, false});
            // The pair is complete: in LF CR CR the second CR ends an empty line of its own.
            lastTerminator_ = 0;
            continue;
        }
        if (isEnd) {
            events.push_back({Event::Line, std::move(partial_), c, truncated_});
            // A moved-from string has unspecified content.
            partial_.clear();
            truncated_ = false;
            lastTerminator_ = c;
            continue;
        }
        lastTerminator_ = 0;
        if (partial_.size() < maxLine)
            partial_.push_back(c);
        else
            truncated_ = true;
    }
    return events;
}

} // namespace sim
