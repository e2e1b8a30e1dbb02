// Beyond the design: a logout (SIGTERM), the terminal that started the
// program going away (SIGHUP) or Ctrl-C there (SIGINT) would otherwise end
// the program where it stands, leaving a recording unnamed. Each closes the
// window as "Quit" does instead; nobody is there to answer its question.
#include "window/talk_com.h"

#include "vcl/Signals.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

void Tmain::Quit_on_signals() {
    new vcl::SignalNotifier(
        {SIGTERM, SIGHUP, SIGINT}, [this](int) { Close_on_signal(); }, this);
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
