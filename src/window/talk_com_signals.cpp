// Beyond the design: a logout (SIGTERM, the end of a Windows session), the
// terminal that started the program going away (SIGHUP, a console closed) or
// Ctrl-C there would otherwise end the program where it stands, leaving a
// recording unnamed. Each closes the window as "Quit" does instead; nobody is
// there to answer its question.
#include "window/talk_com.h"

#include "vcl/Signals.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

void Tmain::Quit_on_signals() {
    // Done once the window has closed: its close finishes a recording.
    new vcl::EndRequests([this] { Close_on_signal(); }, [this] { return !isVisible(); }, this);
}

void Tmain::Close_on_signal() {
    Quitting_on_signal = true;
    // A dialog or message box open now runs an event loop of its own inside
    // a handler: it is closed unanswered, so that the handler can finish.
    for (QWidget* Window : QApplication::topLevelWidgets())
        if (auto* Dialog = qobject_cast<QDialog*>(Window); Dialog && Dialog->isVisible())
            Dialog->reject();
    // From the event loop, once those handlers have gone on.
    QTimer::singleShot(0, this, [this] { close(); });
}
