/*
 * Keeps the loaded descriptions, the selected one and the paths of the special ones, and carries
 * out the commands of the list window and the menus on the files. GetClipboardForFile turns a path
 * into a description, loading it once into iLoaded, whose reference keeps it alive; iCurrent holds
 * another. Commands arrive in HandleMessage, whose handlers read the window's fields, call an
 * operation and report its failure. ShowInList then rebuilds tree and menu from disk, which also
 * resets the selection and the fields, so texts and names are taken before it.
 */
#include "editor/QVClipboardMgr.h"

#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QStandardPaths>
#include <QWidget>
#include <algorithm>
#include <set>
#include <utility>

#include "assets/QVAssetHandler.h"
#include "assets/QVAssetMgr.h"
#include "editor/QVClipboard.h"
#include "editor/QVClipboardListWin.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMgr.h"
#include "foundation/QVFileUtils.h"
#include "foundation/QVPathUtils.h"
#include "foundation/QVStringItem.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFileName.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbPrefSpace.h"
#include "nimb/NimbSaveFailureText.h"
#include "nimb/gui/NimbGui.h"
#include "nimb/gui/NimbMenu.h"
#include "nimb/gui/NimbMenuItem.h"
#include "nimb/gui/NimbView.h"
#include "nimb/gui/NimbWindow.h"
#include "shell/QVAppServices.h"
#include "shell/QVRecycleBin.h"

NIMB_DEFINE_CLASS(QVClipboardMgr, NimbMessageHandler)

namespace {

// The view's widget when widgets can exist (a GUI application runs); null
// otherwise, so headless callers never make one.
QWidget* WidgetOf(NimbView* view) {
    // The cast also gives null when the application is a QCoreApplication without widgets, or when
    // there is none yet.
    if (!view || !qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
    return view->GetWidget();
}

// The first manager made stays the instance until it is freed; a later one does not replace it.
// The pointer holds no reference.
QVClipboardMgr* gInstance = nullptr;
// When set, it answers in place of the dialog in AskClipboardName, so a name can be given without
// a window.
QVClipboardMgr::NameAsker gNameAsker;

constexpr const char* kUntitledName = "$$$/QVClipboardMgr_UntitledClipboard=Untitled";
constexpr const char* kUntitledFolderName = "$$$/QVClipboardMgr_UntitledFolder=Untitled";

// The older keys without "_W" are read once and then removed.
NimbWString ReadPathPref(NimbPrefSpace& store, const char* wideKey) {
    NimbWString path;
    NimbString key = wideKey;
    if (store.HasKey(key)) {
        path = store.GetWString(key);
    } else {
        // Cuts the last two characters: a key ending in "Path_W" is looked up as "Path". This
        // happens only while the wide key is absent, so a stored wide value wins.
        const NimbString older = key.substr(0, key.size() - 2);
        if (store.HasKey(older)) {
            path = store.GetWString(older);
            (void)store.Remove(older);
        }
    }
    // A path whose item is gone is no path.
    if (!path.isEmpty() && !QFileInfo::exists(path)) path.clear();
    return path;
}

// The added slash matters: for the folder /d/A, the path /d/A/x is under it, while /d/AB and /d/A
// itself are not.
bool IsUnder(const NimbWString& folder, const NimbWString& path) {
    return path.startsWith(folder + QLatin1Char('/'));
}

// The descriptions that may be used and written: those the manager holds and
// temporary ones (their caller holds them).
bool IsHeld(const QVClipboardMgr* manager, const QVClipboard* description) {
    // Temporary descriptions are not in iLoaded, so their own mark speaks for them. Without a
    // manager they are the only ones that count as held.
    return description && (description->IsTemporary() || (manager && manager->Knows(description)));
}

// A new description; a copy of `source` when given, without the standard and
// copy-reset marks, which stay with the original.
NimbPtr<QVClipboard> NewDescription(const QVClipboard* source = nullptr) {
    auto description = MakeNimb<QVClipboard>();
    (void)description->Init();
    if (source) {
        QVClipboard::Contents contents = source->GetContents();
        contents.standard = contents.copyReset = false;
        description->SetContents(contents);
    }
    return description;
}

// Both ways of making the manager end here: it becomes the instance and
// reads its paths.
void StartUp(QVClipboardMgr* manager) {
    if (!gInstance) gInstance = manager;
    // Without an application or its preference store the paths stay empty, and the getters fall
    // back to their defaults.
    if (NimbApplication* app = NimbApplication::GetApplication())
        if (NimbPrefSpace* prefs = app->GetPrefSpace()) manager->ReadPrefs(*prefs);
}

}  // namespace

// ---- the payload ------------------------------------------------------------------------------

// Only descriptions that are counted (the manager's, temporary ones) take a
// reference; anything else is carried as is and never used.
QVClipboardMgr::DescriptionPayload::DescriptionPayload(QVClipboard* held)
    : description(held), iCounted(IsHeld(QVClipboardMgr::GetInstance(), held)) {
    // iCounted is settled here and also decides about the release: the description may leave the
    // manager in between, and asking again then would lose the reference.
    if (iCounted) description->Retain();
}

// Goes through the first constructor, so the copy asks afresh whether the description is held and
// takes a reference of its own.
QVClipboardMgr::DescriptionPayload::DescriptionPayload(const DescriptionPayload& other)
    : DescriptionPayload(other.description) {}

QVClipboardMgr::DescriptionPayload& QVClipboardMgr::DescriptionPayload::operator=(
    const DescriptionPayload& other) {
    // The new reference is taken before the old one is given up. With the same description on both
    // sides the count could otherwise reach zero in between.
    if (other.iCounted) other.description->Retain();
    if (iCounted) description->Release();
    description = other.description;
    iCounted = other.iCounted;
    return *this;
}

QVClipboardMgr::DescriptionPayload::~DescriptionPayload() {
    if (iCounted) description->Release();
}

// ---- life cycle -------------------------------------------------------------------------------

QVClipboardMgr::QVClipboardMgr() {
    if (!gInstance) gInstance = this;
}

QVClipboardMgr::~QVClipboardMgr() {
    // A second manager that ends leaves the first one in place as the instance.
    if (gInstance == this) gInstance = nullptr;
}

QVClipboardMgr* QVClipboardMgr::GetInstance() { return gInstance; }

NimbErr QVClipboardMgr::Init() {
    const NimbErr err = NimbMessageHandler::Init();
    StartUp(this);
    return err;
}

NimbErr QVClipboardMgr::FinishCreate() {
    const NimbErr err = NimbMessageHandler::FinishCreate();
    StartUp(this);
    return err;
}

void QVClipboardMgr::FreeMembers() {
    // The window goes first because it holds a bare pointer to this manager and calls it on
    // changes of selection. The list is then emptied before anything is saved or released, so a
    // lookup made meanwhile finds nothing in it.
    delete iListWin;
    iListWin = nullptr;
    SetCurrent(nullptr);
    // Only what changed is written; a failure here has no command to tell,
    // and a version another writer saved meanwhile stays as it is.
    std::vector<QVClipboard*> loaded;
    loaded.swap(iLoaded);
    for (QVClipboard* description : loaded)
        if (description->IsDirty() && !description->IsTemporary()) (void)description->Save();
    // From here on GetInstance gives null, so a payload made during the releases counts only
    // temporary descriptions.
    if (gInstance == this) gInstance = nullptr;
    for (QVClipboard* description : loaded) description->Release();
    NimbMessageHandler::FreeMembers();
}

void QVClipboardMgr::SetNameAsker(NameAsker asker) { gNameAsker = std::move(asker); }

// ---- preferences ------------------------------------------------------------------------------

void QVClipboardMgr::ReadPrefs(NimbPrefSpace& store) {
    // A stored path whose file is gone comes back empty, and the default is used in its place.
    iStandardPath = ReadPathPref(store, kPrefStandardPath);
    iMultiEditPath = ReadPathPref(store, kPrefMultiEditPath);
    iAutoInsertPath = ReadPathPref(store, kPrefAutoInsertPath);
    iAutoInsertIndex = store.GetInt(kPrefAutoInsertIndex, iAutoInsertIndex);
}

void QVClipboardMgr::WritePrefs(NimbPrefSpace& store) const {
    store.SetWString(kPrefStandardPath, iStandardPath);
    store.SetWString(kPrefMultiEditPath, iMultiEditPath);
    store.SetWString(kPrefAutoInsertPath, iAutoInsertPath);
    store.SetInt(kPrefAutoInsertIndex, iAutoInsertIndex);
}

// ---- the folder -------------------------------------------------------------------------------

void QVClipboardMgr::SetFolderPath(const NimbWString& path) { iFolderPath = QDir::cleanPath(path); }

// The path is worked out once and kept, but the folder is made on each call, so one deleted while
// the program runs comes back. The application's settings folder goes before the platform's
// configuration location.
NimbWString QVClipboardMgr::GetFolderPath() {
    if (iFolderPath.isEmpty()) {
        NimbWString settings;
        if (QVAppServices* app = QVAppServices::Get()) settings = app->GetSettingsFolderPath();
        if (settings.isEmpty())
            settings = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        iFolderPath = QDir::cleanPath(QDir(settings).filePath(QLatin1String(kFolderName)));
    }
    // Made when missing; a folder that cannot be made shows as empty.
    (void)QDir().mkpath(iFolderPath);
    return iFolderPath;
}

NimbWString QVClipboardMgr::InFolder(const NimbWString& name) {
    return QDir(GetFolderPath()).filePath(name);
}

// Cleaning resolves dots in the text first: with the folder /d, the path /d/a/../b counts as /d/b
// and is inside, while /d/../b counts as /b and is not. The folder itself is not inside.
bool QVClipboardMgr::IsInsideFolder(const NimbWString& path) {
    return IsUnder(GetFolderPath(), QDir::cleanPath(path));
}

std::vector<QVClipboardMgr::ListedItem> QVClipboardMgr::ListDescriptions(
    const NimbWString& folder) {
    std::vector<ListedItem> items;
    struct stat st {};
    // The folder itself may be a link the user made; nothing below it is followed.
    if (::stat(NimbFileName::Encode(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return items;
    // The top folder is entered too, so that a mount of it further down is not listed again.
    // Device and inode together identify a folder whatever path led to it.
    std::set<std::pair<dev_t, ino_t>> listed{{st.st_dev, st.st_ino}};
    ListFolder(folder, 0, listed, items);
    return items;
}

void QVClipboardMgr::ListFolder(const NimbWString& folder, int depth,
                                std::set<std::pair<dev_t, ino_t>>& listed,
                                std::vector<ListedItem>& outItems) {
    const QStringList names =
        QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden |
                                   QDir::System | QDir::NoSymLinks,
                               QDir::Name | QDir::IgnoreCase);
    for (const QString& name : names) {
        // Names with a leading dot are the program's own descriptions.
        if (name.startsWith(QLatin1Char('.'))) continue;
        const NimbWString path = QDir(folder).filePath(name);
        struct stat st {};
        // Links are never followed (one to "." would list the folder for
        // ever); only folders and files that can hold a description show.
        if (::lstat(NimbFileName::Encode(path).constData(), &st) != 0) continue;
        const bool isFolder = S_ISDIR(st.st_mode);
        // An empty file counts as missing: an interrupted first save.
        if (!isFolder && (!S_ISREG(st.st_mode) || st.st_size == 0)) continue;
        ListedItem item{name, path, isFolder, {}};
        // `listed` is shared by the whole walk, so a folder met in one branch is left out of the
        // others as well. Items of the top folder have depth 0; a folder whose depth has reached
        // kMaxListDepth is left out altogether rather than shown as empty.
        if (isFolder) {
            // A folder reached twice (a bind mount) shows once, and the
            // nesting has an end.
            if (depth >= kMaxListDepth || !listed.insert({st.st_dev, st.st_ino}).second) continue;
            ListFolder(path, depth + 1, listed, item.children);
        }
        outItems.push_back(std::move(item));
    }
}

// ---- descriptions -----------------------------------------------------------------------------

QVClipboard* QVClipboardMgr::FindLoadedClipboard(const NimbWString& path) const {
    // Cleaned in the same way as the path GetClipboardForFile stores. Without this a path with a
    // doubled slash would not match, and the file would be loaded as a second object.
    const NimbWString clean = QDir::cleanPath(path);
    for (QVClipboard* description : iLoaded)
        if (description->GetFilePath() == clean) return description;
    return nullptr;
}

// The order depends on the paths, so this runs again after one is added or changed. The lookups go
// through the whole list and do not need the order.
void QVClipboardMgr::SortLoaded() {
    std::sort(iLoaded.begin(), iLoaded.end(), [](const QVClipboard* a, const QVClipboard* b) {
        return ComparePaths(a->GetFilePath(), b->GetFilePath()) < 0;
    });
}

// Takes the list's own reference. Adding can move the vector's storage and sorting reorders it, so
// this must not be called while iLoaded is being walked.
QVClipboard* QVClipboardMgr::Adopt(QVClipboard* description) {
    description->Retain();
    iLoaded.push_back(description);
    SortLoaded();
    return description;
}

// The pointer is borrowed: the list's reference keeps the description, and a caller that holds on
// to it must retain it. Null stands for an empty path, a missing file, a folder or a file that
// Load refuses. A refusal is not remembered, so the next call tries the file again.
QVClipboard* QVClipboardMgr::GetClipboardForFile(const NimbWString& path) {
    if (path.isEmpty()) return nullptr;
    if (QVClipboard* loaded = FindLoadedClipboard(path)) return loaded;
    const QFileInfo item(path);
    if (!item.exists() || item.isDir()) return nullptr;
    auto description = NewDescription();
    description->SetFilePath(QDir::cleanPath(path));
    // A file that is not a description is never taken (nor later rewritten).
    if (description->Load(true) != kNoErr) return nullptr;
    return Adopt(description.release());
}

void QVClipboardMgr::RemoveLoaded(QVClipboard* description) {
    std::erase(iLoaded, description);
    if (iCurrent == description) iCurrent = nullptr;
}

bool QVClipboardMgr::Knows(const QVClipboard* description) const {
    return description && std::find(iLoaded.begin(), iLoaded.end(), description) != iLoaded.end();
}

QVClipboard* QVClipboardMgr::Special(const NimbWString& path, bool standard, bool last,
                                     bool multiEdit) {
    // A description already there keeps its marks, except that a missing last mark is added; the
    // standard and multi-edit marks are set only on a new one.
    if (QVClipboard* found = GetClipboardForFile(path)) {
        if (last && !found->IsLast()) found->SetLast(true);
        return found;
    }
    // A file there that is not a description is left alone; an empty one
    // counts as missing (an interrupted first save) and is replaced.
    const QFileInfo present(path);
    if (present.exists() && (!present.isFile() || present.size() != 0)) return nullptr;
    auto description = NewDescription();
    description->SetFilePath(QDir::cleanPath(path));
    // Takes the present state, missing or empty, as the one Save compares with, so kErrFileBusy
    // then means that someone wrote the file after this point.
    description->TakeFileAsRead();
    description->SetStandard(standard);
    description->SetLast(last);
    description->SetMultiEdit(multiEdit);
    // Adopted before the save, so the description can be used in this session even when it cannot
    // be written; such a failure is only reported.
    QVClipboard* made = Adopt(description.release());
    const NimbErr err = made->Save();
    if (err == kErrFileBusy) {
        // Another copy of the program made it meanwhile: that one is used.
        Detach(made);
        return GetClipboardForFile(path);
    }
    if (err != kNoErr) ReportFailure(err, made->GetFileName());
    return made;
}

NimbWString QVClipboardMgr::GetStandardPath() {
    // The default is kept once it is filled in, so IsStandard and FollowRename work with a real
    // path and WritePrefs stores it.
    if (iStandardPath.isEmpty()) iStandardPath = InFolder(QLatin1String(kStandardName));
    return iStandardPath;
}

// Changes the path alone; the marks in the old and the new description stay as they are.
// SetCurrentAsStandard changes both.
void QVClipboardMgr::SetStandardPath(const NimbWString& path) { iStandardPath = path; }

QVClipboard* QVClipboardMgr::GetStandardClipboard() {
    return Special(GetStandardPath(), true, false, false);
}

QVClipboard* QVClipboardMgr::GetLastClipboard() {
    return Special(InFolder(QLatin1String(kLastName)), false, true, false);
}

QVClipboard* QVClipboardMgr::GetMultiEditClipboard() {
    if (iMultiEditPath.isEmpty()) iMultiEditPath = InFolder(QLatin1String(kMultiEditName));
    return Special(iMultiEditPath, false, false, true);
}

// The caller gets a reference of its own and has to release it. The description does not enter
// iLoaded, so FindLoadedClipboard does not find it and FreeMembers does not save it.
QVClipboard* QVClipboardMgr::NewTempClipboard(QVClipboard* source) {
    NimbWString path = InFolder(QLatin1String(kTempName));
    if (MakeUniquePath(path) != kNoErr) return nullptr;
    auto description = NewDescription(source);
    description->SetFilePath(path);
    description->SetNewFile();
    // NewDescription clears only two marks of its source, so the multi-edit mark is taken off
    // here.
    description->SetMultiEdit(false);
    if (const NimbErr err = description->Save(); err != kNoErr) {
        ReportFailure(err, GetNameFromPath(path));
        return nullptr;
    }
    // Set after the save: the file is ours to delete only once it exists.
    description->SetTemporary(true);
    QVClipboard* made = description.release();
    made->Retain();
    return made;
}

QVClipboard* QVClipboardMgr::GetAutoInsertClipboard() {
    // Index 0 switches to the last description even when a path is stored. A stored path whose
    // file is gone or is no description leads there too.
    if (iAutoInsertIndex == 0 || iAutoInsertPath.isEmpty()) return GetLastClipboard();
    QVClipboard* description = GetClipboardForFile(iAutoInsertPath);
    return description ? description : GetLastClipboard();
}

void QVClipboardMgr::SetAutoInsertClipboard(QVClipboard* description) {
    // Only the path is stored, so this keeps no description alive. Null leaves the earlier choice
    // in place.
    if (description) iAutoInsertPath = description->GetFilePath();
}

bool QVClipboardMgr::IsLast(const QVClipboard* description) const {
    return description && description->IsLast();
}

// Decided by the path and not by the mark inside the description, so a file that still carries the
// mark from earlier is not taken for the standard. A detached description has an empty path and
// does not count.
bool QVClipboardMgr::IsStandard(const QVClipboard* description) {
    return description && !description->GetFilePath().isEmpty() &&
           description->GetFilePath() == GetStandardPath();
}

// A slash would lead out of the chosen folder, and ListFolder leaves out names with a leading dot,
// so a description named that way would not show in the list.
NimbErr QVClipboardMgr::CheckTypedName(const NimbWString& name) {
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.contains(QLatin1Char('/')) ||
        name.contains(QLatin1Char('\\')) || name.contains(QChar(0)) || name == QLatin1String(".."))
        return kErrParam;
    return kNoErr;
}

bool QVClipboardMgr::AskClipboardName(NimbWString& outName) {
    // The answer is false when nobody can be asked, the question is cancelled or the name is blank
    // after trimming. Slashes and leading dots are not tested here; NewClipboardAtPath does that.
    outName.clear();
    bool answered = false;
    if (gNameAsker) {
        answered = gNameAsker(outName);
    } else if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        outName =
            NimbGui::AskText(NimbLocalizer::Localize(
                                 "$$$/EditorMgrModule/window/Save Settings as=Save Description as"),
                             NimbLocalizer::Localize("$$$/EditorMgrModule/control/Name:=Name:"),
                             QLineEdit::Normal, QString(), &answered);
    }
    outName = outName.trimmed();
    return answered && !outName.isEmpty();
}

// Expects a bare name and puts the description directly into the descriptions folder, whatever is
// selected in the list. A name already in use is no error, since MakeUniquePath turns the path
// into a free one.
QVClipboard* QVClipboardMgr::NewClipboardAtPath(const NimbWString& name) {
    NimbWString path;
    const NimbErr err = CheckTypedName(name);
    if (err != kNoErr) {
        ReportFailure(err, name);
        return nullptr;
    }
    path = InFolder(name);
    if (MakeUniquePath(path) != kNoErr) return nullptr;
    auto description = NewDescription();
    description->SetFilePath(path);
    description->SetNewFile();
    if (const NimbErr saved = description->Save(); saved != kNoErr) {
        ReportFailure(saved, name);
        return nullptr;
    }
    return Adopt(description.release());
}

NimbWString QVClipboardMgr::GetName(const QVClipboard* description) const {
    return description ? description->GetFileName() : NimbWString();
}

NimbErr QVClipboardMgr::Save(QVClipboard* description, bool showInList) {
    if (!IsHeld(this, description)) return kErrParam;
    const NimbErr err = SaveOrAsk(description);
    if (err == kNoErr && showInList) ShowInList(description->GetFilePath());
    return err;
}

NimbErr QVClipboardMgr::SaveOrAsk(QVClipboard* description) {
    const NimbErr err = description->Save();
    if (err != kErrFileBusy) return err;
    const NimbWString name = description->GetFileName();
    const int32_t answer = NimbAlert::Ask(
        NimbLocalizer::Localize(
            "$$$/QVClipboardMgr_ChangedElsewhere=The description \u201C%s\u201D was changed by "
            "another program or another copy of Quorvel since it was read here. Replace that "
            "version with this one?")
            .replace(QLatin1String("%s"), name),
        NimbLocalizer::Localize("$$$/QVClipboardMgr_ChangedElsewhereTitle=Description Changed"),
        NimbAlert::kButtonsYesNo, NimbAlert::kIconWarning);
    // With the file's present state taken as read, the second save passes the check that stopped
    // the first. The question is not repeated: if the file changes once more in between, the
    // caller gets kErrFileBusy.
    if (answer == NimbAlert::kAnswerYes) {
        description->TakeFileAsRead();
        return description->Save();
    }
    // The other version stays and is what this copy shows from now on.
    (void)description->Load(true);
    // Tells the caller that nothing was written, while ReportFailure stays silent for this code
    // because the user made the choice.
    return kErrUserCancelled;
}

// Success and the user's own refusal show nothing, so a caller may pass a result on without
// testing it first.
void QVClipboardMgr::ReportFailure(NimbErr err, const NimbWString& what) {
    if (err == kNoErr || err == kErrUserCancelled) return;
    if (err == kErrParam) {
        NimbAlert::Stop(
            NimbLocalizer::Localize("$$$/QVClipboardMgr_BadName=A description or folder cannot "
                                    "be named %s: use one name without slashes and without a "
                                    "leading dot.")
                .replace(QLatin1String("%s"), what));
        return;
    }
    NimbAlert::Stop(FailedItemText(what, err));
}

// ---- the operations of the description list ---------------------------------------------------

void QVClipboardMgr::SetCurrent(QVClipboard* description) {
    if (description == iCurrent) return;
    if (description) description->Retain();
    // iCurrent already points to the new description when the old one is released, because that
    // release may be the last.
    QVClipboard* previous = iCurrent;
    iCurrent = description;
    if (previous) previous->Release();
}

// Leaves at most one of iCurrent and iCurrentFolder set, which tells the commands what they act
// on. A path that is neither a description nor a folder leaves both empty.
void QVClipboardMgr::ShowSelection(const NimbWString& path) {
    if (path.isEmpty()) {
        SetCurrent(nullptr);
        iCurrentFolder.clear();
        return;
    }
    if (QVClipboard* description = GetClipboardForFile(path)) {
        SetCurrent(description);
        iCurrentFolder.clear();
        return;
    }
    SetCurrent(nullptr);
    iCurrentFolder = QFileInfo(path).isDir() ? QDir::cleanPath(path) : NimbWString();
}

NimbWString QVClipboardMgr::FolderForNew() {
    NimbWString folder = iCurrentFolder.isEmpty() ? GetFolderPath() : iCurrentFolder;
    // A current description goes before a selected folder, so a copy lands beside its original,
    // also in a subfolder.
    if (iCurrent) folder = GetParentPathW(iCurrent->GetFilePath());
    return folder;
}

NimbErr QVClipboardMgr::AddOrCopy(const NimbWString& name, NimbWString& outPath) {
    outPath.clear();
    // An empty name is allowed here and means that one is chosen below; Rename refuses it.
    if (!name.isEmpty())
        if (const NimbErr err = CheckTypedName(name); err != kNoErr) return err;
    const NimbWString folder = FolderForNew();
    // Without a name a copy is named after its original, a new one "Untitled".
    NimbWString chosen = name;
    if (chosen.isEmpty())
        chosen = iCurrent ? iCurrent->GetFileName() : NimbLocalizer::Localize(kUntitledName);
    NimbWString path = QDir(folder).filePath(chosen);
    // The current description may lie outside the descriptions folder, since the stored paths can
    // point elsewhere; a copy beside it is then refused.
    if (!IsInsideFolder(path)) return kErrParam;
    if (const NimbErr err = MakeUniquePath(path); err != kNoErr) return err;
    auto description = NewDescription(iCurrent);
    description->SetFilePath(path);
    description->SetNewFile();
    // Nothing is created when the write fails.
    if (const NimbErr err = description->Save(); err != kNoErr) return err;
    // Added once its file exists and before the list is rebuilt, so the rebuild finds the loaded
    // object instead of reading the file again.
    Adopt(description.release());
    outPath = path;
    ShowInList(path);
    return kNoErr;
}

NimbErr QVClipboardMgr::NewFolder(NimbWString& outPath) {
    // Set before anything can fail, so that HandleNewFolder can name the folder in its message.
    outPath = QDir(FolderForNew()).filePath(NimbLocalizer::Localize(kUntitledFolderName));
    if (const NimbErr err = MakeUniquePath(outPath); err != kNoErr) return err;
    if (!QDir().mkdir(outPath)) return kErrIO;
    ShowInList(outPath);
    return kNoErr;
}

void QVClipboardMgr::FollowRename(const NimbWString& from, const NimbWString& to) {
    // Renaming /d/A to /d/B turns /d/A/x into /d/B plus mid(4), which is "/x", so /d/B/x. A path
    // such as /d/AB is left alone, and so is an empty one.
    const auto moved = [&from, &to](NimbWString& path) {
        if (path == from)
            path = to;
        else if (IsUnder(from, path))
            path = to + path.mid(from.size());
    };
    // Descriptions inside a renamed folder are carried along too; with the old path they would be
    // saved to the old place.
    for (QVClipboard* description : iLoaded) {
        NimbWString path = description->GetFilePath();
        moved(path);
        description->SetFilePath(path);
    }
    moved(iStandardPath);
    moved(iMultiEditPath);
    moved(iAutoInsertPath);
    if (!iCurrentFolder.isEmpty()) moved(iCurrentFolder);
    SortLoaded();
}

NimbErr QVClipboardMgr::Rename(const NimbWString& newName, NimbWString& outPath) {
    outPath.clear();
    if (const NimbErr err = CheckTypedName(newName); err != kNoErr) return err;
    const NimbWString from = iCurrent ? iCurrent->GetFilePath() : iCurrentFolder;
    // The top folder cannot be renamed here, as the other items are found through its path.
    if (from.isEmpty() || from == GetFolderPath()) return kErrParam;
    const NimbWString to = QDir(GetParentPathW(from)).filePath(newName);
    if (!IsInsideFolder(to)) return kErrParam;
    // Tested before the check for an existing file, which would find the item itself and call it a
    // duplicate.
    if (to == from) {
        outPath = to;
        return kNoErr;
    }
    if (QFileInfo::exists(to)) return kErrDuplicateFile;
    // A rename moves a file's change time: the descriptions that held their
    // file's version still hold it afterwards.
    std::vector<QVClipboard*> asRead;
    // A description whose file was changed elsewhere is not collected, so its next save still asks
    // the user.
    for (QVClipboard* description : iLoaded) {
        const NimbWString& path = description->GetFilePath();
        if ((path == from || IsUnder(from, path)) && description->IsFileAsRead())
            asRead.push_back(description);
    }
    if (!QDir().rename(from, to)) return kErrIO;
    // The paths are moved first, because TakeFileAsRead has to look at the file in its new place.
    FollowRename(from, to);
    for (QVClipboard* description : asRead) description->TakeFileAsRead();
    outPath = to;
    ShowInList(to);
    return kNoErr;
}

NimbErr QVClipboardMgr::SetCurrentAsStandard() {
    if (!iCurrent) return kErrParam;
    // Looked up before iStandardPath changes; afterwards the search would find the new standard.
    QVClipboard* previous = FindLoadedClipboard(GetStandardPath());
    iStandardPath = iCurrent->GetFilePath();
    NimbErr err = kNoErr;
    if (previous && previous != iCurrent) {
        previous->SetStandard(false);
        err = SaveOrAsk(previous);
    }
    iCurrent->SetStandard(true);
    // This save runs even when the previous one failed, but its result counts only if there was no
    // earlier error. If the old standard gives kErrIO and this one succeeds, the answer is kErrIO.
    if (const NimbErr saved = SaveOrAsk(iCurrent); err == kNoErr) err = saved;
    ShowInList(iStandardPath);
    return err;
}

NimbErr QVClipboardMgr::SetCurrentDescriptionText(const NimbWString& text) {
    if (!iCurrent) return kErrParam;
    iCurrent->SetDescription(text);
    return SaveOrAsk(iCurrent);
}

void QVClipboardMgr::Detach(QVClipboard* description) {
    // For a description not in the list nothing happens, so a second call does not release the
    // list's reference twice.
    if (!Knows(description)) return;
    std::erase(iLoaded, description);
    // Never written again, whoever still holds it.
    description->SetFilePath(NimbWString());
    // This may free the description, so a caller that goes on using it needs a reference of its
    // own.
    description->Release();
}

NimbErr QVClipboardMgr::DeleteCurrent(bool confirmed) {
    // A description goes before a folder. kErrPermission means that the selection is the standard
    // description or a folder holding it; kErrUserCancelled means that a folder is not empty and
    // `confirmed` is needed.
    if (iCurrent) {
        if (IsStandard(iCurrent)) return kErrPermission;
        const NimbWString path = iCurrent->GetFilePath();
        // The reference held by iCurrent passes to `gone`, so SetCurrent, which would release it,
        // is not used. A failed move puts it back.
        QVClipboard* gone = iCurrent;
        iCurrent = nullptr;
        if (const NimbErr err = MoveToRecycleBinW(path); err != kNoErr) {
            iCurrent = gone;
            return err;
        }
        // Two references end here: the list's in Detach, then the one taken over from iCurrent.
        Detach(gone);
        gone->Release();
        ShowInList(NimbWString());
        return kNoErr;
    }
    if (iCurrentFolder.isEmpty() || iCurrentFolder == GetFolderPath()) return kErrParam;
    // This holds at any depth: with the standard at /d/A/B/s, the folder /d/A cannot be deleted
    // either.
    if (IsUnder(iCurrentFolder, GetStandardPath())) return kErrPermission;
    const bool empty =
        QDir(iCurrentFolder)
            .isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    if (!empty && !confirmed) return kErrUserCancelled;
    if (const NimbErr err = MoveToRecycleBinW(iCurrentFolder); err != kNoErr) return err;
    // Gathered first, because Detach erases from iLoaded and would invalidate the loop over it. It
    // follows the move, so a failed move leaves the descriptions loaded.
    std::vector<QVClipboard*> inside;
    for (QVClipboard* description : iLoaded)
        if (IsUnder(iCurrentFolder, description->GetFilePath())) inside.push_back(description);
    for (QVClipboard* description : inside) Detach(description);
    iCurrentFolder.clear();
    ShowInList(NimbWString());
    return kNoErr;
}

// ---- messages ---------------------------------------------------------------------------------

bool QVClipboardMgr::HandleMessage(NimbMessage& message) {
    // A command can arrive in two forms: as an enable query, which asks whether it is available,
    // and as the command itself. The handlers tell the two apart before they act, so a query
    // writes no file.
    switch (message.GetCode()) {
        case QVEditor::kMsgEditDescriptions:
            if (message.IsEnableQuery()) {
                const NimbApplication* app = NimbApplication::GetApplication();
                return !app || app->GetState() != NimbApplication::kStateCommandsDisabled;
            }
            (void)OpenList();
            return true;
        case kMsgRename:
            return HandleRename(message);
        case kMsgDescriptionChanged:
            return HandleDescriptionChanged(message);
        case kMsgRemove:
            return HandleRemove(message);
        case kMsgEdit:
            return HandleEdit(message);
        case kMsgNewFolder:
            return HandleNewFolder(message);
        case kMsgAddOrCopy:
            return HandleAddOrCopy(message);
        case kMsgSetDefault:
            return HandleSetDefault(message);
        case kMsgSync:
            return HandleSync(message);
        case kMsgClip:
            return HandleClip(message);
        default:
            return NimbMessageHandler::HandleMessage(message);
    }
}

NimbWString QVClipboardMgr::ClipItemText(QVClipboard* description) {
    NimbWString name = description->GetFileName();
    // Both have to agree, because the mark can outlast the choice and SetStandardPath changes the
    // path alone.
    if (description->IsStandard() && IsStandard(description))
        name += NimbLocalizer::Localize("$$$/QVClipboardMgr_Standard= (Standard)");
    // Inserted where the user works now: the front editor, else the marked
    // pictures of the current gallery; anything else opens it for editing.
    bool inserts = false;
    if (QVEditorMgr* editors = QVEditorMgr::GetInstance())
        if (QVEditor* front = editors->GetFrontEditor())
            inserts = front->GetEditorWindow() == NimbWindow::GetFrontWindow();
    if (!inserts)
        if (QVAssetMgr* assets = QVAssetMgr::GetInstance())
            if (QVAssetHandler* handler = assets->GetCurrentHandler())
                inserts = handler->GetMarkedCount() > 0;
    // A description named Sky shows as "Sky" when choosing it inserts, and otherwise in English as
    // "Edit Sky...".
    if (inserts) return name;
    return NimbLocalizer::Localize("$$$/Edit %s=Edit %s").replace(QLatin1String("%s"), name) +
           QLatin1String("...");
}

bool QVClipboardMgr::HandleClip(NimbMessage& message) {
    QVClipboard* description = GetDescriptionOf(message);
    // Without a description the message ends here as handled, and the editors do not see it.
    if (!description) return true;
    // Held while the command runs: an insert may release the last other user.
    description->Retain();
    if (message.IsEnableQuery()) {
        if (auto* item = dynamic_cast<NimbMenuItem*>(message.GetSender()))
            item->SetText(ClipItemText(description));
    } else if (!message.GetPayload<DescriptionPayload>()) {
        // A description found through the menu item is attached here, so the editors can take it
        // from the message without looking at the sender.
        SetDescriptionOn(message, description);
    }
    QVEditorMgr* editors = QVEditorMgr::GetInstance();
    // An enable query is passed on as well, so the editors decide whether the item is available.
    const bool answer = editors ? editors->HandleMessage(message) : true;
    description->Release();
    return answer;
}

// Trimmed, so blanks typed around a name are no change. Without a window the text is empty, which
// Rename refuses.
NimbWString QVClipboardMgr::NameFieldText() const {
    return iListWin ? iListWin->GetNameField()->text().trimmed() : NimbWString();
}

NimbWString QVClipboardMgr::DescriptionFieldText() const {
    return iListWin ? iListWin->GetDescriptionField()->text() : NimbWString();
}

bool QVClipboardMgr::HandleRename(NimbMessage& message) {
    if (message.IsEnableQuery()) return iCurrent || !iCurrentFolder.isEmpty();
    const NimbWString name = NameFieldText();
    NimbWString path;
    if (const NimbErr err = Rename(name, path); err != kNoErr) {
        ReportFailure(err, name);
        // The old name comes back.
        if (iListWin) iListWin->ShowFields();
        return true;
    }
    // Rename has already done this after a real change, but it returns early when the name is the
    // same; this call covers that case.
    ShowInList(path);
    return true;
}

bool QVClipboardMgr::HandleDescriptionChanged(NimbMessage& message) {
    if (message.IsEnableQuery()) return iCurrent != nullptr;
    if (!iCurrent || !iListWin) return true;
    const NimbWString text = DescriptionFieldText();
    // Leaving the field sends this message too, so equal texts stop here; otherwise each visit to
    // the field would save the file.
    if (iCurrent->GetDescription() == text) return true;
    if (const NimbErr err = SetCurrentDescriptionText(text); err != kNoErr)
        ReportFailure(err, iCurrent->GetFileName());
    // Also runs after a failure: the row then shows the text the description holds now, which can
    // be the other version loaded by SaveOrAsk.
    iListWin->ShowCurrentDescription();
    return true;
}

bool QVClipboardMgr::HandleRemove(NimbMessage& message) {
    if (message.IsEnableQuery())
        return (iCurrent && !IsStandard(iCurrent)) || !iCurrentFolder.isEmpty();
    // Taken before the deletion clears the selection, because the messages below need it.
    const NimbWString name = iCurrent ? iCurrent->GetFileName() : GetNameFromPath(iCurrentFolder);
    NimbErr err = DeleteCurrent(false);
    if (err == kErrUserCancelled) {
        // Only a folder that holds something asks first.
        const int32_t answer = NimbAlert::Ask(
            NimbLocalizer::Localize("$$$/QVClipboardMgr_Ask_To_Delete_Folder=Do you really want "
                                    "to delete the non-empty folder \"%s\"?")
                .replace(QLatin1String("%s"), name),
            NimbLocalizer::Localize("$$$/QVClipboardMgr_DeletingFolder=Confirm Deleting Folder"),
            NimbAlert::kButtonsYesNo, NimbAlert::kIconWarning);
        if (answer != NimbAlert::kAnswerYes) return true;
        // The first call stopped before it changed anything, so it can be repeated with the user's
        // consent.
        err = DeleteCurrent(true);
    }
    if (err == kErrPermission) {
        NimbAlert::Stop(NimbLocalizer::Localize(
            "$$$/QVClipboardMgr_StandardStays=The standard description cannot be deleted."));
        return true;
    }
    ReportFailure(err, name);
    ShowInList(NimbWString());
    return true;
}

bool QVClipboardMgr::HandleEdit(NimbMessage& message) {
    if (message.IsEnableQuery()) return iCurrent != nullptr;
    QVEditorMgr* editors = QVEditorMgr::GetInstance();
    if (iCurrent && editors) (void)editors->EditDescription(iCurrent);
    return true;
}

bool QVClipboardMgr::HandleNewFolder(NimbMessage& message) {
    if (message.IsEnableQuery()) return true;
    NimbWString path;
    if (const NimbErr err = NewFolder(path); err != kNoErr) ReportFailure(err, path);
    return true;
}

bool QVClipboardMgr::HandleAddOrCopy(NimbMessage& message) {
    if (message.IsEnableQuery()) {
        if (iListWin) iListWin->ShowAddTitle(iCurrent != nullptr);
        return true;
    }
    // With "A" current and "A" in the field the name is cleared, and AddOrCopy starts from the
    // original's name; with "B" in the field the copy is called B.
    NimbWString name = NameFieldText();
    // Without a change of name a copy takes a free one beside the original;
    // a new description is always "Untitled" first.
    if (!iCurrent || name == iCurrent->GetFileName()) name.clear();
    // Read before AddOrCopy, whose rebuild of the list fills the fields again from the new
    // selection.
    const NimbWString text = DescriptionFieldText();
    NimbWString path;
    if (const NimbErr err = AddOrCopy(name, path); err != kNoErr) {
        ReportFailure(err, name);
        return true;
    }
    // AddOrCopy has already put the new description into iLoaded, so this finds that object. The
    // text from the field goes to disk with a second save.
    if (QVClipboard* made = GetClipboardForFile(path)) {
        made->SetDescription(text);
        if (const NimbErr saved = SaveOrAsk(made); saved != kNoErr)
            ReportFailure(saved, made->GetFileName());
    }
    // The rebuild in AddOrCopy came before the text was set, so the list is filled once more to
    // show it.
    ShowInList(path);
    return true;
}

bool QVClipboardMgr::HandleSetDefault(NimbMessage& message) {
    if (message.IsEnableQuery()) return iCurrent != nullptr;
    if (!iCurrent) return true;
    // The list shows the new standard already, whatever the outcome.
    if (const NimbErr err = SetCurrentAsStandard(); err != kNoErr)
        ReportFailure(err, iCurrent->GetFileName());
    return true;
}

bool QVClipboardMgr::HandleSync(NimbMessage& message) {
    if (!message.IsEnableQuery()) ShowInList(NimbWString());
    return false;
}

QVClipboard* QVClipboardMgr::GetDescriptionOf(NimbMessage& message) {
    QVClipboardMgr* manager = GetInstance();
    if (!manager) return nullptr;
    if (const DescriptionPayload* payload = message.GetPayload<DescriptionPayload>()) {
        // A payload settles the matter alone: if its description is not held, the answer is null
        // and the sender is not asked.
        return IsHeld(manager, payload->description) ? payload->description : nullptr;
    }
    // A menu item of the description menus carries its description's path.
    if (auto* item = dynamic_cast<NimbMenuItem*>(message.GetSender()))
        if (auto* path = dynamic_cast<QVStringItem*>(item->GetData()))
            if (manager->IsInsideFolder(path->GetWString()))
                return manager->GetClipboardForFile(path->GetWString());
    return nullptr;
}

void QVClipboardMgr::SetDescriptionOn(NimbMessage& message, QVClipboard* description) {
    message.SetPayload(DescriptionPayload(description));
}

// ---- menus ------------------------------------------------------------------------------------

void QVClipboardMgr::AddDescriptionItems(NimbMenu& menu, const NimbWString& folder,
                                         NimbMessageHandler* target) {
    AddListedItems(menu, ListDescriptions(folder), target ? target : this);
}

void QVClipboardMgr::AddListedItems(NimbMenu& menu, const std::vector<ListedItem>& items,
                                    NimbMessageHandler* target) {
    for (const ListedItem& listed : items) {
        if (listed.folder) {
            auto submenu = MakeNimb<NimbMenu>();
            (void)submenu->InitMenu(listed.name);
            AddListedItems(*submenu, listed.children, target);
            NimbMenuItem* item = menu.AppendItem(listed.name, 0, target);
            // Only an existing item takes over the submenu; without one it stays with its NimbPtr.
            if (item) item->SetSubmenu(NimbPtr<NimbMenu>(submenu.release()));
            continue;
        }
        NimbMenuItem* item = menu.AppendItem(listed.name, kMsgClip, target);
        // The item keeps the path and not the description, so building the menu loads no file.
        // GetDescriptionOf loads it when the item is used.
        if (item) item->SetData(NimbPtr<NimbObject>(new QVStringItem(listed.path)));
    }
}

void QVClipboardMgr::BuildDescriptionMenu(NimbMenu& menu) {
    AddDescriptionItems(menu, GetFolderPath(), nullptr);
}

void QVClipboardMgr::RebuildMenu() {
    if (!iMenu) return;
    // Counted once, before the first descriptions are added, so it covers the items the menu has
    // of its own. With 3 of those and 5 added items, the loop deletes index 7 down to 3 and leaves
    // 0 to 2.
    if (iMenuBaseCount < 0) iMenuBaseCount = iMenu->CountItems();
    while (iMenu->CountItems() > iMenuBaseCount) iMenu->DeleteItem(iMenu->CountItems() - 1);
    BuildDescriptionMenu(*iMenu);
}

void QVClipboardMgr::ShowInList(const NimbWString& path) {
    // With a window this also resets iCurrent and iCurrentFolder through ShowSelection: to the
    // item at `path`, or to nothing when the path is empty or not listed. Without a window both
    // stay as they are.
    if (iListWin) iListWin->Rebuild(path);
    RebuildMenu();
}

QVClipboardListWin* QVClipboardMgr::OpenList() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
    if (!iListWin) iListWin = new QVClipboardListWin(this);
    // Lists the folder on each opening, so files added meanwhile appear. The window itself is kept
    // for the next time and deleted in FreeMembers.
    iListWin->Rebuild({});
    iListWin->show();
    iListWin->raise();
    return iListWin;
}

void QVClipboardMgr::ShowClipboardFlyout(NimbView* button, NimbMessageHandler* target,
                                         FlyoutItems items) {
    if (!button || !WidgetOf(button) || !target) return;
    NimbMenu flyout;
    (void)flyout.InitMenu(QStringLiteral("Clipboard Flyout"));
    if (items == FlyoutItems::kInsertLastFirst) {
        (void)flyout.AppendItem(NimbLocalizer::Localize("$$$/Insert Last=Insert Last"),
                                QVEditor::kMsgInsertLast, target);
        (void)flyout.AppendItem(QStringLiteral("-"), 0);
    }
    // The chosen item itself hands its description to the target, once: an
    // item sent to the manager as well inserted it a second time (a value
    // added twice), or into other pictures.
    AddDescriptionItems(flyout, GetFolderPath(), target);
    // The lower left corner of the button in screen coordinates, so the menu opens directly below
    // it.
    const QPoint where = WidgetOf(button)->mapToGlobal(QPoint(0, button->GetSize().height()));
    (void)flyout.PopUp(where);
    flyout.FreeMembersOnce();
}
