#include "platform/Console.h"

#include "platform/Output.h"
#include "platform/Stop.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>

namespace platform {

size_t output::write_some(const char* data, size_t size, Output_failure& failure) {
    for (;;) {
        const ssize_t n = ::write(STDOUT_FILENO, data, size);
        if (n > 0) return size_t(n);
        if (n == 0) continue;
        // A signal while a full pipe holds the write back: go on, unless it asked the run to
        // end (a reader that stopped reading must not keep Ctrl-C from working).
        if (errno == EINTR && !stop_requested()) continue;
        failure.stopped = errno == EINTR;
        failure.reader_gone = errno == EPIPE;
        failure.reason = failure.stopped ? "stopped" : std::strerror(errno);
        return 0;
    }
}

bool stderr_is_terminal() noexcept {
    return ::isatty(STDERR_FILENO) == 1;
}

bool stdin_is_terminal() noexcept {
    return ::isatty(STDIN_FILENO) == 1;
}

bool stdout_on_stderr_terminal() noexcept {
    struct stat out {
    }, err{};
    return ::isatty(STDOUT_FILENO) == 1 && ::isatty(STDERR_FILENO) == 1 &&
           ::fstat(STDOUT_FILENO, &out) == 0 && ::fstat(STDERR_FILENO, &err) == 0 &&
           out.st_rdev == err.st_rdev;
}

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

Help_conventions help_conventions() {
    Help_conventions c;
    c.example_port = "/dev/ttyUSB0";
    c.stable_words = "its stable name (/dev/serial/by-id/...)";
    c.port_words = "a serial device or a link to one (/dev/ttyUSB0, /dev/serial/by-id/...)";
    c.set_port_variable = "export TAVRO_ZEDI_PORT=/dev/ttyUSB0";
    return c;
}

bool stderr_takes_escapes() noexcept {
    // Every terminal a Linux program meets takes them.
    return true;
}

std::vector<std::string> arguments(int argc, char** argv) {
    if (argc < 1) return {};
    return std::vector<std::string>(argv + 1, argv + argc);
}

void attach_parent_console() {}

} // namespace platform
