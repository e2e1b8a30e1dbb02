#pragma once
// What a command-line program needs to know of the console it runs in.

#include <string>
#include <vector>

namespace platform {

// True when standard error is a terminal (a progress line is shown only there).
bool stderr_is_terminal() noexcept;
// Data on standard output goes out byte for byte (no newline translation on Windows).
void stdout_binary();
// The program's arguments after its name, in UTF-8 (on Windows from the wide command line,
// so that a file name in any script arrives whole, whatever the system's code page).
std::vector<std::string> arguments(int argc, char** argv);

} // namespace platform
