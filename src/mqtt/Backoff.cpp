#include "mqtt/Backoff.h"

#include <algorithm>

namespace mqtt {

Backoff::Backoff(ms first, ms longest, uint32_t seed)
    : first_(first), longest_(std::max(first, longest)), nominal_(first), state_(seed | 1u) {}

Backoff::ms Backoff::next() {
    // xorshift32: small, and the same series for the same seed in a test.
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    // Between three quarters of the nominal wait and all of it.
    const auto quarter = nominal_.count() / 4;
    const auto wait = ms(nominal_.count() - (quarter > 0 ? state_ % (quarter + 1) : 0));
    nominal_ = std::min(longest_, nominal_ * 2);
    ++tries_;
    return wait;
}

void Backoff::session_lasted(ms duration) {
    if (duration < longest_) return;
    nominal_ = first_;
    tries_ = 0;
}

} // namespace mqtt
