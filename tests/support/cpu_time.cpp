/*
 * Reads the POSIX CPU-time clocks, which advance only while code runs, and joins their seconds and
 * nanoseconds into one double.
 */
#include "support/cpu_time.h"

#include <ctime>

namespace support {

namespace {

double secondsOf(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

} // namespace

double processCpuSeconds() {
    return secondsOf(CLOCK_PROCESS_CPUTIME_ID);
}

double threadCpuSeconds() {
    return secondsOf(CLOCK_THREAD_CPUTIME_ID);
}

} // namespace support
