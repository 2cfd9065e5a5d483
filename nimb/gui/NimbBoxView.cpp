/*
 * Draws a thin frame over what the base view paints, when the flag from the resource or SetFramed
 * asks for one.
 */
#include "nimb/gui/NimbBoxView.h"

#include <QPainter>

#include "nimb/NimbClassRecord.h"
#include "nimb/NimbObjStream.h"

NIMB_DEFINE_CLASS(NimbBoxView, NimbView)

NimbBoxView::NimbBoxView() = default;
NimbBoxView::~NimbBoxView() { FreeMembersOnce(); }

NimbErr NimbBoxView::InitFromStream(NimbObjStream& stream) {
    NimbErr err = NimbView::InitFromStream(stream);
    if (err != kNoErr) return err;
    (void)ReadOptionalBool(stream, "iFramed", iFramed);
    return stream.GetError();
}

void NimbBoxView::SetFramed(bool framed) {
    iFramed = framed;
    Refresh();
}

void NimbBoxView::Draw(QPainter& painter, const QRect& area) {
    NimbView::Draw(painter, area);
    if (!iFramed) return;
    painter.setPen(GetWidget()->palette().color(QPalette::Mid));
    // drawRect reaches one pixel past the given width and height: a view 100 wide passes 99 to
    // keep its right edge inside.
    painter.drawRect(GetWidget()->rect().adjusted(0, 0, -1, -1));
}
