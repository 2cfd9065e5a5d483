// The file operations of the folder pane: rename, new folder, move, copy and
// trash, each telling the rest of the program what was done and the user
// what failed.

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <climits>
#include <vector>

#include "assets/QVAsset.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMgr.h"
#include "foundation/QVBroadcastModifiedFiles.h"
#include "foundation/QVFileUtils.h"
#include "foundation/QVFullIO.h"
#include "foundation/QVPathUtils.h"
#include "foundation/QVTempCleaner.h"
#include "gallery/QVFileBrowserViewHandler.h"
#include "gallery/QVGalleryView.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbFileName.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbSaveFailureText.h"
#include "nimb/gui/FQProgressMgr.h"
#include "nimb/gui/NimbFinderItem.h"
#include "nimb/gui/NimbFinderView.h"
#include "shell/QVRecycleBin.h"

namespace {

// Folders nested deeper than this are not copied: a copy never runs away.
constexpr int kMaxCopyDepth = 64;

NimbWString Localized(const char* text) { return NimbLocalizer::Localize(text); }

QByteArray Native(const NimbWString& path) { return NimbFileName::Encode(path); }

NimbErr LastError() { return QVErrFromErrno(errno); }

// One path component: no separator, no NUL, not "." or "..".
bool IsOneComponent(const NimbWString& name) {
    return !name.isEmpty() && !name.contains(u'/') && !name.contains(QChar(u'\0')) &&
           name != QStringLiteral(".") && name != QStringLiteral("..");
}

NimbErr RenameNoReplace(const NimbWString& from, const NimbWString& to) {
    if (::renameat2(AT_FDCWD, Native(from).constData(), AT_FDCWD, Native(to).constData(),
                    RENAME_NOREPLACE) == 0)
        return kNoErr;
    return LastError();
}

// Removes an item and, for a folder that is not a link, everything in it.
// Links are removed, never followed.
NimbErr RemoveTree(const NimbWString& path, int depth = 0) {
    struct stat st;
    if (::lstat(Native(path).constData(), &st) != 0) return LastError();
    if (!S_ISDIR(st.st_mode)) return ::unlink(Native(path).constData()) == 0 ? kNoErr : LastError();
    if (depth > kMaxCopyDepth) return kErrParam;
    NimbErr err = kNoErr;
    for (const QString& name : NimbFileName::List(path)) {
        const NimbErr one = RemoveTree(path + u'/' + name, depth + 1);
        if (err == kNoErr) err = one;
    }
    if (err != kNoErr) return err;
    return ::rmdir(Native(path).constData()) == 0 ? kNoErr : LastError();
}

NimbErr CopyItemTo(const NimbWString& source, const NimbWString& destination, int depth);

// Copies the folder's items into an existing folder.
NimbErr CopyFolderContents(const NimbWString& source, const NimbWString& destination, int depth) {
    if (depth > kMaxCopyDepth) return kErrParam;
    if (!NimbFile(source).IsFolder()) return kErrFileNotFound;
    for (const QString& name : NimbFileName::List(source)) {
        const NimbErr err = CopyItemTo(source + u'/' + name, destination + u'/' + name, depth + 1);
        if (err != kNoErr) return err;
    }
    return kNoErr;
}

// Gives a copied folder its original's permissions and times, once its items are in.
NimbErr FinishFolderCopy(const struct stat& source, const NimbWString& destination) {
    if (::chmod(Native(destination).constData(), source.st_mode & 07777) != 0) return LastError();
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    if (::utimensat(AT_FDCWD, Native(destination).constData(), times, 0) != 0) return LastError();
    return kNoErr;
}

// Copies one item to a name that must be free: a link as a link with the same
// text, a file through its own temporary file, a folder with its items.
NimbErr CopyItemTo(const NimbWString& source, const NimbWString& destination, int depth) {
    struct stat st;
    if (::lstat(Native(source).constData(), &st) != 0) return LastError();
    if (S_ISLNK(st.st_mode)) {
        // The link's own text, as written: a relative link stays relative.
        std::vector<char> text(size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
        const ssize_t length = ::readlink(Native(source).constData(), text.data(), text.size() - 1);
        if (length < 0) return LastError();
        return ::symlink(text.data(), Native(destination).constData()) == 0 ? kNoErr : LastError();
    }
    if (S_ISREG(st.st_mode)) return CopyFileByPath(source, destination, true);
    if (!S_ISDIR(st.st_mode)) return kErrNotAFile;
    if (::mkdir(Native(destination).constData(), 0700) != 0) return LastError();
    NimbErr err = CopyFolderContents(source, destination, depth);
    if (err == kNoErr) err = FinishFolderCopy(st, destination);
    return err;
}

// Copies an item into a folder under its own name. A folder is built as a
// partial folder (the program's temporary name, locked while the copy runs,
// so that the cleaner removes it once its copy is killed) and renamed into
// place at the end: an interrupted copy leaves nothing under the real name (a
// file does the same inside CopyFileByPath; a link is made in one step).
NimbErr CopyIntoFolder(const NimbWString& source, const NimbWString& folder) {
    const NimbWString name = GetNameFromPath(QDir::cleanPath(source));
    const NimbWString destination = folder + u'/' + name;
    if (ItemExistsAtPath(destination)) return kErrDuplicateFile;
    const NimbFile info(source);
    if (!info.IsFolder() || info.IsSymLink()) return CopyItemTo(source, destination, 0);
    struct stat st;
    if (::lstat(Native(source).constData(), &st) != 0) return LastError();
    NimbWString temp;
    int lock = -1;
    NimbErr err = QVTempCleaner::CreateTempFolder(folder, temp, lock);
    if (err != kNoErr) return err;
    err = CopyFolderContents(source, temp, 0);
    if (err == kNoErr) err = FinishFolderCopy(st, temp);
    if (err == kNoErr) err = RenameNoReplace(temp, destination);
    if (err != kNoErr && ItemExistsAtPath(temp)) (void)RemoveTree(temp);
    ::close(lock);
    return err;
}

// Moves an item into a folder. Across file systems the item is copied (as
// above) and the original removed only once the copy is complete.
NimbErr MoveIntoFolder(const NimbWString& source, const NimbWString& folder) {
    NimbPtr<NimbFile> file = NewFileFromPathW(source);
    NimbPtr<NimbFile> target = NewFileFromPathW(folder);
    if (!file || !target) return kErrParam;
    NimbErr err = MoveFileToFolder(file.get(), target.get());
    if (err != kErrUnsupported) return err;
    err = CopyIntoFolder(source, folder);
    if (err != kNoErr) return err;
    return RemoveTree(source);
}

// An editor with changes not yet saved shows the file: the user says first
// whether it goes to the trash all the same.
bool MayTrashEditedFile(const NimbWString& path) {
    QVEditorMgr* editors = QVEditorMgr::GetInstance();
    QVAsset* asset = nullptr;
    if (!editors || !QVAsset::FindAsset(NimbFile(path), &asset) || !asset) return true;
    const QVEditor* editor = editors->FindEditorForAsset(asset);
    if (!editor || !editor->IsModified()) return true;
    NimbWString text = Localized(
        "$$$/QVFileBrowserViewHandler_TrashEdited=“%s” has changes in its editor that are not "
        "saved. Move it to the trash all the same?");
    text.replace(QStringLiteral("%s"), GetNameFromPath(path));
    return NimbAlert::Ask(text, Localized("$$$/Trash them=Trash them"), NimbAlert::kButtonsYesNo,
                          NimbAlert::kIconWarning) == NimbAlert::kAnswerYes;
}

// The asset of a renamed or moved file (an editor or a gallery may hold it)
// takes the new path at once, so that the rescans the notice starts find it
// there and the editor showing it goes on with it.
void FollowWithAsset(const NimbWString& from, const NimbWString& to) {
    QVAsset* asset = nullptr;
    if (QVAsset::FindAsset(NimbFile(from), &asset) && asset) asset->SetFileCopy(NimbFile(to));
}

class Progress {
public:
    Progress(const char* title, const char* text) : iProgress(FQProgressMgr::Create(3)) {
        if (iProgress) iProgress->Begin(Localized(title), Localized(text));
    }
    ~Progress() {
        if (iProgress) iProgress->End();
    }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    // False when the user asked to stop.
    bool Step(int32_t remaining, double fraction) {
        return !iProgress || iProgress->Update({}, remaining, fraction);
    }

private:
    NimbPtr<FQProgressMgr> iProgress;
};

}  // namespace

// --- rename and new folder -----------------------------------------------------------------

NimbErr QVFileBrowserViewHandler::RenameItem(const NimbWString& path, const NimbWString& name) {
    const NimbWString oldPath = QDir::cleanPath(path);
    NimbErr err = IsOneComponent(name) ? kNoErr : kErrParam;
    NimbPtr<NimbFile> file = NewFileFromPathW(oldPath);
    NimbPtr<NimbFile> folder = NewFileFromPathW(GetParentPathW(oldPath));
    if (err == kNoErr && (!file || !folder)) err = kErrFileNotFound;
    // Within its own folder only: a rename never moves an item elsewhere.
    if (err == kNoErr && name != file->GetName())
        err = MoveFileToFolder(file.get(), folder.get(), name);
    if (err != kNoErr) {
        NimbAlert::Note(
            Localized("$$$/QVFileBrowserViewHandler_RenameFailed=This item could not be renamed:") +
            QLatin1Char('\n') + FailedItemText(GetNameFromPath(oldPath), err));
        return err;
    }
    const NimbWString newPath = folder->GetPath() + u'/' + name;
    if (newPath == oldPath) return kNoErr;
    if (NimbFinderItem* row = FindRow(oldPath)) {
        row->SetData(new NimbFile(newPath), true);
        // The items below now have other paths: they are listed again on opening.
        if (row->HasOption(NimbFinderItem::kOptionExpandable)) {
            const bool open = row->IsOpen();
            row->DeleteAllChildren();
            if (open) AddChildRows(*row, newPath);
        }
        if (iFinderView) {
            iFinderView->RefreshRow(*row);
            // In its place at once, not when (or whether) the folder's notice comes.
            if (row->GetParent()) iFinderView->SortRows(row->GetParent());
        }
        WatchListedFolders();
    }
    FollowWithAsset(oldPath, newPath);
    auto notice = MakeNimb<QVBroadcastModifiedFiles>();
    (void)notice->Init();
    notice->SetOldPath(oldPath);
    notice->SetNewPath(newPath);
    notice->SetSender(this);
    notice->Broadcast(QVBroadcastModifiedFiles::kMsgRenamed);
    return kNoErr;
}

bool QVFileBrowserViewHandler::RenameRow(NimbFinderView&, NimbFinderItem& row,
                                         const NimbWString& name) {
    const NimbWString path = GetRowPath(row);
    if (path.isEmpty() || IsFixedRow(row)) return false;
    return RenameItem(path, name) == kNoErr;
}

NimbErr QVFileBrowserViewHandler::NewFolder(NimbWString* outPath) {
    NimbWString parent = iCurrentFolder;
    const QStringList selected = GetSelectedPaths();
    if (selected.size() == 1) {
        const NimbFile info(selected.front());
        parent = info.IsFolder() && !info.IsSymLink() ? selected.front()
                                                      : GetParentPathW(selected.front());
    }
    NimbWString name = Localized("$$$/QVFileBrowserViewHandler_NewFolderName=New Folder");
    NimbErr err = parent.isEmpty() ? kErrParam : MakeUniqueName(parent, name);
    if (err == kNoErr) err = CreateFolderW(parent + u'/' + name);
    if (err != kNoErr) {
        NimbAlert::Note(Localized("$$$/QVFileBrowserViewHandler_NewFolderFailed=The new folder "
                                  "could not be made:") +
                        QLatin1Char('\n') + FailedItemText(name, err));
        return err;
    }
    if (outPath) *outPath = parent + u'/' + name;
    RefreshFolder(parent);
    auto notice = MakeNimb<QVBroadcastModifiedFiles>();
    (void)notice->Init();
    notice->SetObjectFromPath(parent);
    notice->AddPath(new NimbFile(parent + u'/' + name));
    notice->SetSender(this);
    notice->Broadcast(QVBroadcastModifiedFiles::kMsgCopied);
    return kNoErr;
}

// --- move and copy ---------------------------------------------------------------------------

NimbErr QVFileBrowserViewHandler::MoveItems(const QStringList& paths, const NimbWString& folder) {
    return TransferItems(paths, folder, Transfer::kMove);
}

NimbErr QVFileBrowserViewHandler::CopyItems(const QStringList& paths, const NimbWString& folder) {
    return TransferItems(paths, folder, Transfer::kCopy);
}

bool QVFileBrowserViewHandler::MakeRoomFor(const NimbWString& source, const NimbWString& folder,
                                           QStringList& failed) {
    const NimbWString name = GetNameFromPath(source);
    const NimbWString target = folder + u'/' + name;
    if (!ItemExistsAtPath(target)) return true;
    const NimbFile info(target);
    const NimbWString text =
        info.IsFolder() && !info.IsSymLink()
            ? Localized(
                  "$$$/QVFileBrowserViewHandler_Replace_Folder=There already exists a "
                  "folder with that name. Replace it?")
            : Localized(
                  "$$$/QVFileBrowserViewHandler_Replace_File=There already exists a file "
                  "with that name. Replace it?");
    const NimbWString title = Localized("$$$/QVFileBrowserViewHandler_ReplaceTitle=Replace") +
                              QStringLiteral(" “") + name + QStringLiteral("”");
    if (NimbAlert::Ask(text, title, NimbAlert::kButtonsYesNo, NimbAlert::kIconWarning) !=
        NimbAlert::kAnswerYes)
        return false;
    // The dropped item itself never lies there: the drop checks refuse an
    // item already in the target folder.
    const NimbErr err = MoveToRecycleBinW(target);
    if (err == kNoErr) return true;
    if (err != kErrUserCancelled) failed << FailedItemText(name, err);
    return false;
}

NimbErr QVFileBrowserViewHandler::TransferItems(const QStringList& paths,
                                                const NimbWString& folderPath, Transfer kind) {
    const NimbWString folder = QDir::cleanPath(folderPath);
    const bool move = kind == Transfer::kMove;
    Progress progress(
        move ? "$$$/QVFileBrowserViewHandler_Moving=Moving"
             : "$$$/QVFileBrowserViewHandler_Copying=Copying",
        move ? "$$$/QVFileBrowserViewHandler_Moving_RemainingFiles=Items left to move:"
             : "$$$/QVFileBrowserViewHandler_Copying_RemainingFiles=Items left to copy:");
    auto notice = MakeNimb<QVBroadcastModifiedFiles>();
    (void)notice->Init();
    QStringList failed;
    QStringList refused;
    NimbErr result = kNoErr;
    const int32_t count = int32_t(paths.size());
    for (int32_t i = 0; i < count; ++i) {
        const NimbWString source = QDir::cleanPath(paths[i]);
        const NimbWString name = GetNameFromPath(source);
        // Never into itself, into a folder inside it, or where it already is.
        if (!QVGalleryView::MayDropInto(source, folder)) {
            refused << name;
            result = kErrParam;
        } else if (MakeRoomFor(source, folder, failed)) {
            const NimbErr err =
                move ? MoveIntoFolder(source, folder) : CopyIntoFolder(source, folder);
            if (err == kNoErr) {
                if (move) FollowWithAsset(source, folder + u'/' + name);
                notice->AddPath(new NimbFile(move ? source : folder + u'/' + name));
            } else {
                failed << FailedItemText(name, err);
                result = err;
            }
        }
        if (!progress.Step(count - i - 1, double(i + 1) / count)) break;
    }
    if (notice->GetPathList() && notice->GetPathList()->GetCount() > 0) {
        notice->SetObjectFromPath(folder);
        notice->SetSender(this);
        notice->Broadcast(move ? QVBroadcastModifiedFiles::kMsgMoved
                               : QVBroadcastModifiedFiles::kMsgCopied);
    }
    for (const NimbWString& name : refused)
        failed << name + QStringLiteral(" (") +
                      Localized(
                          "$$$/QVFileBrowserViewHandler_NotIntoItself=already there, or "
                          "a folder into itself") +
                      QStringLiteral(")");
    (void)ReportFailureList(
        move
            ? Localized("$$$/QVFileBrowserViewHandler_MoveFailed=These items could not be moved:")
            : Localized("$$$/QVFileBrowserViewHandler_CopyFailed=These items could not be copied:"),
        failed);
    return result;
}

// --- trash -----------------------------------------------------------------------------------

NimbErr QVFileBrowserViewHandler::TrashItems(const QStringList& paths, bool confirm) {
    if (paths.isEmpty()) return kNoErr;
    if (confirm) {
        const NimbWString text = Localized(
            "$$$/Do you really want to trash the selected items ? (Command supresses the "
            "confirmation.)=Do you really want to trash the selected items? (Ctrl suppresses the "
            "confirmation.)");
        const NimbWString title = Localized("$$$/Trash them=Trash them");
        if (NimbAlert::Ask(text, title, NimbAlert::kButtonsYesNo, NimbAlert::kIconQuestion) !=
            NimbAlert::kAnswerYes)
            return kErrUserCancelled;
    }
    Progress progress("$$$/QVFileBrowserViewHandler_Deleting=Moving to the trash",
                      "$$$/QVFileBrowserViewHandler_Deleting_RemainingFiles=Items left:");
    auto notice = MakeNimb<QVBroadcastModifiedFiles>();
    (void)notice->Init();
    QStringList failed;
    NimbErr result = kNoErr;
    const int32_t count = int32_t(paths.size());
    for (int32_t i = 0; i < count; ++i) {
        const NimbWString path = QDir::cleanPath(paths[i]);
        // The trash moves a link, never what it points to.
        const NimbErr err = MayTrashEditedFile(path) ? MoveToRecycleBinW(path) : kErrUserCancelled;
        if (err == kNoErr) {
            notice->AddPath(new NimbFile(path));
        } else if (err != kErrUserCancelled) {
            failed << FailedItemText(GetNameFromPath(path), err);
            result = err;
        }
        if (!progress.Step(count - i - 1, double(i + 1) / count)) break;
    }
    if (notice->GetPathList() && notice->GetPathList()->GetCount() > 0) {
        notice->SetSender(this);
        notice->Broadcast(QVBroadcastModifiedFiles::kMsgDeleted);
    }
    (void)ReportFailureList(
        Localized("$$$/QVGallery_TrashFailed=These items could not be moved to the trash:"),
        failed);
    return result;
}
