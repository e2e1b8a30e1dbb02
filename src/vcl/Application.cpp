#include "vcl/Application.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <utility>

namespace vcl {

namespace {

// How long one pass may go on while handlers keep posting events or timers
// keep falling due; the caller's loop comes back for the rest.
constexpr int passLimitMs = 100;

Beeper& currentBeeper() {
    static Beeper beeper = [] { QApplication::beep(); };
    return beeper;
}

} // namespace

void processMessages() {
    // A single processEvents() runs only what was posted before it started;
    // events that handlers post meanwhile wait for the next pass. The timed
    // form goes on until a pass finds nothing.
    // Qt holds back a deleteLater() made by a handler that pumps here until
    // control is back in the loop that called the handler, so nothing that
    // handler uses vanishes while it is suspended in a wait.
    QCoreApplication::processEvents(QEventLoop::AllEvents, passLimitMs);
}

void processMessagesOrWait() {
    // Sleeps in the dispatcher (poll) only when nothing is pending, then runs
    // whatever woke it and everything that follows from it.
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    processMessages();
}

void wakeUp() {
    if (auto* app = QCoreApplication::instance()) {
        if (auto* dispatcher = QAbstractEventDispatcher::instance(app->thread()))
            dispatcher->wakeUp();
    }
}

Beeper setBeeper(Beeper beeper) {
    return std::exchange(currentBeeper(), std::move(beeper));
}

void beep() {
    const Beeper beeper = currentBeeper();
    if (beeper)
        beeper();
    else
        QApplication::beep();
}

} // namespace vcl
