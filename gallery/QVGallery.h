#pragma once
// A thumbnail window over a folder asset handler. This form carries what the
// asset model calls on a gallery: no window is made yet, so the program has
// no open gallery and the per-gallery calls do nothing. An asset handler's
// listener is a gallery; tests derive from this class to watch the calls.

#include "nimb/NimbMessageHandler.h"

class NimbList;
class QVAsset;
class QVAssetHandler;

class QVGallery : public NimbMessageHandler {
    NIMB_DECLARE_CLASS(QVGallery)
public:
    QVGallery();
    ~QVGallery() override;

    // The open galleries: none until galleries have windows.
    static int32_t CountGalleries();
    // Null outside the range.
    static QVGallery* GetGalleryAt(int32_t index);
    // The cell type of the front gallery, else that of new galleries.
    static int32_t GetFrontDiaType();

    virtual QVAssetHandler* GetAssetHandler() const;
    // 0 small, 1 medium, 2 large.
    virtual int32_t GetDiaType() const;
    // The cell that shows the asset, or null.
    virtual NimbObject* FindDiaView(const QVAsset* asset) const;
    virtual bool HasDiaView(const NimbObject* view) const;

    // A deferred redraw, posted once.
    virtual void PostUpdate();
    virtual void RedrawAsset(QVAsset* asset);
    virtual void RedrawAssets(const NimbList& assets);
    virtual void Refresh(bool force);
    virtual void UpdateLayout();
    virtual void UpdateSelectionText();
    virtual void FitWindow();
};
