// The Windows side of the platform layer: files through the wide calls, device names kept
// away from, ports refused by kind. Runs as a Windows program (under Wine here).
#include "platform/Files.h"
#include "platform/Serial.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// In C++20 u8string() returns char8_t units, which do not convert to std::string, so they are
// copied one by one. path.string() would go through the narrow code page on Windows and could lose
// characters.
std::string utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Binary mode matters: a text stream on Windows would turn "\r\n" into "\n" and hide the very
// difference the tests look for. A file that cannot be opened reads as an empty string.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Binary for the same reason as in contents(); an existing file is truncated first.
void put(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(utf8(entry.path().filename()));
    // Directory iteration has no defined order, so the names are sorted before they are compared
    // with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// Gives each test its own folder under the temp directory, so a test can compare the complete
// listing and notice a stray file.
class WindowsFiles : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH + 1];
        // GetTempPathW returns 0 on failure. ASSERT leaves SetUp then, before the unset buffer is
        // used.
        ASSERT_GT(GetTempPathW(MAX_PATH + 1, temp), 0u);
        // The process id keeps parallel runs apart, and the test name keeps tests within one run
        // apart.
        dir_ = fs::path(temp) / ("tz-files-" + std::to_string(GetCurrentProcessId()) + "-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a folder left by an earlier run may have the same name; its
        // files would upset the listings.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // With an error code, remove_all reports a failed removal here instead of throwing out of
        // TearDown.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    fs::path dir_;
};

// Settings files and recordings must be the same bytes as on Linux: no "\n" becomes "\r\n",
// a "\r\n" the operator's editor wrote stays, and a name in any script reaches the disk.
TEST_F(WindowsFiles, AtomicWriteKeepsEveryByteAndTheUtf8Name) {
    const fs::path file = dir_ / fs::path(u8"Einstellung \u00e9\u65e5.tz");
    // Holds a lone "\n", a "\r\n", a control byte and 0xff, which never occurs in UTF-8, so any
    // newline translation or text decoding would show.
    const std::string bytes = "tr 10\nlp 400\r\nflags 00101001\n\x01\xff";
    // The first write is longer than the second, so an overwrite in place without truncation would
    // leave a tail of old bytes.
    platform::write_file_atomic(utf8(file), "old contents, longer than the new ones...........");
    platform::write_file_atomic(utf8(file), bytes);
    EXPECT_EQ(contents(file), bytes);
    EXPECT_EQ(platform::read_file(utf8(file), 1024), bytes);
    // Nothing left beside it: the temporary file became the file.
    EXPECT_EQ(names_in(dir_), std::vector<std::string>{utf8(file.filename())});
}

TEST_F(WindowsFiles, RefusedWritesLeaveTheOldFileAndNoTemporary) {
    const fs::path kept = dir_ / "kept.tz";
    put(kept, "operator's file\n");
    fs::create_directories(dir_ / "folder.tz");
    struct Row {
        const char* name;
        std::string path;
        const char* reason;
    };
    // Windows reserves device names even inside a folder or with an extension, so "con.tz" and
    // "COM5.txt" count as devices. With the escapes resolved, the namespace row is \\.\COM5, and
    // the next row spells it with forward slashes. The byte 0xff makes a name invalid as UTF-8.
    const Row rows[] = {
        {"Folder", utf8(dir_ / "folder.tz"), "a folder, not a file"},
        {"NulDevice", "NUL", "not a regular file"},
        {"ConsoleInAFolder", utf8(dir_ / "con.tz"), "not a regular file"},
        {"ComPortWithExtension", utf8(dir_ / "COM5.txt"), "not a regular file"},
        {"DeviceNamespace", "\\\\.\\COM5", "not a regular file"},
        {"ForwardSlashDeviceNamespace", "//./COM5", "not a regular file"},
        {"NotUtf8", utf8(dir_) + "\\bad\xff.tz", "not valid UTF-8"},
        {"Empty", "", "no file named"},
        {"MissingFolder", utf8(dir_ / "missing" / "x.tz"), ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            platform::write_file_atomic(row.path, "new\n");
            // Records the failure and goes on to the next row. An exception that is not a
            // runtime_error is not caught here and fails the test.
            ADD_FAILURE() << "written";
        } catch (const std::runtime_error& refused) {
            EXPECT_NE(std::string(refused.what()).find(row.reason), std::string::npos)
                << refused.what();
        }
    }
    EXPECT_EQ(contents(kept), "operator's file\n");
    // Checked after all rows, so a temporary file left by any refused write would appear as an
    // extra name.
    EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"folder.tz", "kept.tz"}));
}

TEST_F(WindowsFiles, ReadRefusesWhatIsNoSmallRegularFile) {
    // 2048 bytes against the limit of 1024 passed to read_file below, which the message gives as 1
    // KiB.
    put(dir_ / "big.tz", std::string(2048, 'x'));
    struct Row {
        const char* name;
        std::string path;
        const char* reason;
    };
    const Row rows[] = {
        {"Missing", utf8(dir_ / "missing.tz"), "no such file"},
        {"Folder", utf8(dir_), "a folder, not a file"},
        {"TooLarge", utf8(dir_ / "big.tz"), "larger than 1 KiB"},
        {"NulDevice", "NUL", "not a regular file"},
        {"AuxInAFolder", utf8(dir_ / "aux"), "not a regular file"},
        {"DeviceNamespace", "\\\\.\\COM1", "not a regular file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            platform::read_file(row.path, 1024);
            ADD_FAILURE() << "read";
        } catch (const std::runtime_error& refused) {
            EXPECT_NE(std::string(refused.what()).find(row.reason), std::string::npos)
                << refused.what();
        }
    }
}

TEST_F(WindowsFiles, GrowingFileIsRenamedAtTheEndAndNeverOverwritesAnEarlierPartial) {
    const fs::path target = dir_ / "log.csv";
    {
        // The inner block ends the writer's life before the target is read and the partial file is
        // looked for.
        auto file = platform::Growing_file::open(utf8(target));
        file->append("a,b\n");
        file->append("1,2\n");
        // Read through a second handle while the writer is still open, so the rows must already
        // have reached the file and the writer must allow shared reading.
        EXPECT_EQ(contents(dir_ / "log.csv.partial"), "a,b\n1,2\n"); // visible while it grows
        const auto result = file->finish();
        EXPECT_TRUE(result.renamed) << result.error;
        EXPECT_EQ(result.path, utf8(target));
    }
    EXPECT_EQ(contents(target), "a,b\n1,2\n");
    EXPECT_FALSE(fs::exists(dir_ / "log.csv.partial"));

    // A run that ends without finish() leaves its rows in the .partial file...
    platform::Growing_file::open(utf8(target))->append("3,4\n");
    // The writer above was a temporary, destroyed at the end of its statement. The finished
    // log.csv already existed then, and that did not stop the open; only an earlier .partial does.
    EXPECT_EQ(contents(dir_ / "log.csv.partial"), "3,4\n");
    // ...and the next run refuses to start over them.
    try {
        platform::Growing_file::open(utf8(target));
        ADD_FAILURE() << "opened over an earlier .partial";
    } catch (const std::runtime_error& refused) {
        EXPECT_NE(std::string(refused.what()).find("already exists"), std::string::npos);
    }
    EXPECT_EQ(contents(dir_ / "log.csv.partial"), "3,4\n");
    // The target still has the first run's rows, because the second run never reached the rename.
    EXPECT_EQ(contents(target), "a,b\n1,2\n");
}

TEST(WindowsSerial, OpenFailuresHaveTheirKindAndText) {
    wchar_t temp[MAX_PATH + 1];
    ASSERT_GT(GetTempPathW(MAX_PATH + 1, temp), 0u);
    const fs::path plain = fs::path(temp) / ("tz-serial-" + std::to_string(GetCurrentProcessId()));
    // An ordinary file with known contents, to show that trying to open it as a port does not
    // alter it.
    put(plain, "must stay as it is");
    struct Row {
        const char* name;
        std::string port;
        platform::Port_error::Kind kind;
        const char* text;
    };
    using Kind = platform::Port_error::Kind;
    // The kind separates a name that leads to no port from one that opens something else: an empty
    // or undecodable name is No_such_port, while NUL and the plain file exist and give Other. The
    // COM231 row relies on the machine having no such port.
    const Row rows[] = {
        {"NoSuchPort", "COM231", Kind::No_such_port, "no such port"},
        {"Empty", "", Kind::No_such_port, "no port named"},
        {"NotUtf8", "COM\xff", Kind::No_such_port, "not valid UTF-8"},
        {"NulDevice", "NUL", Kind::Other, "not a serial port"},
        {"PlainFile", utf8(plain), Kind::Other, "not a serial port"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            platform::Serial::open(row.port);
            ADD_FAILURE() << "opened";
        } catch (const platform::Port_error& refused) {
            EXPECT_EQ(refused.kind(), row.kind);
            EXPECT_NE(std::string(refused.what()).find(row.text), std::string::npos)
                << refused.what();
        }
    }
    EXPECT_EQ(contents(plain), "must stay as it is");
    // This overload throws on error, so a handle still held on the file without delete sharing
    // would fail the test here.
    fs::remove(plain);
}

} // namespace
