// serial::Rx_hold, the port thread's rules for holding received bytes, on a
// fake clock: each row is a script of what the thread tells the hold, at
// given times, and what the hold must answer. A byte takes 1 ms on the line
// unless a row says otherwise; the terminator's last byte is CR.
#include "serial/Rx_hold.h"

#include <QScopeGuard>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace {

using serial::Rx_hold;

Rx_hold::Time at(double ms) {
    return Rx_hold::Time{} + std::chrono::nanoseconds(std::llround(ms * 1e6));
}

double msOf(Rx_hold::Time time) {
    return std::chrono::duration<double, std::milli>(time - Rx_hold::Time{}).count();
}

struct Step {
    enum Kind { Read, HandOver, Wait } kind;
    double ms = 0;      // when (Read, Wait)
    std::string bytes;  // Read: what came
    bool flag = false;  // Read: after a gather; Wait: output waits to be written
    bool due = false;   // Read: the held bytes go now
    double until = 0;   // Wait: when the thread wakes at the latest
    bool watch = false; // Wait: whether it watches the port until then
};

// A turn that read bytes (none: it woke for something else) while the port
// was watched, or at the end of a gather.
Step read(double ms, std::string bytes, bool due) {
    return {Step::Read, ms, std::move(bytes), false, due};
}
Step gathered(double ms, std::string bytes, bool due) {
    return {Step::Read, ms, std::move(bytes), true, due};
}
Step handOver() {
    return {Step::HandOver, 0, ""};
}
// The wait with bytes held, with nothing to write or with output queued.
Step sleeps(double ms, double until, bool watch) {
    return {Step::Wait, ms, "", false, false, until, watch};
}
Step sleepsWriting(double ms, double until, bool watch) {
    return {Step::Wait, ms, "", true, false, until, watch};
}

std::string xs(size_t n) {
    return std::string(n, 'x');
}

// A line of that many bytes read at once and handed over long before the script
// starts: the length the next line is expected to have.
std::vector<Step> afterLine(size_t bytes, std::vector<Step> script) {
    script.insert(script.begin(), {read(-500, xs(bytes - 1) + "\r", true), handOver()});
    return script;
}

struct Row {
    const char* name;
    std::vector<Step> script;
    bool framed = true;
    double byteMs = 1;
    bool wholeLine = true;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

class RxHold : public ::testing::TestWithParam<Row> {};

TEST_P(RxHold, AnswersEachStepAsTheRulesSay) {
    const Row& row = GetParam();
    const bool wasWhole = Rx_hold::RxGatherWholeLine;
    const auto restore = qScopeGuard([wasWhole] { Rx_hold::RxGatherWholeLine = wasWhole; });
    Rx_hold::RxGatherWholeLine = row.wholeLine;
    Rx_hold hold;
    hold.setHint(row.framed, '\r');
    hold.setByteTime(std::chrono::nanoseconds(std::llround(row.byteMs * 1e6)));
    size_t held = 0;
    for (size_t i = 0; i < row.script.size(); ++i) {
        const Step& step = row.script[i];
        SCOPED_TRACE("step " + std::to_string(i) + " at " + std::to_string(step.ms) + " ms");
        switch (step.kind) {
        case Step::Read:
            hold.scan(step.bytes.data(), step.bytes.size());
            held += step.bytes.size();
            EXPECT_EQ(hold.read(at(step.ms), step.bytes.size(), held, step.flag), step.due);
            break;
        case Step::HandOver:
            hold.handedOver(held);
            held = 0;
            break;
        case Step::Wait: {
            const Rx_hold::Wait wait = hold.wait(at(step.ms), held, step.flag);
            EXPECT_NEAR(msOf(wait.until), step.until, 1e-6);
            EXPECT_EQ(wait.watchPort, step.watch);
            break;
        }
        }
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Scripts, RxHold, ::testing::Values(
    Row{"QuietTimeCountsFromTheLastRead", {
        read(0, "ab", false), sleeps(0, 30, true),
        read(20, "c", false), sleeps(20, 50, true),
        read(49.9, "", false), read(50, "", true)}},
    Row{"HeldBytesGoAtTheLatest100MsAfterTheFirst", {
        read(0, "a", false), read(25, "b", false), read(50, "c", false), read(75, "d", false),
        sleeps(75, 100, true), read(99.9, "e", false), read(100, "", true)}},
    Row{"FourKiBGoWithoutTheTerminator", {
        read(0, xs(4095), false), read(1, "y", true)}},
    Row{"TheHintsByteSendsTheLineAndTheNextOneWaits", {
        read(0, "ab", false), read(1, "\rc", true), handOver(), read(2, "d", false)}},
    Row{"RawModePassesEveryBatch", {
        read(0, "a", true), handOver(), read(1, "b\r", true), handOver(), read(2, "c", true)},
        false},
    Row{"APacedLineIsGatheredUntilItsLastByteCouldHaveCome", afterLine(27, {
        read(0, "a", false), sleeps(0, 26.5, false),
        gathered(26.5, xs(25) + "\r", true), handOver(),
        read(40, "a", false), sleeps(40, 66.5, false)})},
    Row{"SwitchedOffAGatherEndsAByteShort", afterLine(27, {
        read(0, "a", false), sleeps(0, 25, false),
        gathered(25, xs(25), false), sleeps(25, 55, true), read(26, "\r", true)}),
        true, 1, false},
    Row{"AGatherThatBringsNothingEndsWhenTheBytesAreDue", afterLine(60, {
        read(0, "a", false), sleeps(0, 30, false), gathered(30, "", true)})},
    Row{"TheCapHoldsAcrossGathers", afterLine(200, {
        read(0, "a", false), sleeps(0, 30, false),
        gathered(30, xs(30), false), sleeps(30, 60, false),
        gathered(60, xs(30), false), sleeps(60, 90, false),
        gathered(90, xs(30), false), sleeps(90, 100, false),
        gathered(100, xs(10), true)})},
    // 10 ms bring 10 bytes at the port's pace, 13 with the slack, 15 with the two.
    Row{"AGatherMayBringAThirdMoreThanThePortsPace", afterLine(27, {
        read(0, "a", false), gathered(10, xs(15), false), sleeps(10, 21.5, false)})},
    Row{"MoreThanTheGathersBoundIsNoPacedLine", afterLine(27, {
        read(0, "a", false), gathered(10, xs(16), false), sleeps(10, 40, true)})},
    Row{"ReadsWhileWatchedArePacedUpToTwoBytes", afterLine(27, {
        read(0, "abc", false), sleeps(0, 30, true),
        read(1, "d", false), sleeps(1, 24.5, false)})},
    Row{"AShorterLinesTerminatorIsReadAtTheGathersEndAndSetsTheNextLength", afterLine(27, {
        read(0, "o", false), sleeps(0, 26.5, false), gathered(26.5, "k\r", true), handOver(),
        read(100, "a", false), sleeps(100, 102.5, false)})},
    Row{"ALineHandedOverForQuietSetsNoLength", afterLine(10, {
        read(0, "ab", false), sleeps(0, 8.5, false),
        gathered(8.5, "", false), sleeps(8.5, 30, true), read(30, "", true), handOver(),
        read(100, "a", false), sleeps(100, 109.5, false)})},
    Row{"NoGatherForBytesAsManyAsTheLastLine", afterLine(2, {
        read(0, "ab", false), sleeps(0, 30, true)})},
    Row{"NoGatherWhileOutputWaits", afterLine(27, {
        read(0, "a", false), sleepsWriting(0, 30, true)})},
    Row{"NoGatherWithoutTheBaudRate", afterLine(27, {
        read(0, "a", false), sleeps(0, 30, true)}),
        true, 0}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

} // namespace
