#pragma once
// Signals from outside (a logout's SIGTERM, SIGHUP from the terminal that
// started the program going away, Ctrl-C's SIGINT) as calls on the main
// thread's event loop, where the program can end as it does when asked.
#include <QObject>

#include <csignal>
#include <functional>
#include <initializer_list>
#include <vector>

class QSocketNotifier;

namespace vcl {

// While one exists, each of Signals calls OnSignal (with its number) from the
// event loop. The handler itself only writes the number down a pipe. One at a
// time; the destructor puts back what each signal did before.
class SignalNotifier : public QObject {
public:
    SignalNotifier(std::initializer_list<int> Signals, std::function<void(int)> OnSignal,
                   QObject* parent = nullptr);
    ~SignalNotifier() override;

private:
    void readSignals();

    std::function<void(int)> onSignal_;
    std::vector<std::pair<int, struct sigaction>> previous_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace vcl
