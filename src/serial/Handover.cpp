#include "serial/Handover.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>

namespace serial {
namespace {

struct Call {
    const std::function<void()>* body;
    bool done = false; // guarded by State::lock
};

class Bridge;

struct State {
    // Guards queue, bridge, posting, every Call::done and every
    // Latch::raised_.
    std::mutex lock;
    std::condition_variable callDone; // workers wait here for their call
    std::condition_variable mainWake; // serveUntil waits here for a call or a latch
    std::condition_variable postDone; // the bridge's destructor waits here for posting == 0
    std::deque<Call*> queue;
    Bridge* bridge = nullptr;
    // Workers posting to bridge outside the lock; the bridge is not destroyed
    // before they are through.
    int posting = 0;
};

// Never destroyed: a worker may still be blocked in a hand-over while the
// program exits.
State& state() {
    static State* s = new State;
    return *s;
}

const QEvent::Type wakeType = static_cast<QEvent::Type>(QEvent::registerEventType());

// Runs one call on the main thread and releases its worker, whatever the call
// throws.
void runCall(Call* call) {
    try {
        (*call->body)();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "port hand-over: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "port hand-over: unknown exception\n");
    }
    State& s = state();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        call->done = true;
    }
    // Told after the lock is let go, so that the worker, woken, does not at
    // once wait again for the lock this thread still holds. callDone lives
    // as long as the program; call may be gone by now and is not touched.
    s.callDone.notify_all();
}

// Takes the oldest waiting call, or null.
Call* takeCall() {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.queue.empty()) return nullptr;
    Call* call = s.queue.front();
    s.queue.pop_front();
    return call;
}

class Bridge : public QObject {
public:
    explicit Bridge(QObject* parent) : QObject(parent) {}
    ~Bridge() override {
        State& s = state();
        std::unique_lock<std::mutex> lock(s.lock);
        if (s.bridge == this) s.bridge = nullptr;
        // A worker may be posting to this object right now; QObject's
        // destructor removes what was posted, once that is done.
        s.postDone.wait(lock, [&] { return s.posting == 0; });
    }

protected:
    void customEvent(QEvent* event) override {
        if (event->type() == wakeType) Handover::serve();
    }
};

} // namespace

bool Handover::onMainThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

void Handover::prepare() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || !onMainThread()) return;
    State& s = state();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (s.bridge != nullptr) return;
    }
    // Only the main thread creates or destroys the bridge, so nobody can
    // install another one between the check above and this assignment.
    auto* bridge = new Bridge(app);
    std::lock_guard<std::mutex> guard(s.lock);
    s.bridge = bridge;
}

void Handover::synchronize(const std::function<void()>& body) {
    State& s = state();
    Call call{&body};
    Bridge* bridge = nullptr;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.queue.push_back(&call);
        bridge = s.bridge;
        if (bridge != nullptr) ++s.posting;
    }
    s.mainWake.notify_all();
    // One event per call: a wake-up that finds the queue already served costs
    // nothing, and a main thread asleep in its event loop wakes for it. Posted
    // outside the lock, so that the main thread, woken by it, does not wait
    // for this worker to let go of the lock before it can take the call.
    if (bridge != nullptr) QCoreApplication::postEvent(bridge, new QEvent(wakeType));
    std::unique_lock<std::mutex> lock(s.lock);
    if (bridge != nullptr && --s.posting == 0) s.postDone.notify_all();
    s.callDone.wait(lock, [&] { return call.done; });
}

void Handover::serve() {
    while (Call* call = takeCall())
        runCall(call);
}

void Handover::serveUntil(const Latch& latch) {
    State& s = state();
    for (;;) {
        Call* call = nullptr;
        {
            std::unique_lock<std::mutex> lock(s.lock);
            s.mainWake.wait(lock, [&] { return latch.raised_ || !s.queue.empty(); });
            if (s.queue.empty()) return; // raised, and nothing left to serve
            call = s.queue.front();
            s.queue.pop_front();
        }
        runCall(call);
    }
}

void Handover::raise(Latch& latch) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    latch.raised_ = true;
    s.mainWake.notify_all();
}

} // namespace serial
