/*
 * Starts a process with posix_spawnp, or adopts one by its pid, and waits for its end through a
 * pidfd. waitExit() is the one place that reaps: it stores the status and sets reaped_, which
 * signal() and the destructor test so as not to signal a pid the kernel may have given to another
 * process.
 */
#include "support/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace support {

namespace {

int openPidfd(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

} // namespace

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::string& outPath)
    : outPath_(outPath) {
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        environment.emplace_back(*e);
    environment.insert(environment.end(), env.begin(), env.end());
    // The pointers are taken only once environment is complete, since a growing vector would move
    // its strings.
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    // Must follow the open of descriptor 1, so that both streams share one open file.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // The child starts with the default signal dispositions and no signal blocked.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const int error =
        ::posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) throw std::runtime_error(argv[0] + ": " + std::strerror(error));
    pidfd_ = openPidfd(pid_);
}

Child::Child(pid_t pid) : pid_(pid), pidfd_(openPidfd(pid)) {}

Child::~Child() {
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        waitExit(std::chrono::minutes(1));
    }
    if (pidfd_ >= 0) ::close(pidfd_);
}

bool Child::running() {
    if (reaped_ || pid_ <= 0) return false;
    // A zero deadline just looks, but it also reaps a child that has ended, so status() is set by
    // then.
    return !waitExit(std::chrono::milliseconds(0));
}

void Child::signal(int number) {
    if (pid_ > 0 && !reaped_) ::kill(pid_, number);
}

bool Child::waitExit(std::chrono::milliseconds deadline) {
    if (reaped_) return true;
    if (pidfd_ >= 0) {
        pollfd ready{pidfd_, POLLIN, 0};
        int n;
        do
            n = ::poll(&ready, 1, static_cast<int>(deadline.count()));
        while (n < 0 && errno == EINTR);
        if (n == 0) return false;
    }
    int raw = 0;
    // A ready pidfd means the child has ended, so a waitpid that may block returns at once;
    // without a pidfd, WNOHANG keeps it from blocking.
    const pid_t got = ::waitpid(pid_, &raw, pidfd_ >= 0 ? 0 : WNOHANG);
    if (got != pid_) return false;
    reaped_ = true;
    // An exit with 3 gives 3; an end by SIGKILL (9) gives 137.
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return true;
}

std::string Child::errText() const {
    std::ifstream in(outPath_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

pid_t Child::release() {
    const pid_t pid = pid_;
    pid_ = -1;
    // Nothing was reaped: the flag makes the other methods leave the process alone, while the
    // destructor still closes the pidfd.
    reaped_ = true;
    return pid;
}

} // namespace support
