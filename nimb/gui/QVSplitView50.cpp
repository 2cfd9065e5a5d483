#include "nimb/gui/QVSplitView50.h"

#include <cstdlib>

#include "nimb/NimbClassRecord.h"

NIMB_DEFINE_CLASS(QVSplitView50, NimbView)

QVSplitView50::QVSplitView50() = default;

QVSplitView50::~QVSplitView50() { FreeMembersOnce(); }

NimbErr QVSplitView50::InitFromStream(NimbObjStream& stream) {
    const NimbErr err = NimbView::InitFromStream(stream);
    iVertical = false;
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
    iVertical = std::abs(dy) > std::abs(dx);
    if ((iVertical && dy < 0) || (!iVertical && dx < 0)) std::swap(iFirst, iSecond);
    // Along the split axis this view places them; across it they follow as set.
    for (NimbView* view : {iFirst, iSecond}) {
        bool h = false, v = false;
        view->GetAutoResize(h, v);
        view->SetAutoResize(iVertical ? h : false, iVertical ? false : v);
    }
    return kNoErr;
}

void QVSplitView50::HandleResize(const QSize& oldSize, const QSize& newSize) {
    NimbView::HandleResize(oldSize, newSize);
    LayOut(newSize);
}

void QVSplitView50::LayOut(const QSize& size) {
    if (!iFirst || !iSecond) return;
    const int n = iVertical ? size.height() : size.width();
    const int half = n / 2;
    const int rest = n - 2 * half;
    QRect first = iFirst->GetFrame();
    QRect second = iSecond->GetFrame();
    if (iVertical) {
        first.setRect(first.x(), 0, first.width(), half);
        second.setRect(second.x(), half + rest, second.width(), half);
    } else {
        first.setRect(0, first.y(), half, first.height());
        second.setRect(half + rest, second.y(), half, second.height());
    }
    iFirst->SetFrame(first);
    iSecond->SetFrame(second);
}
