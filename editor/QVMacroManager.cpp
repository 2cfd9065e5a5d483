/*
 * Keeps the list of macro files and the delimiter, loads the macros they define and expands a key
 * standing between two delimiters at the caret. The list and delimiter live in a settings file; a
 * change made in the window goes into iFiles or iDelimiter first, then WriteSettings saves both
 * and ReadSettings loads everything back. LoadMacroFiles fills iMacros, which TryExpand looks up,
 * and collects problems in a LoadReport that ShowReport tells afterwards. The window is built when
 * first shown, so code that touches its controls has to cope with null pointers.
 */
#include "editor/QVMacroManager.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUrl>
#include <algorithm>
#include <span>

#include "assets/QVHFSFilterPrefs.h"
#include "editor/QVCaptionEdit.h"
#include "editor/QVMacroFile.h"
#include "editor/QVMacroSettings.h"
#include "foundation/QVPathUtils.h"
#include "foundation/QVSafeRewrite.h"
#include "foundation/QVShell.h"
#include "foundation/QVTextEncoding.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbFileDialog.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbSaveFailureText.h"
#include "nimb/gui/NimbButton.h"
#include "nimb/gui/NimbListBox.h"
#include "nimb/gui/NimbMenu.h"
#include "nimb/gui/NimbTextField.h"
#include "nimb/gui/NimbTextView.h"
#include "nimb/gui/NimbWindow.h"
#include "shell/QVAppServices.h"

NIMB_DEFINE_CLASS(QVMacroManager, NimbModule)

namespace {

// Set at the end of a successful Start and cleared in FreeMembers or the destructor, and then only
// by the instance it points to.
QVMacroManager* gInstance = nullptr;

// Empty means no override: GetSettingsFolder then asks the application's services.
NimbWString& FolderOverride() {
    static NimbWString folder;
    return folder;
}

constexpr uint32_t kCmdAddFile = QVHFSFilterPrefs::kCmdAdd;
// The list's identifier in the window; the other controls carry their commands'.
constexpr uint32_t kListIdentifier = FourCC("MLst");

// The module is made in every run, also where no widget can exist (command
// line checks, tests of other parts): its window is then never built.
bool HaveWidgets() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }
constexpr char kPlainText[] = "text/plain";

std::span<const uint8_t> AsSpan(const QByteArray& bytes) {
    return {reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())};
}

// The whole file is replaced; a save whose folder flush went unconfirmed is
// a save all the same.
NimbErr Replace(const NimbWString& path, const QByteArray& bytes, const char* tempSuffix) {
    const NimbErr err =
        QVSafeRewrite::ReplaceWhole(path, AsSpan(bytes), "QVTempMacros", tempSuffix);
    return err == kErrSavedNotConfirmed ? kNoErr : err;
}

void ReportWriteFailure(NimbErr err, const NimbWString& path) {
    const NimbFile file(path);
    (void)ReportSaveFailure(err, &file, {});
}

// A name is taken when anything stands there, a link to nothing included:
// the sample file must never be written through someone's link.
bool IsTaken(const NimbWString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The macro file's text shown for editing: line ends as the text window has them.
NimbWString WithNewlines(const NimbWString& text) {
    // CR LF has to go first: replacing single CRs before it would turn one CR LF into two line
    // ends.
    NimbWString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

NimbWString DuplicateText(const QVMacroFile::Macro& macro, const NimbWString& storedPath) {
    return NimbLocalizer::Localize("$$$/QVMacroManager/Key=Key") + QStringLiteral(": ") +
           macro.key + QStringLiteral(", ") +
           NimbLocalizer::Localize("$$$/QVMacroManager/File=File") + QStringLiteral(": ") +
           storedPath + QStringLiteral(", ") +
           NimbLocalizer::Localize("$$$/QVMacroManager/Line=Line") + QStringLiteral(": ") +
           QString::number(macro.line);
}

}  // namespace

QVMacroManager::QVMacroManager() = default;

QVMacroManager::~QVMacroManager() {
    FreeMembersOnce();
    if (gInstance == this) gInstance = nullptr;
}

QVMacroManager* QVMacroManager::GetInstance() { return gInstance; }

void QVMacroManager::SetSettingsFolder(const NimbWString& path) { FolderOverride() = path; }

NimbWString QVMacroManager::GetSettingsFolder() {
    if (!FolderOverride().isEmpty()) return FolderOverride();
    QVAppServices* services = QVAppServices::Get();
    return services ? services->GetSettingsFolderPath() : NimbWString();
}

// ---- life cycle ----

void QVMacroManager::InitDefaults() {
    iSelectedFile = -1;
    iDelimiter = kDefaultDelimiter;
}

NimbErr QVMacroManager::Init() {
    const NimbErr err = NimbModule::Init();
    InitDefaults();
    return err;
}

NimbErr QVMacroManager::FinishCreate() {
    const NimbErr err = NimbModule::FinishCreate();
    InitDefaults();
    return err;
}

NimbErr QVMacroManager::Start() {
    const NimbErr err = NimbModule::Start();
    // A failed base start leaves no menu entry and no instance behind.
    if (err != kNoErr) return err;
    AddToWindowMenu();
    ReadSettings();
    // Comes last, so GetInstance answers null until the settings and macro files have been read.
    gInstance = this;
    return kNoErr;
}

void QVMacroManager::FreeMembers() {
    if (gInstance == this) gInstance = nullptr;
    RemoveFromWindowMenu();
    iMacros.RemoveAll();
    iFiles.clear();
    // The controls belong to the window and the window to its module, so the pointers are dropped
    // before the module is disposed of; a message arriving meanwhile finds null instead of a dead
    // control.
    iListBox = nullptr;
    iAddButton = nullptr;
    iRemoveButton = nullptr;
    iEditButton = nullptr;
    iDelimiterField = nullptr;
    iWindow = nullptr;
    if (iWindowModule) iWindowModule->Dispose();
    iWindowModule = nullptr;
    NimbModule::FreeMembers();
}

bool QVMacroManager::BuildWindow() {
    // The window is built once and kept until FreeMembers; later calls end here.
    if (iWindow) return true;
    if (!HaveWidgets()) return false;
    NimbPtr<NimbModule> module = NimbModule::Create(kWindowModuleName, kModuleCode);
    NimbWindow* window = module ? module->GetRootAs<NimbWindow>() : nullptr;
    if (!window) return false;
    // From here on the module is held by a plain pointer, and FreeMembers disposes of it. Until
    // this line the smart pointer frees it when no window is found.
    iWindowModule = module.release();
    iWindow = window;
    // The window's controls send their commands up to the module.
    iWindow->SetNextHandler(this);
    // A control the window lacks, or one of another type, leaves its pointer null; the methods
    // using these pointers test for that.
    iListBox = dynamic_cast<NimbListBox*>(iWindow->FindSubview(kListIdentifier));
    iAddButton = dynamic_cast<NimbButton*>(iWindow->FindSubview(kCmdAddFile));
    iRemoveButton = dynamic_cast<NimbButton*>(iWindow->FindSubview(kCmdRemoveFile));
    iEditButton = dynamic_cast<NimbButton*>(iWindow->FindSubview(kCmdEditFile));
    iDelimiterField = dynamic_cast<NimbTextField*>(iWindow->FindSubview(kCmdDelimiter));
    return true;
}

void QVMacroManager::AddToWindowMenu() {
    NimbMenu::AddWindowEntry(NimbLocalizer::Localize("$$$/QVMacroManager/Menu/Macros=Macros"),
                             kCmdShowWindow, this, iMenuItem, iMenuSeparator);
}

void QVMacroManager::RemoveFromWindowMenu() {
    NimbMenu::RemoveWindowEntry(iMenuItem, iMenuSeparator);
}

// ---- commands ----

bool QVMacroManager::HandleMessage(NimbMessage& message) {
    switch (message.GetCode()) {
        case NimbListBox::kMsgCountItems:
            if (iListBox) iListBox->SetRowCount(CountFiles());
            return true;
        case NimbListBox::kMsgFillItem:
            FillListItem(message);
            return true;
        case NimbListBox::kCmdSelect:
            if (!message.IsEnableQuery()) ListSelectionChanged();
            return true;
        case kCmdAddFile:
            return AddMacroFile(message);
        case kCmdRemoveFile:
            return RemoveMacroFile(message);
        case kCmdEditFile:
            return EditMacroFile(message);
        case kCmdRereadAll:
            return RereadAll(message);
        case kCmdDelimiter:
            return DelimiterChanged(message);
        case kCmdShowWindow:
            return HandleShowWindow(message);
        default:
            return NimbModule::HandleMessage(message);
    }
}

bool QVMacroManager::HandleShowWindow(NimbMessage& message) {
    // Without widgets the menu command is disabled, as ShowWindow could build nothing.
    if (message.IsEnableQuery()) return HaveWidgets();
    ShowWindow();
    return true;
}

void QVMacroManager::ShowWindow() {
    if (!BuildWindow()) return;
    RefreshList();
    ShowDelimiter();
    iWindow->Show();
    iWindow->BringToFront();
}

bool QVMacroManager::ChooseMacroFile(NimbWString& outStoredPath) {
    const NimbPtr<NimbFile> file = NimbFileDialog::ChooseOpenFile(
        NimbLocalizer::Localize("$$$/QVMacroManager/Choose Macro File=Choose Macro File"),
        GetSettingsFolder());
    if (!file) return false;
    // The stored form is what gets checked, since that is what goes into the settings file. It is
    // filled in even when the answer is false, so callers may use it only after true.
    outStoredPath = StoredPathFor(file->GetPath());
    if (QVMacroSettings::IsStorablePath(outStoredPath)) return true;
    NimbAlert::Caution(NimbLocalizer::Localize(
        "$$$/QVMacroManager/PathRefused=The name of this file holds control characters. Rename "
        "the file to use it as a macro file."));
    return false;
}

bool QVMacroManager::AddMacroFile(NimbMessage& message) {
    if (message.IsEnableQuery()) return true;
    NimbWString stored;
    if (!ChooseMacroFile(stored)) return true;
    if (iFiles.size() >= QVMacroSettings::kMaxFiles) {
        NimbAlert::Caution(
            NimbLocalizer::Localize("$$$/QVMacroManager/TooManyFiles=No more macro files can be "
                                    "listed. Remove one first."));
        return true;
    }
    iFiles.push_back(stored);
    // The new row is selected before WriteSettings, because that reads the list back and
    // RefreshList then restores the selection from iSelectedFile.
    RefreshList();
    SelectRow(CountFiles() - 1);
    WriteSettings();
    return true;
}

bool QVMacroManager::RemoveMacroFile(NimbMessage& message) {
    // One test serves both uses: it answers the enable query and guards the index into iFiles
    // below.
    const bool selected = iSelectedFile >= 0 && iSelectedFile < CountFiles();
    if (message.IsEnableQuery() || !selected) return selected;
    iFiles.erase(iFiles.begin() + iSelectedFile);
    // Taken before RefreshList, which resets a selection past the end. Of three files, removing
    // row 2 selects row 1; removing row 0 selects the file that moved up to 0; removing the last
    // one left gives -1, no selection.
    const int32_t before = std::max(iSelectedFile - 1, 0);
    RefreshList();
    SelectRow(before < CountFiles() ? before : -1);
    WriteSettings();
    return true;
}

bool QVMacroManager::EditMacroFile(NimbMessage& message) {
    const bool selected = iSelectedFile >= 0 && iSelectedFile < CountFiles();
    if (message.IsEnableQuery() || !selected) return selected;
    const NimbWString path = ResolveStoredPath(GetSelectedFilePath());
    // A listed file that is missing here is passed over in silence, as LoadMacroFiles does.
    if (path.isEmpty() || !QFileInfo::exists(path)) return true;
    // A link is judged, and opened, as what it points to.
    const QFileInfo target(QFileInfo(path).canonicalFilePath());
    QByteArray bytes;
    // The read also tests the file: something that is no regular file, or is over the size cap,
    // ends here with a message. The bytes then serve the type check and the program's own window.
    const NimbErr err =
        QVMacroFile::ReadBytes(target.filePath(), bytes, QVMacroFile::kMaxFileBytes);
    if (err != kNoErr) {
        NimbAlert::Caution(
            FailureListText(NimbLocalizer::Localize(
                                "$$$/QVMacroManager/CannotEdit=This macro file cannot be opened:"),
                            {FailedItemText(target.filePath(), err)}));
        return true;
    }
    // Only plain text goes to the desktop: whatever it would do with a script
    // or a program (run it, for one) must never happen from here. The name
    // and the content must both say text.
    const QMimeDatabase types;
    // Empty content has no text type to find, so it is accepted as text outright; a new macro file
    // can thus be filled in.
    const bool isText =
        bytes.isEmpty() || types.mimeTypeForData(bytes).inherits(QLatin1String(kPlainText));
    // Stricter than isText, which also accepts types derived from plain text, such as many
    // scripts. Those have isText true and plainText false, so they can be edited in the program's
    // own window but are not handed to the desktop.
    const bool plainText = isText && !target.isExecutable() &&
                           types.mimeTypeForFileNameAndData(target.filePath(), bytes).name() ==
                               QLatin1String(kPlainText);
    if (plainText && QVShell::Get().OpenUrl(QUrl::fromLocalFile(target.filePath()))) return true;
    // Reached as well when the desktop could not open a plain text file.
    EditInOwnWindow(target.filePath(), bytes, isText);
    return true;
}

void QVMacroManager::EditInOwnWindow(const NimbWString& path, const QByteArray& bytes,
                                     bool isText) {
    NimbPtr<NimbModule> module =
        NimbModule::Create(QVCaptionEdit::kModuleName, QVCaptionEdit::kModuleCode);
    auto* edit = module ? dynamic_cast<QVCaptionEdit*>(module.get()) : nullptr;
    if (!edit) return;
    // Content is kept until the save, as its flags tell Encode which encoding and byte-order mark
    // to write back.
    QVMacroFile::Content content = QVMacroFile::Decode(bytes);
    const NimbWString shown = WithNewlines(content.text);
    edit->SetText(shown);
    edit->SetTitle(GetNameFromPath(path));
    // Something that is no text is shown, never written back.
    if (!isText && edit->GetTextView()) edit->GetTextView()->SetReadOnly(true);
    if (edit->RunModal() != NimbWindow::kResultOK || !isText) return;
    // Both texts are compared in the same newline form, so a difference in line ends alone does
    // not count as an edit.
    const NimbWString edited = WithNewlines(edit->GetText());
    // The window goes before any failure is reported. `edit` points into the module, so its text
    // had to be taken first and it must not be used after this.
    module.reset();
    if (edited == shown) return;
    // One CR LF anywhere in the old text makes the saved file use CR LF throughout; otherwise it
    // gets LF, also where it had single CRs. ParseLines accepts either.
    content.text = content.text.contains(QLatin1String("\r\n")) ? ToCRLF(edited) : edited;
    const NimbErr err = Replace(path, QVMacroFile::Encode(content), ".txt");
    if (err != kNoErr) {
        ReportWriteFailure(err, path);
        return;
    }
    // Loads the macros again so that the edit takes effect at once.
    ReadSettings();
}

bool QVMacroManager::DelimiterChanged(NimbMessage& message) {
    if (message.IsEnableQuery()) return true;
    const NimbWString text = iDelimiterField ? iDelimiterField->GetText() : NimbWString();
    // Only the first character counts, and an emptied field means the default delimiter.
    const QChar delimiter = text.isEmpty() ? kDefaultDelimiter : text.at(0);
    if (!QVMacroSettings::IsStorableDelimiter(delimiter)) {
        NimbAlert::Caution(NimbLocalizer::Localize(
            "$$$/QVMacroManager/DelimiterRefused=The delimiter must be a character you can type "
            "in a field. TAB, line ends and other control characters cannot be used."));
        ShowDelimiter();
        return true;
    }
    // Nothing to save, but the field may hold more than the delimiter: with "#" in force, a typed
    // "#x" is put back to "#".
    if (delimiter == iDelimiter) {
        ShowDelimiter();
        return true;
    }
    iDelimiter = delimiter;
    WriteSettings();
    return true;
}

bool QVMacroManager::RereadAll(NimbMessage& message) {
    if (message.IsEnableQuery()) return true;
    ReadSettings();
    return true;
}

// ---- the list ----

NimbWString QVMacroManager::GetFilePath(int32_t index) const {
    // Answers the path as stored, which may be relative; ResolveStoredPath makes it usable for
    // opening. An index out of range gives an empty string.
    return index >= 0 && index < CountFiles() ? iFiles[size_t(index)] : NimbWString();
}

void QVMacroManager::FillListItem(NimbMessage& message) {
    const int32_t* row = message.GetPayload<int32_t>();
    if (iListBox && row) iListBox->SetCellText(*row, 0, GetFilePath(*row));
}

void QVMacroManager::ListSelectionChanged() {
    // Without a list box nothing is selected. The row is checked against iFiles too, since the
    // list box may still show rows from before a change.
    iSelectedFile = iListBox ? iListBox->GetSelectedRow() : -1;
    if (iSelectedFile >= CountFiles()) iSelectedFile = -1;
    UpdateButtons();
}

void QVMacroManager::RefreshList() {
    // iFiles may have become shorter since the row was selected; an index past its end must not
    // reach the list box or the buttons.
    if (iSelectedFile >= CountFiles()) iSelectedFile = -1;
    if (iListBox) {
        iListBox->Reload();
        iListBox->SetValue(iSelectedFile);
    }
    UpdateButtons();
}

void QVMacroManager::SelectRow(int32_t row) {
    // Any row outside the list, -1 included, clears the selection.
    iSelectedFile = row >= 0 && row < CountFiles() ? row : -1;
    if (iListBox) iListBox->SetValue(iSelectedFile);
    UpdateButtons();
}

void QVMacroManager::UpdateButtons() {
    const bool selected = iSelectedFile >= 0;
    if (iRemoveButton) iRemoveButton->SetEnabled(selected);
    if (iEditButton) iEditButton->SetEnabled(selected);
}

void QVMacroManager::ShowDelimiter() {
    if (iDelimiterField && iDelimiterField->GetText() != NimbWString(iDelimiter))
        iDelimiterField->SetText(NimbWString(iDelimiter));
}

// ---- settings and macro files ----

NimbWString QVMacroManager::GetSettingsFile() const {
    const NimbWString folder = GetSettingsFolder();
    if (folder.isEmpty()) return {};
    return QDir(folder).filePath(
        NimbLocalizer::Localize("$$$/QVMacroManager/Macros.xml=Macros.xml"));
}

// Turns a path from the list into one that can be opened. An empty answer means there is none: the
// entry is empty, no settings folder is known, or ResolveRelativePath turned the path down.
// Callers test for that.
NimbWString QVMacroManager::ResolveStoredPath(const NimbWString& stored) const {
    if (QDir::isAbsolutePath(stored)) return QDir::cleanPath(stored);
    // A relative path means the settings folder, never the working folder.
    const NimbWString folder = GetSettingsFolder();
    NimbWString resolved;
    if (stored.isEmpty() || folder.isEmpty() || !ResolveRelativePath(folder, stored, resolved))
        return {};
    return QDir::cleanPath(resolved);
}

// The counterpart of ResolveStoredPath. A file inside the settings folder is stored relative to
// it, so the entry still holds when the folder is moved: with the folder /s, /s/desk/a.txt becomes
// desk/a.txt, while /t/a.txt stays absolute.
NimbWString QVMacroManager::StoredPathFor(const NimbWString& path) const {
    const NimbWString clean = QDir::cleanPath(path);
    const NimbWString folder = QDir::cleanPath(GetSettingsFolder());
    NimbWString relative;
    if (!folder.isEmpty() && IsPathInsideFolder(folder, clean) &&
        MakeRelativePath(folder, clean, relative) && !relative.isEmpty())
        return relative;
    return clean;
}

void QVMacroManager::ClearFiles() { iFiles.clear(); }

void QVMacroManager::ReadSettings() {
    ClearFiles();
    LoadReport report;
    const NimbWString path = GetSettingsFile();
    if (!path.isEmpty()) {
        // CreateDefaults ends in WriteSettings, which comes back here to load what it wrote; hence
        // the return below. The flag keeps that inner call from making the defaults a second time.
        if (!IsTaken(path) && !iMakingDefaults) {
            CreateDefaults();
            return;
        }
        QByteArray bytes;
        // When the read fails, the file list stays empty and the delimiter keeps its value. A file
        // that vanished after the test above is not reported; other failures are.
        const NimbErr err = QVMacroFile::ReadBytes(path, bytes, QVMacroSettings::kMaxFileBytes);
        if (err == kNoErr)
            ParseSettings(bytes);
        else if (err != kErrFileNotFound)
            report.unreadable << FailedItemText(path, err);
    }
    LoadMacroFiles(report);
    ShowReport(report);
}

void QVMacroManager::ParseSettings(const QByteArray& bytes) {
    QVMacroSettings::Contents contents = QVMacroSettings::Parse(bytes);
    iDelimiter = contents.delimiter;
    iFiles = std::move(contents.files);
}

void QVMacroManager::WriteSettings() {
    const NimbWString path = GetSettingsFile();
    // Stands when there is no settings folder or it cannot be made; the write is then not tried.
    NimbErr err = kErrFileNotFound;
    if (!path.isEmpty() && QDir().mkpath(GetSettingsFolder()))
        err = Replace(path, QVMacroSettings::Build({iDelimiter, iFiles}), ".xml");
    if (err == kNoErr) {
        // Every change reads all macro files again.
        ReadSettings();
        return;
    }
    if (!path.isEmpty()) ReportWriteFailure(err, path);
    // What the user just did still holds for this session.
    LoadReport report;
    // Loads from the list in memory. ReadSettings would clear that list and bring back the old one
    // from the file, undoing the change.
    LoadMacroFiles(report);
    ShowReport(report);
}

void QVMacroManager::CreateDefaults() {
    const NimbWString folder = GetSettingsFolder();
    if (folder.isEmpty() || !QDir().mkpath(folder)) return;
    iMakingDefaults = true;
    const NimbWString name =
        NimbLocalizer::Localize("$$$/QVMacroManager/SampleMacroFileName=macroFile.txt");
    const QDir dir(folder);
    NimbWString path = dir.filePath(name);
    // Tries macroFile.txt, then 1_macroFile.txt up to 100_macroFile.txt, and stops at the first
    // free name. If the last is taken too, no sample is written and the file standing there is
    // listed as it is.
    for (int i = 1; i <= 100 && IsTaken(path); ++i)
        path = dir.filePath(QString::number(i) + QLatin1Char('_') + name);
    bool listed = true;
    if (!IsTaken(path)) {
        // Two macro lines in the form ParseLines reads, for instance "HH", TAB, "Hamburg", CR LF.
        const NimbWString sample =
            NimbLocalizer::Localize("$$$/QVMacroManager/QV=QV") + QLatin1Char('\t') +
            NimbLocalizer::Localize("$$$/QVMacroManager/Quorvel=Quorvel") + QStringLiteral("\r\n") +
            NimbLocalizer::Localize("$$$/QVMacroManager/HH=HH") + QLatin1Char('\t') +
            NimbLocalizer::Localize("$$$/QVMacroManager/Hamburg=Hamburg") + QStringLiteral("\r\n");
        const NimbErr err = Replace(path, sample.toUtf8(), ".txt");
        if (err != kNoErr) {
            ReportWriteFailure(err, path);
            listed = false;
        }
    }
    // Settings are written even when the sample could not be: the list is then empty, but the
    // settings file exists, so the next ReadSettings does not try the defaults again.
    if (listed) iFiles.push_back(StoredPathFor(path));
    WriteSettings();
    iMakingDefaults = false;
}

void QVMacroManager::LoadMacroFiles(LoadReport& report) {
    iMacros.RemoveAll();
    // Bytes still allowed for the files together. With 1 MiB left, a 2 MiB file is reported as too
    // large and takes nothing off the room, so a smaller file after it can still be read.
    int64_t room = kMaxTotalBytes;
    for (const NimbWString& stored : iFiles) {
        const NimbWString path = ResolveStoredPath(stored);
        // A file that is not there is skipped without a word: lists are
        // shared, and not every desk has every file.
        if (path.isEmpty() || !IsTaken(path)) continue;
        QByteArray bytes;
        const NimbErr err =
            QVMacroFile::ReadBytes(path, bytes, std::min(QVMacroFile::kMaxFileBytes, room));
        if (err != kNoErr) {
            report.unreadable << FailedItemText(stored, err);
            continue;
        }
        room -= bytes.size();
        for (const QVMacroFile::Macro& macro :
             QVMacroFile::ParseLines(QVMacroFile::Decode(bytes).text)) {
            // Tested before Set, which would make the key known. A key repeated within one file is
            // reported too; the message names the later line, the one that takes effect.
            if (iMacros.HasKey(macro.key)) report.duplicates << DuplicateText(macro, stored);
            // The later line wins.
            iMacros.Set(macro.key, macro.expansion);
        }
    }
    // Brings an open window in line with what was loaded; without a window both calls leave the
    // missing controls alone.
    ShowDelimiter();
    RefreshList();
}

void QVMacroManager::ShowReport(const LoadReport& report) {
    // Both boxes wait until loading is over, so one load shows at most two, however many files or
    // keys are concerned.
    if (!report.duplicates.isEmpty())
        NimbAlert::Note(
            FailureListText(NimbLocalizer::Localize("$$$/QVMacroManager/Double Macro=Double Macro"),
                            report.duplicates));
    if (!report.unreadable.isEmpty())
        NimbAlert::Caution(FailureListText(
            NimbLocalizer::Localize(
                "$$$/QVMacroManager/Unreadable=These macro files could not be read:"),
            report.unreadable));
}

// ---- expansion ----

bool QVMacroManager::LookupMacro(const NimbWString& key, NimbWString& outExpansion) const {
    return iMacros.Lookup(key, outExpansion);
}

bool QVMacroManager::TryExpand(NimbWString& text, qsizetype& selStart, qsizetype& selEnd) const {
    // Needs a bare caret with at least two characters before it. On false, neither the text nor
    // the selection has changed.
    if (selStart != selEnd || selStart < 2 || selStart > text.size()) return false;
    // First case, the closing delimiter was just typed: in "x #HH#" with the caret at 6, close is
    // 5 and open 2. A caret right behind an opening delimiter is treated the same way, so that
    // delimiter counts as the closing one.
    qsizetype close = selStart - 1;
    qsizetype shift = 0;
    if (text.at(close) != iDelimiter) {
        // The caret stands inside a key, or before its closing delimiter.
        close = text.indexOf(iDelimiter, selStart);
        if (close < 0) return false;
        // How far the caret must move to stand behind the closing delimiter: in "#HH#" with the
        // caret at 2, close is 3 and shift 2.
        shift = close - selStart + 1;
    }
    // The search starts before the closing delimiter so as not to find it again. The test keeps a
    // start of -1 away from lastIndexOf, which would take it as the end of the text.
    const qsizetype open = close > 0 ? text.lastIndexOf(iDelimiter, close - 1) : -1;
    if (open < 0) return false;
    const NimbWString key = text.mid(open + 1, close - open - 1);
    NimbWString expansion;
    // Two delimiters side by side give an empty key and expand to nothing.
    if (key.isEmpty() || !LookupMacro(key, expansion)) return false;
    text = text.left(open) + expansion + text.mid(close + 1);
    // The caret ends behind the expansion; the 2 stands for the delimiters removed. "x #HH#" with
    // the caret at 6 becomes "x Hamburg" with 6 + 0 + 7 - 2 - 2 = 9; "#HH#" with the caret at 2
    // gives 2 + 2 + 7 - 2 - 2 = 7.
    selStart += shift + expansion.size() - key.size() - 2;
    selEnd = selStart;
    return true;
}
