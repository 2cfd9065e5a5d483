#pragma once
// The favourite folders under the folder pane of a gallery: one row per
// folder of the application's favourites list; choosing one shows it in the
// gallery, a double click opens it through the application. "Remove from Favorites" takes the
// selected row off the list. The application announces every change of the favourites ('upfa');
// each open list then lists them again.
//
// Object resource members after the handler's:
//   iFinderView  reference  the list view
//   iTarget      reference  the gallery

#include "nimb/gui/NimbFinderViewHandler.h"

class NimbFinderItem;
class NimbFinderView;

class QVFavoritesViewHandler : public NimbFinderViewHandler {
    NIMB_DECLARE_CLASS(QVFavoritesViewHandler)
public:
    static constexpr uint32_t kCmdRemoveFavorite = FourCC("reFa");
    // Broadcast by QVApp as the favourites change; the sender is the application.
    static constexpr uint32_t kMsgFavoritesChanged = FourCC("upfa");

    QVFavoritesViewHandler();
    ~QVFavoritesViewHandler() override;

    NimbErr InitFromStream(NimbObjStream& stream) override;
    NimbErr FinishCreate() override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;

    NimbWString GetRowText(NimbFinderView& view, NimbFinderItem& row) override;
    void SelectionChanged(NimbFinderView& view) override;
    // Opens the one selected favourite through the application.
    void DoubleClickRow(NimbFinderView& view, NimbFinderItem& row) override;
    bool CanDeleteRows(NimbFinderView& view) override;
    // Takes the selected favourites off the list, and no other.
    void DeleteRows(NimbFinderView& view) override;

    // Lists the favourites again.
    virtual void Reload();
    NimbFinderView* GetFinderView() const { return iFinderView; }

private:
    NimbFinderView* iFinderView = nullptr;
    NimbMessageHandler* iTarget = nullptr;
    bool iReloading = false;
};
