#pragma once
// Shared by the serial tests: a pty pair whose master side the test speaks on,
// and writes and reads on it that keep the event loop going.
#include "support/pty.h"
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

using support::Pty;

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
