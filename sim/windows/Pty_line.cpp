// Windows has no pseudo-terminals: the drive sits behind an in-process loopback.
#include "sim/Line.h"

#include <stdexcept>
#include <string>
#include <system_error>

namespace sim {

std::unique_ptr<Line> makePtyLine() {
    throw std::system_error(std::make_error_code(std::errc::function_not_supported),
                            "no pseudo-terminals on Windows");
}

// "SIM" for the first drive, "SIM2" for a second one alive at the same time.
std::unique_ptr<Line> makeDefaultLine() {
    for (int n = 1;; ++n) {
        try {
            return makeLoopbackLine(n == 1 ? std::string(defaultLoopbackName)
                                           : defaultLoopbackName + std::to_string(n));
        } catch (const std::invalid_argument&) {
            if (n >= 99) throw;
        }
    }
}

} // namespace sim
