/*
 * Stands in for the system's drag loop: the constructor registers a runner with NimbDrag, and a
 * drag then runs to its end inside Play, using the target, route and modifiers stored beforehand
 * by DropAlong. Play resets the results of the drag before, picks one receiver and sends it the
 * events directly. What came of it stays in the fields for the test to read.
 */
#include "tests/support/QVDragPlayer.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

#include "nimb/gui/NimbDrag.h"
#include "nimb/gui/NimbDragItem.h"

QVDragPlayer::QVDragPlayer() {
    NimbDrag::SetRunner([this](QWidget* source, const QMimeData& data, Qt::DropActions allowed,
                               Qt::DropAction) { return Play(source, data, allowed); });
}

QVDragPlayer::~QVDragPlayer() { NimbDrag::SetRunner(nullptr); }

void QVDragPlayer::DropAt(QWidget* widget, const QPoint& point, Qt::KeyboardModifiers modifiers) {
    DropAlong(widget, {point}, modifiers);
}

void QVDragPlayer::DropAlong(QWidget* widget, const QList<QPoint>& route,
                             Qt::KeyboardModifiers modifiers) {
    iTarget = widget;
    iRoute = route;
    iModifiers = modifiers;
}

Qt::DropAction QVDragPlayer::Play(QWidget* source, const QMimeData& data, Qt::DropActions allowed) {
    ++iCount;
    iSource = source;
    iPaths = NimbDragItem::FromMimeData(&data).GetPaths();
    iAllowed = allowed;
    iResult = Qt::IgnoreAction;
    iEntered = false;
    // iTarget is a QPointer, so a target destroyed since DropAt reads as null here; the drag is
    // still counted and its paths kept.
    if (!iTarget || iRoute.isEmpty()) return iResult;
    // As Qt does: the deepest widget under the point, or its nearest parent, that takes drops.
    QWidget* under = iTarget->childAt(iRoute.front());
    QWidget* receiver = under ? under : iTarget.data();
    while (receiver && !receiver->acceptDrops()) receiver = receiver->parentWidget();
    if (!receiver) return iResult;
    // Route points are in the target's coordinates, events need the receiver's. For a receiver
    // placed at (10, 20) in the target, point (15, 25) becomes (5, 5).
    const auto at = [&](const QPoint& point) {
        return receiver->mapFromGlobal(iTarget->mapToGlobal(point));
    };
    QDragEnterEvent enter(at(iRoute.front()), allowed, &data, Qt::LeftButton, iModifiers);
    QApplication::sendEvent(receiver, &enter);
    if (!enter.isAccepted()) return iResult;
    // Qt follows the entering with a move at the same point, and sends each
    // move taken already when the one before was taken.
    iEntered = true;
    for (const QPoint& point : iRoute) {
        QDragMoveEvent move(at(point), allowed, &data, Qt::LeftButton, iModifiers);
        if (iEntered) move.accept();
        QApplication::sendEvent(receiver, &move);
        iEntered = move.isAccepted();
        if (iOnMove) iOnMove(point, iEntered);
    }
    // Only the last move decides: moves taken, refused and taken again still end in a drop.
    if (!iEntered) {
        QDragLeaveEvent leave;
        QApplication::sendEvent(receiver, &leave);
        return iResult;
    }
    QDropEvent drop(at(iRoute.back()), allowed, &data, Qt::LeftButton, iModifiers);
    QApplication::sendEvent(receiver, &drop);
    // A refused drop leaves the IgnoreAction set at the start, while iEntered stays true.
    if (drop.isAccepted()) iResult = drop.dropAction();
    return iResult;
}
