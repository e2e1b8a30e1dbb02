// Connecting, the tick clock and paced waits, and the reply intake.
#include "support/cpu_time.h"
#include "support/window_rig.h"
#include "window/Status_line.h"

#include <QColor>
#include <QTimer>

using namespace rig;

namespace {

using support::processCpuSeconds;

// Runs the main window against a simulated drive and compares what the drive recorded with the
// window's captions, buttons and Talk_state. Each test builds its own WindowRig, so no state
// carries over. The connect tests click Open, whose handler keeps events running through its paced
// waits, so tick handlers and other clicks can run before the click returns. The intake tests skip
// the port and hand bytes to ComPort1ReceiveCallBack, where Reply_mode decides what happens to a
// line beyond logging it.
TEST(Connect, SendsWakeLinesAndVersionQueryOnTheTicks) {
    WindowRig r;
    Tmain& m = *r.main;
    std::vector<sim::Clock::time_point> tickTimes;
    int ticks = 0;
    WindowRig::countTicks(m.Clock, ticks, [&](int) { tickTimes.push_back(sim::Clock::now()); });

    const double cpuBefore = processCpuSeconds();
    const auto wallBefore = sim::Clock::now();
    m.Open->click();
    const double cpu = processCpuSeconds() - cpuBefore;
    // msBetween gives milliseconds; the division brings wall to seconds, the unit of cpu, for the
    // ratio checked below.
    const double wall = msBetween(wallBefore, sim::Clock::now()) / 1000;

    EXPECT_TRUE(r.reported.isEmpty()) << r.reported.join("; ").toStdString();
    ASSERT_TRUE(r.waitLines(3));
    const sim::Recording rec = r.drive->recording();
    EXPECT_EQ(rec.receivedBytes(), " \n\r \n\rv\n\r");
    // Each line leaves between the tick that ends its wait and the next one:
    // 6, 5 and 5 ticks after the open, and the connect ends 6 ticks later.
    auto ticksBefore = [&](sim::Clock::time_point at) {
        // Counts the ticks stamped no later than the line's arrival, so a line that leaves on the
        // sixth tick gives 6.
        return int(
            std::count_if(tickTimes.begin(), tickTimes.end(), [&](auto t) { return t <= at; }));
    };
    ASSERT_EQ(rec.lines.size(), 3u);
    // The counts run on from the open: 6, then 6 + 5 = 11, 11 + 5 = 16, and 16 + 6 = 22 at the end
    // of the connect.
    EXPECT_EQ(ticksBefore(rec.lines[0].at), 6);
    EXPECT_EQ(ticksBefore(rec.lines[1].at), 11);
    EXPECT_EQ(ticksBefore(rec.lines[2].at), 16);
    EXPECT_EQ(ticks, 22);

    // The waits sleep between events instead of spinning.
    EXPECT_LT(cpu, 0.25 * wall) << "cpu " << cpu << " s over " << wall << " s";

    // The version line "FW:2.10 sim" with its first three characters blanked.
    EXPECT_EQ(m.Version_lab->caption(), "Dunex Firmware    2.10 sim");
    // The length of the version line: "FW:2.10 sim" has 11 characters.
    EXPECT_EQ(m.debug->caption(), "11");
    EXPECT_EQ(m.Comm_Status->caption(), "Connected ok");
    EXPECT_TRUE(m.Talk_state.Link_ready);
    // A connect ends with polling off: the flag is set and the poll timer is not running.
    EXPECT_TRUE(m.Talk_state.Poll_paused);
    EXPECT_FALSE(m.Com_timer->enabled());
    // The casts give the braced list a single element type, which the differing widget classes
    // would not.
    for (QWidget* w : {(QWidget*)m.Read_but, (QWidget*)m.Enable, (QWidget*)m.Enable_drive,
                       (QWidget*)m.Disable, (QWidget*)m.Start_scope, (QWidget*)m.Cloze})
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_FALSE(m.Open->isEnabled());
    EXPECT_FALSE(m.cbPorts->isEnabled());
    // Stopcap is brought up to date by the clock, not by the connect itself, so the events must
    // run before it can be read.
    ASSERT_TRUE(pumpUntil([&] { return m.Stopcap->caption() == "Stopped"; }));

    m.Cloze->click();
    EXPECT_FALSE(m.ComPort1->Active());
    EXPECT_TRUE(m.Open->isEnabled());
    EXPECT_TRUE(m.cbPorts->isEnabled());
    EXPECT_FALSE(m.Cloze->isEnabled());
    EXPECT_TRUE(m.Read_but->isEnabled()); // disconnecting leaves the drive buttons
    EXPECT_EQ(m.Comm_Status->caption(), "Not Connected");
}

TEST(Connect, OpenFailureIsReportedAndLeavesThePortListEnabled) {
    WindowRig r;
    Tmain& m = *r.main;
    m.cbPorts->setItems({"/dev/tavro-zedi-no-such-port"});
    m.cbPorts->setItemIndex(0);
    m.Open->click();
    ASSERT_EQ(r.reported.size(), 1);
    EXPECT_TRUE(r.reported[0].startsWith("TCOMPORT : cannot open /dev/tavro-zedi-no-such-port\r"))
        << r.reported[0].toStdString();
    EXPECT_TRUE(m.cbPorts->isEnabled());
    EXPECT_TRUE(m.Open->isEnabled());
    EXPECT_FALSE(m.Cloze->isEnabled());
    EXPECT_FALSE(m.Read_but->isEnabled());
    // The failed open leaves the chosen port name and the baud rate set on the port object.
    EXPECT_EQ(m.ComPort1->GetPort(), "/dev/tavro-zedi-no-such-port");
    EXPECT_EQ(m.ComPort1->GetBaud(), 9600u);
}

TEST(Connect, DisconnectDuringTheConnectLetsItFinishWithNothingSent) {
    WindowRig r;
    Tmain& m = *r.main;
    int ticks = 0;
    WindowRig::countTicks(m.Clock, ticks, [&](int n) {
        // The third tick falls inside the first wait, which lasts 6 ticks, so the port closes
        // before the first wake line is due.
        if (n == 3) m.Cloze->click();
    });
    m.Open->click();
    EXPECT_FALSE(m.ComPort1->Active());
    EXPECT_TRUE(r.drive->recording().received.empty());
    // The connect carries on to its end after the port has closed, so Link_ready alone does not
    // tell that the port is open.
    EXPECT_TRUE(m.Talk_state.Link_ready);
    EXPECT_TRUE(m.Talk_state.Poll_paused);
    EXPECT_TRUE(m.Read_but->isEnabled());
}

TEST(Clock, StopcapFollowsPollPausedAndTicksCount) {
    WindowRig r;
    Tmain& m = *r.main;
    ASSERT_TRUE(pumpUntil([&] { return m.Stopcap->caption() == "running"; }));
    m.Talk_state.Poll_paused = true;
    // Taken before the pump: the caption changes on a tick, so the count must have grown by the
    // time "Stopped" shows.
    const int before = m.Talk_state.Tick_count;
    ASSERT_TRUE(pumpUntil([&] { return m.Stopcap->caption() == "Stopped"; }));
    EXPECT_GT(m.Talk_state.Tick_count, before);
}

TEST(Wait, NestedWaitLengthensTheOuterOne) {
    WindowRig r;
    Tmain& m = *r.main;
    int ticks = 0;
    bool nested = false;
    WindowRig::countTicks(m.Clock, ticks, [&](int n) {
        // A timer's handler cannot wait on its own ticks: the nested wait
        // starts from a posted call, as a click would start it.
        if (n == 2 && !nested) {
            nested = true;
            QTimer::singleShot(0, &m, [&m] { m.Wait_ticks(2); });
        }
    });
    // Both waits use one tick count, and the nested one starts it afresh. The nested wait ends
    // when the count passes 2, at 3; the outer one still needs it to pass 5, which takes ticks 4,
    // 5 and 6. Without the nested wait it would end after 6 ticks.
    m.Wait_ticks(5);
    // 2 ticks, then 3 of the nested wait, then 3 more to pass 5 again.
    EXPECT_EQ(ticks, 8);
}

// ---- the reply intake, fed straight into the callback ----

TEST(Intake, DropsControlBytesKeepsHighBytesAndLogsEveryLine) {
    WindowRig r;
    Tmain& m = *r.main;
    const int before = m.Memo1->lines().size();
    // 31, the last byte below a blank, goes like the others; the blank stays.
    m.ComPort1ReceiveCallBack(std::string("\na\x01"
                                          "b\x1f c\x7f\xe9\xff\r"));
    // A carriage return with nothing before it still ends a line, which is logged as an empty row.
    m.ComPort1ReceiveCallBack("\r");
    const QStringList lines = m.Memo1->lines();
    ASSERT_EQ(lines.size(), before + 2);
    // The line feed, 0x01 and 0x1f are gone, but 0x7f stays, as only bytes below the blank are
    // dropped. High bytes show as Latin-1 characters.
    EXPECT_EQ(lines[before], QString::fromLatin1("ab c\x7f\xe9\xff"));
    EXPECT_EQ(lines[before + 1], "");
}

TEST(Intake, VersionRepliesReplaceTheCaptionFromTwoCharactersOn) {
    WindowRig r;
    Tmain& m = *r.main;
    m.Talk_state.Reply_mode = 'v';
    m.ComPort1ReceiveCallBack("a\r"); // one character: only logged
    EXPECT_EQ(m.Version_lab->caption(), "Version ??");
    EXPECT_EQ(m.debug->caption(), "debug");
    EXPECT_EQ(m.Comm_Status->caption(), "Not Connected");

    m.ComPort1ReceiveCallBack("abcdef\r");
    // The caption gets the line's full length, 6, although its first three characters are blanked
    // in the version text.
    EXPECT_EQ(m.debug->caption(), "6");
    EXPECT_EQ(m.Version_lab->caption(), "Dunex Firmware    def");
    EXPECT_EQ(m.Comm_Status->caption(), "Connected ok");

    // The line feed is dropped before the length is taken, so this counts as 2. Both characters
    // are blanked, which leaves three blanks after "Firmware": the separator and these two.
    m.ComPort1ReceiveCallBack("\nab\r");
    EXPECT_EQ(m.Version_lab->caption(), "Dunex Firmware   ");
    EXPECT_EQ(m.debug->caption(), "2");

    for (char mode : {' ', '2', '3', '\0'}) { // no handler for these
        m.Talk_state.Reply_mode = mode;
        m.ComPort1ReceiveCallBack("xyzxyz\r");
        // Still the 2 from the last version reply; a handled line of six characters would have
        // made it 6.
        EXPECT_EQ(m.debug->caption(), "2");
    }
}

TEST(Intake, MoreThan500RowsEmptyTheTerminalBeforeTheNextLine) {
    WindowRig r;
    Tmain& m = *r.main;
    m.Memo1->clearLines();
    for (int i = 0; i < 501; ++i)
        m.ComPort1ReceiveCallBack("L" + std::to_string(i) + "\r");
    // The row count is tested before a line is added: the 501st line finds 500 rows, which is not
    // above the limit, and is kept. The next one finds 501 and empties the box first.
    EXPECT_EQ(m.Memo1->lineCount(), 501); // 501, not 500
    m.ComPort1ReceiveCallBack("next\r");
    EXPECT_EQ(m.Memo1->lines(), QStringList{"next"});

    // A line that wraps counts once per displayed row.
    m.Memo1->clearLines();
    const std::string longLine(200, 'w');
    int appended = 0;
    while (m.Memo1->lineCount() <= 500) {
        m.ComPort1ReceiveCallBack(longLine + "\r");
        ++appended;
    }
    // Fewer than 250 lines gave more than 500 rows, so the lines took over two rows each on
    // average; counting lines instead of rows would need 501 of them.
    EXPECT_LT(appended, 250);
    m.ComPort1ReceiveCallBack("after\r");
    EXPECT_EQ(m.Memo1->lines(), QStringList{"after"});
}

TEST(LineError, ShowsCommErrorInRedAndPausesPolling) {
    WindowRig r;
    Tmain& m = *r.main;
    r.openQuickly();
    // Cleared first, so that the check after the hang-up shows the line error setting it.
    m.Talk_state.Poll_paused = false;
    r.drive->hangUp();
    ASSERT_TRUE(pumpUntil([&] { return m.Comm_Status->caption() == "Comm Error"; }));
    EXPECT_EQ(m.Comm_Status->fontColor(), QColor(Qt::red));
    EXPECT_TRUE(m.Talk_state.Poll_paused);
    // A processed reply turns it back.
    m.Talk_state.Reply_mode = 'v';
    // Handed straight to the callback, because the drive has hung up and can send nothing itself.
    m.ComPort1ReceiveCallBack("v1.0\r");
    EXPECT_EQ(m.Comm_Status->caption(), "Connected ok");
    EXPECT_EQ(m.Comm_Status->fontColor(), QColor(Qt::black));
    m.Cloze->click();
    EXPECT_FALSE(m.ComPort1->Active());
}

TEST(Connect, APortWithNoDriveBehindItIsSaidToGiveNoAnswer) {
    WindowRig r;
    Tmain& m = *r.main;
    const auto link = [&] { return m.Status_line->Part_text(TStatus_line::Link); };
    const QString port = QString::fromStdString(r.drive->devicePath());
    // The simulated drive still takes the lines but answers with empty text, so the port opens
    // while no version line comes back.
    r.drive->setResponder([](const std::string&) -> std::optional<std::string> { return ""; });
    m.Open->click();
    EXPECT_TRUE(m.ComPort1->Active());
    EXPECT_EQ(m.Comm_Status->caption(), "Not Connected"); // the design's caption
    // The status line adds the reason to the caption, and disconnecting removes it again.
    EXPECT_EQ(link(), port + ": Not Connected (no answer from a drive on " + port + ")");
    m.Cloze->click();
    EXPECT_EQ(link(), port + ": Not Connected");
    // An empty responder brings back the drive's own answers. It must be set before the click,
    // since the version query is answered during the connect.
    r.drive->setResponder({});
    m.Open->click();
    EXPECT_EQ(link(), port + ": Connected ok");
}

} // namespace
