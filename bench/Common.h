#pragma once
// What the benchmarks share: the result lines scripts/bench.sh turns into its
// table, process CPU time and resident memory, running the event loop for a
// while, the simulated drive in a child process, and a main window on its port.
#include "serial/ComPort.h"
#include "support/cpu_time.h"
#include "vcl/Event.h"
#include "window/talk_com.h"

#include <QProcess>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// printf into a std::string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// One row of the final table, on stdout as
//   RESULT<TAB>benchmark<TAB>figure<TAB>measured<TAB>goal<TAB>PASS|MISS|INFO
// (INFO: a figure shown for context, without a goal of its own).
void result(const std::string& benchmark, const std::string& figure, const std::string& measured,
            const std::string& goal, const char* verdict);
inline const char* verdict(bool met) {
    return met ? "PASS" : "MISS";
}

// CPU time, from the test support library (one definition for tests and
// benchmarks).
using support::processCpuSeconds;
using support::threadCpuSeconds;
// A "VmHWM" / "VmRSS" field of /proc/self/status in KiB; -1 when missing.
long statusKiB(const char* field);

double msSince(Clock::time_point from, Clock::time_point to = Clock::now());

// Runs the main thread's event loop for this long.
void runFor(int ms);
// Runs it until pred() holds (checked after every batch of events) or the
// time is up; returns pred().
bool runUntil(const std::function<bool()>& pred, int timeoutMs);

// Percentile (nearest rank) of values, p in (0, 1]; 0 for none.
double percentile(std::vector<double> values, double p);

// The n-th monitor record as the drive sends it (25 characters and CR), with
// counts that move so the scope draws.
std::string monitorRecord(long long n);

// What a process (this one or another) has used so far: the CPU time of all
// its threads and their voluntary context switches. Read from outside alike for
// this program and for a peer, so that the two sides are counted the same way.
struct ProcessCounters {
    double cpuS = 0;
    long long wakeups = 0;
};
ProcessCounters processCounters(long pid);

// The line: 8N1 at 9600 baud.
constexpr double byteMs = 10.0 * 1000.0 / 9600.0;
constexpr int pollBytes = 2;             // "m" CR
constexpr double defaultLatencyMs = 1.0; // sim::Options' default answer latency
// A pty hands the program's bytes to the drive at once; only the drive's own
// output is paced. A drive that answers this much later than its latency
// behaves as if the poll had crossed a real 9600 baud line first.
constexpr double pollOnWireLatencyMs = defaultLatencyMs + pollBytes * byteMs;

// How the drive child runs (see DriveChild.cpp).
struct DriveSettings {
    double latencyMs = defaultLatencyMs;
    bool pacing = true; // at 9600 baud
    bool motion = true; // the back-and-forth move, so the scope has something to draw
};

// The simulated drive in a child process (this program run as "tz_bench drive"),
// so that neither its thread's CPU time nor its memory counts as the program's.
class DriveProcess {
public:
    explicit DriveProcess(const DriveSettings& settings);
    ~DriveProcess(); // closes the child's stdin, which ends it
    DriveProcess(const DriveProcess&) = delete;
    DriveProcess& operator=(const DriveProcess&) = delete;

    const std::string& devicePath() const { return devicePath_; }
    void setPacing(bool on);
    // The drive sends `records` monitor records and `lines` other text lines,
    // interleaved, unprompted; the batch always ends with a text line.
    void feed(int records, int lines);

private:
    void command(const std::string& line);
    QProcess process_;
    std::string devicePath_;
};

// The program's main window with the drive's port listed first, so that
// "Connect" opens it. Counts what reaches the window's receive callback.
class Window {
public:
    explicit Window(const std::string& port);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    Tmain& main() { return *main_; }

    // "Connect" with its paced waits (OpenClick), as the operator clicks it.
    void connect();
    void disconnect();
    // Sets the poll interval through the spin edit and clicks "Start".
    void startMonitor(int intervalMs);

    // Lines handed to ComPort1ReceiveCallBack, and those of them that were
    // monitor records (an 'm' after the two blanks).
    long long lines() const { return lines_; }
    long long records() const { return records_; }
    // Records accepted as the answer to the outstanding poll (Poll_answered
    // turned true inside the callback), with the time of each.
    const std::vector<Clock::time_point>& accepted() const { return accepted_; }
    // For each accepted record, the time since its poll went out, ms.
    const std::vector<double>& answerMs() const { return answerMs_; }
    void clearAccepted() {
        accepted_.clear();
        answerMs_.clear();
    }
    // Polls given up after five ticks without an answer.
    long long givenUp() const { return givenUp_; }
    // Exceptions the window's handler boundary caught (printed on stderr).
    int errors() const { return errors_; }

private:
    std::unique_ptr<Tmain> main_;
    vcl::ExceptionReporter previousReporter_;
    long long lines_ = 0;
    long long records_ = 0;
    long long givenUp_ = 0;
    int errors_ = 0;
    std::vector<Clock::time_point> accepted_;
    std::vector<double> answerMs_;
    Clock::time_point lastPoll_{};
};

// The drive child paced at 9600 baud, the poll's two byte times in its
// latency (a record every other tick at 30 ms, as on a real line), and the
// window connected to it, monitoring at `intervalMs` with the scope drawing.
struct PacedMonitor {
    explicit PacedMonitor(int intervalMs);
    DriveProcess drive;
    Window window;
};

// The subcommands.
int driveChildMain(int argc, char** argv);
int monitorBench(const std::vector<std::string>& args);
int latencyBench(const std::vector<std::string>& args);
int cpuBench(const std::vector<std::string>& args);
int memoryBench(const std::vector<std::string>& args);
int recordBench(const std::vector<std::string>& args);
int viewerBench(const std::vector<std::string>& args);
int peerBench(const std::vector<std::string>& args);
int instructionsBench(const std::vector<std::string>& args);
int publishBench(const std::vector<std::string>& args);
int instructionsWindow(const std::vector<std::string>& args);

// "--seconds N" among args, else fallback (for quick trial runs).
double secondsOption(const std::vector<std::string>& args, double fallback);
// The value after `name` among args, else fallback.
std::string textOption(const std::vector<std::string>& args, const std::string& name,
                       const std::string& fallback);

} // namespace bench
