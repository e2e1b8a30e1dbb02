// Peak resident memory (VmHWM) of the program: after monitoring at 30 ms
// with the scope drawing (the paced drive, --seconds, a minute by default), then
// after a long run with the drive's pacing off: 200,000 monitor records and
// 100,000 other lines for the terminal box, all through the pty and the whole
// receive path. Polling at 30 ms (the shortest interval) goes on meanwhile,
// but polls alone would take hours for that many records, so the drive sends
// the records unprompted, in batches, as fast as the program takes them.
#include "bench/Common.h"

#include <cstdio>
#include <malloc.h>

namespace bench {

namespace {

constexpr int recordsPerBatch = 2000;
constexpr int linesPerBatch = 1000;
constexpr int defaultBatches = 100; // 200,000 records and 100,000 lines
constexpr int warmUpBatches = 10;   // the warm-up point: 20,000 records and 10,000 lines in
constexpr long growthGoalKiB = 1024;

double mib(long kib) {
    return double(kib) / 1024.0;
}

// Bytes the heap has handed out and not had back: what grows under a leak,
// whereas resident memory also holds freed pieces the allocator keeps.
double heapInUseMiB() {
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

// Where resident memory is, so that growth can be told apart: the heap in
// use, what the allocator holds besides (freed, kept for reuse), and the
// pages of files (the program's and its libraries' code and fonts, read in
// as first used).
void printMemory(const char* when) {
    const struct mallinfo2 m = mallinfo2();
    std::printf("  %s: VmHWM %.2f MiB, VmRSS %.2f MiB (anonymous %.2f, files %.2f); heap in use "
                "%.2f MiB, free in the heap %.2f MiB\n",
                when, mib(statusKiB("VmHWM")), mib(statusKiB("VmRSS")), mib(statusKiB("RssAnon")),
                mib(statusKiB("RssFile")), heapInUseMiB(), double(m.fordblks) / (1024.0 * 1024.0));
}

} // namespace

int memoryBench(const std::vector<std::string>& args) {
    const double seconds = secondsOption(args, 60);
    // --batches N: a longer (or shorter) run, to see where memory levels off.
    const int batches = std::stoi(textOption(args, "--batches", std::to_string(defaultBatches)));
    std::printf("memory: window shown (%s), drive in a child process\n",
                qgetenv("QT_QPA_PLATFORM").constData());
    DriveProcess drive(DriveSettings{});
    Window w(drive.devicePath());
    w.connect();
    w.startMonitor(30);
    runFor(static_cast<int>(seconds * 1000));
    const long hwmMonitor = statusKiB("VmHWM");
    printMemory(format("after %.0f s of monitoring (%lld records)", seconds, w.records()).c_str());

    drive.setPacing(false);
    const long long recordsBefore = w.records();
    const long long textBefore = w.lines() - w.records();
    long hwmWarm = 0;
    const auto start = Clock::now();
    for (int b = 1; b <= batches; ++b) {
        drive.feed(recordsPerBatch, linesPerBatch);
        const long long textWanted = textBefore + (long long)b * linesPerBatch;
        // A batch ends with a text line, so all of it is in once the text lines are.
        if (!runUntil([&] { return w.lines() - w.records() >= textWanted; }, 120000))
            throw std::runtime_error(format("batch %d did not arrive", b));
        if (b <= 5 || b % 20 == 0) printMemory(format("after batch %3d", b).c_str());
        if (b == warmUpBatches) {
            hwmWarm = statusKiB("VmHWM");
            std::printf("  warm-up point (%d records, %d lines fed): VmHWM %.2f MiB\n",
                        b * recordsPerBatch, b * linesPerBatch, mib(hwmWarm));
        }
    }
    const double runS = msSince(start) / 1000.0;
    const long hwmEnd = statusKiB("VmHWM");
    const long long records = w.records() - recordsBefore;
    const long long text = w.lines() - w.records() - textBefore;
    std::printf("  long run: %lld records and %lld text lines in %.1f s (%.0f lines/s); VmHWM "
                "%.2f MiB, VmRSS %.2f MiB; terminal box %d rows\n",
                records, text, runS, double(records + text) / runS, mib(hwmEnd),
                mib(statusKiB("VmRSS")), w.main().Memo1->lineCount());
    w.disconnect();

    result("4 memory", format("peak RSS after %.0f s monitoring", seconds),
           format("%.2f MiB", mib(hwmMonitor)), "-", "INFO");
    result("4 memory",
           format("peak RSS after %dk records + %dk lines", batches * recordsPerBatch / 1000,
                  batches * linesPerBatch / 1000),
           format("%.2f MiB", mib(hwmEnd)), "-", "INFO");
    result("4 memory", "growth, after monitoring -> end",
           format("%.2f MiB", mib(hwmEnd - hwmMonitor)), "< 1 MiB",
           verdict(hwmEnd - hwmMonitor < growthGoalKiB && w.errors() == 0));
    result("4 memory", "growth, warm-up point -> end", format("%.2f MiB", mib(hwmEnd - hwmWarm)),
           "< 1 MiB", verdict(hwmEnd - hwmWarm < growthGoalKiB && w.errors() == 0));
    return 0;
}

} // namespace bench
