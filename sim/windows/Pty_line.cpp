// Windows has no pseudo-terminals: the drive sits behind an in-process loopback.
#include "sim/Line.h"

#include <system_error>

namespace sim {

std::unique_ptr<Line> makePtyLine() {
    throw std::system_error(std::make_error_code(std::errc::function_not_supported),
                            "no pseudo-terminals on Windows");
}

std::unique_ptr<Line> makeDefaultLine() {
    return makeLoopbackLine(defaultLoopbackName);
}

} // namespace sim
