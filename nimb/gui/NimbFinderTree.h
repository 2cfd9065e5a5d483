#pragma once
// The tree widget of a finder view: passes keys, context menus, drags and
// drops to the view's handler.

#include <QTreeWidget>

class NimbFinderView;

class NimbFinderTree : public QTreeWidget {
public:
    explicit NimbFinderTree(NimbFinderView* view);
    void Detach() { iView = nullptr; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool AcceptsDrag(QDropEvent* event);

    NimbFinderView* iView;
};
