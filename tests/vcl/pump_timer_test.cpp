// The event pump, modal dialogs, timers and the one handler boundary.
#include "support/cpu_time.h"
#include "vcl/Application.h"
#include "vcl/Controls.h"
#include "vcl_support.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

using namespace vcltest;

namespace {

class Pump : public Fixture {};
class Modal : public Fixture {};
class Timer : public Fixture {};
class Boundary : public Fixture {};

double processCpuMs() {
    return support::processCpuSeconds() * 1e3;
}

} // namespace

// ---------------------------------------------------------------- pump

TEST_F(Pump, OnePassRunsWhatHandlersPostMeanwhile) {
    vcl::processMessages();
    // Each posted call posts the next one; a single processEvents() would run only the first.
    int runs = 0;
    std::function<void()> step = [&] {
        if (++runs < 5) QMetaObject::invokeMethod(qApp, step, Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(qApp, step, Qt::QueuedConnection);
    vcl::processMessages();
    EXPECT_EQ(runs, 5);
}

TEST_F(Pump, AnObjectDeletedLaterSurvivesPumpsInsideTheHandlerThatDeletedIt) {
    QPointer<QObject> doomed = new QObject;
    bool ran = false, aliveAfterPump = false;
    QMetaObject::invokeMethod(
        qApp,
        [&] {
            doomed->deleteLater();
            vcl::processMessages();
            vcl::processMessages();
            aliveAfterPump = !doomed.isNull();
            ran = true;
        },
        Qt::QueuedConnection);
    ASSERT_TRUE(pumpUntil([&] { return ran; }));
    EXPECT_TRUE(aliveAfterPump);
    // The test runs no event loop of its own: deliver the deletion by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(doomed.isNull());
}

TEST_F(Pump, WaitingOnTheNextEventCostsNoCpu) {
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    int ticks = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    vcl::processMessages();
    ticker.start(100);
    QElapsedTimer wall;
    wall.start();
    const double cpuBefore = processCpuMs();
    while (ticks < 10 && wall.elapsed() < 10000)
        vcl::processMessagesOrWait();
    const double cpu = processCpuMs() - cpuBefore;
    RecordProperty("process_cpu_us", static_cast<int>(cpu * 1000));
    ASSERT_EQ(ticks, 10);
    EXPECT_GE(wall.elapsed(), 900);
    // A loop on processEvents() without waiting burns the whole second.
    EXPECT_LT(cpu, 100.0) << "waited " << wall.elapsed() << " ms";
}

TEST_F(Pump, AConditionSetByAnotherThreadIsSeenAtOnceAfterWakeUp) {
    vcl::processMessages();
    std::atomic<bool> done{false};
    std::promise<void> waiting;
    std::thread setter([&done, ready = waiting.get_future()]() mutable {
        ready.wait();
        done = true;
        vcl::wakeUp();
    });
    // Ends the wait should the wake-up be lost, so that the test fails rather than hangs.
    bool rescued = false;
    QTimer::singleShot(5000, [&] { rescued = true; });
    QElapsedTimer wall;
    wall.start();
    waiting.set_value();
    while (!done && !rescued)
        vcl::processMessagesOrWait();
    setter.join();
    EXPECT_FALSE(rescued);
    EXPECT_LT(wall.elapsed(), 1000);
}

// ---------------------------------------------------------------- modal dialogs

TEST_F(Modal, TimersRunWhileAModalDialogIsOpen) {
    QDialog dialog(host());
    vcl::Timer timer(nullptr, 10, true);
    int ticks = 0;
    timer.OnTimer = [&](QObject*) {
        if (++ticks == 5) dialog.accept();
    };
    bool rescued = false;
    QTimer::singleShot(10000, &dialog, [&] {
        rescued = true;
        dialog.reject();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_FALSE(rescued);
    EXPECT_EQ(ticks, 5);
}

TEST_F(Modal, TheDefaultReporterShowsTheTextInAModalBoxWhileTimersGoOn) {
    vcl::setExceptionReporter(nullptr); // the default: a message box
    QCoreApplication::setApplicationName("Tavro Zedi");
    QString title, text;
    Qt::TextFormat format = Qt::AutoText;
    int ticksWhileOpen = 0;
    vcl::Timer watcher(nullptr, 10, true);
    watcher.OnTimer = [&](QObject*) {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        if (++ticksWhileOpen < 3) return;
        title = box->windowTitle();
        text = box->text();
        format = box->textFormat();
        box->accept();
    };
    vcl::Button button(host(), "Connect");
    // A file name or a drive's line can look like markup: it is shown as it is.
    button.OnClick = [](QObject*) { throw vcl::Exception("Could not open <b>/dev/ttyS9</b>"); };
    button.click(); // returns once the box is closed
    EXPECT_EQ(ticksWhileOpen, 3);
    EXPECT_EQ(title, "Tavro Zedi");
    EXPECT_EQ(text, "Could not open <b>/dev/ttyS9</b>");
    EXPECT_EQ(format, Qt::PlainText);
}

// ---------------------------------------------------------------- timers

TEST_F(Timer, PreciseTimerThatStartsOnlyWhenEnabledWithAPositiveInterval) {
    const struct {
        int interval;
        bool enabled;
        bool runs;
    } cases[] = {{100, true, true}, {100, false, false}, {0, true, false}, {-5, true, false}};
    for (const auto& c : cases) {
        vcl::Timer timer(nullptr, c.interval, c.enabled);
        auto* qtimer = timer.findChild<QTimer*>();
        ASSERT_NE(qtimer, nullptr);
        EXPECT_EQ(qtimer->timerType(), Qt::PreciseTimer);
        EXPECT_EQ(qtimer->isActive(), c.runs) << c.interval << " " << c.enabled;
        EXPECT_EQ(timer.interval(), c.interval);
        EXPECT_EQ(timer.enabled(), c.enabled);
    }
}

TEST_F(Timer, SameSettingsDoNotRestartANewIntervalAppliesAtOnce) {
    vcl::Timer timer(nullptr, 400, true);
    auto* qtimer = timer.findChild<QTimer*>();
    ASSERT_TRUE(pumpUntil([&] { return qtimer->remainingTime() < 250; }));
    timer.setInterval(400); // QTimer::setInterval would start the 400 ms again
    timer.setEnabled(true);
    EXPECT_LT(qtimer->remainingTime(), 250);
    timer.setInterval(5000); // while running: at once
    EXPECT_GT(qtimer->remainingTime(), 4000);
    timer.setEnabled(false);
    EXPECT_FALSE(qtimer->isActive());
    timer.setInterval(30);
    EXPECT_FALSE(qtimer->isActive());
    int ticks = 0;
    timer.OnTimer = [&](QObject* sender) {
        EXPECT_EQ(sender, &timer);
        ++ticks;
    };
    timer.setEnabled(true);
    EXPECT_TRUE(pumpUntil([&] { return ticks >= 3; }));
}

TEST_F(Timer, FiredFollowsEachHandlerAndNotOneThatDestroyedTheTimer) {
    // Followers ride on the timer's ticks: each comes after the handler has
    // run, and a handler that destroys its timer ends that tick.
    auto* timer = new vcl::Timer(nullptr, 5, true);
    std::vector<std::string> seen;
    timer->OnTimer = [&](QObject*) {
        seen.push_back("handler");
        if (seen.size() == 5) delete timer;
    };
    QObject::connect(timer, &vcl::Timer::fired, [&] { seen.push_back("fired"); });
    ASSERT_TRUE(pumpUntil([&] { return seen.size() >= 5; }));
    // A destroyed timer that still ticked would add to the list while another
    // timer of the same interval ticks ten times.
    vcl::Timer witness(nullptr, 5, true);
    int witnessed = 0;
    witness.OnTimer = [&](QObject*) { ++witnessed; };
    ASSERT_TRUE(pumpUntil([&] { return witnessed >= 10; }));
    EXPECT_EQ(seen, (std::vector<std::string>{"handler", "fired", "handler", "fired", "handler"}));
}

TEST_F(Timer, AHandlerThatPumpsIsNotReenteredByItsOwnTimer) {
    // Qt does not deliver a timer's tick while the handler of its previous
    // tick runs, also not inside a nested pump; other timers go on.
    vcl::Timer outer(nullptr, 5, true);
    vcl::Timer other(nullptr, 5, true);
    int depth = 0, deepest = 0, outerTicks = 0, otherTicks = 0;
    other.OnTimer = [&](QObject*) { ++otherTicks; };
    outer.OnTimer = [&](QObject*) {
        ++outerTicks;
        deepest = std::max(deepest, ++depth);
        if (outerTicks == 1) {
            const int target = otherTicks + 10;
            while (otherTicks < target)
                vcl::processMessagesOrWait();
        }
        --depth;
    };
    ASSERT_TRUE(pumpUntil([&] { return outerTicks >= 3; }));
    EXPECT_EQ(deepest, 1);
}

TEST_F(Timer, ACountedTimerNeverWakesAndCountsEachIntervalThatPassed) {
    int64_t nowNs = 7'000'000'000;
    vcl::Timer timer(nullptr, 5, true);
    timer.setClock([&] { return nowNs; });
    timer.setCounted(true);
    int fired = 0;
    timer.OnTimer = [&](QObject*) { ++fired; };
    auto* qtimer = timer.findChild<QTimer*>();
    EXPECT_FALSE(qtimer->isActive());
    EXPECT_TRUE(timer.enabled());
    EXPECT_EQ(timer.interval(), 5);

    // (time since the count started in ns, ticks taken then)
    const struct {
        int64_t at, ticks;
    } steps[] = {{0, 0},          {4'999'999, 0},  {5'000'000, 1},      {5'000'001, 0},
                 {17'000'000, 2}, {20'000'000, 1}, {1'020'000'000, 200}};
    const int64_t start = nowNs;
    for (const auto& s : steps) {
        nowNs = start + s.at;
        EXPECT_EQ(timer.takeTicks(), s.ticks) << s.at;
    }

    // Stopped, it keeps the ticks that came before and counts none; started
    // again, the first comes a whole interval later.
    nowNs += 9'000'000;
    timer.setEnabled(false);
    nowNs += 100'000'000;
    EXPECT_EQ(timer.takeTicks(), 1);
    EXPECT_EQ(timer.takeTicks(), 0);
    timer.setEnabled(true);
    nowNs += 4'000'000;
    EXPECT_EQ(timer.takeTicks(), 0);
    nowNs += 1'000'000;
    EXPECT_EQ(timer.takeTicks(), 1);
    // A new interval starts a new count, keeping what the old one owed.
    nowNs += 7'000'000;
    timer.setInterval(10);
    nowNs += 9'000'000;
    EXPECT_EQ(timer.takeTicks(), 1);
    nowNs += 1'000'000;
    EXPECT_EQ(timer.takeTicks(), 1);

    // Back to delivered ticks: the timer runs, and what was owed is kept.
    nowNs += 25'000'000;
    timer.setCounted(false);
    EXPECT_TRUE(qtimer->isActive());
    EXPECT_EQ(timer.takeTicks(), 2);
    EXPECT_EQ(fired, 0);
}

// ---------------------------------------------------------------- handler boundary

TEST_F(Boundary, AnExceptionIsReportedAndTheControlKeepsFiring) {
    vcl::CheckBox box(host(), "Use config Jumpers", false);
    int runs = 0;
    box.OnClick = [&](QObject*) {
        if (++runs == 1) throw vcl::Exception("Port not open");
    };
    click(&box);
    EXPECT_EQ(reported_, QStringList({"Port not open"}));
    click(&box);
    box.setChecked(true);
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(reported_.size(), 1);
}

TEST_F(Boundary, EveryKindOfExceptionStopsAtTheBoundary) {
    int after = 0;
    vcl::guarded([&] {
        throw std::runtime_error("runtime");
        ++after;
    });
    vcl::guarded([] { throw 42; });
    vcl::fire([](QObject*) { throw std::out_of_range("range"); }, nullptr);
    vcl::fire(vcl::NotifyEvent{}, nullptr); // no handler assigned: nothing
    EXPECT_EQ(after, 0);
    EXPECT_EQ(reported_, QStringList({"runtime", "Unknown exception", "range"}));
}

TEST_F(Boundary, AHandlerMayReplaceTheEventItRunsFrom) {
    vcl::Button button(host(), "Start");
    QStringList log;
    // Captures too big for std::function's small buffer: under the address
    // sanitizer a closure freed while it runs is caught at once.
    const std::string tag(64, 'x');
    button.OnClick = [&log, tag, &button](QObject*) {
        button.OnClick = [&log](QObject*) { log << "second"; };
        log << QString::fromStdString(tag).left(1); // a capture used after the reassignment
    };
    button.click();
    button.click();
    EXPECT_EQ(log, QStringList({"x", "second"}));
}

TEST_F(Boundary, TimerTicksGoOnAfterAHandlerThrew) {
    vcl::Timer timer(nullptr, 5, true);
    int ticks = 0;
    timer.OnTimer = [&](QObject*) {
        if (++ticks == 1) throw vcl::Exception("first tick");
    };
    EXPECT_TRUE(pumpUntil([&] { return ticks >= 3; }));
    EXPECT_EQ(reported_, QStringList({"first tick"}));
}

TEST_F(Boundary, AReporterThatThrowsDoesNotBreakTheBoundary) {
    vcl::setExceptionReporter([](const QString&) { throw std::runtime_error("reporter"); });
    int runs = 0;
    vcl::Button button(host(), "Send");
    button.OnClick = [&](QObject*) {
        ++runs;
        throw vcl::Exception("handler");
    };
    button.click();
    button.click();
    EXPECT_EQ(runs, 2);
}
