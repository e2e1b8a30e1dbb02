// One-letter actions between two polls, and the terminal.
#include "support/window_rig.h"

#include <QTimer>

using namespace rig;

namespace {

TEST(Actions, EachButtonSendsItsLetterAtOnceWhenPollingIsStopped) {
    WindowRig r;
    Tmain& m = *r.main;
    r.openQuickly();
    // A click on a disabled Qt button does nothing, so these four are enabled by hand instead of
    // bringing the window into the states that would enable them.
    for (QWidget* w :
         {(QWidget*)m.Enable_drive, (QWidget*)m.Disable, (QWidget*)m.Enable, (QWidget*)m.Burn_but})
        w->setEnabled(true);
    const std::pair<QAbstractButton*, const char*> buttons[] = {
        {m.Enable_drive, "x\n\r"}, {m.Disable, "D\n\r"}, {m.Enable, "E\n\r"},
        {m.Burn_but, "s\n\r"},     {m.Fwd_but, "F\n\r"}, {m.Rev_but, "B\n\r"}};
    int ticks = 0;
    WindowRig::countTicks(m.Clock, ticks);
    for (const auto& [button, line] : buttons) {
        const int before = ticks;
        // Counted before the click: the drive may record the line only after click() has returned,
        // so the wait below looks for growth past this number.
        const size_t sent = r.lines().size();
        button->click(); // returns after its 3-tick wait
        ASSERT_TRUE(r.drive->waitFor(
            [sent](const sim::Recording& rec) { return rec.lines.size() > sent; }, 5s));
        EXPECT_EQ(r.lines().back(), line);
        EXPECT_EQ(ticks - before, 3) << line;
        EXPECT_FALSE(m.Talk_state.Poll_paused);
    }
    ASSERT_TRUE(pumpUntil([&] { return m.Stopcap->caption() == "running"; }));
}

TEST(Actions, WaitForTheOutstandingPollThenPollAgain) {
    sim::Options o = fastDrive();
    o.faults.dropPollEvery = 2; // the second poll stays unanswered
    WindowRig r(o);
    Tmain& m = *r.main;
    r.openQuickly();
    m.Start_scope->click();
    // Wait until the second poll is out and unanswered.
    ASSERT_TRUE(pumpUntil([&] { return r.lines().size() == 2; }));
    // The click must find a poll outstanding; with the poll answered there would be nothing for
    // the action to wait for.
    ASSERT_FALSE(m.Talk_state.Poll_answered);
    m.Fwd_but->setEnabled(true);
    m.Fwd_but->click();
    ASSERT_TRUE(r.waitLines(4));
    const auto lines = r.lines();
    // Only the first four lines are compared, as polling goes on and more may have come by now:
    // the answered poll, the dropped one, the action, then the poll that shows polling resumed.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
              (std::vector<std::string>{"m\r", "m\r", "F\n\r", "m\r"}));
    const sim::Recording rec = r.drive->recording();
    // The action waited for the poll's give-up: five poll ticks of 50 ms.
    EXPECT_GE(msBetween(rec.lines[1].at, rec.lines[2].at), 4 * 50.0);
    EXPECT_FALSE(m.Talk_state.Poll_paused);
}

TEST(Actions, TwoQuickClicksSendTwoLines) {
    WindowRig r;
    Tmain& m = *r.main;
    r.openQuickly();
    int ticks = 0;
    // The zero-delay shot leaves the tick handler first, so the second click runs from the event
    // loop that the first click's wait is pumping. The test for n == 1 keeps it to one extra
    // click, however many ticks follow.
    WindowRig::countTicks(m.Clock, ticks, [&](int n) {
        // the second click lands inside the first's wait
        if (n == 1) QTimer::singleShot(0, &m, [&m] { m.Fwd_but->click(); });
    });
    m.Fwd_but->click();
    ASSERT_TRUE(r.waitLines(2));
    EXPECT_EQ(r.lines(), (std::vector<std::string>{"F\n\r", "F\n\r"}));
}

TEST(Actions, WaitForAPollEndsWhenPollingStopsOrThePortCloses) {
    for (bool closePort : {false, true}) {
        sim::Options o = fastDrive();
        o.faults.dropPollEvery = 1;
        WindowRig r(o);
        Tmain& m = *r.main;
        r.openQuickly();
        // At 80 ms a tick the give-up would come after 400 ms, which leaves room for the first
        // tick to end the wait earlier.
        m.Timer_spd->setValue(80);
        m.Start_scope->click();
        ASSERT_TRUE(pumpUntil([&] { return r.lines().size() == 1; }));
        int ticks = 0;
        bool stopped = false;
        // Nothing pumps events between here and Send_action, so the first tick counted falls
        // inside its wait. The flag keeps later ticks from clicking again.
        WindowRig::countTicks(m.Com_timer, ticks, [&](int) {
            if (stopped) return;
            stopped = true;
            if (closePort)
                m.Cloze->click();
            else
                m.Stop->click();
        });
        m.Fwd_but->setEnabled(true);
        const auto start = sim::Clock::now();
        m.Send_action("F");
        // Without the stop it would wait for the give-up, five ticks of 80 ms.
        EXPECT_FALSE(m.Talk_state.Poll_answered) << closePort;
        EXPECT_FALSE(m.Talk_state.Poll_paused);
        // A loose bound, five times the 400 ms give-up: it catches a wait that hangs, while the
        // early end itself shows in Poll_answered.
        EXPECT_LT(msBetween(start, sim::Clock::now()), 2000.0);
        // After Cloze there is no open port to carry the line, so its arrival is checked only for
        // Stop.
        if (!closePort) {
            ASSERT_TRUE(r.waitLines(2));
            EXPECT_EQ(r.lines().back(), "F\n\r");
        }
    }
}

TEST(Terminal, ReplyModesFollowTheFirstCharacter) {
    WindowRig r;
    Tmain& m = *r.main;
    r.openQuickly();
    struct Case {
        const char* text;
        char mode;
    };
    // A leading 1, 2 or 3 becomes the mode whatever follows it, as "2abc" gives '2'; other text,
    // the empty one included, gives a space.
    for (const Case& c : {Case{"v", ' '}, Case{"12", '1'}, Case{"2abc", '2'}, Case{"3", '3'},
                          Case{"", ' '}, Case{" v ", ' '}}) {
        // Polling is started anew for each case, so that the stopped timer and the pause checked
        // below are the work of Button1.
        m.Start_scope->setEnabled(true);
        m.Start_scope->click();
        // Polls may land around the command, so it is searched for from this index on, not
        // expected as the last line.
        const size_t before = r.lines().size();
        m.Cmd_out->setText(c.text);
        m.Button1->click();
        EXPECT_EQ(m.Talk_state.Reply_mode, c.mode) << c.text;
        EXPECT_EQ(m.Talk_state.Dump_line, 0);
        EXPECT_FALSE(m.Com_timer->enabled());
        EXPECT_TRUE(m.Talk_state.Poll_paused);
        ASSERT_TRUE(pumpUntil([&] {
            const auto lines = r.lines();
            return std::find(lines.begin() + before, lines.end(), std::string(c.text) + "\n\r") !=
                   lines.end();
        })) << c.text;
    }
}

TEST(Terminal, VersionAnswerIsOnlyLoggedAndADumpIsReadIntoTheWindow) {
    sim::Options o = fastDrive();
    o.params.tr = 77;
    WindowRig r(o);
    Tmain& m = *r.main;
    r.openQuickly();
    m.Cmd_out->setText("v");
    m.Button1->click();
    ASSERT_TRUE(pumpUntil([&] { return m.Memo1->lines().last().contains("2.10 sim"); }));
    // The reply reached the terminal box, yet the label keeps its text: a version asked for by
    // hand does not fill it in.
    EXPECT_EQ(m.Version_lab->caption(), "Version ??");

    m.Cmd_out->setText("1");
    m.Button1->click();
    ASSERT_TRUE(pumpUntil([&] { return m.Talk_state.Dump_line >= 10; }));
    EXPECT_EQ(m.TR_spin->value(), 77);
    // The dump goes to the terminal box as well as into the fields, and this row of it appears
    // there once.
    EXPECT_TRUE(m.Memo1->lines().filter("bt[").size() == 1);
}

} // namespace
