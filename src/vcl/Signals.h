#pragma once
// Requests from outside to end the program, as calls on the main thread's
// event loop, where the program can end as it does when asked. On Linux:
// SIGTERM (a logout, kill), SIGHUP (the terminal that started the program
// going away), SIGINT (Ctrl-C there). On Windows: the end of the session
// (WM_ENDSESSION), and Ctrl-C, Ctrl-Break or the closing of the console it
// was started from. One implementation per platform (posix/, windows/).
#include <QObject>

#include <functional>
#include <memory>

namespace vcl {

// While one exists, each request calls OnEnd from the event loop. Where the
// system ends the process as soon as the request has been answered (Windows'
// session end and console close), the answer waits, with the events running,
// until Done() holds (the program has finished what it does on ending) or
// the time the system allows has passed. One at a time; the destructor puts
// back what the requests did before.
class EndRequests : public QObject {
public:
    EndRequests(std::function<void()> OnEnd, std::function<bool()> Done, QObject* parent = nullptr);
    ~EndRequests() override;

    // How long an answer may wait for Done (Windows gives a closing console
    // 5 s, a session end a little more before it ends the process itself).
    static constexpr int AnswerWithinMs = 4500;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace vcl
