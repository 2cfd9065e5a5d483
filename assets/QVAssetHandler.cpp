/*
 * Keeps an ordered list of assets together with the selection and the marks drawn from it, and
 * tells the listening gallery when these change. Sort commands and the posted update arrive
 * through HandleMessage; requests for redraws and refreshes go out through iListener, which may be
 * null. The selected and marked lists hold bare pointers, so the removal paths take an asset out
 * of them before giving up its user count. SetItems ties the parts together: it saves the
 * selection, marks and placeholders, swaps the items, sorts, then puts back what still belongs.
 */
#include "assets/QVAssetHandler.h"

#include <algorithm>
#include <deque>

#include "assets/QVAsset.h"
#include "assets/QVAssetGallery.h"
#include "assets/QVAssetMgr.h"
#include "assets/QVAssetSettings.h"
#include "assets/QVAssetSupplier.h"
#include "assets/QVSidecarListing.h"
#include "foundation/FQSortedList.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbBroadcaster.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"
#include "nimb/NimbPrefSpace.h"

NIMB_DEFINE_CLASS(QVAssetHandler, NimbMessageHandler)

namespace {

// The cast is unchecked, so nothing but assets may be put in the lists it is used on.
QVAsset* AsAsset(NimbObject* object) { return static_cast<QVAsset*>(object); }

struct SortCommand {
    uint32_t code;
    int32_t kind;
};
// No kind in this table may be 0, because SortKindOfCommand returns 0 for a code that is no sort
// command and HandleMessage relies on that.
constexpr SortCommand kSortCommands[] = {
    {QVAssetHandler::kCmdSortSize, QVAsset::kSortSize},
    {QVAssetHandler::kCmdSortName, QVAsset::kSortName},
    {QVAssetHandler::kCmdSortType, QVAsset::kSortType},
    {QVAssetHandler::kCmdSortCreated, QVAsset::kSortCreation},
    {QVAssetHandler::kCmdSortModified, QVAsset::kSortModification},
    {QVAssetHandler::kCmdSortCaption, QVAsset::kSortCaption},
};

}  // namespace

QVAssetHandler::QVAssetHandler() = default;
QVAssetHandler::~QVAssetHandler() = default;

// Defined here because the conversion to the base class needs the full QVAsset type, which the
// header only declares.
const NimbObject* QVAssetHandler::AsObject(const QVAsset* asset) { return asset; }

// The members are reset even when the base fails, and its error is returned at the end.
// iItems.RemoveAll() empties the bare list without giving back users, so the handler must hold no
// items when this runs.
NimbErr QVAssetHandler::Init() {
    NimbErr err = NimbMessageHandler::Init();
    iItems.RemoveAll();
    iUserCount = iRetainCount = 0;
    iMarked.reset();
    iSelected.reset();
    iTypeCode = kTypePlain;
    iListener = nullptr;
    iUpdatesEnabled = true;
    iUpdatePosted = false;
    iName.reset();
    iSortKind = QVAssetSettings::Get().sortCriteria;
    iLastShownCount = 0;
    return err;
}

// Nothing of the handler's own is read from the stream: after the base has loaded, the members
// start from the same values as with Init. If the base fails, Init is not reached.
NimbErr QVAssetHandler::InitFromStream(NimbObjStream& stream) {
    if (NimbErr err = NimbMessageHandler::InitFromStream(stream); err != kNoErr) return err;
    return Init();
}

void QVAssetHandler::FreeMembers() {
    // The manager does not count its current handler: tell it this one goes.
    if (QVAssetMgr* mgr = QVAssetMgr::GetInstance()) mgr->ForgetHandler(this);
    // An update still in the queue would otherwise be delivered to a handler that is gone.
    if (iUpdatePosted) NimbMessageQueue::Get().RemovePostedMessages(this);
    RemoveAll();
    iMarked.reset();
    iSelected.reset();
    iName.reset();
    NimbMessageHandler::FreeMembers();
}

int32_t QVAssetHandler::SortKindOfCommand(uint32_t code) {
    for (const SortCommand& command : kSortCommands)
        if (command.code == code) return command.kind;
    return 0;
}

bool QVAssetHandler::HandleMessage(NimbMessage& message) {
    if (SortKindOfCommand(message.GetCode()) != 0) return HandleSortCommand(message);
    if (message.GetCode() == kMsgUpdate) {
        // Cleared before Update runs, so that a PostUpdate made meanwhile posts a new message
        // instead of being swallowed.
        iUpdatePosted = false;
        Update();
        return true;
    }
    return NimbMessageHandler::HandleMessage(message);
}

// The marks are set first, so the manager is given a handler whose marks already match its
// selection.
void QVAssetHandler::MakeCurrent() {
    MarkSelection();
    if (QVAssetMgr* mgr = QVAssetMgr::GetInstance()) mgr->SetCurrentHandler(this);
}

void QVAssetHandler::MarkSelection() {
    if (GetSelectedCount() == 0) {
        iMarked.reset();
        return;
    }
    // Built aside and swapped in at the end, in the order of selecting. If the selection holds
    // nothing but placeholders, the result is an empty list rather than null; GetMarkedCount gives
    // 0 for both.
    auto marked = std::make_unique<NimbList>();
    for (NimbObject* item : *iSelected)
        if (!AsAsset(item)->IsRemoved()) marked->Append(item);
    iMarked = std::move(marked);
}

void QVAssetHandler::BroadcastHandlerChanged() {
    NimbBroadcaster::GetBroadcaster().Broadcast(kMsgHandlerChanged, this);
}

void QVAssetHandler::SetFolder(NimbPtr<NimbFile>) {}

NimbWString QVAssetHandler::GetName() const { return iName ? *iName : NimbWString(); }

void QVAssetHandler::SetName(const NimbWString& name) {
    iName = std::make_unique<NimbWString>(name);
}

// A request made while updates are disabled is dropped, not remembered: enabling them again does
// not catch up on it.
void QVAssetHandler::Update() {
    if (iUpdatesEnabled && iListener) iListener->PostUpdate();
}

void QVAssetHandler::PostUpdate() {
    // Several calls before the message arrives give one update; HandleMessage clears the flag.
    if (iUpdatePosted) return;
    iUpdatePosted = true;
    NimbMessage::Post(this, this, kMsgUpdate);
}

// After a true result the handler must not be touched again. With one user and one retain,
// RemoveUser leaves 0 and 1 and returns false; the Release that follows brings both to 0 and
// disposes of the handler.
bool QVAssetHandler::RemoveUser() {
    --iUserCount;
    return DeleteIfUnused();
}

bool QVAssetHandler::Release() {
    --iRetainCount;
    return DeleteIfUnused();
}

bool QVAssetHandler::DeleteIfUnused() {
    if (iUserCount != 0 || iRetainCount != 0) return false;
    Dispose();
    return true;
}

int32_t QVAssetHandler::CountRemovedItems() const {
    int32_t count = 0;
    for (NimbObject* item : iItems)
        if (!item || AsAsset(item)->IsRemoved()) ++count;
    return count;
}

QVAsset* QVAssetHandler::GetItem(int32_t index) const { return AsAsset(iItems.GetItem(index)); }

// Returns the first match in list order; placeholders are compared too.
QVAsset* QVAssetHandler::FindByName(const NimbWString& name) const {
    for (NimbObject* item : iItems)
        if (item && AsAsset(item)->GetName() == name) return AsAsset(item);
    return nullptr;
}

// Null entries are skipped by AddAsset. The list passed in must not be iItems itself, which grows
// during the walk.
void QVAssetHandler::AddItems(const NimbList& assets) {
    for (NimbObject* item : assets) AddAsset(AsAsset(item));
}

// Does not look for duplicates: an asset added twice is listed twice and has two users from this
// handler, one for each entry.
void QVAssetHandler::AddAsset(QVAsset* asset) {
    if (!asset) return;
    asset->AddUser();
    iItems.Append(asset);
}

void QVAssetHandler::AddAssetOnce(QVAsset* asset) {
    if (!Contains(asset)) AddAsset(asset);
}

// With 3 items and index 5, placeholders fill positions 3 and 4 and the asset lands at 5. The gap
// is filled even when the asset is null, and a negative index inserts at the front.
void QVAssetHandler::InsertAsset(QVAsset* asset, int32_t index) {
    while (iItems.GetCount() < index) {
        QVAsset* placeholder = QVAsset::NewEmptyAsset();
        placeholder->AddUser();
        iItems.Append(placeholder);
    }
    if (!asset) return;
    asset->AddUser();
    iItems.Insert(std::max(index, 0), asset);
}

// The asset leaves the items, the selection and the marks before RemoveUser, which may delete it.
// Callers that need it afterwards must hold a retain of their own.
bool QVAssetHandler::RemoveAsset(QVAsset* asset) {
    if (!asset || !iItems.Remove(asset)) return false;
    if (iSelected) iSelected->Remove(asset);
    if (iMarked) iMarked->Remove(asset);
    (void)asset->RemoveUser();
    return true;
}

bool QVAssetHandler::RemoveAssetAt(int32_t index) {
    NimbObject* item = iItems.GetItem(index);
    if (!item) {
        // A null entry still leaves the list.
        return iItems.RemoveAt(index) != nullptr;
    }
    return RemoveAsset(AsAsset(item));
}

namespace {

// Takes out of `list` every entry found in `sorted` (ordered by address).
void ForgetAll(NimbList* list, const std::vector<NimbObject*>& sorted) {
    if (!list || list->IsEmpty()) return;
    // Rebuilding the list keeps the order of the remaining entries and costs one binary search per
    // entry, instead of a walk through the list for each removed item.
    std::vector<NimbObject*> kept;
    for (NimbObject* item : *list)
        if (!std::binary_search(sorted.begin(), sorted.end(), item)) kept.push_back(item);
    list->RemoveAll();
    for (NimbObject* item : kept) list->Append(item);
}

}  // namespace

void QVAssetHandler::RemoveAll() {
    // The selection and marks lose these items first, in one pass each.
    if ((iSelected && !iSelected->IsEmpty()) || (iMarked && !iMarked->IsEmpty())) {
        // A copy is sorted because binary_search needs address order, while iItems has to keep its
        // own order.
        std::vector<NimbObject*> sorted(iItems.begin(), iItems.end());
        std::sort(sorted.begin(), sorted.end());
        ForgetAll(iSelected.get(), sorted);
        ForgetAll(iMarked.get(), sorted);
    }
    // Taken from the end: taking items from the front shifted the rest each
    // time, quadratic for a large folder. An asset that goes leaves the
    // registry, which is in path order like most item lists, so its place
    // there is near the end too.
    // The list's own block goes before the assets: freeing a block that
    // large makes the allocator merge every small block freed until then,
    // and a large folder's assets free tens of thousands of them. The items
    // wait in small blocks instead, given back as they empty.
    std::deque<NimbObject*> pending(iItems.begin(), iItems.end());
    // From here the handler is already empty, so code that runs while an asset goes does not find
    // it among the items. The pointers in `pending` stay valid because their user counts have not
    // been given back yet.
    iItems.RemoveAllAndRelease();
    while (!pending.empty()) {
        NimbObject* item = pending.back();
        pending.pop_back();
        if (item) (void)AsAsset(item)->RemoveUser();
    }
}

// The common filter of the four walks below; a null entry never passes.
bool QVAssetHandler::IsAcceptable(QVAsset* asset, bool withFolders, bool withRemoved) const {
    if (!asset) return false;
    if (!withFolders && asset->IsFolder()) return false;
    if (!withRemoved && asset->IsRemoved()) return false;
    return true;
}

// An asset that is not an item has index -1, so the search then starts at 0 and gives the first
// acceptable item. PreviousAsset gives null in that case.
QVAsset* QVAssetHandler::NextAsset(const QVAsset* asset, bool withFolders, bool withRemoved) const {
    for (int32_t i = IndexOf(asset) + 1; i < GetCount(); ++i)
        if (IsAcceptable(GetItem(i), withFolders, withRemoved)) return GetItem(i);
    return nullptr;
}

QVAsset* QVAssetHandler::PreviousAsset(const QVAsset* asset, bool withFolders,
                                       bool withRemoved) const {
    for (int32_t i = IndexOf(asset) - 1; i >= 0; --i)
        if (IsAcceptable(GetItem(i), withFolders, withRemoved)) return GetItem(i);
    return nullptr;
}

// Steps count list positions, including entries the filter rejects; from the position reached, the
// walk goes on to the first acceptable item. A jump past the end is not made: with 10 items, from
// index 7 by 5 steps, 12 is out of range, so the search starts at 7 again and may return the asset
// itself.
QVAsset* QVAssetHandler::AssetAfter(const QVAsset* asset, int32_t steps, bool withFolders,
                                    bool withRemoved) const {
    const int32_t here = IndexOf(asset);
    int32_t start = here + steps;
    if (start >= GetCount()) start = here;
    for (int32_t i = std::max(start, 0); i < GetCount(); ++i)
        if (IsAcceptable(GetItem(i), withFolders, withRemoved)) return GetItem(i);
    return nullptr;
}

QVAsset* QVAssetHandler::AssetBefore(const QVAsset* asset, int32_t steps, bool withFolders,
                                     bool withRemoved) const {
    const int32_t here = IndexOf(asset);
    int32_t start = here - steps;
    // As in AssetAfter, a jump too far stays put: from index 2 by 5 steps, -3 falls back to 2. An
    // asset that is not an item is still at -1 after this and gives null on the next line.
    if (start < 0) start = here;
    if (start < 0) return nullptr;
    // The upper limit matters just for negative steps, which could lead past the end.
    for (int32_t i = std::min(start, GetCount() - 1); i >= 0; --i)
        if (IsAcceptable(GetItem(i), withFolders, withRemoved)) return GetItem(i);
    return nullptr;
}

// With null `items` the current items stay and are merely sorted again. `items` must not be the
// handler's own list, because RemoveAll would empty it before AddItems reads it.
void QVAssetHandler::SetItems(const NimbList* items) {
    // Taken before anything changes: 10 entries with 2 placeholders or nulls among them give 8.
    iLastShownCount = GetCount() - CountRemovedItems();
    NimbList selected;
    NimbList marked;
    if (iSelected)
        for (NimbObject* item : *iSelected) {
            // The retain keeps the asset alive through RemoveAll, which may take its last user; it
            // is released once the selection is put back.
            AsAsset(item)->Retain();
            selected.Append(item);
        }
    if (iMarked)
        for (NimbObject* item : *iMarked) {
            AsAsset(item)->Retain();
            marked.Append(item);
        }
    // Placeholders keep their positions in an index-sorted list. Without new
    // items they never leave the list, so there is nothing to put back.
    const bool keepPlaceholders = items && iSortKind == QVAsset::kSortIndex;
    NimbList placeholders;
    // Must come before RemoveAll, since it records the positions the items have now.
    if (keepPlaceholders) CollectRemoved(placeholders);
    if (items) {
        // New items that are current items too must outlive RemoveAll.
        for (NimbObject* item : *items)
            if (item) AsAsset(item)->Retain();
        RemoveAll();
        AddItems(*items);
        for (NimbObject* item : *items)
            if (item) (void)AsAsset(item)->Release();
    }
    // Sorting comes before RestoreOrder, whose positions refer to the finished list; a later sort
    // would move the placeholders. Kind 0 keeps the order given.
    if (iSortKind != 0) Sort();
    if (keepPlaceholders) RestoreOrder(placeholders);
    if (iListener) iListener->PostUpdate();
    // The old selection and marks were taken out by RemoveAll: put back those
    // that are still items.
    for (NimbObject* item : selected) {
        // Select ignores assets that are no longer items, so this also filters the old selection.
        // The release has to follow it, as it may delete such an asset.
        Select(AsAsset(item), false, true);
        (void)AsAsset(item)->Release();
    }
    auto keptMarks = std::make_unique<NimbList>();
    for (NimbObject* item : marked) {
        QVAsset* asset = AsAsset(item);
        // Releasing may delete an asset that is no longer an item: test first.
        if (Contains(asset)) keptMarks->Append(asset);
        (void)asset->Release();
    }
    SetMarkedList(std::move(keptMarks));
}

void QVAssetHandler::NotifySelectionAdded(const NimbList& assets) {
    if (iListener) iListener->RedrawAssets(assets);
}

void QVAssetHandler::NotifySelectionRemoved(QVAsset* asset) {
    if (iListener) iListener->RedrawAsset(asset);
}

// Null entries are passed over, and an empty list counts as complete.
bool QVAssetHandler::AllExist() const {
    for (NimbObject* item : iItems)
        if (item && !AsAsset(item)->Exists()) return false;
    return true;
}

void QVAssetHandler::PurgeRemoved() {
    // Walked from the end, so that a removal does not shift entries still to be visited.
    for (int32_t i = GetCount() - 1; i >= 0; --i) {
        QVAsset* asset = GetItem(i);
        if (!asset) {
            (void)iItems.RemoveAt(i);
        } else if (asset->IsRemoved()) {
            (void)RemoveAsset(asset);
        }
    }
}

// If the asset is already the sole mark, the list is left alone. Null or a placeholder clears the
// marks, just as an asset that is not an item does.
void QVAssetHandler::SetMarked(QVAsset* asset) {
    if (GetMarkedCount() == 1 && iMarked->GetItem(0) == asset) return;
    if (!iMarked) iMarked = std::make_unique<NimbList>();
    iMarked->RemoveAll();
    if (asset && !asset->IsRemoved() && Contains(asset)) iMarked->Append(asset);
}

// The entries are taken unchecked, so the caller must pass current items: marks hold no count that
// would keep an asset alive. Null clears the marks.
void QVAssetHandler::SetMarkedList(std::unique_ptr<NimbList> marked) {
    iMarked = std::move(marked);
}

QVAsset* QVAssetHandler::GetMarked(int32_t index) const {
    return iMarked ? AsAsset(iMarked->GetItem(index)) : nullptr;
}

int32_t QVAssetHandler::IndexOfMarked(const QVAsset* asset) const {
    return iMarked ? iMarked->IndexOf(AsObject(asset)) : -1;
}

// With A, a folder and B marked, the one after A is B. An asset that is not marked starts the
// search at the first mark.
QVAsset* QVAssetHandler::NextMarked(const QVAsset* asset) const {
    for (int32_t i = IndexOfMarked(asset) + 1; i < GetMarkedCount(); ++i) {
        QVAsset* candidate = GetMarked(i);
        if (candidate && !candidate->IsFolder()) return candidate;
    }
    return nullptr;
}

QVAsset* QVAssetHandler::GetSelected(int32_t index) const {
    return iSelected ? AsAsset(iSelected->GetItem(index)) : nullptr;
}

// MakeCurrent comes first, so that the manager, on getting the message, finds this handler current
// and its marks taken from the selection.
void QVAssetHandler::BroadcastEdited() {
    MakeCurrent();
    if (QVAssetMgr* mgr = QVAssetMgr::GetInstance())
        (void)NimbMessage::Send(this, mgr, QVAssetMgr::kMsgEditMarked);
}

void QVAssetHandler::OpenSelectedInDefaultApplication() {
    if (!iSelected) return;
    // Opening may change the selection (a watched file reports back): walk a copy.
    const std::vector<NimbObject*> selected = iSelected->Items();
    for (NimbObject* item : selected) (void)AsAsset(item)->OpenInDefaultApplication();
}

void QVAssetHandler::UpdateSelectionText() {
    if (iListener) iListener->UpdateSelectionText();
}

// An asset that is not an item leaves the selection as it was, even with `exclusive`. With A and B
// selected, an exclusive Select of B leaves B alone selected and redraws both, since A has to lose
// its highlight.
void QVAssetHandler::Select(QVAsset* asset, bool exclusive, bool redraw) {
    std::unique_ptr<NimbList> toRedraw;
    if (redraw) toRedraw = std::make_unique<NimbList>();
    if (asset && Contains(asset)) {
        // Created before the exclusive branch moves it out, so toRedraw is a real list there even
        // when nothing was selected.
        if (!iSelected) iSelected = std::make_unique<NimbList>();
        if (exclusive) {
            // The old selection becomes the redraw list. This happens without `redraw` too, which
            // is why the flag is tested again before the gallery is called.
            toRedraw = std::move(iSelected);
            iSelected = std::make_unique<NimbList>();
        }
        if (!iSelected->Contains(asset)) {
            iSelected->Append(asset);
            if (redraw && toRedraw && !toRedraw->Contains(asset)) toRedraw->Append(asset);
        }
    }
    if (toRedraw && redraw && iListener) iListener->RedrawAssets(*toRedraw);
    UpdateSelectionText();
}

void QVAssetHandler::Deselect(QVAsset* asset, bool redraw) {
    if (iSelected && iSelected->Remove(asset)) {
        // An emptied selection goes back to null, the same state as after DeselectAll.
        if (iSelected->IsEmpty()) iSelected.reset();
        if (redraw && iListener) iListener->RedrawAsset(asset);
    }
    UpdateSelectionText();
}

void QVAssetHandler::DeselectAll(bool redraw) {
    // Moved out first, so the gallery already finds nothing selected when it redraws the old
    // assets.
    std::unique_ptr<NimbList> old = std::move(iSelected);
    if (old && redraw && iListener) iListener->RedrawAssets(*old);
    UpdateSelectionText();
}

// Items already selected keep their places in the order of selecting; the others follow in list
// order.
void QVAssetHandler::SelectAll(bool redraw) {
    for (int32_t i = 0; i < GetCount(); ++i) Select(GetItem(i), false, redraw);
    UpdateSelectionText();
}

bool QVAssetHandler::IsSelected(const QVAsset* asset) const {
    return iSelected && iSelected->Contains(AsObject(asset));
}

// Inverts the selection item by item rather than switching between everything and nothing: with A,
// B, C listed and B selected, A and C end up selected.
void QVAssetHandler::ToggleSelectAll(bool redraw) {
    for (int32_t i = 0; i < GetCount(); ++i) {
        QVAsset* asset = GetItem(i);
        if (IsSelected(asset)) {
            Deselect(asset, redraw);
        } else {
            Select(asset, false, redraw);
        }
    }
    UpdateSelectionText();
}

void QVAssetHandler::RefreshSelected() {
    NimbList selected;
    // A copy is walked because the notices sent below can lead to changes in the selection.
    CopySelection(selected);
    for (NimbObject* item : selected) {
        auto* asset = static_cast<QVAsset*>(item);
        if (asset->IsFolder() || asset->IsRemoved()) continue;
        // The notice below may make a listener drop its hold on the asset.
        asset->Retain();
        // Pictures made from the old file are worth nothing now, saved or not.
        asset->SetThumbnailModified(false);
        asset->ReleaseThumbnail();
        asset->SetPreviewModified(false);
        asset->ReleasePreview();
        if (QVAssetSupplier* supplier = asset->GetSupplier()) {
            supplier->ReleaseAnpaInfo();
            supplier->ReleaseExifInfo();
        }
        // Drops the file facts and tells the cells and editors showing it.
        asset->BroadcastFileChanged();
        (void)asset->Release();
    }
    if (iListener) iListener->Refresh(false);
}

// The range runs either way from the anchor: with the first selected item at 6 and the asset at 2,
// items 2 to 6 are selected. They are added in list order, so item 2 is the first selected
// afterwards and the anchor of the next range.
void QVAssetHandler::SelectRange(QVAsset* asset, bool redraw) {
    const int32_t anchor = GetSelectedCount() > 0 ? IndexOf(GetSelected(0)) : 0;
    const int32_t target = IndexOf(asset);
    if (GetCount() > 0 && target != -1) {
        NimbList toRedraw;
        // Starts with the old selection, so that items falling out of the range are redrawn as
        // well. The steps below select without redrawing, and one call at the end covers them all.
        CopySelection(toRedraw);
        DeselectAll(false);
        const int32_t from = std::min(std::max(anchor, 0), target);
        const int32_t to = std::max(anchor, target);
        for (int32_t i = from; i <= to; ++i) {
            Select(GetItem(i), false, false);
            if (!toRedraw.Contains(GetItem(i))) toRedraw.Append(GetItem(i));
        }
        if (redraw) NotifySelectionAdded(toRedraw);
    }
    UpdateSelectionText();
}

// Appends to what the list already holds and retains nothing, so the pointers are good just as
// long as the assets live otherwise.
void QVAssetHandler::CopySelection(NimbList& list) const {
    if (!iSelected) return;
    for (NimbObject* item : *iSelected) list.Append(item);
}

bool QVAssetHandler::HandleSortCommand(NimbMessage& message) {
    const int32_t kind = SortKindOfCommand(message.GetCode());
    // The enable query's answer is the command's state; menus check the item
    // whose kind is the current one (the window layer reads GetSortKind).
    if (message.IsEnableQuery()) return true;
    if (kind == iSortKind) return true;
    iSortKind = kind;
    NimbApplication* app = NimbApplication::GetApplication();
    QVAssetSettings::ChooseSortCriteria(kind, app ? app->GetPrefSpace() : nullptr);
    // The selection and marks need no repair, since they hold assets and not positions.
    Sort();
    if (iListener) iListener->Refresh(false);
    return true;
}

// Every asset gets its position as index, not just the placeholders. The retains let the collected
// ones survive RemoveAll, and RestoreOrder gives them back, so the two calls belong together.
void QVAssetHandler::CollectRemoved(NimbList& list) {
    for (int32_t i = 0; i < GetCount(); ++i) {
        QVAsset* asset = GetItem(i);
        if (!asset) continue;
        asset->SetIndex(i);
        if (asset->IsRemoved()) {
            asset->Retain();
            list.Append(asset);
        }
    }
}

// The list must be in rising order of index, as CollectRemoved makes it, because each insertion
// shifts what follows. Placeholders P at 1 and Q at 3 put into X, Y, Z give X, P, Y, Z and then X,
// P, Y, Q, Z. InsertAsset adds a user before the release, so the placeholder stays alive.
void QVAssetHandler::RestoreOrder(const NimbList& list) {
    for (NimbObject* item : list) {
        QVAsset* asset = AsAsset(item);
        InsertAsset(asset, asset->GetIndex());
        (void)asset->Release();
    }
}

void QVAssetHandler::Sort() {
    // A sort by caption reads captions as the gallery's cells do.
    const QVSidecarListing::Scope listing(GetSidecarListing());
    NimbPtr<FQSortedList> sorted = QVAsset::NewSortedAssetList(iSortKind, 0);
    // The items are moved through a copy without touching their user counts: those who leave
    // iItems here come back below. Null entries are dropped on the way.
    const std::vector<NimbObject*> items = iItems.Items();
    iItems.RemoveAll();
    for (NimbObject* item : items)
        if (item) sorted->Insert(item);
    for (NimbObject* item : *sorted) iItems.Append(item);
    sorted->RemoveAll();
}
