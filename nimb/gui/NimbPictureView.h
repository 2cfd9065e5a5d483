#pragma once
// A view that shows a picture, centred, scaled down (never up) to fit.
// By default the view owns the picture it is given. A picture kept elsewhere
// (an asset's thumbnail or preview) is shown through ShowShareOf, never as a
// borrowed pointer: its keeper may replace or free it before the next paint.
//
// Object resource member after the view's: iPictureName (string, may be left
// out): a picture of the program's resources, ":/pictures/NAME" (NAME.png or
// NAME.bmp), or a full ":/..." resource path.

#include "nimb/gui/NimbView.h"

class NimbPixMap;

class NimbPictureView : public NimbView {
    NIMB_DECLARE_CLASS(NimbPictureView)
public:
    NimbPictureView();
    ~NimbPictureView() override;
    NimbErr InitFromStream(NimbObjStream& stream) override;
    void FreeMembers() override;
    void Draw(QPainter& painter, const QRect& area) override;

    // Shows the picture (null: none) and redraws.
    virtual void SetPicture(NimbPixMap* picture);
    NimbPixMap* GetPicture() const { return iPicture; }
    // Hands the picture back without freeing it; the view shows none.
    NimbPixMap* TakePicture();
    bool OwnsPicture() const { return iOwnsPicture; }
    void SetOwnsPicture(bool owns) { iOwnsPicture = owns; }
    // Shows the view's own share of a picture kept elsewhere (null: none) and
    // redraws. The pixels are shared, not copied (a QImage counts its users),
    // so the keeper may replace or free its picture at any time, even while
    // a repaint is pending. Pictures are QImages, so a worker thread may make
    // them and hand them over; the view reads them on the UI thread only.
    void ShowShareOf(const NimbPixMap* picture);
    // Whether the view shows that picture's pixels (a share of it or itself).
    bool ShowsShareOf(const NimbPixMap* picture) const;

    // Loads a picture of the program's resources; null when there is none.
    static NimbPtr<NimbPixMap> LoadResourcePicture(const NimbString& name);

private:
    void DropPicture();

    NimbPixMap* iPicture = nullptr;
    bool iOwnsPicture = true;
};
