// Against what an operator would otherwise keep open beside the drive: CuteCom,
// Debian's Qt serial terminal, showing each line it receives. Both take the same
// monitor record at the 9600 baud pace, 16.67 records a second: this program
// polling at 30 ms (a record every other tick, as on a real line), CuteCom
// receiving the record every 60 ms unasked from a pty this process writes.
// The two run one after the other, alternating which goes first, several runs
// in one benchmark, so that the machine's other load falls on both alike; both
// under the same X display. Both are counted from outside the same way
// (processCounters: the process's CPU clock, every thread's voluntary
// switches). Per record, and the ratios ours / CuteCom.
//
// CuteCom is driven as its user would: a session in its settings file (in a
// throwaway HOME) names the port, 9600 baud, CR as the line end, and its
// "Open" button is pressed with xdotool.
#include "bench/Common.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace bench {

namespace {

constexpr int peerPeriodMs = 60; // a record every other 30 ms tick

// Writes monitor records into a pty, a byte every byte time as a 9600 baud
// line delivers them, one record every `periodMs` from the first.
class PacedFeeder {
public:
    explicit PacedFeeder(int periodMs) : periodMs_(periodMs) {
        char name[128] = {};
        if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
            throw std::runtime_error("cannot open a pty for the peer");
        devicePath_ = name;
        // No echo or line editing before the peer sets its own mode; and a
        // peer that stops reading must not block the writer.
        termios mode{};
        tcgetattr(slave_, &mode);
        cfmakeraw(&mode);
        tcsetattr(slave_, TCSANOW, &mode);
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        thread_ = std::thread([this] { run(); });
    }
    ~PacedFeeder() {
        stop_ = true;
        thread_.join();
        close(slave_);
        close(master_);
    }
    PacedFeeder(const PacedFeeder&) = delete;
    PacedFeeder& operator=(const PacedFeeder&) = delete;

    const std::string& devicePath() const { return devicePath_; }
    // Records whose last byte has been written.
    long long records() const { return records_; }
    // Bytes the pty would not take (the peer not reading).
    long long refused() const { return refused_; }
    // Bytes written and not yet read by the peer.
    int unread() const {
        int n = 0;
        ioctl(slave_, FIONREAD, &n);
        return n;
    }

private:
    void run() {
        const auto byteNs = static_cast<long long>(byteMs * 1e6);
        timespec due{};
        clock_gettime(CLOCK_MONOTONIC, &due);
        auto advance = [&](long long ns) {
            due.tv_nsec += ns;
            due.tv_sec += due.tv_nsec / 1000000000;
            due.tv_nsec %= 1000000000;
        };
        for (long long n = 1; !stop_; ++n) {
            const timespec start = due;
            const std::string line = monitorRecord(n);
            for (size_t i = 0; i < line.size() && !stop_; ++i) {
                // Each byte at its due time on the line, not after the last write.
                while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
                }
                if (write(master_, &line[i], 1) != 1) ++refused_;
                advance(byteNs);
            }
            if (!stop_) ++records_;
            due = start;
            advance(static_cast<long long>(periodMs_) * 1000000);
        }
    }

    int periodMs_;
    int master_ = -1;
    int slave_ = -1; // held open: the master sees no hang-up while the peer is away
    std::string devicePath_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<long long> records_{0};
    std::atomic<long long> refused_{0};
};

// Runs the event loop until pred() holds, checking every 50 ms, or the time is up.
bool waitFor(const std::function<bool()>& pred, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (Clock::now() >= deadline) return false;
        runFor(50);
    }
    return true;
}

// A helper program run to its end; its stdout, trimmed. Throws when it fails.
std::string runTool(const QString& program, const QStringList& args, int timeoutMs) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit ||
        p.exitCode() != 0) {
        p.kill();
        p.waitForFinished(2000);
        throw std::runtime_error(format("%s %s failed: %s", qPrintable(program),
                                        qPrintable(args.join(' ')),
                                        p.readAllStandardError().trimmed().constData()));
    }
    return p.readAllStandardOutput().trimmed().toStdString();
}

bool holdsOpen(long pid, const std::string& device) {
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator(format("/proc/%ld/fd", pid), ec)) {
        std::error_code linkError;
        if (std::filesystem::read_symlink(fd.path(), linkError) == device) return true;
    }
    return false;
}

// CuteCom on `device`, the port open: started with a session of its own in a
// throwaway HOME, its "Open" button pressed (Alt+O) once its window is up.
class CuteCom {
public:
    explicit CuteCom(const std::string& device) : device_(device) {
        if (!home_.isValid()) throw std::runtime_error("no temporary folder for CuteCom's HOME");
        const std::filesystem::path conf =
            std::filesystem::path(home_.path().toStdString()) / ".config/CuteCom";
        std::filesystem::create_directories(conf);
        // CR ends a line (the drive's terminator); XON/XOFF flow control,
        // since with none CuteCom sets RTS and DTR, which a pty refuses with
        // a message box; no reconnecting, which watches the system's list of
        // serial ports, where a pty never appears.
        const std::string settings = R"([CuteCom]
LineTerminator=1
session=bench

[sessions]
1\BaudRate=9600
1\DataBits=8
1\Device=)" + device + R"(
1\FlowControl=2
1\OpenMode=3
1\Parity=0
1\StopBits=1
1\autoReconnect=false
1\name=bench
1\showCtrlCharacters=false
1\showTimestamp=false
size=1
)";
        if (!(std::ofstream(conf / "CuteCom5.conf") << settings))
            throw std::runtime_error("cannot write CuteCom's settings");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home_.path());
        env.insert("XDG_RUNTIME_DIR", home_.path());
        env.remove("XDG_CONFIG_HOME");
        process_.setProcessEnvironment(env);
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(QProcess::nullDevice());
        process_.start(QStandardPaths::findExecutable("cutecom"), {"-s", "bench"});
        if (!process_.waitForStarted(10000)) throw std::runtime_error("cannot start cutecom");
        const QString pid = QString::number(process_.processId());
        const QString window =
            QString::fromStdString(runTool("xdotool", {"search", "--sync", "--pid", pid}, 30000))
                .section('\n', 0, 0);
        runTool("xdotool", {"windowfocus", "--sync", window, "key", "alt+o"}, 10000);
        if (!waitFor([&] { return holdsOpen(process_.processId(), device_); }, 10000))
            throw std::runtime_error("CuteCom did not open " + device_);
    }
    ~CuteCom() {
        const long ended = pid();
        process_.terminate();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
        // Ended with the port open (its "Close" on a pty raises a message
        // box instead), CuteCom leaves its lock file behind: take it away,
        // but only one that names the process just ended.
        std::string name = device_.substr(device_.rfind("/dev/", 0) == 0 ? 5 : 0);
        std::replace(name.begin(), name.end(), '/', '_');
        for (const char* folder : {"/run/lock", "/var/lock", "/tmp"}) {
            const std::string lock = std::string(folder) + "/LCK.." + name;
            long owner = 0;
            if ((std::ifstream(lock) >> owner) && owner == ended) std::remove(lock.c_str());
        }
    }
    CuteCom(const CuteCom&) = delete;
    CuteCom& operator=(const CuteCom&) = delete;

    long pid() const { return static_cast<long>(process_.processId()); }

private:
    std::string device_;
    QTemporaryDir home_;
    QProcess process_;
};

struct Side {
    double cpuS = 0;
    long long wakeups = 0;
    long long records = 0;
    double wallS = 0;
    double msPerRecord() const { return records > 0 ? cpuS * 1000.0 / double(records) : 0; }
    double wakeupsPerRecord() const { return records > 0 ? double(wakeups) / double(records) : 0; }
    double percent() const { return wallS > 0 ? 100.0 * cpuS / wallS : 0; }
};

// Counts `pid` over a window of `windowMs`; records() says how many records
// it took meanwhile.
Side measureProcess(long pid, int windowMs, const std::function<long long()>& records) {
    const ProcessCounters before = processCounters(pid);
    const long long recordsBefore = records();
    const auto start = Clock::now();
    runFor(windowMs);
    const ProcessCounters after = processCounters(pid);
    return {after.cpuS - before.cpuS, after.wakeups - before.wakeups, records() - recordsBefore,
            msSince(start) / 1000.0};
}

Side runOurs(int windowMs) {
    PacedMonitor monitor(30);
    Window& w = monitor.window;
    runFor(1000);
    const Side s = measureProcess(getpid(), windowMs, [&] { return w.records(); });
    w.disconnect();
    if (w.errors() != 0) throw std::runtime_error("the window reported an error");
    return s;
}

Side runPeer(int windowMs) {
    PacedFeeder feeder(peerPeriodMs);
    CuteCom peer(feeder.devicePath());
    runFor(1000);
    const Side s = measureProcess(peer.pid(), windowMs, [&] { return feeder.records(); });
    // A record and a half unread would mean the peer fell behind: its figures
    // would be those of a program doing less.
    if (feeder.refused() > 0 || feeder.unread() > 40)
        throw std::runtime_error(format("CuteCom did not keep up: %lld bytes refused, %d unread",
                                        feeder.refused(), feeder.unread()));
    return s;
}

void print(const char* who, int run, const Side& s) {
    std::printf("  run %d, %s: %.3f s CPU in %.1f s (%.2f%% of one core), %lld records, %.3f ms "
                "CPU and %.1f wake-ups per record\n",
                run, who, s.cpuS, s.wallS, s.percent(), s.records, s.msPerRecord(),
                s.wakeupsPerRecord());
    std::fflush(stdout);
}

std::string spread(const std::vector<double>& values) {
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    return format("median %.2fx (%.2f-%.2fx over %zu runs)", percentile(values, 0.5), *lo, *hi,
                  values.size());
}

} // namespace

int peerBench(const std::vector<std::string>& args) {
    const double seconds = secondsOption(args, 20);
    const int windowMs = static_cast<int>(seconds * 1000);
    const int runs = std::stoi(textOption(args, "--runs", "3"));
    if (runs < 1) throw std::runtime_error("--runs needs at least one run");
    // CuteCom needs a display to be clicked, and both sides must draw on the same one.
    if (qgetenv("QT_QPA_PLATFORM") != "xcb" || qEnvironmentVariableIsEmpty("DISPLAY"))
        throw std::runtime_error("run under an X display with QT_QPA_PLATFORM=xcb "
                                 "(xvfb-run -a env QT_QPA_PLATFORM=xcb tz_bench peer)");
    for (const char* tool : {"cutecom", "xdotool"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            throw std::runtime_error(format("%s is not installed", tool));
    std::printf("peer: this program polling at 30 ms (drive paced at 9600 baud, latency 1 ms + "
                "the poll's 2 byte times) and CuteCom receiving the same record every %d ms "
                "at 9600 baud, both on X display %s; %.0f s per side, %d runs alternating\n",
                peerPeriodMs, qgetenv("DISPLAY").constData(), seconds, runs);

    std::vector<Side> ours;
    std::vector<Side> peers;
    std::vector<double> cpuRatio;
    std::vector<double> wakeupRatio;
    for (int run = 1; run <= runs; ++run) {
        // Odd runs start with ours, even ones with CuteCom.
        const bool oursFirst = run % 2 == 1;
        if (oursFirst) ours.push_back(runOurs(windowMs));
        peers.push_back(runPeer(windowMs));
        if (!oursFirst) ours.push_back(runOurs(windowMs));
        print("Tavro Zedi", run, ours.back());
        print("CuteCom", run, peers.back());
        if (ours.back().records == 0 || peers.back().records == 0)
            throw std::runtime_error("a side took no records");
        cpuRatio.push_back(ours.back().msPerRecord() / peers.back().msPerRecord());
        wakeupRatio.push_back(ours.back().wakeupsPerRecord() / peers.back().wakeupsPerRecord());
    }

    auto median = [](const std::vector<Side>& sides, double (Side::*figure)() const) {
        std::vector<double> values;
        for (const Side& s : sides)
            values.push_back((s.*figure)());
        return percentile(values, 0.5);
    };
    auto figures = [&](const std::vector<Side>& sides) {
        return format("%.2f ms CPU, %.1f wake-ups per record, %.2f%% of one core (medians)",
                      median(sides, &Side::msPerRecord), median(sides, &Side::wakeupsPerRecord),
                      median(sides, &Side::percent));
    };
    result("7 peer", "CuteCom, a record every 60 ms at 9600 baud", figures(peers), "-", "INFO");
    result("7 peer", "this program, monitoring at 30 ms", figures(ours), "-", "INFO");
    result("7 peer", "CPU per record, ours / CuteCom", spread(cpuRatio), "<= 0.5x",
           verdict(percentile(cpuRatio, 0.5) <= 0.5));
    result("7 peer", "wake-ups per record, ours / CuteCom", spread(wakeupRatio), "<= 0.5x",
           verdict(percentile(wakeupRatio, 0.5) <= 0.5));
    return 0;
}

} // namespace bench
