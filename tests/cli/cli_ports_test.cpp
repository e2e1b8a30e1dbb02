// Finding and naming the drive from the command line: every port with what
// tells it apart, a port named by its adapter's serial number, the port of
// the environment. The adapters are stand-ins in a fake sysfs, their nodes
// the simulated drives' pseudo-terminals.
#include "cli_support.h"

#include "platform/Serial.h"
#include "support/relink.h"
#include "support/sysfs.h"

#include <gtest/gtest.h>

using namespace clitest;
using namespace std::chrono_literals;
using support::FakeSysfs;
using support::noSerial;
using support::relink;
using support::withSerial;

namespace {

// Runs the command line in-process against a fake sysfs whose adapters lead to simulated drives,
// so that listing ports, picking one by adapter serial number and falling back to a default port
// can be checked without hardware. A test registers its drives with a FakeSysfs, and this helper
// passes that tree's roots into the run, together with a short tick of 20 ms. What counts
// afterwards is the exit status, the two captured streams and what each drive recorded. Tree and
// drives have to outlive the runs, which find them by path.
cli::Run_options on(const FakeSysfs& sys) {
    cli::Run_options o;
    o.Tick = 20ms;
    o.Roots = sys.roots();
    return o;
}

// Starts with a slash because it is appended straight to sys.byId(). The serial number inside it
// is the one the tests expect to see for a withSerial adapter.
const std::string ftdiLink = "/usb-FTDI_FT232R_USB_UART_A10K3Z-if00-port0";

TEST(CliPorts, LongAndJsonNameEachPortsStableLinkUsbIdentityAndUse) {
    FakeSysfs sys;
    sim::Drive axis1(fastDrive()), axis2(fastDrive());
    sys.usbTty("ttyUSB0", axis1.devicePath(), withSerial, "FTDI", "FT232R USB UART");
    sys.usbTty("ttyUSB1", axis2.devicePath(), noSerial, "QinHeng Electronics", "USB Serial");
    relink(sys.byId() + ftdiLink, axis1.devicePath());
    // Has to stay open through both listings below: it is what makes the second port show as in
    // use.
    const auto holder = platform::Serial::open(axis2.devicePath()); // another program's

    Result r = runCli({"ports", "--long"}, on(sys));
    ASSERT_EQ(r.status, 0) << r.err;
    // The whole text is compared, so a new line or another spacing in the listing fails here. No
    // link was made for the second drive, and its entry therefore has no by-id line.
    EXPECT_EQ(r.out, axis1.devicePath() +
                         "  free\n"
                         "  by-id:      " +
                         sys.byId() + ftdiLink +
                         "\n"
                         "  usb:        0403:6001  FTDI  FT232R USB UART\n"
                         "  serial:     A10K3Z  (--port usb:A10K3Z)\n"
                         "  interface:  00, port 0\n"
                         "\n" +
                         axis2.devicePath() +
                         "  in use\n"
                         "  usb:        1a86:7523  QinHeng Electronics  USB Serial\n"
                         "  serial:     none (the adapter has no serial number)\n"
                         "  interface:  00, port 0\n");

    r = runCli({"ports", "--json"}, on(sys));
    ASSERT_EQ(r.status, 0) << r.err;
    // The helper returns an empty string when the check holds and Python's complaint otherwise,
    // which the comparison then prints. What the second adapter lacks must be null in the JSON,
    // not an empty string or a missing key.
    EXPECT_EQ(pythonJsonProblem(
                  r.out, "[p['name'] for p in d['ports']] == ['" + axis1.devicePath() + "', '" +
                             axis2.devicePath() +
                             "'] and d['ports'][0]['use'] == 'free' and "
                             "d['ports'][1]['use'] == 'in_use' and d['ports'][0]['stable_name'] "
                             "== '" +
                             sys.byId() + ftdiLink +
                             "' and d['ports'][0]['usb'] == "
                             "{'vendor_id': '0403', 'product_id': '6001', 'manufacturer': "
                             "'FTDI', 'product': 'FT232R USB UART', 'serial': 'A10K3Z', "
                             "'interface': '00', 'port': '0'} and d['ports'][1]['usb']['serial'] "
                             "is None and d['ports'][1]['stable_name'] is None"),
              "");
    // The looks let go of every port: a drive can be opened at once.
    r = runCli({"info", "--port", axis1.devicePath()}, on(sys));
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST(CliPorts, UsbSerialOpensThatAdapterAndTwoWithOneNumberAreRefused) {
    FakeSysfs sys;
    sim::Drive axis1(fastDrive()), axis2(fastDrive());
    sys.usbTty("ttyUSB0", axis1.devicePath(), withSerial);
    relink(sys.byId() + ftdiLink, axis1.devicePath());

    Result r = runCli({"info", "--port", "usb:A10K3Z"}, on(sys));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "FW:2.10 sim\n");
    // Two wake lines and the version query are all that info sends. Finding them in this drive's
    // recording shows that the serial number led to its port.
    EXPECT_EQ(axis1.recording().framedLines(),
              (std::vector<std::string>{" \n\r", " \n\r", "v\n\r"}));

    r = runCli({"info", "--port", "usb:NOPE"}, on(sys));
    EXPECT_EQ(r.status, cli::Exit_port);
    EXPECT_NE(r.err.find("no USB serial adapter with serial number NOPE is connected"),
              std::string::npos)
        << r.err;

    // The second axis's adapter has the first one's number.
    sys.usbTty("ttyUSB1", axis2.devicePath(), withSerial);
    // Drops what the first info run sent, so that the empty recording checked below speaks for the
    // refused run alone.
    axis1.resetRecording();
    r = runCli({"read", "--port", "usb:A10K3Z"}, on(sys));
    EXPECT_EQ(r.status, cli::Exit_port);
    // Both candidates are named so the user can choose between them. The first has its by-id link
    // in brackets, the second has no link and stands with its path alone.
    EXPECT_NE(r.err.find("2 ports have serial number A10K3Z: " + axis1.devicePath() + " (" +
                         sys.byId() + ftdiLink + ") and " + axis2.devicePath()),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(r.out.empty());
    // An ambiguous number must be refused before either drive gets a byte, not settled by taking
    // the first match.
    EXPECT_TRUE(axis1.recording().received.empty());
    EXPECT_TRUE(axis2.recording().received.empty());
}

TEST(CliPorts, TheEnvironmentsPortIsTheDefaultAndAnExplicitPortWins) {
    FakeSysfs sys;
    sim::Drive drive(fastDrive());
    sys.usbTty("ttyUSB0", drive.devicePath(), withSerial);
    const struct {
        const char* name;
        std::string fromEnvironment;
        std::vector<std::string> args;
        int status;
        std::string said; // on the output, or the error stream
    } cases[] = {
        {"the environment's port", drive.devicePath(), {"info"}, 0, "FW:2.10 sim\n"},
        {"the environment's usb:SERIAL", "usb:A10K3Z", {"info"}, 0, "FW:2.10 sim\n"},
        {"--port over the environment's",
         "/nonexistent/tty",
         {"info", "--port", drive.devicePath()},
         0,
         "FW:2.10 sim\n"},
        {"the environment's, wrong",
         "/nonexistent/tty",
         {"info"},
         cli::Exit_port,
         "cannot open /nonexistent/tty"},
        {"neither",
         "",
         {"info"},
         cli::Exit_usage,
         "--port DEV is required (or a port in TAVRO_ZEDI_PORT)"},
        {"a command without a port takes none",
         drive.devicePath(),
         {"ports", "extra"},
         cli::Exit_usage,
         "ports takes no argument \"extra\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cli::Run_options o = on(sys);
        // The port goes in as a run option and the test process's own environment stays untouched,
        // so no case can leak into the next one.
        o.Default_port = c.fromEnvironment;
        const Result r = runCli(c.args, o);
        EXPECT_EQ(r.status, c.status) << r.err;
        // A success must print exactly the expected text and nothing more. A failure's message is
        // looked for inside the error stream, which may hold more around it.
        if (c.status == 0) {
            EXPECT_EQ(r.out, c.said);
        } else {
            EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        }
    }
}

} // namespace
