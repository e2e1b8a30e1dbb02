// Settings files without a window: the text a tuning becomes and reads back
// from, what a person's edits may hold, the refusals of bad text, and the file
// replaced whole or not at all.
#include "settings_cases.h"
#include "support/failing_sync.h"
#include "window/Settings_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using settings_cases::readRaw;
using settings_cases::writeRaw;

using namespace settings_cases;

TSettings unlikely() {
    TSettings s;
    s.Threshold = 200;
    s.Correction_speed = 150;
    s.Current_code = 7;
    s.Idle_code = 1;
    s.Error_limit = INT32_MIN;
    s.Time_allowed = INT32_MAX;
    s.Config_bits = "10011110";
    return s;
}

QStringList entries(const QTemporaryDir& dir) {
    return QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

TEST(SettingsText, ReadsBackWhatItWroteWithNotesMadeSafe) {
    TSettings_notes notes;
    notes.Saved_at = "2026-12-16T04:01:22+01:00";
    notes.Port = "/dev/tty\nUSB0\x7F";
    // A drive's reply: long, with a multi-byte character across the cut and a stray byte.
    notes.Firmware = "FW \xFF" + std::string(180, 'v');
    for (int i = 0; i < 20; ++i)
        notes.Firmware += "\xC3\xA9"; // é
    const TSettings in = unlikely();
    const std::string text = Format_settings(in, notes);

    EXPECT_EQ(text.rfind("tavro-zedi-settings 1\n", 0), 0u) << text;
    EXPECT_NE(text.find("\nthreshold = 200\n"), std::string::npos);
    EXPECT_NE(text.find("\nerror_limit = -2147483648\n"), std::string::npos);
    EXPECT_NE(text.find("\nclosed_loop_off = 0\n"), std::string::npos);
    EXPECT_NE(text.find("\n# Saved: 2026-12-16T04:01:22+01:00\n"), std::string::npos);
    EXPECT_NE(text.find("\n# Port: /dev/tty?USB0?\n"), std::string::npos) << text;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), Settings_max_line) << line;

    TSettings out;
    TSettings_error error;
    ASSERT_TRUE(Parse_settings(text, out, error)) << error.Line << ": " << error.Reason;
    EXPECT_EQ(out, in);
}

TEST(SettingsText, TakesWhatAPersonsEditorLeaves) {
    // A byte order mark, CR LF, tabs, blank lines, comments after values,
    // another order, signs and leading zeros, UTF-8 in comments, a line of
    // exactly the longest length, no line end at the end.
    const std::string text = "\xEF\xBB\xBFtavro-zedi-settings  001 \r\n"
                             "\r\n"
                             "# Gr\xC3\xBC\xC3\x9F"
                             "e, 25 \xC2\xB0"
                             "C, \xE6\x97\xA5\xF0\x9F\x99\x82\r\n"
                             "\tidle_reduction=0\r\n"
                             "threshold = 0   # was 12\r\n"
                             "correction_speed\t=\t600\r\n"
                             "current_code = +1\r\n"
                             "idle_code = 03\r\n"
                             "error_limit = 2147483647\r\n"
                             "time_allowed_ms = -2147483648\r\n"
                             "#" +
                             std::string(199, '-') +
                             "\r\n"
                             "use_config_jumpers = 1\r\n"
                             "closed_loop_off = 0\r\n"
                             "step_1000_per_turn = 0\r\n"
                             "step_500_per_turn = 1\r\n"
                             "encoder_1000_line = 1\r\n"
                             "reverse_encoder_wires = 0\r\n"
                             "reverse_direction_line = 1";
    TSettings out;
    TSettings_error error;
    ASSERT_TRUE(Parse_settings(text, out, error)) << error.Line << ": " << error.Reason;
    TSettings expected;
    expected.Threshold = 0;
    expected.Correction_speed = 600;
    expected.Current_code = 1;
    expected.Idle_code = 3;
    expected.Error_limit = INT32_MAX;
    expected.Time_allowed = INT32_MIN;
    expected.Config_bits = "10011010";
    EXPECT_EQ(out, expected);
}

TEST(SettingsText, RefusesEveryBadTextWithItsLineAndReasonAndChangesNothing) {
    for (const Bad& bad : badFiles()) {
        TSettings out = unlikely();
        TSettings_error error;
        EXPECT_FALSE(Parse_settings(bad.text, out, error)) << bad.what;
        EXPECT_EQ(error.Line, bad.line) << bad.what << ": " << error.Reason;
        EXPECT_NE(error.Reason.find(bad.reason), std::string::npos)
            << bad.what << ": \"" << error.Reason << "\" lacks \"" << bad.reason << "\"";
        EXPECT_EQ(out, unlikely()) << bad.what;
    }
}

TEST(SettingsFile, ReplacesTheTargetWholeAndLeavesNothingBeside) {
    QTemporaryDir dir;
    const QString path = dir.filePath("tuning.txt");
    const std::string first = Format_settings(TSettings{}, {});
    const std::string second = Format_settings(unlikely(), {});
    QString reason;
    ASSERT_TRUE(Write_settings_file(path, first, reason)) << reason.toStdString();
    ASSERT_TRUE(Write_settings_file(path, second, reason)) << reason.toStdString();
    EXPECT_EQ(readRaw(path), second);
    EXPECT_EQ(entries(dir), QStringList{"tuning.txt"});

    std::string text;
    ASSERT_TRUE(Read_settings_file(path, text, reason)) << reason.toStdString();
    EXPECT_EQ(text, second);
}

TEST(SettingsFile, AWriteThatFailsPartWayLeavesTheOldFileAsItWas) {
    QTemporaryDir dir;
    const QString path = dir.filePath("tuning.txt");
    const std::string old = Format_settings(TSettings{}, {});
    writeRaw(path, old);

    // A file size limit makes the write fail after its first bytes, as a full
    // disk would; the signal it raises is ignored so that write() reports it.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString reason;
    const bool written = Write_settings_file(path, Format_settings(unlikely(), {}), reason);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(written);
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_EQ(readRaw(path), old);
    EXPECT_EQ(entries(dir), QStringList{"tuning.txt"}); // no temporary file left
}

TEST(SettingsFile, ASaveWhoseSyncFailsLeavesTheOldFileAsItWas) {
    QTemporaryDir dir;
    const QString path = dir.filePath("tuning.txt");
    const std::string old = Format_settings(TSettings{}, {});
    writeRaw(path, old);
    QString reason;
    bool written = false;
    {
        support::FailingSync failing;
        written = Write_settings_file(path, Format_settings(unlikely(), {}), reason);
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(reason, "Input/output error");
    EXPECT_EQ(readRaw(path), old);
    EXPECT_EQ(entries(dir), QStringList{"tuning.txt"});
}

TEST(SettingsFile, RefusesTargetsItCannotWrite) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    for (const QString& path : {dir.filePath("missing/tuning.txt"), dir.filePath("folder")}) {
        QString reason;
        EXPECT_FALSE(Write_settings_file(path, "x", reason)) << path.toStdString();
        EXPECT_FALSE(reason.isEmpty()) << path.toStdString();
    }
    EXPECT_TRUE(QFileInfo(dir.filePath("folder")).isDir());
    EXPECT_EQ(entries(dir), QStringList{"folder"});
}

TEST(SettingsFile, ReadsOnlyRegularFilesOfAtMost64KiB) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const std::string largest(Settings_max_size, '#');
    writeRaw(dir.filePath("largest"), largest);
    writeRaw(dir.filePath("larger"), largest + "#");

    struct Case {
        QString path;
        const char* reason; // empty: read
    };
    const Case cases[] = {
        {dir.filePath("missing"), "no such file"},
        {dir.path(), "a folder, not a file"},
        {fifo, "not a regular file"}, // refused before opening, which would wait
        {dir.filePath("larger"), "larger than 64 KiB: not a settings file"},
        {dir.filePath("largest"), ""},
    };
    for (const Case& c : cases) {
        std::string text = "untouched";
        QString reason;
        const bool read = Read_settings_file(c.path, text, reason);
        EXPECT_EQ(read, *c.reason == 0) << c.path.toStdString();
        if (read)
            EXPECT_EQ(text, largest);
        else
            EXPECT_EQ(reason.toStdString(), c.reason);
    }
}

} // namespace
