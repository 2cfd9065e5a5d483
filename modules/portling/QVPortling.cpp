/*
 * Puts an import and an export command into the host's menu and runs them on the pictures in
 * front. Start moves the items of the module's own menu into the host's submenu with this module
 * as their target, HandleMessage receives them, and FreeMembers takes them out again. Both
 * commands first have the structure editor settle columns, separators and encoding, then settle on
 * a file. The import decodes that file and feeds it to QVBatchParser, whose records go to
 * QVBatchImport; the report collected there becomes the closing message. The export gathers its
 * bytes in QVBatchExport and writes the file only after the last picture.
 */
#include "modules/portling/QVPortling.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>

#include "foundation/QVSaveBatch.h"
#include "modules/portling/QVBatchExport.h"
#include "modules/portling/QVBatchParser.h"
#include "modules/portling/QVStructureEditor.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFileDialog.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbObjStream.h"
#include "nimb/NimbObjectResources.h"
#include "nimb/NimbSaveFailureText.h"
#include "nimb/gui/FQProgressMgr.h"
#include "nimb/gui/NimbMenuItem.h"
#include "nimb/gui/NimbWindow.h"
#include "plugin/QVPluginHost.h"

NIMB_DEFINE_CLASS(QVPortling, NimbModule)

namespace {

// The progress window lets the user stop a run every few seconds.
constexpr int16_t kProgressEventSeconds = 3;

// The literal carries a key and, after the equals sign, the default words:
// "$$$/IPTCValues.txt=IPTCValues.txt" shows as IPTCValues.txt when no table has the key.
NimbWString Text(const char* text) { return NimbLocalizer::Localize(text); }

NimbWString FileNameOf(const NimbWString& path) { return NimbFile(path).GetName(); }

// A titled list of the report, or nothing for an empty list.
void AppendList(NimbWString& text, const NimbWString& heading, const QStringList& items) {
    if (items.isEmpty()) return;
    text += QStringLiteral("\n\n") + FailureListText(heading, items);
}

}  // namespace

QVPortling::QVPortling() = default;

// Here the object is still a QVPortling, so a virtual call can reach this class's FreeMembers;
// from the base class's destructor it no longer could.
QVPortling::~QVPortling() { FreeMembersOnce(); }

NimbErr QVPortling::InitFromStream(NimbObjStream& stream) {
    NimbErr err = NimbModule::InitFromStream(stream);
    // Members are read in the order they lie in the stream, the base class's first. The menu is
    // read only if it comes next by name; without it iMenuEnglish stays null and Start adds no
    // items.
    if (err == kNoErr && stream.NextMemberName() == "iMenuEnglish")
        err = stream.ReadObjectAs<NimbMenu>("iMenuEnglish", iMenuEnglish);
    // The reference may be missing. Import and export then answer kErrParam before they do
    // anything.
    if (err == kNoErr) err = stream.ReadOptionalReferenceAs("iStructureEditor", iStructureEditor);
    return err;
}

void QVPortling::FreeMembers() {
    // Items in the application's menu must not lead to a freed module.
    RemoveMenuItems();
    iMenuEnglish.reset();
    iStructureEditor = nullptr;
    NimbModule::FreeMembers();
}

void QVPortling::RemoveMenuItems() {
    if (!iHostMenu) return;
    // From the last item to the first, as deleting one moves the later ones down: going upwards
    // would skip the item after each deleted one.
    for (int32_t i = iHostMenu->CountItems() - 1; i >= 0; --i) {
        NimbMenuItem* item = iHostMenu->GetItem(i);
        // A separator we put before our items goes with them.
        if (item && (item->GetTarget() == this || item == iHostSeparator)) iHostMenu->DeleteItem(i);
    }
    // Clearing both pointers makes a second call return at once and keeps no pointer to the
    // deleted separator.
    iHostMenu = nullptr;
    iHostSeparator = nullptr;
}

NimbErr QVPortling::Start() {
    const NimbErr err = NimbModule::Start();
    if (err != kNoErr) return err;
    if (iStructureEditor) iStructureEditor->SetUp();
    QVPluginHost* host = QVPluginHost::Get();
    NimbMenu* submenu = host ? host->GetPortlingMenu() : nullptr;
    if (submenu && iMenuEnglish) {
        // The separator is added only below items that are already there, so the submenu never
        // starts with one of ours. It is remembered because it has no target by which
        // RemoveMenuItems could know it.
        if (submenu->CountItems() > 0) iHostSeparator = submenu->AppendItem(QStringLiteral("-"), 0);
        // Taking item 0 each time keeps the order of the items and ends the loop when the menu is
        // empty. The target must be this module: it is also the mark by which RemoveMenuItems
        // finds the items later.
        while (iMenuEnglish->CountItems() > 0) {
            NimbPtr<NimbMenuItem> item = iMenuEnglish->RemoveItem(0);
            item->SetTarget(this);
            submenu->AppendItem(std::move(item));
        }
        // Set only once items may have been moved; while it is null, RemoveMenuItems has nothing
        // to do.
        iHostMenu = submenu;
    }
    if (host) host->KeepPortlingModule(this);
    return kNoErr;
}

bool QVPortling::HandleMessage(NimbMessage& message) {
    switch (message.GetCode()) {
        case kCmdImport:
            return HandleImport(message);
        case kCmdExport:
            return HandleExport(message);
        default:
            return NimbModule::HandleMessage(message);
    }
}

// Looks up the front pictures anew on each call and may answer null. The pointer is not retained
// here; a caller that keeps it through a dialog or a long run has to do that, as both command
// handlers do.
QVAssetHandler* QVPortling::CurrentHandler() const {
    const QVPluginHost* host = QVPluginHost::Get();
    return host ? host->GetFrontPictures() : nullptr;
}

bool QVPortling::IsCommandEnabled() const {
    const NimbApplication* app = NimbApplication::GetApplication();
    if (app && app->GetState() == NimbApplication::kStateCommandsDisabled) return false;
    return CurrentHandler() != nullptr;
}

// ---- import ----

bool QVPortling::HandleImport(NimbMessage& message) {
    // The same message also asks whether the menu item is enabled. That must be answered before
    // any dialog opens or any picture is touched.
    if (message.IsEnableQuery()) return IsCommandEnabled();
    QVAssetHandler* handler = CurrentHandler();
    if (!handler) return true;
    // Dialogs and the progress window run before the work is done, and the gallery or editor could
    // close meanwhile. Our own reference keeps the handler until the Release below.
    handler->Retain();
    QVBatchImport::Report report;
    NimbWString reason;
    const NimbErr err = ImportWithStructure(handler, true, {}, report, reason);
    (void)handler->Release();
    // A run stopped after some records has already changed pictures, so it gets its report like a
    // finished one. A cancel before the first record matches neither branch and ends without a
    // message.
    if (err == kNoErr || (err == kErrUserCancelled && report.recordsRead > 0)) {
        const NimbWString text = ImportReportText(report, err == kErrUserCancelled);
        // Shortened texts and pictures open in editors are listed in the report but do not count
        // against completeness: their values did go in.
        const bool complete = report.notUpdated.isEmpty() && report.valuesLeftOut.isEmpty() &&
                              report.notFound.isEmpty() && report.ambiguous.isEmpty();
        if (complete)
            NimbAlert::Note(text);
        else
            NimbAlert::Caution(text);
        if (report.unconfirmed) ReportSaveUnconfirmed(nullptr);
    } else if (err != kErrUserCancelled) {
        NimbAlert::Stop(reason.isEmpty() ? ErrorCodeText(err) : reason);
    }
    return true;
}

// Answers kNoErr even when single pictures failed; those stand in outReport. An empty batchPath
// asks the user for the file. outReason is filled for a faulty structure or an unreadable file,
// but stays empty for a failed dialog, where HandleImport falls back to the text of the error
// code.
NimbErr QVPortling::ImportWithStructure(QVAssetHandler* handler, bool showDialog,
                                        const NimbWString& batchPath,
                                        QVBatchImport::Report& outReport, NimbWString& outReason) {
    outReport = {};
    outReason.clear();
    if (!iStructureEditor || !handler) return kErrParam;
    if (QVPluginHost* host = QVPluginHost::Get()) host->LoadFieldDefinitions();
    // One editor window serves both directions, so its title is set anew before each use.
    if (NimbWindow* window = iStructureEditor->GetWindow())
        window->SetTitle(
            Text("$$$/File Structure (for reading IPTC)=File Structure (for reading IPTC)"));
    if (showDialog) {
        const NimbErr err = iStructureEditor->RunDialog(true);
        if (err != kNoErr) return err;
    } else {
        // Without the dialog, the stored structure.
        iStructureEditor->ReadPrefs();
    }
    const QVPortlingStructure structure = iStructureEditor->GetStructure();
    // The answer is the problem in words; an empty text means the structure can be used.
    outReason = QVStructureEditor::CheckStructure(structure);
    if (!outReason.isEmpty()) return kErrParam;
    const NimbWString path = batchPath.isEmpty() ? ChooseBatchFile() : batchPath;
    if (path.isEmpty()) return kErrUserCancelled;
    QVBatchImport import(structure, handler);
    const NimbErr err = ParseText(path, import, outReason);
    // Copied whatever ParseText answered: after a stop, HandleImport needs recordsRead to tell
    // whether there is anything to report.
    outReport = import.GetReport();
    return err;
}

NimbWString QVPortling::ChooseBatchFile() {
    NimbPtr<NimbFile> file =
        NimbFileDialog::ChooseOpenFile(Text("$$$/Choose batch file=Choose batch file"));
    return file ? file->GetPath() : NimbWString();
}

NimbErr QVPortling::ParseText(const NimbWString& path, QVBatchImport& import,
                              NimbWString& outReason) {
    QByteArray bytes;
    NimbErr err = QVBatchImport::ReadBatchFile(path, bytes);
    if (err != kNoErr) {
        outReason = CouldNotReadText(path, err, QVBatchImport::kMaxBatchFileBytes);
        return err;
    }
    // The parser below keeps a reference to the items of this structure, so the local copy has to
    // outlive it. Its columns must be those the importer was made with, as a record holds one
    // value per column by position.
    const QVPortlingStructure structure = iStructureEditor->GetStructure();
    NimbWString text;
    err = QVBatchImport::Decode(bytes, structure.encoding, text);
    if (err != kNoErr) {
        outReason = Text(
                        "$$$/QVPortling_NotInEncoding=“^0” is not text in the encoding ^1. "
                        "Choose the encoding it was written in.")
                        .replace(QStringLiteral("^0"), FileNameOf(path))
                        .replace(QStringLiteral("^1"),
                                 QVPortlingStructure::EncodingName(structure.encoding));
        return err;
    }
    // No character means no record, and the report then counts zero of both. Past this point total
    // is at least 1, so the division for the progress is sound and there is a last character to
    // end the last record.
    if (text.isEmpty()) return kNoErr;

    NimbPtr<FQProgressMgr> progress = FQProgressMgr::Create(kProgressEventSeconds);
    if (progress)
        progress->Begin(Text("$$$/QVPortling/Importing IPTC=Importing IPTC"),
                        Text("$$$/QVPortling/Remaining bytes to be read=Remaining bytes to be "
                             "read"));
    // Each folder is flushed once after its renames, not once per picture.
    QVSaveBatch batch;
    const qsizetype total = text.size();
    qsizetype position = 0;
    bool stopped = false;
    QVBatchParser parser(structure.items, structure.fieldSeparator, structure.recordSeparator);
    // Runs the loop itself instead of calling the parser's ParseText, because the progress needs
    // the position. The sink is called only where a record ends: in a text of 200 characters, a
    // record ending at position 49 reports 151 remaining and 0.245 done. The record is applied
    // before the user's stop is looked at, so a stop never drops a record already read.
    for (; position < total && !stopped; ++position) {
        (void)parser.ParseCharacter(
            text.at(position), position == total - 1, [&](const QVBatchParser::Record& record) {
                (void)import.ApplyRecord(record);
                stopped = progress && !progress->Update({}, int32_t(total - position),
                                                        double(position) / double(total));
                return !stopped;
            });
    }
    // Also runs after a stop, as pictures may have been saved by then. A failure here only marks
    // the report, and it must do so before ImportWithStructure copies that report.
    if (batch.Finish() != kNoErr) import.NoteUnconfirmed();
    if (progress) progress->End();
    return stopped ? kErrUserCancelled : kNoErr;
}

// Builds the message from a counting line, such as "3 records read, 1 file found.", and one list
// for each kind of trouble. The singular is used for exactly 1, so zero takes the plural.
NimbWString QVPortling::ImportReportText(const QVBatchImport::Report& report, bool stopped) {
    NimbWString text = QString::number(report.recordsRead) +
                       Text(report.recordsRead == 1 ? "$$$/ record read, = record read, "
                                                    : "$$$/ records read, = records read, ") +
                       QString::number(report.filesFound) +
                       Text(report.filesFound == 1 ? "$$$/ file found.= file found."
                                                   : "$$$/ files found.= files found.");
    if (stopped) text += QLatin1Char(' ') + Text("$$$/QVPortling_Stopped=The import was stopped.");
    // The count of updated pictures appears only as the heading of the failures: with 5 found and
    // 4 updated it reads "4 of 5 pictures were updated." The verb follows the first number.
    if (!report.notUpdated.isEmpty())
        AppendList(text,
                   Text(report.updated == 1 ? "$$$/QVPortling_OneUpdatedOfFound=%1 of %2 pictures "
                                              "was updated. Not updated:"
                                            : "$$$/QVPortling_UpdatedOfFound=%1 of %2 pictures "
                                              "were updated. Not updated:")
                       .arg(report.updated)
                       .arg(report.filesFound),
                   report.notUpdated);
    AppendList(text,
               Text("$$$/QVPortling_Ambiguous=Applied to no picture, as several pictures bear "
                    "the name:"),
               report.ambiguous);
    AppendList(text, Text("$$$/QVPortling_NotFound=Not found in this folder:"), report.notFound);
    AppendList(text, Text("$$$/QVPortling_ValuesLeftOut=Values left out:"), report.valuesLeftOut);
    AppendList(text,
               Text("$$$/QVPortling_TextsCut=Texts longer than IPTC allows, shortened in their "
                    "IPTC copy only:"),
               report.textsCut);
    AppendList(text,
               Text("$$$/QVPortling_InEditors=Open in an editor (the values wait there to be "
                    "saved):"),
               report.inEditors);
    return text;
}

// ---- export ----

bool QVPortling::HandleExport(NimbMessage& message) {
    if (message.IsEnableQuery()) return IsCommandEnabled();
    QVAssetHandler* handler = CurrentHandler();
    if (!handler) return true;
    handler->Retain();
    (void)ExportWithStructure(handler);
    (void)handler->Release();
    return true;
}

// Without a documents folder the answer is the bare file name. ChooseExportFile then sees a path
// that is not absolute and proposes the name with no folder; otherwise it would propose one the
// user never chose.
NimbWString QVPortling::DefaultExportPath() {
    const NimbWString name = Text("$$$/IPTCValues.txt=IPTCValues.txt");
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty()) return name;
    return QDir(documents).filePath(name);
}

NimbWString QVPortling::ChooseExportFile() {
    const QFileInfo proposed(DefaultExportPath());
    NimbPtr<NimbFile> file = NimbFileDialog::ChooseSaveFile(
        Text("$$$/Save as:=Save as:"), proposed.fileName(),
        proposed.isAbsolute() ? proposed.absolutePath() : NimbWString());
    return file ? file->GetPath() : NimbWString();
}

// Shows its own messages from the structure check onwards, which is why HandleExport can drop the
// result. Unlike the import it always runs the dialog; a given path only spares the question for
// the file.
NimbErr QVPortling::ExportWithStructure(QVAssetHandler* handler, const NimbWString& path) {
    if (!iStructureEditor || !handler) return kErrParam;
    if (QVPluginHost* host = QVPluginHost::Get()) host->LoadFieldDefinitions();
    if (NimbWindow* window = iStructureEditor->GetWindow())
        window->SetTitle(
            Text("$$$/File Structure (for writing IPTC)=File Structure (for writing IPTC)"));
    NimbErr err = iStructureEditor->RunDialog(false);
    if (err != kNoErr) return err;
    const QVPortlingStructure structure = iStructureEditor->GetStructure();
    if (const NimbWString problem = QVStructureEditor::CheckStructure(structure);
        !problem.isEmpty()) {
        NimbAlert::Stop(problem);
        return kErrParam;
    }
    const NimbWString target = path.isEmpty() ? ChooseExportFile() : path;
    if (target.isEmpty()) return kErrUserCancelled;

    QVBatchExport exporter(structure);
    const std::vector<QVAsset*> assets = QVBatchExport::AssetsToExport(*handler);
    // The list holds plain pointers, and the progress window lets events in between pictures. Each
    // picture is therefore retained here and released after the loop; a return added between the
    // two would leak them.
    for (QVAsset* asset : assets) asset->Retain();
    NimbPtr<FQProgressMgr> progress = FQProgressMgr::Create(kProgressEventSeconds);
    if (progress)
        progress->Begin(Text("$$$/QVPortling/Exporting IPTC=Exporting IPTC"),
                        Text("$$$/QVPortling/Remaining files to be written=Remaining files to be "
                             "written"));
    bool stopped = false;
    // AddAsset's answer is dropped because refused pictures are collected in the exporter and
    // listed at the end. The picture just added still counts as remaining: with 4 pictures and i
    // at 1, the progress shows 3 remaining and 0.25 done.
    for (size_t i = 0; i < assets.size() && !stopped; ++i) {
        (void)exporter.AddAsset(assets[i]);
        stopped = progress && !progress->Update(assets[i]->GetName(), int32_t(assets.size() - i),
                                                double(i) / double(assets.size()));
    }
    if (progress) progress->End();
    for (QVAsset* asset : assets) (void)asset->Release();
    // A stopped export writes nothing: the file stays as it was.
    if (stopped) return kErrUserCancelled;
    // Nothing to write leaves no file behind (nor empties one that was
    // there): the user learns why each picture was refused.
    if (exporter.GetWritten() == 0) {
        NimbWString text = Text("$$$/QVPortling_NoneWritten=No picture was written to “^0”.")
                               .replace(QStringLiteral("^0"), NimbFile(target).GetName());
        AppendList(text, Text("$$$/QVPortling_NotWritten=Not written:"), exporter.GetFailed());
        NimbAlert::Caution(text);
        return kErrUserCancelled;
    }

    // kErrSavedNotConfirmed means the file was written but not confirmed on disk. It goes on to
    // the normal report and is mentioned in a further message after it; any other error ends here.
    err = QVBatchExport::WriteFile(target, exporter.GetBytes());
    const NimbFile file(target);
    if (err != kNoErr && err != kErrSavedNotConfirmed) {
        NimbAlert::Stop(CouldNotWriteText(target, err));
        return err;
    }
    // The number goes in before the file name. The other way round, a file named "a%1.txt" would
    // have its own %1 replaced by the count.
    NimbWString text = Text(exporter.GetWritten() == 1
                                ? "$$$/QVPortling_OneWritten=%1 picture was written to “^0”."
                                : "$$$/QVPortling_Written=%1 pictures were written to “^0”.")
                           .arg(exporter.GetWritten())
                           .replace(QStringLiteral("^0"), file.GetName());
    AppendList(text, Text("$$$/QVPortling_NotWritten=Not written:"), exporter.GetFailed());
    const QStringList shared = exporter.GetSharedNames();
    AppendList(text,
               Text("$$$/QVPortling_SharedNames=Pictures of one name from several folders; "
                    "reading the file back applies these lines to none of them:"),
               shared);
    if (exporter.GetFailed().isEmpty() && shared.isEmpty())
        NimbAlert::Note(text);
    else
        NimbAlert::Caution(text);
    if (err == kErrSavedNotConfirmed) ReportSaveUnconfirmed(&file);
    return kNoErr;
}

// The reason becomes the end of a sentence after a colon, hence its small first letter. For a file
// over the limit it names that limit: 67108864 bytes with no decimals in IEC units gives "64 MiB".
// The C locale keeps this form the same on every system.
NimbWString QVPortling::CouldNotReadText(const NimbWString& path, NimbErr err, int64_t maxBytes) {
    NimbWString reason =
        err == kErrTooLarge
            ? Text("$$$/QVPortling_FileTooLarge=it is larger than a file of its kind may be (^0)")
                  .replace(QStringLiteral("^0"),
                           QLocale::c().formattedDataSize(maxBytes, 0, QLocale::DataSizeIecFormat))
            : ErrorReasonText(err);
    // An error without words of its own still gets its code's text, so the sentence never ends in
    // an empty reason.
    if (reason.isEmpty()) reason = ErrorCodeText(err);
    return Text("$$$/QVPortling_CouldNotReadFile=Could not read “^0”: ^1.")
        .replace(QStringLiteral("^0"), FileNameOf(path))
        .replace(QStringLiteral("^1"), reason);
}

NimbWString QVPortling::CouldNotWriteText(const NimbWString& path, NimbErr err) {
    // The file's own words: a new file that could not be made is not "gone".
    NimbWString reason = ErrorReasonText(err);
    if (reason.isEmpty()) reason = ErrorCodeText(err);
    return Text("$$$/QVPortling_CouldNotWriteFile=Could not write “^0”: ^1.")
        .replace(QStringLiteral("^0"), FileNameOf(path))
        .replace(QStringLiteral("^1"), reason);
}

// Only a failure to add the object folder is passed on; the text table comes after it and may fail
// without harm.
NimbErr QVPortling::AddResources() {
    const NimbErr err =
        NimbObjectResources::Get().AddQtResourceFolder(QStringLiteral(":/portling/objects"));
    if (err != kNoErr) return err;
    // Its own texts; a text missing from the table shows its default.
    (void)NimbLocalizer::Get().AddTableFile(QStringLiteral(":/portling/StringTables"),
                                            QStringLiteral("Portling.zstrings"));
    return kNoErr;
}
