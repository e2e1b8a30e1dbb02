#include "platform/Stop.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>

namespace platform {

namespace {

std::atomic<bool> stop_flag{false};
// Set once the process is on its way out; a closing console waits for it.
HANDLE exiting = nullptr;

void on_exit() {
    if (exiting != nullptr) SetEvent(exiting);
}

BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        stop_flag.store(true);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // Windows ends the process as soon as this returns: hold it until the run has ended
        // cleanly (a recording renamed, the port closed); the system's own limit still holds.
        stop_flag.store(true);
        if (exiting != nullptr) WaitForSingleObject(exiting, INFINITE);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

void install_stop_handler() {
    if (exiting == nullptr) {
        exiting = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::atexit(on_exit);
    }
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

bool stop_requested() noexcept {
    return stop_flag.load();
}

} // namespace platform
