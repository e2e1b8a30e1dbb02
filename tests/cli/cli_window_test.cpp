// tavro-zedi-cli beside the window: the drive gets the same bytes from both,
// on the same ticks, and a monitor log has the rows of the window's recording.
#include "cli_support.h"

#include "support/window_rig.h"
#include "window/Monitor_recorder.h"
#include "wire/Settings_file.h"

#include <QTemporaryDir>
#include <sstream>

using namespace clitest;
using namespace rig;

namespace {

// The connect as an operator makes it: "Connect" with the drive's port picked.
void connect(WindowRig& r) {
    r.main->Open->click();
    // Cloze being enabled is taken as the sign of an open port; if it is not, the messages the
    // window reported are shown. A failed ASSERT leaves only this helper, and the calling test
    // goes on.
    ASSERT_TRUE(r.main->Cloze->isEnabled()) << r.reported.join('\n').toStdString();
}

void readDrive(WindowRig& r) {
    // Taken before the click. The dump counter alone might still stand at 10 from an earlier read,
    // and the write case reads twice, so the growth of the drive's line count proves that this
    // click sent a request.
    const size_t before = r.drive->recording().lines.size();
    r.main->Read_but->click();
    ASSERT_TRUE(pumpUntil([&] { return r.main->Talk_state.Dump_line >= 10; }));
    ASSERT_GT(r.drive->recording().lines.size(), before);
}

// Ticks as a list, so that a failure shows both schedules whole.
std::string shown(const std::vector<int>& ticks) {
    std::ostringstream out;
    for (size_t i = 0; i < ticks.size(); ++i)
        out << (i ? ", " : "") << ticks[i];
    return out.str();
}

} // namespace

TEST(CliSameBytes, AsTheWindowsButtonsAndLoadSettings) {
    QTemporaryDir dir;
    const QString file = dir.filePath("tuning.txt");
    TSettings tuning;
    tuning.Threshold = 25;
    tuning.Correction_speed = 400;
    tuning.Current_code = 6;
    tuning.Idle_code = 2;
    tuning.Error_limit = 30;
    tuning.Time_allowed = 900;
    tuning.Config_bits = "10010011";
    writeAll(file.toStdString(), Format_settings(tuning, {}));

    const struct {
        const char* name;
        std::vector<std::string> args;
        std::function<void(WindowRig&)> window;
    } cases[] = {
        {"read", {"read"}, [](WindowRig& r) { readDrive(r); }},
        {"write --burn",
         {"write", file.toStdString(), "--burn"},
         [&](WindowRig& r) {
             readDrive(r);
             r.main->Ask_settings_load_path = [&](const QString&) { return file; };
             r.main->Loadsettings1->click();
             r.main->Update_drive->click();
             readDrive(r); // what the command line reads back before it stores
             r.main->Burn_but->click();
         }},
        {"burn", {"burn"}, [](WindowRig& r) { r.main->Burn_butClick(nullptr); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> windowLines;
        {
            WindowRig r;
            connect(r);
            c.window(r);
            ASSERT_TRUE(r.reported.isEmpty()) << r.reported.join('\n').toStdString();
            windowLines = r.drive->recording().framedLines();
        }
        sim::Drive drive(clitest::fastDrive());
        std::vector<std::string> args = c.args;
        args.insert(args.begin() + 1, {"--port", drive.devicePath()});
        const Result result = runCli(args);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(drive.recording().framedLines(), windowLines);
    }
}

TEST(CliSameTicks, TheConnectGoesOutOnTheDesignsTicksFromBothPrograms) {
    // The tick on which each line reached the drive, then the tick the
    // connect ended on, counted from "Connect" (the window: its Clock's
    // ticks; the command line: its 100 ms waits from the start of the run).
    std::vector<int> window;
    {
        WindowRig r;
        TickTimes ticks;
        ticks.attach(r.main->Clock);
        connect(r);
        ASSERT_TRUE(r.waitLines(3));
        for (const sim::ReceivedLine& line : r.drive->recording().lines)
            window.push_back(ticks.before(line.at));
        window.push_back(ticks.ticks);
    }
    std::vector<int> cli;
    {
        sim::Drive drive(fastDrive());
        const auto start = sim::Clock::now();
        const auto tickOf = [start](sim::Clock::time_point at) {
            // A line leaves as its wait ends, and reaches the drive a little
            // later: well within the next tick.
            return int((at - start) / std::chrono::milliseconds(wire::Tick_ms));
        };
        const Result result = runCli({"info", "--port", drive.devicePath()});
        const auto end = sim::Clock::now();
        ASSERT_EQ(result.status, 0) << result.err;
        for (const sim::ReceivedLine& line : drive.recording().lines)
            cli.push_back(tickOf(line.at));
        cli.push_back(tickOf(end));
    }
    EXPECT_EQ(shown(cli), shown(window))
        << "the window and the command line connect on different ticks";
    // Both take their waits from one table; this is the design's pace.
    EXPECT_EQ(shown(window), "6, 11, 16, 22")
        << "the connect exchange's waits changed: both programs now send its lines on these ticks";
}

TEST(CliSameNotes, ASettingsFileNotesTheFirmwareLineAsTheWindowDoes) {
    // A reply with runs of blanks and a byte beyond ASCII.
    sim::Options drive = fastDrive();
    drive.version = "FW:  2.1\xE9   b ";
    QTemporaryDir dir;
    auto firmwareNote = [](const std::string& text) {
        const size_t at = text.find("# Firmware: ");
        return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
    };
    std::string windowNote;
    {
        WindowRig r(drive);
        connect(r);
        const QString file = dir.filePath("window.txt");
        r.main->Save_settings(file);
        windowNote = firmwareNote(readAll(file.toStdString()));
    }
    sim::Drive cliDrive(drive);
    const Result result = runCli({"read", "--port", cliDrive.devicePath()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(windowNote, "# Firmware: Dunex Firmware 2.1\xC3\xA9 b");
    EXPECT_EQ(firmwareNote(result.out), windowNote);
}

TEST(CliMonitor, RowsEqualTheWindowsRecordingOfTheSameRecords) {
    // Records with a spike, undecodable fields, a missing voltage and the
    // later marker places, in the same order for both.
    const std::vector<std::string> records = {
        "  m0100,0100 E i0350v0237", "  m0110,0112 E i0350v0237", "  m1500,0120 E i0351v0236",
        "  m0130,0131 E i0350v0237", "  m01x0,0140 E i0350v0237", "  m0150,0150 E  i0350v0238",
        "  m0160,0161 E i0350",      "  m0170;0175 E i0350v0237", "  m0180,0180 E i0350v0237",
        "  m0190,0190 E i0350v02 7",
    };
    auto scripted = [&records](sim::Drive& drive) {
        auto next = std::make_shared<size_t>(0);
        drive.setResponder([&records, next](const std::string& line) -> std::optional<std::string> {
            if (line != "m") return std::nullopt;
            return records[(*next)++ % records.size()] + "\r";
        });
    };
    const size_t wanted = 2 * records.size();

    QTemporaryDir dir;
    std::vector<std::string> windowRows;
    {
        WindowRig r;
        scripted(*r.drive);
        const QString path = dir.filePath("window.csv");
        r.main->Ask_save_path = [path](const QString&, const QString&, const QString&,
                                       const QString&) { return path; };
        r.openQuickly();
        r.main->Recordmonitor1->click();
        r.main->Start_scope->click();
        ASSERT_TRUE(pumpUntil([&] { return r.main->Recorder->Rows() >= int64_t(wanted); }));
        r.main->Recordmonitor1->click();
        windowRows = rowsOf(readAll(path.toStdString()));
    }
    sim::Drive drive(clitest::fastDrive());
    scripted(drive);
    const std::string path = dir.filePath("cli.csv").toStdString();
    cli::Run_options o;
    // The connect's three lines and the dump request, then the polls.
    o.Stop_requested = [&] { return drive.state().linesReceived >= 3 + 1 + wanted + 1; };
    const Result result = runCli({"monitor", "--port", drive.devicePath(), "--csv", path}, o);
    ASSERT_EQ(result.status, 0) << result.err;
    const auto cliRows = rowsOf(readAll(path));
    ASSERT_GE(windowRows.size(), 1 + wanted);
    ASSERT_GE(cliRows.size(), 1 + wanted);
    EXPECT_EQ(cliRows[0], windowRows[0]);
    for (size_t i = 1; i <= wanted; ++i)
        EXPECT_EQ(valueColumns(cliRows[i]), valueColumns(windowRows[i])) << i;
    // Both leave the filtered counts empty where the filter had none yet.
    EXPECT_EQ(valueColumns(cliRows[1]), "100,100,350,,,,237");
    EXPECT_EQ(valueColumns(cliRows[3]), "1500,120,351,100,100,0,236");
}
