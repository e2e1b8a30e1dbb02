// The recording viewer on a one-hour recording (60,000 records at 30 ms with
// a jog every ten seconds): the time from the file to the first picture, and
// what a redraw at full span costs. "viewer" measures times; "viewer-redraws"
// only redraws, for scripts/bench.sh to count its instructions under callgrind
// (this machine's virtual CPU counts none itself).
#include "bench/Common.h"
#include "recording/Recording.h"
#include "viewer/Window.h"

#include <QApplication>
#include <QTemporaryDir>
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
    return 0;
}

} // namespace bench
