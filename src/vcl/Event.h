#pragma once
// Events and the one handler boundary of the toolkit layer.
//
// Every binding of a control event to a window handler goes through fire():
// an exception that leaves a handler is caught there, its text is shown in a
// message box (a nested event loop, so timers and port events go on), and
// the event loop carries on. Nothing else in the program catches exceptions
// of handlers.
#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <string>

namespace vcl {

// The handler type of click, change and timer events: the sending control,
// which handlers receive and do not use.
using NotifyEvent = std::function<void(QObject* sender)>;

// Base of the exceptions the program raises on purpose; carries its text.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const { return message_; }

private:
    std::string message_;
};

// Runs handler(sender) when the handler is assigned; an exception is caught
// and reported (see setExceptionReporter) and does not leave this call.
void fire(const NotifyEvent& handler, QObject* sender);

// Runs any callable behind the same boundary; used for callbacks that are
// not NotifyEvents (the serial component's receive callback).
void guarded(const std::function<void()>& body);

// How many handlers are running now, one inside another (a handler that
// pumps events lets others run inside it). 0 at the top of the event loop:
// work that must not run inside another handler's wait checks it.
int handlersRunning();

// Who reports a caught exception. The default shows a modal critical message
// box with the text and an OK button. Tests put a recorder here. Returns the
// previous reporter.
using ExceptionReporter = std::function<void(const QString& text)>;
ExceptionReporter setExceptionReporter(ExceptionReporter reporter);

// A method of a window bound to an event. A type of its own, not a lambda,
// so that a test can ask an event which method of which object it runs
// (NotifyEvent::target<BoundMethod<T>>()).
template <class T> struct BoundMethod {
    T* object;
    void (T::*method)(QObject*);
    void operator()(QObject* sender) const { (object->*method)(sender); }
};

// Binds a method of a window to an event: bind(this, &Tmain::OpenClick).
template <class T> NotifyEvent bind(T* object, void (T::*method)(QObject*)) {
    return BoundMethod<T>{object, method};
}

} // namespace vcl
