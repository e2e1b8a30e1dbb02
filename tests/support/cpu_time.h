#pragma once
// CPU time spent so far, for checks that something sleeps instead of spinning
// (tests) and for CPU figures (benchmarks).

namespace support {

// Every thread of the process, in seconds.
double processCpuSeconds();
// The calling thread alone, in seconds.
double threadCpuSeconds();

} // namespace support
