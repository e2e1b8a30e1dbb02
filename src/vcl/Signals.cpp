#include "vcl/Signals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace vcl {

namespace {

// The pipe's two ends, for the handler: -1 when no notifier exists. Set and
// cleared on the main thread while the handlers are not installed.
volatile sig_atomic_t readEnd = -1;
volatile sig_atomic_t writeEnd = -1;

extern "C" void noteSignal(int number) {
    // Only what is safe in a handler: write the number down the pipe. A full
    // pipe already holds enough of them to end the program.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    if (writeEnd >= 0) {
        const ssize_t written = write(writeEnd, &byte, 1);
        (void)written;
    }
    errno = savedErrno;
}

} // namespace

SignalNotifier::SignalNotifier(std::initializer_list<int> Signals,
                               std::function<void(int)> OnSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(OnSignal)) {
    if (writeEnd >= 0) throw std::logic_error("one SignalNotifier at a time");
    int ends[2];
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) throw std::runtime_error("no pipe for signals");
    readEnd = ends[0];
    writeEnd = ends[1];
    notifier_ = new QSocketNotifier(ends[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SignalNotifier::readSignals);
    for (const int number : Signals) {
        struct sigaction action {};
        action.sa_handler = noteSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        struct sigaction old {};
        if (sigaction(number, &action, &old) == 0) previous_.emplace_back(number, old);
    }
}

SignalNotifier::~SignalNotifier() {
    for (const auto& [number, old] : previous_)
        sigaction(number, &old, nullptr);
    delete notifier_;
    close(readEnd);
    close(writeEnd);
    readEnd = -1;
    writeEnd = -1;
}

void SignalNotifier::readSignals() {
    unsigned char numbers[64];
    ssize_t n;
    while ((n = read(readEnd, numbers, sizeof numbers)) > 0)
        for (ssize_t i = 0; i < n; ++i)
            if (onSignal_) onSignal_(numbers[i]);
}

} // namespace vcl
