// The Windows side of the platform layer: files through the wide calls, device names kept
// away from, ports refused by kind. Runs as a Windows program (under Wine here).
#include "platform/Files.h"
#include "platform/Port_identity.h"
#include "platform/Serial.h"
#include "platform/windows/Flush.h"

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
    const Row rows[] = {
        {"Folder", utf8(dir_ / "folder.tz"), "a folder, not a file"},
        {"NulDevice", "NUL", "not a regular file"},
        {"ConsoleInAFolder", utf8(dir_ / "con.tz"), "not a regular file"},
        {"ComPortWithExtension", utf8(dir_ / "COM5.txt"), "not a regular file"},
        {"DeviceNamespace", "\\\\.\\COM5", "not a regular file"},
        {"ForwardSlashDeviceNamespace", "//./COM5", "not a regular file"},
        {"PortWithAColon", "COM6:", "not a regular file"},
        {"PortWithAColonAndMore", "COM6:x", "not a regular file"},
        {"NulWithAColon", "NUL:", "not a regular file"},
        {"AStream", utf8(dir_ / "kept.tz") + ":hidden", "not a regular file"},
        {"NotUtf8", utf8(dir_) + "\\bad\xff.tz", "not valid UTF-8"},
        {"Empty", "", "no file named"},
        {"MissingFolder", utf8(dir_ / "missing" / "x.tz"), ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            platform::write_file_atomic(row.path, "new\n");
            ADD_FAILURE() << "written";
        } catch (const std::runtime_error& refused) {
            EXPECT_NE(std::string(refused.what()).find(row.reason), std::string::npos)
                << refused.what();
        }
    }
    EXPECT_EQ(contents(kept), "operator's file\n");
    EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"folder.tz", "kept.tz"}));
}

TEST_F(WindowsFiles, ReadRefusesWhatIsNoSmallRegularFile) {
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
        {"PortWithAColon", "COM6:", "not a regular file"},
        {"NulWithAColon", "NUL:", "not a regular file"},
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
    put(plain, "must stay as it is");
    struct Row {
        const char* name;
        std::string port;
        platform::Port_error::Kind kind;
        const char* text;
    };
    using Kind = platform::Port_error::Kind;
    const Row rows[] = {
        {"NoSuchPort", "COM231", Kind::No_such_port, "no such port"},
        {"Empty", "", Kind::No_such_port, "no port named"},
        {"NotUtf8", "COM\xff", Kind::No_such_port, "not valid UTF-8"},
        {"NulDevice", "NUL", Kind::Other, "not a serial port"},
        // The DOS spelling of a port is that port, named once in the message.
        {"TrailingColon", "COM231:", Kind::No_such_port, "cannot open COM231: "},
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
            EXPECT_EQ(std::string(refused.what()).find("::"), std::string::npos) << refused.what();
        }
    }
    EXPECT_EQ(contents(plain), "must stay as it is");
    fs::remove(plain);
}

// A name with a colon is refused before anything is opened: the test prefix's COM11 leads to
// a plain file, which an open of "COM11:" would reach and read as a settings file.
TEST_F(WindowsFiles, ADeviceNameWithAColonIsRefusedBeforeItIsOpened) {
    wchar_t unix_dir[1024];
    const DWORD n = GetEnvironmentVariableW(L"TZ_WINE_DIR", unix_dir, 1024);
    if (n == 0 || n >= 1024) GTEST_SKIP() << "not in the test prefix (TZ_WINE_DIR)";
    std::wstring behind = L"Z:" + std::wstring(unix_dir, n) + L"/ports/com11";
    for (wchar_t& c : behind)
        if (c == L'/') c = L'\\';
    put(fs::path(behind), "tavro-zedi-settings 1\n");
    for (const char* name : {"COM11:", "COM11:x"}) {
        SCOPED_TRACE(name);
        try {
            const std::string text = platform::read_file(name, 1024);
            ADD_FAILURE() << "read: " << text;
        } catch (const std::runtime_error& refused) {
            EXPECT_STREQ(refused.what(), "not a regular file");
        }
        EXPECT_THROW(platform::write_file_atomic(name, "new\n"), std::runtime_error);
        EXPECT_THROW(platform::Growing_file::open(name), std::runtime_error);
    }
    EXPECT_EQ(contents(fs::path(behind)), "tavro-zedi-settings 1\n");
    fs::remove(fs::path(behind));
}

// A file kept read-only is not replaced, by a settings file or a recording.
TEST_F(WindowsFiles, AReadOnlyTargetIsRefused) {
    const fs::path kept = dir_ / "reference.tz";
    put(kept, "reference\n");
    ASSERT_TRUE(SetFileAttributesW(kept.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_THROW(platform::write_file_atomic(utf8(kept), "new\n"), std::runtime_error);
    EXPECT_THROW(platform::Growing_file::open(utf8(kept)), std::runtime_error);
    EXPECT_EQ(contents(kept), "reference\n");
    EXPECT_EQ(names_in(dir_), std::vector<std::string>{"reference.tz"});
    SetFileAttributesW(kept.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// While it lives, the file code's flush fails as a failing disk's does.
struct FailingFlush {
    FailingFlush() {
        previous = platform::windows::set_flush_function([](void*) {
            SetLastError(ERROR_IO_DEVICE);
            return false;
        });
    }
    ~FailingFlush() { platform::windows::set_flush_function(previous); }
    FailingFlush(const FailingFlush&) = delete;
    FailingFlush& operator=(const FailingFlush&) = delete;
    platform::windows::Flush_function previous;
};

TEST_F(WindowsFiles, AnAtomicWriteWhoseFlushFailsLeavesTheOldFile) {
    const fs::path file = dir_ / "tuning.tz";
    put(file, "old\n");
    {
        FailingFlush failing;
        EXPECT_THROW(platform::write_file_atomic(utf8(file), "new\n"), std::runtime_error);
    }
    EXPECT_EQ(contents(file), "old\n");
    EXPECT_EQ(names_in(dir_), std::vector<std::string>{"tuning.tz"}); // no temporary left
}

TEST_F(WindowsFiles, TheRowsStayWhenTheEndOfARecordingFails) {
    const fs::path target = dir_ / "log.csv";
    put(target, "yesterday\n");
    auto file = platform::Growing_file::open(utf8(target));
    file->append("a,b\n");
    // Another program holds the old file open and lets nobody delete it meanwhile.
    HANDLE holder = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    platform::Growing_file::Finish_result result;
    {
        FailingFlush failing; // and the disk does not confirm the rows
        result = file->finish();
    }
    CloseHandle(holder);
    EXPECT_FALSE(result.renamed);
    EXPECT_EQ(result.path, utf8(target) + ".partial");
    EXPECT_NE(result.error.find("they are in"), std::string::npos) << result.error;
    EXPECT_EQ(result.warnings.size(), 1u);
    EXPECT_EQ(contents(dir_ / "log.csv.partial"), "a,b\n");
    EXPECT_EQ(contents(target), "yesterday\n");
}

TEST_F(WindowsFiles, ARecordingThatTookNothingReplacesNothing) {
    const fs::path target = dir_ / "log.csv";
    put(target, "yesterday\n");
    const auto result = platform::Growing_file::open(utf8(target))->finish();
    EXPECT_FALSE(result.renamed);
    EXPECT_TRUE(result.path.empty());
    EXPECT_EQ(contents(target), "yesterday\n");
    EXPECT_EQ(names_in(dir_), std::vector<std::string>{"log.csv"});
}

// A COM port with no USB identity behind it (Wine's ports lead to ptys) is a number alone:
// never followed after a loss, with the reason in words; nothing is found back.
TEST(WindowsPortIdentity, AComNumberAloneIsNeverFollowed) {
    const platform::Port_identity id = platform::identify_port("COM5");
    EXPECT_FALSE(id.has_identity());
    platform::Port_follow follow;
    follow.remember("COM5");
    EXPECT_EQ(follow.follow(), platform::Port_follow::No_stable_name);
    EXPECT_NE(follow.why_not_followed().find("COM number"), std::string::npos)
        << follow.why_not_followed();
    follow.lost();
    EXPECT_EQ(follow.look(), platform::Port_follow::Not_there);
    EXPECT_TRUE(platform::nodes_with(platform::Usb_identity{}).empty());
}

// The reconnect's decision on Windows, over a device manager of the test's own: an adapter
// pulled and put back is found by its USB identity under whatever COM number it gets, and a
// COM number alone, taken by another device, is never followed.
TEST(WindowsPortIdentity, AnAdapterIsFollowedByItsIdentityNeverByItsNumber) {
    const platform::Com_device ours{
        "COM5",
        "USB Serial Port (COM5)",
        "FTDI",
        "",
        {"FTDIBUS\\VID_0403+PID_6001+A10K3ZA\\0000", "USB\\VID_0403&PID_6001\\A10K3Z"}};
    const platform::Com_device other{
        "COM5", "USB Serial Port (COM5)", "FTDI", "", {"USB\\VID_0403&PID_6001\\B77Q1"}};
    std::vector<platform::Com_device> present{ours};
    platform::Port_roots roots;
    roots.com_devices = [&] { return present; };
    roots.com_names = [&] {
        std::vector<std::string> names;
        for (const auto& d : present)
            names.push_back(d.port);
        return names;
    };
    platform::Port_follow follow(roots);
    follow.remember("COM5");
    ASSERT_EQ(follow.follow(), platform::Port_follow::Followed) << follow.why_not_followed();
    EXPECT_EQ(follow.identity().serial, "A10K3Z");

    follow.lost();
    present = {};
    EXPECT_EQ(follow.look(), platform::Port_follow::Not_there);
    present = {other}; // another adapter took the number
    EXPECT_EQ(follow.look(), platform::Port_follow::Not_there);
    platform::Com_device back = ours;
    back.port = "COM12";
    present = {other, back}; // ours is back under another number
    ASSERT_EQ(follow.look(), platform::Port_follow::Back);
    EXPECT_EQ(follow.device(), "\\\\.\\COM12");
    EXPECT_EQ(follow.target(), "\\\\.\\COM12");

    // Two adapters of one kind without serial numbers cannot be told apart.
    const platform::Com_device plain{"COM3", "", "", "", {"USB\\VID_1A86&PID_7523\\5&2B3F1A&0&2"}};
    platform::Com_device twin = plain;
    twin.port = "COM4";
    present = {plain, twin};
    platform::Port_follow shared(roots);
    shared.remember("COM3");
    EXPECT_EQ(shared.follow(), platform::Port_follow::Shared_name);
}

} // namespace
