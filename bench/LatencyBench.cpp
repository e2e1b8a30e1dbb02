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

constexpr int blocksPerReader = 10;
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

class Bench {
public:
    Bench() : writtenAt_(totalLines()), seen_(totalLines(), 0) {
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
        std::printf("latency: pty %s, %d blocks of %d lines per reader, alternating, a %zu-byte "
                    "line every %lld us\n",
                    path_.c_str(), blocksPerReader, linesPerBlock, lineBytes,
                    static_cast<long long>(lineSpacing.count()));
        // Unmeasured first blocks: the first open of each kind pays for loading and caches.
        block(false, warmUpLines, nullptr);
        block(true, warmUpLines, nullptr);
        for (int b = 0; b < 2 * blocksPerReader; ++b) {
            // QSerialPort first in even rounds, TComPort first in odd ones.
            const bool comPort = (b % 2 == 0) == ((b / 2) % 2 == 1);
            block(comPort, linesPerBlock, comPort ? &com_ : &qt_);
        }
        const int writeErrors = writer_->writeErrors();

        const double comP50 = percentile(com_.latencyUs, 0.50);
        const double comP99 = percentile(com_.latencyUs, 0.99);
        const double qtP50 = percentile(qt_.latencyUs, 0.50);
        const double qtP99 = percentile(qt_.latencyUs, 0.99);
        const long long comLost = com_.expected - com_.received;
        const long long qtLost = qt_.expected - qt_.received;
        for (const auto& [name, s] : {std::pair<const char*, Stats*>{"TComPort", &com_},
                                      std::pair<const char*, Stats*>{"QSerialPort", &qt_}}) {
            std::printf("  %-11s lines %lld/%lld, p50 %.1f us, p90 %.1f us, p99 %.1f us, max %.1f "
                        "us, bad %lld\n",
                        name, s->received, s->expected, percentile(s->latencyUs, 0.5),
                        percentile(s->latencyUs, 0.9), percentile(s->latencyUs, 0.99),
                        percentile(s->latencyUs, 1.0), s->bad);
        }
        const double r50 = comP50 / qtP50;
        const double r99 = comP99 / qtP99;
        result("2 latency", "p50 TComPort / QSerialPort",
               format("%.1f / %.1f us = %.2fx", comP50, qtP50, r50), "<= 1.5x",
               verdict(r50 <= 1.5));
        result("2 latency", "p99 TComPort / QSerialPort",
               format("%.1f / %.1f us = %.2fx", comP99, qtP99, r99), "<= 1.5x",
               verdict(r99 <= 1.5));
        result("2 latency", "lines lost (TComPort, QSerialPort)",
               format("%lld of %lld, %lld of %lld", comLost, com_.expected, qtLost, qt_.expected),
               "0",
               verdict(comLost == 0 && qtLost == 0 && com_.bad == 0 && qt_.bad == 0 &&
                       writeErrors == 0));
        return 0;
    }

private:
    static size_t totalLines() {
        return size_t(2 * warmUpLines + 2 * blocksPerReader * linesPerBlock);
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

    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    std::vector<std::atomic<int64_t>> writtenAt_;
    std::vector<char> seen_;
    std::unique_ptr<Writer> writer_;
    int next_ = 0;
    Stats com_;
    Stats qt_;
};

} // namespace

int latencyBench(const std::vector<std::string>& /*args*/) {
    Bench bench;
    return bench.run();
}

} // namespace bench
