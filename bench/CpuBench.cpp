// CPU time of the program (every thread of this process; the simulated drive
// runs in a child process of its own) in three states: connected and idle,
// monitoring at 30 ms with the scope drawing (shown window, offscreen), and
// inside "Connect" with its paced waits. Each is measured over a window of
// --seconds (20 by default) and given as a share of one core, i.e. CPU
// seconds per minute scaled from that window.
#include "bench/Common.h"

#include <QTimer>
#include <cstdio>
#include <sys/resource.h>

namespace bench {

namespace {

struct Share {
    double cpuS = 0;
    double wallS = 0;
    long long switches = 0; // context switches of every thread: how often the program woke
    double percent() const { return wallS > 0 ? 100.0 * cpuS / wallS : 0; }
    void add(const Share& s) {
        cpuS += s.cpuS;
        wallS += s.wallS;
        switches += s.switches;
    }
};

long long contextSwitches() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_nvcsw + u.ru_nivcsw;
}

Share measure(const std::function<void()>& body) {
    const double cpu = processCpuSeconds();
    const long long switches = contextSwitches();
    const auto start = Clock::now();
    body();
    return {processCpuSeconds() - cpu, msSince(start) / 1000.0, contextSwitches() - switches};
}

// goalPercent 0: a diagnostic figure without a goal.
void report(const char* state, const Share& s, double goalPercent, int errors) {
    std::printf("  %s: %.3f s CPU in %.1f s = %.2f%% of one core (%.2f s per minute), %.0f "
                "context switches/s\n",
                state, s.cpuS, s.wallS, s.percent(), s.cpuS / s.wallS * 60.0,
                double(s.switches) / s.wallS);
    if (goalPercent <= 0) {
        result("3 cpu", state, format("%.2f%% of one core", s.percent()), "-", "INFO");
        return;
    }
    result("3 cpu", state, format("%.2f%% of one core", s.percent()),
           format("< %.0f%%", goalPercent), verdict(s.percent() < goalPercent && errors == 0));
}

} // namespace

int cpuBench(const std::vector<std::string>& args) {
    const double seconds = secondsOption(args, 20);
    const int windowMs = static_cast<int>(seconds * 1000);
    // --only idle|monitor|connect: one state alone, e.g. under a profiler.
    const std::string only = textOption(args, "--only", "");
    auto wanted = [&](const char* state) { return only.empty() || only == state; };
    std::printf("cpu: window shown (%s), drive paced at 9600 baud in a child process (latency "
                "1 ms + the poll's 2 byte times), %.0f s per state, scaled to a minute\n",
                qgetenv("QT_QPA_PLATFORM").constData(), seconds);
    // Reference for this machine: what 200 wake-ups a second cost an event
    // loop that does nothing else (before the window and its timers exist).
    Share bareTimer;
    if (wanted("idle")) {
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.start(5);
        bareTimer = measure([&] { runFor(windowMs / 4); });
    }

    // The poll crosses the line as on a real 9600 baud link (see MonitorBench.cpp):
    // at 30 ms that is a record every other tick, 16.7 a second.
    DriveSettings line;
    line.latencyMs = pollOnWireLatencyMs;
    DriveProcess drive(line);
    Window w(drive.devicePath());

    // Connecting: the paced waits of OpenClick, connect after connect.
    Share connecting;
    int connects = 0;
    while (wanted("connect") && connecting.wallS * 1000 < windowMs) {
        connecting.add(measure([&] { w.connect(); }));
        ++connects;
        w.disconnect();
        runFor(200);
    }
    if (connects > 0)
        std::printf("  %d connects, %.2f s each\n", connects, connecting.wallS / connects);

    w.connect();
    runFor(1000);
    Share idle;
    Share idleNoSweep;
    if (wanted("idle")) {
        idle = measure([&] { runFor(windowMs); });
        // Diagnostic: the same without the 5 ms sweep timer, to show its share.
        w.main().Fast_Tmr->setEnabled(false);
        idleNoSweep = measure([&] { runFor(windowMs / 2); });
        w.main().Fast_Tmr->setEnabled(true);
    }

    Share monitoring;
    Share monitoringUnpaced;
    double recordsPerS = 0;
    double unpacedRecordsPerS = 0;
    if (wanted("monitor")) {
        w.startMonitor(30);
        runFor(1000);
        long long before = w.records();
        monitoring = measure([&] { runFor(windowMs); });
        recordsPerS = double(w.records() - before) / monitoring.wallS;
        // Diagnostic: the drive sends each record in one write instead of a
        // byte at a time, so the cost of drawing a record shows apart from
        // that of waking for every byte.
        drive.setPacing(false);
        runFor(1000);
        before = w.records();
        monitoringUnpaced = measure([&] { runFor(windowMs / 2); });
        unpacedRecordsPerS = double(w.records() - before) / monitoringUnpaced.wallS;
        drive.setPacing(true);
    }
    w.disconnect();

    if (wanted("idle")) {
        report("bare event loop, one 5 ms timer (machine reference)", bareTimer, 0, 0);
        report("connected, idle", idle, 1, w.errors());
        report("idle without the 5 ms sweep timer (diagnostic)", idleNoSweep, 0, w.errors());
    }
    if (wanted("monitor")) {
        std::printf("  monitoring: %.1f records/s, %.0f us CPU per record\n", recordsPerS,
                    monitoring.cpuS * 1e6 / (recordsPerS * monitoring.wallS));
        report("monitoring at 30 ms, scope drawing", monitoring, 3, w.errors());
        std::printf("  unpaced: %.1f records/s, %.0f us CPU per record\n", unpacedRecordsPerS,
                    monitoringUnpaced.cpuS * 1e6 / (unpacedRecordsPerS * monitoringUnpaced.wallS));
        report("monitoring, drive unpaced (diagnostic)", monitoringUnpaced, 0, w.errors());
    }
    if (wanted("connect")) report("connecting (paced waits)", connecting, 2, w.errors());
    return 0;
}

} // namespace bench
