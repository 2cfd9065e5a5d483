#include "nimb/gui/NimbViewWidget.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cstdlib>

#include "nimb/NimbApplication.h"
#include "nimb/gui/NimbDragItem.h"
#include "nimb/gui/NimbView.h"

namespace {
uint32_t ModifierBits(Qt::KeyboardModifiers modifiers) {
    uint32_t bits = 0;
    if (modifiers & Qt::ShiftModifier) bits |= NimbApplication::kModShift;
    if (modifiers & Qt::ControlModifier) bits |= NimbApplication::kModControl;
    if (modifiers & Qt::AltModifier) bits |= NimbApplication::kModAlt;
    return bits;
}
}  // namespace

NimbViewWidget::NimbViewWidget(NimbView* view, QWidget* parent) : QWidget(parent), iView(view) {
    // Views show the cursor their GetCursorAt picks, which needs moves without a button.
    setMouseTracking(true);
}

void NimbViewWidget::paintEvent(QPaintEvent* event) {
    if (!iView) return;
    QPainter painter(this);
    iView->Draw(painter, event->rect());
}

void NimbViewWidget::mousePressEvent(QMouseEvent* event) {
    if (!iView ||
        !iView->MouseDown(event->position().toPoint(), ModifierBits(event->modifiers()), 1))
        QWidget::mousePressEvent(event);
}

void NimbViewWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!iView ||
        !iView->MouseDown(event->position().toPoint(), ModifierBits(event->modifiers()), 2))
        QWidget::mouseDoubleClickEvent(event);
}

void NimbViewWidget::mouseMoveEvent(QMouseEvent* event) {
    if (!iView) return QWidget::mouseMoveEvent(event);
    const QPoint point = event->position().toPoint();
    // The moves of a press go to the widget pressed on: a view that does not
    // take them passes them on to the view around it, as Qt's own widgets do
    // (a press on a cell's overlay still drags the cell).
    if (event->buttons() != Qt::NoButton &&
        !iView->MouseDrag(point, ModifierBits(event->modifiers())))
        event->ignore();
    setCursor(iView->GetCursorAt(point));
}

void NimbViewWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (!iView || !iView->MouseUp(event->position().toPoint(), ModifierBits(event->modifiers())))
        QWidget::mouseReleaseEvent(event);
}

void NimbViewWidget::keyPressEvent(QKeyEvent* event) {
    if (!iView ||
        !iView->HandleKeyDown(event->key(), ModifierBits(event->modifiers()), event->text()))
        QWidget::keyPressEvent(event);
}

void NimbViewWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (iView) iView->HandleResize(event->oldSize(), event->size());
}

void NimbViewWidget::wheelEvent(QWheelEvent* event) {
    // Ignored, the event goes on to the parent widget: that is how a wheel
    // over a view inside a scroll area reaches the area. A bar beside the
    // view is no parent, so the view hands the turn over itself.
    QAbstractSlider* bar = iView ? iView->GetWheelScrollBar() : nullptr;
    // A disabled bar would drop the event and leave it looking taken.
    if (!bar || !bar->isEnabled()) return QWidget::wheelEvent(event);
    // Along the bar's direction only, as a scroll area sends a turn to the
    // bar of its direction: a vertical turn at the end of a list does not
    // move columns sideways.
    const QPoint delta = event->angleDelta();
    const bool horizontal = std::abs(delta.x()) > std::abs(delta.y());
    if (horizontal != (bar->orientation() == Qt::Horizontal)) return QWidget::wheelEvent(event);
    // A copy of the turn, as the bar would have had it: sent, not delivered
    // by the window system, so an ignored copy does not travel up the bar's
    // parents as well.
    QWheelEvent turn(bar->mapFromGlobal(event->globalPosition()), event->globalPosition(),
                     event->pixelDelta(), delta, event->buttons(), event->modifiers(),
                     event->phase(), event->inverted(), event->source(), event->pointingDevice());
    turn.setTimestamp(event->timestamp());
    turn.ignore();
    (void)QApplication::sendEvent(bar, &turn);
    // The bar takes the turn while it can move; at its end the turn goes on.
    event->setAccepted(turn.isAccepted());
}

void NimbViewWidget::OfferDrag(QDropEvent* event) {
    const NimbDragItem item = NimbDragItem::FromMimeData(event->mimeData());
    const bool accepted = iView && !item.IsEmpty() && iView->CanAcceptDrag(item);
    if (accepted)
        event->acceptProposedAction();
    else
        event->ignore();
    if (iView) iView->DragHover(accepted);
}

void NimbViewWidget::dragEnterEvent(QDragEnterEvent* event) { OfferDrag(event); }

void NimbViewWidget::dragMoveEvent(QDragMoveEvent* event) { OfferDrag(event); }

void NimbViewWidget::dragLeaveEvent(QDragLeaveEvent* event) {
    QWidget::dragLeaveEvent(event);
    if (iView) iView->DragHover(false);
}

void NimbViewWidget::dropEvent(QDropEvent* event) {
    const NimbDragItem item = NimbDragItem::FromMimeData(event->mimeData());
    // The highlight goes before the drop runs: a drop may ask questions.
    if (iView) iView->DragHover(false);
    if (iView && !item.IsEmpty() && iView->CanAcceptDrag(item) &&
        iView->ReceiveDrop(item, event->position().toPoint()))
        event->acceptProposedAction();
    else
        event->ignore();
}
