#pragma once
// Input events sent to a widget as the application would deliver them
// (through its event filters), for the kit's widget tests.

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

namespace plx_test {

// Sends a mouse event at `at` (the widget's centre unless given); answers
// whether the widget accepted it.
inline bool send_mouse(QWidget* w, QEvent::Type type, Qt::MouseButton button = Qt::LeftButton,
                       QPoint at = QPoint(-1, -1)) {
    if (at == QPoint(-1, -1)) at = w->rect().center();
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
    return e.isAccepted();
}

inline void click(QWidget* w, Qt::MouseButton button = Qt::LeftButton) {
    send_mouse(w, QEvent::MouseButtonPress, button);
    send_mouse(w, QEvent::MouseButtonRelease, button);
}

// One notch of the wheel (up for a positive count).
inline void turn_wheel(QWidget* w, int notches = 1) {
    const QPointF at = QRectF(w->rect()).center();
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

inline void press_key(QWidget* w, int key) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(w, &up);
}

}  // namespace plx_test
