#pragma once
// A window that shows the assets of one handler in cells, as the asset classes
// see it: the asset handler tells its gallery about changes of its list, and
// the asset manager asks the open galleries which assets they show. The
// gallery implements it; a gallery joins the list of open galleries when it is
// made and leaves it when it goes. The list does not own the galleries.

#include <cstdint>
#include <vector>

class NimbList;
class NimbObject;
class QVAsset;
class QVAssetHandler;

class QVAssetGallery {
public:
    virtual ~QVAssetGallery();

    // --- what the handler tells its gallery --------------------------------
    // The list changed; the gallery updates itself later.
    virtual void PostUpdate() = 0;
    virtual void Refresh(bool force) = 0;
    virtual void RedrawAsset(QVAsset* asset) = 0;
    virtual void RedrawAssets(const NimbList& assets) = 0;
    virtual void UpdateSelectionText() = 0;

    // --- what the asset manager asks -----------------------------------------
    virtual QVAssetHandler* GetAssetHandler() const = 0;
    // A cell of this gallery shows the asset.
    virtual bool ShowsAsset(const QVAsset* asset) const = 0;
    // The view is one of this gallery's cells; outIndex (when given) gets its place.
    virtual bool HasDiaView(const NimbObject* view, int32_t* outIndex) const = 0;
    // The cell size class: 0 small, 1 normal, 2 large.
    virtual int32_t GetDiaType() const = 0;
    // The gallery's window is the front window.
    virtual bool IsInFrontWindow() const = 0;
    virtual void FitWindow() = 0;
    virtual void UpdateLayout() = 0;

    // The open galleries, oldest first.
    static const std::vector<QVAssetGallery*>& GetOpenGalleries();
    static void AddOpenGallery(QVAssetGallery* gallery);
    static void RemoveOpenGallery(QVAssetGallery* gallery);
    // The cell type of the front gallery, else that of new galleries.
    static int32_t GetFrontDiaType();
};
