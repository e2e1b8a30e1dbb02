// TComPort and its port event thread against real pty pairs: the test is the
// drive on the master side.
#include "serial/ComPort.h"
#include "serial/CommThread.h"
#include "serial/Rx_hold.h"
#include "serial_support.h"
#include "support/cpu_time.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using serialtest::Pty;
using serialtest::pumpUntil;
using serialtest::readCount;
using serialtest::writeAll;

namespace {

class ComPort : public ::testing::Test {
protected:
    void SetUp() override {
        port_ = std::make_unique<TComPort>();
        port_->SetPort(pty_.slave());
        port_->SetReceiveCallBack([this](const std::string& Data) {
            noteThread();
            frames_.push_back(Data);
        });
        port_->SetOnError([this](QObject*) {
            noteThread();
            ++errors_;
        });
        port_->SetOnPortOpen([this](QObject*) { ++opens_; });
        port_->SetOnPortClose([this](QObject*) { ++closes_; });
    }

    void TearDown() override {
        port_.reset();
        EXPECT_FALSE(offMainThread_) << "an event ran off the main thread";
    }

    void noteThread() {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            offMainThread_ = true;
    }

    std::string joined() const {
        std::string all;
        for (const std::string& f : frames_)
            all += f;
        return all;
    }

    // Sends text from the drive and waits until the component has taken all
    // of it, as frames handed over or text kept in FRxBuffer.
    void drive(const std::string& text) {
        sent_ += text;
        ASSERT_TRUE(writeAll(pty_.master(), text));
        ASSERT_TRUE(pumpUntil([&] { return joined() + port_->RxBuffer() == sent_; }))
            << "taken: " << joined() + port_->RxBuffer();
    }

    Pty pty_;
    std::unique_ptr<TComPort> port_;
    std::vector<std::string> frames_;
    std::string sent_;
    int errors_ = 0;
    int opens_ = 0;
    int closes_ = 0;
    bool offMainThread_ = false;
};

struct FramingCase {
    const char* name;
    const char* terminator;
    std::vector<std::string> batches;
    std::vector<std::string> frames;
    std::string rest;
};

void PrintTo(const FramingCase& c, std::ostream* out) {
    *out << c.name;
}

class Framing : public ComPort, public ::testing::WithParamInterface<FramingCase> {};

TEST_P(Framing, CutsReceivedTextAtTheTerminator) {
    const FramingCase& c = GetParam();
    if (std::string(c.terminator).empty()) {
        EXPECT_THROW(port_->SetTerminator(c.terminator), EComError);
    } else {
        port_->SetTerminator(c.terminator);
    }
    port_->OpenPort();
    for (const std::string& batch : c.batches)
        drive(batch);
    EXPECT_EQ(frames_, c.frames);
    EXPECT_EQ(port_->RxBuffer(), c.rest);
}

INSTANTIATE_TEST_SUITE_P(
    Batches, Framing,
    ::testing::Values(
        // Both go now: the second line must not wait for a batch that may never come.
        FramingCase{"TwoFramesInOneBatch", "#13", {"AB\rCD\r"}, {"AB\r", "CD\r"}, ""},
        FramingCase{"FrameSplitOverBatches", "#13", {"AB", "C\rDE"}, {"ABC\r"}, "DE"},
        FramingCase{"TerminatorSplitOverBatches", "#13#10", {"AB\r", "\nC"}, {"AB\r\n"}, "C"},
        FramingCase{"LoneCrInsideCrLfFrame", "#13#10", {"a\rb\r\n\r\n"}, {"a\rb\r\n", "\r\n"}, ""},
        FramingCase{"EmptyTerminatorFindsNoFrame", "", {"AB\r\n"}, {}, "AB\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ComPort, RawModeHandsOverEveryBatchUnchangedAlsoAnEmptyOne) {
    port_->SetReceiveMode(rmRAW);
    port_->OpenPort();
    drive("xyz");
    drive("\r\n12");
    EXPECT_EQ(joined(), "xyz\r\n12");
    EXPECT_EQ(port_->RxBuffer(), "");
    const size_t batches = frames_.size();
    port_->DoReceive(0);
    ASSERT_EQ(frames_.size(), batches + 1);
    EXPECT_EQ(frames_.back(), "");
}

// Writes text one byte at a time on a schedule a millisecond apart, as a drive
// at 9600 baud does (a load generator: the schedule is what it waits for).
// False when the writer was held up so long that the port thread could take
// the line for quiet (the round proves nothing then). The time from the start
// of one write to the end of the next bounds how far apart the two bytes
// arrived; a quarter of the quiet time leaves the rest for the pty to queue a
// written byte for reading on a busy machine.
bool trickle(int fd, const std::string& text) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto next = start;
    auto previousStart = start;
    auto last = start;
    bool steady = true;
    for (const char c : text) {
        next += std::chrono::milliseconds(1);
        std::this_thread::sleep_until(next);
        const auto before = Clock::now();
        if (write(fd, &c, 1) != 1) return false;
        last = Clock::now();
        if (last - previousStart > std::chrono::milliseconds(serial::Rx_hold::RxQuietMs / 4))
            steady = false;
        previousStart = before;
    }
    return steady && last - start < std::chrono::milliseconds(serial::Rx_hold::RxHoldMaxMs / 2);
}

TEST_F(ComPort, ALineTrickledByteByByteIsHandedOverOnce) {
    port_->SetTerminator("#13#10");
    port_->OpenPort();
    const std::string line = "ERR 00123 SPD -0456 POS 7\r\n"; // 27 bytes, as a record
    // Rounds until the writer once kept its pace: on a loaded machine that may
    // take many, so the bound is a generous deadline, not a number of rounds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    bool counted = false;
    int rounds = 0;
    while (!counted && std::chrono::steady_clock::now() < deadline) {
        ++rounds;
        frames_.clear();
        const uint64_t before = port_->ReceiveHandOvers();
        // The writer paces itself; the main thread keeps serving meanwhile.
        bool steady = false;
        std::thread writer([&] { steady = trickle(pty_.master(), line); });
        const bool arrived = pumpUntil([&] { return !frames_.empty(); });
        writer.join();
        ASSERT_TRUE(arrived);
        EXPECT_EQ(frames_, std::vector<std::string>{line});
        if (!steady) continue; // held up by the machine: try again
        EXPECT_EQ(port_->ReceiveHandOvers() - before, 1u) << "round " << rounds;
        counted = true;
    }
    EXPECT_TRUE(counted) << "the writer never kept its pace in " << rounds << " rounds";
    EXPECT_EQ(port_->RxBuffer(), "");
}

TEST_F(ComPort, ALineGoesAtItsTerminatorWithNoByteThatCameAfterIt) {
    port_->SetTerminator("#13");
    // A descriptor of our own on the line, opened before the component takes
    // it exclusively, shows how many bytes are still queued for reading.
    const int watch = open(pty_.slave().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(watch, 0);
    port_->OpenPort();
    size_t keptWithLine = 0;
    port_->SetReceiveCallBack([&](const std::string& Data) {
        if (frames_.empty()) keptWithLine = port_->RxBuffer().size();
        frames_.push_back(Data);
    });
    // Each byte is written once the thread has read the one before (a pty
    // takes a moment to queue a written byte for reading, hence the short
    // pause first), so the line never goes quiet: a thread that waited for
    // quiet after the terminator would hand the line over together with the
    // bytes that followed it.
    const std::string text = "abc\r" + std::string(40, '.') + "\r";
    std::thread writer([&] {
        for (const char c : text) {
            if (write(pty_.master(), &c, 1) != 1) return;
            int queued = 0;
            do {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            } while (ioctl(watch, FIONREAD, &queued) == 0 && queued > 0);
        }
    });
    const bool both = pumpUntil([&] { return frames_.size() == 2; });
    writer.join();
    close(watch);
    ASSERT_TRUE(both);
    EXPECT_EQ(frames_[0], "abc\r");
    // Nothing, or a byte or two that overtook the thread's read of the
    // terminator; waiting for quiet would bring the whole tail.
    EXPECT_LT(keptWithLine, 10u) << "bytes after the terminator came in its hand-over";
}

TEST_F(ComPort, PacedLinesShorterOrLongerThanTheOneBeforeEachArriveWhole) {
    // After a line, the port thread expects the next one to be as long and
    // leaves the port alone while its bytes trickle in; a line of another
    // length must come whole all the same, however the bytes fall.
    port_->SetTerminator("#13");
    port_->OpenPort();
    const std::string record = "  m0123,0456 000i0789v0245\r";
    const std::string lines[] = {
        record,  "ok\r", record, record, "a line longer than the record before it, by far\r",
        "  m0\r"};
    for (const std::string& line : lines) {
        frames_.clear();
        std::thread writer([&] { trickle(pty_.master(), line); });
        const bool arrived = pumpUntil([&] { return !frames_.empty(); });
        writer.join();
        ASSERT_TRUE(arrived) << line;
        QCoreApplication::processEvents();
        EXPECT_EQ(frames_, std::vector<std::string>{line});
    }
    EXPECT_EQ(port_->RxBuffer(), "");
}

TEST_F(ComPort, GatheringTheTerminatorTooHandsOverWhatStoppingAByteShortDid) {
    // The gather that also waits for a paced line's last byte must hand over
    // the same lines as the one that stops a byte short and lets the
    // terminator wake the thread: each whole, once, in order, whether a line
    // is as long as the one before, shorter, longer, or follows it at once.
    port_->SetTerminator("#13");
    port_->OpenPort();
    const std::string record = "  m0123,0456 000i0789v0245\r";
    const std::string writes[] = {record,
                                  record,
                                  "ok\r",
                                  record,
                                  record + record + "  m9\r",
                                  "a line longer than the record before it\r",
                                  record};
    const std::vector<std::string> lines = {
        record, record, "ok\r",   record,
        record, record, "  m9\r", "a line longer than the record before it\r",
        record};
    // Back to the default however the test ends.
    const bool wasWhole = serial::Rx_hold::RxGatherWholeLine;
    const auto restore = qScopeGuard([wasWhole] { serial::Rx_hold::RxGatherWholeLine = wasWhole; });
    for (const bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "whole line" : "a byte short");
        serial::Rx_hold::RxGatherWholeLine = whole;
        frames_.clear();
        for (const std::string& text : writes) {
            const size_t before = frames_.size();
            const size_t expected =
                before + static_cast<size_t>(std::count(text.begin(), text.end(), '\r'));
            std::thread writer([&] { trickle(pty_.master(), text); });
            const bool arrived = pumpUntil([&] { return frames_.size() >= expected; });
            writer.join();
            ASSERT_TRUE(arrived) << text;
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(frames_, lines);
        EXPECT_EQ(port_->RxBuffer(), "");
    }
}

TEST_F(ComPort, APacedLineThatStopsWithoutItsTerminatorGoesAfterTheQuietTime) {
    // After a record the thread expects another as long and leaves the port
    // alone while it trickles in; this one stops after a few bytes, early in
    // that gather. It must still go as one hand-over once the line has been
    // quiet for RxQuietMs, counted from its last byte: never sooner, and at
    // most one gather (itself at most the quiet time) later.
    using Clock = std::chrono::steady_clock;
    const auto quiet = std::chrono::milliseconds(serial::Rx_hold::RxQuietMs);
    port_->SetTerminator("#13");
    // The bytes come a millisecond apart all the same; at 2400 baud the
    // thread expects the rest of a record to take some 100 ms, far past the
    // quiet time, so that a gather not cut short there shows.
    port_->SetBaud(2400);
    // A descriptor of our own on the line, opened before the component takes
    // it exclusively, shows when the thread has read what was written.
    const int watch = open(pty_.slave().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(watch, 0);
    port_->OpenPort();
    auto awaitTaken = [&] {
        int queued = 0;
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } while (ioctl(watch, FIONREAD, &queued) == 0 && queued > 0);
    };
    const std::string record = "  m0123,0456 000i0789v0245\r";
    const std::string stub = "  m0123";
    // A round's upper bound can miss on a loaded machine; one round within it
    // is enough, while each round holds the lower bound and the single
    // hand-over. A thread that gathered past the quiet time misses in every
    // round.
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    bool inBound = false;
    int rounds = 0;
    auto closest = Clock::duration::max();
    while (!inBound && Clock::now() < deadline) {
        ++rounds;
        // The record, a byte once the thread has read the one before: it
        // sets the length the thread expects next, if it goes in one piece.
        frames_.clear();
        uint64_t before = port_->ReceiveHandOvers();
        std::thread recordWriter([&] {
            for (const char c : record) {
                if (write(pty_.master(), &c, 1) != 1) return;
                awaitTaken();
            }
        });
        const bool recordArrived = pumpUntil([&] { return !frames_.empty(); });
        recordWriter.join();
        ASSERT_TRUE(recordArrived);
        ASSERT_EQ(frames_, std::vector<std::string>{record});
        const bool recordWhole = port_->ReceiveHandOvers() - before == 1;

        // The stub: its first byte alone (so the thread starts to gather),
        // the rest a millisecond apart. Steady unless the writer was held up
        // long enough for the line to go quiet in between.
        before = port_->ReceiveHandOvers();
        Clock::time_point lastWrite;
        bool steady = true;
        std::thread stubWriter([&] {
            auto previousStart = Clock::now();
            for (size_t i = 0; i < stub.size(); ++i) {
                if (i == 1) awaitTaken();
                if (i > 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                const auto start = Clock::now();
                if (write(pty_.master(), &stub[i], 1) != 1) steady = false;
                if (i > 0 && Clock::now() - previousStart > quiet / 4) steady = false;
                previousStart = lastWrite = start;
            }
        });
        const bool handedOver = pumpUntil([&] { return port_->ReceiveHandOvers() != before; });
        const auto seen = Clock::now();
        stubWriter.join();
        ASSERT_TRUE(handedOver);
        if (steady) {
            EXPECT_EQ(port_->ReceiveHandOvers() - before, 1u) << "round " << rounds;
            EXPECT_EQ(port_->RxBuffer(), stub);
            EXPECT_GE(seen - lastWrite, quiet) << "round " << rounds;
            if (recordWhole) {
                closest = std::min(closest, seen - lastWrite);
                inBound = seen - lastWrite <= 2 * quiet;
            }
        }
        // The stub's own line ends here; the next round starts afresh.
        frames_.clear();
        ASSERT_TRUE(writeAll(pty_.master(), "\r"));
        ASSERT_TRUE(pumpUntil([&] { return !frames_.empty(); }));
        ASSERT_EQ(frames_, std::vector<std::string>{stub + "\r"});
    }
    close(watch);
    EXPECT_TRUE(inBound) << "never within " << 2 * serial::Rx_hold::RxQuietMs
                         << " ms of its last byte in " << rounds << " rounds; closest "
                         << std::chrono::duration_cast<std::chrono::milliseconds>(closest).count()
                         << " ms";
}

TEST_F(ComPort, TextWithoutTheHintsByteGoesAfterTheQuietTime) {
    // The terminator changes while the port is open: the thread still waits
    // for a CR, the framing cuts at LF.
    port_->SetTerminator("#13");
    port_->OpenPort();
    port_->SetTerminator("#10");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(writeAll(pty_.master(), "abc\nde"));
    ASSERT_TRUE(pumpUntil([&] { return !frames_.empty(); }));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(frames_, std::vector<std::string>{"abc\n"});
    EXPECT_EQ(port_->RxBuffer(), "de");
    EXPECT_GE(took, std::chrono::milliseconds(serial::Rx_hold::RxQuietMs));
    EXPECT_EQ(port_->ReceiveHandOvers(), 1u);
}

TEST_F(ComPort, RawModeHandsOverEachBatchAsItComes) {
    port_->SetReceiveMode(rmRAW);
    port_->OpenPort();
    for (const std::string batch : {"a", "b", "\r", "\n"}) {
        const size_t before = frames_.size();
        ASSERT_TRUE(writeAll(pty_.master(), batch));
        ASSERT_TRUE(pumpUntil([&] { return frames_.size() == before + 1; }));
        EXPECT_EQ(frames_.back(), batch);
    }
    EXPECT_EQ(port_->ReceiveHandOvers(), 4u);
}

TEST_F(ComPort, HeldBytesGoBeforeTheErrorOfAVanishedPort) {
    // The half line is held by the port thread when the drive hangs up, or
    // still in the device's queue, which the hang-up empties: either way
    // nothing may come after the error.
    port_->SetTerminator("#13");
    std::string takenAtError;
    port_->SetOnError([&](QObject*) {
        takenAtError = joined() + port_->RxBuffer();
        ++errors_;
    });
    port_->OpenPort();
    drive("done\r");
    ASSERT_TRUE(writeAll(pty_.master(), "half a li"));
    pty_.closeMaster();
    ASSERT_TRUE(pumpUntil([&] { return errors_ == 1; }));
    EXPECT_TRUE(takenAtError == "done\r" || takenAtError == "done\rhalf a li") << takenAtError;
    QCoreApplication::processEvents();
    EXPECT_EQ(joined() + port_->RxBuffer(), takenAtError);
    EXPECT_EQ(frames_, std::vector<std::string>{"done\r"});
    EXPECT_EQ(errors_, 1);
}

TEST_F(ComPort, OpensRawWithTheComponentsBaudRateAndStopBits) {
    // A pty keeps baud rate, stop bits and flags but forces 8 bits without
    // parity; PutLineSettings' own table covers those.
    struct Line {
        uint32_t baud;
        TStopBit stopBits;
        speed_t speed;
        bool twoStop;
    };
    const Line lines[] = {
        {9600, sbONE, B9600, false},
        {19200, snTWO, B19200, true},
        {115200, sbONE5, B115200, true},
        // No Bxxx constant: set through termios2 (BOTHER).
        {250000, sbONE, CBAUDEX, false},
    };
    for (const Line& l : lines) {
        SCOPED_TRACE(l.baud);
        port_->SetBaud(l.baud);
        port_->SetStopBits(l.stopBits);
        port_->OpenPort();
        termios t{};
        // On a pty master, TCGETS reads the slave's settings.
        ASSERT_EQ(tcgetattr(pty_.master(), &t), 0);
        EXPECT_EQ(t.c_cflag & CBAUD, l.speed);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, l.twoStop);
        EXPECT_EQ(t.c_cflag & (CRTSCTS | CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INPCK), 0u);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_cc[VMIN], 0);
        port_->ClosePort();
    }
}

TEST_F(ComPort, OperationsOnAClosedPortDoNothingAndOpenTwiceOpensOnce) {
    port_->ClosePort();
    port_->SendString("never\r");
    port_->DoReceive(0);
    EXPECT_EQ(closes_, 0);
    EXPECT_TRUE(frames_.empty());

    port_->OpenPort();
    port_->OpenPort();
    EXPECT_TRUE(port_->Active());
    EXPECT_EQ(opens_, 1);
    port_->SendString("hello\n\r");
    EXPECT_EQ(readCount(pty_.master(), 7), "hello\n\r");

    port_->ClosePort();
    port_->ClosePort();
    EXPECT_FALSE(port_->Active());
    EXPECT_EQ(closes_, 1);
}

TEST_F(ComPort, AHandOverWakesAMainThreadAsleepInItsEventLoop) {
    // No timer ticks here, unlike pumpUntil: the main thread sleeps in
    // processEvents until something wakes it, so each line must wake it by
    // itself. The watchdog only ends a wait that would never end.
    port_->SetTerminator("#13");
    port_->OpenPort();
    for (const std::string line : {"one\r", "two\r", "three\r"}) {
        frames_.clear();
        bool gaveUp = false;
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&] { gaveUp = true; });
        watchdog.start(30000);
        ASSERT_EQ(write(pty_.master(), line.data(), line.size()), ssize_t(line.size()));
        while (frames_.empty() && !gaveUp)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        EXPECT_FALSE(gaveUp) << "the hand-over of " << line << " did not wake the main thread";
        EXPECT_EQ(frames_, std::vector<std::string>{line});
    }
}

TEST_F(ComPort, NothingIsDeliveredAfterClosePort) {
    // The drive's line races the close: whether the thread has seen it or
    // not, nothing may reach the component once ClosePort has begun.
    for (int round = 0; round < 20; ++round) {
        Pty pty;
        port_->SetPort(pty.slave());
        port_->OpenPort();
        ASSERT_EQ(write(pty.master(), "late\r", 5), 5);
        port_->ClosePort();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(frames_.empty());
    EXPECT_EQ(closes_, 20);
}

TEST_F(ComPort, RxBufferIsKeptAcrossCloseAndOpen) {
    port_->SetTerminator("#13");
    port_->OpenPort();
    drive("part");
    port_->ClosePort();
    EXPECT_EQ(port_->RxBuffer(), "part");
    port_->OpenPort();
    EXPECT_EQ(port_->RxBuffer(), "part");
    drive("ial\r");
    EXPECT_EQ(frames_, std::vector<std::string>{"partial\r"});
}

TEST_F(ComPort, TextWithoutTerminatorIsDiscardedPast64KiB) {
    port_->SetTerminator("#13#10");
    port_->OpenPort();
    const std::string flood(TComPort::RxBufferLimit + 1000, 'x');
    ASSERT_TRUE(writeAll(pty_.master(), flood + "\r"));
    // Once the CR is in, the text before it has gone past the bound; the CR
    // stays, since it may begin a terminator.
    ASSERT_TRUE(
        pumpUntil([&] { return !port_->RxBuffer().empty() && port_->RxBuffer().back() == '\r'; }));
    EXPECT_LE(port_->RxBuffer().size(), TComPort::RxBufferLimit);
    EXPECT_TRUE(frames_.empty());
    ASSERT_TRUE(writeAll(pty_.master(), "\nok\r\n"));
    ASSERT_TRUE(pumpUntil([&] { return frames_.size() == 2; }));
    EXPECT_LT(frames_[0].size(), TComPort::RxBufferLimit + 2);
    EXPECT_EQ(frames_[0].substr(frames_[0].size() - 2), "\r\n");
    EXPECT_EQ(frames_[1], "ok\r\n");
    EXPECT_EQ(port_->RxBuffer(), "");
}

TEST_F(ComPort, ACallBackThatClearsItselfStopsTheFrames) {
    port_->SetTerminator("#13");
    port_->SetReceiveCallBack([this](const std::string& Data) {
        frames_.push_back(Data);
        port_->SetReceiveCallBack(nullptr);
    });
    port_->OpenPort();
    ASSERT_TRUE(writeAll(pty_.master(), "A\rB\rC\r"));
    ASSERT_TRUE(pumpUntil([&] { return port_->RxBuffer() == "B\rC\r"; }));
    EXPECT_EQ(frames_, std::vector<std::string>{"A\r"});
}

// ClosePort reached from inside the port's own hand-over: straight from the
// callback, or from a nested event loop that the callback runs (the message
// box of an exception does that).
class CloseInsideHandover : public ComPort, public ::testing::WithParamInterface<bool> {};

TEST_P(CloseInsideHandover, DoesNotDeadlockAndThePortOpensAgain) {
    const bool nestedLoop = GetParam();
    port_->SetTerminator("#13");
    bool reopened = false;
    port_->SetReceiveCallBack([&](const std::string& Data) {
        frames_.push_back(Data);
        if (frames_.size() != 1) return;
        if (nestedLoop) {
            QEventLoop loop;
            QTimer::singleShot(0, [&] {
                port_->ClosePort();
                loop.quit();
            });
            loop.exec();
        } else {
            port_->ClosePort();
        }
        EXPECT_FALSE(port_->Active());
        EXPECT_EQ(closes_, 1);
        // The old thread is still inside this hand-over, yet the port is free.
        port_->OpenPort();
        reopened = port_->Active();
    });
    port_->OpenPort();
    ASSERT_TRUE(writeAll(pty_.master(), "A\rB\r"));
    ASSERT_TRUE(pumpUntil([&] { return !frames_.empty(); }));
    ASSERT_TRUE(reopened);
    // The callback closed the port, so "B\r" waits in FRxBuffer and goes
    // with the next batch of the new connection.
    EXPECT_EQ(port_->RxBuffer(), "B\r");
    ASSERT_TRUE(writeAll(pty_.master(), "C\r"));
    ASSERT_TRUE(pumpUntil([&] { return frames_.size() == 3; }));
    EXPECT_EQ(frames_, (std::vector<std::string>{"A\r", "B\r", "C\r"}));
    port_->ClosePort();
    EXPECT_EQ(closes_, 2);
}

INSTANTIATE_TEST_SUITE_P(Ways, CloseInsideHandover, ::testing::Values(false, true),
                         [](const auto& info) {
                             return std::string(info.param ? "FromNestedLoop" : "FromCallBack");
                         });

TEST_F(ComPort, ACallBackThatThrowsIsReportedAndTheThreadGoesOn) {
    std::vector<std::string> reported;
    port_->SetHandlerBoundary([&](const std::function<void()>& Body) {
        try {
            Body();
        } catch (const std::exception& e) {
            reported.push_back(e.what());
        }
    });
    port_->SetTerminator("#13");
    port_->SetReceiveCallBack([&](const std::string& Data) {
        frames_.push_back(Data);
        if (Data == "bad\r") throw std::runtime_error("bad frame");
    });
    port_->OpenPort();
    drive("bad\rgood\r");
    EXPECT_EQ(frames_, (std::vector<std::string>{"bad\r", "good\r"}));
    EXPECT_EQ(reported, std::vector<std::string>{"bad frame"});
    drive("later\r");
    EXPECT_EQ(frames_.back(), "later\r");
}

TEST_F(ComPort, AnExceptionPastTheBoundaryStillReleasesTheThread) {
    port_->SetHandlerBoundary([](const std::function<void()>& Body) { Body(); });
    port_->SetTerminator("#13");
    port_->SetReceiveCallBack([&](const std::string& Data) {
        frames_.push_back(Data);
        if (Data == "bad\r") throw std::runtime_error("bad frame (expected in this test)");
    });
    port_->OpenPort();
    ASSERT_TRUE(writeAll(pty_.master(), "bad\r"));
    ASSERT_TRUE(pumpUntil([&] { return frames_.size() == 1; }));
    ASSERT_TRUE(writeAll(pty_.master(), "next\r"));
    ASSERT_TRUE(pumpUntil([&] { return frames_.size() == 2; }));
    EXPECT_EQ(frames_.back(), "next\r");
}

TEST_F(ComPort, AFullOutputQueueLosesAndReordersNothing) {
    port_->OpenPort();
    // 1 MiB in 1 KiB lines, far more than the pty holds; the peer is not
    // reading yet, so most of it must wait in the component's own queue
    // while every call returns at once.
    std::string all;
    for (int line = 0; line < 1024; ++line) {
        std::string text(1024, '\0');
        for (size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<char>((line * 31 + static_cast<int>(i) * 7) & 0xFF);
        port_->SendString(text);
        all += text;
    }
    const std::string got = readCount(pty_.master(), all.size(), 30000);
    ASSERT_EQ(got.size(), all.size());
    EXPECT_TRUE(got == all) << "bytes reordered or changed";
    // The queue is empty again, and a new line goes straight out.
    port_->SendString("end\n\r");
    EXPECT_EQ(readCount(pty_.master(), 5), "end\n\r");
}

TEST_F(ComPort, OpeningAPortThatIsOpenHereFailsAsInUse) {
    port_->SetTerminator("#13");
    port_->OpenPort();
    TComPort second;
    int secondEvents = 0;
    second.SetPort(pty_.slave());
    second.SetReceiveCallBack([&](const std::string&) { ++secondEvents; });
    second.SetOnPortOpen([&](QObject*) { ++secondEvents; });
    try {
        second.OpenPort();
        FAIL() << "opened twice";
    } catch (const EComError& e) {
        const std::string head = "TCOMPORT : cannot open " + pty_.slave() + "\r";
        EXPECT_EQ(std::string(e.what()).substr(0, head.size()), head);
        EXPECT_NE(std::string(e.what()).find("in use"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(second.Active());
    drive("still mine\r");
    EXPECT_EQ(frames_, std::vector<std::string>{"still mine\r"});
    EXPECT_EQ(secondEvents, 0);
}

// Another process holds the port, the way another program would: with
// TIOCEXCL (which root passes through, so it must be asked for) or flock.
class HeldByAnotherProcess : public ComPort, public ::testing::WithParamInterface<bool> {};

TEST_P(HeldByAnotherProcess, FailsToOpen) {
    const bool useFlock = GetParam();
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only async-signal-safe calls between fork and _exit.
        const int fd = open(pty_.slave().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        const bool held =
            fd >= 0 && (useFlock ? flock(fd, LOCK_EX | LOCK_NB) == 0 : ioctl(fd, TIOCEXCL) == 0);
        const char answer = held ? 'y' : 'n';
        [[maybe_unused]] ssize_t n = write(ready[1], &answer, 1);
        char byte;
        n = read(release[0], &byte, 1);
        if (fd >= 0 && !useFlock) ioctl(fd, TIOCNXCL);
        _exit(0);
    }
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'y');
    EXPECT_THROW(port_->OpenPort(), EComError);
    EXPECT_FALSE(port_->Active());
    EXPECT_EQ(opens_, 0);
    ASSERT_EQ(write(release[1], "x", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        close(fd);
    // Free again once the other process has let go.
    port_->OpenPort();
    EXPECT_TRUE(port_->Active());
}

INSTANTIATE_TEST_SUITE_P(Locks, HeldByAnotherProcess, ::testing::Values(false, true),
                         [](const auto& info) {
                             return std::string(info.param ? "WithFlock" : "WithTiocexcl");
                         });

TEST_F(ComPort, AHangUpIsReportedOnceAndBurnsNoCpu) {
    port_->SetTerminator("#13");
    port_->OpenPort();
    drive("last words\r");
    pty_.closeMaster();
    ASSERT_TRUE(pumpUntil([&] { return errors_ == 1; }));

    // A second with the line gone: the whole process (port thread and the
    // main thread's event loop) stays asleep.
    const double before = support::processCpuSeconds();
    QEventLoop idle;
    QTimer::singleShot(1000, &idle, &QEventLoop::quit);
    idle.exec();
    const double burnt = support::processCpuSeconds() - before;
    EXPECT_LT(burnt, 0.05) << "CPU seconds in one idle second after the hang-up";
    EXPECT_EQ(errors_, 1);
    EXPECT_EQ(frames_, std::vector<std::string>{"last words\r"});

    port_->SendString("into the void\r"); // dropped, never blocks
    const auto start = std::chrono::steady_clock::now();
    port_.reset(); // the destructor closes the port
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(closes_, 1);
    EXPECT_LT(took, std::chrono::seconds(2));
}

} // namespace
