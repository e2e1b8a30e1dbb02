#pragma once
// A program the test starts as a process of its own (a broker, the command-line
// program to be killed), waited for on a pidfd with a deadline.
#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace support {

class Child {
public:
    // Starts argv[0] (searched on PATH) with extra "NAME=value" entries in its
    // environment; standard input from /dev/null, standard output and error
    // to outPath (appended). Throws std::runtime_error when it cannot start.
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
          const std::string& outPath);
    // Takes over a child started before (to wait for it).
    explicit Child(pid_t pid);
    // Ends a child still running (SIGKILL) and reaps it.
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    void signal(int number);
    // Waits for the end; false when it still runs after the deadline.
    bool waitExit(std::chrono::milliseconds deadline);
    // The exit status, or 128 + the signal that ended it.
    int status() const { return status_; }
    // What it wrote to its output file so far.
    std::string errText() const;
    // Leaves the child running and forgets it; returns its pid.
    pid_t release();

private:
    pid_t pid_ = -1;
    int pidfd_ = -1;
    bool reaped_ = false;
    int status_ = -1;
    std::string outPath_;
};

} // namespace support
