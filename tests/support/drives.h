#pragma once
// The simulated drive's options the window and command-line tests run against.
#include "sim/Drive.h"

namespace support {

// A drive on a line paced at 9600 baud, as a real one answers.
inline sim::Options pacedDrive() {
    sim::Options o;
    o.noise = 0;
    return o;
}

inline sim::Options fastDrive() {
    sim::Options o;
    o.pacing = false;
    o.noise = 0;
    return o;
}

} // namespace support
