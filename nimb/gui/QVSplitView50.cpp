#include "nimb/gui/QVSplitView50.h"

#include <QSplitter>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "nimb/NimbClassRecord.h"

NIMB_DEFINE_CLASS(QVSplitView50, NimbView)

namespace {

constexpr float kMinPercent = 0.05f;
constexpr float kMaxPercent = 0.95f;

}  // namespace

QVSplitView50::QVSplitView50() = default;

QVSplitView50::~QVSplitView50() { FreeMembersOnce(); }

QWidget* QVSplitView50::MakeWidget() {
    auto* splitter = new QSplitter();
    splitter->setChildrenCollapsible(false);
    splitter->setHandleWidth(kHandleWidth);
    QObject::connect(splitter, &QSplitter::splitterMoved, splitter,
                     [this](int, int) { TakeDraggedShare(); });
    return splitter;
}

QSplitter* QVSplitView50::GetSplitter() { return static_cast<QSplitter*>(GetWidget()); }

NimbErr QVSplitView50::InitFromStream(NimbObjStream& stream) {
    const NimbErr err = NimbView::InitFromStream(stream);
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
    const QSize size = GetSize();
    const int dx = iSecond->GetFrame().x() - iFirst->GetFrame().x();
    const int dy = iSecond->GetFrame().y() - iFirst->GetFrame().y();
    iVertical = std::abs(dy) > std::abs(dx);
    if ((iVertical && dy < 0) || (!iVertical && dx < 0)) std::swap(iFirst, iSecond);
    QSplitter* splitter = GetSplitter();
    if (!splitter) return kNoErr;
    splitter->setOrientation(iVertical ? Qt::Vertical : Qt::Horizontal);
    // The panes in their order on the screen, whatever the resource's order.
    splitter->insertWidget(0, iFirst->GetWidget());
    splitter->insertWidget(1, iSecond->GetWidget());
    LayOut(size);
    return kNoErr;
}

void QVSplitView50::SetPercent(float percent) {
    if (!std::isfinite(percent)) return;
    iPercent = std::clamp(percent, kMinPercent, kMaxPercent);
    LayOut(GetSize());
}

void QVSplitView50::TakeDraggedShare() {
    QSplitter* splitter = GetSplitter();
    const QList<int> sizes = splitter ? splitter->sizes() : QList<int>();
    if (sizes.size() != 2 || sizes[0] + sizes[1] <= 0) return;
    iPercent = std::clamp(float(sizes[0]) / float(sizes[0] + sizes[1]), kMinPercent, kMaxPercent);
}

void QVSplitView50::LayOut(const QSize& size) {
    QSplitter* splitter = GetSplitter();
    if (!iFirst || !iSecond || !splitter) return;
    if (splitter->size() != size) splitter->resize(size);
    const int room = std::max((iVertical ? size.height() : size.width()) - kHandleWidth, 0);
    const int first = int(std::floor(room * iPercent));
    splitter->setSizes({first, room - first});
}
