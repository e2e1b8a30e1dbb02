// The shared file rules: nothing the operator had is lost, links are written
// through, and a target that is no regular file is refused.
#include "platform/Files.h"
#include "support/failing_sync.h"
#include "support/files.h"

#include <QDir>
#include <QTemporaryDir>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using support::readAll;
using support::writeAll;

QStringList entries(const QTemporaryDir& dir) {
    return QDir(dir.path())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
}

std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return {};
}

} // namespace

TEST(WriteFileAtomic, WritesThroughALinkAndRefusesWhatIsNoRegularFile) {
    QTemporaryDir dir;
    const std::string target = dir.filePath("real.txt").toStdString();
    const std::string link = dir.filePath("link.txt").toStdString();
    writeAll(target, "old");
    ASSERT_EQ(::symlink("real.txt", link.c_str()), 0);
    platform::write_file_atomic(link, "new");
    struct stat info {};
    ASSERT_EQ(::lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)); // still the operator's link
    EXPECT_EQ(readAll(target), "new");
    // A dangling link gets its target created.
    const std::string dangling = dir.filePath("dangling.txt").toStdString();
    ASSERT_EQ(::symlink("later.txt", dangling.c_str()), 0);
    platform::write_file_atomic(dangling, "made");
    EXPECT_EQ(readAll(dir.filePath("later.txt").toStdString()), "made");

    const std::string fifo = dir.filePath("fifo").toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    QTemporaryDir devices;
    const std::string device = devices.filePath("null").toStdString();
    const bool haveDevice = support::makeDeviceStandIn(device);
    const struct {
        std::string path;
        const char* reason;
    } refused[] = {
        {fifo, "not a regular file"},
        {haveDevice ? device : fifo, "not a regular file"},
        {dir.filePath("folder").toStdString(), "a folder, not a file"},
        {dir.filePath("missing/x.txt").toStdString(), "No such file or directory"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(failureOf([&] { platform::write_file_atomic(c.path, "x"); }), c.reason);
    }
    if (haveDevice) {
        struct stat deviceInfo {};
        ASSERT_EQ(::lstat(device.c_str(), &deviceInfo), 0);
        EXPECT_TRUE(S_ISCHR(deviceInfo.st_mode)); // not replaced
    }
    struct stat fifoInfo {};
    ASSERT_EQ(::lstat(fifo.c_str(), &fifoInfo), 0);
    EXPECT_TRUE(S_ISFIFO(fifoInfo.st_mode));
    EXPECT_EQ(entries(dir),
              (QStringList{"dangling.txt", "fifo", "folder", "later.txt", "link.txt", "real.txt"}));
}

TEST(WriteFileAtomic, AFailedSyncLeavesTheOldFileAsItWas) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("tuning.txt").toStdString();
    writeAll(path, "old");
    {
        support::FailingSync failing;
        EXPECT_EQ(failureOf([&] { platform::write_file_atomic(path, "new"); }),
                  "Input/output error");
    }
    EXPECT_EQ(readAll(path), "old");
    EXPECT_EQ(entries(dir), QStringList{"tuning.txt"}); // no temporary file left
}

TEST(ReadFile, TakesRegularFilesUpToTheBoundAndNeverWaitsOnAFifo) {
    QTemporaryDir dir;
    const std::string fifo = dir.filePath("fifo").toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    writeAll(dir.filePath("small").toStdString(), "1234");
    const struct {
        std::string path;
        const char* reason; // empty: read
    } cases[] = {
        {dir.filePath("small").toStdString(), ""},
        {dir.filePath("missing").toStdString(), "no such file"},
        {dir.path().toStdString(), "a folder, not a file"},
        {fifo, "not a regular file"}, // opened without blocking: no writer is waited for
        {"/dev/zero", "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string text;
        EXPECT_EQ(failureOf([&] { text = platform::read_file(c.path, 4); }), c.reason);
        if (*c.reason == 0) {
            EXPECT_EQ(text, "1234");
        }
    }
    EXPECT_EQ(failureOf([&] { platform::read_file(dir.filePath("small").toStdString(), 3); }),
              "larger than 3 bytes");
}

TEST(GrowingFile, RowsAreInAVisiblePartialFileUntilTheyGetTheirName) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("run.csv").toStdString();
    writeAll(path, "an older recording");
    auto file = platform::Growing_file::open(path);
    file->append("a,b\n");
    file->append("1,2\n");
    EXPECT_EQ(file->partial_path(), path + ".partial");
    EXPECT_EQ(readAll(path + ".partial"), "a,b\n1,2\n"); // a crash now leaves them here
    const auto result = file->finish();
    EXPECT_TRUE(result.renamed) << result.error;
    EXPECT_EQ(result.path, path);
    EXPECT_TRUE(result.warnings.empty());
    EXPECT_EQ(readAll(path), "a,b\n1,2\n");
    EXPECT_EQ(entries(dir), QStringList{"run.csv"});

    // Without finish() the rows stay where they are.
    platform::Growing_file::open(path)->append("kept\n");
    EXPECT_EQ(readAll(path + ".partial"), "kept\n");
    // ... and a later recording does not write over them.
    EXPECT_NE(failureOf([&] { platform::Growing_file::open(path); }).find("already exists"),
              std::string::npos);
    EXPECT_EQ(readAll(path + ".partial"), "kept\n");
}

TEST(GrowingFile, RowsAreNeverDeletedWhenTheEndFails) {
    // The target became a folder meanwhile: the rename cannot replace it.
    {
        QTemporaryDir dir;
        const std::string path = dir.filePath("run.csv").toStdString();
        auto file = platform::Growing_file::open(path);
        file->append("rows\n");
        ASSERT_TRUE(QDir(dir.path()).mkdir("run.csv"));
        const auto result = file->finish();
        EXPECT_FALSE(result.renamed);
        EXPECT_EQ(result.path, path + ".partial");
        EXPECT_NE(result.error.find("the rows are in " + path + ".partial"), std::string::npos)
            << result.error;
        EXPECT_EQ(readAll(path + ".partial"), "rows\n");
    }
    // The disk does not confirm the rows: they still get their name, with a warning.
    {
        QTemporaryDir dir;
        const std::string path = dir.filePath("run.csv").toStdString();
        auto file = platform::Growing_file::open(path);
        file->append("rows\n");
        support::FailingSync failing;
        const auto result = file->finish();
        EXPECT_TRUE(result.renamed) << result.error;
        ASSERT_EQ(result.warnings.size(), 1u);
        EXPECT_NE(result.warnings[0].find("Input/output error"), std::string::npos);
        EXPECT_EQ(readAll(path), "rows\n");
    }
}

TEST(GrowingFile, TargetsAreTreatedAsSettingsFilesAre) {
    QTemporaryDir dir;
    const std::string target = dir.filePath("real.csv").toStdString();
    const std::string link = dir.filePath("link.csv").toStdString();
    ASSERT_EQ(::symlink("real.csv", link.c_str()), 0);
    auto file = platform::Growing_file::open(link);
    EXPECT_EQ(file->target_path(), target);
    file->append("rows\n");
    EXPECT_TRUE(file->finish().renamed);
    struct stat info {};
    ASSERT_EQ(::lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(readAll(link), "rows\n");

    const std::string fifo = dir.filePath("fifo").toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(failureOf([&] { platform::Growing_file::open(fifo); }), "not a regular file");
    QTemporaryDir devices;
    const std::string device = devices.filePath("null").toStdString();
    if (support::makeDeviceStandIn(device)) {
        EXPECT_EQ(failureOf([&] { platform::Growing_file::open(device); }), "not a regular file");
        EXPECT_EQ(
            QDir(devices.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
            QStringList{"null"}); // no .partial beside it
    }
    EXPECT_EQ(failureOf([&] { platform::Growing_file::open(dir.path().toStdString()); }),
              "a folder, not a file");
    EXPECT_EQ(entries(dir), (QStringList{"fifo", "link.csv", "real.csv"}));
}
