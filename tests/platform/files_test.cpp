// The shared file rules: nothing the operator had is lost, links are written
// through (but not another user's in a shared folder), and a target that is no
// regular file, or one its permissions keep, is refused.
#include "platform/Files.h"
#include "support/failing_sync.h"
#include "support/files.h"

#include <QDir>
#include <QTemporaryDir>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using support::readAll;
using support::writeAll;

// Lists names sorted, which is QDir's default, so results compare directly with a literal list.
// Hidden brings in dot files and System brings in fifos, devices and dangling links; without both
// flags a leftover could go unseen.
QStringList entries(const QTemporaryDir& dir) {
    return QDir(dir.path())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
}

// Turns a refusal into text that a table can compare: the message of a std::runtime_error, or an
// empty string when the action returns normally. Another exception type passes through and fails
// the running test.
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
    // The link's text is relative, so it has to be resolved against the folder the link stands in,
    // not against the working directory of the test.
    ASSERT_EQ(::symlink("real.txt", link.c_str()), 0);
    platform::write_file_atomic(link, "new");
    struct stat info {};
    // lstat looks at the link itself; stat would follow it and report a regular file even if the
    // link had been replaced by one.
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
    // Each reason is compared as a whole, so the message has to be exactly this text with no path
    // or prefix added.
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
    // The six names are what the test itself made plus later.txt, created through the dangling
    // link. The refused writes added nothing: no temporary file, and no folder named missing.
    EXPECT_EQ(entries(dir),
              (QStringList{"dangling.txt", "fifo", "folder", "later.txt", "link.txt", "real.txt"}));
}

TEST(WriteFileAtomic, AFailedSyncOrRenameLeavesTheOldFileAsItWas) {
    // One pass for each of the two steps that can fail. The old content and the folder's listing
    // must come out the same in both.
    for (const bool renameFails : {false, true}) {
        SCOPED_TRACE(renameFails ? "rename" : "sync");
        QTemporaryDir dir;
        const std::string path = dir.filePath("tuning.txt").toStdString();
        writeAll(path, "old");
        {
            // Optionals let one block hold either failure: just one is set up per pass, and both
            // are destroyed at the closing brace, before the file is read back and the folder
            // listed.
            std::optional<support::FailingSync> failingSync;
            std::optional<support::FailingRename> failingRename;
            if (renameFails)
                failingRename.emplace();
            else
                failingSync.emplace();
            EXPECT_EQ(failureOf([&] { platform::write_file_atomic(path, "new"); }),
                      "Input/output error");
        }
        EXPECT_EQ(readAll(path), "old");
        EXPECT_EQ(entries(dir), QStringList{"tuning.txt"}); // no temporary file left
    }
}

// The bound is inclusive: the file holds 4 bytes and is read with a bound of 4, while the same
// file with a bound of 3 is refused at the end of the test.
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
        // Only the first row has an empty reason, so the text is checked there alone; in the other
        // rows read_file threw before text was assigned.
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
    // An older recording at the target does not stop open(). It is only replaced when finish()
    // renames the partial file over it.
    auto file = platform::Growing_file::open(path);
    file->append("a,b\n");
    file->append("1,2\n");
    EXPECT_EQ(file->partial_path(), path + ".partial");
    // Read while the recording is still open, which shows that append() hands its bytes to the
    // system at once and does not hold them in the program until finish().
    EXPECT_EQ(readAll(path + ".partial"), "a,b\n1,2\n"); // a crash now leaves them here
    const auto result = file->finish();
    EXPECT_TRUE(result.renamed) << result.error;
    EXPECT_EQ(result.path, path);
    EXPECT_TRUE(result.warnings.empty());
    EXPECT_EQ(readAll(path), "a,b\n1,2\n");
    EXPECT_EQ(entries(dir), QStringList{"run.csv"});

    // Without finish() the rows stay where they are.
    platform::Growing_file::open(path)->append("kept\n");
    // The recording above was a temporary object, destroyed at the end of its statement.
    // Destruction alone therefore neither renames the partial file nor deletes it.
    EXPECT_EQ(readAll(path + ".partial"), "kept\n");
    // ... and a later recording does not write over them.
    EXPECT_NE(failureOf([&] { platform::Growing_file::open(path); }).find("already exists"),
              std::string::npos);
    // The refused open() must not have truncated the file either; its content is what the
    // unfinished recording left.
    EXPECT_EQ(readAll(path + ".partial"), "kept\n");
}

TEST(GrowingFile, RowsAreNeverDeletedWhenTheEndFails) {
    // What stands at the target at the end, or how the rename fails: the rows
    // stay in the .partial file and the error says so.
    enum class End { becameAFolder, becameAFifo, renameFails };
    // In each pass the file is opened and filled while nothing is wrong, and the obstacle appears
    // afterwards, so it is finish() that has to notice it.
    for (const End end : {End::becameAFolder, End::becameAFifo, End::renameFails}) {
        SCOPED_TRACE(int(end));
        QTemporaryDir dir;
        const std::string path = dir.filePath("run.csv").toStdString();
        auto file = platform::Growing_file::open(path);
        file->append("rows\n");
        // Declared outside the branches so that a failing rename, once set up, is still in force
        // when finish() runs.
        std::optional<support::FailingRename> failingRename;
        if (end == End::becameAFolder) {
            ASSERT_TRUE(QDir(dir.path()).mkdir("run.csv"));
        } else if (end == End::becameAFifo) {
            // A rename onto a folder fails by itself, but a rename onto a fifo would succeed and
            // replace it. finish() therefore has to look at what stands at the target before it
            // renames.
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        } else {
            failingRename.emplace();
        }
        const auto result = file->finish();
        EXPECT_FALSE(result.renamed);
        EXPECT_EQ(result.path, path + ".partial");
        // The error must tell the operator where the rows are, so the partial file's full path is
        // looked for, not just any message.
        EXPECT_NE(result.error.find("are in " + path + ".partial"), std::string::npos)
            << result.error;
        EXPECT_EQ(readAll(path + ".partial"), "rows\n");
        struct stat info {};
        if (end == End::becameAFifo) {
            ASSERT_EQ(::lstat(path.c_str(), &info), 0);
            EXPECT_TRUE(S_ISFIFO(info.st_mode)); // not renamed over
        }
    }
    // The disk does not confirm the rows: they still get their name, with a warning.
    {
        QTemporaryDir dir;
        const std::string path = dir.filePath("run.csv").toStdString();
        auto file = platform::Growing_file::open(path);
        file->append("rows\n");
        // Set up after append(), so the failure meets finish() alone. Unlike write_file_atomic,
        // which gives up when the sync fails, a recording goes on to the rename and reports the
        // failure as a warning.
        support::FailingSync failing;
        const auto result = file->finish();
        EXPECT_TRUE(result.renamed) << result.error;
        ASSERT_EQ(result.warnings.size(), 1u);
        EXPECT_NE(result.warnings[0].find("Input/output error"), std::string::npos);
        EXPECT_EQ(readAll(path), "rows\n");
    }
}

TEST(GrowingFile, ARecordingThatTookNothingReplacesNothing) {
    // Both passes finish without a single append(). They differ in what was at the target before,
    // and so in the message expected.
    for (const bool older : {true, false}) {
        SCOPED_TRACE(older ? "an older recording there" : "no file there");
        QTemporaryDir dir;
        const std::string path = dir.filePath("run.csv").toStdString();
        if (older) writeAll(path, "yesterday's rows\n");
        auto file = platform::Growing_file::open(path);
        const auto result = file->finish();
        EXPECT_FALSE(result.renamed);
        // An empty path says that no file holds rows from this recording, neither the target nor a
        // partial file.
        EXPECT_TRUE(result.path.empty()) << result.path;
        EXPECT_EQ(result.error, older ? "nothing was recorded; " + path + " is as it was"
                                      : std::string("nothing was recorded; no file was made"));
        // The partial file has to be gone too: an empty one left behind would make the next open()
        // of this path fail with "already exists".
        EXPECT_EQ(entries(dir), older ? QStringList{"run.csv"} : QStringList{});
        if (older) {
            EXPECT_EQ(readAll(path), "yesterday's rows\n");
        }
    }
}

TEST(GrowingFile, TargetsAreTreatedAsSettingsFilesAre) {
    QTemporaryDir dir;
    const std::string target = dir.filePath("real.csv").toStdString();
    const std::string link = dir.filePath("link.csv").toStdString();
    ASSERT_EQ(::symlink("real.csv", link.c_str()), 0);
    auto file = platform::Growing_file::open(link);
    // The link is resolved when the recording is opened, even though real.csv does not exist yet;
    // the rename at the end then lands on the target and leaves the link alone.
    EXPECT_EQ(file->target_path(), target);
    file->append("rows\n");
    EXPECT_TRUE(file->finish().renamed);
    struct stat info {};
    ASSERT_EQ(::lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(readAll(link), "rows\n");

    const std::string fifo = dir.filePath("fifo").toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The refusal comes from open(), before a row is taken, so the operator learns of a bad target
    // at the start and not after a long recording.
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
    // No partial file is left: the one for real.csv was renamed, and the refused fifo got none
    // beside it.
    EXPECT_EQ(entries(dir), (QStringList{"fifo", "link.csv", "real.csv"}));
}

namespace {

// How the file code is asked to write a path: a settings file, or a recording.
struct Writer {
    const char* name;
    // Must throw std::runtime_error when the path is refused, since failureOf() reads the outcome
    // from that.
    std::function<void(const std::string&)> write;
};

// The tests below run each case through both writers and expect the same words from both, which
// holds the two to one set of rules.
const Writer writers[] = {
    {"write_file_atomic",
     [](const std::string& path) { platform::write_file_atomic(path, "new"); }},
    {"Growing_file",
     [](const std::string& path) {
         auto file = platform::Growing_file::open(path);
         file->append("new");
         // finish() reports failure in its result instead of throwing, so it is turned into an
         // exception here. The tests compare exact reasons, so a refusal that came only at this
         // point would not match: open() has to give it.
         if (!file->finish().renamed) throw std::runtime_error("not renamed");
     }},
};

// A bare number is enough: chown takes ids that belong to no account.
constexpr uid_t someone = 4242;     // another user of the machine
constexpr uid_t folderOwner = 4243; // the owner of a shared folder, neither us nor someone

} // namespace

// The kernel's rule for links in shared folders (fs.protected_symlinks), which
// it cannot apply to links the program follows itself: another user's link in
// a sticky folder that everyone may write to is not followed, whichever link of
// a chain it is and however the folder is named; the owner's and ours are.
TEST(OutputFiles, AnotherUsersLinkInASharedFolderIsNotFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "links of other users are made as root";
    for (const Writer& writer : writers) {
        // A fresh folder for each writer, since the cases create links and victims under fixed
        // names.
        QTemporaryDir dir;
        const std::string root = dir.path().toStdString();
        // Both folders have the sticky bit, but only 01777 lets everyone write. The 01755 folder
        // shows that the sticky bit alone does not make a link suspect.
        for (const auto& [folder, mode] : {std::pair{"shared", 01777}, {"sticky", 01755}}) {
            ASSERT_EQ(::mkdir((root + "/" + folder).c_str(), 0700), 0);
            // The mode is set by chmod because mkdir's is cut down by the umask, which would
            // usually take the write permission for others away.
            ASSERT_EQ(::chmod((root + "/" + folder).c_str(), mode_t(mode)), 0);
            ASSERT_EQ(::chown((root + "/" + folder).c_str(), folderOwner, folderOwner), 0);
        }
        // A link of our own to the shared folder, so a path can reach that folder without naming
        // it directly.
        ASSERT_EQ(::symlink("shared", (root + "/to-shared").c_str()), 0);
        const struct {
            const char* name;
            std::string link; // made to point at the victim
            uid_t owner;
            const char* named; // the path the operator names; empty: the link
            bool followed;
        } cases[] = {
            {"SomeonesLinkInASharedFolder", root + "/shared/a.txt", someone, "", false},
            {"ReachedThroughOurLink", root + "/shared/b.txt", someone, "ours-to-b.txt", false},
            {"SharedFolderNamedThroughALink", root + "/shared/c.txt", someone, "to-shared/c.txt",
             false},
            {"TheFolderOwnersLink", root + "/shared/d.txt", folderOwner, "", true},
            {"OurLink", root + "/shared/e.txt", ::geteuid(), "", true},
            {"SomeonesLinkInAFolderOnlyItsOwnerWrites", root + "/sticky/f.txt", someone, "", true},
            {"SomeonesLinkInAPlainFolder", root + "/g.txt", someone, "", true},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(writer.name) + " " + c.name);
            const std::string victim = root + "/victim-" + c.name;
            writeAll(victim, "precious");
            // The victim lies outside the shared folder and stays our own file, so a refusal can
            // only be due to the link.
            ASSERT_EQ(::symlink(victim.c_str(), c.link.c_str()), 0);
            // lchown changes the owner of the link itself; chown would follow it and give the
            // victim away instead.
            ASSERT_EQ(::lchown(c.link.c_str(), c.owner, c.owner), 0);
            std::string named = c.link;
            // This case builds a chain: ours-to-b.txt in the plain folder leads to shared/b.txt,
            // which leads to the victim. The first link is ours and is followed; the second is
            // someone else's and must stop the write.
            if (std::string(c.named) == "ours-to-b.txt") {
                named = root + "/ours-to-b.txt";
                ASSERT_EQ(::symlink(c.link.c_str(), named.c_str()), 0);
            } else if (*c.named) {
                // For to-shared/c.txt the last component is the same link as shared/c.txt, but the
                // folder is reached through a link, so the check has to judge the folder that
                // really holds it.
                named = root + "/" + c.named;
            }
            const std::string failure = failureOf([&] { writer.write(named); });
            if (c.followed) {
                EXPECT_EQ(failure, "");
                EXPECT_EQ(readAll(victim), "new");
            } else {
                // The message names the link as it was reached.
                const std::string reached = named == root + "/ours-to-b.txt" ? c.link : named;
                // For the chain, the link named is the second one, shared/b.txt, because that is
                // the one refused. For the folder link the message keeps to-shared/c.txt, as the
                // operator wrote it.
                EXPECT_EQ(failure, reached + " is another user's link in a folder open to "
                                             "everyone; it is not followed");
                EXPECT_EQ(readAll(victim), "precious");
            }
        }
    }
}

// What the shell's ">" would not replace is refused with the reason, the file
// left as it was and nothing left beside it: a file kept read-only (even for
// root), another user's file in a shared folder.
TEST(OutputFiles, ATargetTheOperatorMayNotReplaceIsRefused) {
    for (const Writer& writer : writers) {
        QTemporaryDir dir;
        const std::string root = dir.path().toStdString();
        ASSERT_TRUE(QDir(dir.path()).mkdir("shared"));
        ASSERT_EQ(::chmod((root + "/shared").c_str(), 01777), 0);
        if (::geteuid() == 0) {
            // The folder goes to a third user, so that neither the writer nor the owner of
            // theirs.txt owns it and ownership of the folder cannot excuse the write.
            ASSERT_EQ(::chown((root + "/shared").c_str(), folderOwner, folderOwner), 0);
        }
        const struct {
            const char* name;
            std::string path;
            mode_t mode;
            // Set for the file given to another user. Its mode of 0666 lets everyone write, so the
            // refusal has to rest on the owner and the folder, not on the permissions.
            bool someoneElses;
            std::string reason;
        } cases[] = {
            {"ReadOnly", root + "/reference.txt", 0444, false,
             "read-only: its permissions let nobody write it"},
            {"ReadOnlyInASharedFolder", root + "/shared/mine.txt", 0444, false,
             "read-only: its permissions let nobody write it"},
            {"SomeoneElsesInASharedFolder", root + "/shared/theirs.txt", 0666, true,
             root + "/shared/theirs.txt belongs to another user in a folder that keeps it "
                    "theirs; choose another name"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(writer.name) + " " + c.name);
            if (c.someoneElses && ::geteuid() != 0) continue; // files of others are made as root
            writeAll(c.path, "kept");
            // The mode is set after the content is written, because an ordinary user could not
            // open a 0444 file for writing.
            ASSERT_EQ(::chmod(c.path.c_str(), c.mode), 0);
            if (c.someoneElses) {
                ASSERT_EQ(::chown(c.path.c_str(), someone, someone), 0);
            }
            // Root may write a 0444 file and rename over another user's file in a sticky folder as
            // far as the kernel is concerned, so under root these refusals have to come from the
            // file code itself.
            EXPECT_EQ(failureOf([&] { writer.write(c.path); }), c.reason);
            EXPECT_EQ(readAll(c.path), "kept");
        }
        EXPECT_EQ(entries(dir), (QStringList{"reference.txt", "shared"}));
        // The shared folder is listed separately, since entries() does not descend into it.
        // theirs.txt is expected only as root, as its case is skipped otherwise.
        EXPECT_EQ(
            QDir(dir.filePath("shared"))
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            (::geteuid() == 0 ? QStringList{"mine.txt", "theirs.txt"} : QStringList{"mine.txt"}));
    }
}
