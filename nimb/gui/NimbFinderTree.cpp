#include "nimb/gui/NimbFinderTree.h"

#include <QContextMenuEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QPointer>

#include "nimb/NimbApplication.h"
#include "nimb/gui/NimbDrag.h"
#include "nimb/gui/NimbDragItem.h"
#include "nimb/gui/NimbFinderItem.h"
#include "nimb/gui/NimbFinderView.h"
#include "nimb/gui/NimbFinderViewHandler.h"
#include "nimb/gui/NimbMenu.h"

NimbFinderTree::NimbFinderTree(NimbFinderView* view) : iView(view) {}

void NimbFinderTree::keyPressEvent(QKeyEvent* event) {
    NimbFinderViewHandler* handler = iView ? iView->GetHandler() : nullptr;
    if (!handler) return QTreeWidget::keyPressEvent(event);
    uint32_t modifiers = 0;
    if (event->modifiers() & Qt::ShiftModifier) modifiers |= NimbApplication::kModShift;
    if (event->modifiers() & Qt::ControlModifier) modifiers |= NimbApplication::kModControl;
    if (event->modifiers() & Qt::AltModifier) modifiers |= NimbApplication::kModAlt;
    if (handler->HandleViewKey(*iView, event->key(), modifiers)) return;
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) &&
        handler->CanDeleteRows(*iView)) {
        handler->DeleteRows(*iView);
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void NimbFinderTree::contextMenuEvent(QContextMenuEvent* event) {
    NimbFinderViewHandler* handler = iView ? iView->GetHandler() : nullptr;
    if (!handler) return;
    NimbFinderItem* row = NimbFinderItem::FromTreeItem(itemAt(event->pos()));
    NimbMenu menu;
    handler->BuildContextMenu(*iView, menu, row);
    if (menu.CountItems() > 0) (void)menu.PopUp(event->globalPos());
}

void NimbFinderTree::startDrag(Qt::DropActions supportedActions) {
    NimbFinderViewHandler* handler = iView ? iView->GetHandler() : nullptr;
    if (!handler || !handler->CanDragRows(*iView)) return;
    NimbDragItem item;
    handler->AddRowDragData(*iView, item);
    // The target decides between moving and copying by the copy key.
    (void)NimbDrag::Run(this, item, supportedActions | Qt::CopyAction | Qt::MoveAction,
                        Qt::MoveAction);
}

bool NimbFinderTree::AcceptsDrag(QDropEvent* event) {
    NimbFinderViewHandler* handler = iView ? iView->GetHandler() : nullptr;
    if (!handler) return false;
    const NimbDragItem item = NimbDragItem::FromMimeData(event->mimeData());
    if (item.IsEmpty()) return false;
    NimbFinderItem* row = NimbFinderItem::FromTreeItem(itemAt(event->position().toPoint()));
    return handler->CanAcceptRowDrag(*iView, row, item);
}

void NimbFinderTree::dragEnterEvent(QDragEnterEvent* event) {
    if (AcceptsDrag(event))
        event->acceptProposedAction();
    else
        event->ignore();
}

void NimbFinderTree::dragMoveEvent(QDragMoveEvent* event) {
    if (AcceptsDrag(event))
        event->acceptProposedAction();
    else
        event->ignore();
}

void NimbFinderTree::dropEvent(QDropEvent* event) {
    if (!AcceptsDrag(event)) return event->ignore();
    const NimbDragItem item = NimbDragItem::FromMimeData(event->mimeData());
    NimbFinderItem* row = NimbFinderItem::FromTreeItem(itemAt(event->position().toPoint()));
    if (iView->GetHandler()->DropOnRow(*iView, row, item))
        event->acceptProposedAction();
    else
        event->ignore();
}
