#include "vcl/Application.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

namespace vcl {

void processMessages() {
    // DeferredDelete is left out on purpose: objects deleted later must not
    // vanish under a handler that is suspended in a wait.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void processMessagesOrWait() {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void wakeUp() {
    if (auto* app = QCoreApplication::instance()) {
        if (auto* dispatcher = QAbstractEventDispatcher::instance(app->thread()))
            dispatcher->wakeUp();
    }
}

} // namespace vcl
