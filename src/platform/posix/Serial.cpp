/*
 * Opens a serial port by name and moves bytes through it, turning each failed call it reports into
 * a Port_error whose kind the caller can branch on. Opening claims the descriptor, hands it to the
 * port object, then applies the line settings, flushes both queues and lowers DTR and RTS, in that
 * order. From then on write and read pair the descriptor with poll, so neither waits without limit
 * on a silent device. Destroying the object gives the descriptor back together with the exclusive
 * state it was opened with.
 */
#include "platform/Serial.h"

#include "platform/posix/Tty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// A write the device does not take within this long has stalled (flow control held by a
// line nobody sets, a driver that stopped): better an error than a hang.
constexpr int Write_stall_ms = 5000;

// On an open port, write and read turn ENXIO and ENODEV from the device into Gone before they get
// here; as No_such_port they come from opening.
Port_error::Kind kind_of(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
        return Port_error::Kind::No_such_port;
    case EBUSY:
        return Port_error::Kind::In_use;
    case EACCES:
    case EPERM:
        return Port_error::Kind::Access_denied;
    default:
        return Port_error::Kind::Other;
    }
}

class Tty final : public Serial {
public:
    Tty(std::string name, int fd, bool exclusive)
        : name_(std::move(name)), fd_(fd), exclusive_(exclusive) {}
    ~Tty() override { posix::close_exclusive(fd_, exclusive_); }

    // Returns only once all bytes are taken: if the device accepts 60 of 100, the loop goes on
    // with the other 40. After an exception, part of the bytes may already be out.
    void write(std::string_view bytes) override {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n > 0) {
                bytes.remove_prefix(size_t(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) {
                pollfd watch{fd_, POLLOUT, 0};
                const int ready = ::poll(&watch, 1, Write_stall_ms);
                // The next round starts a new full wait, so the limit counts from the last poll,
                // not from the start of the write.
                if (ready < 0 && errno == EINTR) continue;
                if (ready == 0)
                    throw Port_error(Port_error::Kind::Other,
                                     name_ + ": the port takes no more bytes");
                if (watch.revents & (POLLHUP | POLLERR | POLLNVAL)) throw gone();
                continue;
            }
            throw errno == EIO || errno == ENXIO || errno == ENODEV ? gone() : failed(errno);
        }
    }

    // A result of 0 means nothing arrived yet, not the end; a vanished port is thrown. The
    // capacity must be above 0, since an empty read would look like a hang-up.
    std::size_t read(char* buffer, std::size_t capacity,
                     std::chrono::milliseconds timeout) override {
        pollfd watch{fd_, POLLIN, 0};
        // A negative timeout becomes 0, an immediate look; poll would take it as no limit.
        const int ready = ::poll(&watch, 1, int(std::max<long long>(0, timeout.count())));
        if (ready < 0) {
            if (errno == EINTR) return 0; // a signal: the caller looks at why and comes back
            throw failed(errno);
        }
        if (ready == 0) return 0;
        const ssize_t n = ::read(fd_, buffer, capacity);
        // Tested before the hang-up flags, so bytes still queued are delivered first.
        if (n > 0) return size_t(n);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
        // Readable with nothing to read, a hang-up, or EIO (a pty whose master is gone): the
        // device has vanished.
        if (n == 0 || errno == EIO || errno == ENXIO || errno == ENODEV ||
            (watch.revents & (POLLHUP | POLLERR | POLLNVAL)))
            throw gone();
        throw failed(errno);
    }

private:
    Port_error gone() const {
        return Port_error(Port_error::Kind::Gone, name_ + ": the port has vanished");
    }
    Port_error failed(int error) const {
        return Port_error(kind_of(error), name_ + ": " + std::strerror(error));
    }

    std::string name_;
    int fd_;
    bool exclusive_;
};

} // namespace

std::unique_ptr<Serial> Serial::open(const std::string& name) {
    if (name.empty())
        throw Port_error(Port_error::Kind::No_such_port, "cannot open the port: no port named");
    bool exclusive = false;
    int error = 0;
    const int fd = posix::open_exclusive(name, &exclusive, &error);
    if (fd < 0)
        throw Port_error(kind_of(error),
                         "cannot open " + name + ": " + posix::open_error_text(error, name));
    // The object owns the descriptor from here, so the throws below close it.
    auto port = std::make_unique<Tty>(name, fd, exclusive);
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) {
        // Copied at once, because building the message may change errno.
        const int failure = errno;
        throw Port_error(kind_of(failure),
                         "cannot open " + name + ": " + posix::open_error_text(failure, name));
    }
    posix::put_line_settings(settings, 8, posix::Parity::None, false);
    ::cfsetispeed(&settings, B9600);
    ::cfsetospeed(&settings, B9600);
    if (::tcsetattr(fd, TCSANOW, &settings) != 0) {
        const int failure = errno;
        throw Port_error(kind_of(failure),
                         "cannot open " + name + ": " + posix::open_error_text(failure, name));
    }
    // As the window leaves them: input and output flushed, DTR and RTS low.
    ::tcflush(fd, TCIOFLUSH);
    const int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd, TIOCMBIC, &lines);
    return port;
}

std::vector<std::string> list_ports() {
    return posix::list_tty_ports();
}

} // namespace platform
