#pragma once
// A turn of the mouse wheel over a widget as the window system delivers it:
// Qt offers a turn from the window system to the widget under the pointer
// and then to each parent widget in turn, until one takes it. A turn a test
// merely sends is offered to the one widget only, so it would show nothing
// of where an untaken turn goes.

#include <QtTest/qtestspontaneevent.h>

#include <QApplication>
#include <QPoint>
#include <QWheelEvent>
#include <QWidget>

// One notch of a common mouse wheel.
constexpr int kQVWheelNotch = 120;

// Turns the wheel by `angle` (y: positive away from the user, towards the
// top; x: positive towards the left) with the pointer at `at` in the widget;
// answers whether a widget took the turn.
inline bool QVTurnWheel(QWidget* widget, const QPoint& at, const QPoint& angle,
                        Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWheelEvent turn(at, widget->mapToGlobal(at), QPoint(), angle, Qt::NoButton, modifiers,
                     Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&turn);
    (void)QApplication::instance()->notify(widget, &turn);
    return turn.isAccepted();
}

// One notch towards the end (down) or, with a negative count, the start.
inline bool QVWheelDown(QWidget* widget, int notches = 1) {
    return QVTurnWheel(widget, widget->rect().center(), QPoint(0, -kQVWheelNotch * notches));
}
