// Monitor throughput: the real window, headless, polling the simulated drive
// paced at 9600 baud; records accepted per second against the bound the line
// allows.
//
// The bound. One poll cycle is the poll on the wire ("m" CR, 2 bytes), the
// drive's answer latency, and the record on the wire (25 characters and CR,
// 26 bytes), at 960 bytes/s. A poll goes out only on a tick of Com_timer that
// finds the last one answered, so a cycle lasts a whole number of intervals:
//     cycle = ceil((28 bytes / 960 B/s + latency) / interval) * interval
// and the bound is 1 / cycle.
//
// The simulated drive paces only what it sends: a pty hands it the program's
// poll at once. So that the poll's 2 bytes take their time as on a real line,
// the main rows run the drive with its default latency (1 ms) plus those two
// byte times. One more row, "pty as is", runs it at 1 ms alone and compares it
// with the bound without the poll's bytes: there the record is complete 1.9 ms
// before the next 30 ms tick, which the window must catch.
#include "bench/Common.h"

#include <cmath>
#include <cstdio>

namespace bench {

namespace {

constexpr int recordBytes = 26; // 25 characters and CR

struct Bound {
    double answerMs; // from the poll's tick until the record is complete
    int ticks;
    double cycleMs;
    double perSecond;
    std::string how;
};

Bound bound(int intervalMs, bool pollOnWire) {
    Bound b;
    const int bytes = recordBytes + (pollOnWire ? pollBytes : 0);
    b.answerMs = bytes * byteMs + defaultLatencyMs;
    b.ticks = static_cast<int>(std::ceil(b.answerMs / intervalMs));
    b.cycleMs = b.ticks * intervalMs;
    b.perSecond = 1000.0 / b.cycleMs;
    b.how =
        format("(%s%d B record) x %.4f ms/B + %.1f ms latency = %.2f ms; ceil(%.2f / %d) = %d "
               "tick%s -> cycle %.0f ms -> %.2f records/s",
               pollOnWire ? "2 B poll + " : "", recordBytes, byteMs, defaultLatencyMs, b.answerMs,
               b.answerMs, intervalMs, b.ticks, b.ticks == 1 ? "" : "s", b.cycleMs, b.perSecond);
    return b;
}

void runOne(int intervalMs, bool pollOnWire, double seconds) {
    const Bound b = bound(intervalMs, pollOnWire);
    DriveSettings settings;
    settings.latencyMs = pollOnWire ? pollOnWireLatencyMs : defaultLatencyMs;
    DriveProcess drive(settings);
    Window w(drive.devicePath());
    w.connect();
    w.startMonitor(intervalMs);
    // The first poll goes out on the fifth tick; start counting once records flow.
    if (!runUntil([&] { return w.accepted().size() >= 3; }, 10000))
        throw std::runtime_error("no records arrive");
    w.clearAccepted();
    const long long givenUpBefore = w.givenUp();
    const auto start = Clock::now();
    runFor(static_cast<int>(seconds * 1000));
    const double wallS = msSince(start) / 1000.0;
    const std::vector<Clock::time_point> at = w.accepted();
    const std::vector<double> answers = w.answerMs();
    const long long givenUp = w.givenUp() - givenUpBefore;
    w.disconnect();
    if (at.size() < 2) throw std::runtime_error("fewer than two records in the window");
    // Whole cycles between the first and the last record of the window.
    const double rate = double(at.size() - 1) / (msSince(at.front(), at.back()) / 1000.0);
    const double ratio = rate / b.perSecond;
    const std::string label = format("%d ms%s", intervalMs, pollOnWire ? "" : ", pty as is");

    std::printf("monitor %s: %zu records in %.1f s, %.3f records/s (plain count %.3f/s), %lld "
                "polls given up, window errors %d\n",
                label.c_str(), at.size(), wallS, rate, double(at.size()) / wallS, givenUp,
                w.errors());
    // Cycles of a single tick: the record came in before the tick after its poll.
    size_t oneTick = 0;
    for (size_t i = 1; i < at.size(); ++i)
        if (msSince(at[i - 1], at[i]) < 1.5 * intervalMs) ++oneTick;
    std::printf("  poll to record accepted: p50 %.2f ms, p99 %.2f ms, max %.2f ms; cycles of one "
                "tick: %zu of %zu\n",
                percentile(answers, 0.5), percentile(answers, 0.99), percentile(answers, 1.0),
                oneTick, at.size() - 1);
    std::printf("  bound: %s\n", b.how.c_str());
    // The "pty as is" row has no goal of its own: its bound leaves out the poll's bytes.
    result("1 monitor", format("records/s at %s (bound %.2f/s)", label.c_str(), b.perSecond),
           format("%.2f/s = %.3f of bound", rate, ratio), pollOnWire ? ">= 0.98 of bound" : "-",
           pollOnWire ? verdict(ratio >= 0.98 && w.errors() == 0) : "INFO");
}

} // namespace

int monitorBench(const std::vector<std::string>& args) {
    const double seconds = secondsOption(args, 20);
    std::printf("monitor: window headless (%s), drive paced at 9600 baud, %.0f s per interval\n",
                qgetenv("QT_QPA_PLATFORM").constData(), seconds);
    for (const int interval : {30, 50, 80})
        runOne(interval, true, seconds);
    runOne(30, false, seconds);
    return 0;
}

} // namespace bench
