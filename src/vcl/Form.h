#pragma once
// The base of the program's windows: what a form does beyond a Qt main window.
#include "vcl/Event.h"

#include <QMainWindow>
#include <functional>

namespace vcl {

// Asked before the window closes; a handler that sets CanClose to false keeps
// it open. CanClose is true when the handler is called.
using CloseQueryEvent = std::function<void(QObject* sender, bool& CanClose)>;

class Form : public QMainWindow {
    Q_OBJECT
public:
    explicit Form(QWidget* parent = nullptr);
    CloseQueryEvent OnCloseQuery;
    // The control that gets the focus when the window is activated with none
    // (after a focused control was disabled, say): Qt would give it to the
    // first control in tab order, and the next Space or Enter would press it.
    // Null: Qt's own choice.
    QWidget* restingFocus = nullptr;

protected:
    // A control that is disabled while it holds the focus leaves the window
    // without a focused control. Qt would hand the focus on to the next
    // control in tab order, and the next Space or Enter would press it,
    // whatever command that button sends. Tab and Backtab move on as usual.
    bool focusNextPrevChild(bool next) override;
    bool event(QEvent* event) override;
    // OnCloseQuery decides; a handler that throws keeps the window open.
    void closeEvent(QCloseEvent* event) override;
};

} // namespace vcl
