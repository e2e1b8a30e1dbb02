#include "serial/Handover.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <semaphore.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>

namespace serial {
namespace {

class Bridge;

struct State {
    // Guards queue, bridge, posting and every Latch::raised_.
    std::mutex lock;
    std::condition_variable mainWake; // serveUntil waits here for a call or a latch
    std::condition_variable postDone; // the bridge's destructor waits here for posting == 0
    std::deque<Handover::Call*> queue;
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

// Takes the oldest waiting call, or null.
Handover::Call* takeCall() {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.queue.empty()) return nullptr;
    Handover::Call* call = s.queue.front();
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

void Handover::run(Call* call) {
    try {
        call->body_();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "port hand-over: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "port hand-over: unknown exception\n");
    }
    // The worker may return, and its call be gone, as soon as the count is
    // up: sem_post touches no memory of the semaphore after that (its wake-up
    // names the address only).
    sem_post(&call->done_);
}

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

// A semaphore, not a flag under State::lock with a condition variable: a
// condition variable hands its waiter the lock back marked as contended, so
// every hand-over would cost the worker one more system call to release it.
// And a post that finds no waiter makes no system call at all, which is what
// a worker that finishes its call late counts on.
Handover::Call::Call() {
    sem_init(&done_, 0, 0);
}

Handover::Call::~Call() {
    sem_destroy(&done_);
}

void Handover::post(Call& call, std::function<void()> body) {
    State& s = state();
    call.body_ = std::move(body);
    call.pending_ = true;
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
    if (bridge != nullptr) {
        std::lock_guard<std::mutex> guard(s.lock);
        if (--s.posting == 0) s.postDone.notify_all();
    }
}

void Handover::finish(Call& call) {
    if (!call.pending_) return;
    while (sem_wait(&call.done_) != 0 && errno == EINTR) {
    }
    call.pending_ = false;
}

void Handover::serve() {
    while (Call* call = takeCall())
        run(call);
}

void Handover::serveUntil(const Latch& latch) {
    State& s = state();
    for (;;) {
        Handover::Call* call = nullptr;
        {
            std::unique_lock<std::mutex> lock(s.lock);
            s.mainWake.wait(lock, [&] { return latch.raised_ || !s.queue.empty(); });
            if (s.queue.empty()) return; // raised, and nothing left to serve
            call = s.queue.front();
            s.queue.pop_front();
        }
        run(call);
    }
}

void Handover::raise(Latch& latch) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    latch.raised_ = true;
    s.mainWake.notify_all();
}

} // namespace serial
