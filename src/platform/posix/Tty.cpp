/*
 * Finds serial devices on Linux, opens them unless another holder shows, and prepares their
 * termios settings. Listing reads sysfs, drops entries without hardware behind them, sorts the
 * names, then tries each through the same exclusive open and close that a lasting user of the port
 * goes through, so a busy port is left out. The open looks for a live lock file first, then for a
 * tty, then for the kernel's exclusive flag and a flock. Whether it set that flag must be handed
 * on to the close, which undoes only that.
 */
#include "platform/posix/Tty.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace platform::posix {

namespace {

// The UUCP lock file convention: LCK..<device under /dev, '/' as '_'>, holding the owner's
// pid in ASCII or binary. A lock whose owner is gone is stale and does not count.
bool locked_by_uucp(const std::string& canonical_name) {
    // "/dev/ttyUSB0" becomes "ttyUSB0" and is looked for as /run/lock/LCK..ttyUSB0; "/dev/pts/3"
    // becomes "pts_3".
    std::string device = canonical_name;
    if (device.rfind("/dev/", 0) == 0) device.erase(0, 5);
    for (char& c : device)
        if (c == '/') c = '_';
    for (const char* dir : {"/run/lock", "/var/lock"}) {
        const std::string path = std::string(dir) + "/LCK.." + device;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) continue;
        char text[32] = {};
        const ssize_t n = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        long pid = 0;
        // Exactly four bytes are taken as a binary pid in this machine's byte order. Any other
        // length is parsed as decimal text, where strtol skips the padding: "      1234\n" gives
        // 1234. An empty or unreadable file leaves pid at 0, which counts as no owner.
        if (n == 4) {
            int32_t binary = 0;
            std::memcpy(&binary, text, 4);
            pid = binary;
        } else if (n > 0) {
            pid = std::strtol(text, nullptr, 10);
        }
        // Signal 0 delivers nothing and only asks whether the process exists; EPERM means it does,
        // under another user. The range check comes first because kill() takes zero and negative
        // numbers for process groups, and a larger value would be cut by the cast.
        if (pid > 0 && pid <= INT_MAX &&
            (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM))
            return true;
    }
    return false;
}

} // namespace

// Natural order: runs of digits compare by value, so ttyS2 < ttyS10 < ttyUSB0.
bool natural_less(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            size_t ei = i, ej = j;
            while (ei < a.size() && digit(a[ei]))
                ++ei;
            while (ej < b.size() && digit(b[ej]))
                ++ej;
            size_t si = i, sj = j; // skip leading zeros
            // The last digit stays even when it is a zero, so "000" compares as "0" and not as an
            // empty run.
            while (si + 1 < ei && a[si] == '0')
                ++si;
            while (sj + 1 < ej && b[sj] == '0')
                ++sj;
            // With leading zeros gone, the longer run is the larger number, so nothing is
            // converted and no run can overflow: ttyS2 against ttyS10 is settled by lengths 1 and
            // 2. Runs of equal length compare as text.
            if (ei - si != ej - sj) return ei - si < ej - sj;
            const int c = a.compare(si, ei - si, b, sj, ej - sj);
            if (c != 0) return c < 0;
            i = ei;
            j = ej;
        } else {
            if (a[i] != b[j])
                return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
            ++i;
            ++j;
        }
    }
    // One name is used up: the one with less left goes first, so "ttyS" precedes "ttyS1". Names
    // that differ only in leading zeros, such as "a7" and "a07", are equivalent here.
    return a.size() - i < b.size() - j;
}

// The 8250 driver registers ports that are not there, with type 0 (unknown UART); the
// attribute is readable without opening the port.
bool phantom_port(const std::string& entry) {
    // An attribute that is missing or holds no number fails the extraction, and the port then
    // counts as present.
    std::ifstream in(entry + "/type");
    long type = -1;
    return in >> type && type == 0;
}

// Each failure after the open closes the descriptor before returning, and *error is written only
// on failure. The caller keeps *exclusive_set with the descriptor for close_exclusive.
int open_exclusive(const std::string& name, bool* exclusive_set, int* error) {
    *exclusive_set = false;
    // Lock files are named after the real device, so a link such as one under /dev/serial/by-id
    // has to be resolved before the lock check.
    char* resolved = ::realpath(name.c_str(), nullptr);
    if (resolved == nullptr) {
        *error = errno;
        return -1;
    }
    const std::string canonical = resolved;
    std::free(resolved);
    if (locked_by_uucp(canonical)) {
        *error = EBUSY;
        return -1;
    }
    // O_NONBLOCK keeps the open from waiting for a carrier signal, and O_NOCTTY keeps the port
    // from becoming the controlling terminal of this process.
    const int fd = ::open(canonical.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    if (!::isatty(fd)) {
        *error = errno == 0 ? ENOTTY : errno;
        ::close(fd);
        return -1;
    }
    // root is let through TIOCEXCL by the kernel, so ask for it; flock also refuses a second
    // open inside this very process.
    int held = 0;
    if ((::ioctl(fd, TIOCGEXCL, &held) == 0 && held != 0) ||
        (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)) {
        ::close(fd);
        *error = EBUSY;
        return -1;
    }
    // Set only after both checks passed, or this open would find its own flag. A driver that
    // refuses the request does not fail the open; the flock still stands until the descriptor is
    // closed.
    if (::ioctl(fd, TIOCEXCL) == 0) *exclusive_set = true;
    return fd;
}

void close_exclusive(int fd, bool exclusive_set) {
    if (fd < 0) return;
    // A tty keeps TIOCEXCL after its holder closes; clear it only if it was ours.
    if (exclusive_set) ::ioctl(fd, TIOCNXCL);
    ::close(fd);
}

std::string open_error_text(int error, const std::string& device) {
    std::string text = std::strerror(error);
    if (error == EACCES || error == EPERM) {
        std::string owner = "dialout";
        struct stat info {};
        // The group is read from the device itself, so a system that uses "uucp" gets that name in
        // the command. Group 0, or a gid without an entry, keeps "dialout".
        if (::stat(device.c_str(), &info) == 0 && info.st_gid != 0) {
            if (const struct group* entry = ::getgrgid(info.st_gid)) owner = entry->gr_name;
        }
        const std::string which =
            owner == "dialout" ? "dialout on Debian" : "here " + owner + ", dialout on Debian";
        text += ". A serial port is opened by the members of the group that owns the device (" +
                which + "): sudo usermod -aG " + owner + " $USER, then log in again.";
    } else if (error == EBUSY) {
        text += ". The port is in use by another program, or already open in this one.";
    }
    return text;
}

// Changes only the structure; nothing reaches a device here. Every frame bit is cleared before the
// wanted ones are set, so what the structure held before cannot leak into the new frame.
void put_line_settings(termios& settings, int data_bits, Parity parity, bool two_stop_bits) {
    ::cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cflag &= ~(CRTSCTS | CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    settings.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | IGNPAR | PARMRK);
    // With both at zero, read() returns at once with whatever has arrived, so a result of 0 means
    // no data yet and not necessarily the end.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    switch (data_bits) {
    case 5:
        settings.c_cflag |= CS5;
        break;
    case 6:
        settings.c_cflag |= CS6;
        break;
    case 7:
        settings.c_cflag |= CS7;
        break;
    default:
        settings.c_cflag |= CS8;
        break;
    }
    switch (parity) {
    case Parity::Odd:
        settings.c_cflag |= PARENB | PARODD;
        break;
    case Parity::Even:
        settings.c_cflag |= PARENB;
        break;
    // CMSPAR makes the parity bit constant: 1 together with PARODD (mark), 0 without it (space).
    case Parity::Mark:
        settings.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case Parity::Space:
        settings.c_cflag |= PARENB | CMSPAR;
        break;
    case Parity::None:
        break;
    }
    if (two_stop_bits) settings.c_cflag |= CSTOPB;
}

std::vector<std::string> list_tty_ports(const std::string& sys_class_tty,
                                        const std::string& dev_root) {
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list, not an error.
    if (DIR* dir = ::opendir(sys_class_tty.c_str())) {
        while (const dirent* item = ::readdir(dir)) {
            const std::string name = item->d_name;
            if (name == "." || name == "..") continue;
            const std::string entry = sys_class_tty + "/" + name;
            struct stat info {};
            // Virtual terminals, pty and the console have no device behind them.
            if (::lstat((entry + "/device").c_str(), &info) != 0) continue;
            if (phantom_port(entry)) continue;
            names.push_back(name);
        }
        ::closedir(dir);
    }
    // Sorted while names are still in sysfs form, before "!" is turned into "/".
    std::stable_sort(names.begin(), names.end(), natural_less);
    std::vector<std::string> ports;
    for (std::string name : names) {
        // sysfs writes a "/" of a device name as "!".
        std::replace(name.begin(), name.end(), '!', '/');
        const std::string path = dev_root + "/" + name;
        bool exclusive = false;
        int error = 0;
        const int fd = open_exclusive(path, &exclusive, &error);
        if (fd < 0) continue; // absent, refused, or in use (also by this program)
        close_exclusive(fd, exclusive);
        ports.push_back(path);
    }
    return ports;
}

} // namespace platform::posix
