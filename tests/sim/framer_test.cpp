// How the drive cuts the program's bytes into command lines.
#include "sim/LineFramer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Lines as "text|terminator", terminators completed by their tails.
std::vector<std::string> frame(const std::vector<std::string>& pieces,
                               std::string* partial = nullptr) {
    sim::LineFramer f;
    std::vector<std::string> out;
    for (const std::string& p : pieces)
        for (const auto& e : f.feed(p)) {
            // Any other event brings the rest of a terminator whose line was already reported.
            // "v\n" gives "v|\n" at once, and a CR after it, even in a later piece, makes that
            // "v|\n\r". So out.back() relies on a line having come first.
            if (e.kind == sim::LineFramer::Event::Line)
                out.push_back(e.text + "|" + e.terminator);
            else
                out.back() += e.terminator;
        }
    if (partial) *partial = f.partial();
    return out;
}

struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::string> lines;
};

TEST(LineFramer, AcceptsEveryLineEndWithoutDoubleEmptyCommands) {
    // LF and CR in either order make one line end, but the same character twice makes two. After a
    // complete pair the next LF starts a new end, so "x\n\r\n\r" is "x" and one empty line.
    const Case cases[] = {
        {"LF CR, the program's command end", {"v\n\r"}, {"v|\n\r"}},
        {"CR alone, the poll", {"m\r"}, {"m|\r"}},
        {"CR LF from a terminal", {"v\r\n"}, {"v|\r\n"}},
        {"LF alone", {"v\n"}, {"v|\n"}},
        {"poll, then command", {"m\rv\n\r"}, {"m|\r", "v|\n\r"}},
        {"empty update line", {"\n\r"}, {"|\n\r"}},
        {"two CRs are two lines", {"m\r\r"}, {"m|\r", "|\r"}},
        {"two LF CR ends are two lines", {"x\n\r\n\r"}, {"x|\n\r", "|\n\r"}},
        {"line end split over reads", {"t25\n", "\r", "m\r"}, {"t25|\n\r", "m|\r"}},
        {"text split over reads", {"#[001", "01001\n\r"}, {"#[00101001|\n\r"}},
        {"wake line keeps its blank", {" \n\r"}, {" |\n\r"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frame(c.pieces), c.lines) << c.name;
}

TEST(LineFramer, KeepsAnUnfinishedLine) {
    std::string partial;
    EXPECT_EQ(frame({"m\rv"}, &partial), std::vector<std::string>{"m|\r"});
    EXPECT_EQ(partial, "v");
}

TEST(LineFramer, CapsAnEndlessLine) {
    sim::LineFramer f;
    // Reaching the cap produces no event; the line still waits for its end.
    EXPECT_TRUE(f.feed(std::string(sim::LineFramer::maxLine + 100, 'a')).empty());
    const auto events = f.feed("\r");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].truncated);
    // The 100 characters beyond the cap are dropped and the flag tells of it, so the text isn't
    // taken for a whole command.
    EXPECT_EQ(events[0].text.size(), sim::LineFramer::maxLine);
    // The next line starts clean.
    const auto next = f.feed("v\r");
    ASSERT_EQ(next.size(), 1u);
    EXPECT_FALSE(next[0].truncated);
}

} // namespace
