// Receive latency: TComPort against QSerialPort on one pty. A writer thread
// writes 27-byte lines into the master side; each reader in turn opens the
// slave side for a block of lines (the two alternate, so drifts of the machine
// fall on both). Latency is the time from the writer's write() of a line to
// the complete line reaching its callback on the main thread: TComPort's
// ReceiveCallBack in rmTERM with terminator "#13"; for QSerialPort, readyRead
// and a cut at CR of our own (its canReadLine() looks for LF only).
#include "bench/Common.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSerialPort>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace bench {

namespace {

constexpr int defaultRuns = 5;      // the ratios are the median over runs
constexpr int blocksPerReader = 10; // per run
constexpr int linesPerBlock = 200;
constexpr int warmUpLines = 20; // one unmeasured block per reader first
constexpr auto lineSpacing = std::chrono::microseconds(5000);
constexpr size_t lineBytes = 27; // 26 characters and CR

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// Line `seq`: "L", six digits, filler, CR.
std::string lineText(int seq) {
    char buf[40];
    const int n = std::snprintf(buf, sizeof buf, "L%06d abcdefghijklmnopqr\r", seq);
    return std::string(buf, static_cast<size_t>(n));
}

// Writes blocks of lines into the pty master on a fixed schedule (a load
// generator: the schedule, not a condition, is what it waits for).
class Writer {
public:
    Writer(int master, std::vector<std::atomic<int64_t>>& writtenAt)
        : master_(master), writtenAt_(writtenAt), thread_([this] { run(); }) {}
    ~Writer() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    // Writes lines first..first+count-1, then runs done() on the main thread.
    void start(int first, int count, std::function<void()> done) {
        {
            std::lock_guard lock(mutex_);
            first_ = first;
            count_ = count;
            done_ = std::move(done);
        }
        cv_.notify_all();
    }
    int writeErrors() const { return writeErrors_.load(); }

private:
    void run() {
        for (;;) {
            int first;
            int count;
            std::function<void()> done;
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [this] { return stop_ || count_ > 0; });
                if (stop_) return;
                first = first_;
                count = count_;
                count_ = 0;
                done = std::move(done_);
            }
            auto next = Clock::now() + lineSpacing;
            for (int i = 0; i < count; ++i) {
                std::this_thread::sleep_until(next);
                next += lineSpacing;
                const std::string text = lineText(first + i);
                writtenAt_[static_cast<size_t>(first + i)].store(nowNs(),
                                                                 std::memory_order_release);
                if (::write(master_, text.data(), text.size()) != ssize_t(text.size()))
                    ++writeErrors_;
            }
            QMetaObject::invokeMethod(qApp, std::move(done), Qt::QueuedConnection);
        }
    }

    const int master_;
    std::vector<std::atomic<int64_t>>& writtenAt_;
    std::atomic<int> writeErrors_{0};
    std::mutex mutex_; // guards stop_, first_, count_, done_
    std::condition_variable cv_;
    bool stop_ = false;
    int first_ = 0;
    int count_ = 0;
    std::function<void()> done_;
    std::thread thread_;
};

struct Stats {
    std::vector<double> latencyUs;
    long long expected = 0;
    long long received = 0; // measured lines that arrived, each once
    long long bad = 0;      // lines that were no line of ours, or twice
};

// Lines per latency band, so that the log shows where a tail comes from.
std::string histogram(const std::vector<double>& latencyUs) {
    static const double edges[] = {50, 100, 200, 500, 1000, 2000, 5000, 10000};
    size_t counts[std::size(edges) + 1] = {};
    for (const double v : latencyUs) {
        size_t i = 0;
        while (i < std::size(edges) && v >= edges[i])
            ++i;
        ++counts[i];
    }
    std::string text;
    for (size_t i = 0; i <= std::size(edges); ++i) {
        if (i < std::size(edges))
            text += format("<%g:%zu ", edges[i], counts[i]);
        else
            text += format(">=%g:%zu", edges[i - 1], counts[i]);
    }
    return text;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    if (n == 0) return 0;
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

class Bench {
public:
    explicit Bench(int runs) : runs_(runs), writtenAt_(totalLines()), seen_(totalLines(), 0) {
        int slave = -1;
        if (::openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
        // Held open (never read) so that a reader's close is no hang-up for the master.
        slave_ = slave;
        path_ = ::ttyname(slave_);
        // Raw from the start, and again whenever a reader restores what it found on close:
        // a cooked pty would echo and turn CR into LF.
        termios raw{};
        ::tcgetattr(slave_, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(slave_, TCSANOW, &raw);
        writer_ = std::make_unique<Writer>(master_, writtenAt_);
    }
    ~Bench() {
        writer_.reset();
        ::close(master_);
        ::close(slave_);
    }

    int run() {
        std::printf("latency: pty %s, %d runs of %d blocks of %d lines per reader, alternating, "
                    "a %zu-byte line every %lld us\n",
                    path_.c_str(), runs_, blocksPerReader, linesPerBlock, lineBytes,
                    static_cast<long long>(lineSpacing.count()));
        // Unmeasured first blocks: the first open of each kind pays for loading and caches.
        block(false, warmUpLines, nullptr);
        block(true, warmUpLines, nullptr);
        std::vector<double> r50s, r99s;
        Stats comAll, qtAll;
        for (int run = 0; run < runs_; ++run) {
            Stats com, qt;
            for (int b = 0; b < 2 * blocksPerReader; ++b) {
                // QSerialPort first in even rounds, TComPort first in odd ones.
                const bool comPort = (b % 2 == 0) == ((b / 2) % 2 == 1);
                block(comPort, linesPerBlock, comPort ? &com : &qt);
            }
            const double comP50 = percentile(com.latencyUs, 0.50);
            const double comP99 = percentile(com.latencyUs, 0.99);
            const double qtP50 = percentile(qt.latencyUs, 0.50);
            const double qtP99 = percentile(qt.latencyUs, 0.99);
            r50s.push_back(comP50 / qtP50);
            r99s.push_back(comP99 / qtP99);
            std::printf("  run %d: p50 %.1f / %.1f us = %.2fx, p99 %.1f / %.1f us = %.2fx\n",
                        run + 1, comP50, qtP50, r50s.back(), comP99, qtP99, r99s.back());
            for (auto [all, one] : {std::pair{&comAll, &com}, std::pair{&qtAll, &qt}}) {
                all->latencyUs.insert(all->latencyUs.end(), one->latencyUs.begin(),
                                      one->latencyUs.end());
                all->expected += one->expected;
                all->received += one->received;
                all->bad += one->bad;
            }
        }
        const int writeErrors = writer_->writeErrors();

        for (const auto& [name, s] : {std::pair<const char*, Stats*>{"TComPort", &comAll},
                                      std::pair<const char*, Stats*>{"QSerialPort", &qtAll}}) {
            std::printf("  %-11s lines %lld/%lld, p50 %.1f us, p90 %.1f us, p99 %.1f us, max %.1f "
                        "us, bad %lld\n",
                        name, s->received, s->expected, percentile(s->latencyUs, 0.5),
                        percentile(s->latencyUs, 0.9), percentile(s->latencyUs, 0.99),
                        percentile(s->latencyUs, 1.0), s->bad);
            std::printf("  %-11s us: %s\n", name, histogram(s->latencyUs).c_str());
        }
        const auto ratios = [&](const std::vector<double>& r, double comUs, double qtUs) {
            return format("median %.2fx (%.2f-%.2fx over %d runs; all lines %.1f / %.1f us)",
                          median(r), *std::min_element(r.begin(), r.end()),
                          *std::max_element(r.begin(), r.end()), runs_, comUs, qtUs);
        };
        const double m50 = median(r50s);
        const double m99 = median(r99s);
        result("2 latency", "p50 TComPort / QSerialPort",
               ratios(r50s, percentile(comAll.latencyUs, 0.5), percentile(qtAll.latencyUs, 0.5)),
               "<= 1.2x", verdict(m50 <= 1.2));
        result("2 latency", "p99 TComPort / QSerialPort",
               ratios(r99s, percentile(comAll.latencyUs, 0.99), percentile(qtAll.latencyUs, 0.99)),
               "<= 1.2x", verdict(m99 <= 1.2));
        const long long comLost = comAll.expected - comAll.received;
        const long long qtLost = qtAll.expected - qtAll.received;
        result(
            "2 latency", "lines lost (TComPort, QSerialPort)",
            format("%lld of %lld, %lld of %lld", comLost, comAll.expected, qtLost, qtAll.expected),
            "0",
            verdict(comLost == 0 && qtLost == 0 && comAll.bad == 0 && qtAll.bad == 0 &&
                    writeErrors == 0));
        return 0;
    }

private:
    size_t totalLines() const {
        return size_t(2 * warmUpLines + runs_ * 2 * blocksPerReader * linesPerBlock);
    }

    // One block: open a reader, have the writer write `count` lines, wait
    // until all arrived (or a second after the last write), close the reader.
    void block(bool comPort, int count, Stats* stats) {
        const int first = next_;
        next_ += count;
        int got = 0;
        bool written = false;
        QEventLoop loop;
        QTimer straggler;
        straggler.setSingleShot(true);
        QObject::connect(&straggler, &QTimer::timeout, &loop, &QEventLoop::quit);

        auto onLine = [&](const char* data, size_t size, int64_t arrivedNs) {
            int seq = -1;
            if (size == lineBytes && data[0] == 'L' && data[lineBytes - 1] == '\r')
                seq = std::atoi(std::string(data + 1, 6).c_str());
            if (seq < first || seq >= first + count || seen_[size_t(seq)]) {
                if (stats) ++stats->bad;
                return;
            }
            seen_[size_t(seq)] = 1;
            ++got;
            const int64_t sent = writtenAt_[size_t(seq)].load(std::memory_order_acquire);
            if (stats) {
                ++stats->received;
                stats->latencyUs.push_back(double(arrivedNs - sent) / 1000.0);
            }
            if (got == count) loop.quit();
        };

        TComPort com;
        QSerialPort qt;
        QByteArray qtBuffer;
        if (comPort) {
            com.SetPort(path_);
            com.SetBaud(9600);
            com.SetReceiveMode(rmTERM);
            com.SetTerminator("#13");
            com.SetReceiveCallBack(
                [&](const std::string& Data) { onLine(Data.data(), Data.size(), nowNs()); });
            com.OpenPort();
        } else {
            qt.setPortName(QString::fromStdString(path_));
            qt.setBaudRate(9600);
            QObject::connect(&qt, &QSerialPort::readyRead, [&] {
                qtBuffer += qt.readAll();
                qsizetype cr;
                while ((cr = qtBuffer.indexOf('\r')) >= 0) {
                    const int64_t at = nowNs();
                    onLine(qtBuffer.constData(), size_t(cr + 1), at);
                    qtBuffer.remove(0, cr + 1);
                }
            });
            if (!qt.open(QIODevice::ReadWrite))
                throw std::runtime_error("QSerialPort cannot open " + path_ + ": " +
                                         qt.errorString().toStdString());
        }
        writer_->start(first, count, [&] {
            written = true;
            if (got < count) straggler.start(1000);
        });
        if (got < count) loop.exec();
        // The writer's done() must have run before its captures go out of scope.
        if (!written) runUntil([&] { return written; }, 60000);
        if (comPort)
            com.ClosePort();
        else
            qt.close();
        if (stats) stats->expected += count;
    }

    const int runs_;
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    std::vector<std::atomic<int64_t>> writtenAt_;
    std::vector<char> seen_;
    std::unique_ptr<Writer> writer_;
    int next_ = 0;
};

} // namespace

int latencyBench(const std::vector<std::string>& args) {
    const int runs =
        std::max(1, std::atoi(textOption(args, "--runs", std::to_string(defaultRuns)).c_str()));
    Bench bench(runs);
    return bench.run();
}

} // namespace bench
