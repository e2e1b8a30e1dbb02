// Monitor recording: the throughput of benchmark 1 with a recording running,
// and the CPU a recording adds per record. The recording goes to a CSV file
// in a temporary folder, started through the File menu item as the operator
// starts it (the path question answered by the benchmark).
#include "bench/Common.h"

#include "window/Monitor_recorder.h"
#include "wire/Monitor_record.h"

#include <QTemporaryDir>
#include <cmath>
#include <cstdio>

namespace bench {

namespace {

// The bound of benchmark 1 (MonitorBench.cpp) with the poll's bytes on the
// line: a cycle is whole ticks of the poll, the latency and the record.
double boundPerSecond(int intervalMs) {
    const double answerMs = (26 + pollBytes) * byteMs + defaultLatencyMs;
    return 1000.0 / (std::ceil(answerMs / intervalMs) * intervalMs);
}

void startRecording(Tmain& m, const QString& path) {
    m.Ask_save_path = [path](const QString&, const QString&, const QString&, const QString&) {
        return path;
    };
    m.Recordmonitor1->click();
    if (!m.Recorder) throw std::runtime_error("the recording did not start");
}

// Records per second with a recording on, against the bound.
void throughputRow(int intervalMs, double seconds, const QTemporaryDir& dir) {
    DriveSettings settings;
    settings.latencyMs = pollOnWireLatencyMs;
    DriveProcess drive(settings);
    Window w(drive.devicePath());
    w.connect();
    startRecording(w.main(), dir.filePath(QString("throughput-%1.csv").arg(intervalMs)));
    w.startMonitor(intervalMs);
    if (!runUntil([&] { return w.accepted().size() >= 3; }, 10000))
        throw std::runtime_error("no records arrive");
    w.clearAccepted();
    runFor(static_cast<int>(seconds * 1000));
    const std::vector<Clock::time_point> at = w.accepted();
    const int64_t rows = w.main().Recorder->Rows();
    w.main().Recordmonitor1->click(); // stop, so the file is complete
    w.disconnect();
    if (at.size() < 2) throw std::runtime_error("fewer than two records in the window");
    const double rate = double(at.size() - 1) / (msSince(at.front(), at.back()) / 1000.0);
    const double ratio = rate / boundPerSecond(intervalMs);
    std::printf("record %d ms: %zu records in the window, %.3f records/s, %lld rows recorded in "
                "all, window errors %d\n",
                intervalMs, at.size(), rate, static_cast<long long>(rows), w.errors());
    result("5 record",
           format("records/s at %d ms, recording on (bound %.2f/s)", intervalMs,
                  boundPerSecond(intervalMs)),
           format("%.2f/s = %.3f of bound", rate, ratio), ">= 0.98 of bound",
           verdict(ratio >= 0.98 && w.errors() == 0));
}

// CPU per record at 30 ms, recording off and on in turns (so that the
// machine's load falls on both alike), and the difference.
void cpuRows(double seconds, const QTemporaryDir& dir) {
    PacedMonitor monitor(30);
    Window& w = monitor.window;
    runFor(1000);
    const int rounds = 4;
    const int windowMs = static_cast<int>(seconds * 1000 / rounds); // per side: `seconds` in all
    double cpu[2] = {0, 0};
    long long records[2] = {0, 0};
    for (int round = 0; round < rounds; ++round) {
        for (int on = 0; on < 2; ++on) {
            if (on) startRecording(w.main(), dir.filePath(QString("cpu-%1.csv").arg(round)));
            const long long before = w.records();
            const double start = processCpuSeconds();
            runFor(windowMs);
            cpu[on] += processCpuSeconds() - start;
            records[on] += w.records() - before;
            if (on) w.main().Recordmonitor1->click();
        }
    }
    w.disconnect();
    if (records[0] == 0 || records[1] == 0) throw std::runtime_error("no records");
    const double offUs = cpu[0] * 1e6 / double(records[0]);
    const double onUs = cpu[1] * 1e6 / double(records[1]);
    std::printf("record cpu: off %.0f us per record (%lld records), on %.0f us per record (%lld "
                "records), window errors %d\n",
                offUs, records[0], onUs, records[1], w.errors());
    result("5 record", "CPU per record at 30 ms, recording on", format("%.0f us", onUs), "-",
           "INFO");
    // A difference of two process-wide figures of some 2.5 ms each: on a
    // shared machine its noise is larger than the goal, so the goal is held
    // by the hook's own figure below and this row is context.
    result("5 record", "CPU per record added by recording (on - off, whole program)",
           format("%+.0f us", onUs - offUs), "-", "INFO");
}

// What recording itself costs the main thread per record, apart from the
// noise of the whole program: the monitor's hook with a recorder, and the
// writes of the rows as the timer makes them (one per 15 records, half a
// second at 30 per second).
void hookRow(const QTemporaryDir& dir) {
    DriveSettings settings;
    DriveProcess drive(settings);
    Window w(drive.devicePath());
    Tmain& m = w.main();
    startRecording(m, dir.filePath("hook.csv"));
    // Decoded once, as the monitor decodes each record once before the hook.
    const TMonitor_record record = Decode_monitor_record("  m1234,1240   i0789v0245");
    const int n = 200000;
    const double start = threadCpuSeconds();
    for (int i = 0; i < n; ++i) {
        m.Note_monitor_record(record, m.Talk_state.Step_val, m.Talk_state.Enc_val);
        if (i % 15 == 14) m.Record_timerTimer(nullptr);
    }
    const double us = (threadCpuSeconds() - start) * 1e6 / n;
    m.Recordmonitor1->click();
    std::printf("record hook: %d records, %.2f us CPU each (row, buffer, write)\n", n, us);
    result("5 record", "CPU per record of the recording hook alone (main thread)",
           format("%.2f us", us), "<= 50 us", verdict(us <= 50));
}

} // namespace

int recordBench(const std::vector<std::string>& args) {
    const double seconds = secondsOption(args, 20);
    QTemporaryDir dir;
    if (!dir.isValid()) throw std::runtime_error("no temporary folder");
    std::printf("record: window headless (%s), drive paced at 9600 baud, recording to %s, %.0f s "
                "per figure\n",
                qgetenv("QT_QPA_PLATFORM").constData(), qPrintable(dir.path()), seconds);
    for (const int interval : {30, 50, 80})
        throughputRow(interval, seconds, dir);
    cpuRows(seconds, dir);
    hookRow(dir);
    return 0;
}

} // namespace bench
