// The drive vanishes (the adapter pulled, the pty master closed) during a
// connect, a poll, a dump and an update; afterwards "Disconnect" and
// "Connect" to another drive must work.
#include "faults/fault_check.h"

#include <QAction>
#include <QTimer>

using namespace rig;
using namespace faults;

namespace {

enum class Moment { connectAfterWakeLine, connectFromClock, poll, dump, update };

struct HangUpCase {
    const char* name;
    Moment moment;
};

void PrintTo(const HangUpCase& c, std::ostream* os) {
    *os << c.name;
}

class HangUp : public ::testing::TestWithParam<HangUpCase> {};

sim::Options optionsFor(Moment moment) {
    sim::Options o = fastDrive();
    switch (moment) {
    case Moment::connectAfterWakeLine:
        o.faults.hangUpAfterLines = 1; // the first wake line
        break;
    case Moment::poll:
        o.motion = true;
        o.faults.hangUpAfterLines = 10; // the tenth poll
        break;
    case Moment::dump:
        // Slow enough that most of the dump is still to come when it goes.
        o.pacing = true;
        o.baud = 2400;
        break;
    case Moment::update:
        o.faults.hangUpAfterLines = 2; // the first set command, after the empty line
        break;
    case Moment::connectFromClock:
        break;
    }
    return o;
}

TEST_P(HangUp, WindowCarriesOnAndConnectsToAnotherDrive) {
    const Moment moment = GetParam().moment;
    WindowRig r(optionsFor(moment));
    Tmain& m = *r.main;
    // The design's behaviour: the port stays open until "Disconnect".
    m.Reconnect_auto->setChecked(false);
    Gauge gauge(m);
    IntakeLog log(m);
    sim::Clock::time_point hungAt{};
    auto lastLineTime = [&] { return r.drive->recording().lines.back().at; };
    // The texts of the lines the drive got (the last one's terminator may
    // have been cut off by the hang-up).
    auto texts = [&] {
        std::vector<std::string> out;
        for (const sim::ReceivedLine& line : r.drive->recording().lines)
            out.push_back(line.text);
        return out;
    };
    // Hooks stay on the timers until the window goes: what they count lives as long.
    int hookTicks = 0;
    bool hungFromClock = false;
    int pollTicks = 0;

    switch (moment) {
    case Moment::connectAfterWakeLine:
        m.Open->click();
        ASSERT_EQ(texts(), std::vector<std::string>{" "});
        hungAt = lastLineTime();
        // The connect ran to its end; its later lines went nowhere.
        EXPECT_EQ(m.Version_lab->caption(), "Version ??");
        break;
    case Moment::connectFromClock:
        WindowRig::countTicks(m.Clock, hookTicks, [&](int n) {
            // After the second wake line (tick 11) was answered, before the
            // version query (tick 16).
            if (n != 13 || hungFromClock) return;
            hungFromClock = true;
            QTimer::singleShot(0, &m, [&] {
                r.drive->hangUp();
                hungAt = sim::Clock::now();
            });
        });
        m.Open->click();
        ASSERT_TRUE(hungFromClock);
        EXPECT_EQ(r.lines(), (std::vector<std::string>{" \n\r", " \n\r"}));
        EXPECT_EQ(m.Version_lab->caption(), "Version ??");
        break;
    case Moment::poll:
        r.openQuickly();
        m.Start_scope->click();
        ASSERT_TRUE(r.waitLines(10));
        hungAt = lastLineTime();
        ASSERT_TRUE(pumpUntil([&] { return m.Comm_Status->caption() == "Comm Error"; }));
        // Polling holds off but the poll timer goes on giving up.
        EXPECT_TRUE(m.Talk_state.Poll_paused);
        WindowRig::countTicks(m.Com_timer, pollTicks);
        runFor(1000);
        EXPECT_GE(pollTicks, 1000 / 50 / 2);
        // The tenth went unanswered.
        EXPECT_EQ(texts(), std::vector<std::string>(10, "m"));
        EXPECT_EQ(r.drive->state().pollsReceived, 9u);
        break;
    case Moment::dump:
        r.openQuickly();
        m.Read_but->click();
        ASSERT_TRUE(pumpUntil([&] { return m.Talk_state.Dump_line >= 3; }));
        r.drive->hangUp();
        hungAt = sim::Clock::now();
        break;
    case Moment::update:
        r.openQuickly();
        m.TR_spin->setValue(33);
        m.LP_spin->setValue(300);
        WindowRig::countTicks(m.Clock, hookTicks, [&](int n) {
            // t33 went out at tick 10 and hung the drive up; l300 is due at
            // tick 13: by then the port has seen its device go.
            if (n == 11) pumpUntil([&] { return m.ComPort1->Vanished(); });
        });
        m.Update_drive->click();
        EXPECT_EQ(texts(), (std::vector<std::string>{"", "t33"}));
        hungAt = lastLineTime();
        // The update ran to its end; what the vanished port did not take is
        // still to be written, and so is the line handed over just before
        // the device went, which nothing answered: nothing is there to store.
        EXPECT_TRUE(m.Update_drive->isEnabled());
        EXPECT_FALSE(m.Burn_but->isEnabled());
        EXPECT_EQ(m.Talk_state.Dirty_params, "lt");
        break;
    }

    ASSERT_TRUE(pumpUntil([&] { return m.Comm_Status->caption() == "Comm Error"; }));
    EXPECT_TRUE(r.drive->state().hungUp);
    EXPECT_TRUE(m.ComPort1->Active()); // until "Disconnect"
    // A while with the device gone: nothing may spin or stall.
    runFor(1500);
    if (moment == Moment::dump) {
        EXPECT_LT(m.Talk_state.Dump_line, 10);
    }

    // Lines the drive wrote well before it vanished have arrived; those in
    // flight at that moment may be lost with the device.
    const auto lines = sentLines(r.drive->recording().sent);
    log.expectArrived(0, lines, linesEndedBefore(lines, hungAt - std::chrono::milliseconds(500)));

    const std::unique_ptr<sim::Drive> old = reconnectToNewDrive(r, log);
    EXPECT_TRUE(old->state().hungUp);
    log.expectTerminal();
    gauge.expectHealthy();
    EXPECT_TRUE(r.reported.isEmpty()) << r.reported.join("; ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, HangUp,
    ::testing::Values(HangUpCase{"DuringConnect", Moment::connectAfterWakeLine},
                      HangUpCase{"DuringConnectFromClock", Moment::connectFromClock},
                      HangUpCase{"DuringPoll", Moment::poll},
                      HangUpCase{"DuringDump", Moment::dump},
                      HangUpCase{"DuringUpdate", Moment::update}),
    [](const ::testing::TestParamInfo<HangUpCase>& info) { return std::string(info.param.name); });

} // namespace
