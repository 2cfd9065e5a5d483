/*
 * Fills a finder view with a tree of folders and files and keeps it in step with the folder the
 * gallery shows and with the disk. A new folder leads to Rebuild, which opens the rows down to it;
 * other rows are listed when the view asks for their children. Changes arrive as the program's own
 * notices or as reports of the path watcher, and both end in ListAgain, which keeps the rows that
 * still hold. Rows carry their path as a NimbFile, and commands, menu and drops work on those
 * paths. Nothing is listed until both a view and a current folder are set.
 */
#include "gallery/QVFileBrowserViewHandler.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStyle>
#include <algorithm>
#include <map>
#include <set>

#include "editor/QVEditor.h"
#include "editor/QVEditorMgr.h"
#include "foundation/QVBroadcastModifiedFiles.h"
#include "foundation/QVFileUtils.h"
#include "foundation/QVPathUtils.h"
#include "foundation/QVPathWatcher.h"
#include "foundation/QVShell.h"
#include "gallery/QVGallery.h"
#include "gallery/QVGalleryView.h"
#include "gallery/QVStyleIconCache.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbBroadcaster.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFileName.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbObjStream.h"
#include "nimb/NimbSaveFailureText.h"
#include "nimb/gui/NimbDragItem.h"
#include "nimb/gui/NimbFinderItem.h"
#include "nimb/gui/NimbFinderView.h"
#include "nimb/gui/NimbMenu.h"
#include "shell/QVAppServices.h"

NIMB_DEFINE_CLASS(QVFileBrowserViewHandler, NimbFinderViewHandler)

namespace {

// A folder with more entries than this lists only the first ones: the pane
// stays quick on huge folders.
constexpr int kMaxRows = 2000;

// FinishCreate listens for each of these, and HandleMessage passes them to HandleNotice. A code
// added here needs a case there too, or the notice goes on to the gallery as if it were a command.
constexpr uint32_t kListenedCodes[] = {
    QVBroadcastModifiedFiles::kMsgRenamed, QVBroadcastModifiedFiles::kMsgMoved,
    QVBroadcastModifiedFiles::kMsgCopied, QVBroadcastModifiedFiles::kMsgDeleted};

// Control held while trashing skips the confirmation, as the question says.
bool ControlHeld() { return (NimbApplication::GetModifiers() & NimbApplication::kModControl) != 0; }

// Null when the row holds no data or data of another type, so callers test the result before using
// it.
const NimbFile* RowFile(const NimbFinderItem& row) {
    return dynamic_cast<const NimbFile*>(row.GetData());
}

// A folder that is not a link: the kind of row that opens.
bool IsRealFolder(const NimbWString& path) {
    const NimbFile file(path);
    // Both tests are needed: IsFolder is also true of a link that leads to a folder.
    return file.IsFolder() && !file.IsSymLink();
}

// The row's kind is not set here. NewEntryRow adds it for listed entries, while the root and
// volume rows are recognised by their path and place.
NimbPtr<NimbFinderItem> NewRow(const NimbWString& path, bool opens) {
    auto row = MakeNimb<NimbFinderItem>();
    (void)row->InitWithData(new NimbFile(path), true);
    row->SetOption(NimbFinderItem::kOptionExpandable, opens);
    return row;
}

// The row that stands for the whole machine is bound to an empty path.
bool IsRootRow(const NimbFinderItem& row) {
    const NimbFile* file = RowFile(row);
    // The file must be there as well: GetRowPath gives an empty path for a row without one, which
    // is not the root row.
    return file && file->GetPath().isEmpty();
}

// A volume row sits right below the root row; it is never renamed, moved or trashed.
bool IsVolumeRow(const NimbFinderItem& row) {
    // Judged by the row's place alone, so a row counts as a volume only once it has been added
    // below the root row.
    return row.GetParent() && IsRootRow(*row.GetParent());
}

// The top of the folder's file system: the last parent there is ("/" here).
NimbWString VolumeOf(const NimbWString& folder) {
    // Starts from a clean absolute path and climbs one parent at a time: "/home/pics/2020" goes to
    // "/home/pics", "/home" and then "/", which is returned.
    NimbPtr<NimbFile> file =
        MakeNimb<NimbFile>(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
    while (NimbPtr<NimbFile> parent = file->GetParent()) {
        // Ends the climb if the top folder names itself as its parent; without this the loop would
        // never finish.
        if (parent->GetPath() == file->GetPath()) break;
        file = std::move(parent);
    }
    return file->GetPath();
}

}  // namespace

QVFileBrowserViewHandler::QVFileBrowserViewHandler() = default;
// Called in this destructor because a virtual call made from the base class's destructor would no
// longer reach this class's FreeMembers.
QVFileBrowserViewHandler::~QVFileBrowserViewHandler() { FreeMembersOnce(); }

NimbErr QVFileBrowserViewHandler::InitFromStream(NimbObjStream& stream) {
    NimbErr err = NimbFinderViewHandler::InitFromStream(stream);
    if (err != kNoErr) return err;
    (void)stream.ReadReferenceAs<NimbFinderView>("iFinderView", iFinderView);
    (void)stream.ReadReferenceAs<NimbMessageHandler>("iTarget", iTarget);
    // With no current folder Rebuild does nothing, so the tree stays unfilled until the gallery
    // names a folder.
    iCurrentFolder.clear();
    iVisible = false;
    // The results of the two reads are dropped above; the stream's own error state is what the
    // caller gets.
    return stream.GetError();
}

NimbErr QVFileBrowserViewHandler::FinishCreate() {
    const NimbErr err = NimbFinderViewHandler::FinishCreate();
    if (err != kNoErr) return err;
    // Reached only when the base class has finished without error, so a failed creation leaves
    // neither a handler on the view nor a listener behind.
    if (iFinderView) iFinderView->SetHandler(this);
    for (uint32_t code : kListenedCodes) NimbBroadcaster::GetBroadcaster().AddListener(code, this);
    return kNoErr;
}

void QVFileBrowserViewHandler::FreeMembers() {
    // The watcher's callback holds a bare pointer to this object, so it has to be let go before
    // the members are cleared.
    QVPathWatcher::Unwatch(this);
    iChangedFolders.clear();
    NimbBroadcaster::GetBroadcaster().RemoveListener(this);
    // The view may have been given another handler since; only this object's own entry is taken
    // out.
    if (iFinderView && iFinderView->GetHandler() == this) iFinderView->SetHandler(nullptr);
    iFinderView = nullptr;
    iTarget = nullptr;
    NimbFinderViewHandler::FreeMembers();
}

void QVFileBrowserViewHandler::SetFinderView(NimbFinderView* view) {
    iFinderView = view;
    if (view) view->SetHandler(this);
    // A null view is accepted: Rebuild returns at once without one, as it does while no folder is
    // set.
    Rebuild();
}

// --- commands ------------------------------------------------------------------------------

bool QVFileBrowserViewHandler::HandleMessage(NimbMessage& message) {
    // The same code comes either as a question whether the command is enabled or as the command
    // itself. A query must change nothing; its return value is the answer.
    const bool query = message.IsEnableQuery();
    switch (message.GetCode()) {
        case kCmdNewFolder:
            if (!query) (void)NewFolder();
            return true;
        case kCmdAddToFavorites:
            if (query) {
                // The same condition that AddSelectedToFavorites checks again when the command
                // runs, so the two have to be changed together.
                const QStringList paths = GetSelectedPaths();
                return paths.size() == 1 && IsRealFolder(paths.front());
            }
            AddSelectedToFavorites();
            return true;
        case QVEditor::kMsgOpenFile:
            if (query) return GetSelectedCount() > 0;
            OpenSelected();
            return true;
        case QVEditor::kMsgRevealOriginal:
            if (query) return GetSelectedCount() > 0;
            RevealSelected();
            return true;
        case kCmdRename: {
            // Worked out afresh for the query and for the command, since the selection can change
            // in between.
            NimbFinderItem* row = RenamableSelectedRow();
            if (query) return row != nullptr;
            if (row && iFinderView) iFinderView->EditRow(*row);
            return true;
        }
        case kCmdTrash:
            if (query) return GetSelectedCount() > 0 && !SelectionHoldsVolume();
            (void)TrashItems(GetSelectedPaths(), !ControlHeld());
            return true;
        case QVBroadcastModifiedFiles::kMsgRenamed:
        case QVBroadcastModifiedFiles::kMsgMoved:
        case QVBroadcastModifiedFiles::kMsgCopied:
        case QVBroadcastModifiedFiles::kMsgDeleted:
            return HandleNotice(message);
        // Posted by ListedFolderChanged to this object; it stands for the folders gathered in
        // iChangedFolders by the time it arrives.
        case kMsgListedFolderChanged:
            if (!query) ListChangedFolders();
            return true;
        default:
            break;
    }
    // A code not handled above is offered to the gallery first and reaches the base class only if
    // the gallery declines it.
    if (iTarget && iTarget->HandleMessage(message)) return true;
    return NimbFinderViewHandler::HandleMessage(message);
}

// Returns false on each path, so a notice is never claimed as handled here. Folders that have no
// row in this tree are passed over by RefreshFolder.
bool QVFileBrowserViewHandler::HandleNotice(NimbMessage& message) {
    const auto* notice = dynamic_cast<const QVBroadcastModifiedFiles*>(message.GetSender());
    // IsVisible comes last because it sends a message to the gallery; the cheaper tests spare
    // that.
    if (!notice || message.IsEnableQuery() || !iFinderView || !IsVisible()) return false;
    const uint32_t code = message.GetCode();
    if (code == QVBroadcastModifiedFiles::kMsgRenamed) {
        // The pane that renamed has its row already; the others list both folders again.
        if (notice->GetSender() == this) return false;
        // A rename can also change the folder, so the parents of both the old and the new path are
        // listed.
        RefreshFolder(GetParentPathW(notice->GetOldPath()));
        RefreshFolder(GetParentPathW(notice->GetNewPath()));
        return false;
    }
    if (code == QVBroadcastModifiedFiles::kMsgMoved || code == QVBroadcastModifiedFiles::kMsgCopied)
        if (const auto* target = dynamic_cast<const NimbFile*>(notice->GetObject()))
            RefreshFolder(target->GetPath());
    // A move passes through both blocks: the target folder gains the items and their old folders
    // lose them. A copy changes the target only, a deletion the old folders only.
    if (code == QVBroadcastModifiedFiles::kMsgMoved ||
        code == QVBroadcastModifiedFiles::kMsgDeleted) {
        if (const NimbList* paths = notice->GetPathList()) {
            // Gathered in a set so that each folder is listed once: 50 files deleted from one
            // folder cost one listing, not 50.
            std::set<NimbWString> folders;
            for (int32_t i = 0; i < paths->GetCount(); ++i)
                if (const auto* file = dynamic_cast<const NimbFile*>(paths->GetItem(i)))
                    folders.insert(GetParentPathW(file->GetPath()));
            for (const NimbWString& folder : folders) RefreshFolder(folder);
        }
    }
    return false;
}

// --- rows ------------------------------------------------------------------------------------

NimbWString QVFileBrowserViewHandler::GetRowPath(const NimbFinderItem& row) {
    // An empty result means either the root row or a row without a file; use IsRootRow to tell
    // them apart.
    const NimbFile* file = RowFile(row);
    return file ? file->GetPath() : NimbWString();
}

NimbWString QVFileBrowserViewHandler::GetRowText(NimbFinderView&, NimbFinderItem& row) {
    const NimbFile* file = RowFile(row);
    if (!file) return {};
    if (IsRootRow(row))
        return NimbLocalizer::Localize("$$$/QVFileBrowserViewHandler_Computer=Computer");
    // Bytes of a name that are not UTF-8 show as the replacement character.
    const NimbWString name = NimbFileName::Display(file->GetName());
    // Where the file gives no name the path is shown instead, so that a volume row is not left
    // blank.
    return name.isEmpty() ? NimbFileName::Display(file->GetPath()) : name;
}

NimbWString QVFileBrowserViewHandler::GetRowName(NimbFinderView& view, NimbFinderItem& row) {
    return GetRowText(view, row);
}

bool QVFileBrowserViewHandler::GetCellData(NimbFinderView& view, NimbFinderItem& row,
                                           int32_t column, NimbWString& outText, QIcon& outIcon) {
    if (column != 0 || !RowFile(row)) return false;
    outText = GetRowText(view, row);
    // A listed row knows its kind; a row made otherwise looks at its name.
    int32_t kind = row.GetKind();
    // Looking at the name costs disk access and the result is not stored in the row, so a row
    // without a kind pays for it at each call.
    if (kind == kEntryUnknown && !IsRootRow(row) && !IsVolumeRow(row)) {
        const NimbFile info(GetRowPath(row));
        // The link test comes first, since a link to a folder would also pass as a folder.
        kind = info.IsSymLink() ? kEntryLink : info.IsFolder() ? kEntryFolder : kEntryFile;
    }
    // The root and volume rows are tested before the kind, because they are made without one.
    const QStyle::StandardPixmap icon = IsRootRow(row)         ? QStyle::SP_ComputerIcon
                                        : IsVolumeRow(row)     ? QStyle::SP_DriveHDIcon
                                        : kind == kEntryLink   ? QStyle::SP_FileLinkIcon
                                        : kind == kEntryFolder ? QStyle::SP_DirIcon
                                                               : QStyle::SP_FileIcon;
    outIcon = QVStyleIconCache::Get(icon);
    return true;
}

int32_t QVFileBrowserViewHandler::CompareRows(NimbFinderView&, NimbFinderItem& a,
                                              NimbFinderItem& b) {
    const bool aFolder = a.HasOption(NimbFinderItem::kOptionExpandable);
    const bool bFolder = b.HasOption(NimbFinderItem::kOptionExpandable);
    // Rows that open come first. A link that does not open is therefore sorted among the files,
    // even if it leads to a folder.
    if (aFolder != bFolder) return aFolder ? -1 : 1;
    const NimbWString aName = GetNameFromPath(GetRowPath(a));
    const NimbWString bName = GetNameFromPath(GetRowPath(b));
    const int byCase = aName.compare(bName, Qt::CaseInsensitive);
    // Names equal but for case still need a fixed order: "Photos" and "photos" tie in the first
    // comparison, and the second puts "Photos" first because 'P' (80) is below 'p' (112).
    return byCase != 0 ? byCase : aName.compare(bName);
}

void QVFileBrowserViewHandler::SelectionChanged(NimbFinderView&) {
    // Rebuild changes the selection itself while following the gallery. Passing that on would tell
    // the gallery of a choice the user did not make.
    if (iRebuilding || !iTarget) return;
    NimbMessage message(kMsgSelectionChanged, this, iTarget);
    (void)iTarget->HandleMessage(message);
}

void QVFileBrowserViewHandler::RequestRowChildren(NimbFinderView&, NimbFinderItem& row) {
    // A row that already has children is left alone; bringing it up to date is the work of
    // ListAgain. AddChildRows would add the same entries a second time.
    if (!RowFile(row) || row.CountChildren() > 0) return;
    // The root row holds the volumes of the folders shown, not a listing.
    if (IsRootRow(row)) {
        if (!iCurrentFolder.isEmpty()) (void)AddVolumeRow(VolumeOf(iCurrentFolder));
        return;
    }
    AddChildRows(row, GetRowPath(row));
    // Called after the listing, because the folders to watch are worked out from the rows that now
    // exist.
    WatchListedFolders();
}

void QVFileBrowserViewHandler::DoubleClickRow(NimbFinderView&, NimbFinderItem& row) {
    // A row that can open is only opened or closed here; it never reaches the editor.
    if (row.HasOption(NimbFinderItem::kOptionExpandable)) {
        row.SetOpen(!row.IsOpen());
        return;
    }
    // The editor reads a file, never runs one.
    if (NimbPtr<NimbFile> file = NewFileFromPathW(GetRowPath(row))) {
        (void)QVEditorMgr::OpenEditorForFile(file.get());
    }
}

bool QVFileBrowserViewHandler::IsOnTheWay(const NimbWString& path) const {
    // True for the shown folder and the folders above it; IsPathInsideFolder takes the outer
    // folder first. With "/home/pics/2020" shown, "/home" and "/home/pics" are on the way and
    // "/home/docs" is not.
    return IsSamePath(path, iCurrentFolder) || IsPathInsideFolder(path, iCurrentFolder);
}

bool QVFileBrowserViewHandler::MayOpen(const NimbWString& path) const {
    // A link opens only when the folder the gallery shows lies through it:
    // the way down is finite, so a loop of links still cannot run away.
    return IsRealFolder(path) || (NimbFile(path).IsFolder() && IsOnTheWay(path));
}

// The paths of the folder's folders, files and links (dangling ones too),
// without hidden names, by the names' own bytes. A row keeps the kind its
// listing gave: it costs no look at its name, neither now nor each time it
// is drawn.
std::vector<QVFileBrowserViewHandler::ListedEntry> QVFileBrowserViewHandler::ListEntries(
    const NimbWString& folder) {
    using Kind = NimbFileName::Kind;
    // Row paths are built from this clean absolute base, so that ListAgain can match old rows to
    // new entries by comparing the strings.
    const NimbWString base = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // The top folder already ends in a slash: "/" gives "/home", not "//home", while "/home" gets
    // one added to give "/home/docs".
    const NimbWString prefix = base.endsWith(u'/') ? base : base + u'/';
    std::vector<ListedEntry> listed;
    for (const NimbFileName::Entry& entry : NimbFileName::ListWithKinds(base)) {
        if (entry.name.startsWith(u'.')) continue;
        // What is neither a link nor a folder counts as a file, so a listing never yields
        // kEntryUnknown.
        const EntryKind kind = entry.kind == Kind::kLink     ? kEntryLink
                               : entry.kind == Kind::kFolder ? kEntryFolder
                                                             : kEntryFile;
        listed.push_back({prefix + entry.name, kind});
    }
    return listed;
}

// Answers from the listed kind where it can. Only a link needs a look at the disk here; an unknown
// kind is handed to the overload that takes a path.
bool QVFileBrowserViewHandler::MayOpen(const ListedEntry& entry) const {
    switch (entry.kind) {
        case kEntryFile:
            return false;
        case kEntryFolder:
            return true;
        case kEntryLink:
            return NimbFile(entry.path).IsFolder() && IsOnTheWay(entry.path);
        case kEntryUnknown:
            break;
    }
    return MayOpen(entry.path);
}

NimbPtr<NimbFinderItem> QVFileBrowserViewHandler::NewEntryRow(const ListedEntry& entry) const {
    NimbPtr<NimbFinderItem> row = NewRow(entry.path, MayOpen(entry));
    // ListAgain compares this kind with a later listing to see whether the item changed, and
    // GetCellData picks the icon by it.
    row->SetKind(entry.kind);
    return row;
}

// The row must have no children yet: entries are added without looking for rows already there.
// Both callers check this.
void QVFileBrowserViewHandler::AddChildRows(NimbFinderItem& parent, const NimbWString& folder) {
    int added = 0;
    for (const ListedEntry& entry : ListEntries(folder)) {
        // The row on the way to the shown folder is never cut off.
        if (added >= kMaxRows && !IsOnTheWay(entry.path)) continue;
        // Of 2500 entries the first 2000 in listing order get rows. Of the other 500 only one on
        // the way to the shown folder is still added, which makes 2001.
        ++added;
        (void)parent.AddChild(NewEntryRow(entry));
    }
    if (iFinderView) {
        // Sorting follows the cut, so in a huge folder the rows shown are the first ones listed,
        // not the first by name.
        iFinderView->SortRows(&parent);
        iFinderView->RefreshRow(parent);
    }
}

NimbFinderItem* QVFileBrowserViewHandler::FindRow(const NimbWString& path) const {
    NimbFinderItem* root = iFinderView ? iFinderView->GetRoot() : nullptr;
    // An empty path is refused, so the root row cannot be found this way; GetRootRow serves for
    // that.
    if (!root || path.isEmpty()) return nullptr;
    const NimbWString wanted = QDir::cleanPath(path);
    // Walks the tree with a list of pending rows instead of recursion. Branches that cannot hold
    // the path are skipped: looking for "/home/pics" goes below "/home" but not below "/usr".
    std::vector<NimbFinderItem*> pending(root->GetChildren().begin(), root->GetChildren().end());
    while (!pending.empty()) {
        NimbFinderItem* row = pending.back();
        pending.pop_back();
        const NimbWString rowPath = QDir::cleanPath(GetRowPath(*row));
        if (rowPath == wanted) return row;
        // Only the root row or a folder row on the way down can hold it.
        if (rowPath.isEmpty() || (row->HasOption(NimbFinderItem::kOptionExpandable) &&
                                  IsPathInsideFolder(rowPath, wanted)))
            pending.insert(pending.end(), row->GetChildren().begin(), row->GetChildren().end());
    }
    return nullptr;
}

void QVFileBrowserViewHandler::RefreshFolder(const NimbWString& path) {
    // A folder without a row is not shown anywhere in the tree, so there is nothing to bring up to
    // date.
    if (NimbFinderItem* row = FindRow(path)) RefreshRow(*row);
}

void QVFileBrowserViewHandler::RefreshAllRows() {
    if (NimbFinderItem* root = GetRootRow()) RefreshRow(*root);
}

void QVFileBrowserViewHandler::RefreshRow(NimbFinderItem& row) {
    // ListAgain calls itself for open rows and does not touch the watcher. Whoever starts it has
    // to call WatchListedFolders once at the end.
    ListAgain(row);
    WatchListedFolders();
}

// Brings a listed row up to date by difference: rows that still match stay, with their children
// and open state, and only the others are removed or added.
void QVFileBrowserViewHandler::ListAgain(NimbFinderItem& row) {
    if (!row.HasOption(NimbFinderItem::kOptionExpandable)) return;
    // Volume rows stay once added; only what is listed below them changes.
    if (IsRootRow(row)) {
        for (NimbFinderItem* volume : row.GetChildren()) ListAgain(*volume);
        return;
    }
    // A row never listed is listed when it opens.
    if (row.CountChildren() == 0 && !row.IsOpen()) return;
    // Holds pointers into the entries vector below, which must not be changed while the map is in
    // use.
    std::map<NimbWString, const ListedEntry*> listed;
    const std::vector<ListedEntry> entries = ListEntries(GetRowPath(row));
    for (const ListedEntry& entry : entries) listed[entry.path] = &entry;
    // A copy, because RemoveChild changes the row's own list while this loop runs.
    const std::vector<NimbFinderItem*> children = row.GetChildren();
    std::set<NimbWString> kept;
    for (NimbFinderItem* child : children) {
        const NimbWString path = GetRowPath(*child);
        // A row whose item went, or changed its kind (between file, folder
        // and link), is made again.
        const auto it = listed.find(path);
        // The expandable option is compared as well as the kind. A link may be unchanged on disk
        // and yet have come to lie on the way to the shown folder: it may open now, so its row has
        // to be made again.
        const bool same =
            it != listed.end() && child->GetKind() == it->second->kind &&
            child->HasOption(NimbFinderItem::kOptionExpandable) == MayOpen(*it->second);
        if (same) {
            kept.insert(path);
            continue;
        }
        (void)row.RemoveChild(child);
    }
    // Kept rows count towards the limit: with 1990 kept and 30 new entries, 10 are added and the
    // rest left out, save one on the way to the shown folder.
    int added = int(kept.size());
    for (const ListedEntry& entry : entries) {
        if (kept.count(entry.path) > 0) continue;
        if (added >= kMaxRows && !IsOnTheWay(entry.path)) continue;
        ++added;
        (void)row.AddChild(NewEntryRow(entry));
    }
    if (iFinderView) {
        iFinderView->SortRows(&row);
        iFinderView->RefreshRow(row);
    }
    // Only open children are followed down. A closed one keeps its earlier rows until it is listed
    // itself.
    for (NimbFinderItem* child : row.GetChildren())
        if (child->IsOpen()) ListAgain(*child);
}

// --- following the disk ----------------------------------------------------------------------

QStringList QVFileBrowserViewHandler::GetWatchedFolders() const {
    QStringList folders;
    NimbFinderItem* root = GetRootRow();
    if (!root) return folders;
    // Starts below the root row, whose empty path names no folder that could be watched.
    std::vector<NimbFinderItem*> pending(root->GetChildren().begin(), root->GetChildren().end());
    while (!pending.empty()) {
        NimbFinderItem* row = pending.back();
        pending.pop_back();
        // A row never listed shows nothing that could be out of date.
        if (!row->HasOption(NimbFinderItem::kOptionExpandable) ||
            (row->CountChildren() == 0 && !row->IsOpen()))
            continue;
        // A closed row that was listed earlier is included, as are the listed rows below it,
        // because its children would otherwise be out of date when it opens again.
        folders << GetRowPath(*row);
        pending.insert(pending.end(), row->GetChildren().begin(), row->GetChildren().end());
    }
    return folders;
}

void QVFileBrowserViewHandler::WatchListedFolders() {
    // A folder the system will not watch is listed again by Refresh and the
    // program's own notices, as before.
    (void)QVPathWatcher::Watch(this, GetWatchedFolders(),
                               [this](const QString& path) { ListedFolderChanged(path); });
}

void QVFileBrowserViewHandler::ListedFolderChanged(const QString& path) {
    // A burst of changes (a copy of many files) lists each folder once.
    iChangedFolders.insert(path);
    if (iChangePosted) return;
    iChangePosted = true;
    NimbMessage::Post(this, this, kMsgListedFolderChanged);
}

void QVFileBrowserViewHandler::ListChangedFolders() {
    // Cleared before the listing starts, so that a change reported meanwhile posts a new message
    // instead of being lost.
    iChangePosted = false;
    std::set<NimbWString> folders;
    // Empties the member in one step; reports that arrive during the loop go into the fresh set
    // and do not disturb the one being walked.
    folders.swap(iChangedFolders);
    // Each row is looked up just before use and no row pointer is kept: listing one folder can
    // remove the rows of folders below it.
    for (const NimbWString& folder : folders)
        if (NimbFinderItem* row = FindRow(folder)) ListAgain(*row);
    // Folders that came are followed, those that went are let go.
    WatchListedFolders();
}

// --- following the gallery -----------------------------------------------------------------

void QVFileBrowserViewHandler::SetCurrentFolderFile(const NimbFile& folder) {
    // Naming the same folder again keeps the tree as the user left it. If the view has no rows
    // yet, the tree is built all the same.
    if (folder.GetPath() == iCurrentFolder && iFinderView && iFinderView->GetRoot() &&
        iFinderView->GetRoot()->CountChildren() > 0)
        return;
    // Set before Rebuild, which reads the volume, the way down and the links that may open from
    // it.
    iCurrentFolder = folder.GetPath();
    Rebuild();
}

NimbFinderItem* QVFileBrowserViewHandler::GetRootRow() const {
    // Two different things are called root: the view's own root item, which holds the rows, and
    // the row with the empty path found among its children.
    NimbFinderItem* top = iFinderView ? iFinderView->GetRoot() : nullptr;
    if (!top) return nullptr;
    for (NimbFinderItem* row : top->GetChildren())
        if (IsRootRow(*row)) return row;
    return nullptr;
}

NimbFinderItem* QVFileBrowserViewHandler::AddVolumeRow(const NimbWString& volume) {
    NimbFinderItem* root = GetRootRow();
    if (!root) return nullptr;
    // A volume that already has a row gets that row back, so asking again adds no second one.
    for (NimbFinderItem* row : root->GetChildren())
        if (IsSamePath(GetRowPath(*row), volume)) return row;
    NimbFinderItem* row = root->AddChild(NewRow(volume, true));
    if (iFinderView) {
        iFinderView->SortRows(root);
        iFinderView->RefreshRow(*root);
    }
    return row;
}

NimbFinderItem* QVFileBrowserViewHandler::RefreshCurrentVolume() {
    NimbFinderItem* volume = AddVolumeRow(VolumeOf(iCurrentFolder));
    // Does nothing for a volume row just added, which is closed and has no children; OpenWayTo
    // lists that one.
    if (volume) ListAgain(*volume);
    return volume;
}

// Goes down one folder per turn. With "/home/pics" shown it lists and opens "/", then "/home",
// then "/home/pics", and returns that last row.
NimbFinderItem* QVFileBrowserViewHandler::OpenWayTo(NimbFinderItem& volume) {
    NimbFinderItem* row = &volume;
    while (row) {
        // Listed before it opens, so that the next row on the way is there.
        if (row->CountChildren() == 0)
            AddChildRows(*row, GetRowPath(*row));
        else if (!row->IsOpen())
            ListAgain(*row);  // listed earlier: a link may have come on the way since
        row->SetOpen(true);
        if (IsSamePath(GetRowPath(*row), iCurrentFolder)) return row;
        NimbFinderItem* next = nullptr;
        for (NimbFinderItem* child : row->GetChildren())
            if (child->HasOption(NimbFinderItem::kOptionExpandable) &&
                IsOnTheWay(GetRowPath(*child)))
                next = child;
        row = next;
    }
    // The way broke off: a folder on it has no row, for instance because its name starts with a
    // dot. The rows opened so far stay open.
    return nullptr;
}

void QVFileBrowserViewHandler::Rebuild() {
    if (!iFinderView || iCurrentFolder.isEmpty()) return;
    // Keeps SelectionChanged silent until the flag is lowered below. A return added in between
    // would leave the gallery without selection messages from then on.
    iRebuilding = true;
    NimbFinderItem* top = iFinderView->MakeRoot();
    NimbFinderItem* root = GetRootRow();
    // The root row is made only if it is absent, so volume rows added for earlier folders remain.
    if (!root) {
        root = top->AddChild(NewRow(NimbWString(), true));
        iFinderView->RefreshAllRows();
    }
    NimbFinderItem* volume = RefreshCurrentVolume();
    root->SetOpen(true);
    // The shown folder is opened too: its items are what the user looks for.
    NimbFinderItem* current = volume ? OpenWayTo(*volume) : nullptr;
    // Cleared first, so that no earlier row stays selected when the shown folder could not be
    // reached.
    iFinderView->ClearSelection();
    if (current) iFinderView->SelectRow(current);
    iRebuilding = false;
    WatchListedFolders();
}

// Counts rows, not paths: with only the root row selected this gives 1, while GetSelectedPaths is
// empty.
int32_t QVFileBrowserViewHandler::GetSelectedCount() const {
    return iFinderView ? int32_t(iFinderView->GetSelectedRows().size()) : 0;
}

NimbWString QVFileBrowserViewHandler::GetSelectedPath() const {
    const QStringList paths = GetSelectedPaths();
    return paths.isEmpty() ? NimbWString() : paths.front();
}

QStringList QVFileBrowserViewHandler::GetSelectedPaths() const {
    QStringList paths;
    if (!iFinderView) return paths;
    for (NimbFinderItem* row : iFinderView->GetSelectedRows()) {
        const NimbWString path = GetRowPath(*row);
        // Leaves out the root row, so that no command is handed an empty path to work on.
        if (!path.isEmpty()) paths << path;
    }
    return paths;
}

// Asks the gallery by message and reads the answer from iVisible, not from the call's result.
// Without a gallery the last value stands, which is false after InitFromStream.
bool QVFileBrowserViewHandler::IsVisible() {
    if (iTarget) {
        NimbMessage message(kMsgIsVisible, this, iTarget);
        (void)iTarget->HandleMessage(message);
    }
    return iVisible;
}

// --- menu, drag and drop -----------------------------------------------------------------------

void QVFileBrowserViewHandler::BuildContextMenu(NimbFinderView& view, NimbMenu& menu,
                                                NimbFinderItem* row) {
    NimbFinderViewHandler::BuildContextMenu(view, menu, row);
    // A right-click on a row outside the selection acts on that row.
    const std::vector<NimbFinderItem*> rows = view.GetSelectedRows();
    if (row && std::find(rows.begin(), rows.end(), row) == rows.end()) view.SelectRow(row);
    auto localized = [](const char* text) { return NimbLocalizer::Localize(text); };
    (void)menu.AppendItem(
        localized("$$$/QVFileBrowserViewHandler_ContextMenu_CreateNewFolder=New Folder"),
        kCmdNewFolder, this);
    // Read only now, after the selection may have moved to the clicked row, so that the entries
    // below fit that row.
    const QStringList selected = GetSelectedPaths();
    if (selected.size() == 1 && IsRealFolder(selected.front()))
        (void)menu.AppendItem(
            localized("$$$/QVFileBrowserViewHandler_ContextMenu_AddToFavorite=Add To Favorites"),
            kCmdAddToFavorites, this);
    // Nothing selected, or only the root row, leaves just the New Folder entry beside those of the
    // base class.
    if (!selected.isEmpty()) {
        (void)menu.AppendItem(QStringLiteral("-"), 0);
        if (RenamableSelectedRow())
            (void)menu.AppendItem(
                localized("$$$/QVFileBrowserViewHandler_ContextMenu_Rename=Rename"), kCmdRename,
                this);
        (void)menu.AppendItem(localized("$$$/Open in Finder=Show in File Manager"),
                              QVEditor::kMsgOpenFile, this);
        (void)menu.AppendItem(localized("$$$/Reveal Original=Reveal Original"),
                              QVEditor::kMsgRevealOriginal, this);
        (void)menu.AppendItem(
            localized("$$$/QVFileBrowserViewHandler_ContextMenu_Trash=Move to Trash"), kCmdTrash,
            this);
    }
}

bool QVFileBrowserViewHandler::IsFixedRow(const NimbFinderItem& row) {
    return IsRootRow(row) || IsVolumeRow(row);
}

bool QVFileBrowserViewHandler::SelectionHoldsVolume() const {
    if (!iFinderView) return false;
    // One root or volume row among the selected ones is enough to refuse trashing or dragging the
    // whole selection.
    for (NimbFinderItem* row : iFinderView->GetSelectedRows())
        if (IsFixedRow(*row)) return true;
    return false;
}

NimbFinderItem* QVFileBrowserViewHandler::RenamableSelectedRow() const {
    if (!iFinderView) return nullptr;
    const std::vector<NimbFinderItem*> rows = iFinderView->GetSelectedRows();
    // The empty path test also rules out a row that carries no file, which IsFixedRow alone would
    // let through.
    if (rows.size() != 1 || IsFixedRow(*rows.front()) || GetRowPath(*rows.front()).isEmpty())
        return nullptr;
    return rows.front();
}

bool QVFileBrowserViewHandler::CanRenameRow(NimbFinderView&, NimbFinderItem& row) {
    return !IsFixedRow(row) && !GetRowPath(row).isEmpty();
}

bool QVFileBrowserViewHandler::CanDeleteRows(NimbFinderView&) {
    return GetSelectedCount() > 0 && !SelectionHoldsVolume();
}

void QVFileBrowserViewHandler::DeleteRows(NimbFinderView&) {
    // Tested here as well as in CanDeleteRows; the ordinary rows of a mixed selection are not
    // trashed either.
    if (SelectionHoldsVolume()) return;
    (void)TrashItems(GetSelectedPaths(), !ControlHeld());
}

bool QVFileBrowserViewHandler::CanDragRows(NimbFinderView&) { return !SelectionHoldsVolume(); }

void QVFileBrowserViewHandler::AddRowDragData(NimbFinderView& view, NimbDragItem& item) {
    NimbFinderViewHandler::AddRowDragData(view, item);
    // The base class may already have put paths into the item, so each one is added only if it is
    // not there yet.
    for (const NimbWString& path : GetSelectedPaths())
        if (!item.GetPaths().contains(path)) item.AddPath(path);
}

bool QVFileBrowserViewHandler::CanAcceptRowDrag(NimbFinderView&, NimbFinderItem* row,
                                                const NimbDragItem& item) {
    // Only a folder row takes a drop (the root row is none), and only items that may go into it.
    if (!row || item.IsEmpty() || !row->HasOption(NimbFinderItem::kOptionExpandable) ||
        IsRootRow(*row))
        return false;
    const NimbWString folder = GetRowPath(*row);
    // One path that may go into the folder is enough to accept the drag.
    for (const QString& path : item.GetPaths())
        if (QVGalleryView::MayDropInto(path, folder)) return true;
    return false;
}

bool QVFileBrowserViewHandler::DropOnRow(NimbFinderView&, NimbFinderItem* row,
                                         const NimbDragItem& item) {
    if (!row || !row->HasOption(NimbFinderItem::kOptionExpandable) || IsRootRow(*row)) return false;
    const NimbWString folder = GetRowPath(*row);
    // Control is read at the moment of the drop: held, the items are copied; otherwise they are
    // moved.
    const bool copy = (NimbApplication::GetModifiers() & NimbApplication::kModControl) != 0;
    const NimbErr err =
        copy ? CopyItems(item.GetPaths(), folder) : MoveItems(item.GetPaths(), folder);
    return err == kNoErr;
}

// --- opening ------------------------------------------------------------------------------

void QVFileBrowserViewHandler::AddSelectedToFavorites() {
    const QStringList paths = GetSelectedPaths();
    // The menu and the query apply the same test, but the command can also arrive without either
    // having been asked.
    if (paths.size() != 1 || !IsRealFolder(paths.front())) return;
    if (QVAppServices* app = QVAppServices::Get())
        app->AddRecentItem(NimbFile(paths.front()), kFavoritesList);
}

void QVFileBrowserViewHandler::OpenSelected() {
    // Refusals are gathered and reported together at the end, so one item that cannot be opened
    // does not stop the ones after it.
    QStringList refused;
    for (const NimbWString& path : GetSelectedPaths()) {
        NimbPtr<NimbFile> file = NewFileFromPathW(path);
        if (!file) continue;
        // A folder opens in a gallery of the program. A link to a folder is not a real folder here
        // and goes to the shell with the files.
        if (IsRealFolder(path)) {
            (void)QVGallery::OpenFolderCopy(*file);
            continue;
        }
        // The shell refuses programs and desktop entries.
        if (const NimbErr err = OpenWithShell(file.get()); err != kNoErr)
            refused << FailedItemText(file->GetName(), err, OpenRefusalText(err));
    }
    (void)ReportFailureList(
        NimbLocalizer::Localize("$$$/QVGallery_CannotOpen=These items could not be opened:"),
        refused);
}

void QVFileBrowserViewHandler::RevealSelected() {
    for (const NimbWString& path : GetSelectedPaths()) {
        NimbPtr<NimbFile> file = NewFileFromPathW(path);
        if (!file) continue;
        // A folder is opened itself; for a file or a link the folder that contains it is opened,
        // so a link is shown where it lies.
        if (IsRealFolder(path))
            (void)OpenWithShell(file.get());
        else
            (void)OpenContainingFolder(file.get());
    }
}
