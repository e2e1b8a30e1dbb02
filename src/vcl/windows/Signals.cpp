// The requests to end on Windows: the console's control handler (Ctrl-C,
// Ctrl-Break, the console closing, a log-off or shutdown seen by a console
// program) and the session's end as the windows see it (WM_QUERYENDSESSION,
// WM_ENDSESSION). Windows ends the process once a console close or a session
// end has been answered, so those answers wait for the program to finish.
#include "vcl/Signals.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QPointer>

#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace vcl {

struct EndRequests::Impl : QAbstractNativeEventFilter {
    EndRequests* owner = nullptr;
    std::function<void()> onEnd;
    std::function<bool()> done;
    bool ending = false; // main thread: OnEnd has run

    // Guards finished: the console handler's thread waits for it.
    std::mutex lock;
    std::condition_variable changed;
    bool finished = false;

    // Main thread: runs OnEnd once, then the events until Done (or the time
    // is up), and tells a waiting console handler.
    void endAndWait() {
        if (!ending) {
            ending = true;
            if (onEnd) onEnd();
        }
        const QDeadlineTimer deadline(AnswerWithinMs);
        while (done && !done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        {
            std::lock_guard<std::mutex> guard(lock);
            finished = true;
        }
        changed.notify_all();
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override {
        if (eventType != "windows_generic_MSG") return false;
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->message == WM_QUERYENDSESSION) {
            // Yes, without Qt's own round of closing every window (which
            // would ask the operator): the work is done at WM_ENDSESSION.
            *result = TRUE;
            return true;
        }
        if (msg->message == WM_ENDSESSION) {
            // The process ends as soon as this returns.
            if (msg->wParam) endAndWait();
            *result = 0;
            return true;
        }
        return false;
    }
};

namespace {

// The one EndRequests, for the console handler (another thread). Set and
// cleared on the main thread while the handler is not installed.
EndRequests::Impl* current = nullptr;
std::mutex currentLock; // guards current against the handler's thread

BOOL WINAPI onConsole(DWORD kind) {
    std::unique_lock<std::mutex> held(currentLock);
    EndRequests::Impl* impl = current;
    if (impl == nullptr) return FALSE;
    QPointer<EndRequests> owner(impl->owner);
    QMetaObject::invokeMethod(
        impl->owner,
        [owner, impl] {
            if (owner) impl->endAndWait();
        },
        Qt::QueuedConnection);
    if (kind == CTRL_C_EVENT || kind == CTRL_BREAK_EVENT) return TRUE;
    // The console closes, the user logs off, the system shuts down: the
    // process ends when this returns, so it returns once the program is done.
    std::unique_lock<std::mutex> wait(impl->lock);
    held.unlock();
    impl->changed.wait_for(wait, std::chrono::milliseconds(EndRequests::AnswerWithinMs + 500),
                           [impl] { return impl->finished; });
    return TRUE;
}

} // namespace

EndRequests::EndRequests(std::function<void()> OnEnd, std::function<bool()> Done, QObject* parent)
    : QObject(parent), impl_(std::make_unique<Impl>()) {
    std::lock_guard<std::mutex> guard(currentLock);
    if (current != nullptr) throw std::logic_error("one EndRequests at a time");
    impl_->owner = this;
    impl_->onEnd = std::move(OnEnd);
    impl_->done = std::move(Done);
    current = impl_.get();
    SetConsoleCtrlHandler(onConsole, TRUE);
    QCoreApplication::instance()->installNativeEventFilter(impl_.get());
}

EndRequests::~EndRequests() {
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeNativeEventFilter(impl_.get());
    SetConsoleCtrlHandler(onConsole, FALSE);
    std::lock_guard<std::mutex> guard(currentLock);
    current = nullptr;
}

} // namespace vcl
