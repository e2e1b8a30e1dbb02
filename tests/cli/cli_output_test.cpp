// What the command line prints for scripts and for people: --json, the named
// lines of a write, the help, the shell's completion, and monitor's counter
// kept out of the rows.
#include "cli_support.h"

#include "support/relink.h"
#include "support/sysfs.h"
#include "wire/Settings_file.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace clitest;
using namespace std::chrono_literals;

namespace {

// The values stand in dump order: threshold 25, correction speed 300, current code 6, idle code 3,
// error limit 50, time allowed 500, then the flags with flag 0 first. The JSON test spells the
// same numbers out again, so a change here needs one there.
sim::Options tuned() {
    sim::Options o = fastDrive();
    o.params = {25, 300, 6, 3, 50, 500, "00011101"};
    return o;
}

TEST(CliOutput, JsonOfInfoReadAndDiffParsesAndHoldsTheDrivesValues) {
    sim::Drive drive(tuned());
    const std::string dev = drive.devicePath();
    QTemporaryDir dir;
    const std::string file = dir.filePath("tuning.txt").toStdString();
    // Two things differ from the drive: threshold 10 against 25, and flag 5
    // (reverse_encoder_wires), 0 in "00011001" against 1 in "00011101". The diff at the end of the
    // test counts on the other settings being equal.
    writeAll(file, Format_settings(TSettings{10, 300, 6, 3, 50, 500, "00011001"}, {}));

    Result r = runCli({"info", "--port", dev, "--json"}, quick());
    ASSERT_EQ(r.status, 0) << r.err;
    // The firmware text is the version line with "FW:" blanked and put after the prefix; the
    // prefix's own blank and those three then collapse to one, which gives "Dunex Firmware 2.10
    // sim".
    EXPECT_EQ(pythonJsonProblem(r.out, "d == {'port': '" + dev + "', 'device': '" + dev +
                                           "', 'version_line': 'FW:2.10 sim', 'firmware': "
                                           "'Dunex Firmware 2.10 sim'}"),
              "");

    r = runCli({"read", "--port", dev, "--json"}, quick());
    ASSERT_EQ(r.status, 0) << r.err;
    // The flags come out as single named settings, so "00011101" must give 1 at positions 3, 4, 5
    // and 7. list(d) pins the order of the keys as well as their presence, and the 'T' at index 10
    // follows a ten-character date.
    EXPECT_EQ(pythonJsonProblem(
                  r.out, "d['settings'] == {'threshold': 25, 'correction_speed': 300, "
                         "'current_code': 6, 'idle_code': 3, 'error_limit': 50, "
                         "'time_allowed_ms': 500, 'use_config_jumpers': 0, 'closed_loop_off': 0, "
                         "'step_1000_per_turn': 0, 'step_500_per_turn': 1, "
                         "'encoder_1000_line': 1, 'reverse_encoder_wires': 1, "
                         "'reverse_direction_line': 0, 'idle_reduction': 1} and "
                         "list(d) == ['port', 'device', 'version_line', 'firmware', 'read_at', "
                         "'settings'] and d['read_at'][10] == 'T'"),
              "");

    // With -o the file gets the JSON, nothing goes to standard output.
    const std::string json = dir.filePath("axis1.json").toStdString();
    r = runCli({"read", "--port", dev, "--json", "-o", json}, quick());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(pythonJsonProblem(readAll(json), "d['settings']['threshold'] == 25"), "");

    r = runCli({"diff", "--port", dev, file, "--json"}, quick());
    // A difference has an exit status of its own, so a script can tell it without parsing the
    // output.
    EXPECT_EQ(r.status, cli::Exit_differs) << r.err;
    // The comprehension collects every setting not marked the same, so a false difference fails
    // the test just as a missed one does.
    EXPECT_EQ(pythonJsonProblem(r.out,
                                "d['same'] is False and d['file'] == '" + file +
                                    "' and d['settings']['threshold'] == {'drive': 25, 'file': 10, "
                                    "'same': False} and d['settings']['reverse_encoder_wires'] == "
                                    "{'drive': 1, 'file': 0, 'same': False} and [k for k, v in "
                                    "d['settings'].items() if not v['same']] == ['threshold', "
                                    "'reverse_encoder_wires']"),
              "");
}

TEST(CliOutput, VerboseWriteNamesWhatItSentAndWhatItCameTo) {
    // The expected text needs a drive that starts with threshold 10 and already holds the file's
    // other values that have a set command; one more difference would add a "sent" line and raise
    // the count.
    sim::Drive drive(fastDrive());
    QTemporaryDir dir;
    const std::string file = dir.filePath("tuning.txt").toStdString();
    writeAll(file, Format_settings(TSettings{25, 400, 4, 2, 30, 400, "00101001"}, {}));
    // Both passes use the one drive, and their order matters: the first changes the threshold from
    // 10 to 25, so the second, with --burn, finds no value left to send.
    for (const bool burn : {false, true}) {
        SCOPED_TRACE(burn ? "burn" : "no burn");
        std::vector<std::string> args{"write", "--port", drive.devicePath(), file, "--verbose"};
        if (burn) args.push_back("--burn");
        const Result r = runCli(args, quick());
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string sets = burn ? "0 values" : "1 value";
        const std::string threshold = burn ? "" : "sent threshold 10 -> 25: t25\n";
        // The lines follow the order of the update: empty line, set commands, flags, then the
        // store. The flags line is there in both passes because flags go out even when no value
        // differs.
        EXPECT_EQ(r.out, "sent empty line (an update begins with it)\n" + threshold +
                             "sent flags 00101001 (as the drive holds them; always sent): "
                             "#[00101001\n" +
                             (burn ? "sent store: s\n" : "") + sets +
                             " written, flags sent, read back and equal" +
                             (burn ? ", stored" : ", not stored (--burn stores them)") + "\n");
    }
}

TEST(CliOutput, HelpOfACommandAndTheWindowsWays) {
    Result r = runCli({"help", "read"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, runCli({"read", "--help"}).out);
    // Searching backwards from position 0 can match only at the very start, so this means "begins
    // with".
    EXPECT_EQ(r.out.rfind("Usage: tavro-zedi-cli read", 0), 0u) << r.out;
    EXPECT_EQ(runCli({"help"}).out, runCli({"--help"}).out);
    r = runCli({"help", "frobnicate"});
    EXPECT_EQ(r.status, cli::Exit_usage);
    EXPECT_NE(r.err.find("unknown command \"frobnicate\""), std::string::npos) << r.err;

    // Linux: "/?" is a word like another, and the examples name devices.
    r = runCli({"/?"});
    EXPECT_EQ(r.status, cli::Exit_usage);
    const std::string linux = runCli({"--help"}).out;
    EXPECT_NE(linux.find("--port /dev/ttyUSB0"), std::string::npos) << linux;
    EXPECT_EQ(linux.find("COM5"), std::string::npos) << linux;

    // The conventions are passed in as data, which lets the Windows wording be tested on any
    // system.
    cli::Run_options windows;
    windows.Conventions.example_port = "COM5";
    windows.Conventions.stable_words = "the device manager's name";
    windows.Conventions.port_words = "a COM port (COM5)";
    windows.Conventions.set_port_variable = "set TAVRO_ZEDI_PORT=COM5";
    windows.Conventions.slash_help = true;
    const std::string help = runCli({"--help"}, windows).out;
    // A device path written straight into the help text, instead of taken from the conventions,
    // would show up here.
    EXPECT_EQ(help.find("/dev/"), std::string::npos) << help;
    EXPECT_NE(help.find("read --port COM5 -o axis1.txt"), std::string::npos) << help;
    EXPECT_NE(help.find("set TAVRO_ZEDI_PORT=COM5\n"), std::string::npos) << help;
    EXPECT_NE(help.find("/?          the same as --help"), std::string::npos) << help;
    EXPECT_EQ(runCli({"/?"}, windows).out, help);
    EXPECT_EQ(runCli({"read", "/?"}, windows).out, runCli({"read", "--help"}, windows).out);
    // Each command's own help is searched too, since its examples may name a port that the general
    // help does not.
    for (const char* command : {"ports", "info", "read", "diff", "write", "monitor", "send"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(runCli({"help", command}, windows).out.find("/dev/"), std::string::npos);
    }
}

TEST(CliOutput, CompletionOffersCommandsOptionsWordsAndPorts) {
    // The port is found under a made-up sysfs tree, so the offered names do not depend on what is
    // plugged into the machine running the test.
    support::FakeSysfs sys;
    sim::Drive drive(fastDrive());
    sys.usbTty("ttyUSB0", drive.devicePath(), support::withSerial);
    const std::string byId = sys.byId() + "/usb-FTDI_A10K3Z-if00-port0";
    // The by-id link leads to the simulated drive's device, so one port is offered under three
    // names: its path, the link and its USB serial.
    support::relink(byId, drive.devicePath());
    cli::Run_options o;
    o.Roots = sys.roots();
    using Words = std::vector<std::string>;
    // Offers are compared in order. A trailing blank starts a new word, so "jog " offers
    // directions; options already on the line, such as --burn, are not offered again; and a quote
    // still open does not stop the match.
    const struct {
        std::string line;
        Words offered;
    } cases[] = {
        {"tavro-zedi-cli ",
         {"ports", "info", "read", "diff", "write", "monitor", "send", "publish", "enable",
          "disable", "reset", "burn", "jog", "tune", "help", "--help", "--version"}},
        {"tavro-zedi-cli tune --s", {"--setting"}},
        {"tavro-zedi-cli re", {"read", "reset"}},
        {"tavro-zedi-cli write --d", {"--dry-run"}},
        {"tavro-zedi-cli write --burn axis1.txt --",
         {"--port", "--dry-run", "--verbose", "--help"}},
        {"tavro-zedi-cli ports -", {"--long", "--json", "--help"}},
        {"tavro-zedi-cli jog ", {"forward", "reverse"}},
        {"tavro-zedi-cli jog forward ", {}},
        {"tavro-zedi-cli help mo", {"monitor"}},
        {"tavro-zedi-cli read -o ", {}},
        {"tavro-zedi-cli monitor --csv ", {}},
        {"tavro-zedi-cli read --port ", {drive.devicePath(), byId, "usb:A10K3Z"}},
        {"tavro-zedi-cli read --port usb:", {"usb:A10K3Z"}},
        {"tavro-zedi-cli 'read' --port \"us", {"usb:A10K3Z"}},
        {"tavro-zedi-cli frobnicate --", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const Result r = runCli({"--complete", c.line}, o);
        // Having nothing to offer is no error: the unknown command and the file name cases also
        // end with status 0.
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(csvLines(r.out), c.offered);
    }
    // Completing opened no port.
    EXPECT_TRUE(drive.recording().received.empty());
}

TEST(CliOutput, MonitorsCounterStaysOffTheTerminalTheRowsGoTo) {
    sim::Drive drive(fastDrive());
    QTemporaryDir dir;
    for (const bool toFile : {false, true}) {
        SCOPED_TRACE(toFile ? "rows to a file" : "rows to the terminal");
        cli::Run_options o = quick();
        o.Progress = true;
        // This says that standard output and the counter share one terminal, where the counter's
        // carriage returns would overwrite rows.
        o.Output_on_progress_terminal = true;
        std::vector<std::string> args{"monitor", "--port", drive.devicePath(), "--for", "1"};
        const std::string file = dir.filePath(toFile ? "log.csv" : "unused.csv").toStdString();
        if (toFile) args.insert(args.end(), {"--csv", file});
        const Result r = runCli(args, o);
        EXPECT_EQ(r.status, 0) << r.err;
        // Comparing with toFile checks both ways at once: the counter must appear when the rows go
        // to a file and must be absent when they go to the terminal.
        EXPECT_EQ(r.err.find("Monitor running") != std::string::npos, toFile) << r.err;
        EXPECT_EQ(r.err.find('\r') != std::string::npos, toFile) << r.err;
        // The header must be found wherever the rows went, so a run that printed no counter
        // because it recorded nothing does not pass.
        EXPECT_NE((toFile ? readAll(file) : r.out).find("time,ms,encoder"), std::string::npos);
    }
}

} // namespace
