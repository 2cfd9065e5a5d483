#pragma once
// A view that shows a picture, centred, scaled down (never up) to fit.
// By default the view owns the picture it is given; a view that shows
// pictures kept elsewhere says SetOwnsPicture(false) first.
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

    // Loads a picture of the program's resources; null when there is none.
    static NimbPtr<NimbPixMap> LoadResourcePicture(const NimbString& name);

private:
    void DropPicture();

    NimbPixMap* iPicture = nullptr;
    bool iOwnsPicture = true;
};
