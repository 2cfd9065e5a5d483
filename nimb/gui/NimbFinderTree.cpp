/*
 * Translates Qt's events into questions and orders for the view's handler, and falls back to Qt or
 * refuses when there is none. Drag events share one path: TakesDragAt finds the row and asks the
 * handler, SetDropRow records the row for drawRow to frame, and TakeAsDropped settles the action.
 * The drop asks again for itself instead of relying on the recorded row. After Detach the view
 * pointer is null, and each event handler that uses it checks it first.
 */
#include "nimb/gui/NimbFinderTree.h"

#include <QContextMenuEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QPainter>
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
    // The handler sees the key first; Delete and Backspace become a deletion only if it leaves
    // them alone and allows deleting. What remains goes to Qt for moving about and searching.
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
    // Over empty space the row is null, and the handler still gets to build a menu.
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

bool NimbFinderTree::TakesDragAt(QDropEvent* event, QTreeWidgetItem*& outRow) {
    outRow = itemAt(event->position().toPoint());
    NimbFinderViewHandler* handler = iView ? iView->GetHandler() : nullptr;
    if (!handler) return false;
    const NimbDragItem item = NimbDragItem::FromMimeData(event->mimeData());
    return !item.IsEmpty() &&
           handler->CanAcceptRowDrag(*iView, NimbFinderItem::FromTreeItem(outRow), item);
}

namespace {
// The action a drop here takes, as the handlers decide it: a copy while the
// copy key is held, a move otherwise; the cursor shows the same.
void TakeAsDropped(QDropEvent* event) {
    const bool copy = (NimbApplication::GetModifiers() & NimbApplication::kModControl) != 0;
    const Qt::DropAction action = copy ? Qt::CopyAction : Qt::MoveAction;
    // If the source allows only copying and no key is held, the wanted move is not possible, so
    // the action Qt proposes is accepted instead.
    if (event->possibleActions() & action) {
        event->setDropAction(action);
        event->accept();
    } else {
        event->acceptProposedAction();
    }
}
}  // namespace

// The persistent index turns invalid when its row is removed, so this gives null then, not a
// dangling item.
QTreeWidgetItem* NimbFinderTree::GetDropRow() const { return itemFromIndex(iDropRow); }

void NimbFinderTree::SetDropRow(QTreeWidgetItem* row) {
    const QPersistentModelIndex index = row ? indexFromItem(row) : QModelIndex();
    // Moves within the same row stop here and cause no repaint.
    if (index == iDropRow) return;
    iDropRow = index;
    viewport()->update();
}

void NimbFinderTree::dragEnterEvent(QDragEnterEvent* event) {
    // Qt sends no moves to a widget that refuses the entering: a drag that
    // enters over a row that takes nothing must still reach the rows that do.
    const bool carriesItems =
        iView && iView->GetHandler() && !NimbDragItem::FromMimeData(event->mimeData()).IsEmpty();
    if (!carriesItems) return event->ignore();
    QTreeWidgetItem* row = nullptr;
    SetDropRow(TakesDragAt(event, row) ? row : nullptr);
    TakeAsDropped(event);
}

void NimbFinderTree::dragMoveEvent(QDragMoveEvent* event) {
    QTreeWidgetItem* row = nullptr;
    const bool takes = TakesDragAt(event, row);
    SetDropRow(takes ? row : nullptr);
    if (takes)
        TakeAsDropped(event);
    else
        event->ignore();
}

void NimbFinderTree::dragLeaveEvent(QDragLeaveEvent* event) {
    SetDropRow(nullptr);
    event->accept();
}

void NimbFinderTree::dropEvent(QDropEvent* event) {
    // Cleared before anything else, so the frame goes away whether the drop is taken or refused.
    SetDropRow(nullptr);
    QTreeWidgetItem* row = nullptr;
    if (!TakesDragAt(event, row)) return event->ignore();
    const NimbDragItem item = NimbDragItem::FromMimeData(event->mimeData());
    // The view and handler need no check here, since TakesDragAt answers true only when both
    // exist.
    if (iView->GetHandler()->DropOnRow(*iView, NimbFinderItem::FromTreeItem(row), item))
        TakeAsDropped(event);
    else
        event->ignore();
}

void NimbFinderTree::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    QTreeWidget::drawRow(painter, option, index);
    // The drop row is stored by its first column, so the index is brought to column 0 before
    // comparing.
    if (!iDropRow.isValid() || index.siblingAtColumn(0) != iDropRow) return;
    painter->save();
    QColor fill = palette().color(QPalette::Highlight);
    painter->setPen(QPen(fill, 2));
    fill.setAlpha(48);
    painter->setBrush(fill);
    // The pen is 2 wide and centred on the outline; moving in by 1 on each side keeps the frame
    // within the row's own rectangle.
    painter->drawRect(QRectF(option.rect).adjusted(1, 1, -1, -1));
    painter->restore();
}
