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
    iTarget = widget;
    iPoint = point;
    iModifiers = modifiers;
}

Qt::DropAction QVDragPlayer::Play(QWidget* source, const QMimeData& data, Qt::DropActions allowed) {
    ++iCount;
    iSource = source;
    iPaths = NimbDragItem::FromMimeData(&data).GetPaths();
    iAllowed = allowed;
    iResult = Qt::IgnoreAction;
    iEntered = false;
    if (!iTarget) return iResult;
    // As Qt does: the deepest widget under the point, or its nearest parent, that takes drops.
    QWidget* under = iTarget->childAt(iPoint);
    QWidget* receiver = under ? under : iTarget.data();
    while (receiver && !receiver->acceptDrops()) receiver = receiver->parentWidget();
    if (!receiver) return iResult;
    const QPoint at = receiver->mapFromGlobal(iTarget->mapToGlobal(iPoint));
    QDragEnterEvent enter(at, allowed, &data, Qt::LeftButton, iModifiers);
    QApplication::sendEvent(receiver, &enter);
    if (!enter.isAccepted()) return iResult;
    QDragMoveEvent move(at, allowed, &data, Qt::LeftButton, iModifiers);
    QApplication::sendEvent(receiver, &move);
    iEntered = move.isAccepted();
    if (!iEntered) {
        QDragLeaveEvent leave;
        QApplication::sendEvent(receiver, &leave);
        return iResult;
    }
    QDropEvent drop(at, allowed, &data, Qt::LeftButton, iModifiers);
    QApplication::sendEvent(receiver, &drop);
    if (drop.isAccepted()) iResult = drop.dropAction();
    return iResult;
}
