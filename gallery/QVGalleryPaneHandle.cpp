/*
 * Turns a left-button drag on a narrow widget into positions for its owner: the press notes the
 * grab point, moves pass on the new left edge, and the release ends the drag and tells the owner.
 */
#include "gallery/QVGalleryPaneHandle.h"

#include <QMouseEvent>

QVGalleryPaneHandle::QVGalleryPaneHandle(QWidget* parent, std::function<void(int)> moved,
                                         std::function<void()> released)
    : QWidget(parent), iMoved(std::move(moved)), iReleased(std::move(released)) {
    setCursor(Qt::SplitHCursor);
    setObjectName(QStringLiteral("QVGalleryPaneHandle"));
}

void QVGalleryPaneHandle::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    iDragging = true;
    iGrabOffset = int(event->position().x());
    event->accept();
}

void QVGalleryPaneHandle::mouseMoveEvent(QMouseEvent* event) {
    if (!iDragging || !parentWidget()) return QWidget::mouseMoveEvent(event);
    // Through the screen: the handle itself moves while it is dragged.
    const QPoint inParent = parentWidget()->mapFromGlobal(event->globalPosition().toPoint());
    // Without the grab offset the handle would jump to the pointer: taken 3 pixels in and dragged
    // to 218, it reports 215.
    if (iMoved) iMoved(inParent.x() - iGrabOffset);
    event->accept();
}

void QVGalleryPaneHandle::mouseReleaseEvent(QMouseEvent* event) {
    if (!iDragging) return QWidget::mouseReleaseEvent(event);
    iDragging = false;
    if (iReleased) iReleased();
    event->accept();
}
