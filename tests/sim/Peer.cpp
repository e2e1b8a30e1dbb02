/*
 * Opens a terminal by path and exchanges carriage-return-ended text with whatever is at its other
 * end, without blocking beyond a timeout while reading. Received bytes collect in one buffer:
 * readUntil adds to it until a condition holds, and lines takes finished lines off its front. ask
 * joins the two directions, sending a command and returning the next line.
 */
#include "Peer.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <system_error>
#include <termios.h>
#include <unistd.h>

namespace simtest {

Peer::Peer(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "open " + path);
    termios t{};
    // Raw mode turns off echo and the translation of carriage returns, which lines() needs to find
    // line ends.
    tcgetattr(fd_, &t);
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    tcsetattr(fd_, TCSANOW, &t);
}

Peer::~Peer() {
    if (fd_ >= 0) ::close(fd_);
}

void Peer::send(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            // The output is full: wait up to a second for room, then try the rest again.
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, 1000);
            continue;
        }
        throw std::system_error(errno, std::generic_category(), "write to pty");
    }
}

bool Peer::readUntil(const std::function<bool(const std::string&)>& pred,
                     std::chrono::milliseconds timeout) {
    const auto deadline = sim::Clock::now() + timeout;
    char buf[4096];
    while (!pred(buffer_) && !hungUp_) {
        // Rounded up, so 0.4 ms left still waits 1 ms instead of counting as expired.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - sim::Clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd_, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) continue;
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) {
            buffer_.append(buf, static_cast<std::size_t>(n));
            arrivals_.emplace_back(sim::Clock::now(), buffer_.size());
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            lastError_ = n == 0 ? 0 : errno;
            hungUp_ = true;
        } else if (p.revents & (POLLHUP | POLLERR)) {
            hungUp_ = true;
        }
    }
    // Tested once more, so bytes that came just before a timeout or hang-up still count.
    return pred(buffer_);
}

std::vector<std::string> Peer::lines(std::size_t n, std::chrono::milliseconds timeout) {
    auto crs = [](const std::string& s) {
        std::size_t c = 0;
        for (char ch : s)
            c += ch == '\r';
        return c;
    };
    readUntil([&](const std::string& s) { return crs(s) >= n; }, timeout);
    std::vector<std::string> out;
    std::size_t from = 0;
    while (out.size() < n) {
        const std::size_t cr = buffer_.find('\r', from);
        if (cr == std::string::npos) break;
        out.push_back(buffer_.substr(from, cr - from));
        from = cr + 1;
    }
    // Removes only what was returned: from "ab\rcd\re" with n = 1, "cd\re" stays for the next
    // call.
    buffer_.erase(0, from);
    return out;
}

std::string Peer::ask(std::string_view command, std::chrono::milliseconds timeout) {
    send(command);
    // Takes the oldest line in the buffer, so earlier replies must have been read first.
    const auto l = lines(1, timeout);
    if (l.empty()) throw std::runtime_error("no reply to \"" + std::string(command) + "\"");
    return l[0];
}

} // namespace simtest
