#pragma once
// Ending a command-line run cleanly when the user or the system asks for it.

namespace platform {

void install_stop_handler(); // Ctrl-C, SIGTERM, SIGHUP; console close events on Windows
bool stop_requested() noexcept;

} // namespace platform
