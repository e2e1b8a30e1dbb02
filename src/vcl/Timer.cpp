#include "vcl/Controls.h"

#include <QPointer>
#include <chrono>

namespace vcl {

Timer::Timer(QObject* parent, int intervalMs, bool enabled)
    : QObject(parent), timer_(this), interval_(intervalMs), enabled_(enabled) {
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // The handler may destroy the timer (closing the window it belongs to).
        const QPointer<Timer> alive(this);
        fire(OnTimer, this);
        if (alive) emit fired();
    });
    restart();
}

void Timer::setInterval(int intervalMs) {
    // QTimer::setInterval restarts the timer even for the same interval.
    if (intervalMs == interval_) return;
    bankTicks(); // counted at the interval they came at
    interval_ = intervalMs;
    restart();
}

void Timer::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    restart();
}

void Timer::setCounted(bool counted) {
    if (counted == counted_) return;
    bankTicks();
    counted_ = counted;
    restart();
}

void Timer::setClock(std::function<int64_t()> nowNs) {
    bankTicks();
    clock_ = std::move(nowNs);
    restart();
}

int64_t Timer::nowNs() const {
    if (clock_) return clock_();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t Timer::takeTicks() {
    int64_t ticks = banked_;
    banked_ = 0;
    if (running_) {
        const int64_t passed = (nowNs() - startNs_) / (int64_t(interval_) * 1'000'000);
        ticks += passed - taken_;
        taken_ = passed;
    }
    return ticks;
}

void Timer::bankTicks() {
    banked_ = takeTicks();
    running_ = false;
}

void Timer::restart() {
    timer_.stop();
    bankTicks();
    // An interval of 0 would fire on every pass of the event loop: such a timer does not run.
    if (!enabled_ || interval_ <= 0) return;
    if (counted_) {
        running_ = true;
        startNs_ = nowNs();
        taken_ = 0;
    } else {
        timer_.start(interval_);
    }
}

} // namespace vcl
