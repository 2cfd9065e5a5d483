#pragma once
// The widget of a view that draws itself: passes painting, the mouse, keys,
// resizing and drops to its view, and the wheel to the view's scroll bar. The view detaches itself
// before it goes.

#include <QWidget>

class NimbView;

class NimbViewWidget : public QWidget {
public:
    explicit NimbViewWidget(NimbView* view, QWidget* parent = nullptr);
    void Detach() { iView = nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Accepts the event when the view takes the drag; the view hears whether it is over it.
    void OfferDrag(QDropEvent* event);

    NimbView* iView;
};
