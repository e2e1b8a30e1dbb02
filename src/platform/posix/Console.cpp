#include "platform/Console.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {

bool stderr_is_terminal() noexcept {
    return ::isatty(STDERR_FILENO) == 1;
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

void stdout_binary() {
    // A Linux stream has no text mode: bytes go out as they are.
}

std::vector<std::string> arguments(int argc, char** argv) {
    if (argc < 1) return {};
    return std::vector<std::string>(argv + 1, argv + argc);
}

} // namespace platform
