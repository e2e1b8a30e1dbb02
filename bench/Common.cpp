/*
 * Supplies the measuring and waiting helpers of the benchmarks and puts a real main window
 * opposite a simulated drive. DriveProcess starts this same executable again, reads the device
 * path from its first output line and then sends it text commands. Window opens that path and
 * wraps the receive callback and the poll timer's handler, so that counts and answer times are
 * taken while the window's own handlers still do the work. Those handlers run from the Qt event
 * loop, so the figures move only while runFor, runUntil or another loop is running.
 */
#include "bench/Common.h"

#include "vcl/Event.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace bench {

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    // Formatting consumes a va_list, so the measuring pass gets a copy and the writing pass the
    // original.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    // A negative n (formatting failed) gives an empty string. n leaves out the terminating null,
    // hence size() + 1 below.
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, fmt, args);
    va_end(args);
    return text;
}

void result(const std::string& benchmark, const std::string& figure, const std::string& measured,
            const std::string& goal, const char* verdict) {
    std::printf("RESULT\t%s\t%s\t%s\t%s\t%s\n", benchmark.c_str(), figure.c_str(), measured.c_str(),
                goal.c_str(), verdict);
    std::fflush(stdout);
}

long statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t len = std::strlen(field);
    while (std::getline(status, line)) {
        // The colon must follow at once, so a field name that is only the start of a longer one
        // does not match.
        if (line.compare(0, len, field) == 0 && line.size() > len && line[len] == ':')
            return std::strtol(line.c_str() + len + 1, nullptr, 10);
    }
    return -1;
}

double msSince(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

bool runUntil(const std::function<bool()>& pred, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // The timer only makes sure a pass ends by the deadline when nothing else happens.
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.setSingleShot(true);
    wake.start(timeoutMs);
    while (!pred()) {
        // The condition is asked once more at the deadline, so one that has just come true still
        // counts as success.
        if (Clock::now() >= deadline) return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // Ten values at p 0.5 give rank 5, index 4; at 0.99, 9.9 rounds up to rank 10, the largest.
    // The clamp keeps the index inside the vector, also for p = 0.
    const auto rank = static_cast<size_t>(std::ceil(p * double(values.size())));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

std::string monitorRecord(long long n) {
    const int step = static_cast<int>(n * 7 % 10000);
    // The second count trails the first by 0 to 22. Adding 10000 keeps the difference from going
    // negative when step has just wrapped: n = 10000 gives step 0 and enc 9982. For n = 100 the
    // record reads "  m0692,0700 E i0300v0239" and CR.
    const int enc = (step + 10000 - static_cast<int>(n % 23)) % 10000;
    char buf[32];
    std::snprintf(buf, sizeof buf, "  m%04d,%04d E i%04dv%04d\r", enc, step,
                  static_cast<int>(300 + n % 50), static_cast<int>(240 - n % 3));
    return buf;
}

ProcessCounters processCounters(long pid) {
    ProcessCounters c;
    clockid_t clock{};
    timespec ts{};
    if (clock_getcpuclockid(static_cast<pid_t>(pid), &clock) != 0 || clock_gettime(clock, &ts) != 0)
        throw std::runtime_error(format("no CPU clock for process %ld", pid));
    c.cpuS = double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
    // Every thread's own count: the process's status line holds the main thread's alone.
    const std::filesystem::path tasks = format("/proc/%ld/task", pid);
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        std::ifstream status(task.path() / "status");
        std::string line;
        // The name must start the line, otherwise "nonvoluntary_ctxt_switches:" would match too.
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                c.wakeups += std::strtoll(line.c_str() + line.find(':') + 1, nullptr, 10);
    }
    return c;
}

double secondsOption(const std::vector<std::string>& args, double fallback) {
    // An empty text stands for "not given"; a value that is no number makes std::stod throw.
    const std::string text = textOption(args, "--seconds", "");
    return text.empty() ? fallback : std::stod(text);
}

std::string textOption(const std::vector<std::string>& args, const std::string& name,
                       const std::string& fallback) {
    // The first match wins. A name in last place has no value after it and yields the fallback.
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == name) return args[i + 1];
    return fallback;
}

// ---------------------------------------------------------------- DriveProcess

DriveProcess::DriveProcess(const DriveSettings& settings) {
    // The child takes whole microseconds: pollOnWireLatencyMs, about 3.0833 ms, goes out as 3083.
    QStringList args{"drive", "--latency-us",
                     QString::number(std::llround(settings.latencyMs * 1000.0))};
    if (!settings.pacing) args << "--no-pacing";
    if (!settings.motion) args << "--no-motion";
    // Only stderr is passed through; stdout stays a pipe, because the device path is read from it.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QCoreApplication::applicationFilePath(), args);
    if (!process_.waitForStarted(10000)) throw std::runtime_error("cannot start the drive child");
    while (!process_.canReadLine()) {
        if (!process_.waitForReadyRead(10000))
            throw std::runtime_error("the drive child printed no device path");
    }
    devicePath_ = process_.readLine().trimmed().toStdString();
}

DriveProcess::~DriveProcess() {
    // End of input ends the child's command loop; the kill is for a child that has not exited
    // within 10 s.
    process_.closeWriteChannel();
    if (!process_.waitForFinished(10000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

void DriveProcess::command(const std::string& line) {
    // The child reads by line, so the newline completes the command. Returning means the bytes
    // were written, not that the child has acted on them.
    process_.write((line + "\n").c_str());
    if (!process_.waitForBytesWritten(10000))
        throw std::runtime_error("the drive child does not take commands");
}

void DriveProcess::setPacing(bool on) {
    command(on ? "pacing 1" : "pacing 0");
}

void DriveProcess::feed(int records, int lines) {
    command(format("feed %d %d", records, lines));
}

// ---------------------------------------------------------------- Window

Window::Window(const std::string& port) {
    TStartOptions options;
    options.Extra_ports << QString::fromStdString(port);
    main_ = std::make_unique<Tmain>(options);
    // A message box would wait for a click that never comes: report on stderr.
    previousReporter_ = vcl::setExceptionReporter([this](const QString& text) {
        ++errors_;
        std::fprintf(stderr, "tz_bench: the window reported: %s\n", qPrintable(text));
    });

    TReceiveProc received = main_->ComPort1->GetReceiveCallBack();
    main_->ComPort1->SetReceiveCallBack([this, received](const std::string& Data) {
        // Taken before the window's own callback runs, since only a change from false to true
        // during that call marks the record as an accepted answer.
        const bool wasAnswered = main_->Talk_state.Poll_answered;
        ++lines_;
        if (Data.size() > 2 && Data[2] == 'm') ++records_;
        received(Data);
        if (!wasAnswered && main_->Talk_state.Poll_answered) {
            const auto now = Clock::now();
            accepted_.push_back(now);
            answerMs_.push_back(msSince(lastPoll_, now));
        }
    });
    vcl::NotifyEvent tick = main_->Com_timer->OnTimer;
    main_->Com_timer->OnTimer = [this, tick](QObject* Sender) {
        // The fifth tick without an answer gives the poll up.
        const bool givesUp = !main_->Talk_state.Poll_answered && main_->Talk_state.Poll_misses >= 4;
        // givesUp had to be worked out before this call, which may change the talk state; the
        // check for a new poll needs the state after it.
        tick(Sender);
        if (givesUp) ++givenUp_;
        if (!main_->Talk_state.Poll_answered && main_->Talk_state.Poll_misses == 0)
            lastPoll_ = Clock::now(); // this tick polled
    };
    main_->show();
}

Window::~Window() {
    // The window goes first, while the members its callbacks write to still exist and errors
    // during closing still reach this reporter.
    main_.reset(); // closes the port
    vcl::setExceptionReporter(previousReporter_);
}

void Window::connect() {
    main_->Open->click();
    if (!main_->ComPort1->Active() || !main_->Talk_state.Link_ready)
        throw std::runtime_error("\"Connect\" did not open the drive's port");
}

void Window::disconnect() {
    main_->Stop->click();
    main_->Cloze->click();
}

void Window::startMonitor(int intervalMs) {
    main_->Timer_spd->setValue(intervalMs);
    // Checks the timer itself rather than the spin edit, so an interval that did not get through
    // stops the run instead of being measured under the wrong label.
    if (main_->Com_timer->interval() != intervalMs)
        throw std::runtime_error(format("the poll interval cannot be %d ms", intervalMs));
    main_->ck_Error->setChecked(true); // the scope draws the following error
    main_->Start_scope->click();
}

// ---------------------------------------------------------------- PacedMonitor

namespace {

DriveSettings pollOnWire() {
    DriveSettings settings;
    settings.latencyMs = pollOnWireLatencyMs;
    return settings;
}

} // namespace

// Relies on drive being declared before window: the device path exists when the window is built,
// and on destruction the window closes the port before the child is ended.
PacedMonitor::PacedMonitor(int intervalMs) : drive(pollOnWire()), window(drive.devicePath()) {
    window.connect();
    window.startMonitor(intervalMs);
}

} // namespace bench
