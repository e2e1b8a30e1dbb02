// Whether standard output is the very terminal standard error shows on, as a
// child process with its streams put where a shell would put them finds it.
#include "platform/Console.h"
#include "support/pty.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What the look says in a child whose standard output and error are out and err.
bool seenWith(const std::string& out, const std::string& err) {
    const pid_t child = fork();
    if (child == 0) {
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_NOCTTY, 0600);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_NOCTTY, 0600);
        if (o < 0 || e < 0 || dup2(o, STDOUT_FILENO) < 0 || dup2(e, STDERR_FILENO) < 0) _exit(2);
        _exit(platform::stdout_on_stderr_terminal() ? 1 : 0);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 2) << "the child could not put its streams";
    return WEXITSTATUS(status) == 1;
}

TEST(Console, OutputOnTheErrorStreamsTerminalIsToldApart) {
    support::Pty terminal, another;
    QTemporaryDir dir;
    const std::string file = dir.filePath("rows.csv").toStdString();
    EXPECT_TRUE(seenWith(terminal.slave(), terminal.slave()));
    EXPECT_FALSE(seenWith(file, terminal.slave()));            // monitor > rows.csv
    EXPECT_FALSE(seenWith(another.slave(), terminal.slave())); // another terminal's window
    EXPECT_FALSE(seenWith(terminal.slave(), file));            // 2> log
}

} // namespace
