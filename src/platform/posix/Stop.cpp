#include "platform/Stop.h"

#include <signal.h>

#include <atomic>

namespace platform {

namespace {

std::atomic<bool> stop_flag{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void on_stop_signal(int) {
    stop_flag.store(true);
}

} // namespace

void install_stop_handler() {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a wait in poll() returns at once with EINTR, so the run ends promptly.
    action.sa_flags = 0;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    // A closed pipe (`... | head`) reports EPIPE to the write instead of ending the program
    // without its summary.
    ::signal(SIGPIPE, SIG_IGN);
}

bool stop_requested() noexcept {
    return stop_flag.load();
}

} // namespace platform
