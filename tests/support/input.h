#pragma once
// Operator input as the window system delivers it to a widget.
#include <QApplication>
#include <QKeyEvent>
#include <QString>
#include <QWidget>

namespace support {

// One key, pressed and released.
inline void key(QWidget* target, int code, const QString& text = {},
                Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, code, modifiers, text);
    QApplication::sendEvent(target, &release);
}

} // namespace support
