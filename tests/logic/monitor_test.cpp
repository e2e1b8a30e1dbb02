// Monitor polling: the poll cycle against the simulated drive, and the
// decoding of monitor records.
#include "support/window_rig.h"
#include "vcl/Controls.h"
#include "vcl/Glyphs.h"

#include <QBackingStore>
#include <QFontInfo>
#include <QImage>
#include <QTextBlock>
#include <QTextLayout>
#include <QWindow>

using namespace rig;

namespace {

// Ticks of Com_timer, and those on which a poll went out.
struct PollLog {
    int ticks = 0;
    std::vector<int> polls;
    void attach(Tmain& m) {
        WindowRig::countTicks(m.Com_timer, ticks, [this, &m](int n) {
            if (!m.Talk_state.Poll_answered && m.Talk_state.Poll_misses == 0) polls.push_back(n);
        });
    }
};

TEST(Polling, FirstPollOnTheFifthTickThenOnePerAnsweredRecord) {
    WindowRig r;
    Tmain& m = *r.main;
    r.openQuickly();
    PollLog log;
    log.attach(m);
    // What each tick found, and whether it polled.
    struct Seen {
        bool answered;
        int misses;
        bool polled;
    };
    std::vector<Seen> seen;
    const vcl::NotifyEvent logged = m.Com_timer->OnTimer;
    m.Com_timer->OnTimer = [&, logged](QObject* sender) {
        const Seen before{m.Talk_state.Poll_answered, m.Talk_state.Poll_misses, false};
        const size_t polls = log.polls.size();
        logged(sender);
        seen.push_back(before);
        seen.back().polled = log.polls.size() > polls;
    };
    m.Start_scope->click();
    EXPECT_FALSE(m.Fwd_but->isEnabled());
    EXPECT_FALSE(m.Rev_but->isEnabled());
    ASSERT_TRUE(pumpUntil([&] { return log.polls.size() >= 16; }, 30000));
    EXPECT_EQ(log.polls.front(), 5);
    // After the first, a tick polls exactly when the last poll was answered
    // (or given up on its fifth tick), however late the answers come.
    for (size_t i = 5; i < seen.size(); ++i)
        EXPECT_EQ(seen[i].polled, seen[i].answered || seen[i].misses >= 4)
            << "tick " << i + 1 << ": answered " << seen[i].answered << ", misses "
            << seen[i].misses;
    // Every poll is "m\r" alone and the drive saw no other line.
    for (const auto& line : r.lines())
        EXPECT_EQ(line, "m\r");
    EXPECT_EQ(m.Comm_Status->caption(), "Connected ok");
    EXPECT_NE(m.Volt_lab->caption(), "Volt_lab");

    m.Stop->click();
    EXPECT_FALSE(m.Com_timer->enabled());
    EXPECT_TRUE(m.Talk_state.Poll_paused);
    EXPECT_TRUE(m.Fwd_but->isEnabled());
    EXPECT_TRUE(m.Rev_but->isEnabled());
    ASSERT_TRUE(pumpUntil([&] { return m.Stopcap->caption() == "Stopped"; }));
}

// A drive that answers no poll, its port open and polling started.
struct UnansweredPolling {
    static sim::Options silent() {
        sim::Options o = fastDrive();
        o.faults.dropPollEvery = 1;
        return o;
    }
    UnansweredPolling() : r(silent()), m(*r.main) {
        r.openQuickly();
        log.attach(m);
        m.Start_scope->click();
    }
    WindowRig r;
    Tmain& m;
    PollLog log;
};

TEST(Polling, AnUnansweredPollIsGivenUpOnTheFifthTick) {
    UnansweredPolling p;
    PollLog& log = p.log;
    ASSERT_TRUE(pumpUntil([&] { return log.ticks >= 21; }));
    EXPECT_EQ(std::vector<int>(log.polls.begin(), log.polls.begin() + 4),
              (std::vector<int>{5, 10, 15, 20}));
}

TEST(Polling, HeldPollingStillGivesUpAndMissesRestAtFive) {
    UnansweredPolling p;
    Tmain& m = p.m;
    PollLog& log = p.log;
    ASSERT_TRUE(pumpUntil([&] { return log.polls.size() == 1; }));
    m.Talk_state.Poll_paused = true; // as an update or an action holds it
    const int at = log.ticks;
    ASSERT_TRUE(pumpUntil([&] { return log.ticks >= at + 12; }));
    EXPECT_EQ(log.polls.size(), 1u);
    EXPECT_TRUE(m.Talk_state.Poll_answered);
    EXPECT_EQ(m.Talk_state.Poll_misses, 5);
    // "Start" after the hold polls on the next tick: the cycle is not reset.
    m.Start_scope->click();
    const int restart = log.ticks;
    ASSERT_TRUE(pumpUntil([&] { return log.polls.size() == 2; }));
    EXPECT_EQ(log.polls.back(), restart + 1);
}

TEST(Polling, APollTakesItsAnswerAsAMonitorRecordWhateverTheReplyModeWas) {
    WindowRig r;
    Tmain& m = *r.main;
    r.openQuickly();
    PollLog log;
    log.attach(m);
    m.Start_scope->click();
    ASSERT_TRUE(pumpUntil([&] { return log.polls.size() >= 2; }));
    m.Talk_state.Reply_mode = ' '; // as a terminal line leaves it
    const size_t from = log.polls.size();
    ASSERT_TRUE(pumpUntil([&] { return log.polls.size() >= from + 4; }));
    EXPECT_EQ(m.Talk_state.Reply_mode, 'm');
    // The answers are taken again: not every poll is given up after five ticks.
    std::vector<int> gaps;
    for (size_t i = from; i < log.polls.size(); ++i)
        gaps.push_back(log.polls[i] - log.polls[i - 1]);
    EXPECT_LT(*std::min_element(gaps.begin(), gaps.end()), 5);
}

TEST(Polling, IntervalFollowsTheSpinEditAndSet9600GivesThirty) {
    WindowRig r;
    Tmain& m = *r.main;
    m.Timer_spd->setValue(70);
    EXPECT_EQ(m.Com_timer->interval(), 70);
    m.set9600Click(m.set9600);
    EXPECT_EQ(m.Timer_spd->value(), 30);
    EXPECT_EQ(m.Com_timer->interval(), 30);
}

// ---- record decoding ----

struct RecordCase {
    const char* line;
    int enc;  // newest encoder sample
    int step; // newest step sample
    int volt; // -1: the voltage does not change
};

// One window for the whole table.
class Records : public ::testing::TestWithParam<RecordCase> {
protected:
    static void SetUpTestSuite() { shared = new WindowRig(); }
    static void TearDownTestSuite() {
        delete shared;
        shared = nullptr;
    }
    static WindowRig* shared;
};
WindowRig* Records::shared = nullptr;

TEST_P(Records, DecodeEncoderStepAndVoltage) {
    Tmain& m = *shared->main;
    const RecordCase& c = GetParam();
    m.Talk_state.Poll_paused = false;
    m.Talk_state.Poll_answered = false;
    m.Talk_state.Volt_val = -1;
    m.Volt_lab->setCaption("-1");
    m.Handle_monitor_record(c.line);
    EXPECT_EQ(m.Talk_state.Enc_hist[2], c.enc);
    EXPECT_EQ(m.Talk_state.Step_hist[2], c.step);
    EXPECT_EQ(m.Talk_state.Volt_val, c.volt);
    EXPECT_EQ(m.Volt_lab->caption(), QString::number(c.volt));
    EXPECT_TRUE(m.Talk_state.Poll_answered);
    EXPECT_TRUE(m.Com_timer->enabled()); // a record turns polling back on
    m.Com_timer->setEnabled(false);
}

INSTANTIATE_TEST_SUITE_P(Lines, Records,
                         ::testing::Values(RecordCase{"  m0123,0456   i0789v0245", 123, 456, 245},
                                           RecordCase{"  m0123,0456    i0789v0245", 123, 456, 245},
                                           RecordCase{"  m0123,0456   i0789vv0245", 123, 456, 245},
                                           RecordCase{"  m1234,5", 1234, 0, -1},
                                           RecordCase{"  m0123;0456   i0789v0245", 123, 123, 245},
                                           RecordCase{"  m 123,0456   i0789v0245", 0, 456, 245},
                                           RecordCase{"  m0123,-456   i0789v 245", 123, 0, -1},
                                           RecordCase{"xxm9999,0000xxxi0000v9999", 9999, 0, 9999},
                                           RecordCase{"  m0123,0456   i0789v024", 123, 456, -1}));

TEST(RecordLines, ThatAreNoRecordChangeNothing) {
    WindowRig r;
    Tmain& m = *r.main;
    for (const char* line : {"  m0123,", "  x0123,0456", ""}) {
        m.Talk_state.Poll_paused = false;
        m.Talk_state.Poll_answered = false;
        m.Handle_monitor_record(line);
        EXPECT_FALSE(m.Talk_state.Poll_answered) << line;
        EXPECT_EQ(m.Talk_state.Enc_hist[2], 0) << line;
    }
    m.Talk_state.Poll_paused = true;
    m.Handle_monitor_record("  m0123,0456   i0789v0245");
    EXPECT_FALSE(m.Talk_state.Poll_answered);
    EXPECT_EQ(m.Talk_state.Enc_hist[2], 0);
    EXPECT_FALSE(m.Com_timer->enabled());
}

TEST(RecordLines, CountersLagOneRecordBehindTheFilter) {
    WindowRig r;
    Tmain& m = *r.main;
    m.Talk_state.Poll_paused = false;
    m.Handle_monitor_record("  m0100,0130   i0789v0245");
    EXPECT_EQ(m.Encoder_cnt_lab->caption(), "0");
    EXPECT_EQ(m.Step_cnt_lab->caption(), "0");
    EXPECT_EQ(m.Error_cap->caption(), "0");
    // The filter plots two records late: values reach the labels from the fourth record.
    m.Handle_monitor_record("  m0100,0130   i0789v0245");
    m.Handle_monitor_record("  m0100,0130   i0789v0245");
    EXPECT_EQ(m.Step_cnt_lab->caption(), "0");
    m.Handle_monitor_record("  m0100,0130   i0789v0245");
    EXPECT_EQ(m.Encoder_cnt_lab->caption(), "100");
    EXPECT_EQ(m.Step_cnt_lab->caption(), "130");
    EXPECT_EQ(m.Error_cap->caption(), "30");
    m.Handle_monitor_record("  m0200,0100   i0789v0245");
    m.Handle_monitor_record("  m0200,0100   i0789v0245");
    m.Handle_monitor_record("  m0200,0100   i0789v0245");
    m.Handle_monitor_record("  m0200,0100   i0789v0245");
    EXPECT_EQ(m.Error_cap->caption(), "-100");
}

TEST(Polling, ThePollTimerTakesWhatIsTypedOnlyWithinTheFieldsRangeAndAtOnce) {
    WindowRig r;
    Tmain& m = *r.main;
    r.openQuickly();
    m.Start_scope->click();
    struct Row {
        const char* typed;
        int interval; // what the field shows when left
    };
    for (const Row row : {Row{"0", 30}, Row{"5", 30}, Row{"999", 80}, Row{"50", 50}, Row{"81", 80},
                          Row{"-", 30}, Row{"30", 30}}) {
        SCOPED_TRACE(row.typed);
        m.Timer_spd->setText(row.typed); // as typed, the field not left yet
        EXPECT_EQ(m.Timer_spd->text(), row.typed);
        EXPECT_EQ(m.Com_timer->interval(), row.interval);
        EXPECT_TRUE(m.Com_timer->enabled());
    }
}

// The window as monitoring leaves it, its terminal box and counters drawn by
// their render shortcuts record by record, shows in them what Qt's own paint
// of the whole window shows: every shortcut off, each control painted by Qt.
TEST(MonitorPicture, TheTerminalBoxAndTheCountersShowWhatQtPaintsAfterRecordsCameIn) {
    WindowRig r;
    Tmain& m = *r.main;
    m.show();
    ASSERT_TRUE(pumpUntil([&] { return m.windowHandle() && m.windowHandle()->isExposed(); }));
    r.openQuickly();
    m.Start_scope->click();
    // More records than the terminal box shows: it has scrolled on them.
    ASSERT_TRUE(pumpUntil([&] { return m.Memo1->lines().size() >= 40; }, 30000));
    // Drawn their own ways: the counters from glyphs, records appended to
    // the box without Qt's layout of them. (Where the system has not the
    // window's font, as Wine's test prefix has none, the one standing in
    // may be too wide for a record to fit in the box's row.)
    EXPECT_TRUE(m.Step_cnt_lab->drawsFromGlyphs());
    int unlaid = 0;
    for (QTextBlock b = m.Memo1->document()->begin(); b.isValid(); b = b.next())
        if (b.layout()->lineCount() == 0) ++unlaid;
    if (QFontInfo(m.Memo1->font()).family() == "Liberation Sans") {
        EXPECT_GT(unlaid, 0);
    }
    m.Cloze->click(); // nothing comes in any more
    for (int pass = 0; pass < 3; ++pass)
        QCoreApplication::processEvents();
    auto* store = dynamic_cast<QImage*>(m.backingStore()->paintDevice());
    ASSERT_TRUE(store) << "no raster backing store to read";
    const QImage shown = store->copy(m.rect()).convertToFormat(QImage::Format_RGB32);
    bool (*const switches[])(bool) = {&vcl::Label::setPaintsItself, &vcl::Label::setDrawsFromGlyphs,
                                      &vcl::Memo::setAsksForLess, &vcl::Memo::setDrawsItsRows,
                                      &vcl::GlyphTable::setCopiesGlyphs};
    std::vector<bool> were;
    for (const auto set : switches)
        were.push_back(set(false));
    const QImage qt = m.grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (std::size_t i = 0; i < were.size(); ++i)
        switches[i](were[i]);
    ASSERT_EQ(shown.size(), qt.size());
    // The box and the labels the records changed. (Labels over the
    // window's background picture are left out: parts of that picture
    // repainted alone differ from it painted whole by a level of grey here
    // and there, with every shortcut off as well.)
    const QWidget* const drawn[] = {m.Memo1->viewport(), m.Step_cnt_lab, m.Encoder_cnt_lab,
                                    m.Error_cap,         m.Volt_lab,     m.Comm_Status};
    for (const QWidget* widget : drawn) {
        SCOPED_TRACE(widget->objectName().toStdString());
        const QRect area(widget->mapTo(&m, QPoint(0, 0)), widget->size());
        EXPECT_EQ(shown.copy(area), qt.copy(area));
    }
}

} // namespace
