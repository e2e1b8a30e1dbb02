// A recording's name taken over by a FIFO while the reader looks at it: the reader must
// refuse it and return, never wait for a writer that will not come (the viewer runs on the
// main window's thread, so a reader waiting there freezes monitoring and recording too).
//
// The swap is made at a fixed point rather than raced: this program puts its own stat() and
// open() in front of the C library's, and when either is called for the armed name, the FIFO
// is renamed over the file: right after a stat() (which so saw a regular file) or right before
// an open() (which so opens the FIFO). A reader that checks the name and then opens it
// blocking meets the FIFO at its open; one that opens without blocking and checks what it
// opened refuses it.
#undef _FORTIFY_SOURCE // open() of our own, not the fortified inline one

#include "recording/Recording.h"
#include "support/recording_fixture.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

std::mutex swapMutex; // guards armedName and fifoName
std::string armedName;
std::string fifoName;

// Once armed: the FIFO takes the armed name, in one rename.
void swapIfArmed(const char* path) {
    std::lock_guard<std::mutex> lock(swapMutex);
    if (armedName.empty() || path == nullptr || armedName != path) return;
    ::rename(fifoName.c_str(), armedName.c_str());
    armedName.clear();
}

template <typename Function> Function next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int stat(const char* path, struct stat* info) noexcept {
    static const auto real = next<int (*)(const char*, struct stat*)>("stat");
    const int result = real(path, info);
    swapIfArmed(path);
    return result;
}

extern "C" int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    swapIfArmed(path);
    static const auto real = next<int (*)(const char*, int, ...)>("open");
    return real(path, flags, mode);
}

namespace {

TEST(RecordingFile, AFifoSwappedInWhileTheNameIsReadIsRefusedWithoutWaiting) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("run.csv").toStdString();
    const std::string fifo = dir.filePath("fifo").toStdString();
    {
        std::ofstream out(path, std::ios::binary);
        out << fixture::csv(fixture::move());
    }
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    {
        std::lock_guard<std::mutex> lock(swapMutex);
        armedName = path;
        fifoName = fifo;
    }

    std::mutex doneMutex; // guards done, ok, error
    std::condition_variable doneChanged;
    bool done = false;
    bool ok = true;
    recording::Problem error;
    std::thread reader([&] {
        recording::Recording rec;
        recording::Problem problem;
        const bool read = recording::readFile(path, rec, problem);
        std::lock_guard<std::mutex> lock(doneMutex);
        done = true;
        ok = read;
        error = problem;
        doneChanged.notify_all();
    });
    std::unique_lock<std::mutex> lock(doneMutex);
    const bool returned =
        doneChanged.wait_for(lock, std::chrono::seconds(20), [&] { return done; });
    if (!returned) {
        // It waits in the FIFO's open for a writer: be that writer, so that it ends.
        lock.unlock();
        const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) ::close(writer);
        reader.join();
        FAIL() << "the reader waited on a FIFO put at the recording's name";
    }
    lock.unlock();
    reader.join();
    {
        std::lock_guard<std::mutex> swap(swapMutex);
        EXPECT_TRUE(armedName.empty()) << "the reader never looked at the name";
        armedName.clear();
    }
    struct stat info {};
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the swap did not take place";
    EXPECT_FALSE(ok);
    EXPECT_EQ(error.line, 0);
    EXPECT_EQ(error.reason, "not a file");
}

} // namespace
