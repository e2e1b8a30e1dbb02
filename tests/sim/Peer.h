// The program's side of the pty in the drive's tests: opens the slave in raw
// mode, writes commands, and reads with deadlines (poll, never fixed sleeps).
#pragma once

#include "sim/Options.h"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace simtest {

using namespace std::chrono_literals;

class Peer {
public:
    explicit Peer(const std::string& path);
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    void send(std::string_view bytes);
    // Reads until pred(everything read so far) holds, the line hangs up, or
    // the timeout passes; returns pred's last value.
    bool readUntil(const std::function<bool(const std::string&)>& pred,
                   std::chrono::milliseconds timeout = 10s);
    // Reads until n CRs have arrived after `from`; returns the lines (without
    // their CR) and consumes them from the buffer.
    std::vector<std::string> lines(std::size_t n, std::chrono::milliseconds timeout = 10s);
    // Sends a command and returns its one-line reply.
    std::string ask(std::string_view command, std::chrono::milliseconds timeout = 10s);

    const std::string& buffer() const { return buffer_; }
    void clear() {
        buffer_.clear();
        arrivals_.clear();
    }
    bool hungUp() const { return hungUp_; }
    int lastError() const { return lastError_; }
    // (time of a read, bytes in the buffer after it)
    const std::vector<std::pair<sim::Clock::time_point, std::size_t>>& arrivals() const {
        return arrivals_;
    }

private:
    int fd_ = -1;
    std::string buffer_;
    std::vector<std::pair<sim::Clock::time_point, std::size_t>> arrivals_;
    bool hungUp_ = false;
    int lastError_ = 0;
};

} // namespace simtest
