#pragma once
// The waits between tries to reach the broker: doubling from the first to the
// longest, each shortened by a random part so that many programs that lost
// one broker at once do not all come back in the same instant.
#include <chrono>
#include <cstdint>

namespace mqtt {

class Backoff {
public:
    using ms = std::chrono::milliseconds;
    Backoff(ms first, ms longest, uint32_t seed);

    // The wait before the next try, after a failed try or a lost session.
    ms next();
    // A session came up and lasted this long before it was lost. One that
    // lasted at least the longest wait starts the waits again from the first;
    // a broker that takes the connection and drops it at once keeps them growing.
    void session_lasted(ms duration);
    // Tries since the waits last started from the first.
    int tries() const { return tries_; }

private:
    ms first_, longest_, nominal_;
    int tries_ = 0;
    uint32_t state_;
};

} // namespace mqtt
