#include "vcl/Form.h"

#include <QApplication>
#include <QCloseEvent>

namespace vcl {

Form::Form(QWidget* parent) : QMainWindow(parent) {}

bool Form::focusNextPrevChild(bool next) {
    // QWidget::setEnabled(false) on the focused control asks here, through
    // its parents, for the next control, after the control has been marked
    // disabled. Keys never reach a disabled control, so a disabled focus
    // widget means this is that hand-off: refusing it makes Qt clear the focus.
    QWidget* focused = focusWidget();
    if (focused && !focused->isEnabled()) return false;
    return QMainWindow::focusNextPrevChild(next);
}

bool Form::event(QEvent* event) {
    // Sent before Qt hands the focus out on activation: a focus widget set
    // here is the one it keeps.
    if (event->type() == QEvent::WindowActivate && focusWidget() == nullptr && restingFocus &&
        restingFocus->isEnabled() && restingFocus->isVisible())
        restingFocus->setFocus(Qt::ActiveWindowFocusReason);
    return QMainWindow::event(event);
}

void Form::closeEvent(QCloseEvent* event) {
    bool canClose = true;
    if (OnCloseQuery) {
        bool answered = false;
        const CloseQueryEvent handler = OnCloseQuery;
        guarded([&] {
            handler(this, canClose);
            answered = true;
        });
        if (!answered) canClose = false;
    }
    if (canClose)
        QMainWindow::closeEvent(event);
    else
        event->ignore();
}

} // namespace vcl
