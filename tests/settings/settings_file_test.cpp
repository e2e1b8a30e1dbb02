// Settings files without a window: the text a tuning becomes and reads back
// from, what a person's edits may hold, the refusals of bad text, and the file
// replaced whole or not at all.
#include "settings_raw.h"
#include "support/failing_sync.h"
#include "support/settings_cases.h"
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

// Hidden entries are listed as well, so a temporary file with a leading dot would show up in the
// comparisons below.
QStringList entries(const QTemporaryDir& dir) {
    return QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// The first write creates the file and the second has to replace it. The result is read back
// twice, once as raw bytes and once through Read_settings_file, so that an error shared by writer
// and reader cannot hide.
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
    // Only the soft limit drops, to 100 bytes; the hard limit stays, so the process may raise the
    // soft one again afterwards. The test needs the formatted text to be longer than 100 bytes.
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString reason;
    const bool written = Write_settings_file(path, Format_settings(unlikely(), {}), reason);
    // The limit holds for the whole process, so it is lifted before any check prints or a later
    // test writes. It goes before the signal handler, so that SIGXFSZ is ignored for as long as
    // the limit stands.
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
        // The object lives for this block alone, so its destructor has run before the checks look
        // at the folder.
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
    // One target has no parent folder, the other is itself a folder. The listing at the end shows
    // that "missing" was not created and that nothing was left beside "folder".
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
    // The two files straddle the limit: exactly Settings_max_size bytes must be read, one byte
    // more must be refused. Reading does not parse, so a text of nothing but '#' will do.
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
        // Text that is there beforehand must be replaced, not appended to: the "largest" case
        // compares the whole string.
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
