// The parts of the serial layer that need no port: the terminator text form,
// the status hand-off's mapping to events, the line settings and the
// open-failure messages.
#include "serial/ComPort.h"
#include "serial/CommThread.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Both texts are compared whole with what() of the thrown EComError, so a change of wording, or of
// a \r into \n, fails the table below.
const std::string illegal =
    "Illegal terminator string.\rformat : #<asciicode>#<asciicode>#<...>\rexample: #13#10";
const std::string empty = "Terminator string cannot be empty!";

// One row of the table: readBack is checked for rejected texts too, so it also fixes what state a
// failed SetTerminator leaves behind.
struct TerminatorCase {
    std::string text;
    std::string readBack; // what GetTerminator gives afterwards
    std::string error;    // the EComError message, or empty
};

TEST(Terminator, TextFormTable) {
    // An illegal text does not keep the old terminator but puts back #13#10, even when its first
    // number was good, as in "#13#LF". An empty one leaves the terminator empty. For the low 8
    // bits, 256 is 0x100 and reads back as #0, while -1 ends in 0xFF and reads back as #255.
    const std::vector<TerminatorCase> cases = {
        {"#13", "#13", ""},
        {"#13#10", "#13#10", ""},
        {"#0", "#0", ""},
        {"#255#1", "#255#1", ""},
        // The first character is dropped unexamined.
        {"13#10", "#3#10", ""},
        {"x13", "#13", ""},
        // A trailing "#" adds nothing.
        {"#13#", "#13", ""},
        // Only the low 8 bits of the number count.
        {"#256", "#0", ""},
        {"#-1", "#255", ""},
        {"#$0D#0x0a", "#13#10", ""},
        {"# 13", "#13", ""},
        {"#13##10", "#13#10", illegal},
        {"##", "#13#10", illegal},
        {"#1a", "#13#10", illegal},
        {"#13#LF", "#13#10", illegal},
        {"#13 ", "#13#10", illegal},
        {"#99999999999", "#13#10", illegal},
        {"", "", empty},
        {"#", "", empty},
    };
    for (const TerminatorCase& c : cases) {
        SCOPED_TRACE("text \"" + c.text + "\"");
        TComPort port;
        // No row expects #7, so a text that left the terminator untouched would show. Without
        // this, the #13#10 expected after an illegal text could simply be the starting value.
        port.SetTerminator("#7"); // something else than the outcome
        std::string error;
        try {
            port.SetTerminator(c.text);
        } catch (const EComError& e) {
            error = e.what();
        }
        // An empty error means nothing was thrown, so this one comparison covers accepted and
        // rejected texts alike.
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(port.GetTerminator(), c.readBack);
    }
}

TEST(Terminator, StartsAsCrLf) {
    TComPort port;
    EXPECT_EQ(port.GetTerminator(), "#13#10");
    EXPECT_EQ(port.GetPort(), "COM1");
    EXPECT_EQ(port.GetBaud(), 9600u);
    EXPECT_EQ(port.GetDataBits(), 8);
    EXPECT_EQ(port.GetParity(), ptNONE);
    EXPECT_EQ(port.GetStopBits(), sbONE);
    EXPECT_EQ(port.GetReceiveMode(), rmTERM);
    EXPECT_EQ(port.GetWinQSizeIn(), 8192u);
    EXPECT_EQ(port.GetWinQSizeOut(), 8192u);
    EXPECT_FALSE(port.Active());
    // The casts pin the enumerators' numeric values, so reordering or inserting members fails
    // here.
    EXPECT_EQ(int(snTWO), 2);
    EXPECT_EQ(int(ptSPACE), 4);
}

struct StatusCase {
    uint32_t eventMask;
    uint32_t modemStatus;
    std::vector<std::string> events;
};

// DoStatusChange is called directly on a port that was never opened, so the mapping is tested
// without a device. In the row with five bits, CTS and RLSD are clear in the sampled status and
// report 1, DSR and RING are set and report 0, and ERR comes last.
TEST(StatusChange, EventBitsBecomeEventsInOrder) {
    const std::vector<StatusCase> cases = {
        // The status sampled before the change: clear means the line came on.
        {EV_CTS, 0, {"CTS 1"}},
        {EV_CTS, MS_CTS_ON, {"CTS 0"}},
        {EV_DSR, MS_CTS_ON, {"DSR 1"}},
        {EV_DSR, MS_DSR_ON, {"DSR 0"}},
        {EV_RLSD, MS_RLSD_ON, {"RLSD 0"}},
        {EV_RING, 0, {"RING 1"}},
        {EV_ERR, 0, {"ERR"}},
        {EV_ERR | EV_RING | EV_RLSD | EV_DSR | EV_CTS,
         MS_DSR_ON | MS_RING_ON,
         {"CTS 1", "DSR 0", "RLSD 1", "RING 0", "ERR"}},
        {EV_RXCHAR, 0, {}},
        {0, MS_CTS_ON, {}},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.eventMask);
        TComPort port;
        std::vector<std::string> events;
        // Builds a handler that records its line's name and new state. The name is captured by
        // value because the parameter is gone once the outer lambda returns; events outlives the
        // call and is shared by reference.
        auto line = [&](const char* name) {
            return [&events, name](bool Status) {
                events.push_back(std::string(name) + (Status ? " 1" : " 0"));
            };
        };
        port.SetOnCTSChanged(line("CTS"));
        port.SetOnDSRChanged(line("DSR"));
        port.SetOnRLSDChanged(line("RLSD"));
        port.SetOnRingChanged(line("RING"));
        port.SetOnError([&](QObject* sender) {
            EXPECT_EQ(sender, &port);
            events.push_back("ERR");
        });
        port.DoStatusChange(c.eventMask, c.modemStatus);
        EXPECT_EQ(events, c.events);
    }
    // There is nothing to compare here: the test passes if many event bits at once, with no
    // handler set, return without a crash.
    TComPort unassigned; // nothing to call, nothing happens
    unassigned.DoStatusChange(0x1FF, 0xFF);
}

TEST(LineSettings, DataBitsParityAndStopBitsTable) {
    struct Case {
        uint8_t dataBits;
        TParity parity;
        TStopBit stopBits;
        tcflag_t expected; // CSIZE, parity and stop bits of c_cflag
    };
    // Mark and space parity both need CMSPAR, and PARODD tells them apart: set for mark, clear for
    // space. One and a half stop bits set the same CSTOPB as two.
    const std::vector<Case> cases = {
        {8, ptNONE, sbONE, CS8},
        {7, ptEVEN, snTWO, CS7 | PARENB | CSTOPB},
        {8, ptODD, sbONE, CS8 | PARENB | PARODD},
        {5, ptMARK, sbONE5, CS5 | PARENB | PARODD | CMSPAR | CSTOPB},
        {6, ptSPACE, sbONE, CS6 | PARENB | CMSPAR},
    };
    // Limits the comparison to the bits a row decides; CLOCAL, CREAD and CRTSCTS are the same for
    // every row and are checked separately.
    const tcflag_t lineBits = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.dataBits));
        termios t{};
        // Whatever was set before goes: flow control, parity checks, cooked input.
        t.c_cflag = CRTSCTS | PARENB | PARODD | CMSPAR | CSTOPB | CS5;
        t.c_iflag = IXON | IXOFF | IXANY | INPCK | ICRNL;
        t.c_lflag = ICANON | ECHO;
        t.c_cc[VMIN] = 1;
        PutLineSettings(t, c.dataBits, c.parity, c.stopBits);
        EXPECT_EQ(t.c_cflag & lineBits, c.expected);
        // Comparing the three bits together requires CLOCAL and CREAD to be set and CRTSCTS, set
        // above, to be cleared.
        EXPECT_EQ(t.c_cflag & (CRTSCTS | CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | INPCK | ICRNL), 0u);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
        // With VMIN and VTIME both 0, a read returns at once with whatever has arrived, possibly
        // nothing, instead of blocking.
        EXPECT_EQ(t.c_cc[VMIN], 0);
        EXPECT_EQ(t.c_cc[VTIME], 0);
    }
}

TEST(OpenFailure, MessageNamesThePortAndTheReason) {
    struct Case {
        std::string port;
        std::string message;
    };
    // Stand-ins in a folder of the test's own: a port that is missing, and a file that is no
    // tty, which the component opens for writing before it finds that out.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string missing = dir.filePath("no-such-port").toStdString();
    const std::string notATty = dir.filePath("not-a-tty").toStdString();
    // The temporary stream is closed at the end of this statement, so the file exists before the
    // port tries to open it.
    std::ofstream(notATty, std::ios::binary).put('x');
    const std::vector<Case> cases = {
        {missing, "TCOMPORT : cannot open " + missing + "\rNo such file or directory"},
        {notATty, "TCOMPORT : cannot open " + notATty + "\rInappropriate ioctl for device"},
    };
    for (const Case& c : cases) {
        TComPort port;
        bool opened = false;
        // Set before OpenPort so that a handler called too early, before the open has fully
        // succeeded, is caught.
        port.SetOnPortOpen([&](QObject*) { opened = true; });
        port.SetPort(c.port);
        try {
            port.OpenPort();
            // Reached only if OpenPort did not throw; otherwise control goes straight to the
            // catch.
            ADD_FAILURE() << c.port << " opened";
        } catch (const EComError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        EXPECT_FALSE(port.Active());
        EXPECT_FALSE(opened);
        // Outside the try block, so an exception from sending on the closed port would fail the
        // test.
        port.SendString("x"); // still closed: nothing
    }
}

TEST(OpenFailure, PermissionAndBusyTextsSayWhatToDo) {
    const std::string denied = OpenErrorText(EACCES, "/dev/no-such-port");
    // rfind with position 0 can match only at the start, so this checks that the system's own text
    // comes first and the advice follows it.
    EXPECT_EQ(denied.rfind(std::strerror(EACCES), 0), 0u) << denied;
    EXPECT_NE(denied.find("sudo usermod -aG dialout $USER, then log in again"), std::string::npos)
        << denied;
    EXPECT_NE(OpenErrorText(EPERM, "/dev/null").find("usermod -aG"), std::string::npos);
    const std::string busy = OpenErrorText(EBUSY, "/dev/ttyS0");
    EXPECT_NE(busy.find("in use"), std::string::npos) << busy;
    // Equality, not a search: an error without special advice gets the system's text and nothing
    // more.
    EXPECT_EQ(OpenErrorText(ENOENT, "/x"), std::strerror(ENOENT));
}

} // namespace
