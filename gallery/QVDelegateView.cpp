/*
 * Draws another view in its own place and hands it presses chosen by vertical position alone,
 * falling back to plain view behaviour when there is no target or the target is this view.
 */
#include "gallery/QVDelegateView.h"

#include <QPainter>

#include "nimb/NimbClassRecord.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageHandler.h"
#include "nimb/NimbObjStream.h"

NIMB_DEFINE_CLASS(QVDelegateView, NimbView)

QVDelegateView::QVDelegateView() = default;
QVDelegateView::~QVDelegateView() { FreeMembersOnce(); }

NimbErr QVDelegateView::InitFromStream(NimbObjStream& stream) {
    NimbErr err = NimbView::InitFromStream(stream);
    if (err != kNoErr) return err;
    // Older resources have no target.
    if (stream.NextMemberName() == "iTarget") err = stream.ReadReferenceAs("iTarget", iTarget);
    return err;
}

bool QVDelegateView::HandleMessage(NimbMessage& message) {
    if (message.GetCode() == NimbMessageHandler::kCmdPresent) return true;
    return NimbView::HandleMessage(message);
}

void QVDelegateView::Draw(QPainter& painter, const QRect& area) {
    NimbView::Draw(painter, area);
    // A view that is its own target would call its own Draw without end.
    if (!iTarget || iTarget == this) return;
    painter.save();
    iTarget->Draw(painter, area);
    painter.restore();
}

bool QVDelegateView::MouseDown(const QPoint& point, uint32_t modifiers, int32_t clickCount) {
    if (iTarget && iTarget != this) {
        const QRect frame = iTarget->GetFrame();
        // Both edges are excluded and x is not tested: a target with top 10 and height 20 has
        // bottom() 29, so rows 11 to 28 are passed on.
        if (point.y() > frame.top() && point.y() < frame.bottom())
            return iTarget->MouseDown(point - frame.topLeft(), modifiers, clickCount);
    }
    return NimbView::MouseDown(point, modifiers, clickCount);
}
