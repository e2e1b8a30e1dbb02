/*
 * Runs the event loop in passes until a condition holds or a time is over. A timer is started
 * before each wait, so the loop wakes to look again even when no other event comes.
 */
#include "support/pump.h"

#include "vcl/Application.h"

#include <QDeadlineTimer>
#include <QTimer>

namespace support {

bool pumpUntil(const std::function<bool()>& done, int deadlineMs) {
    const QDeadlineTimer deadline(deadlineMs, Qt::PreciseTimer);
    QTimer heartbeat;
    heartbeat.start(10);
    // Tested before the deadline, so a condition that already holds gives true even with no time
    // left.
    while (!done()) {
        if (deadline.hasExpired()) return false;
        vcl::processMessagesOrWait();
    }
    return true;
}

void runFor(int ms) {
    const QDeadlineTimer deadline(ms, Qt::PreciseTimer);
    QTimer end; // set again each pass, so that no wait outlasts the deadline
    end.setTimerType(Qt::PreciseTimer);
    end.setSingleShot(true);
    for (qint64 left = deadline.remainingTime(); left > 0; left = deadline.remainingTime()) {
        end.start(int(left));
        vcl::processMessagesOrWait();
    }
}

} // namespace support
