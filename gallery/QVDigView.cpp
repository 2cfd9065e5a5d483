/*
 * Routes presses and cursor queries on the overlay to the title line at the point's height,
 * converting the point to that line's own coordinates first. Where no line matches, the base view
 * answers.
 */
#include "gallery/QVDigView.h"

#include "gallery/QVDiaView.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageHandler.h"

NIMB_DEFINE_CLASS(QVDigView, NimbView)

QVDigView::QVDigView() = default;
QVDigView::~QVDigView() { FreeMembersOnce(); }

bool QVDigView::HandleMessage(NimbMessage& message) {
    if (message.GetCode() == NimbMessageHandler::kCmdPlaceholder) return true;
    return NimbView::HandleMessage(message);
}

// Only the height counts, so a point left or right of a line still hits it. Both edges are
// inclusive: a frame with top 13 and height 13 takes y from 13 to 25.
NimbView* QVDigView::LineAt(const QPoint& point) const {
    for (NimbView* line : GetSubviews()) {
        const QRect frame = line->GetFrame();
        if (point.y() >= frame.top() && point.y() <= frame.bottom()) return line;
    }
    return nullptr;
}

bool QVDigView::MouseDown(const QPoint& point, uint32_t modifiers, int32_t clickCount) {
    if (NimbView* line = LineAt(point))
        return line->MouseDown(point - line->GetFrame().topLeft(), modifiers, clickCount);
    return NimbView::MouseDown(point, modifiers, clickCount);
}

QCursor QVDigView::GetCursorAt(const QPoint& point) {
    if (NimbView* line = LineAt(point))
        return line->GetCursorAt(point - line->GetFrame().topLeft());
    return NimbView::GetCursorAt(point);
}
