#include "scope/Rounding.h"

#include <cmath>
#include <limits>

namespace scope {

int64_t Round_half_even(double value) {
    if (std::isnan(value)) return 0;
    // 2^63 is exactly representable; anything at or beyond it saturates.
    constexpr double limit = 9223372036854775808.0;
    if (value >= limit) return std::numeric_limits<int64_t>::max();
    if (value < -limit) return std::numeric_limits<int64_t>::min();
    const double below = std::floor(value);
    const double fraction = value - below; // exact for every double
    double result = below;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(below, 2.0) != 0.0)) result = below + 1.0;
    if (result >= limit) return std::numeric_limits<int64_t>::max();
    return int64_t(result);
}

} // namespace scope
