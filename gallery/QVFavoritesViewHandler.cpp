/*
 * Shows the application's favourite folders as rows of a finder view and turns selecting,
 * double-clicking and deleting them into gallery navigation and calls on QVAppServices. Removals
 * go to the application rather than to the rows; the change message then leads to Reload, which
 * builds the rows anew with current indexes. Between two reloads a row's index stands for its
 * place in the favourites list.
 */
#include "gallery/QVFavoritesViewHandler.h"

#include <algorithm>

#include "gallery/QVGallery.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbBroadcaster.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbObjStream.h"
#include "nimb/gui/NimbFinderItem.h"
#include "nimb/gui/NimbFinderView.h"
#include "shell/QVAppServices.h"

NIMB_DEFINE_CLASS(QVFavoritesViewHandler, NimbFinderViewHandler)

namespace {

// Rows keep their index in the favourites list, so the right entry is removed
// even when two favourites have the same name.
class FavoriteRow : public NimbFile {
public:
    // The row makes its own file object from the path, so it does not point into the favourites
    // list, which may change before the next reload.
    FavoriteRow(const NimbWString& path, int32_t index) : NimbFile(path), iIndex(index) {}
    int32_t iIndex;
};

}  // namespace

QVFavoritesViewHandler::QVFavoritesViewHandler() = default;
QVFavoritesViewHandler::~QVFavoritesViewHandler() { FreeMembersOnce(); }

NimbErr QVFavoritesViewHandler::InitFromStream(NimbObjStream& stream) {
    NimbErr err = NimbFinderViewHandler::InitFromStream(stream);
    if (err != kNoErr) return err;
    (void)stream.ReadReferenceAs<NimbFinderView>("iFinderView", iFinderView);
    (void)stream.ReadReferenceAs<NimbMessageHandler>("iTarget", iTarget);
    // The results of the two reads are dropped and the stream's error decides. Either pointer may
    // stay null, so the methods that use them test them first.
    return stream.GetError();
}

NimbErr QVFavoritesViewHandler::FinishCreate() {
    const NimbErr err = NimbFinderViewHandler::FinishCreate();
    if (err != kNoErr) return err;
    if (iFinderView) iFinderView->SetHandler(this);
    // The message only tells of later changes, so the Reload below is needed to list the
    // favourites that exist already.
    NimbBroadcaster::GetBroadcaster().AddListener(kMsgFavoritesChanged, this);
    Reload();
    return kNoErr;
}

void QVFavoritesViewHandler::FreeMembers() {
    NimbBroadcaster::GetBroadcaster().RemoveListener(this);
    // The view is detached only while it still points here; a handler set on it since then is left
    // in place.
    if (iFinderView && iFinderView->GetHandler() == this) iFinderView->SetHandler(nullptr);
    iFinderView = nullptr;
    iTarget = nullptr;
    NimbFinderViewHandler::FreeMembers();
}

bool QVFavoritesViewHandler::HandleMessage(NimbMessage& message) {
    if (message.GetCode() == kMsgFavoritesChanged) {
        // Every list hears it, whichever gallery or menu changed the favourites.
        if (!message.IsEnableQuery()) Reload();
        return false;
    }
    if (message.GetCode() != kCmdRemoveFavorite)
        return NimbFinderViewHandler::HandleMessage(message);
    const std::vector<NimbFinderItem*> rows =
        iFinderView ? iFinderView->GetSelectedRows() : std::vector<NimbFinderItem*>();
    // The command is enabled for exactly one selected row. Once sent, it counts as handled even
    // when there is nothing to remove.
    if (message.IsEnableQuery()) return rows.size() == 1;
    QVAppServices* app = QVAppServices::Get();
    if (rows.empty() || !app) return true;
    const auto* row = dynamic_cast<const FavoriteRow*>(rows.front()->GetData());
    // The application announces the change; this list hears it like the others.
    if (row) app->RemoveFavorite(row->iIndex);
    return true;
}

NimbWString QVFavoritesViewHandler::GetRowText(NimbFinderView&, NimbFinderItem& row) {
    const auto* file = dynamic_cast<const NimbFile*>(row.GetData());
    if (!file) return {};
    const NimbWString name = file->GetName();
    return name.isEmpty() ? file->GetPath() : name;
}

void QVFavoritesViewHandler::SelectionChanged(NimbFinderView&) {
    // Reload deletes and rebuilds the rows; without this flag, a selection change during that work
    // could send the gallery to another folder.
    if (iReloading || !iFinderView) return;
    const std::vector<NimbFinderItem*> rows = iFinderView->GetSelectedRows();
    if (rows.size() != 1) return;
    const auto* file = dynamic_cast<const NimbFile*>(rows.front()->GetData());
    auto* gallery = dynamic_cast<QVGallery*>(iTarget);
    if (!file || !gallery) return;
    if (!file->Exists()) {
        // The favourite stays: the folder may come back with its volume.
        NimbWString text = NimbLocalizer::Localize(
            "$$$/QVFavoritesViewHandler_FolderDoesNotExists=The folder \"%s\" does not exist.");
        text.replace(QStringLiteral("%s"), file->GetName());
        NimbAlert::Note(text);
        return;
    }
    gallery->ChangeFolderAndReveal(*file);
}

void QVFavoritesViewHandler::DoubleClickRow(NimbFinderView& view, NimbFinderItem& row) {
    NimbFinderViewHandler::DoubleClickRow(view, row);
    const auto* favorite = dynamic_cast<const FavoriteRow*>(row.GetData());
    QVAppServices* app = QVAppServices::Get();
    // With several rows selected, a double-click opens nothing beyond what the base class does.
    if (!favorite || !app || view.GetSelectedRows().size() != 1) return;
    app->OpenFavorite(favorite->iIndex);
}

bool QVFavoritesViewHandler::CanDeleteRows(NimbFinderView& view) {
    return !view.GetSelectedRows().empty();
}

void QVFavoritesViewHandler::DeleteRows(NimbFinderView& view) {
    QVAppServices* app = QVAppServices::Get();
    if (!app) return;
    // Every removal lists the rows again: all indexes are read first, and the
    // highest goes first so that no removal shifts one still to come.
    std::vector<int32_t> indexes;
    for (NimbFinderItem* row : view.GetSelectedRows())
        if (const auto* favorite = dynamic_cast<const FavoriteRow*>(row->GetData()))
            indexes.push_back(favorite->iIndex);
    // Sorting through reverse iterators gives descending order: 1, 4, 2 becomes 4, 2, 1, and
    // removing 4 leaves 2 and 1 where they were.
    std::sort(indexes.rbegin(), indexes.rend());
    for (int32_t index : indexes) app->RemoveFavorite(index);
}

void QVFavoritesViewHandler::Reload() {
    if (!iFinderView) return;
    iReloading = true;
    NimbFinderItem* root = iFinderView->MakeRoot();
    root->DeleteAllChildren();
    const QVAppServices* app = QVAppServices::Get();
    if (const auto* favorites = app ? app->GetFavorites() : nullptr) {
        for (size_t i = 0; i < favorites->size(); ++i) {
            const NimbFile* favorite = (*favorites)[i].get();
            // A null entry gets no row but still uses up its index: with the second of three
            // entries null, the rows carry 0 and 2, matching the list.
            if (!favorite) continue;
            auto row = MakeNimb<NimbFinderItem>();
            (void)row->InitWithData(new FavoriteRow(favorite->GetPath(), int32_t(i)), true);
            (void)root->AddChild(std::move(row));
        }
    }
    // The flag is cleared only after the refresh, so selection changes reported during it are
    // ignored too.
    iFinderView->RefreshAllRows();
    iReloading = false;
}
