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
    // Guards queue, bridge, every Call::done and every Latch::raised_.
    std::mutex lock;
    std::condition_variable callDone; // workers wait here for their call
    std::condition_variable mainWake; // serveUntil waits here for a call or a latch
    std::deque<Call*> queue;
    Bridge* bridge = nullptr;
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
    std::lock_guard<std::mutex> guard(s.lock);
    call->done = true;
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
        std::lock_guard<std::mutex> guard(s.lock);
        if (s.bridge == this) s.bridge = nullptr;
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
    std::unique_lock<std::mutex> lock(s.lock);
    s.queue.push_back(&call);
    s.mainWake.notify_all();
    // One event per call: a wake-up that finds the queue already served costs
    // nothing, and a main thread asleep in its event loop wakes for it.
    if (s.bridge != nullptr) QCoreApplication::postEvent(s.bridge, new QEvent(wakeType));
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
