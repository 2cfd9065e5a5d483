#include "nimb/gui/NimbViewWidget.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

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
