#pragma once
// The hand-over from a worker thread to the Qt main thread.
//
// A worker pushes a call into one queue of our own, posts a wake-up event to
// a bridge object that lives on the main thread, and goes on with its own
// waiting; before it next touches what the call reads, it waits until the
// main thread has run the call (post, then finish), so that a worker with
// nothing else to do is not woken only to learn that the call is done. The
// main thread runs queued calls from that event (so also inside nested event
// loops), or directly while it waits for a worker to end: serveUntil() runs
// these calls and nothing else, so a closing port and its thread can never
// wait for each other and no unrelated event runs during the wait.
//
// Qt Core only.
#include <semaphore.h>

#include <functional>

namespace serial {

class Handover {
public:
    // Raised once by a worker when it has ended; awaited by the main thread.
    // Held through a shared_ptr by both sides, since the worker's own object
    // may be gone by then.
    class Latch {
        friend class Handover;
        bool raised_ = false; // guarded by the hand-over lock
    };

    // One call of one worker, from post() until finish() has seen it run.
    class Call {
    public:
        Call();
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;
        // Worker thread: posted and not finished yet.
        bool pending() const { return pending_; }

    private:
        friend class Handover;
        std::function<void()> body_; // the worker's until posted, then the main thread's
        sem_t done_;                 // posted once body_ has run
        bool pending_ = false;       // the worker's own
    };

    // Main thread, before the first worker hands over: creates the bridge
    // object on the main thread (a child of the application object). Without
    // an application object, calls are run only by serve() and serveUntil().
    static void prepare();

    // Worker thread: queues body to run on the main thread and returns at
    // once; call must not be pending. The worker must finish() the call
    // before it touches anything body reads or writes, and before call goes.
    // An exception that leaves body is reported on stderr and does not keep
    // the worker waiting.
    static void post(Call& call, std::function<void()> body);

    // Worker thread: returns once a pending call has run (at once if it has).
    static void finish(Call& call);

    // Main thread: runs every call that is waiting now.
    static void serve();

    // Main thread: runs waiting calls, and nothing else, until latch is raised.
    static void serveUntil(const Latch& latch);

    // Any thread: raises latch and wakes a serveUntil() waiting for it.
    static void raise(Latch& latch);

    static bool onMainThread();

private:
    // Main thread: runs one call and releases its worker, whatever it throws.
    static void run(Call* call);
};

} // namespace serial
