#pragma once
// The tree widget of a finder view: passes keys, context menus, drags and
// drops to the view's handler. A drag that carries items is let in wherever
// it enters, so that it can go on to a row that takes it; while it hovers,
// the row under the pointer that takes it is the drop row, framed, and a
// drop lands on the row under the pointer at that moment.

#include <QPersistentModelIndex>
#include <QTreeWidget>

class NimbFinderView;

class NimbFinderTree : public QTreeWidget {
public:
    explicit NimbFinderTree(NimbFinderView* view);
    void Detach() { iView = nullptr; }

    // The row a drop would land on now; null when no drag hovers over one.
    QTreeWidgetItem* GetDropRow() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;

private:
    // Whether the handler takes the dragged items at the event's point;
    // the row there (null over empty space) in outRow.
    bool TakesDragAt(QDropEvent* event, QTreeWidgetItem*& outRow);
    void SetDropRow(QTreeWidgetItem* row);

    NimbFinderView* iView;
    QPersistentModelIndex iDropRow;
};
