/*
 * Keeps the info columns, finds the handler that commands act on and writes out changed pictures.
 * A column's text takes a round trip: ColumnText empties a shared buffer, sends the column's code
 * to its target with the asset as sender, and returns what the target left through
 * SetExtraInfoText. For the built-in columns the target is the manager itself, so the request
 * comes back in through HandleMessage. Where an asset is shown is answered by the open galleries
 * and the registered editors. FinishCreate must run before use, as it sets the instance and starts
 * listening; FreeMembers undoes both.
 */
#include "assets/QVAssetMgr.h"

#include <QApplication>
#include <algorithm>

#include "assets/QVAsset.h"
#include "assets/QVAssetEditors.h"
#include "assets/QVAssetGallery.h"
#include "assets/QVAssetHandler.h"
#include "assets/QVAssetInfoProvider.h"
#include "assets/QVAssetSettings.h"
#include "assets/QVThumbnailMgr.h"
#include "foundation/QVFileUtils.h"
#include "foundation/QVPathUtils.h"
#include "foundation/QVTextEncoding.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbBroadcaster.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"
#include "nimb/NimbPrefSpace.h"
#include "nimb/gui/FQProgressMgr.h"
#include "nimb/gui/NimbMenu.h"
#include "shell/QVAppServices.h"

NIMB_DEFINE_CLASS(QVAssetMgr, NimbMessageHandler)

namespace {

// Set by FinishCreate and cleared by FreeMembers, not by the constructor and destructor.
QVAssetMgr* gInstance = nullptr;
// Not owned and null until SetEditors is called, so each use tests it first.
QVAssetEditors* gEditors = nullptr;

// Returns a reference, not a copy, so a loop whose body can open or close a gallery must not hold
// iterators into it.
const std::vector<QVAssetGallery*>& Galleries() { return QVAssetGallery::GetOpenGalleries(); }

// One row per built-in column; BuildInfoColumns turns the rows into providers in table order,
// which is also their order in the menu.
struct BuiltInColumn {
    const char* label;
    // Stored behind the prefix "Filesystem: ", so the first row becomes "Filesystem: Name".
    const char* name;
    bool visible;
    // Whether the column menu offers the column. AddInfoColumn hides a column that is not listed,
    // whatever its visible value says.
    bool listed;
    // The message code the manager receives when this column's text is wanted; it needs a case in
    // both HandleMessage and BuiltInColumnText.
    uint32_t code;
};

// The names are stored identifiers and stay exactly so ("ModDatae" included).
constexpr BuiltInColumn kBuiltInColumns[] = {
    {"$$$/Name=Name", "Name", true, true, QVAssetMgr::kColumnName},
    {"$$$/Name without extension=Name without extension", "NameWithoutExtension", false, false,
     QVAssetMgr::kColumnNameWithoutExtension},
    {"$$$/File Size=File Size", "FileSize", false, true, QVAssetMgr::kColumnSize},
    {"$$$/Creation Date=Creation Date", "CreationDate", false, true, QVAssetMgr::kColumnCreation},
    {"$$$/Modification Date=Modification Date", "ModDatae", false, true,
     QVAssetMgr::kColumnModification},
    {"$$$/Pixel=Pixel", "Pixel", false, true, QVAssetMgr::kColumnPixel},
};

// Edge of a gallery cell's thumbnail by cell type.
float ThumbnailEdgeOfDiaType(int32_t type) {
    // Every type other than 0 and 1 takes the largest edge, so an unexpected value gives a
    // thumbnail that is too big rather than too small.
    switch (type) {
        case 0:
            return 82;
        case 1:
            return 114;
        default:
            return 202;
    }
}

}  // namespace

QVAssetMgr::QVAssetMgr() = default;
QVAssetMgr::~QVAssetMgr() = default;

QVAssetMgr* QVAssetMgr::GetInstance() { return gInstance; }

QVAssetEditors* QVAssetMgr::GetEditors() { return gEditors; }
void QVAssetMgr::SetEditors(QVAssetEditors* editors) { gEditors = editors; }

// The decimal id follows the prefix, so id 12 gives "QVIMgr_12".
NimbString QVAssetMgr::PrefKeyForId(int32_t id) { return kPrefPrefix + std::to_string(id); }

NimbErr QVAssetMgr::FinishCreate() {
    NimbErr err = NimbMessageHandler::FinishCreate();
    gInstance = this;
    iCurrentHandler = nullptr;
    iInfoText.clear();
    iColumnText.clear();
    // Starting stale makes the first GetCurrentHandler search for a handler instead of returning
    // the null set above.
    iCurrentHandlerStale = true;
    iLongLabels = false;
    iWorkflowButtons.clear();
    // Paired with RemoveListener in FreeMembers.
    NimbBroadcaster::GetBroadcaster().AddListener(kMsgLowMemory, this);
    BuildInfoColumns();
    return err;
}

// Cuts off incoming messages first, both broadcast and posted, so that none arrives while the
// members are being emptied. The base class is cleaned up last.
void QVAssetMgr::FreeMembers() {
    NimbBroadcaster::GetBroadcaster().RemoveListener(kMsgLowMemory, this);
    NimbMessageQueue::Get().RemovePostedMessages(this);
    RemoveAllWorkflowButtons();
    RemoveAllInfoColumns();
    // Another manager may have finished its creation since and become the instance; that one must
    // stay.
    if (gInstance == this) gInstance = nullptr;
    NimbMessageHandler::FreeMembers();
}

// Central entry for commands, column requests and broadcasts. Codes not listed here go to the base
// class.
bool QVAssetMgr::HandleMessage(NimbMessage& message) {
    const uint32_t code = message.GetCode();
    switch (code) {
        case kMsgCurrentHandler:
            return UpdateCurrentHandler(message);
        case kMsgEditMarked:
        case kMsgPrintCaptions: {
            // Without registered editors these two commands report false, that is, not handled.
            QVAssetEditors* editors = GetEditors();
            return editors && editors->HandleAssetCommand(message);
        }
        case kColumnName:
        case kColumnNameWithoutExtension:
        case kColumnSize:
        case kColumnCreation:
        case kColumnModification:
        case kColumnPixel:
        case kColumnResolution:
            (void)HandleInfoColumnCommand(message);
            return true;
        case kMsgDeleteLater:
            // The message is posted, not sent, so the closing object's own call has returned by
            // the time it is disposed of here. A message without a sender is ignored.
            if (NimbObject* object = message.GetSender()) object->Dispose();
            return true;
        case kMsgLowMemory:
            // Returns false although the work is done, so the low memory message is not reported
            // as used up here.
            SaveAllThumbnails();
            return false;
        case kMsgColumnsChanged:
            // The order matters: the stored visibility can only be applied to columns that exist,
            // the menu's check marks show that visibility, and the galleries lay out their cells
            // by the result.
            BuildInfoColumns();
            if (NimbApplication* app = NimbApplication::GetApplication())
                if (NimbPrefSpace* store = app->GetPrefSpace()) ReadPrefs(*store);
            BuildInfoColumnMenu(nullptr);
            UpdateGalleryLayouts();
            return true;
        default:
            return NimbMessageHandler::HandleMessage(message);
    }
}

// --- preferences ------------------------------------------------------------

void QVAssetMgr::ReadPrefs(const NimbPrefSpace& store) {
    for (NimbObject* item : iInfoColumns) {
        auto* column = static_cast<QVAssetInfoProvider*>(item);
        const NimbString keyById = PrefKeyForId(column->GetId());
        const NimbString keyByLabel = kPrefPrefix + AnsiFromWString(column->GetLabel());
        // The key by id wins. The older key by label holds an integer, where anything but 0 means
        // visible. A column with neither key keeps the visibility it has.
        if (store.HasKey(keyById)) {
            column->SetVisible(store.GetBool(keyById, false));
        } else if (store.HasKey(keyByLabel)) {
            column->SetVisible(store.GetInt(keyByLabel, column->IsVisible() ? 1 : 0) != 0);
        }
    }
}

// Writes only the keys by id. From then on ReadPrefs finds these first and no longer looks at a
// column's older label key.
void QVAssetMgr::WritePrefs(NimbPrefSpace& store) const {
    for (NimbObject* item : iInfoColumns) {
        auto* column = static_cast<QVAssetInfoProvider*>(item);
        store.SetBool(PrefKeyForId(column->GetId()), column->IsVisible());
    }
}

// --- where assets are shown ---------------------------------------------------

void QVAssetMgr::SaveAssetPictures(QVAsset* asset) const {
    // Asked before anything is saved, because a thumbnail may be released only when neither an
    // editor nor a gallery shows the asset.
    const bool inEditor = IsAssetInEditor(asset);
    const bool shown = inEditor || FindFolderHandler(asset, nullptr);
    // A file the user may not write is passed over in silence: see QVThumbnailMgr.
    const bool writable = QVThumbnailMgr::MayWriteIntoImage(asset->GetPath());
    // Three conditions must hold before the picture file is written: a change, the user's setting
    // and a writable file.
    if (asset->IsThumbnailModified() && QVAssetSettings::Get().saveThumbnails && writable) {
        (void)asset->SaveThumbnail();
    } else {
        // Drops the change when it is not to be saved, so the next low memory pass does not take
        // it up again. The thumbnail itself stays until the release below.
        asset->SetThumbnailModified(false);
    }
    // Comes after saving, since SaveThumbnail needs the picture that this gives up.
    if (!shown) asset->ReleaseThumbnail();
    if (asset->IsPreviewModified() && QVAssetSettings::Get().savePreviews && writable) {
        (void)asset->SavePreview();
    } else {
        asset->SetPreviewModified(false);
    }
    // A preview has a narrower test than a thumbnail: a gallery showing the asset does not keep
    // it, only an editor previewing it does.
    if (!IsAssetPreviewedInEditor(asset)) asset->ReleasePreview();
}

// Works in two steps, first gathering the handlers of all galleries and editors, then their assets
// into one list. The number of assets is thus known before the first is saved, which the progress
// display needs.
void QVAssetMgr::SaveAllThumbnails() {
    std::vector<QVAssetHandler*> handlers;
    for (const QVAssetGallery* gallery : Galleries()) {
        QVAssetHandler* handler = gallery->GetAssetHandler();
        // Two galleries can share a handler; the search keeps its assets from being listed once
        // per gallery.
        if (handler && std::find(handlers.begin(), handlers.end(), handler) == handlers.end())
            handlers.push_back(handler);
    }
    // Editors append to the same vector, after the gallery handlers.
    if (gEditors) gEditors->CollectEditorHandlers(handlers);
    // An asset held by two handlers is visited twice; the second visit finds
    // nothing modified.
    NimbList assets;
    for (QVAssetHandler* handler : handlers) CollectHandlerAssets(*handler, assets);
    const int32_t count = assets.GetCount();
    // Without a GUI (tools, tests) there is no window to show the progress in.
    const bool gui = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    // Stays null without a GUI, and each use below tests for that, so the saving itself runs the
    // same way in both cases.
    NimbPtr<FQProgressMgr> progress =
        gui ? FQProgressMgr::Create(kLowMemoryEventInterval) : nullptr;
    if (progress)
        progress->Begin(NimbLocalizer::Localize("$$$/Memory needed=Memory needed"),
                        NimbLocalizer::Localize("$$$/Remaining thumbnails to be saved=Remaining "
                                                "thumbnails to be saved"));
    // With 4 assets and i at 1, the progress reports 3 remaining and a fraction of 0.25. An empty
    // list never enters the loop, so there is no division by zero.
    for (int32_t i = 0; i < count; ++i) {
        // Stop leaves the remaining pictures as they are.
        if (progress && !progress->Update(NimbWString(), count - i, double(i) / count)) break;
        SaveAssetPictures(static_cast<QVAsset*>(assets.GetItem(i)));
    }
    // Reached after a stop as well as after the last asset, so each Begin gets its End.
    if (progress) progress->End();
}

// Appends without clearing the list, which lets SaveAllThumbnails call it for one handler after
// another. Empty entries are skipped, so the callers need no null test.
void QVAssetMgr::CollectHandlerAssets(const QVAssetHandler& handler, NimbList& list) const {
    for (NimbObject* item : handler.GetItemList())
        if (item) list.Append(item);
}

bool QVAssetMgr::IsAssetInEditor(const QVAsset* asset) const {
    return gEditors && gEditors->IsAssetInEditor(asset);
}

bool QVAssetMgr::IsAssetPreviewedInEditor(const QVAsset* asset) const {
    return gEditors && gEditors->IsAssetPreviewedInEditor(asset);
}

// Stops at the first gallery that shows the asset. A caller that only wants a yes or no passes
// null for outHandler.
bool QVAssetMgr::FindFolderHandler(const QVAsset* asset, QVAssetHandler** outHandler) const {
    for (const QVAssetGallery* gallery : Galleries()) {
        if (gallery->ShowsAsset(asset)) {
            // The gallery's handler can be null, so a true result does not promise a handler.
            if (outHandler) *outHandler = gallery->GetAssetHandler();
            return true;
        }
    }
    if (outHandler) *outHandler = nullptr;
    return false;
}

QVAssetHandler* QVAssetMgr::GetCurrentHandler() {
    // Sent to itself as a message, and answered before Send returns, so the member read below is
    // already up to date. The stale flag is changed through SetCurrentHandlerDirty; while it is
    // set, each call searches again.
    if (iCurrentHandlerStale) (void)NimbMessage::Send(this, this, kMsgCurrentHandler);
    return iCurrentHandler;
}

// A gallery in the front window is preferred; only without one are the editors asked. The choice
// also updates what is marked, so that the next command acts on what the user sees.
bool QVAssetMgr::UpdateCurrentHandler(NimbMessage& message) {
    // An enable query only asks whether the command is available and must change neither handler
    // nor marks.
    if (message.IsEnableQuery()) return true;
    iCurrentHandler = nullptr;
    for (const QVAssetGallery* gallery : Galleries()) {
        if (!gallery->IsInFrontWindow()) continue;
        // The search ends here even when this gallery has no handler: the current handler is then
        // null, and no editor is asked.
        iCurrentHandler = gallery->GetAssetHandler();
        if (iCurrentHandler) iCurrentHandler->MarkSelection();
        return true;
    }
    QVAsset* asset = nullptr;
    if (gEditors) iCurrentHandler = gEditors->GetFrontEditorHandler(&asset);
    // The editor's image is what its commands act on.
    if (iCurrentHandler) iCurrentHandler->SetMarked(asset);
    return true;
}

// The pointer is not counted, so a handler must report here before it goes away. Only the address
// is compared, which makes the call usable from a handler's own clean-up.
void QVAssetMgr::ForgetHandler(const QVAssetHandler* handler) {
    if (iCurrentHandler == handler) iCurrentHandler = nullptr;
}

// --- workflow buttons ---------------------------------------------------------

void QVAssetMgr::RemoveWorkflowButton(uint32_t command) {
    // Removes the first button with this command and does nothing when there is none.
    // AddWorkflowButton accepts duplicates, so a command added twice must be removed twice.
    auto found =
        std::find_if(iWorkflowButtons.begin(), iWorkflowButtons.end(),
                     [command](const QVWorkflowButton& b) { return b.command == command; });
    if (found != iWorkflowButtons.end()) iWorkflowButtons.erase(found);
}

void QVAssetMgr::AddWorkflowButton(const QVWorkflowButton& button) {
    // Neither adding nor removing announces the change; the caller does that with
    // BroadcastWorkflowChanged, once for several changes if it likes.
    iWorkflowButtons.push_back(button);
}

bool QVAssetMgr::GetWorkflowButton(int32_t index, QVWorkflowButton& outButton) const {
    // An index out of range leaves outButton untouched.
    if (index < 0 || index >= GetWorkflowButtonCount()) return false;
    outButton = iWorkflowButtons[size_t(index)];
    return true;
}

void QVAssetMgr::BroadcastWorkflowChanged() {
    NimbBroadcaster::GetBroadcaster().Broadcast(kMsgWorkflowChanged, this);
}

// --- thumbnails -----------------------------------------------------------------

void QVAssetMgr::RefreshThumbnail(QVAsset* asset) {
    // By index: the list may change while a gallery redraws.
    for (size_t i = 0; i < Galleries().size(); ++i) {
        QVAssetGallery* gallery = Galleries()[i];
        if (gallery->ShowsAsset(asset)) gallery->RedrawAsset(asset);
    }
    // The editors are told after the galleries, whether or not a gallery showed the asset.
    if (gEditors) gEditors->RefreshAssetPicture(asset);
}

// Takes the largest edge wanted by any place that shows the asset, so one thumbnail serves them
// all. In an editor and a gallery of type 0 the edges are 114 and 82, giving 114; a further
// gallery of type 2 raises it to 202.
bool QVAssetMgr::GetEditorThumbnailSize(const QVAsset* asset, QVSize* outSize) const {
    bool shown = false;
    // An asset shown nowhere returns false with a size of zero.
    if (outSize) *outSize = QVSize{0, 0};
    if (IsAssetInEditor(asset)) {
        // Without outSize only the yes or no matters, so the first place found settles it.
        if (!outSize) return true;
        shown = true;
        *outSize = QVSize{kEditorThumbnailSize, kEditorThumbnailSize};
    }
    for (const QVAssetGallery* gallery : Galleries()) {
        if (!gallery->ShowsAsset(asset)) continue;
        if (!outSize) return true;
        shown = true;
        const float edge = ThumbnailEdgeOfDiaType(gallery->GetDiaType());
        // Thumbnails are square, so comparing the height alone is enough.
        if (edge > outSize->height) *outSize = QVSize{edge, edge};
    }
    return shown;
}

// --- columns ------------------------------------------------------------------

void QVAssetMgr::AddInfoColumn(const NimbWString& label, const NimbWString& key,
                               const NimbString& name, bool visible, bool listed,
                               NimbMessageHandler* target, uint32_t code) {
    // Makes sure the built-in columns are in the list before any other is appended. When
    // BuildInfoColumns itself is the caller, its flag is already set and this returns at once.
    BuildInfoColumns();
    auto column = MakeNimb<QVAssetInfoProvider>();
    (void)column->Init();
    column->SetLabel(label);
    column->SetKey(key);
    column->SetName(name);
    // A column that the menu does not list could not be switched on or off there, so it starts
    // hidden.
    column->SetVisible(visible && listed);
    column->SetListed(listed);
    column->SetTarget(target);
    column->SetColumnCode(code);
    // The list owns the provider from here on; RemoveAllInfoColumns disposes of it.
    iInfoColumns.Append(column.release());
}

void QVAssetMgr::RemoveAllInfoColumns() {
    // Each column leaves the list before it is disposed of, so the list never holds a dead
    // pointer.
    while (!iInfoColumns.IsEmpty()) {
        if (NimbObject* column = iInfoColumns.RemoveAt(0)) column->Dispose();
    }
}

void QVAssetMgr::BuildInfoColumns() {
    if (iColumnsBuilt) return;
    // Must be set before the loop: AddInfoColumn calls back into this method, and without the flag
    // the two would call each other without end.
    iColumnsBuilt = true;
    for (const BuiltInColumn& c : kBuiltInColumns) {
        // The empty key puts the built-in columns at the top level of the menu, and the manager as
        // target brings their requests to HandleInfoColumnCommand.
        AddInfoColumn(NimbLocalizer::Localize(c.label), {}, NimbString("Filesystem: ") + c.name,
                      c.visible, c.listed, this, c.code);
    }
}

// Returns an empty text wherever there is nothing to say, so that no label stands alone for a
// missing date or a folder's size.
NimbWString QVAssetMgr::BuiltInColumnText(uint32_t code, QVAsset* asset) const {
    if (!asset) return {};
    // Type 0 has the smallest cells, so the short labels are used when the front gallery is of
    // that type.
    const bool shortLabels = QVAssetGallery::GetFrontDiaType() == 0;
    auto label = [shortLabels](const char* shortText, const char* longText) {
        return NimbLocalizer::Localize(shortLabels ? shortText : longText);
    };
    // Folders and removed files have no size or pixels to show, but they still answer with name
    // and dates.
    const bool hasContent = !asset->IsFolder() && !asset->IsRemoved();
    switch (code) {
        case kColumnName:
            return asset->GetName();
        case kColumnNameWithoutExtension:
            return asset->GetFile() ? GetFileNameWithoutExtension(asset->GetFile(), false)
                                    : NimbWString();
        case kColumnSize:
            return hasContent ? SizeTextW(int64_t(asset->GetFileSize())) : NimbWString();
        case kColumnCreation: {
            const NimbWString date = asset->GetCreationDateString();
            return date.isEmpty() ? NimbWString()
                                  : label("$$$/Cr.: =Cr.: ", "$$$/Creation: =Creation: ") + date;
        }
        case kColumnModification: {
            const NimbWString date = asset->GetModificationDateString();
            return date.isEmpty() ? NimbWString()
                                  : label("$$$/Mod.: =Mod.: ", "$$$/Modified: =Modified: ") + date;
        }
        case kColumnResolution:
            if (!hasContent) return {};
            return label("$$$/Res.: =Res.: ", "$$$/Resolution: =Resolution: ") +
                   NimbLocalizer::Localize("$$$/not yet=not yet");
        case kColumnPixel: {
            if (!hasContent) return {};
            NimbWString text =
                shortLabels ? NimbWString() : NimbLocalizer::Localize("$$$/Pixel: =Pixel: ");
            // An image of 640 by 480 gives "Pixel: 640x480" untranslated, or just "640x480" with
            // short labels. The casts drop any fraction.
            QVSize size;
            if (asset->GetPixelSize(size) == kNoErr)
                text += QString::number(int64_t(size.width)) + u'x' +
                        QString::number(int64_t(size.height));
            return text;
        }
        default:
            return {};
    }
}

bool QVAssetMgr::HandleInfoColumnCommand(NimbMessage& message) {
    // Answers that the column is available without touching the text buffer.
    if (message.IsEnableQuery()) return true;
    // A sender that is missing or not an asset becomes null here, for which BuiltInColumnText
    // gives an empty text.
    auto* asset = dynamic_cast<QVAsset*>(message.GetSender());
    SetExtraInfoText(BuiltInColumnText(message.GetCode(), asset));
    return true;
}

void QVAssetMgr::BuildInfoColumnMenu(NimbMenu* menu) {
    // Without a menu: the application's gallery column menu.
    if (!menu) {
        if (QVAppServices* app = QVAppServices::Get()) menu = app->GetGalleryMenu();
    }
    if (!menu) return;
    // The menu is rebuilt from nothing, so repeated calls add no duplicates.
    menu->DeleteAllItems();
    // Each item sends its toggle message straight to its column, so the manager takes no part when
    // one is chosen.
    auto addItem = [](NimbMenu& into, QVAssetInfoProvider* column, bool enabled) {
        NimbMenuItem* item =
            into.AppendItem(column->GetLabel(), QVAssetInfoProvider::kMsgToggleVisible, column);
        item->SetChecked(column->IsVisible());
        item->SetEnabled(enabled);
    };
    // Counts only columns that reach the menu: the item disabled is the first listed one without a
    // key.
    bool first = true;
    for (NimbObject* object : iInfoColumns) {
        auto* column = static_cast<QVAssetInfoProvider*>(object);
        if (!column->IsListed() || !column->GetKey().isEmpty()) continue;
        addItem(*menu, column, !first);  // the first column can never be hidden
        first = false;
    }
    NimbMenu* submenu = nullptr;
    NimbWString submenuKey;
    for (NimbObject* object : iInfoColumns) {
        auto* column = static_cast<QVAssetInfoProvider*>(object);
        if (!column->IsListed() || column->GetKey().isEmpty()) continue;
        // Only neighbours with the same key share a submenu. Keys in the order A, A, B, A give
        // three submenus, the last a second one for A.
        if (!submenu || column->GetKey() != submenuKey) {
            menu->AppendItem(QStringLiteral("-"), 0);
            auto newMenu = MakeNimb<NimbMenu>();
            (void)newMenu->InitMenu(column->GetKey());
            // Taken before the move below hands the menu to its holder item; the plain pointer is
            // then used to add the items of this run.
            submenu = newMenu.get();
            submenuKey = column->GetKey();
            NimbMenuItem* holder = menu->AppendItem(column->GetKey(), 0);
            holder->SetSubmenu(std::move(newMenu));
        }
        // Columns in submenus can all be hidden, unlike the first one at the top level.
        addItem(*submenu, column, true);
    }
}

void QVAssetMgr::FitGalleryWindows() {
    // Reads the size afresh on each pass, since resizing a window may change the list of open
    // galleries.
    for (size_t i = 0; i < Galleries().size(); ++i) Galleries()[i]->FitWindow();
}

void QVAssetMgr::UpdateGalleryLayouts() {
    for (size_t i = 0; i < Galleries().size(); ++i) Galleries()[i]->UpdateLayout();
}

bool QVAssetMgr::IsGalleryCell(const NimbObject* view) const {
    for (const QVAssetGallery* gallery : Galleries())
        if (gallery->HasDiaView(view, nullptr)) return true;
    return false;
}

QVAssetInfoProvider* QVAssetMgr::GetInfoColumn(int32_t index) const {
    return static_cast<QVAssetInfoProvider*>(iInfoColumns.GetItem(index));
}

QVAssetInfoProvider* QVAssetMgr::FindInfoColumnById(int32_t id) const {
    for (NimbObject* item : iInfoColumns)
        if (static_cast<QVAssetInfoProvider*>(item)->GetId() == id)
            return static_cast<QVAssetInfoProvider*>(item);
    return nullptr;
}

// Compares the qualified name, not the key that groups columns into submenus.
QVAssetInfoProvider* QVAssetMgr::FindInfoColumnByKey(const NimbString& qualifiedName) const {
    for (NimbObject* item : iInfoColumns) {
        auto* column = static_cast<QVAssetInfoProvider*>(item);
        if (column->GetQualifiedName() == qualifiedName) return column;
    }
    return nullptr;
}

QVAssetInfoProvider* QVAssetMgr::FindInfoColumnByLabel(const NimbWString& fullLabel) const {
    for (NimbObject* item : iInfoColumns) {
        auto* column = static_cast<QVAssetInfoProvider*>(item);
        if (column->GetFullLabel() == fullLabel) return column;
    }
    return nullptr;
}

int32_t QVAssetMgr::GetVisibleColumnCount() const {
    return int32_t(std::count_if(iInfoColumns.begin(), iInfoColumns.end(), [](NimbObject* item) {
        return static_cast<QVAssetInfoProvider*>(item)->IsVisible();
    }));
}

// Counts n down over the visible columns, starting from 0. With columns on, off, on and n at 1,
// the first lowers n to 0, the second is skipped and the third is returned.
QVAssetInfoProvider* QVAssetMgr::GetVisibleColumn(int32_t n) const {
    for (NimbObject* item : iInfoColumns) {
        auto* column = static_cast<QVAssetInfoProvider*>(item);
        // The order of the test matters: n is lowered only when the column is visible. Too large
        // or negative an n ends in null.
        if (column->IsVisible() && n-- == 0) return column;
    }
    return nullptr;
}

int32_t QVAssetMgr::GetFlaggedColumnCount() const {
    return int32_t(std::count_if(iInfoColumns.begin(), iInfoColumns.end(), [](NimbObject* item) {
        return static_cast<QVAssetInfoProvider*>(item)->IsListed();
    }));
}

// Counts like GetVisibleColumn, but over the listed columns, hidden ones included.
QVAssetInfoProvider* QVAssetMgr::GetFlaggedColumn(int32_t n) const {
    for (NimbObject* item : iInfoColumns) {
        auto* column = static_cast<QVAssetInfoProvider*>(item);
        if (column->IsListed() && n-- == 0) return column;
    }
    return nullptr;
}

NimbWString QVAssetMgr::ColumnText(QVAssetInfoProvider* column, QVAsset* asset) {
    // Without this a target that does not answer would seem to return the text of the column asked
    // before.
    iColumnText.clear();
    // Relies on Send returning only after the target has answered. A null column sends nothing and
    // gives an empty text.
    if (column) (void)NimbMessage::Send(asset, column->GetTarget(), column->GetColumnCode());
    return iColumnText;
}

NimbWString QVAssetMgr::GetColumnTextAt(int32_t index, QVAsset* asset) {
    return ColumnText(GetInfoColumn(index), asset);
}

NimbWString QVAssetMgr::GetVisibleColumnText(int32_t n, QVAsset* asset) {
    // Targets can read this through UsesLongLabels while they answer, so it must be set before the
    // request and reset only after the text has been fetched.
    iLongLabels = true;
    NimbWString text = ColumnText(GetVisibleColumn(n), asset);
    iLongLabels = false;
    return text;
}

NimbWString QVAssetMgr::GetColumnTextById(int32_t id, QVAsset* asset) {
    return ColumnText(FindInfoColumnById(id), asset);
}
