// The thesaurus module's files: the local and the shared thesaurus, exports
// and imports, and the lock of the shared file. Every failure is told here,
// at the command the user gave.

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "foundation/QVSafeOpen.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbFileDialog.h"
#include "nimb/NimbFileLayer.h"
#include "nimb/NimbFileName.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbPrefSpace.h"
#include "nimb/NimbSaveFailureText.h"
#include "nimb/NimbText.h"
#include "nimb/gui/NimbGui.h"
#include "nimb/gui/NimbWindow.h"
#include "shell/QVAppGlobals.h"
#include "thesaurus/QVBrowserView.h"
#include "thesaurus/QVThesaurus2.h"
#include "thesaurus/QVThesaurusBinary.h"
#include "thesaurus/QVThesaurusLoader.h"
#include "thesaurus/QVThesaurusStore.h"
#include "thesaurus/QVThesaurusXml.h"

namespace {

QVThesaurus2::EncodingChooser& Chooser() {
    static QVThesaurus2::EncodingChooser chooser;
    return chooser;
}

QString ThesaurusFileName() { return NimbLocalizer::Localize("$$$/Thesaurus=Thesaurus"); }

QString WithPlaceholder(const char* text, const QString& value) {
    return NimbText::ReplacePlaceholder(NimbLocalizer::Localize(text), value);
}

void TellRefusedText(const QString& text) {
    NimbAlert::Caution(WithPlaceholder(
        "$$$/QVThesaurus2/Cannot_Export_Text=The term \"%s\" holds a character this form cannot "
        "write (a TAB, a line end, the separator, or one the encoding lacks). Nothing was "
        "exported.",
        text));
}

// An untitled entry is named by where it sits, the only thing the user can
// find it by.
void TellUntitledEntry(const QString& parentPath) {
    if (parentPath.isEmpty()) {
        NimbAlert::Caution(NimbLocalizer::Localize(
            "$$$/QVThesaurus2/Cannot_Export_Untitled_Top=An entry at the top level has no title, "
            "and this form cannot write an entry without one. Give it a title, then export "
            "again. Nothing was exported."));
        return;
    }
    NimbAlert::Caution(WithPlaceholder(
        "$$$/QVThesaurus2/Cannot_Export_Untitled=An entry under \"%s\" has no title, and this "
        "form cannot write an entry without one. Give it a title, then export again. Nothing "
        "was exported.",
        parentPath));
}

}  // namespace

void QVThesaurus2::TellTooDeep(const QString& what) {
    // The limit goes in first: a name may hold anything.
    const QString text = NimbText::ReplacePlaceholder(
        NimbLocalizer::Localize(
            "$$$/QVThesaurus2/Too_Deep=Nothing was added from %s: its entries would sit more than "
            "^0 levels below the top of the thesaurus, and a thesaurus that deep could not be "
            "read back."),
        QString::number(QVThesaurusObj::kMaxDepth), QStringLiteral("^0"));
    NimbAlert::Caution(NimbText::ReplacePlaceholder(text, what));
}

void QVThesaurus2::SetEncodingChooser(EncodingChooser chooser) { Chooser() = std::move(chooser); }

std::optional<QVThesaurusText::Encoding> QVThesaurus2::ChooseEncoding(bool import) {
    if (Chooser()) return Chooser()(import);
    using Encoding = QVThesaurusText::Encoding;
    // The stored values name the encoding per direction, as older files did.
    struct Choice {
        Encoding encoding;
        int32_t exportValue;
        int32_t importValue;
        const char* text;
    };
    // UTF-8 first and proposed until the user chooses another: it is what
    // text files on this system are written in; the two 8-bit encodings
    // serve files from older desks.
    const Choice choices[] = {
        {Encoding::kUtf8, 1, 4, "$$$/Thesaurus2/encoding/UTF8=Unicode/UTF8"},
        {Encoding::kWindows1252, 2, 5, "$$$/Thesaurus2/encoding/WesternWin=Western Win"},
        {Encoding::kMacRoman, 3, 6, "$$$/Thesaurus2/encoding/WesternMac=Western Mac"},
    };
    const char* key = import ? "ThesaurusEncodingForImport" : "ThesaurusEncodingForExport";
    const int32_t proposed = import ? choices[0].importValue : choices[0].exportValue;
    NimbApplication* app = NimbApplication::GetApplication();
    NimbPrefSpace* store = app ? app->GetPrefSpace() : nullptr;
    const int32_t stored = store ? store->GetInt(key, proposed) : proposed;
    QStringList names;
    int current = 0;
    for (int i = 0; i < 3; ++i) {
        names << NimbLocalizer::Localize(choices[i].text);
        if ((import ? choices[i].importValue : choices[i].exportValue) == stored) current = i;
    }
    bool ok = false;
    const QString chosen = NimbGui::AskItem(
        NimbLocalizer::Localize("$$$/Thesaurus2/encoding/Title=Choose Encoding"),
        NimbLocalizer::Localize("$$$/Thesaurus2/encoding/Prompt=Please choose encoding:"), names,
        current, &ok);
    if (!ok) return std::nullopt;
    const int index = std::max<int>(0, int(names.indexOf(chosen)));
    if (store) store->SetInt(key, import ? choices[index].importValue : choices[index].exportValue);
    return choices[index].encoding;
}

QString QVThesaurus2::GetLocalFile() const {
    return QDir(GetLocalFolder()).filePath(ThesaurusFileName());
}

QString QVThesaurus2::GetSharedFile(bool tell) {
    QVAppGlobals* globals = QVAppGlobals::GetInstance();
    if (!globals->GetUseThesaurusFolder()) return {};
    const QString folder = globals->GetThesaurusFolder();
    if (folder.isEmpty() || !QDir(folder).exists()) {
        if (tell)
            NimbAlert::Caution(WithPlaceholder(
                "$$$/QVThesaurus_ThesaurusFolder_Does_Not_Exits=The Thesaurus Directory \"%s\" "
                "does not exist.",
                folder));
        return {};
    }
    return QDir(folder).filePath(ThesaurusFileName());
}

void QVThesaurus2::WarnSaveFailed(const QString& path, NimbErr err) {
    QString text = WithPlaceholder(
        "$$$/QVThesaurus2/Save_Failed=The thesaurus could not be saved to \"%s\"; your changes "
        "are kept in the program until a save succeeds.",
        path);
    NimbAlert::Caution(text + QLatin1Char(' ') + ErrorCodeText(err));
}

// ---- Loading ----

namespace {

constexpr const char* kKeySharedSync = "ThesaurusSharedSync";

NimbPrefSpace* Prefs() {
    NimbApplication* app = NimbApplication::GetApplication();
    return app ? app->GetPrefSpace() : nullptr;
}

// When the local file last held exactly what the shared file held: the
// shared file's path and both files' stamps (QVThesaurusStore::Stamp) at
// that moment. A stamp that differs now means that file was written since.
struct SharedSync {
    QString shared;
    QByteArray localStamp;
    QByteArray sharedStamp;
};

SharedSync ReadSharedSync() {
    NimbPrefSpace* prefs = Prefs();
    const QStringList lines =
        prefs ? prefs->GetWString(kKeySharedSync).split(u'\n') : QStringList();
    if (lines.size() != 3) return {};
    return {lines[0], lines[1].toLatin1(), lines[2].toLatin1()};
}

void WriteSharedSync(const QString& local, const QString& shared) {
    NimbPrefSpace* prefs = Prefs();
    if (!prefs) return;
    prefs->SetWString(kKeySharedSync,
                      shared + u'\n' + QString::fromLatin1(QVThesaurusStore::Stamp(local)) + u'\n' +
                          QString::fromLatin1(QVThesaurusStore::Stamp(shared)));
}

bool SameContent(const QString& a, const QString& b) {
    QByteArray first;
    QByteArray second;
    return QVThesaurusStore::ReadFile(a, first) == kNoErr &&
           QVThesaurusStore::ReadFile(b, second) == kNoErr && first == second;
}

// The shared file was written since the last exchange with the local one
// (or, with no exchange on record, differs from it); a missing one was not.
bool SharedChangedSinceSync(const QString& local, const QString& shared) {
    const QByteArray sharedStamp = QVThesaurusStore::Stamp(shared);
    if (sharedStamp.isEmpty()) return false;
    const SharedSync sync = ReadSharedSync();
    if (sync.shared == shared) return sync.sharedStamp != sharedStamp;
    return !SameContent(local, shared);
}

}  // namespace

bool QVThesaurus2::IsLoading() const { return iLoader && iLoader->IsPending(); }

bool QVThesaurus2::ChooseSharedOrLocal(const QString& local, const QString& shared) {
    const QByteArray localStamp = QVThesaurusStore::Stamp(local);
    const QByteArray sharedStamp = QVThesaurusStore::Stamp(shared);
    // Something there that is no file to read (a pipe, a folder, one over
    // the cap): the load refuses it and tells, and keeps the local file.
    const QFileInfo sharedInfo(shared);
    if (sharedInfo.exists() &&
        (!sharedInfo.isFile() || sharedInfo.size() > QVThesaurusStore::kMaxFileBytes))
        return true;
    // Nothing shared yet: the local thesaurus goes there at the next save.
    if (sharedStamp.isEmpty()) {
        iNotShared = !localStamp.isEmpty();
        return false;
    }
    if (localStamp.isEmpty()) return true;
    const SharedSync sync = ReadSharedSync();
    bool localChanged = true;
    bool sharedChanged = true;
    if (sync.shared == shared) {
        localChanged = sync.localStamp != localStamp;
        sharedChanged = sync.sharedStamp != sharedStamp;
    } else if (SameContent(local, shared)) {
        // No record of an earlier exchange (or of another folder): equal
        // files need no choice.
        WriteSharedSync(local, shared);
        localChanged = sharedChanged = false;
    }
    if (!sharedChanged) {
        // The local file holds what was shared, or changes made after it.
        iNotShared = localChanged;
        return false;
    }
    if (!localChanged) return true;
    // Both were written since the last exchange: only the user can say which
    // one is wanted. Anything but a clear yes keeps the local changes.
    if (AskTakeShared(shared)) return true;
    iNotShared = true;
    // This version of the shared file was seen and the user chose to replace it.
    iSharedSeen = sharedStamp;
    return false;
}

bool QVThesaurus2::AskTakeShared(const QString& shared) {
    return NimbAlert::Ask(WithPlaceholder(
               "$$$/QVThesaurus2/Local_Newer=The thesaurus on this computer has changes that "
               "never reached the shared thesaurus \"%s\", and the shared thesaurus was changed "
               "as well. Replace the thesaurus on this computer with the shared one? (No keeps "
               "this computer's thesaurus; it replaces the shared one at the next save.)",
               shared)) == NimbAlert::kAnswerYes;
}

bool QVThesaurus2::TakeInSharedChanges() {
    const QString shared = GetSharedFile(false);
    if (shared.isEmpty()) return true;
    const QString local = GetLocalFile();
    const QByteArray sharedStamp = QVThesaurusStore::Stamp(shared);
    if (sharedStamp == iSharedSeen || !SharedChangedSinceSync(local, shared)) return true;
    // Another desk saved while this one did not hold the lock. Without
    // changes here its version simply comes in; with them the user chooses,
    // as at the start.
    if ((iRootEntry->IsModified() || iNotShared) && !AskTakeShared(shared)) {
        iNotShared = true;
        iSharedSeen = sharedStamp;
        return false;
    }
    SetSelectionPath({});
    iApplyEntry = nullptr;
    iRootEntry = std::make_unique<QVThesaurusObj>(ThesaurusFileName());
    iRootEntry->SetObserver(this);
    iTakeSharedNext = true;
    LoadThesaurus();
    (void)FinishLoad();
    return true;
}

void QVThesaurus2::LoadThesaurus() {
    (void)FinishLoad();
    QVThesaurusLoader::Plan plan;
    plan.localPath = GetLocalFile();
    (void)QVFileIdentity::FromPath(plan.localPath, plan.localBase);
    plan.sharedPath = GetSharedFile();
    iNotShared = false;
    iSharedSeen.clear();
    if (std::exchange(iTakeSharedNext, false))
        plan.takeShared = !plan.sharedPath.isEmpty();
    else if (!plan.sharedPath.isEmpty())
        plan.takeShared = ChooseSharedOrLocal(plan.localPath, plan.sharedPath);
    if (!iLoader) iLoader = std::make_unique<QVThesaurusLoader>();
    iLoader->Start(std::move(plan), [this] { (void)FinishLoad(); });
    ShowLoading(true);
    UpdateEditEnabling();
}

bool QVThesaurus2::FinishLoad() {
    if (!IsLoading()) return false;
    QVThesaurusLoader::Result result = iLoader->Finish();
    const QString local = GetLocalFile();
    if (result.sharedErr != kNoErr && result.sharedErr != kErrFileNotFound) {
        // A shared file that does not read stays out of the local one.
        NimbAlert::Caution(
            WithPlaceholder("$$$/QVThesaurus2/Shared_Unreadable=The shared thesaurus "
                            "\"%s\" could not be read; the local copy is used.",
                            GetSharedFile(false)) +
            QLatin1Char(' ') + ErrorCodeText(result.sharedErr));
    }
    if (result.tookShared) WriteSharedSync(local, GetSharedFile(false));
    if (result.localErr == kNoErr) {
        result.root->MoveChildrenTo(*iRootEntry);
        iOtherRecords = std::move(result.records);
    } else {
        QString text = WithPlaceholder(
            "$$$/QVThesaurus2/Load_Failed=The thesaurus file \"%s\" could not be read.", local);
        if (!result.keptCopy.isEmpty())
            text += QLatin1Char(' ') +
                    WithPlaceholder("$$$/QVThesaurus2/Load_Kept=It was kept as \"%s\".",
                                    result.keptCopy);
        NimbAlert::Caution(text + QLatin1Char(' ') + ErrorCodeText(result.localErr));
    }
    iLocalIdentity = result.localIdentity;
    iRootEntry->ClearModified();
    ShowLoading(false);
    RefreshView();
    UpdateEditEnabling();
    if (std::exchange(iLockAfterLoad, false)) (void)LockSharedFile();
    return true;
}

void QVThesaurus2::ShowLoading(bool loading) {
    if (!iWindow) return;
    const QString title = NimbLocalizer::Localize("$$$/Thesaurus2/window/Thesaurus=Thesaurus");
    iWindow->SetTitle(
        loading ? WithPlaceholder("$$$/Thesaurus2/window/Loading=%s (loading...)", title) : title);
}

// ---- Saving ----

NimbErr QVThesaurus2::SaveLocal() {
    (void)FinishLoad();
    SetSelectionPath({});
    // A thesaurus nobody changed is not written: its file keeps its bytes and time.
    if (!iRootEntry->IsModified()) return kNoErr;
    const QString local = GetLocalFile();
    QDir().mkpath(GetLocalFolder());
    const QByteArray bytes = QVThesaurusBinary::Write(*iRootEntry, iOtherRecords);
    QVFileIdentity written;
    NimbErr err = QVThesaurusStore::WriteFileOver(local, bytes, iLocalIdentity, &written);
    if (err == kErrFileBusy) {
        // Another instance of the program saved the file since this one read it.
        const int32_t answer = NimbAlert::Ask(WithPlaceholder(
            "$$$/QVThesaurus2/Local_Changed=The thesaurus file \"%s\" was changed by another "
            "instance of the program since this one read it. Replace it with this thesaurus? (No "
            "leaves the file as the other instance saved it; the changes made here are not "
            "saved.)",
            local));
        if (answer != NimbAlert::kAnswerYes) return kErrFileBusy;
        err = QVThesaurusStore::WriteFile(local, bytes);
        (void)QVFileIdentity::FromPath(local, written);
    }
    if (err != kNoErr && err != kErrSavedNotConfirmed) {
        WarnSaveFailed(local, err);
        return err;
    }
    iLocalIdentity = written;
    iRootEntry->ClearModified();
    if (QVAppGlobals::GetInstance()->GetUseThesaurusFolder()) iNotShared = true;
    return kNoErr;
}

NimbErr QVThesaurus2::SaveShared() {
    if (!IsLockHeld() || !iNotShared) return kNoErr;
    const QString shared = GetSharedFile(false);
    if (shared.isEmpty()) return kErrFileNotFound;
    const QString local = GetLocalFile();
    // Never over a version of the shared file nobody here has seen: its
    // terms come in, or the user chose to replace it.
    (void)TakeInSharedChanges();
    // The shared version came in: there is nothing to copy.
    if (!iNotShared) return kNoErr;
    const NimbErr err = QVThesaurusStore::CopyLocalToShared(local, shared);
    // A failed copy leaves the thesaurus marked as not yet shared: Save stays
    // enabled, and the next save or the end of the session tries again.
    if (err != kNoErr && err != kErrSavedNotConfirmed) return err;
    iNotShared = false;
    WriteSharedSync(local, shared);
    return kNoErr;
}

bool QVThesaurus2::CanSave() const {
    if (IsLoading()) return false;
    return iRootEntry->IsModified() ||
           (iNotShared && QVAppGlobals::GetInstance()->GetUseThesaurusFolder());
}

NimbErr QVThesaurus2::MsgSave() {
    // A local save that failed is not copied over the shared one.
    if (const NimbErr err = SaveLocal(); err != kNoErr) return err;
    const NimbErr err = SaveShared();
    if (err != kNoErr) WarnSaveFailed(GetSharedFile(false), err);
    return err;
}

bool QVThesaurus2::ReloadThesaurus() {
    (void)FinishLoad();
    if (iRootEntry->IsModified()) {
        const int32_t answer = NimbAlert::Ask(NimbLocalizer::Localize(
            "$$$/QVThesaurus2/Reload_Discard=The thesaurus has changes that are not saved. "
            "Reload it and discard them?"));
        if (answer != NimbAlert::kAnswerYes) return false;
    }
    SetSelectionPath({});
    iApplyEntry = nullptr;
    iRootEntry = std::make_unique<QVThesaurusObj>(ThesaurusFileName());
    iRootEntry->SetObserver(this);
    UnlockSharedFile();
    LoadThesaurus();
    if (QVAppGlobals::GetInstance()->GetUseThesaurusFolder()) (void)LockSharedFile();
    UpdateEditEnabling();
    return true;
}

NimbErr QVThesaurus2::ExportTo(const QString& path, Format format,
                               QVThesaurusText::Encoding encoding) {
    QVThesaurusObj* entry = GetSelectedEntry();
    if (!entry) return kErrParam;
    QByteArray bytes;
    QString bad;
    QString badParentPath;
    NimbErr err = kNoErr;
    switch (format) {
        case Format::kBinary:
            bytes = QVThesaurusBinary::Write(*entry, iOtherRecords);
            break;
        case Format::kText:
            err = QVThesaurusText::Write(*entry, encoding, SynonymSeparator(), bytes, bad,
                                         badParentPath);
            if (err == kErrParam && bad.isEmpty()) {
                TellUntitledEntry(badParentPath);
                return err;
            }
            break;
        case Format::kXml:
            err = QVThesaurusXml::Write(*entry, bytes, bad);
            break;
    }
    if (err == kErrParam) {
        TellRefusedText(bad);
        return err;
    }
    if (err == kNoErr) err = QVThesaurusStore::WriteFile(path, bytes);
    if (err != kNoErr && err != kErrSavedNotConfirmed) {
        WarnSaveFailed(path, err);
        return err;
    }
    return kNoErr;
}

NimbErr QVThesaurus2::ImportFile(int fd, uint64_t size, QVThesaurusObj& target,
                                 QVThesaurusLimits::Breach& outBreach) {
    // File-level records of the imported file are not this thesaurus's: the
    // thesaurus keeps its own.
    std::vector<QVThesaurusRecord> importedRecords;
    const int firstNew = target.CountChildren();
    NimbErr err = QVThesaurusBinary::ReadFile(fd, size, target, importedRecords, &outBreach);
    if (outBreach) return kErrTooLarge;
    if (err == kNoErr) {
        // The binary form is read whole: what it added is held to the caps after.
        outBreach = QVThesaurusLimits::CheckAppended(target, firstNew);
        if (!outBreach) return kNoErr;
        while (target.CountChildren() > firstNew)
            target.RemoveChild(target.GetChild(target.CountChildren() - 1));
        return kErrTooLarge;
    }
    if (err != kErrNotSupported) return err;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) return kErrIO;
    err = QVThesaurusXml::Read(file, target, &outBreach);
    if (err != kErrNotSupported) return err;
    const std::optional<QVThesaurusText::Encoding> encoding = ChooseEncoding(true);
    if (!encoding) return kErrUserCancelled;
    if (!file.seek(0)) return kErrIO;
    return QVThesaurusText::Read(file, target, *encoding, SynonymSeparator(), &outBreach);
}

NimbErr QVThesaurus2::ImportFrom(const QString& path) {
    (void)FinishLoad();
    QVThesaurusObj* target = GetSelectedEntry();
    if (!target || !LockAllows()) return kErrParam;
    // The file is read as the import goes, never held whole: only a regular
    // file, and not beyond the size of a thesaurus file.
    int fd = -1;
    struct stat st {};
    NimbErr err = QVSafeOpen::ForReading(NimbFileName::Encode(path), fd, st);
    QVThesaurusLimits::Breach breach;
    if (err == kNoErr && st.st_size > QVThesaurusLimits::Get().fileBytes) {
        breach = {QVThesaurusLimits::Limit::kFileBytes, QStringLiteral("its size")};
        err = kErrTooLarge;
    }
    if (err == kNoErr) err = ImportFile(fd, uint64_t(st.st_size), *target, breach);
    if (fd >= 0) (void)NimbFileLayer::Get().Close(fd);
    if (breach) {
        TellOverLimit(path, breach);
        return err;
    }
    if (err == kErrTooLarge) {
        TellTooDeep(QLatin1Char('"') + path + QLatin1Char('"'));
        return err;
    }
    if (err != kNoErr && err != kErrUserCancelled) {
        NimbAlert::Caution(WithPlaceholder("$$$/QVThesaurus2/Import_Failed=\"%s\" could not be "
                                           "read as a thesaurus; nothing was imported.",
                                           path) +
                           QLatin1Char(' ') + ErrorCodeText(err));
        return err;
    }
    RefreshView();
    return err;
}

void QVThesaurus2::TellOverLimit(const QString& path, const QVThesaurusLimits::Breach& breach) {
    // The limit and the place go in first: a name may hold anything.
    QString text = NimbLocalizer::Localize(
        "$$$/QVThesaurus2/Over_Limit=Nothing was imported from \"%s\": at ^1 it passes the "
        "limit of ^0, and a thesaurus beyond it could not be read back.");
    text = NimbText::ReplacePlaceholder(text, QVThesaurusLimits::Describe(breach.limit),
                                        QStringLiteral("^0"));
    text = NimbText::ReplacePlaceholder(text, breach.where, QStringLiteral("^1"));
    NimbAlert::Caution(NimbText::ReplacePlaceholder(text, path));
}

bool QVThesaurus2::ExportWithDialog(Format format) {
    QVThesaurusText::Encoding encoding = QVThesaurusText::Encoding::kUtf8;
    if (format == Format::kText) {
        const std::optional<QVThesaurusText::Encoding> chosen = ChooseEncoding(false);
        if (!chosen) return true;
        encoding = *chosen;
    }
    const char* name = format == Format::kBinary ? "$$$/Thesaurus.bin=Thesaurus.bin"
                       : format == Format::kText ? "$$$/Thesaurus.txt=Thesaurus.txt"
                                                 : "$$$/Thesaurus.xml=Thesaurus.xml";
    NimbPtr<NimbFile> file = NimbFileDialog::ChooseSaveFile(
        NimbLocalizer::Localize("$$$/Save Thesaurus as:=Save Thesaurus as:"),
        NimbLocalizer::Localize(name));
    if (!file) return true;
    (void)ExportTo(file->GetPath(), format, encoding);
    return true;
}

bool QVThesaurus2::ImportWithDialog() {
    NimbPtr<NimbFile> file = NimbFileDialog::ChooseOpenFile(
        NimbLocalizer::Localize("$$$/Import Thesaurus from:=Import Thesaurus from:"));
    if (!file) return true;
    (void)ImportFrom(file->GetPath());
    return true;
}

bool QVThesaurus2::HandleFileCommand(NimbMessage& message) {
    const bool query = message.IsEnableQuery();
    QVThesaurusObj* selected = GetSelectedEntry();
    switch (message.GetCode()) {
        case kCmdExportBinary:
            return query ? selected != nullptr : ExportWithDialog(Format::kBinary);
        case kCmdExportText:
            return query ? selected != nullptr : ExportWithDialog(Format::kText);
        case kCmdExportXml:
            return query ? selected != nullptr : ExportWithDialog(Format::kXml);
        case kCmdImportBinary:
        case kCmdImportText:
        case kCmdImportXml:
            return query ? selected && CanEdit() : ImportWithDialog();
        case kMsgLoadAtStart:
            if (!query) LoadThesaurus();
            return true;
        case kMsgEndTitleEdit:
            if (!query) (void)SaveLocal();
            return true;
        case kCmdSaveThesaurus:
            if (query) return CanSave();
            (void)MsgSave();
            return true;
        case kMsgReload:
            if (!query) (void)ReloadThesaurus();
            return true;
        default:
            return false;
    }
}

// ---- The shared-file lock ----

bool QVThesaurus2::LockSharedFile() {
    // The lock is for the tree the load brings, never a half one.
    (void)FinishLoad();
    UnlockSharedFile();
    const QString shared = GetSharedFile();
    if (shared.isEmpty()) return false;
    QVThesaurusLock::Holder other;
    auto ask = [](const QVThesaurusLock::Holder& holder) {
        const QString text = WithPlaceholder(
            "$$$/QVThesaurus2/Lock_Left=The shared thesaurus is marked as being edited by %s, "
            "but that session may have ended without releasing it. Take over the editing? Only "
            "do so when you are sure nobody else is editing it.",
            holder.Describe());
        return NimbAlert::Ask(text) == NimbAlert::kAnswerYes;
    };
    const NimbErr err = iLock->Acquire(shared, ask, other);
    if (err == kErrFileBusy) {
        NimbAlert::Caution(WithPlaceholder(
            "$$$/QVThesaurus2/Lock_Held=The shared thesaurus is being edited by %s. You can "
            "browse and apply terms; editing stays off until it is released.",
            other.Describe()));
    } else if (err != kNoErr && err != kErrUserCancelled) {
        NimbAlert::Caution(WithPlaceholder("$$$/QVThesaurus2_Could_Not_Lock_Thesaurus_File=Could "
                                           "not lock thesaurus file \"%s\"",
                                           shared) +
                           QLatin1Char(' ') + ErrorCodeText(err));
    }
    // The shared file may have been saved elsewhere while the lock was not ours.
    if (err == kNoErr) (void)TakeInSharedChanges();
    UpdateEditEnabling();
    return err == kNoErr;
}

void QVThesaurus2::UnlockSharedFile() {
    if (iLock) iLock->Release();
}

void QVThesaurus2::OpenEditArea() {
    AddSearchPanel();
    if (QVAppGlobals::GetInstance()->GetUseThesaurusFolder() && !IsLockHeld()) {
        // Taken once the load has ended; the start of the program does not wait.
        if (IsLoading())
            iLockAfterLoad = true;
        else
            (void)LockSharedFile();
    }
    UpdateEditEnabling();
}

void QVThesaurus2::CloseEditArea() {
    iLockAfterLoad = false;
    const NimbErr saved = SaveLocal();
    if (IsLockHeld()) {
        if (saved == kNoErr) {
            if (const NimbErr err = SaveShared(); err != kNoErr)
                WarnSaveFailed(GetSharedFile(false), err);
        }
        UnlockSharedFile();
    }
    UpdateEditEnabling();
}
