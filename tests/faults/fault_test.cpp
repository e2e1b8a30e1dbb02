// The window against a drive that sends garbage, never ends a line, mangles
// its lines, splits or merges its writes, or stops answering.
#include "faults/fault_check.h"

#include <QTimer>
#include <random>

using namespace rig;
using namespace faults;

namespace {

std::size_t pollsReceived(const sim::Drive& drive) {
    return drive.state().pollsReceived;
}

// Parameters other than the power-up ones, so that a dump read shows.
sim::Parameters odd() {
    return {25, 300, 6, 3, 50, 500, "10001101"};
}

void expectDumpRead(const Tmain& m) {
    expectFieldsShow(m, odd());
    EXPECT_TRUE(m.Usejumpers_chk->checked());
    EXPECT_TRUE(m.rev_enc_chk->checked());
}

TEST(Flood, ThirtySecondsOfRandomBytesWhileMonitoring) {
    // Paced, as garbage on a real line arrives: a few bytes at a time, all
    // the time. 4 of every 5.76 bytes/ms are garbage, the rest is left for
    // the records, which come out as garbage too as often as not.
    sim::Options o = fastDrive();
    o.pacing = true;
    o.baud = 57600;
    o.motion = true;
    o.noise = 2;
    WindowRig r(o);
    Tmain& m = *r.main;
    Gauge gauge(m);
    IntakeLog log(m);
    r.openQuickly();
    m.Start_scope->click();

    QTimer feed;
    feed.setTimerType(Qt::PreciseTimer);
    QObject::connect(&feed, &QTimer::timeout, [&] { r.drive->flood(400); });
    feed.start(100);
    int pollTicks = 0;
    WindowRig::countTicks(m.Com_timer, pollTicks);
    runFor(30000);
    feed.stop();
    const int polls = int(pollsReceived(*r.drive));
    m.Stop->click();

    const std::size_t mustArrive = finishWithMarker(r, log);
    const auto lines = sentLines(r.drive->recording().sent);
    EXPECT_GT(lines.size(), 300u); // random bytes hold a CR every 256 on average
    log.expectArrived(0, lines, mustArrive);
    log.expectTerminal();
    EXPECT_GE(log.emptied(), 1) << "the box never filled: its 501-line rule went untried";
    // The polls went on: at least one per give-up, five ticks.
    EXPECT_GE(polls, pollTicks / 5 - 2) << pollTicks << " poll ticks";
    EXPECT_GE(pollTicks, 30000 / 50 / 2);
    gauge.expectHealthy();
    EXPECT_TRUE(r.reported.isEmpty()) << r.reported.join("; ").toStdString();
}

TEST(NoTerminator, AStreamPastTheLimitIsDroppedAndTheNextLineArrivesWhole) {
    WindowRig r;
    Tmain& m = *r.main;
    Gauge gauge(m);
    IntakeLog log(m);
    r.openQuickly();
    r.drive->sendRaw("before\r");

    // Three times the port's limit without a CR; every other byte value.
    std::mt19937 rng(7);
    std::string stream(3 * TComPort::RxBufferLimit, '\0');
    for (char& c : stream) {
        do {
            c = static_cast<char>(rng() & 0xFF);
        } while (c == '\r');
    }
    std::size_t held = 0;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout,
                     [&] { held = std::max(held, m.ComPort1->RxBuffer().size()); });
    sampler.start(2);
    r.drive->sendRaw(stream + "\r");
    r.drive->sendRaw("a normal line\r");
    ASSERT_TRUE(pumpUntil([&] { return log.saw("a normal line"); }, 20000));
    // A while connected afterwards, where a port stuck on the stream would spin.
    runFor(2000);
    sampler.stop();

    // Between batches the port never holds more than its limit.
    EXPECT_LE(held, TComPort::RxBufferLimit);
    EXPECT_GT(held, 0u);
    const std::size_t mustArrive = finishWithMarker(r, log);
    const auto lines = sentLines(r.drive->recording().sent);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[2].clean, "a normal line");
    log.expectArrived(0, lines, mustArrive);
    // The stream's tail came as a line of its own, shorter than the stream.
    ASSERT_GE(log.frames().size(), 2u);
    EXPECT_LT(log.frames()[1].size(), stream.size());
    log.expectTerminal();
    gauge.expectHealthy();
    EXPECT_TRUE(r.reported.isEmpty()) << r.reported.join("; ").toStdString();
}

// ---- faults on the drive's lines, while monitoring and reading the drive ----

struct LineFault {
    const char* name;
    sim::Faults faults;
    // Nothing the intake keeps is changed: every record and dump line
    // decodes as sent.
    bool lossless;
};

void PrintTo(const LineFault& c, std::ostream* os) {
    *os << c.name;
}

class LineFaults : public ::testing::TestWithParam<LineFault> {};

TEST_P(LineFaults, MonitoringAndReadingTheDriveKeepGoing) {
    const LineFault& c = GetParam();
    sim::Options o = fastDrive();
    o.params = odd();
    o.motion = true;
    o.faults = c.faults;
    WindowRig r(o);
    Tmain& m = *r.main;
    Gauge gauge(m);
    IntakeLog log(m);
    int pollTicks = 0;
    WindowRig::countTicks(m.Com_timer, pollTicks);
    r.openQuickly();

    m.Start_scope->click();
    runFor(2000);
    // Read with the monitor stopped: while it runs, a record that comes
    // during the read's wait turns polling back on and the dump is not taken.
    m.Stop->click();
    m.Read_but->click();
    // A mangled dump may never count to ten.
    pumpUntil([&] { return m.Talk_state.Dump_line >= 10; }, c.lossless ? 5000 : 1000);
    if (c.lossless) {
        EXPECT_EQ(m.Talk_state.Dump_line, 10) << m.Memo1->lines().join("|").toStdString();
        expectDumpRead(m);
        EXPECT_EQ(m.Error_lab->caption(), "Error_lab");
    }
    m.Start_scope->click();
    runFor(1500);
    m.Stop->click();

    const int polls = int(pollsReceived(*r.drive));
    if (c.lossless) {
        // Every record is taken, so nearly every tick polls.
        EXPECT_GE(polls, pollTicks * 7 / 10) << pollTicks << " poll ticks";
        EXPECT_EQ(m.Comm_Status->caption(), "Connected ok");
    } else {
        EXPECT_GE(polls, pollTicks / 5 - 2) << pollTicks << " poll ticks";
    }
    EXPECT_GE(pollTicks, 3500 / 50 / 2);

    const std::size_t mustArrive = finishWithMarker(r, log);
    log.expectArrived(0, sentLines(r.drive->recording().sent), mustArrive);
    log.expectTerminal();
    gauge.expectHealthy();
    EXPECT_TRUE(r.reported.isEmpty()) << r.reported.join("; ").toStdString();
}

sim::Faults with(void (*set)(sim::Faults&)) {
    sim::Faults f;
    set(f);
    return f;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LineFaults,
    ::testing::Values(
        LineFault{"ControlBytes", with([](sim::Faults& f) { f.controlCharsEvery = 2; }), true},
        LineFault{"LfAfterCr", with([](sim::Faults& f) { f.lfAfterCr = true; }), true},
        LineFault{"Garbage", with([](sim::Faults& f) { f.garbageEvery = 3; }), false},
        LineFault{"ControlBytesAndGarbage", with([](sim::Faults& f) {
                      f.controlCharsEvery = 3;
                      f.garbageEvery = 4;
                  }),
                  false},
        LineFault{"NoTerminator", with([](sim::Faults& f) { f.noTerminatorEvery = 4; }), false},
        LineFault{"SplitWrites", with([](sim::Faults& f) { f.splitWrites = true; }), true},
        LineFault{"TwoLinesPerWrite", with([](sim::Faults& f) { f.twoLinesPerWrite = true; }),
                  true},
        LineFault{"SplitAndMerged", with([](sim::Faults& f) {
                      f.splitWrites = true;
                      f.twoLinesPerWrite = true;
                      f.controlCharsEvery = 5;
                  }),
                  true}),
    [](const ::testing::TestParamInfo<LineFault>& info) { return std::string(info.param.name); });

// ---- a drive that stops answering ----

TEST(Silence, PollsGoOutOncePerGiveUpAndResumeWhenTheDriveAnswersAgain) {
    sim::Options o = fastDrive();
    o.motion = true;
    WindowRig r(o);
    Tmain& m = *r.main;
    Gauge gauge(m);
    IntakeLog log(m);
    r.openQuickly();
    // Com_timer ticks, and the ticks on which a poll went out.
    int pollTicks = 0;
    std::vector<int> pollsAt;
    WindowRig::countTicks(m.Com_timer, pollTicks, [&](int n) {
        if (!m.Talk_state.Poll_answered && m.Talk_state.Poll_misses == 0) pollsAt.push_back(n);
    });
    m.Start_scope->click();
    runFor(1000);
    EXPECT_GE(pollsAt.size(), std::size_t(pollTicks) * 7 / 10);

    sim::Faults silent;
    silent.dropPollEvery = 1;
    r.drive->setFaults(silent);
    // The first tick that finds the answer missing, after the last answer.
    const std::size_t answeredBefore = pollsReceived(*r.drive);
    const int silentFrom = pollTicks;
    runFor(3000);
    std::vector<int> silentPolls;
    for (int at : pollsAt)
        if (at > silentFrom + 1) silentPolls.push_back(at);
    ASSERT_GE(silentPolls.size(), 5u) << "polling stopped while the drive was silent";
    for (std::size_t i = 1; i < silentPolls.size(); ++i)
        EXPECT_EQ(silentPolls[i] - silentPolls[i - 1], 5) << "poll " << i;
    // Each of them reached the drive (give or take the ones at the switch).
    const auto silentReceived = double(pollsReceived(*r.drive) - answeredBefore);
    EXPECT_NEAR(silentReceived, double(silentPolls.size()), 2.0);

    // The drive answers again: polling picks up at the next give-up.
    r.drive->setFaults({});
    const std::size_t beforeResume = pollsAt.size();
    const int resumeFrom = pollTicks;
    runFor(1500);
    const auto resumed = std::count_if(pollsAt.begin() + qsizetype(beforeResume), pollsAt.end(),
                                       [&](int at) { return at > resumeFrom + 5; });
    EXPECT_GE(resumed, (pollTicks - resumeFrom - 5) * 7 / 10);
    m.Stop->click();

    const std::size_t mustArrive = finishWithMarker(r, log);
    log.expectArrived(0, sentLines(r.drive->recording().sent), mustArrive);
    log.expectTerminal();
    gauge.expectHealthy();
    EXPECT_TRUE(r.reported.isEmpty()) << r.reported.join("; ").toStdString();
}

} // namespace
