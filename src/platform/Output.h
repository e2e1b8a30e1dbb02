#pragma once
// Inside the platform layer: standard output's buffer, one for both systems, over the one
// call each system writes with (posix/Console.cpp, windows/Console.cpp).
#include "platform/Console.h"

#include <cstddef>

namespace platform::output {

// Writes some of data to standard output with the system's own call: how many bytes it
// took (more than 0), or 0 with failure saying why.
size_t write_some(const char* data, size_t size, Output_failure& failure);

} // namespace platform::output
