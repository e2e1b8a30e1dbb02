// The drive's side of the line protocol: takes one command line, updates the
// drive and gives the reply lines (without terminators). No I/O and no
// threads here, and time is passed in, so the model can be driven by a test
// clock.
#pragma once

#include "sim/Motor.h"
#include "sim/Options.h"

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// Ranges the drive accepts for its set commands; out of range is refused.
struct Range {
    char letter;
    int min, max;
};
inline constexpr Range parameterRanges[] = {{'t', 0, 200},  {'l', 150, 600}, {'e', 1, 9999},
                                            {'q', 1, 9999}, {'c', 1, 7},     {'i', 1, 3}};

class Firmware {
public:
    Firmware(const Parameters& powerUp, std::uint32_t seed, Clock::time_point now);

    // Reply lines for one received command line; empty for no reply.
    std::vector<std::string> handleLine(std::string_view text, bool truncated,
                                        Clock::time_point now, const Options& options);

    DriveState state(Clock::time_point now, bool motion);
    void setParameters(const Parameters& p, bool alsoStored, Clock::time_point now, bool motion);

    static int wrapCount(long long count); // into 0..9999
    // Why the drive would refuse these parameters, or "" when it takes them.
    static std::string refusal(const Parameters& p);

private:
    std::string monitorRecord(const Options& options);
    std::vector<std::string> dump(const Faults& faults);
    std::string setParameter(char letter, std::string_view value);
    std::string setFlags(std::string_view body);

    Parameters params_;
    Parameters stored_;
    MotorConfig cfg_;
    Motor motor_;
    std::mt19937 rng_;
    std::size_t polls_ = 0;
    std::size_t records_ = 0;
};

} // namespace sim
