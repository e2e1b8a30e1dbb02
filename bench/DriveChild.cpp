// "tz_bench drive": the simulated drive for the other benchmarks, in a process
// of its own. Prints the device path on stdout, then takes commands on stdin,
// one per line, until stdin ends:
//   pacing 0|1     replies at the line rate or at once
//   feed R T       R monitor records and T text lines, interleaved, sent now
#include "bench/Common.h"

#include "sim/Drive.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>

namespace bench {

namespace {

// The fed lines: records like the drive's own, with counts that move so the
// scope draws, and text lines of several lengths for the terminal box, every
// tenth one long enough to wrap there.
class FeedText {
public:
    std::string make(int records, int lines) {
        std::string out;
        out.reserve(static_cast<size_t>(records) * 26 + static_cast<size_t>(lines) * 48);
        int t = 0;
        for (int r = 0; r < records; ++r) {
            out += record();
            // Text lines in proportion; the last one is kept for the end.
            while (t + 1 < lines && (long long)(t + 1) * records <= (long long)(r + 1) * lines) {
                out += textLine();
                ++t;
            }
        }
        for (; t < lines; ++t)
            out += textLine();
        return out;
    }

private:
    std::string record() { return monitorRecord(++n_); }
    std::string textLine() {
        ++k_;
        switch (k_ % 10) {
        case 0:
            return "a long line from the drive, " + std::string(100, 'x') + " " +
                   std::to_string(k_) + "\r";
        case 1:
        case 4:
        case 7:
            return ">\r";
        case 2:
            return "FW:2.10 sim\r";
        case 5:
            return "?range 1-9999\r";
        default:
            return "tr" + std::to_string(k_ % 200) + "\r";
        }
    }
    long long n_ = 0;
    long long k_ = 0;
};

} // namespace

int driveChildMain(int argc, char** argv) {
    sim::Options o;
    o.record = false; // a long run must not pile up a recording nobody reads
    o.motion = true;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--latency-us" && i + 1 < argc)
            o.latency = std::chrono::microseconds(std::atoll(argv[++i]));
        else if (a == "--no-pacing")
            o.pacing = false;
        else if (a == "--no-motion")
            o.motion = false;
        else {
            std::fprintf(stderr, "tz_bench drive: unknown option %s\n", a.c_str());
            return 2;
        }
    }
    sim::Drive drive(o);
    std::printf("%s\n", drive.devicePath().c_str());
    std::fflush(stdout);

    FeedText feed;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word == "pacing") {
            int on = 1;
            in >> on;
            drive.setPacing(on != 0);
        } else if (word == "feed") {
            int records = 0;
            int lines = 0;
            in >> records >> lines;
            drive.sendRaw(feed.make(records, lines));
        } else {
            std::fprintf(stderr, "tz_bench drive: unknown command \"%s\"\n", line.c_str());
        }
    }
    drive.stop();
    return 0;
}

} // namespace bench
