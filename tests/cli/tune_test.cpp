// tavro-zedi-cli tune end to end against the simulated drive through a real pty: the sweep,
// its table and report (which the viewer opens), the old value back however it ends, never
// a store; its usage errors and its question before the axis turns.
#include "cli_support.h"

#include "recording/Recording.h"
#include "tuning/Report.h"
#include "viewer/Window.h"

#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>

using namespace clitest;
using namespace std::chrono_literals;

namespace {

std::vector<std::string> tune(const std::string& dev, std::vector<std::string> more) {
    std::vector<std::string> args = {"tune",      "--port",           dev,
                                     "--setting", "correction_speed", "--values",
                                     "300,450",   "--moves",          "1"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The command lines the drive was sent, without their line ends.
std::vector<std::string> linesSent(sim::Drive& drive) {
    std::vector<std::string> lines;
    for (const sim::ReceivedLine& line : drive.recording().lines)
        lines.push_back(line.text);
    return lines;
}

bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

} // namespace

TEST(CliTune, SweepsPrintsTheTableWritesTheReportAndPutsTheOldValueBack) {
    sim::Drive drive(fastDrive());
    QTemporaryDir dir;
    const std::string report = dir.filePath("run.csv").toStdString();
    const Result r = runCli(tune(drive.devicePath(), {"--yes", "--report", report}), quick());
    ASSERT_EQ(r.status, cli::Exit_ok) << r.err;
    EXPECT_NE(r.out.find("correction_speed  moves"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n300 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n450 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Recommended: correction speed "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("correction speed 400 is back in the drive (read back)"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(drive.state().params.lp, 400);
    EXPECT_EQ(drive.state().stored, drive.state().params);
    const auto sent = linesSent(drive);
    EXPECT_TRUE(has(sent, "l300") && has(sent, "l450") && has(sent, "l400"));
    EXPECT_TRUE(has(sent, "F") && has(sent, "B"));
    EXPECT_FALSE(has(sent, "s")) << "a store went out";
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "1"), 2); // the read, and the read back

    // The report is one recording with every record of both values; the viewer opens it.
    recording::Recording rec;
    recording::Problem problem;
    ASSERT_TRUE(recording::readFile(report, rec, problem)) << problem.reason;
    EXPECT_EQ(rec.unreadable, 0);
    const auto run = tuning::runOf(rec);
    ASSERT_TRUE(run);
    ASSERT_EQ(run->values.size(), 2u);
    EXPECT_EQ(run->values[1].value, 450);
    EXPECT_EQ(run->figures.size(), 3u);
    EXPECT_EQ(recording::analyse(rec, 5).moves.size(), 4u);
    viewer::Window viewer;
    QString error;
    EXPECT_TRUE(viewer.open(QString::fromStdString(report), &error)) << error.toStdString();
    EXPECT_EQ(viewer.figures()[1][1], "4"); // its moves
}

TEST(CliTune, EveryEarlyEndHasItsStatusAndPutsTheOldValueBackWhereThePortAllows) {
    const struct {
        const char* name;
        int status;
        const char* said; // on standard error
        bool restored;
    } cases[] = {
        {"DisabledDrive", cli::Exit_drive, "the drive refused the jog: ?disabled", true},
        {"Stopped", cli::Exit_stopped, "stopped by the operator", true},
        {"PortLost", cli::Exit_drive, "the port was lost", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Drive drive(fastDrive());
        cli::Run_options o = quick();
        const std::string name = c.name;
        if (name == "DisabledDrive") {
            ASSERT_EQ(runCli({"disable", "--port", drive.devicePath()}, o).status, 0);
        }
        bool hungUp = false;
        o.Stop_requested = [&] {
            if (drive.state().recordsSent < 60) return false;
            if (name == "Stopped") return true;
            if (name == "PortLost" && !hungUp) drive.hangUp(), hungUp = true;
            return false;
        };
        const Result r = runCli(tune(drive.devicePath(), {"--yes", "--json"}), o);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_NE(r.out.find("\"recommendation\": null"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.restored ? "\"restored\": true" : "\"restored\": false"),
                  std::string::npos)
            << r.out;
        const auto sent = linesSent(drive);
        EXPECT_FALSE(has(sent, "s"));
        if (c.restored) {
            EXPECT_EQ(drive.state().params.lp, 400);
            EXPECT_TRUE(has(sent, "l400"));
        }
    }
}

TEST(CliTune, AsksBeforeTheAxisTurnsAndRefusesWhatItCannotRun) {
    sim::Drive drive(fastDrive());
    const std::string dev = drive.devicePath();
    expectUsageRefusals({
        {{"tune", "--port", dev, "--values", "300,450", "--yes"}, "--setting NAME is required"},
        {{"tune", "--port", dev, "--setting", "error_limit", "--values", "10,20", "--yes"},
         "--setting takes correction_speed or threshold, not \"error_limit\""},
        {{"tune", "--port", dev, "--setting", "correction_speed", "--yes"},
         "--values V1,V2,... is required"},
        {{"tune", "--port", dev, "--setting", "correction_speed", "--values", "100,300", "--yes"},
         "correction speed takes 150 to 600, not 100"},
        {{"tune", "--port", dev, "--setting", "threshold", "--values", "5", "--yes"},
         "a sweep takes 2 to 8 values, not 1"},
        {{"tune", "--port", dev, "--setting", "threshold", "--values", "5,x", "--yes"},
         "--values: \"x\" is no whole number"},
        {{"tune", "--port", dev, "--setting", "threshold", "--values", "5,10", "--moves", "11",
          "--yes"},
         "a step test takes 1 to 10 pairs of moves, not 11"},
        // Nobody to confirm the motion: refused before the port is opened.
        {tune(dev, {}), "tune turns the axis: confirm it on a terminal, or give --yes"},
    });
    EXPECT_TRUE(drive.recording().received.empty())
        << sim::visible(drive.recording().receivedBytes());

    // Asked on a terminal and answered no: the drive is read, nothing else is sent.
    cli::Run_options o = quick();
    std::string asked;
    o.Can_ask = true;
    o.Ask = [&](const std::string& question) {
        asked = question;
        return false;
    };
    const Result r = runCli(tune(dev, {}), o);
    EXPECT_EQ(r.status, cli::Exit_stopped);
    EXPECT_NE(r.err.find("not confirmed: the axis was not moved"), std::string::npos) << r.err;
    EXPECT_NE(asked.find("one jog (one turn) forward and back, 1 pair of jogs for each of 2 values "
                         "of correction speed (the drive holds 400 now"),
              std::string::npos)
        << asked;
    const auto sent = linesSent(drive);
    EXPECT_TRUE(has(sent, "1"));
    EXPECT_FALSE(has(sent, "F") || has(sent, "l300"));

    // A drive whose loop is open is no drive to tune.
    ASSERT_EQ(runCli({"send", "--port", dev, "#[01101001"}, quick()).status, 0);
    const Result open = runCli(tune(dev, {"--yes"}), quick());
    EXPECT_EQ(open.status, cli::Exit_drive);
    EXPECT_NE(open.err.find("tune cannot start: the drive's loop is not closed"), std::string::npos)
        << open.err;
}
