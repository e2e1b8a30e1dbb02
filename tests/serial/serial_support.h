#pragma once
// Shared by the serial tests: a pty pair whose master side the test speaks on,
// and writes and reads on it that keep the event loop going.
#include "support/pump.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>

namespace serialtest {

// A fresh pty pair; the slave side is left for the component to open by name.
class Pty {
public:
    Pty() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            throw std::runtime_error("no pty");
        char name[128];
        if (ptsname_r(master_, name, sizeof name) != 0) throw std::runtime_error("no pty name");
        slave_ = name;
    }
    ~Pty() { closeMaster(); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    int master() const { return master_; }
    const std::string& slave() const { return slave_; }
    // Hangs the line up for the slave side, as a pulled adapter does.
    void closeMaster() {
        if (master_ >= 0) close(master_);
        master_ = -1;
    }

private:
    int master_ = -1;
    std::string slave_;
};

using support::pumpUntil;

// Writes all of text to fd, pumping events while the pty is full (the
// component drains it on the main thread).
inline bool writeAll(int fd, const std::string& text, int timeoutMs = 10000) {
    size_t done = 0;
    return pumpUntil(
        [&] {
            while (done < text.size()) {
                const ssize_t n = write(fd, text.data() + done, text.size() - done);
                if (n > 0) {
                    done += static_cast<size_t>(n);
                } else if (n < 0 && errno == EINTR) {
                    continue;
                } else {
                    return false;
                }
            }
            return true;
        },
        timeoutMs);
}

// Reads from fd until count bytes have come or timeoutMs has passed.
inline std::string readCount(int fd, size_t count, int timeoutMs = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string text;
    char buffer[4096];
    while (text.size() < count && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

} // namespace serialtest
