#pragma once
// What a command-line program needs to know of the console it runs in.

namespace platform {

// True when standard error is a terminal (a progress line is shown only there).
bool stderr_is_terminal() noexcept;
// Data on standard output goes out byte for byte (no newline translation on Windows).
void stdout_binary();

} // namespace platform
