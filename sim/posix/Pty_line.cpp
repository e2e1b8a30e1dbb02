// The drive behind the master side of a pseudo-terminal; a self-pipe wakes it.
#include "sim/Line.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>

namespace sim {

namespace {

[[noreturn]] void throwErrno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

void setFdFlags(int fd) {
    const int fl = fcntl(fd, F_GETFL);
    if (fl < 0 || fcntl(fd, F_SETFL, fl | O_NONBLOCK) < 0) throwErrno("fcntl(O_NONBLOCK)");
    const int fd_fl = fcntl(fd, F_GETFD);
    if (fd_fl < 0 || fcntl(fd, F_SETFD, fd_fl | FD_CLOEXEC) < 0) throwErrno("fcntl(FD_CLOEXEC)");
}

// Raw mode on our own slave descriptor. Until the program sets its own
// termios the line discipline would otherwise echo the drive's replies back
// to it as commands.
void makeRaw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) throwErrno("tcgetattr");
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF | IXANY);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &t) != 0) throwErrno("tcsetattr");
}

class PtyLine : public Line {
public:
    PtyLine() {
        try {
            master_ = posix_openpt(O_RDWR | O_NOCTTY);
            if (master_ < 0) throwErrno("posix_openpt");
            setFdFlags(master_);
            if (grantpt(master_) != 0) throwErrno("grantpt");
            if (unlockpt(master_) != 0) throwErrno("unlockpt");
            char path[PATH_MAX];
            if (int e = ptsname_r(master_, path, sizeof path); e != 0) {
                errno = e;
                throwErrno("ptsname_r");
            }
            name_ = path;
            slave_ = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            if (slave_ < 0) throwErrno("open pty slave");
            makeRaw(slave_);
            int p[2];
            if (pipe(p) != 0) throwErrno("pipe");
            wakeRead_ = p[0];
            wakeWrite_ = p[1];
            setFdFlags(wakeRead_);
            setFdFlags(wakeWrite_);
        } catch (...) {
            closeAll();
            throw;
        }
    }
    ~PtyLine() override { closeAll(); }

    const std::string& name() const override { return name_; }

    Ready wait(int timeoutMs, bool wantRoom) override {
        pollfd fds[2]{};
        fds[0] = {wakeRead_, POLLIN, 0};
        nfds_t count = 1;
        if (master_ >= 0) {
            fds[1] = {master_, static_cast<short>(POLLIN | (wantRoom ? POLLOUT : 0)), 0};
            count = 2;
        }
        Ready ready;
        if (::poll(fds, count, timeoutMs) < 0) {
            ready.broken = errno != EINTR;
            return ready;
        }
        if (fds[0].revents & POLLIN) {
            char drain[256];
            while (::read(wakeRead_, drain, sizeof drain) > 0) {
            }
        }
        if (count == 2) {
            const short re = fds[1].revents;
            // We hold a slave descriptor ourselves, so an error here means the
            // pty itself is broken: read() says so.
            ready.input = (re & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
            ready.room = (re & POLLOUT) != 0;
        }
        return ready;
    }

    Read read(std::string& into) override {
        if (master_ < 0) return Read::Ok;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0) {
                into.append(buf, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // EOF or EIO here means the pty itself is broken.
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return Read::Broken;
            return Read::Ok;
        }
    }

    long write(const char* bytes, std::size_t count) override {
        if (master_ < 0) return -1;
        for (;;) {
            const ssize_t w = ::write(master_, bytes, count);
            if (w >= 0) return static_cast<long>(w);
            if (errno == EINTR) continue;
            return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
        }
    }

    void wake() override {
        const char c = 1;
        // A full pipe already holds a wake-up; nothing else can go wrong here.
        [[maybe_unused]] ssize_t n = ::write(wakeWrite_, &c, 1);
    }

    void hangUp() override {
        for (int* fd : {&master_, &slave_})
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
    }

private:
    void closeAll() {
        hangUp();
        for (int* fd : {&wakeRead_, &wakeWrite_})
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
    }

    std::string name_;
    int master_ = -1;
    int slave_ = -1;    // kept open so the master never sees a hang-up while the program is away
    int wakeRead_ = -1; // self-pipe: stop, hang-up and new output wake the thread
    int wakeWrite_ = -1;
};

} // namespace

std::unique_ptr<Line> makePtyLine() {
    return std::make_unique<PtyLine>();
}

std::unique_ptr<Line> makeDefaultLine() {
    return makePtyLine();
}

} // namespace sim
