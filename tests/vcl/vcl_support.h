#pragma once
// Helpers of the toolkit tests: operator input as the window system would
// deliver it, waits on conditions, and a recorder in place of the message box.
#include "support/input.h"
#include "support/pump.h"
#include "vcl/Application.h"
#include "vcl/Event.h"

#include <QApplication>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QStringList>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace vcltest {

using support::pumpUntil;

using support::key;

// Types each character as its own key press.
inline void type(QWidget* target, const QString& text) {
    for (const QChar c : text) {
        const int code = c.isLetter() ? int(c.toUpper().unicode()) : int(c.unicode());
        key(target, code, QString(c));
    }
}

inline void focusOut(QWidget* target, Qt::FocusReason reason = Qt::TabFocusReason) {
    QFocusEvent event(QEvent::FocusOut, reason);
    QApplication::sendEvent(target, &event);
}

inline void focusIn(QWidget* target, Qt::FocusReason reason = Qt::TabFocusReason) {
    QFocusEvent event(QEvent::FocusIn, reason);
    QApplication::sendEvent(target, &event);
}

// A left click, press and release, near the left end of the widget, where a
// check box or radio button has its indicator.
inline void click(QWidget* target, QPoint at = QPoint(-1, -1)) {
    if (at.x() < 0) at = QPoint(std::min(6, target->width() / 2), target->height() / 2);
    const QPointF local(at);
    const QPointF global(target->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

// Every test gets a shown top-level host for its controls, a recorder in
// place of the exception message box and a beep counter.
class Fixture : public ::testing::Test {
protected:
    void SetUp() override {
        host_ = new QWidget;
        host_->resize(400, 300);
        host_->show();
        previousReporter_ =
            vcl::setExceptionReporter([this](const QString& text) { reported_ << text; });
        previousBeeper_ = vcl::setBeeper([this] { ++beeps_; });
    }
    void TearDown() override {
        vcl::setExceptionReporter(previousReporter_);
        vcl::setBeeper(previousBeeper_);
        delete host_;
    }
    QWidget* host() const { return host_; }

    QStringList reported_;
    int beeps_ = 0;

private:
    QWidget* host_ = nullptr;
    vcl::ExceptionReporter previousReporter_;
    vcl::Beeper previousBeeper_;
};

// A control fixture whose tests run once with a render shortcut on, as the
// program runs, and once with it off, Qt's own way: the comparison with what
// Qt paints must hold both ways. |setShortcut| switches it for every control
// of its kind and gives the setting it replaces.
template <bool (*setShortcut)(bool)>
class WithShortcut : public Fixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        Fixture::SetUp();
        previous_ = setShortcut(GetParam());
        // Switched off in the program, where a Qt upgrade broke it.
        if (GetParam() && !previous_) GTEST_SKIP() << "the shortcut is switched off";
    }
    void TearDown() override {
        setShortcut(previous_);
        Fixture::TearDown();
    }
    // Whether the program runs with the shortcut: a test that switches it
    // on must not where the program has it off.
    bool shortcutInProgram() const { return previous_; }

private:
    bool previous_ = true;
};

// The rows of a WithShortcut suite, named for a test's name.
inline auto shortcutRows() {
    return ::testing::Values(true, false);
}
inline std::string shortcutRowName(const ::testing::TestParamInfo<bool>& row) {
    return row.param ? "On" : "Off";
}

// Counts an event and keeps what the handler saw.
struct Counter {
    int count = 0;
    vcl::NotifyEvent handler() {
        return [this](QObject*) { ++count; };
    }
};

} // namespace vcltest
