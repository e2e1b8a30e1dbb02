#pragma once
// A main window wired to a simulated drive through a real pseudo-terminal,
// and the helpers the tests of the window's logic share (the logic, fault
// and settings tests).
#include "sim/Drive.h"
#include "support/drives.h"
#include "support/input.h"
#include "support/pump.h"
#include "vcl/Application.h"
#include "vcl/Event.h"
#include "window/talk_com.h"

#include <QAbstractItemView>
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace rig {

using namespace std::chrono_literals;

using support::pumpUntil;
using support::runFor;

// Picks an item of a combo box as an operator does: chosen in its open list
// with Enter.
inline void pick(vcl::ComboBox* combo, int index) {
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    view->setCurrentIndex(combo->model()->index(index, 0));
    support::key(view, Qt::Key_Return, "\r");
}

using support::fastDrive;
using support::pacedDrive;

// The window's port list holds the drive's pty first, so "Connect" opens it.
struct WindowRig {
    explicit WindowRig(sim::Options options = fastDrive())
        : drive(std::make_unique<sim::Drive>(std::move(options))),
          main(std::make_unique<Tmain>(startOptions(*drive))) {
        previous = vcl::setExceptionReporter([this](const QString& text) { reported << text; });
    }
    ~WindowRig() {
        main.reset(); // closes the port before the drive goes away
        vcl::setExceptionReporter(previous);
    }

    static TStartOptions startOptions(const sim::Drive& d) {
        TStartOptions o;
        o.Extra_ports << QString::fromStdString(d.devicePath());
        return o;
    }

    // Opens the drive's port without the connect's two seconds of waits,
    // as a connect leaves the state: the two buttons it swaps at the open,
    // then its own end.
    void openQuickly() {
        main->ComPort1->SetBaud(9600);
        main->ComPort1->SetPort(drive->devicePath());
        main->ComPort1->OpenPort();
        main->Cloze->setEnabled(true);
        main->Open->setEnabled(false);
        main->Enable_after_connect();
    }

    // openQuickly, then "Read Drive" and its whole dump: the window knows the
    // drive's flags, so an update sends them. The recording starts afresh
    // after the dump.
    void openAndRead() {
        openQuickly();
        main->Read_but->click();
        ASSERT_TRUE(pumpUntil([&] { return main->Talk_state.Dump_line >= 10; }));
        drive->resetRecording();
    }

    std::vector<std::string> lines() const { return drive->recording().framedLines(); }

    // Waits until the drive has received n lines.
    bool waitLines(size_t n, int timeoutMs = 10000) {
        return pumpUntil([&] { return drive->recording().lines.size() >= n; }, timeoutMs);
    }

    // Replaces a timer's handler by one that counts ticks and then runs the
    // old one; after() runs after each tick with the tick's number.
    static void countTicks(vcl::Timer* timer, int& ticks, std::function<void(int)> after = {}) {
        vcl::NotifyEvent old = timer->OnTimer;
        timer->OnTimer = [old, &ticks, after](QObject* sender) {
            ++ticks;
            if (old) old(sender);
            if (after) after(ticks);
        };
    }

    std::unique_ptr<sim::Drive> drive;
    std::unique_ptr<Tmain> main;
    QStringList reported;
    vcl::ExceptionReporter previous;
};

// The times of a timer's ticks, to count how many came before a line
// reached the drive.
struct TickTimes {
    int ticks = 0;
    std::vector<sim::Clock::time_point> at;
    void attach(vcl::Timer* timer, std::function<void(int)> after = {}) {
        WindowRig::countTicks(timer, ticks, [this, after](int n) {
            at.push_back(sim::Clock::now());
            if (after) after(n);
        });
    }
    int before(sim::Clock::time_point t) const {
        return int(std::count_if(at.begin(), at.end(), [&](auto tick) { return tick <= t; }));
    }
};

// The six numeric fields show the drive's parameters, as a dump read leaves
// them (the flags' check boxes are checked by each test: which flag ticks
// which box is what those tests are about).
inline void expectFieldsShow(const Tmain& m, const sim::Parameters& p) {
    EXPECT_EQ(m.TR_spin->value(), p.tr);
    EXPECT_EQ(m.LP_spin->value(), p.lp);
    EXPECT_EQ(m.CU->text(), QString::number(p.cu));
    EXPECT_EQ(m.ID->text(), QString::number(p.id));
    EXPECT_EQ(m.EL->text(), QString::number(p.el));
    EXPECT_EQ(m.TL->text(), QString::number(p.tl));
}

inline double msBetween(sim::Clock::time_point a, sim::Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

} // namespace rig
