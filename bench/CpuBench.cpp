// CPU time and wake-ups of the program (every thread of this process; the
// simulated drive runs in a child process of its own) in three states:
// connected and idle, monitoring at 30, 50 and 80 ms with the scope drawing
// (shown window, offscreen), and inside "Connect" with its paced waits. Each is
// measured over a window of --seconds (20 by default) and given as a share of
// one core, i.e. CPU seconds per minute scaled from that window.
#include "bench/Common.h"

#include <QTimer>
#include <cstdio>
#include <sys/resource.h>

namespace bench {

namespace {

struct Share {
    double cpuS = 0;
    double wallS = 0;
    // Voluntary context switches of every thread: each is a thread going to
    // sleep, so each is one wake-up of the program. Involuntary ones are the
    // machine's other load taking the core away.
    long long wakeups = 0;
    long long preempted = 0;
    long long records = 0; // monitor records taken in the window
    // Of cpuS, the time spent in the kernel on the program's behalf (system
    // calls, wake-ups): tells a per-record cost in our code from one in the
    // switches and syscalls around it.
    double systemS = 0;
    double percent() const { return wallS > 0 ? 100.0 * cpuS / wallS : 0; }
    double wakeupsPerS() const { return wallS > 0 ? double(wakeups) / wallS : 0; }
    double msPerRecord() const { return records > 0 ? cpuS * 1000.0 / double(records) : 0; }
    void add(const Share& s) {
        cpuS += s.cpuS;
        wallS += s.wallS;
        wakeups += s.wakeups;
        preempted += s.preempted;
        records += s.records;
        systemS += s.systemS;
    }
};

rusage usage() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u); // every thread of the process
    return u;
}

Share measure(const std::function<void()>& body) {
    const double cpu = processCpuSeconds();
    const rusage before = usage();
    const auto start = Clock::now();
    body();
    const rusage after = usage();
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return {processCpuSeconds() - cpu,
            msSince(start) / 1000.0,
            after.ru_nvcsw - before.ru_nvcsw,
            after.ru_nivcsw - before.ru_nivcsw,
            0,
            seconds(after.ru_stime) - seconds(before.ru_stime)};
}

void print(const char* state, const Share& s) {
    std::printf("  %s: %.3f s CPU in %.1f s = %.3f%% of one core (%.2f s per minute), %.1f "
                "wake-ups/s, %.1f preemptions/s",
                state, s.cpuS, s.wallS, s.percent(), s.cpuS / s.wallS * 60.0, s.wakeupsPerS(),
                double(s.preempted) / s.wallS);
    if (s.cpuS > 0) std::printf(", %.0f%% of it in the kernel", 100.0 * s.systemS / s.cpuS);
    if (s.records > 0)
        std::printf(", %.1f records/s, %.3f ms CPU per record", double(s.records) / s.wallS,
                    s.msPerRecord());
    std::printf("\n");
}

std::string measured(const Share& s) {
    std::string text = format("%.2f%% of one core, %.1f wake-ups/s", s.percent(), s.wakeupsPerS());
    if (s.records > 0) text += format(", %.2f ms per record", s.msPerRecord());
    return text;
}

void info(const char* state, const Share& s) {
    print(state, s);
    result("3 cpu", state, measured(s), "-", "INFO");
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
    if (wanted("idle")) idle = measure([&] { runFor(windowMs); });

    // Monitoring at each poll interval the benchmark of throughput runs.
    const int intervals[] = {30, 50, 80};
    Share monitoring[3];
    Share monitoringUnpaced;
    if (wanted("monitor")) {
        for (int i = 0; i < 3; ++i) {
            w.startMonitor(intervals[i]);
            runFor(1000);
            const long long before = w.records();
            monitoring[i] = measure([&] { runFor(windowMs); });
            monitoring[i].records = w.records() - before;
        }
        // Diagnostic: the drive sends each record in one write instead of a
        // byte at a time, so the cost of drawing a record shows apart from
        // that of the bytes coming one by one.
        w.startMonitor(30);
        drive.setPacing(false);
        runFor(1000);
        const long long before = w.records();
        monitoringUnpaced = measure([&] { runFor(windowMs / 2); });
        monitoringUnpaced.records = w.records() - before;
        drive.setPacing(true);
    }
    w.disconnect();
    const bool clean = w.errors() == 0;

    // The shares of a core follow the host (what a wake-up costs there): INFO
    // rows. The goals are on what does not: wake-ups, a second idle and a
    // record while monitoring.
    if (wanted("idle")) {
        info("bare event loop, one 5 ms timer (machine reference)", bareTimer);
        info("connected, idle", idle);
        result("3 cpu", "connected, idle: wake-ups", format("%.1f/s", idle.wakeupsPerS()),
               "<= 15/s", verdict(idle.wakeupsPerS() <= 15 && clean));
    }
    if (wanted("monitor")) {
        for (int i = 0; i < 3; ++i)
            info(format("monitoring at %d ms, scope drawing", intervals[i]).c_str(), monitoring[i]);
        info("monitoring at 30 ms, drive unpaced (diagnostic)", monitoringUnpaced);
        // About five are the design's: a poll tick, the poll's write, the
        // record's first byte, the gathered rest, the hand-over.
        const Share& at30 = monitoring[0];
        const double perRecord = at30.records > 0 ? double(at30.wakeups) / double(at30.records) : 0;
        result("3 cpu", "monitoring at 30 ms: wake-ups per record", format("%.2f", perRecord),
               "<= 7", verdict(at30.records > 0 && perRecord <= 7 && clean));
    }
    if (wanted("connect")) {
        print("connecting (paced waits)", connecting);
        result("3 cpu", "connecting (paced waits)", measured(connecting), "< 2%",
               verdict(connecting.percent() < 2 && clean));
    }
    return 0;
}

} // namespace bench
