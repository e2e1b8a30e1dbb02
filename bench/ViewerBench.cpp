// The recording viewer on a one-hour recording (60,000 records at 30 ms with
// a jog every ten seconds): the time from the file to the first picture, and
// what a redraw at full span costs. "viewer" measures times; "viewer-redraws"
// only redraws, for scripts/bench.sh to count its instructions under callgrind
// (this machine's virtual CPU counts none itself). Then a viewer following a
// recording in progress, with and without a comparison of a million records.
#include "bench/Common.h"
#include "recording/Recording.h"
#include "viewer/Window.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <qcustomplot.h>

namespace bench {

namespace {

constexpr int records = 60000;
constexpr int redraws = 10;
constexpr int runs = 5;

std::string writeHour(const QTemporaryDir& dir) {
    const std::string path = dir.filePath("hour.csv").toStdString();
    std::ofstream out(path);
    out << recording::header << '\n';
    int32_t step = 1000, encoder = 1000;
    for (int i = 0; i < records; ++i) {
        // 2.5 s of 40 counts a record out of every 10 s, the encoder a
        // fifth behind the remaining distance.
        if (i % 333 < 83) step += 40;
        encoder += (step - encoder) / 5;
        out << "2026-12-16T10:00:00.000+01:00," << i * 30 << ",,,," << step << ',' << encoder << ','
            << int64_t(step) - encoder << ",\n";
    }
    return path;
}

// The plot redrawn at once, as a zoom or a pan redraws it.
__attribute__((noinline)) void viewerRedraws(viewer::Window& window, int count) {
    for (int i = 0; i < count; ++i)
        window.plot()->replot(QCustomPlot::rpImmediateRefresh);
}

// A comparison of a million records (8.3 hours at 30 ms), moves as in the hour above.
std::string writeMillion(const QTemporaryDir& dir) {
    const std::string path = dir.filePath("million.csv").toStdString();
    std::ofstream out(path);
    out << recording::header << '\n';
    int32_t step = 1000, encoder = 1000;
    for (int i = 0; i < 1000000; ++i) {
        if (i % 333 < 83) step += 40;
        encoder += (step - encoder) / 5;
        out << "2026-12-16T10:00:00.000+01:00," << int64_t(i) * 30 << ",,,," << step << ','
            << encoder << ',' << int64_t(step) - encoder << ",\n";
    }
    return path;
}

// Times one timer's timeout handler from outside it (the event is handed on
// from here and timed around), and the pictures drawn after it until the next:
// what each of its timeouts costs in all.
class TimedTimer : public QObject {
public:
    TimedTimer(QTimer* timer, QCustomPlot* plot) : timer_(timer) {
        timer->installEventFilter(this);
        QObject::connect(plot, &QCustomPlot::beforeReplot, this,
                         [this] { pictureStart_ = Clock::now(); });
        QObject::connect(plot, &QCustomPlot::afterReplot, this, [this] {
            // One drawn inside the handler is in its time already.
            if (!inside_ && !ms.empty()) ms.back() += msSince(pictureStart_);
        });
    }
    std::vector<double> ms; // per timeout

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != timer_ || event->type() != QEvent::Timer || inside_)
            return QObject::eventFilter(watched, event);
        inside_ = true;
        const auto start = Clock::now();
        timer_->event(event);
        ms.push_back(msSince(start));
        inside_ = false;
        return true;
    }

private:
    QTimer* timer_;
    bool inside_ = false;
    Clock::time_point pictureStart_;
};

struct Following {
    double refreshP50 = 0, refreshP99 = 0; // ms: the refresh's handler and the picture it asks for
    double lateP99 = 0, lateMax = 0;       // ms a 30 ms timer beside it came late
    size_t refreshes = 0;
};

// A viewer following a recording in progress (a record every 30 ms, fed by a
// timer as the poll timer feeds it), with or without a comparison open.
Following follow(const QString& comparison, double seconds) {
    viewer::LiveFeed feed;
    viewer::Window window(nullptr, &feed);
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.show();
    runUntil([&] { return window.isVisible(); }, 5000);
    feed.start(QStringLiteral("live.csv"));
    window.setFollowLive(true);
    if (!comparison.isEmpty()) {
        QString error;
        if (!window.compareWith(comparison, &error)) throw std::runtime_error(error.toStdString());
    }
    QTimer* liveTimer = nullptr;
    for (QTimer* timer : window.findChildren<QTimer*>())
        if (timer->isSingleShot() && timer->interval() == 100) liveTimer = timer;
    if (liveTimer == nullptr) throw std::runtime_error("the viewer's refresh timer is not there");
    TimedTimer refreshes(liveTimer, window.plot());

    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    poll.setInterval(30);
    std::vector<double> late;
    Clock::time_point last;
    int n = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        if (n > 0) late.push_back(std::max(0.0, msSince(last, now) - 30));
        last = now;
        const int32_t step = 1000 + 40 * (n % 333 < 83 ? n % 333 : 83);
        feed.add({n * 0.03, step, step - n % 7, n % 7});
        ++n;
    });
    poll.start();
    runFor(int(seconds * 1000));
    poll.stop();

    Following f;
    f.refreshes = refreshes.ms.size();
    f.refreshP50 = percentile(refreshes.ms, 0.5);
    f.refreshP99 = percentile(refreshes.ms, 0.99);
    f.lateP99 = percentile(late, 0.99);
    f.lateMax = percentile(late, 1.0);
    return f;
}

} // namespace

int viewerBench(const std::vector<std::string>& args) {
    QTemporaryDir dir;
    const QString path = QString::fromStdString(writeHour(dir));
    const bool redrawsOnly = std::find(args.begin(), args.end(), "--redraws-only") != args.end();
    if (redrawsOnly) {
        viewer::Window window;
        QString error;
        if (!window.open(path, &error)) throw std::runtime_error(error.toStdString());
        window.show();
        runUntil([&] { return window.isVisible(); }, 5000);
        viewerRedraws(window, redraws);
        std::printf("redraws\t%d\n", redraws);
        return 0;
    }

    std::vector<double> openMs, redrawMs, panMs;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        auto* window = new viewer::Window;
        QString error;
        if (!window->open(path, &error)) throw std::runtime_error(error.toStdString());
        window->show();
        runUntil([&] { return window->isVisible(); }, 5000);
        window->plot()->replot(QCustomPlot::rpImmediateRefresh);
        openMs.push_back(msSince(start));

        auto t = Clock::now();
        viewerRedraws(*window, redraws);
        redrawMs.push_back(msSince(t) / redraws);
        // A pan step: the new span, the value axes fitted to it, the
        // figures of the span and the picture.
        const viewer::Span all = window->view();
        const double width = (all.to - all.from) / 4;
        t = Clock::now();
        for (int i = 0; i < redraws; ++i) {
            window->setView(all.from + i * width / 10, all.from + i * width / 10 + width);
            window->plot()->replot(QCustomPlot::rpImmediateRefresh);
        }
        panMs.push_back(msSince(t) / redraws);
        delete window;
    }
    const double open = percentile(openMs, 0.5);
    const double redraw = percentile(redrawMs, 0.5);
    const double pan = percentile(panMs, 0.5);
    result("6 viewer", "one-hour recording (60000 records): file to first picture",
           format("%.0f ms (median of %d)", open, runs), "< 1000 ms", verdict(open < 1000));
    result("6 viewer", "redraw at full span", format("%.1f ms (median of %d)", redraw, runs),
           "<= 33 ms (30 a second)", verdict(redraw <= 33));
    result("6 viewer", "pan step over a quarter of it (figures included)",
           format("%.1f ms (median of %d)", pan, runs), "<= 33 ms (30 a second)",
           verdict(pan <= 33));

    // Following live: what a refresh costs beside a comparison of a million
    // records, and whether the poll timer beside it keeps its time.
    const double seconds = secondsOption(args, 20);
    const Following alone = follow({}, seconds);
    const QString million = QString::fromStdString(writeMillion(dir));
    const Following compared = follow(million, seconds);
    // The follow shortcut off: every refresh makes every graph anew.
    const bool was = viewer::Window::setAppendsLive(false);
    const Following remade = follow(million, seconds);
    viewer::Window::setAppendsLive(was);
    const std::pair<const char*, Following> runs3[] = {{"no comparison", alone},
                                                       {"a 10^6-record comparison", compared},
                                                       {"the same, every graph made anew", remade}};
    for (const auto& [name, f] : runs3)
        std::printf("following live, %s: %zu refreshes, p50 %.2f ms, p99 %.2f ms; 30 ms timer "
                    "late p99 %.1f ms, max %.1f ms\n",
                    name, f.refreshes, f.refreshP50, f.refreshP99, f.lateP99, f.lateMax);
    result("6 viewer", "following live: a refresh, no comparison (p50)",
           format("%.2f ms", alone.refreshP50), "-", "INFO");
    result("6 viewer", "following live: a refresh beside a 10^6-record comparison (p50)",
           format("%.2f ms", compared.refreshP50),
           format("<= 2x no comparison (%.2f ms)", 2 * alone.refreshP50),
           verdict(compared.refreshP50 <= 2 * alone.refreshP50));
    result("6 viewer", "following live beside it: a 30 ms poll timer late (p99)",
           format("%.1f ms (max %.1f)", compared.lateP99, compared.lateMax), "<= 10 ms",
           verdict(compared.lateP99 <= 10));
    result("6 viewer", "the same with the follow shortcut off (every graph made anew, p50)",
           format("%.2f ms (30 ms timer late p99 %.1f ms)", remade.refreshP50, remade.lateP99), "-",
           "INFO");
    return 0;
}

} // namespace bench
