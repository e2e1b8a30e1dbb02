#include "vcl/Event.h"

#include <QApplication>
#include <QMessageBox>
#include <QScopeGuard>
#include <QtGlobal>
#include <utility>

namespace vcl {

namespace {

void showInMessageBox(const QString& text) {
    // Without a QApplication there is no box to show; keep the text visible anyway.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        qCritical("%s", qPrintable(text));
        return;
    }
    // A nested event loop: timers and port events keep running while it is open.
    // The text can hold a file name or what the drive sent: never markup.
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), text,
                    QMessageBox::Ok, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

int running = 0; // main thread only, like every handler

ExceptionReporter& currentReporter() {
    static ExceptionReporter reporter = showInMessageBox;
    return reporter;
}

void report(const QString& text) {
    // A copy: the reporter may replace itself while it runs (the box is a nested loop).
    ExceptionReporter reporter = currentReporter();
    try {
        if (reporter)
            reporter(text);
        else
            showInMessageBox(text);
    } catch (...) {
        // The reporter is the last stop: nothing may escape into Qt's event dispatch.
        qCritical("exception while reporting an exception: %s", qPrintable(text));
    }
}

} // namespace

void fire(const NotifyEvent& handler, QObject* sender) {
    if (!handler) return;
    // A copy runs: the handler may assign the very event it was fired from.
    guarded([running = handler, sender] { running(sender); });
}

int handlersRunning() {
    return running;
}

void guarded(const std::function<void()>& body) {
    if (!body) return;
    ++running;
    const auto leave = qScopeGuard([] { --running; });
    try {
        body();
    } catch (const std::exception& error) {
        report(QString::fromUtf8(error.what()));
    } catch (...) {
        report(QStringLiteral("Unknown exception"));
    }
}

ExceptionReporter setExceptionReporter(ExceptionReporter reporter) {
    return std::exchange(currentReporter(), std::move(reporter));
}

} // namespace vcl
