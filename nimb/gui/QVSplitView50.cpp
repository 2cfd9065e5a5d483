/*
 * Divides a view between two subviews along one axis and lets the user drag the border.
 * FinishCreate reads the axis and the order from the subviews' frames and makes the handle. A drag
 * goes from SplitHandle to DragHandleTo, which turns the edge into a share for SetPercent;
 * SetPercent and HandleResize both end in LayOut, which sets the frames from iPercent. With any
 * other number of subviews iFirst and iSecond stay null and LayOut does nothing.
 */
#include "nimb/gui/QVSplitView50.h"

#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "nimb/NimbClassRecord.h"

NIMB_DEFINE_CLASS(QVSplitView50, NimbView)

namespace {

constexpr float kMinPercent = 0.05f;
constexpr float kMaxPercent = 0.95f;

// The handle: reports where a drag puts the split, the view does the rest.
class SplitHandle : public QWidget {
public:
    SplitHandle(QWidget* parent, QVSplitView50* split, bool vertical)
        : QWidget(parent), iSplit(split), iVertical(vertical) {
        setObjectName(QStringLiteral("QVSplitView50Handle"));
        setCursor(vertical ? Qt::SplitVCursor : Qt::SplitHCursor);
    }
    void Detach() { iSplit = nullptr; }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
        iDragging = true;
        iGrab = Along(event->position().toPoint());
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!iDragging || !iSplit || !parentWidget()) return QWidget::mouseMoveEvent(event);
        // Through the screen: the handle itself moves while it is dragged.
        const QPoint inSplit = parentWidget()->mapFromGlobal(event->globalPosition().toPoint());
        // Taking off the grab offset keeps the handle from jumping to the pointer: grabbed 2
        // pixels in, with the pointer now at 102, the edge goes to 100.
        iSplit->DragHandleTo(Along(inSplit) - iGrab);
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        iDragging = false;
        event->accept();
    }

private:
    int Along(const QPoint& point) const { return iVertical ? point.y() : point.x(); }

    QVSplitView50* iSplit;
    bool iVertical;
    bool iDragging = false;
    int iGrab = 0;  // where in the handle the pointer took it
};

}  // namespace

QVSplitView50::QVSplitView50() = default;

QVSplitView50::~QVSplitView50() { FreeMembersOnce(); }

NimbErr QVSplitView50::InitFromStream(NimbObjStream& stream) {
    const NimbErr err = NimbView::InitFromStream(stream);
    // Axis and share are not read from the stream: the share starts at half, and FinishCreate
    // works out the axis.
    iVertical = false;
    iPercent = 0.5f;
    iFirst = iSecond = nullptr;
    return err;
}

NimbErr QVSplitView50::FinishCreate() {
    const NimbErr err = NimbView::FinishCreate();
    if (err != kNoErr) return err;
    if (GetSubviews().size() != 2) return kNoErr;
    iFirst = GetSubviews()[0];
    iSecond = GetSubviews()[1];
    const int dx = iSecond->GetFrame().x() - iFirst->GetFrame().x();
    const int dy = iSecond->GetFrame().y() - iFirst->GetFrame().y();
    // The larger offset between the two origins decides: (0, 0) and (0, 120) lie one above the
    // other. A tie counts as side by side.
    iVertical = std::abs(dy) > std::abs(dx);
    if ((iVertical && dy < 0) || (!iVertical && dx < 0)) std::swap(iFirst, iSecond);
    // Along the split axis this view places them; across it they follow as set.
    for (NimbView* view : {iFirst, iSecond}) {
        bool h = false, v = false;
        view->GetAutoResize(h, v);
        view->SetAutoResize(iVertical ? h : false, iVertical ? false : v);
    }
    if (QWidget* widget = GetContainerWidget()) {
        iHandle = new SplitHandle(widget, this, iVertical);
        iHandle->show();
    }
    return kNoErr;
}

void QVSplitView50::FreeMembers() {
    // The widget deletes the handle; it must not call back meanwhile.
    if (auto* handle = static_cast<SplitHandle*>(iHandle)) handle->Detach();
    // Cleared before the base runs, so a late LayOut finds neither handle nor subviews to touch.
    iHandle = nullptr;
    iFirst = iSecond = nullptr;
    NimbView::FreeMembers();
}

QWidget* QVSplitView50::GetHandle() const { return iHandle; }

void QVSplitView50::HandleResize(const QSize& oldSize, const QSize& newSize) {
    // The base goes first, so that LayOut has the last word along the split.
    NimbView::HandleResize(oldSize, newSize);
    LayOut(newSize);
}

void QVSplitView50::SetPercent(float percent) {
    // A NaN would pass through std::clamp unchanged and spoil the conversion to int in LayOut.
    if (!std::isfinite(percent)) return;
    iPercent = std::clamp(percent, kMinPercent, kMaxPercent);
    LayOut(GetSize());
}

void QVSplitView50::DragHandleTo(int32_t edge) {
    const QSize size = GetSize();
    const int room = (iVertical ? size.height() : size.width()) - kHandleWidth;
    if (room <= 0) return;
    // In a view 205 long the room is 200, so an edge at 60 gives 0.3; an edge at 4 gives 0.02,
    // which SetPercent raises to 0.05.
    SetPercent(float(edge) / float(room));
}

void QVSplitView50::LayOut(const QSize& size) {
    if (!iFirst || !iSecond) return;
    const int extent = iVertical ? size.height() : size.width();
    const bool both = iFirst->IsVisible() && iSecond->IsVisible();
    const int room = std::max(extent - (both ? kHandleWidth : 0), 0);
    // Rounded down: an extent of 206 leaves a room of 201, so at one half the first subview gets
    // 100 and the second, starting at 105, gets 101.
    int first = int(std::floor(room * iPercent));
    if (!iSecond->IsVisible()) first = room;
    // Tested last, so with both subviews hidden the first gets nothing and the second the whole
    // extent.
    if (!iFirst->IsVisible()) first = 0;
    const int secondStart = first + (both ? kHandleWidth : 0);
    const int second = std::max(extent - secondStart, 0);
    QRect a = iFirst->GetFrame();
    QRect b = iSecond->GetFrame();
    QRect handle;
    if (iVertical) {
        a.setRect(a.x(), 0, a.width(), first);
        b.setRect(b.x(), secondStart, b.width(), second);
        handle.setRect(0, first, size.width(), kHandleWidth);
    } else {
        a.setRect(0, a.y(), first, a.height());
        b.setRect(secondStart, b.y(), second, b.height());
        handle.setRect(first, 0, kHandleWidth, size.height());
    }
    iFirst->SetFrame(a);
    iSecond->SetFrame(b);
    if (iHandle) {
        iHandle->setGeometry(handle);
        iHandle->setVisible(both);
        // Keeps the handle above the subviews' widgets, where the mouse can reach it.
        iHandle->raise();
    }
}
