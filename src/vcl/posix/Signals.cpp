// The requests to end as signals: the handler only writes the number down a
// pipe, whose reading end the event loop watches.
#include "vcl/Signals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>
#include <utility>
#include <vector>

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

struct EndRequests::Impl {
    std::function<void()> onEnd;
    std::vector<std::pair<int, struct sigaction>> previous;
    QSocketNotifier* notifier = nullptr;
};

EndRequests::EndRequests(std::function<void()> OnEnd, std::function<bool()> /*Done*/,
                         QObject* parent)
    : QObject(parent), impl_(std::make_unique<Impl>()) {
    if (writeEnd >= 0) throw std::logic_error("one EndRequests at a time");
    impl_->onEnd = std::move(OnEnd);
    int ends[2];
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) throw std::runtime_error("no pipe for signals");
    readEnd = ends[0];
    writeEnd = ends[1];
    impl_->notifier = new QSocketNotifier(ends[0], QSocketNotifier::Read, this);
    Impl* impl = impl_.get();
    connect(impl_->notifier, &QSocketNotifier::activated, this, [impl] {
        unsigned char numbers[64];
        ssize_t n;
        while ((n = read(readEnd, numbers, sizeof numbers)) > 0)
            for (ssize_t i = 0; i < n; ++i)
                if (impl->onEnd) impl->onEnd();
    });
    for (const int number : {SIGTERM, SIGHUP, SIGINT}) {
        struct sigaction action {};
        action.sa_handler = noteSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        struct sigaction old {};
        if (sigaction(number, &action, &old) == 0) impl_->previous.emplace_back(number, old);
    }
}

EndRequests::~EndRequests() {
    for (const auto& [number, old] : impl_->previous)
        sigaction(number, &old, nullptr);
    delete impl_->notifier;
    close(readEnd);
    close(writeEnd);
    readEnd = -1;
    writeEnd = -1;
}

} // namespace vcl
