// The drive's firmware and motor model on a test clock: replies, parameters,
// the closed loop and its fault, without a pty.
#include "sim/Firmware.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Runs the firmware and motor model by direct calls, on a clock that moves when a test adds to it.
// The fixture hands the current time and options to the model with each line, so hours pass at no
// cost and an option changed midway counts from the next call. Replies come back as lines without
// terminators, and the motor's position, current and fault are read from the monitor record or
// from the state. The tests go from replies and parameter checks through jogs, faults and long
// silences to the faults injected into polls.
class Firmware : public ::testing::Test {
protected:
    sim::Clock::time_point now = sim::Clock::now();
    sim::Options opts;
    // Declared after the time and the options because its initialiser reads both.
    sim::Firmware fw{opts.params, 1, now};

    std::vector<std::string> cmd(std::string_view line) {
        // The false says that the line was not overlong; the test of that case calls handleLine
        // itself.
        return fw.handleLine(line, false, now, opts);
    }
    std::string one(std::string_view line) {
        const auto r = cmd(line);
        // An EXPECT, because a fatal assertion cannot be used in a function that returns a value.
        // With no reply the caller gets an empty string.
        EXPECT_EQ(r.size(), 1u) << "reply to \"" << line << "\"";
        return r.empty() ? std::string() : r[0];
    }
    sim::DriveState state() { return fw.state(now, opts.motion); }
    // Poll every 10 ms for the given time; the step and encoder fields.
    std::vector<std::pair<int, int>> pollFor(std::chrono::milliseconds span) {
        std::vector<std::pair<int, int>> samples;
        // The loop moves the fixture's own clock, so the caller's time has advanced by the span
        // afterwards. The end is worked out once, before the first step.
        for (auto end = now + span; now < end; now += 10ms) {
            const std::string r = one("m");
            // The record carries the encoder first, at index 3, and the step count at 8; the pair
            // is stored the other way round.
            samples.emplace_back(std::stoi(r.substr(8, 4)), std::stoi(r.substr(3, 4)));
        }
        return samples;
    }
};

bool digits(const std::string& s, std::size_t from, std::size_t n) {
    // The length is checked first, as the iterators below would otherwise run past the end of a
    // short record.
    return s.size() >= from + n &&
           std::all_of(s.begin() + static_cast<long>(from), s.begin() + static_cast<long>(from + n),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

TEST_F(Firmware, AnswersWakeVersionEmptyAndUnknownLines) {
    EXPECT_EQ(cmd(" "), std::vector<std::string>{">"});
    // An empty line gets no reply at all, unlike the blank one above, which gets the prompt.
    EXPECT_TRUE(cmd("").empty());
    EXPECT_EQ(cmd("v"), std::vector<std::string>{"FW:2.10 sim"});
    EXPECT_EQ(cmd(" v "), std::vector<std::string>{"FW:2.10 sim"}); // typed with blanks
    EXPECT_EQ(cmd("zz"), std::vector<std::string>{"?"});
    EXPECT_EQ(cmd("vv"), std::vector<std::string>{"?"});
    EXPECT_EQ(fw.handleLine("v", true, now, opts), std::vector<std::string>{"?"}); // overlong line
    EXPECT_GE(opts.version.size(), 2u);
}

TEST_F(Firmware, MonitorRecordHasTheFixedLayout) {
    for (bool extra : {false, true}) {
        opts.extraFiller = extra;
        const std::string r = one("m");
        // The extra filler sits between the step count and the 'i', so both later fields shift by
        // one and everything up to index 11 stays where it was.
        const std::size_t i = extra ? 16 : 15, v = extra ? 21 : 20;
        ASSERT_EQ(r.size(), extra ? 26u : 25u) << r;
        EXPECT_EQ(r[2], 'm') << r;
        EXPECT_TRUE(digits(r, 3, 4)) << r;
        EXPECT_EQ(r[7], ',') << r;
        EXPECT_TRUE(digits(r, 8, 4)) << r;
        EXPECT_EQ(r[i], 'i') << r;
        EXPECT_TRUE(digits(r, i + 1, 4)) << r;
        EXPECT_EQ(r[v], 'v') << r;
        EXPECT_TRUE(digits(r, v + 1, 4)) << r;
        EXPECT_EQ(r.substr(3, 9), "0000,0000");
        // Idle at power-up: 3.5 A (code 4) reduced to 50 % (code 2), in 10 mA.
        EXPECT_NEAR(std::stoi(r.substr(i + 1, 4)), 175, 1) << r;
        // 24 V less the sag, in tenths.
        EXPECT_NEAR(std::stoi(r.substr(v + 1, 4)), 238, 2) << r;
    }
}

TEST_F(Firmware, CurrentFollowsCodeIdleReductionAndEnable) {
    struct Case {
        const char* setup;
        double centiAmps;
    } cases[] = {
        {"c7", 275},                   // 5.5 A at the 50 % idle share
        {"i1", 137.5},                 // idle share 25 %
        {"#[00101000", 550},           // idle reduction off: full current
        {"c1", 200},         {"D", 0}, // disabled: no current
    };
    // Each setup builds on those before it. The idle reduction is still off when c1 is set, so
    // that case expects the full 200, not a share of it.
    for (const Case& c : cases) {
        EXPECT_EQ(one(c.setup), ">") << c.setup;
        now += 10ms;
        // The tolerance leaves room for rounding, since 137.5 cannot appear in a field of whole
        // numbers.
        EXPECT_NEAR(std::stoi(one("m").substr(16, 4)), c.centiAmps, 1.5) << c.setup;
    }
}

TEST_F(Firmware, DumpHasHeaderValueLinesAndFlags) {
    const auto d = cmd("1");
    ASSERT_EQ(d.size(), 10u);
    EXPECT_GE(d[0].size(), 2u);
    EXPECT_GE(d[1].size(), 2u);
    const std::vector<std::string> want{"ce0", "tr10", "lp400", "cu4",
                                        "id2", "el30", "tl400", "bt[00101001]"};
    EXPECT_EQ(std::vector<std::string>(d.begin() + 2, d.end()), want);
    EXPECT_EQ(d[9].substr(3, 8), "00101001"); // flags at indices 3 to 10
}

TEST_F(Firmware, DumpFaultsSpoilPrefixesOrValues) {
    opts.faults.dumpBadPrefix = true;
    auto d = cmd("1");
    EXPECT_EQ(d[3], "TR10");
    EXPECT_EQ(d[9], "BT[00101001]");
    // Clears the prefix fault, so that the next dump shows the value fault alone.
    opts.faults = {};
    opts.faults.dumpBadValue = true;
    d = cmd("1");
    // The value fault adds a question mark to the number lines and leaves the flags line as it
    // was.
    EXPECT_EQ(d[2], "ce0?");
    EXPECT_EQ(d[8], "tl400?");
    EXPECT_EQ(d[9], "bt[00101001]");
}

TEST_F(Firmware, SetCommandsAreRangeChecked) {
    struct Case {
        const char* line;
        const char* reply;
        // A pointer to the member lets one table check different parameters.
        int sim::Parameters::*field;
        int stored; // value afterwards
    } cases[] = {
        {"t0", ">", &sim::Parameters::tr, 0},
        {"t200", ">", &sim::Parameters::tr, 200},
        {"t201", "?range 0-200", &sim::Parameters::tr, 200},
        {"t-1", "?range 0-200", &sim::Parameters::tr, 200},
        {"t+25", ">", &sim::Parameters::tr, 25},
        {"t2x", "?value", &sim::Parameters::tr, 25},
        {"t 30", ">", &sim::Parameters::tr, 30},
        {"l150", ">", &sim::Parameters::lp, 150},
        {"l149", "?range 150-600", &sim::Parameters::lp, 150},
        {"l600", ">", &sim::Parameters::lp, 600},
        {"l601", "?range 150-600", &sim::Parameters::lp, 600},
        {"e1", ">", &sim::Parameters::el, 1},
        {"e0", "?range 1-9999", &sim::Parameters::el, 1},
        {"e9999", ">", &sim::Parameters::el, 9999},
        {"e-1111111", "?range 1-9999", &sim::Parameters::el, 9999},
        {"q1", ">", &sim::Parameters::tl, 1},
        {"q10000", "?range 1-9999", &sim::Parameters::tl, 1},
        {"c1", ">", &sim::Parameters::cu, 1},
        {"c7", ">", &sim::Parameters::cu, 7},
        {"c8", "?range 1-7", &sim::Parameters::cu, 7},
        {"c0", "?range 1-7", &sim::Parameters::cu, 7},
        {"i3", ">", &sim::Parameters::id, 3},
        {"i4", "?range 1-3", &sim::Parameters::id, 3},
        {"c99999999999999999999", "?value", &sim::Parameters::cu, 7},
    };
    // The order of the rows matters, as a refused line must keep the value set before it: t201
    // leaves the 200 from t200. The whole text has to be a number, so 2x is "?value", and so is
    // one too large to hold, while a readable number outside the limits names the range.
    for (const Case& c : cases) {
        EXPECT_EQ(one(c.line), c.reply) << c.line;
        EXPECT_EQ(state().params.*c.field, c.stored) << c.line;
    }
}

TEST_F(Firmware, FlagsCommandTakesEightFlags) {
    struct Case {
        const char* line;
        const char* reply;
        const char* flags;
    } cases[] = {
        {"#[10001101", ">", "10001101"},      {"#[0010100", "?flags", "10001101"},
        {"#[0010100x", "?flags", "10001101"}, {"#[001010011", "?flags", "10001101"},
        {"#[00101001]", ">", "00101001"},
    };
    // Seven flags, nine flags or a letter among them are refused and change nothing; a closing
    // bracket after the eighth is accepted.
    for (const Case& c : cases) {
        EXPECT_EQ(one(c.line), c.reply) << c.line;
        EXPECT_EQ(state().params.flags, c.flags) << c.line;
    }
}

TEST_F(Firmware, StoreSurvivesReset) {
    EXPECT_EQ(one("t25"), ">");
    EXPECT_EQ(one("#[00111001"), ">");
    EXPECT_EQ(one("x"), ">"); // not stored: reset brings the power-up values back
    EXPECT_EQ(state().params, sim::Parameters{});
    EXPECT_EQ(one("t25"), ">");
    EXPECT_EQ(one("#[00111001"), ">");
    EXPECT_EQ(one("s"), ">");
    EXPECT_EQ(one("t50"), ">");
    EXPECT_EQ(one("x"), ">");
    EXPECT_EQ(state().params.tr, 25);
    EXPECT_EQ(state().params.flags, "00111001");
    EXPECT_EQ(cmd("1")[3], "tr25");
}

TEST_F(Firmware, JogMovesOneTurnAndCountsWrap) {
    EXPECT_EQ(one("F"), ">");
    now += 3s;
    auto s = state();
    EXPECT_EQ(s.steps, 1000);
    EXPECT_NEAR(static_cast<double>(s.encoder), 1000, 3);
    EXPECT_FALSE(s.faulted);
    EXPECT_EQ(one("B"), ">");
    EXPECT_EQ(one("B"), ">"); // queued: two turns back from 1000
    now += 5s;
    s = state();
    // From 1000, two turns of 1000 steps back end at -1000. The state counts on below zero, while
    // the record wraps at 10000 and shows 9000.
    EXPECT_EQ(s.steps, -1000);
    EXPECT_EQ(one("m").substr(8, 4), "9000");
}

TEST_F(Firmware, ErrorBeyondLimitForTooLongFaultsUntilReset) {
    // Reversed encoder wires: the loop pushes the wrong way and the error
    // runs away as soon as the motor moves.
    EXPECT_EQ(one("#[00101101"), ">");
    EXPECT_EQ(one("F"), ">");
    // Not before the error has stayed beyond the limit for the whole 400 ms.
    now += 400ms;
    // The time limit runs from when the error passes 30, which is some time after the jog starts,
    // so at exactly 400 ms it cannot have run out.
    EXPECT_FALSE(state().faulted);
    now += 600ms;
    auto s = state();
    EXPECT_TRUE(s.faulted);
    EXPECT_GT(std::abs(s.followingError), 30);
    EXPECT_EQ(s.current, 0);
    EXPECT_EQ(one("m")[13], 'F');
    // A fault also disables the drive, so the jog is refused for that reason, and enabling is
    // refused until a reset clears the fault.
    EXPECT_EQ(one("F"), "?disabled");
    EXPECT_EQ(one("E"), "?fault: reset first");
    EXPECT_TRUE(state().faulted);
    EXPECT_EQ(one("x"), ">");
    s = state();
    EXPECT_FALSE(s.faulted);
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.followingError, 0);
    EXPECT_EQ(one("m")[13], 'E');
}

TEST_F(Firmware, DisabledDriveRefusesJogsAndReenables) {
    EXPECT_EQ(one("D"), ">");
    EXPECT_FALSE(state().enabled);
    EXPECT_EQ(one("m")[13], 'D');
    EXPECT_EQ(one("F"), "?disabled");
    now += 2s;
    // The refused jog leaves nothing behind: two seconds later the step count has not moved.
    EXPECT_EQ(state().steps, 0);
    EXPECT_EQ(one("E"), ">");
    EXPECT_TRUE(state().enabled);
    EXPECT_EQ(one("F"), ">");
}

TEST_F(Firmware, BackAndForthMoveStaysClearOfTheWrap) {
    opts.motion = true;
    const auto samples = pollFor(8s);
    // Each starts at the far end of the field's range, so the first sample replaces both.
    int low = 9999, high = 0;
    int beyondLimit = 0, longestBeyond = 0; // polls in a row with the error past 30
    bool encoderDiffers = false;
    // At 10 ms a poll, index 150 is 1.5 s in; the way up from zero would otherwise spoil the
    // lowest value.
    for (std::size_t k = 150; k < samples.size(); ++k) { // after the first leg
        const auto [step, enc] = samples[k];
        low = std::min(low, step);
        high = std::max(high, step);
        // One poll back within the limit sets the run to zero, so this measures unbroken time, as
        // the drive's own limit does.
        beyondLimit = std::abs(step - enc) > 30 ? beyondLimit + 1 : 0;
        longestBeyond = std::max(longestBeyond, beyondLimit);
        encoderDiffers |= step != enc;
    }
    EXPECT_EQ(low, 1000);
    EXPECT_EQ(high, 3000);
    EXPECT_TRUE(encoderDiffers);
    // Past the error limit at most briefly while the move speeds up, never for the 400 ms
    // that fault the drive.
    EXPECT_LT(longestBeyond * 10, 200);
    EXPECT_FALSE(state().faulted);
}

TEST_F(Firmware, LongSilenceIsSettledNotReplayed) {
    EXPECT_EQ(one("F"), ">");
    // Ten hours pass in one step. The jog must end after its single turn, and the jump must not
    // count as time spent beyond the error limit.
    now += 10h;
    auto s = state();
    EXPECT_EQ(s.steps, 1000);
    EXPECT_NEAR(static_cast<double>(s.encoder), 1000, 3);
    EXPECT_FALSE(s.faulted);

    opts.motion = true;
    // The samples are not needed; the call brings the move under way before the next long gap.
    pollFor(3s);
    now += 10h;
    s = state();
    EXPECT_FALSE(s.faulted);
    EXPECT_LT(std::abs(s.followingError), s.params.el);
    EXPECT_GE(s.steps, 1000 + 1000); // the jog, then the move between 1 and 3 turns
    EXPECT_LE(s.steps, 1000 + 3000);
}

TEST_F(Firmware, DropsEveryNthPoll) {
    // Polls are counted from one, so the third and sixth go unanswered. The loop uses cmd because
    // one() would report the missing reply as a failure.
    opts.faults.dropPollEvery = 3;
    std::vector<bool> answered;
    for (int k = 0; k < 7; ++k)
        answered.push_back(!cmd("m").empty());
    EXPECT_EQ(answered, (std::vector<bool>{true, true, false, true, true, false, true}));
    EXPECT_EQ(one("v"), opts.version); // other lines are never dropped
}

TEST_F(Firmware, GlitchIsAnIsolatedSpike) {
    opts.glitchEvery = 4;
    std::vector<int> enc;
    for (int k = 0; k < 8; ++k)
        enc.push_back(std::stoi(one("m").substr(3, 4)));
    for (int k = 0; k < 8; ++k) {
        // The encoder field wraps, so a spike below zero reads high: 9700 is 300 away from 0, not
        // 9700.
        const int off = std::min(enc[k], 10000 - enc[k]); // distance from 0, across the wrap
        // Every fourth poll means indices 3 and 7. The polls around them must read exactly 0,
        // which shows that the spike is in the record and not in the motor's position.
        if (k == 3 || k == 7)
            EXPECT_GT(off, 200) << k;
        else
            EXPECT_EQ(off, 0) << k;
    }
}

} // namespace
