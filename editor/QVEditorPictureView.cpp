/*
 * Shows a picture centred over a background in its view and turns two quick clicks at the same
 * point into a message to the target. A picture set while the resource is being read becomes the
 * view's own; at other times the view takes a share through ShowShareOf. Draw gets its picture
 * size from FitSize unless the view is set to be filled.
 */
#include "editor/QVEditorPictureView.h"

#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "nimb/NimbClassRecord.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbObjStream.h"
#include "nimb/NimbPixMap.h"
#include "nimb/NimbSystem.h"

NIMB_DEFINE_CLASS(QVEditorPictureView, NimbPictureView)

QVEditorPictureView::QVEditorPictureView() = default;

// Called here because a virtual call made from the base destructor would no longer reach this
// class's FreeMembers.
QVEditorPictureView::~QVEditorPictureView() { FreeMembersOnce(); }

NimbErr QVEditorPictureView::InitFromStream(NimbObjStream& stream) {
    // Raised just for the base's read, so that SetPicture takes a picture arriving then as owned.
    // It is lowered before the error check, so a failed read does not leave it set.
    iReadingResource = true;
    NimbErr err = NimbPictureView::InitFromStream(stream);
    iReadingResource = false;
    if (err != kNoErr) return err;
    NimbMessageHandler* target = nullptr;
    if (stream.NextMemberName() == "iTarget")
        (void)stream.ReadReferenceAs<NimbMessageHandler>("iTarget", target);
    err = stream.GetError();
    if (err != kNoErr) return err;
    // Assigned only once the stream is free of errors; on failure the former target stays.
    iTarget = target;
    iHaveLastClick = false;
    iLastClickTick = 0;
    iLastClickPoint = QPoint();
    return kNoErr;
}

void QVEditorPictureView::FreeMembers() {
    iTarget = nullptr;
    NimbPictureView::FreeMembers();
}

bool QVEditorPictureView::HandleMessage(NimbMessage& message) {
    if (message.GetCode() == FourCC("AAAA")) return true;
    return NimbPictureView::HandleMessage(message);
}

void QVEditorPictureView::SetPicture(NimbPixMap* picture) {
    if (iReadingResource) {
        NimbPictureView::SetPicture(picture);
        SetOwnsPicture(true);
        return;
    }
    ShowShareOf(picture);
}

QSize QVEditorPictureView::FitSize(const QSize& picture, const QSize& view) {
    if (picture.width() <= 0 || picture.height() <= 0) return QSize(0, 0);
    // The smaller ratio decides: 400x300 in a 200x200 view gives 0.5 and 0.67, so the picture is
    // drawn at 200x150.
    const double sx = double(std::max(view.width(), 0)) / picture.width();
    const double sy = double(std::max(view.height(), 0)) / picture.height();
    if (sx >= 1.0 && sy >= 1.0) return picture;
    const double scale = std::min(sx, sy);
    // Rounded down so that the drawn picture never spills over the view.
    return QSize(int(std::floor(picture.width() * scale)),
                 int(std::floor(picture.height() * scale)));
}

void QVEditorPictureView::Draw(QPainter& painter, const QRect& area) {
    QWidget* widget = GetWidget();
    if (!widget) return;
    const QColor background = GetBackgroundColor().isValid()
                                  ? GetBackgroundColor()
                                  : widget->palette().color(widget->backgroundRole());
    painter.fillRect(area, background);
    NimbPixMap* picture = GetPicture();
    if (!picture || picture->IsNull()) return;
    const QRect bounds = widget->rect();
    const QSize drawn =
        iFillsView ? bounds.size() : FitSize(picture->GetImage().size(), bounds.size());
    if (drawn.isEmpty()) return;
    // Half the free space goes before the picture: 200x150 in a 200x200 view starts at (0, 25).
    const QRect target((bounds.width() - drawn.width()) / 2, (bounds.height() - drawn.height()) / 2,
                       drawn.width(), drawn.height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, picture->GetImage());
}

void QVEditorPictureView::SetFillsView(bool fills) {
    if (iFillsView == fills) return;
    iFillsView = fills;
    Refresh();
}

bool QVEditorPictureView::MouseDown(const QPoint& point, uint32_t modifiers, int32_t clickCount) {
    const uint32_t now = NimbSystem::GetTicks();
    // Unsigned distance: right across the wrap of the tick count.
    const bool doubleClick = iHaveLastClick &&
                             now - iLastClickTick < NimbSystem::GetDoubleClickTicks() &&
                             point == iLastClickPoint;
    iHaveLastClick = true;
    iLastClickTick = now;
    iLastClickPoint = point;
    if (doubleClick && iTarget) NimbMessage::Send(this, iTarget, kMsgShowPreview);
    return NimbPictureView::MouseDown(point, modifiers, clickCount);
}
