// tz_bench: the end-to-end benchmarks. Each subcommand measures one figure
// and prints its rows as RESULT lines (see Common.h); scripts/bench.sh runs
// each in a process of its own, so memory and CPU figures stay apart.
#include "bench/Common.h"

#include <QApplication>
#include <cstdio>
#include <cstring>
#include <exception>

namespace {

// Printed as it stands with fputs, so a percent sign needs no doubling. The list is kept by hand
// beside the chain of names in main; "drive" and "instructions-window" are accepted there but not
// listed here.
const char usage[] = R"(Usage: tz_bench BENCHMARK [--seconds N]
  monitor   records per second against the line's bound, poll intervals 30, 50, 80 ms
  latency   receive latency of TComPort against QSerialPort on one pty
  cpu       CPU time while connected and idle, monitoring, connecting
  memory    peak resident memory after monitoring and after a long fast run
  record    throughput and CPU per record with a monitor recording on
  viewer    the recording viewer: a one-hour recording opened, redrawn and panned
            (--redraws-only: only the redraws, for counting their instructions)
  peer      CPU and wake-ups per record against CuteCom on the same byte stream
            (needs an X display and QT_QPA_PLATFORM=xcb; --runs N, 3 by default)
  instructions
            instructions per record at 30 ms under callgrind, against the
            baseline in bench/ (--baseline FILE; --without label,glyphs,asks,
            rows,copies or all: with those render shortcuts off)
  publish   twenty drives published to one MQTT broker by tavro-zedi-cli publish
            for a minute: messages per second, messages lost, CPU per drive
            (--drives N, 20 by default)
--seconds N shortens (or lengthens) each measured window, for trial runs.
)";

} // namespace

// Exit status: 0 after --help, 1 when a benchmark throws, 2 for a missing or unknown name,
// otherwise what the chosen function returns.
int main(int argc, char** argv) {
    // The count is tested first, so argv[1] is not read when no argument was given.
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
        std::fputs(usage, argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    const std::string which = argv[1];
    if (which == "drive") return bench::driveChildMain(argc, argv); // no Qt in the drive

    // Has to come before QApplication, which picks its platform plugin while being constructed. A
    // value already set stays, such as the xcb that "peer" needs.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Copied after QApplication has taken out the options it knows: "viewer -platform offscreen
    // --seconds 5" leaves "--seconds" and "5".
    std::vector<std::string> args(argv + 2, argv + argc);
    // The benchmarks report failure by throwing, as recordBench does without a temporary folder;
    // rows printed before that stay printed.
    try {
        if (which == "monitor") return bench::monitorBench(args);
        if (which == "latency") return bench::latencyBench(args);
        if (which == "cpu") return bench::cpuBench(args);
        if (which == "memory") return bench::memoryBench(args);
        if (which == "record") return bench::recordBench(args);
        if (which == "viewer") return bench::viewerBench(args);
        if (which == "peer") return bench::peerBench(args);
        if (which == "instructions") return bench::instructionsBench(args);
        if (which == "publish") return bench::publishBench(args);
        // What "instructions" runs under callgrind.
        if (which == "instructions-window") return bench::instructionsWindow(args);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tz_bench %s: %s\n", which.c_str(), e.what());
        return 1;
    }
    // Reached only when no name matched, as every branch above returns.
    std::fputs(usage, stderr);
    return 2;
}
