#pragma once
#include <cstdint>

namespace scope {

// Nearest integer, a half going to the even neighbour (0.5 -> 0, 1.5 -> 2,
// 2.5 -> 2, -1.5 -> -2). Values beyond the 64-bit range give the nearest
// bound; NaN gives 0. Does not depend on the floating-point rounding mode.
int64_t Round_half_even(double value);

} // namespace scope
