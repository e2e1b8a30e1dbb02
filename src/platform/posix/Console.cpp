#include "platform/Console.h"

#include <unistd.h>

namespace platform {

bool stderr_is_terminal() noexcept {
    return ::isatty(STDERR_FILENO) == 1;
}

void stdout_binary() {
    // A Linux stream has no text mode: bytes go out as they are.
}

std::vector<std::string> arguments(int argc, char** argv) {
    if (argc < 1) return {};
    return std::vector<std::string>(argv + 1, argv + argc);
}

} // namespace platform
