#pragma once
// The synchronous hand-over from a worker thread to the Qt main thread.
//
// A worker pushes a call into one queue of our own, posts a wake-up event to
// a bridge object that lives on the main thread, and blocks until the main
// thread has run the call. The main thread runs queued calls from that event
// (so also inside nested event loops), or directly while it waits for a
// worker to end: serveUntil() runs these calls and nothing else, so a closing
// port and its thread can never wait for each other and no unrelated event
// runs during the wait.
//
// Qt Core only.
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

    // Main thread, before the first worker hands over: creates the bridge
    // object on the main thread (a child of the application object). Without
    // an application object, calls are run only by serve() and serveUntil().
    static void prepare();

    // Worker thread: runs body on the main thread and returns once it has run.
    // An exception that leaves body is reported on stderr and does not stop
    // the worker from being released.
    static void synchronize(const std::function<void()>& body);

    // Main thread: runs every call that is waiting now.
    static void serve();

    // Main thread: runs waiting calls, and nothing else, until latch is raised.
    static void serveUntil(const Latch& latch);

    // Any thread: raises latch and wakes a serveUntil() waiting for it.
    static void raise(Latch& latch);

    static bool onMainThread();
};

} // namespace serial
