#pragma once
// The picture of an entry and of the preview window: drawn centred, scaled
// down to fit the view keeping its proportions, never enlarged; or, for an
// owner that sizes the view to the picture's proportions itself (the preview
// window), drawn over the whole view. A double-click asks the target to show
// the preview ('AEsp').
//
// Pictures given through SetPicture stay their keeper's (the asset's
// thumbnail or preview): the view shows its own share of the pixels, so the
// keeper may replace or free its picture at any time. A picture the resource
// names is the view's own.
//
// Object resource member after the picture view's:
//   iTarget  reference  receives 'AEsp' on a double-click; may be null or left out

#include <QPoint>
#include <QSize>

#include "nimb/gui/NimbPictureView.h"

class QVEditorPictureView : public NimbPictureView {
    NIMB_DECLARE_CLASS(QVEditorPictureView)
public:
    static constexpr uint32_t kMsgShowPreview = FourCC("AEsp");

    QVEditorPictureView();
    ~QVEditorPictureView() override;

    NimbErr InitFromStream(NimbObjStream& stream) override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;
    void Draw(QPainter& painter, const QRect& area) override;
    bool MouseDown(const QPoint& point, uint32_t modifiers, int32_t clickCount) override;
    // Shows a share of the picture (ShowShareOf); the caller keeps its own.
    void SetPicture(NimbPixMap* picture) override;

    // On: the picture fills the view, enlarged or reduced with it.
    void SetFillsView(bool fills);
    bool FillsView() const { return iFillsView; }

    NimbMessageHandler* GetTarget() const { return iTarget; }
    void SetTarget(NimbMessageHandler* target) { iTarget = target; }

    // The size a picture is drawn at in a view: scaled down by the smaller
    // ratio when it is larger in either direction, else unchanged.
    static QSize FitSize(const QSize& picture, const QSize& view);

private:
    NimbMessageHandler* iTarget = nullptr;  // not owned
    bool iHaveLastClick = false;
    uint32_t iLastClickTick = 0;
    QPoint iLastClickPoint;
    bool iReadingResource = false;  // the resource's own picture is the view's
    bool iFillsView = false;
};
