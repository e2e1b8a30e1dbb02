// tavro-zedi-cli end to end against the simulated drive through a real pty:
// each command, its conventions and its failures.
#include "cli_support.h"

#include "platform/Serial.h"
#include "wire/Settings_file.h"

#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

using namespace clitest;
using namespace std::chrono_literals;

namespace {

// Runs the commands in-process against a simulated drive and checks three things against each
// other: the exit status, the text on both streams and the lines the drive received. Misbehaviour
// comes from the drive's fault options or from a responder, where nullopt leaves a line to the
// simulator and an empty string means silence. Stop_requested is asked during a run, so tests use
// it both to stop at a chosen point and to act on the drive in mid-run. Tests that share one drive
// between cases reset its recording first, and files live in a temporary folder that goes with the
// test.
std::string tempPath(const QTemporaryDir& dir, const char* name) {
    return dir.filePath(name).toStdString();
}

// Puts the simulator's parameters into the form the settings file is parsed to, so that a drive
// and a file can be compared field by field. A parameter added to one side has to be added here,
// or the comparisons miss it.
TSettings tuningOf(const sim::Parameters& p) {
    TSettings s;
    s.Threshold = p.tr;
    s.Correction_speed = p.lp;
    s.Current_code = p.cu;
    s.Idle_code = p.id;
    s.Error_limit = p.el;
    s.Time_allowed = p.tl;
    s.Config_bits = p.flags;
    return s;
}

} // namespace

TEST(Cli, HelpAndVersionForTheProgramAndEveryCommand) {
    const std::vector<std::string> commands = {"ports",   "info", "read",   "diff",    "write",
                                               "monitor", "send", "enable", "disable", "reset",
                                               "burn",    "jog",  "help",   "tune"};
    Result r = runCli({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const std::string& c : commands)
        EXPECT_NE(r.out.find(c), std::string::npos) << c;
    for (const std::string& c : commands) {
        SCOPED_TRACE(c);
        r = runCli({c, "--help"});
        EXPECT_EQ(r.status, 0);
        // Searching backwards from position 0 can match at the very start only, so this is a test
        // for a prefix. The same form is used throughout these tests.
        EXPECT_EQ(r.out.rfind("Usage: tavro-zedi-cli " + c, 0), 0u) << r.out;
        EXPECT_TRUE(r.err.empty());
    }
    r = runCli({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("tavro-zedi-cli (Tavro Zedi) ", 0), 0u) << r.out;
}

TEST(Cli, UsageErrorsExitWithTwoAndTouchNoPort) {
    // A live drive stands behind most of the bad command lines, so that a refusal that came too
    // late would show in its recording.
    sim::Drive drive(fastDrive());
    const std::string dev = drive.devicePath();
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    // The near misses matter most: "5O" ends in a letter, while "0x2" and ".5e1" are numbers to
    // the C library's strtod but are refused here. A LINE with a carriage return inside would
    // reach the drive as two commands.
    expectUsageRefusals({
        {{}, "no command given"},
        {{"frobnicate"}, "unknown command \"frobnicate\""},
        {{"read"}, "--port DEV is required"},
        {{"read", "--port", dev, "--speed", "3"}, "unknown option --speed for read"},
        {{"read", "--port"}, "--port needs a value"},
        {{"read", "--port", dev, "extra"}, "read takes no argument \"extra\""},
        {{"diff", "--port", dev}, "diff takes one FILE"},
        {{"monitor", "--port", dev, "--interval", "20"},
         "--interval takes a whole number from 30 to 80"},
        {{"monitor", "--port", dev, "--interval", "5O"}, "--interval takes a whole number"},
        {{"monitor", "--port", dev, "--for", "0"}, "--for takes a number of seconds above 0"},
        {{"monitor", "--port", dev, "--for", "-1"}, "--for takes a number of seconds above 0"},
        {{"monitor", "--port", dev, "--for", "0x2"}, "--for takes a number of seconds above 0"},
        {{"monitor", "--port", dev, "--for", ".5e1"}, "--for takes a number of seconds above 0"},
        {{"monitor", "--port", dev, "--for", "1.2.3"}, "--for takes a number of seconds above 0"},
        {{"monitor", "--port", dev, "--for", "."}, "--for takes a number of seconds above 0"},
        {{"monitor", "--port", dev, "--csv", folder}, "cannot record to " + folder + ": a folder"},
        {{"send", "--port", dev, "v\n\rD"}, "LINE holds a control character"},
        {{"send", "--port", dev, "v", "--wait", "99999"},
         "--wait takes a whole number from 0 to 60000"},
        {{"jog", "--port", dev, "sideways"}, "jog takes forward or reverse"},
        {{"write", "--port", dev, folder + "/missing.txt"},
         "cannot read " + folder + "/missing.txt: no such file"},
    });
    EXPECT_TRUE(drive.recording().received.empty())
        << sim::visible(drive.recording().receivedBytes());
}

TEST(CliEndToEnd, ReadThenWriteBurnGivesASecondDriveTheFirstsTuning) {
    sim::Options first = fastDrive();
    // The idle code of 3 differs from the 2 the second drive starts with. The write below depends
    // on that difference.
    first.params = {25, 300, 6, 3, 50, 500, "00011101"};
    sim::Drive a(first);
    sim::Drive b(fastDrive());
    QTemporaryDir dir;
    const std::string file = tempPath(dir, "tuning.txt");

    Result r = runCli({"read", "--port", a.devicePath(), "-o", file}, quick());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.empty());
    TSettings kept;
    TSettings_error error;
    // Stops the test on failure, since the settings parsed here are compared next and mean nothing
    // otherwise.
    ASSERT_TRUE(Parse_settings(readAll(file), kept, error)) << error.Reason;
    EXPECT_EQ(kept, tuningOf(first.params));
    EXPECT_NE(readAll(file).find("# Firmware: Dunex Firmware 2.10 sim\n"), std::string::npos);

    r = runCli({"diff", "--port", b.devicePath(), file}, quick());
    // A difference has an exit status of its own, so a script can tell it from a failure. In the
    // row below the drive's value comes first and the file's second: 10 in the drive, 25 in the
    // file.
    EXPECT_EQ(r.status, cli::Exit_differs) << r.err;
    EXPECT_NE(r.out.find("threshold                         10          25  differs"),
              std::string::npos)
        << r.out;

    // The idle code has no set command: the drive keeps its own, and says so.
    r = runCli({"write", "--port", b.devicePath(), file, "--burn"}, quick());
    // The write went through and was stored, yet the run must not report plain success while one
    // value of the file is not in the drive.
    EXPECT_EQ(r.status, cli::Exit_differs) << r.err;
    EXPECT_NE(r.err.find("idle_code 2 (the file's is 3)"), std::string::npos) << r.err;
    // Everything from the file except the idle code, which stays at the second drive's own 2. Both
    // the working values and the stored ones must match this.
    sim::Parameters expected = first.params;
    expected.id = 2;
    EXPECT_EQ(b.state().params, expected);
    EXPECT_EQ(b.state().stored, expected); // burnt

    b.setParameters(first.params, true); // what a drive set by hand would hold
    // With the idle code now 3 as well, nothing is left to differ: the diff and the repeated write
    // both end with 0.
    r = runCli({"diff", "--port", b.devicePath(), file}, quick());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("differs"), std::string::npos) << r.out;
    r = runCli({"write", "--port", b.devicePath(), file}, quick());
    EXPECT_EQ(r.status, 0) << r.err;

    // To standard output it is the same file.
    r = runCli({"read", "--port", a.devicePath()}, quick());
    EXPECT_EQ(r.status, 0);
    ASSERT_TRUE(Parse_settings(r.out, kept, error)) << error.Reason;
    EXPECT_EQ(kept, tuningOf(first.params));
}

TEST(CliEndToEnd, DryRunNamesEachLineOfTheWriteAndSendsNoneOfThem) {
    sim::Drive drive(fastDrive());
    QTemporaryDir dir;
    const std::string file = tempPath(dir, "tuning.txt");
    // Starts from the simulator's defaults and changes three values, so the listing has to name
    // these three with the old and the new value of each.
    TSettings wanted = tuningOf(sim::Parameters{});
    wanted.Threshold = 25;
    wanted.Time_allowed = 900;
    wanted.Config_bits = "00010001";
    writeAll(file, Format_settings(wanted, {}));
    const Result r =
        runCli({"write", "--port", drive.devicePath(), file, "--burn", "--dry-run"}, quick());
    EXPECT_EQ(r.status, 0) << r.err;
    // The order is part of what is checked: the empty line, the changed values, the flags after
    // them, and the store last, which is there because of --burn.
    EXPECT_EQ(r.out, "empty line (an update begins with it)\n"
                     "threshold 10 -> 25: t25\n"
                     "time_allowed_ms 400 -> 900: q900\n"
                     "flags 00101001 -> 00010001: #[00010001\n"
                     "store: s\n");
    // The connect and the read only.
    EXPECT_EQ(drive.recording().framedLines(),
              (std::vector<std::string>{" \n\r", " \n\r", "v\n\r", "1\n\r"}));
    EXPECT_EQ(drive.state().params, sim::Parameters{});
}

TEST(CliEndToEnd, InfoSendAndTheActionsSendWhatTheWindowsButtonsSend) {
    sim::Drive drive(fastDrive());
    const std::string dev = drive.devicePath();
    Result r = runCli({"info", "--port", dev}, quick());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "FW:2.10 sim\n");

    // One drive serves the cases in turn. Disable comes before enable, so the check that the drive
    // is enabled sees a real change and not just the state it started in.
    const struct {
        std::vector<std::string> args;
        const char* line; // the last line the drive got
        const char* out;
    } cases[] = {
        {{"disable"}, "D\n\r", ">\n"},
        {{"enable"}, "E\n\r", ">\n"},
        {{"reset"}, "x\n\r", ">\n"},
        {{"burn"}, "s\n\r", ">\n"},
        {{"jog", "forward"}, "F\n\r", ">\n"},
        {{"jog", "reverse"}, "B\n\r", ">\n"},
        {{"send", "v"}, "v\n\r", "FW:2.10 sim\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        drive.resetRecording();
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--port", dev});
        r = runCli(args, quick());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        const auto lines = drive.recording().framedLines();
        // Two wake lines and the version query of the connect, then the command's own line. For
        // send v the query therefore appears twice, once from the connect and once as the command.
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines.back(), c.line);
        if (c.args[0] == "disable") {
            EXPECT_FALSE(drive.state().enabled);
        }
        if (c.args[0] == "enable") {
            EXPECT_TRUE(drive.state().enabled);
        }
    }
}

TEST(CliErrors, EachFailureHasItsStatusAndSaysWhat) {
    QTemporaryDir dir;
    const std::string badFile = tempPath(dir, "bad.txt");
    std::string text = Format_settings(TSettings{25, 300, 6, 3, 50, 500, "00011101"}, {});
    // The text replaced is 14 characters long, "threshold = 25", and the new value 250 is one the
    // file's parser refuses. The run must fail on the file alone, before the drive gets a byte.
    text.replace(text.find("threshold = 25"), 14, "threshold = 250");
    writeAll(badFile, text);
    const int badLine =
        1 + int(std::count(text.begin(), text.begin() + text.find("threshold"), '\n'));

    const std::string refusedFile = tempPath(dir, "refused.txt");
    writeAll(refusedFile, Format_settings(TSettings{10, 400, 4, 2, 20000, 400, "00101001"}, {}));

    // The way the drive or its port misbehaves in a case. With none the simulator stays as it is,
    // and the fault lies in the command line: a port that does not exist or a bad file.
    enum class Setup { none, silent, noDump, shortDump, badPrefix, busy };
    const struct {
        const char* name;
        Setup setup;
        std::vector<std::string> args; // --port DEV added
        int status;
        std::string message;
        // Set where the run has to fail before anything is sent. The other cases do reach the
        // drive, and fail on what it answers or leaves out.
        bool driveGetsNothing;
    } cases[] = {
        {"NoSuchPort",
         Setup::none,
         {"info"},
         cli::Exit_port,
         "cannot open /nonexistent/tty: No such file or directory",
         true},
        {"BusyPort",
         Setup::busy,
         {"read"},
         cli::Exit_port,
         "The port is in use by another program, or already open in this one.",
         true},
        {"SilentDriveInfo",
         Setup::silent,
         {"info"},
         cli::Exit_drive,
         "the drive did not answer the version query (\"v\")",
         false},
        {"SilentDriveRead",
         Setup::noDump,
         {"read"},
         cli::Exit_drive,
         "the drive did not answer the parameter dump request (\"1\")",
         false},
        {"DumpCutShortRead",
         Setup::shortDump,
         {"read"},
         cli::Exit_drive,
         "the drive's parameter dump ended after 5 of 10 lines",
         false},
        {"DumpWrongPrefix",
         Setup::badPrefix,
         {"read"},
         cli::Exit_drive,
         "dump line 2 \"CE0\": expected the following error (ce)",
         false},
        {"BadFile",
         Setup::none,
         {"write", badFile},
         cli::Exit_usage,
         badFile + ":" + std::to_string(badLine) + ": \"threshold\"",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Options o = fastDrive();
        if (c.setup == Setup::badPrefix) o.faults.dumpBadPrefix = true;
        sim::Drive drive(o);
        if (c.setup == Setup::silent)
            drive.setResponder([](const std::string&) { return std::string(); });
        // Silence on the dump request alone: the wake lines and the version query are still
        // answered, so the run gets past the connect and fails where the case wants it to.
        if (c.setup == Setup::noDump)
            drive.setResponder([](const std::string& line) -> std::optional<std::string> {
                if (line == "1") return std::string();
                return std::nullopt;
            });
        if (c.setup == Setup::shortDump)
            drive.setResponder([](const std::string& line) -> std::optional<std::string> {
                if (line != "1") return std::nullopt;
                // Five lines, the two headings and three values, and then nothing more. This is
                // the 5 of 10 in the expected message.
                return std::string("TZ-SIM parameters\rconfig dump\rce0\rtr10\rlp400\r");
            });
        // Declared outside the condition so that the port stays held until the run is over.
        std::unique_ptr<platform::Serial> holder;
        if (c.setup == Setup::busy) holder = platform::Serial::open(drive.devicePath());
        std::vector<std::string> args = c.args;
        // Chosen by name and not by setup, because the bad file case also has no setup but needs a
        // port that exists: its failure has to come from the file.
        const std::string port =
            std::string(c.name) == "NoSuchPort" ? "/nonexistent/tty" : drive.devicePath();
        // Goes in right after the command word, ahead of the command's own arguments.
        args.insert(args.begin() + 1, {"--port", port});
        const Result r = runCli(args, quick());
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("terminate"), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
        if (c.driveGetsNothing) {
            EXPECT_TRUE(drive.recording().received.empty());
        }
    }
}

TEST(CliMonitor, At30MsTheRecordsComeAtTheLineBoundIntoANamedFile) {
    // Default options instead of fastDrive(), and no quick() below: this test is about real line
    // speed and real ticks, which the shortened ones would hide.
    sim::Options paced;
    paced.noise = 0;
    sim::Drive drive(paced);
    QTemporaryDir dir;
    const std::string file = tempPath(dir, "log.csv");
    const auto started = sim::Clock::now();
    const Result r = runCli(
        {"monitor", "--port", drive.devicePath(), "--interval", "30", "--for", "3", "--csv", file});
    const double seconds = std::chrono::duration<double>(sim::Clock::now() - started).count();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.empty());
    // The notes starting with "# " are left out here, so the first line is the column header and
    // the rest are records.
    const auto lines = rowsOf(readAll(file));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "time,ms,encoder,step,current,step_filtered,encoder_filtered,"
                        "following_error,voltage");
    // Before them, what they were made with, as the drive's dump says.
    const std::string text = readAll(file);
    EXPECT_EQ(text.rfind("# Tavro Zedi recording\n# port," + drive.devicePath() + "\n", 0), 0u)
        << text.substr(0, 200);
    EXPECT_NE(text.find("\n# setting,correction_speed,400,read\n"), std::string::npos);
    EXPECT_NE(text.find("\n# setting,closed_loop_off,0,read\n"), std::string::npos);
    // One line less for the header. The program's own count must agree with the rows found in the
    // file.
    const size_t records = lines.size() - 1;
    EXPECT_NE(r.err.find("monitor: " + std::to_string(records) + " records, 0 polls given up"),
              std::string::npos)
        << r.err;
    // A record is 26 bytes, some 27 ms at 9600 baud: at 30 ms a poll can go
    // out every other tick at least, 16.67 a second. The run lasted 3 s after
    // the 2.2 s of the connect; the first poll waits five ticks. Generous:
    // two busy cores may delay a tick now and then.
    EXPECT_LE(seconds, 60.0);
    // Works out at about 38 records: 16.67 a second over 2.85 s is some 47, and four fifths of
    // that are asked for. The 0.15 s are the five ticks of 30 ms before the first poll.
    EXPECT_GE(double(records), 0.8 * 16.67 * (3.0 - 0.15)) << records;
    struct stat info {};
    EXPECT_NE(::stat((file + ".partial").c_str(), &info), 0); // renamed at the end
}

TEST(CliMonitor, AStopEndsItCleanlyAndAVanishedPortKeepsTheRows) {
    for (const bool hangUp : {false, true}) {
        SCOPED_TRACE(hangUp ? "hang-up" : "stop");
        sim::Drive drive(fastDrive());
        QTemporaryDir dir;
        const std::string file = tempPath(dir, "log.csv");
        cli::Run_options o = quick();
        bool installed = false, hungUp = false;
        o.Install_stop_handler = [&] { installed = true; };
        // Waits for eight records and then either asks for the stop or pulls the port away. In the
        // second case it goes on returning false, so that the run ends through the lost port and
        // not through a stop; the flag keeps the hang-up to one.
        o.Stop_requested = [&] {
            if (drive.state().recordsSent < 8) return false;
            if (!hangUp) return true;
            if (!hungUp) drive.hangUp();
            hungUp = true;
            return false;
        };
        const Result r = runCli({"monitor", "--port", drive.devicePath(), "--csv", file}, o);
        EXPECT_TRUE(installed);
        // Being stopped is an ordinary end for a monitor that is already recording, hence 0 and
        // not the status of a stopped command. A lost port is a failure, even though its rows are
        // kept.
        EXPECT_EQ(r.status, hangUp ? cli::Exit_port : 0) << r.err;
        const char* said = hangUp ? "has vanished" : " polls given up (stopped)";
        EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
        const auto lines = csvLines(readAll(file));
        EXPECT_GE(lines.size(), 1u + 7u);
        struct stat info {};
        // Also after a lost port the recording is moved to its final name, with no partial file
        // left beside it.
        EXPECT_NE(::stat((file + ".partial").c_str(), &info), 0);
    }
}

TEST(CliOutput, AFullDiskOrAReaderGoneIsAFailureOfItsOwn) {
    sim::Drive drive(fastDrive());
    const std::string dev = drive.devicePath();
    QTemporaryDir dir;
    const std::string file = tempPath(dir, "tuning.txt");
    writeAll(file, Format_settings(tuningOf(sim::Parameters{}), {}));
    // Each of these is run against both kinds of failure. The help text is among them because it
    // needs no port, and its output can fail all the same.
    const std::vector<std::vector<std::string>> commands = {
        {"info", "--port", dev},
        {"read", "--port", dev},
        {"diff", "--port", dev, file},
        {"send", "--port", dev, "v", "--wait", "300"},
        {"enable", "--port", dev},
        {"monitor", "--port", dev, "--for", "600"},
        {"--help"},
    };
    // The stream refuses bytes in the same way in both cases. What tells them apart is the reason
    // handed to the run through Why_output_failed, and that decides the status and the message.
    const struct {
        const char* name;
        bool readerGone;
        const char* reason;
        int status;
        std::string message;
    } failures[] = {
        {"FullDisk", false, "No space left on device", cli::Exit_usage,
         "cannot write standard output: No space left on device"},
        {"ReaderGone", true, "Broken pipe", cli::Exit_output_closed,
         "standard output was closed by its reader (Broken pipe): what it got is cut short"},
    };
    for (const auto& f : failures) {
        for (const auto& args : commands) {
            SCOPED_TRACE(std::string(f.name) + " " + args[0]);
            drive.resetRecording();
            // Some bytes go, then none: a monitor run must end there, not after --for.
            RefusingBuffer buffer(1);
            std::ostream out(&buffer);
            cli::Run_options o = quick();
            // A safety bound for a monitor that does not notice its dead output: it ends after 500
            // polls and then fails the check below, instead of running for 600 s.
            o.Stop_requested = [&] { return drive.state().pollsReceived > 500; };
            platform::Output_failure why;
            why.reader_gone = f.readerGone;
            why.reason = f.reason;
            const Result r = runCliTo(out, args, o, why);
            EXPECT_EQ(r.status, f.status) << r.err;
            EXPECT_NE(r.err.find("tavro-zedi-cli: " + f.message), std::string::npos) << r.err;
            if (args[0] == "monitor") {
                // Allows for a few polls already under way when the first write fails, but not for
                // a run that carries on polling.
                EXPECT_LT(drive.state().pollsReceived, 20u) << r.err;
                EXPECT_NE(r.err.find("polls given up"), std::string::npos) << r.err;
            }
        }
    }
}

TEST(CliMonitor, ARunThatRecordsNothingLeavesAnOlderFileByteForByte) {
    enum class Setup { none, busy, noVersion, silent, babbling, stopInConnect, answers };
    // A recording that gets no row must leave the older file alone, whether it fails at the port,
    // in the connect or while polling. The last case is the counterpart: a drive that answers does
    // replace the file.
    const struct {
        const char* name;
        Setup setup;
        int status;
        std::string message;
    } cases[] = {
        {"NoSuchPort", Setup::none, cli::Exit_port, "cannot open /nonexistent/tty"},
        {"PortInUse", Setup::busy, cli::Exit_port, "in use by another program"},
        {"StoppedDuringTheConnect", Setup::stopInConnect, cli::Exit_stopped,
         "stopped; sent before the stop: a wake line"},
        {"NoVersionReply", Setup::noVersion, cli::Exit_drive,
         "the drive did not answer the version query (\"v\")"},
        {"SilentDrive", Setup::silent, cli::Exit_drive, "the drive sent no monitor record: "},
        {"BabblingDrive", Setup::babbling, cli::Exit_drive, "the drive sent no monitor record: "},
        {"DriveAnswers", Setup::answers, cli::Exit_ok, "records, 0 polls given up"},
    };
    const std::string older = "time,ms,encoder\nyesterday's rows\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Drive drive(fastDrive());
        if (c.setup == Setup::noVersion)
            drive.setResponder([](const std::string& line) -> std::optional<std::string> {
                if (line == "v") return std::string();
                return std::nullopt;
            });
        // Both kinds of drive answer the connect as usual and go wrong on the poll "m" alone.
        // Bytes that form no record must be treated like silence: they may not start a recording.
        if (c.setup == Setup::silent || c.setup == Setup::babbling) {
            const bool babble = c.setup == Setup::babbling;
            drive.setResponder([babble](const std::string& line) -> std::optional<std::string> {
                if (line != "m") return std::nullopt; // a drive that connects
                return babble ? std::string("\x55\xaa\xfe garbage at the wrong baud\r")
                              : std::string();
            });
        }
        std::unique_ptr<platform::Serial> holder;
        if (c.setup == Setup::busy) holder = platform::Serial::open(drive.devicePath());
        QTemporaryDir dir;
        const std::string file = tempPath(dir, "old.csv");
        writeAll(file, older);
        cli::Run_options o = quick();
        // Asks for a stop in one case only, as soon as the drive has the first wake line. The
        // drive is new in each case, so its count starts from 0.
        o.Stop_requested = [&] {
            return c.setup == Setup::stopInConnect && drive.state().linesReceived >= 1;
        };
        const std::string port = c.setup == Setup::none ? "/nonexistent/tty" : drive.devicePath();
        // The 1.5 s are what ends the run with a drive that sends no record, and they leave enough
        // time for records from one that does.
        const Result r = runCli({"monitor", "--port", port, "--for", "1.5", "--csv", file}, o);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        struct stat info {};
        // Checked in each case, since a partial file could be left by a failure at any of these
        // stages.
        EXPECT_NE(::stat((file + ".partial").c_str(), &info), 0) << "a .partial file is left";
        if (c.setup == Setup::answers) {
            const auto lines = rowsOf(readAll(file));
            // The header and at least one record. Reading lines[0] needs the file to be non-empty,
            // so the test stops here if it is not.
            ASSERT_GE(lines.size(), 2u);
            EXPECT_EQ(lines[0].rfind("time,ms,encoder,step,", 0), 0u);
        } else {
            EXPECT_EQ(readAll(file), older);
            EXPECT_NE(r.err.find(file + ": nothing was recorded; " + file + " is as it was"),
                      std::string::npos)
                << r.err;
        }
    }
}

// The message of a stopped run names what the drive got, whenever the stop
// came: the list is made from the drive's own recording.
TEST(CliStop, AStoppedCommandSaysWhatItHadSentAndLeavesThePortFree) {
    sim::Drive drive(fastDrive());
    const std::string dev = drive.devicePath();
    QTemporaryDir dir;
    const std::string file = tempPath(dir, "tuning.txt");
    TSettings wanted = tuningOf(sim::Parameters{});
    wanted.Threshold = 25;
    writeAll(file, Format_settings(wanted, {}));
    // Turns a received line into the words the message uses for it. Lines that are not part of the
    // connect or the dump, such as "D" or "E", stand for themselves.
    auto named = [](const std::string& text) -> std::string {
        if (text == " ") return "a wake line";
        if (text == "v") return "the version query (v)";
        if (text == "1") return "the dump request (1)";
        if (text.empty()) return "the empty line";
        return text;
    };
    // The counts follow the order of the lines: two wake lines, the version query, then the
    // command's own. So 1 stops info in its connect, 4 stops read after the dump request, and 4
    // stops send after "D" itself went out.
    const struct {
        std::vector<std::string> args; // --port DEV added
        std::size_t stopAfter;         // lines the drive has received
    } cases[] = {
        {{"info"}, 1},       {{"read"}, 4},
        {{"diff", file}, 3}, {{"send", "D", "--wait", "60000"}, 4},
        {{"enable"}, 3},     {{"write", file, "--burn"}, 5}, // the update's empty line
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        drive.resetRecording();
        // The drive is shared by all the cases, so the stop is measured from the count at the
        // start of each one.
        const std::size_t before = drive.state().linesReceived;
        cli::Run_options o; // the window's ticks: a stop is seen long before the next line
        bool installed = false;
        o.Install_stop_handler = [&] { installed = true; };
        o.Stop_requested = [&] { return drive.state().linesReceived >= before + c.stopAfter; };
        std::vector<std::string> args = c.args;
        args.insert(args.begin() + 1, {"--port", dev});
        const Result r = runCli(args, o);
        EXPECT_TRUE(installed);
        EXPECT_EQ(r.status, cli::Exit_stopped) << r.err;
        // Taken after the run and used to build the expected message. One more line may have gone
        // out before the stop was seen, so a fixed text would fail now and then.
        std::vector<std::string> got;
        for (const sim::ReceivedLine& line : drive.recording().lines)
            got.push_back(line.text);
        EXPECT_GE(got.size(), c.stopAfter);
        std::string message;
        if (c.args[0] == "write") {
            // The update's own account: which values went out, nothing stored.
            std::string sent, notSent;
            // The two values this file makes the write send, in their order. The flags line is
            // part of it although the file's flags are the drive's own.
            for (const std::string line : {"t25", "#[00101001"}) {
                std::string& list =
                    std::find(got.begin(), got.end(), line) != got.end() ? sent : notSent;
                list += (list.empty() ? "" : ", ") + line;
            }
            message = "stopped; " + (sent.empty() ? "no value was sent" : "sent: " + sent) +
                      (notSent.empty() ? "" : "; not sent: " + notSent) + "; nothing was stored";
            // Whatever was sent before the stop, the store command may not be among it.
            EXPECT_EQ(std::find(got.begin(), got.end(), "s"), got.end());
        } else {
            // Names the lines in the order they arrived. Info stopped after one line gives "a wake
            // line", followed by the remark that only queries were sent; one "D" or "E" among the
            // lines takes that remark away.
            message = "stopped; sent before the stop: ";
            bool queries = true;
            for (std::size_t k = 0; k < got.size(); ++k) {
                message += (k ? ", " : "") + named(got[k]);
                queries = queries && (got[k] == " " || got[k] == "v" || got[k] == "1");
            }
            if (queries) message += " (queries only: nothing in the drive was changed)";
        }
        EXPECT_NE(r.err.find("tavro-zedi-cli: " + message + "\n"), std::string::npos) << r.err;
        // Opening throws if the stopped run still holds the port. The port opened here is a
        // temporary and is released at once for the next case.
        EXPECT_NO_THROW(platform::Serial::open(dev)); // closed on the way out
    }
    // Checked once for all six runs, including the write with --burn: the stored values are still
    // the defaults.
    EXPECT_EQ(drive.state().stored, sim::Parameters{});
}

TEST(CliOutput, TheDrivesBytesReachTheTerminalEscaped) {
    // An 8-bit CSI (0x9b) and other bytes 128-255 would act on a terminal.
    sim::Drive drive(fastDrive());
    drive.setResponder([](const std::string& line) -> std::optional<std::string> {
        // The string literals are split after the hex escape because it would otherwise take the
        // following digit 2 as part of itself. The same goes for the 0 in the dump line below.
        if (line == "v")
            return std::string("FW:\x9b"
                               "2J\xff sim\r");
        // A backslash sent by the drive comes out doubled. Otherwise the four characters "\xe9"
        // sent as plain text would look the same as the one byte 0xe9 escaped.
        if (line == "E") return std::string("ok \\ \xe9t\xe9\r");
        if (line == "1")
            return std::string("TZ-SIM parameters\rconfig dump\rce\x9b"
                               "0\r");
        return std::nullopt;
    });
    const std::string dev = drive.devicePath();
    // Covers both ways to the terminal: answers printed on standard output, and a bad dump line
    // quoted in an error message.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {{"info", "--port", dev}, 0, "FW:\\x9b2J\\xff sim\n", ""},
        {{"send", "--port", dev, "v", "--wait", "300"}, 0, "FW:\\x9b2J\\xff sim\n", ""},
        {{"enable", "--port", dev}, 0, "ok \\\\ \\xe9t\\xe9\n", ""},
        {{"read", "--port", dev}, cli::Exit_drive, "", "dump line 2 \"ce\\x9b0\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const Result r = runCli(c.args, quick());
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // The cast matters where char is signed: byte 0x9b would be negative there and pass as
        // less than 128.
        for (const std::string& text : {r.out, r.err})
            for (const char ch : text)
                EXPECT_LT(static_cast<unsigned char>(ch), 128u) << sim::visible(text);
    }
}

TEST(CliMonitor, ARecordingRemovedMeanwhileSaysItsReasonOnce) {
    sim::Drive drive(fastDrive());
    QTemporaryDir dir;
    const std::string file = tempPath(dir, "log.csv");
    cli::Run_options o = quick();
    bool removed = false;
    // Deletes the partial file under the running recording once three records were sent. It tries
    // again on later calls until the deletion succeeds, because the file may not be there yet.
    o.Stop_requested = [&] {
        if (!removed && drive.state().recordsSent >= 3)
            removed = ::unlink((file + ".partial").c_str()) == 0;
        return drive.state().pollsReceived > 500; // a bound, never reached
    };
    const Result r = runCli({"monitor", "--port", drive.devicePath(), "--csv", file}, o);
    EXPECT_TRUE(removed);
    // The same status as for other files that cannot be written; the drive and its port did
    // nothing wrong.
    EXPECT_EQ(r.status, cli::Exit_usage) << r.err;
    const std::string reason = "the file was removed";
    // The first place is kept so that the search below can start just behind it. A second find
    // there would mean that the reason was told twice.
    const size_t first = r.err.find(reason);
    ASSERT_NE(first, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(reason, first + 1), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("cannot write " + file + ": the file was removed; no row was kept"),
              std::string::npos)
        << r.err;
}

TEST(CliProgress, WithoutEscapeCodesTheLineIsWipedWithBlanks) {
    sim::Drive drive(fastDrive());
    // The same run with both ways of clearing the progress line: the erase sequence of a terminal,
    // or blanks written over the old text where such sequences are not understood.
    for (const bool escapes : {true, false}) {
        SCOPED_TRACE(escapes ? "escapes" : "blanks");
        cli::Run_options o = quick();
        o.Progress = true;
        o.Progress_escapes = escapes;
        const Result r = runCli({"read", "--port", drive.devicePath()}, o);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string first = "\rConnecting to " + drive.devicePath() + "...";
        EXPECT_EQ(r.err.rfind(first, 0), 0u) << sim::visible(r.err);
        if (escapes) {
            EXPECT_NE(r.err.find("\x1b[K"), std::string::npos) << sim::visible(r.err);
        } else {
            EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << sim::visible(r.err);
            // The shorter text covers the longer one's end, and the end wipes the line.
            const std::string second = "\rReading parameters...";
            // Both texts begin with a carriage return, so the difference in size is exactly the
            // number of columns to cover. With the port /dev/pts/5 the texts are 28 and 22
            // characters long, which makes 6 blanks.
            EXPECT_NE(r.err.find(second + std::string(first.size() - second.size(), ' ')),
                      std::string::npos)
                << sim::visible(r.err);
            // One blank for each visible character, hence the 1 taken off for the carriage return.
            // The last one puts the cursor back at the start of the line, ready for whatever is
            // printed next.
            const std::string wipe = "\r" + std::string(second.size() - 1, ' ') + "\r";
            EXPECT_TRUE(r.err.ends_with(wipe)) << sim::visible(r.err);
        }
    }
}

TEST(CliMonitor, AnUnansweredPollIsGivenUpOnTheFifthTick) {
    // Every third poll goes unanswered; the next poll goes out five poll
    // ticks after it. Ticks lie on a fixed grid, so a gap rounds to a whole
    // number of them; the median of several is robust to a line the drive
    // read late on a busy machine, which moves one gap either way.
    sim::Options options = fastDrive();
    options.faults.dropPollEvery = 3;
    sim::Drive drive(options);
    cli::Run_options o = quick();
    // Stops after 24 polls, which gives seven gaps to measure: the unanswered polls 3, 6 and so on
    // up to 21 each have a successor, while the 24th may have none.
    o.Stop_requested = [&] { return drive.state().pollsReceived >= 24; };
    const Result r = runCli({"monitor", "--port", drive.devicePath(), "--interval", "50"}, o);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<sim::Clock::time_point> polls;
    // Keeps the arrival times of the polls alone. The lines of the connect are in the same
    // recording and would shift the counting by threes.
    for (const sim::ReceivedLine& line : drive.recording().lines)
        if (line.text == "m") polls.push_back(line.at);
    ASSERT_GE(polls.size(), 24u);
    std::vector<long> gaps;                            // in poll ticks
    // The index counts from 0, so 2 is the third poll. The bound on k + 1 leaves out an unanswered
    // poll that has no next one to measure to.
    for (size_t k = 2; k + 1 < polls.size(); k += 3) { // polls 3, 6, 9, ... go unanswered
        // Divided by the poll interval of 50 ms: a gap of 0.25 s gives 5 ticks. Rounding then
        // absorbs small delays in when the drive read a line.
        const double ticks = std::chrono::duration<double>(polls[k + 1] - polls[k]).count() / 0.05;
        gaps.push_back(std::lround(ticks));
    }
    const long dropped = long(gaps.size());
    EXPECT_GE(dropped, 7);
    // Puts the median in its place without sorting the rest; with seven gaps that is index 3. One
    // or two gaps that came out as 4 or 6 do not move it.
    std::nth_element(gaps.begin(), gaps.begin() + dropped / 2, gaps.end());
    EXPECT_EQ(gaps[size_t(dropped / 2)], 5);
    // The last one may have been given up before the stop was seen.
    EXPECT_TRUE(
        r.err.find(" records, " + std::to_string(dropped) + " polls") != std::string::npos ||
        r.err.find(" records, " + std::to_string(dropped + 1) + " polls") != std::string::npos)
        << r.err;
}

namespace {

// A file for a drive with the default tuning that changes the threshold to
// 55, the time allowed to 500, and the error limit and the flags as given (the
// drive's range for the error limit is 1-9999).
struct WriteFixture {
    // The error limit is not checked here, so a test can write a file that parses well and is then
    // refused by the drive, as 20000 is.
    explicit WriteFixture(int32_t errorLimit, const std::string& flags = "00011101") {
        TSettings wanted = tuningOf(sim::Parameters{});
        wanted.Threshold = 55;
        wanted.Error_limit = errorLimit;
        wanted.Time_allowed = 500;
        wanted.Config_bits = flags;
        writeAll(file, Format_settings(wanted, {}));
    }
    // The lines as bare text, without the line ending that framedLines() shows, so they can be
    // compared with "t55" or "s" directly.
    std::vector<std::string> received(const sim::Drive& drive) const {
        std::vector<std::string> lines;
        for (const sim::ReceivedLine& line : drive.recording().lines)
            lines.push_back(line.text);
        return lines;
    }
    // Must stay ahead of the file name, which is made from it: members are initialised in the
    // order they are declared. The folder lives as long as the fixture and takes the file with it.
    QTemporaryDir dir;
    const std::string file = dir.filePath("tuning.txt").toStdString();
};

// Compares whole lines, so looking for the store command "s" is not satisfied by a longer line
// that contains the letter.
bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

} // namespace

TEST(CliWrite, ARefusedValueStopsTheWriteBeforeTheFlagsAndTheStore) {
    // Out of the drive's range of 1-9999. The threshold is sent before the error limit and
    // accepted, so the refusal falls in the middle of the update.
    WriteFixture f(20000);
    sim::Drive drive(fastDrive());
    const Result r = runCli({"write", "--port", drive.devicePath(), f.file, "--burn"}, quick());
    EXPECT_EQ(r.status, cli::Exit_drive) << r.err;
    EXPECT_NE(r.err.find("tavro-zedi-cli: the drive refused error_limit = 20000 (\"?range "
                         "1-9999\"); sent: t55, e20000; not sent: q500, #[00011101; nothing "
                         "was stored"),
              std::string::npos)
        << r.err;
    // What comes after the refused value in the update must not have gone out: the time allowed,
    // the flags and the store.
    const auto lines = f.received(drive);
    EXPECT_FALSE(has(lines, "q500"));
    EXPECT_FALSE(has(lines, "#[00011101"));
    EXPECT_FALSE(has(lines, "s"));
    EXPECT_EQ(drive.state().stored, sim::Parameters{}); // threshold 10 still kept
}

// The drive is read back before the store: what it does not hold exactly as
// the file says is never stored, however it answered.
TEST(CliWrite, WhatTheDriveDoesNotHoldIsNeverStored) {
    // Three drives whose replies do not tell the truth about what they hold. Two confirm a value
    // they did not take as sent, the third takes all of them without a word.
    enum class Drive { digitLost, ignoresOne, answersNone };
    const struct {
        const char* name;
        Drive kind;
        int status;
        std::string message;
    } cases[] = {
        {"ADigitLostOnTheLine", Drive::digitLost, cli::Exit_drive,
         "the drive does not hold the written values: threshold 5 (sent 55); nothing was "
         "stored"},
        {"AValueTakenWithoutAWord", Drive::ignoresOne, cli::Exit_drive,
         "the drive does not hold the written values: time_allowed_ms 400 (sent 500); "
         "nothing was stored"},
        {"ADriveThatAnswersNoSetCommand", Drive::answersNone, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This time the error limit is within the range, so no value is refused and the read-back
        // alone decides.
        WriteFixture f(2000);
        sim::Drive drive(fastDrive());
        sim::Drive* d = &drive;
        const Drive kind = c.kind;
        drive.setResponder([d, kind](const std::string& line) -> std::optional<std::string> {
            // The drive takes 5 instead of 55 and confirms it like any other value. Nothing but
            // reading the parameters back can show the difference.
            if (kind == Drive::digitLost && line == "t55") {
                sim::Parameters p = d->state().params;
                p.tr = 5; // "t5" arrived
                d->setParameters(p);
                return std::string(">\r");
            }
            if (kind == Drive::ignoresOne && line == "q500") return std::string(">\r");
            // Applies the set commands as the simulator would, but gives no answer. The prefixes
            // t, e and q are one character long and the flags' "#[" is two, hence the different
            // substr positions.
            if (kind == Drive::answersNone && (line.starts_with("t") || line.starts_with("e") ||
                                               line.starts_with("q") || line.starts_with("#["))) {
                sim::Parameters p = d->state().params;
                if (line[0] == 't') p.tr = std::stoi(line.substr(1));
                if (line[0] == 'e') p.el = std::stoi(line.substr(1));
                if (line[0] == 'q') p.tl = std::stoi(line.substr(1));
                if (line[0] == '#') p.flags = line.substr(2);
                d->setParameters(p);
                return std::string();
            }
            return std::nullopt;
        });
        const Result r = runCli({"write", "--port", drive.devicePath(), f.file, "--burn"}, quick());
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        const auto lines = f.received(drive);
        // The flags go out in all three cases: the values are compared after the whole update was
        // sent, not after each line.
        EXPECT_TRUE(has(lines, "#[00011101"));
        if (c.status == 0) {
            // The store has to be the very last line, after the values were read back. A missing
            // confirmation does not prevent it, as long as the drive holds what the file says.
            EXPECT_EQ(lines.back(), "s");
            EXPECT_EQ(drive.state().stored.tr, 55);
        } else {
            EXPECT_FALSE(has(lines, "s"));
            EXPECT_EQ(drive.state().stored, sim::Parameters{});
        }
    }
}

TEST(CliWrite, AWriteCutShortSaysWhatWentOutAndThatNothingWasStored) {
    for (const bool hangUp : {true, false}) {
        SCOPED_TRACE(hangUp ? "port lost" : "stopped");
        // Error limit and flags are the drive's own, which leaves the threshold and the time
        // allowed as changes. The flags line still belongs to the update, so it is listed among
        // what was not sent.
        WriteFixture f(sim::Parameters{}.el, sim::Parameters{}.flags);
        sim::Options o = fastDrive();
        // Wake lines, version, dump request, empty line, t55: then the line ends.
        if (hangUp) o.faults.hangUpAfterLines = 6;
        sim::Drive drive(o);
        cli::Run_options options; // the window's ticks: the end is seen before the next line
        // Stops at the same sixth line at which the other run loses its port, so both have to give
        // the same account of what went out.
        options.Stop_requested = [&] { return !hangUp && drive.state().linesReceived >= 6; };
        const Result r = runCli({"write", "--port", drive.devicePath(), f.file, "--burn"}, options);
        // The cause decides the status, a lost port or a stop. The account of the values below it
        // is the same for both.
        EXPECT_EQ(r.status, hangUp ? cli::Exit_port : cli::Exit_stopped) << r.err;
        EXPECT_NE(r.err.find("sent: t55; not sent: q500, #[00101001; nothing was stored"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(drive.state().stored, sim::Parameters{});
    }
}

TEST(CliActions, ARefusalFailsTheRunAndSilenceIsTold) {
    // A reply that starts with a question mark is a refusal and fails the run, with the reason on
    // the error stream. Silence is not a failure: the run ends with 0 and says that no
    // confirmation came. In the send case the refusal goes to the error stream and the ">" after
    // it still goes to standard output.
    const struct {
        const char* name;
        std::vector<std::string> args; // --port DEV added
        std::string drivesAnswer;      // to the command's line; empty: silence
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {"BurnRefused",
         {"burn"},
         "?disabled\r",
         cli::Exit_drive,
         "",
         "the drive refused burn (s): \"?disabled\""},
        {"EnableRefused",
         {"enable"},
         "?fault: reset first\r",
         cli::Exit_drive,
         "",
         "the drive refused enable (E): \"?fault: reset first\""},
        {"JogRefused",
         {"jog", "forward"},
         "?disabled\r",
         cli::Exit_drive,
         "",
         "the drive refused jog (F): \"?disabled\""},
        {"SendRefused",
         {"send", "x", "--wait", "300"},
         "?fault: reset first\r>\r",
         cli::Exit_drive,
         ">\n",
         "the drive refused \"x\": \"?fault: reset first\""},
        {"BurnUnconfirmed", {"burn"}, "", 0, "", "the drive did not confirm burn (s)"},
        {"ResetAnswered", {"reset"}, ">\r", 0, ">\n", ""},
        {"SendUnanswered",
         {"send", "D", "--wait", "300"},
         "",
         0,
         "",
         "the drive sent no answer within 300 ms"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Drive drive(fastDrive());
        const std::string answer = c.drivesAnswer;
        drive.setResponder([answer](const std::string& line) -> std::optional<std::string> {
            // The lines of the connect, the empty line and the dump request stay with the
            // simulator. The case's answer therefore meets the command's own line and cannot upset
            // the connect before it.
            if (line == "v" || line.empty() || line == " " || line == "1") return std::nullopt;
            return answer;
        });
        std::vector<std::string> args = c.args;
        args.insert(args.begin() + 1, {"--port", drive.devicePath()});
        const Result r = runCli(args, quick());
        EXPECT_EQ(r.status, c.status) << r.err;
        // Compared whole, so a refusal printed on standard output by mistake would fail here.
        EXPECT_EQ(r.out, c.out);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
}

TEST(CliActions, NoCommandGoesOnWithoutAVersionReply) {
    sim::Drive drive(fastDrive());
    // Silent on the version query alone. The rest would still be answered, so a command that went
    // on regardless would appear to work.
    drive.setResponder([](const std::string& line) -> std::optional<std::string> {
        if (line == "v") return std::string();
        return std::nullopt;
    });
    QTemporaryDir dir;
    const std::string file = tempPath(dir, "tuning.txt");
    writeAll(file, Format_settings(tuningOf(sim::Parameters{}), {}));
    // Includes the commands that move the motor or change what the drive keeps. Without a version
    // reply it is not known that a drive is listening at all, so none of them may send its own
    // line.
    const std::vector<std::vector<std::string>> commands = {
        {"info"},
        {"read"},
        {"diff", file},
        {"write", file, "--burn"},
        {"burn"},
        {"enable"},
        {"disable"},
        {"reset"},
        {"jog", "reverse"},
        {"send", "s"},
        {"monitor", "--for", "1"},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command[0]);
        // One drive serves the whole list, so the count of three lines below holds only if each
        // command starts with an empty recording.
        drive.resetRecording();
        std::vector<std::string> args = command;
        args.insert(args.begin() + 1, {"--port", drive.devicePath()});
        const Result r = runCli(args, quick());
        EXPECT_EQ(r.status, cli::Exit_drive) << r.err;
        EXPECT_NE(r.err.find("the drive did not answer the version query (\"v\")"),
                  std::string::npos)
            << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_EQ(drive.recording().lines.size(), 3u); // the wake lines and the query only
    }
}
