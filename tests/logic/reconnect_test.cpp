// The drive comes back by itself: the device behind a link (as a by-id link
// names an adapter) vanishes while the monitor runs, a new drive appears
// behind the same link, and the window connects again as "Connect" does.
#include "support/cpu_time.h"
#include "support/relink.h"
#include "support/window_rig.h"

#include "serial/Port_watch.h"
#include "window/Reconnect.h"
#include "window/Status_line.h"

#include <QAction>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

using namespace rig;

namespace {

using support::relink;
using support::threadCpuSeconds;

QString reconnectPart(Tmain& m) {
    return m.Status_line->Part_text(TStatus_line::Reconnect);
}

// The main thread's voluntary context switches: how often it went to sleep
// and was woken.
long wakeUps() {
    std::ifstream status("/proc/self/task/" + std::to_string(syscall(SYS_gettid)) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "voluntary_ctxt_switches:") {
            long n = 0;
            status >> n;
            return n;
        }
    }
    return -1;
}

struct Period {
    long wakeUps = 0;
    double cpu = 0;
    double wall = 0;
};

Period measure(int ms) {
    const long w0 = wakeUps();
    const double c0 = threadCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    runFor(ms);
    return {wakeUps() - w0, threadCpuSeconds() - c0, double(clock.elapsed()) / 1000};
}

// udev's folders inside the test's own (by-id as given), the system's sysfs and /dev.
platform::Port_roots rootsIn(const QTemporaryDir& dir, const std::string& byId) {
    platform::Port_roots roots;
    roots.by_id = byId;
    roots.by_path = dir.filePath("by-path").toStdString();
    return roots;
}

// Connects the window to Port as the operator does and starts the monitor.
void connectAndMonitor(WindowRig& r, const QString& port) {
    r.main->cbPorts->setItems({port});
    r.main->cbPorts->setItemIndex(0);
    r.main->Open->click();
    ASSERT_TRUE(r.main->ComPort1->Active());
    r.main->Start_scope->click();
    ASSERT_TRUE(pumpUntil([&] { return r.drive->state().pollsReceived >= 3; }));
}

// Terminals other programs open after the drive's has gone, until one of
// them has taken the drive's freed number (as a new terminal window does).
struct Strangers {
    explicit Strangers(const std::string& number) {
        pumpUntil([&] {
            const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
            masters.push_back(master);
            char name[128];
            tookTheNumber = ptsname_r(master, name, sizeof name) == 0 && name == number;
            return tookTheNumber || masters.size() >= 64;
        });
    }
    ~Strangers() {
        for (int fd : masters)
            close(fd);
    }
    // Whatever was written to any of them (typed-in passwords would be read
    // the other way).
    std::string heard() const {
        std::string text;
        char buffer[256];
        for (int fd : masters)
            for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
                text.append(buffer, size_t(n));
        return text;
    }
    std::vector<int> masters;
    bool tookTheNumber = false;
};

// A window connected through a link to the rig's drive, the monitor running.
struct LinkedRig {
    explicit LinkedRig(sim::Options first = motionDrive()) : r(std::move(first)), m(*r.main) {
        link = dir.filePath("drive").toStdString();
        relink(link, r.drive->devicePath());
        m.cbPorts->setItems({QString::fromStdString(link)});
        m.cbPorts->setItemIndex(0);
    }
    static sim::Options motionDrive() {
        sim::Options o = fastDrive();
        o.motion = true;
        return o;
    }
    void connectAndMonitor() { ::connectAndMonitor(r, linkName()); }
    // The drive vanishes; the window reports it and, when asked to, waits.
    void loseTheDrive(bool waiting = true) {
        r.drive->hangUp();
        // The link goes with the device, as udev's by-id links and
        // tz_simdrive's --link do; left behind it would name whatever pty
        // (another test's) takes the freed number next.
        unlink(link.c_str());
        ASSERT_TRUE(pumpUntil([&] { return m.Comm_Status->caption() == "Comm Error"; }));
        if (waiting) {
            ASSERT_TRUE(pumpUntil([&] {
                return reconnectPart(m) == QString("waiting for %1 to return").arg(linkName());
            })) << reconnectPart(m).toStdString();
        }
    }
    // A new drive appears behind the link; the rig speaks to it from now on.
    void newDriveBehindTheLink(bool makeLink = true) {
        old = std::move(r.drive);
        r.drive = std::make_unique<sim::Drive>(motionDrive());
        if (makeLink) relink(link, r.drive->devicePath());
    }
    QString linkName() const { return QString::fromStdString(link); }

    QTemporaryDir dir;
    std::string link;
    WindowRig r;
    Tmain& m;
    std::unique_ptr<sim::Drive> old;
};

TEST(Reconnect, ANewDriveBehindTheLinkIsConnectedAsConnectDoesAndMonitored) {
    LinkedRig l;
    Tmain& m = l.m;
    EXPECT_TRUE(m.Reconnect_auto->isChecked());
    l.connectAndMonitor();
    // Edits pending and fields filled: all of it must stay.
    m.TR_spin->setValue(33);
    m.Cmd_out->setText("hello");
    ASSERT_EQ(m.Talk_state.Dirty_params, "t");
    ASSERT_TRUE(m.Update_drive->isEnabled());

    l.loseTheDrive();
    EXPECT_FALSE(m.ComPort1->Active());
    EXPECT_FALSE(m.Com_timer->enabled());
    EXPECT_TRUE(m.Reconnect->Port_watch().Watching());
    EXPECT_TRUE(m.Cloze->isEnabled());
    EXPECT_FALSE(m.Open->isEnabled());

    // Each Clock tick notes whether the port was open by then.
    std::vector<std::pair<sim::Clock::time_point, bool>> ticks;
    int tickCount = 0;
    WindowRig::countTicks(m.Clock, tickCount, [&](int) {
        ticks.emplace_back(sim::Clock::now(), m.ComPort1->Active());
    });
    l.newDriveBehindTheLink();
    ASSERT_TRUE(pumpUntil([&] { return l.r.drive->state().pollsReceived >= 5; }, 20000));
    EXPECT_TRUE(pumpUntil([&] { return reconnectPart(m).startsWith("reconnected at "); }))
        << reconnectPart(m).toStdString();

    // The wake lines and the version query, then nothing but polls.
    const sim::Recording rec = l.r.drive->recording();
    const std::string bytes = rec.receivedBytes();
    ASSERT_EQ(bytes.substr(0, 9), " \n\r \n\rv\n\r");
    for (size_t i = 9; i + 1 < bytes.size(); i += 2)
        ASSERT_EQ(bytes.substr(i, 2), "m\r") << "at " << i << " of " << bytes;
    // On the design's ticks: 6, 5 and 5 after the open.
    const auto opened = std::find_if(ticks.begin(), ticks.end(), [](auto& t) { return t.second; });
    ASSERT_NE(opened, ticks.end());
    const int openTick = int(opened - ticks.begin()); // ticks before the open
    auto ticksBefore = [&](sim::Clock::time_point at) {
        return int(
            std::count_if(ticks.begin(), ticks.end(), [&](auto& t) { return t.first <= at; }));
    };
    ASSERT_GE(rec.lines.size(), 4u);
    EXPECT_EQ(ticksBefore(rec.lines[0].at) - openTick, 6);
    EXPECT_EQ(ticksBefore(rec.lines[1].at) - openTick, 11);
    EXPECT_EQ(ticksBefore(rec.lines[2].at) - openTick, 16);

    // The monitor runs again and its records are taken.
    EXPECT_EQ(m.Comm_Status->caption(), "Connected ok");
    EXPECT_FALSE(m.Talk_state.Poll_paused);
    EXPECT_TRUE(m.Com_timer->enabled());
    EXPECT_EQ(m.Version_lab->caption(), "Dunex Firmware    2.10 sim");
    const QString encoder = m.Encoder_cnt_lab->caption();
    EXPECT_TRUE(pumpUntil([&] { return m.Encoder_cnt_lab->caption() != encoder; }));
    EXPECT_FALSE(m.Reconnect->Port_watch().Watching());

    EXPECT_EQ(m.TR_spin->value(), 33);
    EXPECT_EQ(m.Talk_state.Dirty_params, "t");
    EXPECT_TRUE(m.Update_drive->isEnabled());
    EXPECT_EQ(m.Cmd_out->text(), "hello");
    EXPECT_EQ(m.cbPorts->items(), QStringList{l.linkName()});
    EXPECT_FALSE(m.cbPorts->isEnabled());
    EXPECT_TRUE(l.r.reported.isEmpty()) << l.r.reported.join("; ").toStdString();
}

TEST(Reconnect, APtyChosenByItsNumberIsNeverOpenedAgain) {
    QTemporaryDir dir;
    WindowRig r(LinkedRig::motionDrive());
    Tmain& m = *r.main;
    m.Reconnect->Port_watch().Set_roots(rootsIn(dir, dir.filePath("by-id").toStdString()));
    const std::string number = r.drive->devicePath();
    const QString chosen = QString::fromStdString(number);
    connectAndMonitor(r, chosen);

    r.drive->hangUp();
    ASSERT_TRUE(pumpUntil([&] { return reconnectPart(m).contains("cannot be followed"); }))
        << reconnectPart(m).toStdString();
    EXPECT_TRUE(reconnectPart(m).startsWith(chosen + " cannot be followed automatically: "))
        << reconnectPart(m).toStdString();
    EXPECT_EQ(m.Comm_Status->caption(), "Comm Error");
    EXPECT_FALSE(m.Reconnect->Port_watch().Watching());
    EXPECT_FALSE(m.ComPort1->Active());
    EXPECT_FALSE(m.Com_timer->enabled());

    // The next terminal windows take the freed number: none of them is
    // opened, none hears the wake lines or a poll.
    const Strangers strangers(number);
    runFor(2500); // more than a fallback check and the grace for a node that stays
    EXPECT_FALSE(m.ComPort1->Active());
    EXPECT_EQ(strangers.heard(), "") << "took the number: " << strangers.tookTheNumber;

    // As the design has it: "Disconnect", then "Connect".
    m.Cloze->click();
    EXPECT_TRUE(reconnectPart(m).isEmpty());
    EXPECT_TRUE(m.Open->isEnabled());
    EXPECT_TRUE(r.reported.isEmpty()) << r.reported.join("; ").toStdString();
}

TEST(Reconnect, ALinkLeftBehindIsNeverFollowedIntoAnotherProgramsTerminal) {
    // The program behind the operator's link died without removing it: the
    // link names the drive's freed pty number, which the next terminal
    // window takes.
    LinkedRig l;
    Tmain& m = l.m;
    l.connectAndMonitor();
    const std::string number = l.r.drive->devicePath();
    l.r.drive->hangUp();
    ASSERT_TRUE(pumpUntil([&] {
        return reconnectPart(m) == QString("waiting for %1 to return").arg(l.linkName());
    })) << reconnectPart(m).toStdString();
    const Strangers strangers(number);
    runFor(2500); // more than a fallback check and the grace for a node that stays
    EXPECT_FALSE(m.ComPort1->Active());
    EXPECT_EQ(strangers.heard(), "") << "took the number: " << strangers.tookTheNumber;
    // The status line says why it waits on, when the link leads somewhere.
    if (strangers.tookTheNumber) {
        EXPECT_TRUE(reconnectPart(m).startsWith(l.linkName() + " names " +
                                                QString::fromStdString(number) +
                                                ", which is not followed: the link was not made "
                                                "anew"))
            << reconnectPart(m).toStdString();
    }

    // A drive whose program makes its link anew (tz_simdrive --link) is.
    l.newDriveBehindTheLink();
    ASSERT_TRUE(pumpUntil([&] { return reconnectPart(m).startsWith("reconnected at "); }, 20000))
        << reconnectPart(m).toStdString();
    EXPECT_EQ(l.r.drive->recording().receivedBytes().substr(0, 9), " \n\r \n\rv\n\r");
    EXPECT_EQ(strangers.heard(), "");
    EXPECT_TRUE(l.r.reported.isEmpty()) << l.r.reported.join("; ").toStdString();
}

TEST(Reconnect, ANodeIsFollowedThroughTheByIdLinkThatNamedItNotItsNumber) {
    QTemporaryDir dir;
    const std::string byId = dir.filePath("by-id").toStdString();
    ASSERT_EQ(mkdir(byId.c_str(), 0755), 0);
    const std::string link = byId + "/usb-Dunex_Drive_0001-if00-port0";
    WindowRig r(LinkedRig::motionDrive());
    Tmain& m = *r.main;
    m.Reconnect->Port_watch().Set_roots(rootsIn(dir, byId));
    const std::string number = r.drive->devicePath();
    relink(link, number);
    connectAndMonitor(r, QString::fromStdString(number));

    r.drive->hangUp();
    unlink(link.c_str());
    ASSERT_TRUE(pumpUntil([&] { return reconnectPart(m).startsWith("waiting for "); }))
        << reconnectPart(m).toStdString();
    const Strangers strangers(number);
    const std::unique_ptr<sim::Drive> old = std::move(r.drive);
    r.drive = std::make_unique<sim::Drive>(LinkedRig::motionDrive());
    relink(link, r.drive->devicePath());

    ASSERT_TRUE(pumpUntil([&] { return reconnectPart(m).startsWith("reconnected at "); }, 20000))
        << reconnectPart(m).toStdString();
    EXPECT_EQ(r.drive->recording().receivedBytes().substr(0, 9), " \n\r \n\rv\n\r");
    EXPECT_EQ(strangers.heard(), "") << "took the number: " << strangers.tookTheNumber;
}

TEST(Reconnect, WaitingCostsNoCpuAndNoWakeUpsBeyondTheIdleWindow) {
    LinkedRig l;
    Tmain& m = l.m;
    // The reference: the same window, not connected, doing nothing.
    const Period idle = measure(3000);
    l.connectAndMonitor();
    l.loseTheDrive();
    const uint64_t fallbackChecks = m.Reconnect->Port_watch().Fallback_checks();
    const uint64_t notices = m.Reconnect->Port_watch().Notices();
    const Period waiting = measure(3000);
    const long noticed = long(m.Reconnect->Port_watch().Notices() - notices);

    std::printf("idle: %ld wake-ups, %.3f s cpu in %.2f s; waiting: %ld wake-ups (%ld by the "
                "kernel's notice), %.3f s cpu in %.2f s\n",
                idle.wakeUps, idle.cpu, idle.wall, waiting.wakeUps, noticed, waiting.cpu,
                waiting.wall);
    EXPECT_LT(waiting.cpu, 0.2 * waiting.wall)
        << "cpu " << waiting.cpu << " s over " << waiting.wall << " s";
    // The idle window wakes for its timers; waiting adds one check a second,
    // and one wake-up for each notice of a change in the watched folders:
    // those follow what other programs do (terminals opened and closed in
    // /dev/pts by the tests running beside this one), not a clock.
    const double perSecondIdle = double(idle.wakeUps) / idle.wall;
    EXPECT_LE(double(waiting.wakeUps - noticed) / waiting.wall, 1.25 * perSecondIdle + 20)
        << "waiting " << waiting.wakeUps << " (" << noticed << " by a notice) in " << waiting.wall
        << " s, idle " << idle.wakeUps << " in " << idle.wall << " s";
    // Only the fallback is bounded by the clock: a check the kernel's notice
    // asks for follows what happens in /dev, and other programs opening
    // terminals (a pty number freed by the lost drive is soon reused) are
    // allowed to cause those.
    const uint64_t checked = m.Reconnect->Port_watch().Fallback_checks() - fallbackChecks;
    EXPECT_LE(double(checked), waiting.wall + 1);
    EXPECT_TRUE(m.Reconnect->Port_watch().Watching());
}

TEST(Reconnect, DisconnectWhileWaitingEndsTheWaiting) {
    LinkedRig l;
    Tmain& m = l.m;
    l.connectAndMonitor();
    l.loseTheDrive();
    m.Cloze->click();
    EXPECT_FALSE(m.Reconnect->Port_watch().Watching());
    EXPECT_TRUE(reconnectPart(m).isEmpty());
    EXPECT_TRUE(m.Open->isEnabled());
    EXPECT_TRUE(m.cbPorts->isEnabled());

    l.newDriveBehindTheLink();
    runFor(1500); // more than a fallback period
    EXPECT_FALSE(m.ComPort1->Active());
    EXPECT_TRUE(l.r.drive->recording().received.empty());
}

TEST(Reconnect, ABusyReturnedDeviceIsReportedAndWaitedFor) {
    LinkedRig l;
    Tmain& m = l.m;
    l.connectAndMonitor();
    l.loseTheDrive();
    l.newDriveBehindTheLink(false);
    TComPort other;
    other.SetPort(l.r.drive->devicePath());
    other.OpenPort(); // another program has it, exclusively
    relink(l.link, l.r.drive->devicePath());

    ASSERT_TRUE(pumpUntil([&] { return reconnectPart(m).contains("cannot be opened"); }))
        << reconnectPart(m).toStdString();
    EXPECT_TRUE(reconnectPart(m).startsWith(l.linkName() + " is back but cannot be opened ("))
        << reconnectPart(m).toStdString();
    EXPECT_TRUE(reconnectPart(m).endsWith("; still waiting"));
    EXPECT_TRUE(m.Reconnect->Port_watch().Watching());
    const uint64_t fallbackChecks = m.Reconnect->Port_watch().Fallback_checks();
    const Period busy = measure(2000);
    EXPECT_LT(busy.cpu, 0.2 * busy.wall);
    EXPECT_LE(double(m.Reconnect->Port_watch().Fallback_checks() - fallbackChecks), busy.wall + 1);
    EXPECT_TRUE(l.r.drive->recording().received.empty());
    EXPECT_FALSE(m.ComPort1->Active());
    EXPECT_TRUE(l.r.reported.isEmpty()) << l.r.reported.join("; ").toStdString();

    other.ClosePort();
    ASSERT_TRUE(pumpUntil([&] { return reconnectPart(m).startsWith("reconnected at "); }, 20000))
        << reconnectPart(m).toStdString();
    EXPECT_EQ(l.r.drive->recording().receivedBytes().substr(0, 9), " \n\r \n\rv\n\r");
    EXPECT_TRUE(m.Com_timer->enabled());
}

TEST(Reconnect, WithTheMenuItemOffTheDesignStands) {
    LinkedRig l;
    Tmain& m = l.m;
    m.Reconnect_auto->trigger();
    EXPECT_FALSE(m.Reconnect_auto->isChecked());
    l.connectAndMonitor();
    l.loseTheDrive(false);
    // As the design leaves it: the port open until "Disconnect", the poll
    // timer going, nobody watching.
    EXPECT_TRUE(m.ComPort1->Active());
    EXPECT_TRUE(m.Com_timer->enabled());
    EXPECT_TRUE(m.Talk_state.Poll_paused);
    EXPECT_FALSE(m.Reconnect->Port_watch().Watching());
    EXPECT_TRUE(reconnectPart(m).isEmpty());

    l.newDriveBehindTheLink();
    runFor(1500);
    EXPECT_TRUE(l.r.drive->recording().received.empty());

    // Ticked again while the device is gone: it waits, and finds the new one.
    m.Reconnect_auto->trigger();
    ASSERT_TRUE(pumpUntil([&] { return reconnectPart(m).startsWith("reconnected at "); }, 20000))
        << reconnectPart(m).toStdString();
    EXPECT_EQ(l.r.drive->recording().receivedBytes().substr(0, 9), " \n\r \n\rv\n\r");
    EXPECT_TRUE(pumpUntil([&] { return l.r.drive->state().pollsReceived >= 2; }));
}

TEST(Reconnect, NotInsideTheWaitOfAnotherHandler) {
    // The drive vanishes during "Update Drive" and is back at once: the
    // update's later set commands must not reach the new drive, so the
    // reconnect waits until the update is over.
    sim::Options o = fastDrive();
    o.faults.hangUpAfterLines = 5; // the exchange's three, the empty line, "t33"
    LinkedRig l(o);
    Tmain& m = l.m;
    m.Open->click();
    ASSERT_TRUE(m.ComPort1->Active());
    m.TR_spin->setValue(33);
    m.LP_spin->setValue(300);
    int ticks = 0;
    bool backDuringUpdate = false;
    WindowRig::countTicks(m.Clock, ticks, [&](int) {
        if (backDuringUpdate || m.Comm_Status->caption() != "Comm Error") return;
        backDuringUpdate = true;
        l.newDriveBehindTheLink();
    });
    m.Update_drive->click();
    ASSERT_TRUE(backDuringUpdate);
    ASSERT_TRUE(pumpUntil([&] { return reconnectPart(m).startsWith("reconnected at "); }, 20000))
        << reconnectPart(m).toStdString();
    EXPECT_EQ(l.r.drive->recording().receivedBytes(), " \n\r \n\rv\n\r");
    EXPECT_TRUE(l.r.reported.isEmpty()) << l.r.reported.join("; ").toStdString();
}

TEST(Reconnect, AMonitorThatWasStoppedStaysStopped) {
    LinkedRig l;
    Tmain& m = l.m;
    l.connectAndMonitor();
    m.Stop->click();
    l.loseTheDrive();
    l.newDriveBehindTheLink();
    ASSERT_TRUE(pumpUntil([&] { return reconnectPart(m).startsWith("reconnected at "); }, 20000));
    runFor(500);
    EXPECT_EQ(l.r.drive->recording().receivedBytes(), " \n\r \n\rv\n\r");
    EXPECT_FALSE(m.Com_timer->enabled());
    EXPECT_TRUE(m.Talk_state.Poll_paused);
}

TEST(Reconnect, StartWhileWaitingStartsTheMonitorOnlyAfterTheReconnect) {
    LinkedRig l;
    Tmain& m = l.m;
    m.Open->click();
    ASSERT_TRUE(m.ComPort1->Active());
    l.loseTheDrive();
    m.Start_scope->click();
    EXPECT_FALSE(m.Com_timer->enabled());
    EXPECT_EQ(reconnectPart(m),
              "waiting for " + l.linkName() + " to return; the monitor starts when it is back");
    m.Status_line->Show_monitor();
    EXPECT_EQ(m.Status_line->Part_text(TStatus_line::Monitor), "Monitor stopped");
    l.newDriveBehindTheLink();
    ASSERT_TRUE(pumpUntil([&] { return reconnectPart(m).startsWith("reconnected at "); }, 20000))
        << reconnectPart(m).toStdString();
    EXPECT_TRUE(m.Com_timer->enabled());
    EXPECT_TRUE(pumpUntil([&] { return l.r.drive->state().pollsReceived >= 1; }));
}

} // namespace
