// tavro-zedi-cli as a process: real signals, a pipe whose reader is gone, a
// disk that takes no more, against the simulated drive through a real pty.
#include "cli_support.h"

#include "platform/Serial.h"
#include "wire/Settings_file.h"

#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts the built program as a child process and judges it by how it ends, for what an in-process
// run cannot show: real signals, a pipe without a reader and a limit on file size. A Launch says
// what to run and where its standard output goes. start() forks and execs it and hands back the
// pid and the read ends of its pipes; finish() drains those pipes, reaps the child and returns its
// output and status. Each start() needs one finish(), or the child is left unreaped. The tests
// then open the drive's port themselves to see that the program let go of it.
extern char** environ;

using namespace clitest;
using namespace std::chrono_literals;

namespace {

enum class Output { pipe, closedPipe, file };

// The file limit covers each file the program writes, not just its standard output: with 20 bytes,
// a recording made by the same run hits it too.
struct Launch {
    std::vector<std::string> args;
    Output output = Output::pipe;
    std::string file;                 // for Output::file
    rlim_t fileLimit = RLIM_INFINITY; // the largest file the program may write
    std::string program = TZ_CLI_PROGRAM;
};

Launch launch(std::vector<std::string> args, Output output = Output::pipe, std::string file = {},
              rlim_t fileLimit = RLIM_INFINITY) {
    Launch l;
    l.args = std::move(args);
    l.output = output;
    l.file = std::move(file);
    l.fileLimit = fileLimit;
    return l;
}

// A descriptor of -1 is one that poll() skips. finish() relies on this, and sets each one to -1 as
// it closes it.
struct Running {
    pid_t pid = -1;
    int out = -1; // -1 where standard output is no pipe of ours
    int err = -1;
};

// Either status or signal has a meaning, never both: a program killed by a signal keeps status -1,
// one that exited keeps signal 0.
struct Ended {
    bool exited = false;
    int status = -1; // when exited
    int signal = 0;  // when killed
    std::string out, err;
};

Running start(const Launch& l) {
    // The argument pointers lead into these strings, so the vector must not change once argv is
    // filled. All of it is built before the fork, because allocating memory in the child could
    // hang on a lock some other thread held.
    std::vector<std::string> words{l.program};
    words.insert(words.end(), l.args.begin(), l.args.end());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    int out[2] = {-1, -1}, err[2] = {-1, -1};
    // Close-on-exec keeps the pipe ends out of the program. It gets its own copies through dup2,
    // which do not carry the flag.
    if (::pipe2(err, O_CLOEXEC) != 0) return {};
    int outFd = -1;
    if (l.output == Output::file) {
        outFd = ::open(l.file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    } else if (::pipe2(out, O_CLOEXEC) == 0) {
        outFd = out[1];
        if (l.output == Output::closedPipe) {
            ::close(out[0]); // a reader that is gone before the first byte
            out[0] = -1;
        }
    }
    // Only what may run between fork and exec in a process with threads.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(outFd, STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        // Both the limit and the ignored signal survive execve, so they hold for the program
        // itself. A write past the limit then fails with EFBIG, whose text "File too large" the
        // tests look for.
        if (l.fileLimit != RLIM_INFINITY) {
            const rlimit limit{l.fileLimit, l.fileLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ::signal(SIGXFSZ, SIG_IGN); // the write fails instead, as on a full disk
        }
        ::execve(argv[0], argv.data(), environ);
        ::_exit(127);
    }
    ::close(outFd);
    ::close(err[1]);
    // The parent's copies of the write ends are closed by now. If one stayed open, finish() would
    // never see the end of the output. The first descriptor is -1 when the output went to a file
    // or the reader was closed on purpose.
    return {pid, out[0], err[0]};
}

// Reads what the program writes until it ends (a generous deadline), then its status.
Ended finish(Running& r) {
    Ended e;
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    // Both pipes are served as data comes in. Reading one to its end first could block the program
    // on the other once that pipe is full.
    while (r.out >= 0 || r.err >= 0) {
        pollfd watch[2] = {{r.out, POLLIN, 0}, {r.err, POLLIN, 0}};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Checked before poll(), which takes a negative timeout as waiting without end. The kill
        // lets the waitpid below return.
        if (left <= 0ms) {
            ::kill(r.pid, SIGKILL);
            ADD_FAILURE() << "the program did not end";
            break;
        }
        // After an interrupted poll both revents are still 0, so nothing is read and the loop goes
        // round again.
        if (::poll(watch, 2, int(left.count())) < 0 && errno != EINTR) break;
        for (int k = 0; k < 2; ++k) {
            int& fd = k == 0 ? r.out : r.err;
            // Any event counts, not just POLLIN: a closed write end may be reported as POLLHUP
            // alone, and the read that follows returns 0 and retires the descriptor.
            if (fd < 0 || watch[k].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                (k == 0 ? e.out : e.err).append(buffer, size_t(n));
            } else {
                ::close(fd);
                fd = -1;
            }
        }
    }
    int status = 0;
    ::waitpid(r.pid, &status, 0);
    e.exited = WIFEXITED(status);
    e.status = e.exited ? WEXITSTATUS(status) : -1;
    e.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return e;
}

Ended runProgram(const Launch& l) {
    Running r = start(l);
    return finish(r);
}

// The opened port is a temporary, destroyed at once, so the check does not hold the port itself. A
// refusal is recorded with its reason as well as returned.
bool portIsFree(const std::string& dev) {
    try {
        platform::Serial::open(dev);
        return true;
    } catch (const platform::Port_error& e) {
        ADD_FAILURE() << e.what();
        return false;
    }
}

bool received(const sim::Drive& drive, std::size_t lines) {
    return drive.waitFor([lines](const sim::Recording& r) { return r.lines.size() >= lines; }, 60s);
}

} // namespace

TEST(CliProcess, ASignalEndsAnyCommandThroughItsWayOutAndThePortIsFreeAfter) {
    sim::Drive drive(fastDrive());
    const std::string dev = drive.devicePath();
    for (const char* command : {"info", "read"}) {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(command) + " " + strsignal(signal));
            drive.resetRecording();
            Running r = start(launch({command, "--port", dev}));
            // Waiting for the first line makes sure there is something to report: the message
            // checked below has to name a wake line.
            ASSERT_TRUE(received(drive, 1)); // the port is open, the connect under way
            ::kill(r.pid, signal);
            const Ended e = finish(r);
            EXPECT_TRUE(e.exited) << "killed by signal " << e.signal;
            EXPECT_EQ(e.status, cli::Exit_stopped) << e.err;
            EXPECT_NE(e.err.find("tavro-zedi-cli: stopped; sent before the stop: a wake line"),
                      std::string::npos)
                << e.err;
            EXPECT_TRUE(e.out.empty()) << e.out;
            EXPECT_TRUE(portIsFree(dev));
        }
    }
    // Six runs were cut short by now, two commands with three signals each. The drive must still
    // answer an ordinary one.
    const Ended next = runProgram(launch({"info", "--port", dev}));
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(next.out, "FW:2.10 sim\n");
}

TEST(CliProcess, AReaderGoneEndsTheRunWithAStatusOfItsOwn) {
    sim::Drive drive(fastDrive());
    const std::string dev = drive.devicePath();
    // The wait of 60 s and the run of 600 s are both longer than the 50 s allowed below, so a
    // command that sat them out would fail the test.
    const std::vector<std::vector<std::string>> commands = {
        {"info", "--port", dev},
        {"send", "--port", dev, "v", "--wait", "60000"},
        {"monitor", "--port", dev, "--for", "600"},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0]);
        const auto started = std::chrono::steady_clock::now();
        const Ended e = runProgram(launch(args, Output::closedPipe));
        EXPECT_TRUE(e.exited) << "killed by signal " << e.signal;
        EXPECT_EQ(e.status, cli::Exit_output_closed) << e.err;
        EXPECT_NE(e.err.find("tavro-zedi-cli: standard output was closed by its reader (Broken "
                             "pipe): what it got is cut short"),
                  std::string::npos)
            << e.err;
        // Ended there, not after the wait or the run it was given.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 50s);
        if (args[0] == "monitor") {
            EXPECT_NE(e.err.find("polls given up (its output closed)"), std::string::npos) << e.err;
        }
        EXPECT_TRUE(portIsFree(dev));
    }
}

TEST(CliProcess, AFullDiskFailsTheRunAndKeepsWhatWasThere) {
    sim::Drive drive(fastDrive());
    const std::string dev = drive.devicePath();
    QTemporaryDir dir;
    // Standard output into a file that can take no byte.
    const std::string out = dir.filePath("axis1.txt").toStdString();
    // With a limit of 0 the first byte written to standard output already fails. start() creates
    // the file itself, before the limit is set in the child.
    Ended e = runProgram(launch({"read", "--port", dev}, Output::file, out, 0));
    EXPECT_TRUE(e.exited) << "killed by signal " << e.signal;
    EXPECT_EQ(e.status, cli::Exit_usage) << e.err;
    EXPECT_NE(e.err.find("tavro-zedi-cli: cannot write standard output: File too large"),
              std::string::npos)
        << e.err;

    // A recording whose first row finds the disk full leaves yesterday's as it was.
    const std::string csv = dir.filePath("old.csv").toStdString();
    // These 33 bytes exceed the 20 allowed to the program, but they are written by the test
    // process, which has no such limit.
    const std::string older = "time,ms,encoder\nyesterday's rows\n";
    writeAll(csv, older);
    const std::string log = dir.filePath("stdout").toStdString();
    e = runProgram(
        launch({"monitor", "--port", dev, "--for", "5", "--csv", csv}, Output::file, log, 20));
    EXPECT_EQ(e.status, cli::Exit_usage) << e.err;
    EXPECT_NE(e.err.find("cannot write " + csv + ": File too large"), std::string::npos) << e.err;
    EXPECT_EQ(readAll(csv), older);
    struct stat info {};
    // The rows go to the .partial file first, which is why the older recording survives a failed
    // write. The leftover must be removed as well.
    EXPECT_NE(::stat((csv + ".partial").c_str(), &info), 0);
}

TEST(CliProcess, CtrlCWhileAFileIsSyncedLeavesNoTemporaryFileBesideIt) {
    sim::Drive drive(fastDrive());
    QTemporaryDir dir;
    const std::string file = dir.filePath("axis1.txt").toStdString();
    writeAll(file, "yesterday's tuning\n");
    Launch l = launch({"read", "--port", drive.devicePath(), "-o", file});
    // The test sends no signal of its own here; the program started in place of the usual one
    // brings the stop.
    l.program = TZ_CLI_STOP_IN_SYNC;
    const Ended e = runProgram(l);
    EXPECT_TRUE(e.exited) << "killed by signal " << e.signal;
    // Once begun, the file is finished: the stop came after the drive was read.
    EXPECT_EQ(e.status, 0) << e.err;
    TSettings kept;
    TSettings_error error;
    EXPECT_TRUE(Parse_settings(readAll(file), kept, error)) << error.Reason;
    // Hidden entries are listed too, so a temporary file whose name starts with a dot would also
    // show up.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"axis1.txt"});
    EXPECT_TRUE(portIsFree(drive.devicePath()));
}
