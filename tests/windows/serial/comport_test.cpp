// TComPort and its Windows port event thread under Wine, on COM ports that
// Wine maps to pseudo-terminals with a simulated drive on their other side
// (serial_under_wine.sh starts the drives and names the ports):
//   TZ_TEST_PORT       a drive that answers at its pace
//   TZ_TEST_GONE_PORT  a drive that hangs up after its first line
#include "serial/ComPort.h"
#include "serial/CommThread.h"
#include "support/pump.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using support::pumpUntil;

std::string portFrom(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr ? value : "";
}

class ComPort : public ::testing::Test {
protected:
    void SetUp() override {
        name_ = portFrom("TZ_TEST_PORT");
        if (name_.empty()) GTEST_SKIP() << "no TZ_TEST_PORT";
        port_ = std::make_unique<TComPort>();
        watch(*port_);
        port_->SetPort(name_);
    }

    void watch(TComPort& port) {
        port.SetTerminator("#13");
        port.SetReceiveCallBack([this](const std::string& Data) {
            offMainThread_ |= QThread::currentThread() != QCoreApplication::instance()->thread();
            frames_.push_back(Data);
        });
        port.SetOnError([this](QObject*) { ++errors_; });
        port.SetOnPortOpen([this](QObject*) { ++opens_; });
        port.SetOnPortClose([this](QObject*) { ++closes_; });
    }

    void TearDown() override {
        port_.reset();
        EXPECT_FALSE(offMainThread_) << "an event ran off the main thread";
    }

    bool framesReach(size_t n) {
        return pumpUntil([&] { return frames_.size() >= n; }, 20000);
    }

    std::string name_;
    std::unique_ptr<TComPort> port_;
    std::vector<std::string> frames_;
    int errors_ = 0, opens_ = 0, closes_ = 0;
    bool offMainThread_ = false;
};

TEST_F(ComPort, OpensExclusivelyAndCloses) {
    port_->OpenPort();
    EXPECT_TRUE(port_->Active());
    EXPECT_EQ(opens_, 1);
    // A second open of the same port, in this program too, is refused with
    // the system's reason; the probe leaves the port out meanwhile.
    TComPort second;
    second.SetPort(name_);
    try {
        second.OpenPort();
        ADD_FAILURE() << "a second open of " << name_ << " worked";
    } catch (const EComError& e) {
        EXPECT_NE(std::string(e.what()).find("TCOMPORT : cannot open " + name_ + "\r"),
                  std::string::npos)
            << e.what();
        EXPECT_NE(std::string(e.what()).find("in use"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(second.Active());
    QStringList listed;
    ListComPorts(&listed);
    EXPECT_FALSE(listed.contains(QString::fromStdString(name_))) << listed.join(' ').toStdString();

    port_->ClosePort();
    EXPECT_FALSE(port_->Active());
    EXPECT_EQ(closes_, 1);
    listed.clear();
    ListComPorts(&listed);
    EXPECT_TRUE(listed.contains(QString::fromStdString(name_))) << listed.join(' ').toStdString();
    port_->OpenPort(); // free again
    EXPECT_TRUE(port_->Active());
}

TEST_F(ComPort, APortThatDoesNotExistIsRefusedWithTheSystemsText) {
    TComPort missing;
    missing.SetPort("COM4");
    try {
        missing.OpenPort();
        ADD_FAILURE() << "COM4 opened";
    } catch (const EComError& e) {
        EXPECT_NE(std::string(e.what()).find("no such port"), std::string::npos) << e.what();
    }
}

// The thread's working settings, then the component's: 9600 8N1 as the
// window has them, binary, no flow control of either kind, DTR and RTS low.
TEST(CommThread, SetsTheLineAsTheComponentAsks) {
    const std::string name = portFrom("TZ_TEST_PORT");
    if (name.empty()) GTEST_SKIP() << "no TZ_TEST_PORT";
    TCommThread thread(name);
    ASSERT_TRUE(thread.HandleValid()) << thread.LastError();
    // Read back from the device after each change (Wine applies the rate to
    // the pty; its data bits stay 8 there).
    thread.SetParams(19200, 8, ptNONE, sbONE);
    EXPECT_EQ(thread.Settings().Baud, 19200u);
    thread.SetParams(9600, 8, ptNONE, sbONE);
    const TCommThread::TLine_settings& line = thread.Settings();
    EXPECT_EQ(line.Baud, 9600u);
    EXPECT_EQ(line.ByteSize, 8);
    EXPECT_EQ(line.Parity, ptNONE);
    EXPECT_EQ(line.StopBits, sbONE);
    EXPECT_TRUE(line.Binary);
    EXPECT_FALSE(line.Parity_check);
    EXPECT_FALSE(line.Cts_flow || line.Dsr_flow || line.Dsr_sensitive);
    EXPECT_FALSE(line.Xon_xoff_out || line.Xon_xoff_in);
    // DTR and RTS low, where the port has modem lines at all.
    if (line.Modem_lines) {
        EXPECT_FALSE(line.Dtr_on);
        EXPECT_FALSE(line.Rts_on);
    }
    // A rate the line does not take (a pty under Wine takes only the
    // standard ones) is no failure: the port stays usable.
    thread.SetParams(12345, 8, ptNONE, sbONE);
    EXPECT_TRUE(thread.HandleValid());
}

// Lines the drive sends reach the callback whole, each with its terminator,
// in order, on the main thread; what the component sends reaches the drive.
TEST_F(ComPort, LinesGoBothWaysInOrder) {
    port_->OpenPort();
    port_->SendString(" \n\r");
    port_->SendString(" \n\r");
    port_->SendString("v\n\r");
    ASSERT_TRUE(framesReach(3)) << frames_.size();
    EXPECT_EQ(frames_[0], ">\r");
    EXPECT_EQ(frames_[1], ">\r");
    EXPECT_EQ(frames_[2], "FW:2.10 sim\r");
    // A burst: a record asked for five times at once comes as five frames.
    frames_.clear();
    for (int i = 0; i < 5; ++i)
        port_->SendString("m\r");
    ASSERT_TRUE(framesReach(5)) << frames_.size();
    for (const std::string& frame : frames_) {
        EXPECT_EQ(frame.size(), 26u) << frame;
        EXPECT_EQ(frame[2], 'm') << frame;
    }
    EXPECT_EQ(errors_, 0);
    // A slow line costs a hand-over per line, not one per byte.
    EXPECT_LE(port_->ReceiveHandOvers(), 2u * 8);
}

// The drive's side of the line closes (an adapter pulled): reported once
// through OnError, as a vanished device, after the bytes still on their way.
TEST_F(ComPort, AVanishedDeviceIsReportedOnceAsGone) {
    const std::string gone = portFrom("TZ_TEST_GONE_PORT");
    if (gone.empty()) GTEST_SKIP() << "no TZ_TEST_GONE_PORT";
    port_->SetPort(gone);
    bool vanished = false;
    port_->SetOnError([&](QObject*) {
        ++errors_;
        vanished = port_->Vanished();
    });
    port_->OpenPort();
    port_->SendString("v\n\r"); // its first line: the drive hangs up
    ASSERT_TRUE(pumpUntil([&] { return errors_ > 0; }, 20000)) << "no error reported";
    EXPECT_TRUE(vanished);
    support::runFor(500);
    EXPECT_EQ(errors_, 1);
    port_->ClosePort();
    EXPECT_EQ(closes_, 1);
}

} // namespace
