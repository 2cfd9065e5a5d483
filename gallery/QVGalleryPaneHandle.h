#pragma once
// The handle between a gallery's folder pane and its grid: the user drags it
// to give the pane more or less of the window. It only reports where the
// pointer is; the gallery decides the pane's width and lays the window out.

#include <QWidget>
#include <functional>

class QVGalleryPaneHandle : public QWidget {
public:
    static constexpr int kWidth = 5;

    // `moved` hears the handle's new left edge, in the parent's coordinates,
    // at every move of a drag; `released` once the drag ends.
    QVGalleryPaneHandle(QWidget* parent, std::function<void(int)> moved,
                        std::function<void()> released);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void(int)> iMoved;
    std::function<void()> iReleased;
    bool iDragging = false;
    int iGrabOffset = 0;  // where in the handle the pointer took it
};
