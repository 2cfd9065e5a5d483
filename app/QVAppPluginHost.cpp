/*
 * Answers plug-in calls by handing them to the program's asset, editor, description and
 * application singletons. Each singleton is fetched in the operation that needs it and tested for
 * null; without it the operation returns null, false or an empty value, or does nothing. Field
 * definitions, workflow buttons and editor texts leave as copies or new records, while handlers,
 * editors and assets pass as raw pointers. LoadFieldDefinitions is a separate step, since
 * GetFields and FindField do not call it.
 */
#include "app/QVAppPluginHost.h"

#include "assets/QVAssetGallery.h"
#include "assets/QVAssetMgr.h"
#include "assets/QVAssetSupplier.h"
#include "assets/QVSupplierCreator.h"
#include "assets/QVXmpBridge.h"
#include "editor/QVClipboard.h"
#include "editor/QVClipboardMgr.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEntry.h"
#include "editor/QVEntryControl.h"
#include "editor/QVEntryValue.h"
#include "foundation/QVFileIdentity.h"
#include "gallery/QVGallery.h"
#include "nimb/NimbMessage.h"
#include "shell/QVAppServices.h"

namespace {

// Copies one definition into the plain struct that plug-ins get. GetFields and FindField both come
// through here, so a field reads the same whether listed or looked up. The picture flag compares
// the id just stored, so the id has to be set first.
QVPluginField FieldOf(const QVEntryControl& definition) {
    QVPluginField field;
    field.id = definition.GetId();
    definition.GetRecordAndDataset(field.record, field.dataset);
    field.title = definition.GetTitle();
    field.listSeparator = definition.GetListSeparator();
    const QVEntryValue::InsertShape shape = definition.GetInsertShape();
    field.listLike = shape.listLike;
    field.date = definition.GetFilter() == QVEntryControl::kFilterDate;
    field.singleValue = shape.singleValue;
    field.listMode = definition.IsListMode();
    field.picture = field.id == QVEditorMgr::kPictureFieldId;
    return field;
}

// Plug-ins load after the host library; from then on they find it.
[[maybe_unused]] const bool gInstalled =
    (QVPluginHost::Install(&QVAppPluginHost::Instance()), true);

}  // namespace

// The static is built on the first call, so the initializer of gInstalled gets a finished object
// whatever order other statics are built in.
QVAppPluginHost& QVAppPluginHost::Instance() {
    static QVAppPluginHost host;
    return host;
}

// ---------------------------------------------------------------- galleries

QVAssetHandler* QVAppPluginHost::GetFrontPictures() const {
    QVAssetMgr* assets = QVAssetMgr::GetInstance();
    return assets ? assets->GetCurrentHandler() : nullptr;
}

// Goes from the handler to the gallery view listening to it; a null handler, or one without a
// listener, counts as not in front.
bool QVAppPluginHost::IsGalleryInFront(const QVAssetHandler* pictures) const {
    const QVAssetGallery* view = pictures ? pictures->GetListener() : nullptr;
    return view && view->IsInFrontWindow();
}

void QVAppPluginHost::OpenResultGallery(QVAssetHandler* pictures) {
    (void)QVGallery::OpenGallery(pictures);
}

void QVAppPluginHost::ShowInResultGallery(const QVAssetHandler* pictures, QVAsset* asset) {
    if (QVGallery* gallery = QVGallery::FindGalleryOfHandler(pictures)) {
        // Refreshing first lets the scroll work on the gallery's updated contents.
        gallery->Refresh(false);
        gallery->ScrollToAsset(asset);
    }
}

void QVAppPluginHost::OpenFolderGallery(const NimbFile& folder) {
    (void)QVGallery::OpenFolderCopy(folder);
}

QVAssetHandler* QVAppPluginHost::FindFolderPictures(const QVAsset* asset) const {
    QVAssetHandler* folder = nullptr;
    QVAssetMgr* assets = QVAssetMgr::GetInstance();
    return assets && assets->FindFolderHandler(asset, &folder) ? folder : nullptr;
}

void QVAppPluginHost::ForgetPictures(const QVAssetHandler* pictures) {
    if (QVAssetMgr* assets = QVAssetMgr::GetInstance()) assets->ForgetHandler(pictures);
}

// Runs one command with pictures standing in as the current handler, then puts the manager's state
// back. The swap lasts only while Send runs, so work the target puts off until later meets the
// restored handler. With no manager or no target, nothing is changed or sent.
void QVAppPluginHost::SendForPictures(QVAssetHandler* pictures, NimbMessageHandler* target,
                                      uint32_t command) {
    QVAssetMgr* assets = QVAssetMgr::GetInstance();
    if (!assets || !target) return;
    // Handler and dirty flag are saved as a pair. If the current handler was A and not dirty, A
    // and false come back afterwards; if it was dirty, the handler is not read, and null with the
    // flag set is restored.
    const bool automatic = assets->IsCurrentHandlerDirty();
    QVAssetHandler* previous = automatic ? nullptr : assets->GetCurrentHandler();
    assets->SetCurrentHandler(pictures);
    assets->SetCurrentHandlerDirty(false);
    (void)NimbMessage::Send(target, target, command);
    assets->SetCurrentHandler(previous);
    assets->SetCurrentHandlerDirty(automatic);
}

// ---------------------------------------------------------------- editors

bool QVAppPluginHost::HasEditors() const { return QVEditorMgr::GetInstance() != nullptr; }

QVEditor* QVAppPluginHost::GetFrontEditor() const {
    const QVEditorMgr* editors = QVEditorMgr::GetInstance();
    return editors ? editors->GetFrontEditor() : nullptr;
}

// Compares addresses and never reads through the pointer, so a plug-in can ask about an editor it
// remembered that may have closed since. Null is never open.
bool QVAppPluginHost::IsEditorOpen(const QVEditor* editor) const {
    const QVEditorMgr* editors = QVEditorMgr::GetInstance();
    if (!editor || !editors) return false;
    for (int32_t i = 0; i < editors->GetEditorCount(); ++i)
        if (editors->GetEditor(i) == editor) return true;
    return false;
}

QVEditor* QVAppPluginHost::FindEditor(QVAsset* asset) const {
    const QVEditorMgr* editors = QVEditorMgr::GetInstance();
    return editors ? editors->FindEditorForAsset(asset) : nullptr;
}

QVEditor* QVAppPluginHost::OpenEditor(QVAssetHandler* pictures, QVAsset* asset) {
    QVEditorMgr* editors = QVEditorMgr::GetInstance();
    return editors ? editors->ShowEditorFor(pictures, asset, true, false) : nullptr;
}

// The caller owns the returned run and must test it for null, which means there was no editor
// manager to run with.
std::unique_ptr<QVHiddenEditorRun> QVAppPluginHost::StartHiddenEditorRun(const char* progressTitle,
                                                                         const char* progressText) {
    QVEditorMgr* editors = QVEditorMgr::GetInstance();
    if (!editors) return nullptr;
    return std::make_unique<QVHiddenEditorRun>(*editors, progressTitle, progressText);
}

// Builds a new record from the entries' present texts, where WriteShownValues fills one the caller
// already has. Hidden entries add nothing, so a field missing from the result does not prove that
// the editor has no text for it.
NimbPtr<QVAnpaInfo> QVAppPluginHost::ReadEditorValues(const QVEditor& editor) const {
    auto record = MakeNimb<QVAnpaInfo>();
    (void)record->Init();
    for (int32_t i = 0; i < editor.GetEntryCount(); ++i) {
        QVEntry* entry = editor.GetEntry(i);
        if (!entry || entry->IsHidden() || entry->GetFieldId() == QVEditorMgr::kPictureFieldId)
            continue;
        // A new context for each entry keeps one field's list separator from carrying over to a
        // later entry that has no definition.
        QVEntryValue::WriteContext context;
        context.iptc = record.get();
        if (const QVEntryControl* definition = entry->GetDefinition())
            context.separator = definition->GetListSeparator();
        NimbWString ignored;
        (void)QVEntryValue::WriteIptcValue(entry->GetFieldId(), entry->GetText(), context, ignored);
    }
    return record;
}

// Sets only the entries named in fields, each pair being a record and a dataset number, and leaves
// the others as they are. A pair such as (2, 25) that has no entry in this editor is passed over.
// An entry without a definition uses a comma and a space as its separator.
void QVAppPluginHost::ShowValuesInEditor(QVEditor& editor, const QVAnpaInfo& values,
                                         const std::vector<std::pair<int32_t, int32_t>>& fields) {
    for (const auto& [r, d] : fields) {
        QVEntry* entry = editor.FindEntryByRecord(r, d);
        if (!entry) continue;
        const QVEntryControl* definition = entry->GetDefinition();
        const NimbWString separator =
            definition ? definition->GetListSeparator() : NimbWString(QStringLiteral(", "));
        entry->SetText(
            QVEntryValue::GetIptcValue(entry->GetFieldId(), &values, nullptr, separator));
    }
}

void QVAppPluginHost::WriteShownValues(const QVEditor& editor, QVAnpaInfo& record) const {
    editor.WriteShownValues(&record);
}

bool QVAppPluginHost::ShowsField(const QVEditor& editor, int32_t record, int32_t dataset) const {
    return editor.FindEntryByRecord(record, dataset) != nullptr;
}

void QVAppPluginHost::SetEditorModified(QVEditor& editor, bool modified) {
    editor.SetModified(modified);
}

QVAsset* QVAppPluginHost::GetEditorPicture(const QVEditor& editor) const {
    return editor.GetAsset();
}

void QVAppPluginHost::SetEditorPicture(QVEditor& editor, QVAsset* asset) { editor.SetAsset(asset); }

void QVAppPluginHost::SetKeepFurtherValues(QVEditor& editor, bool keep) {
    editor.SetKeepFurtherValues(keep);
}

QVFindResult QVAppPluginHost::SelectFindMatch(QVEditor& editor, const QVFindRequest& request) {
    return editor.SelectFindMatch(request);
}

// The search is static, so it needs no editor manager. The caller's own match counter is passed by
// reference and is the one updated.
bool QVAppPluginHost::FindText(const QVAnpaInfo& record, const QVAnpaSearch& search,
                               int32_t wantedMatch, int32_t& outRecord, int32_t& outDataset,
                               int32_t& inOutMatchCount, int32_t& outIndex) const {
    return QVEditorMgr::FindText(record, search, wantedMatch, outRecord, outDataset,
                                 inOutMatchCount, outIndex);
}

// ---------------------------------------------------------------- saving

QVSaveOutcome QVAppPluginHost::SaveCaption(QVAsset& asset) {
    // The asset has to know the kind of save before Save runs. The outcome is held in a local so
    // that ClearSaveKind also follows a save that reports failure, and the setting does not stay
    // for the next one.
    asset.SetSavingIptc(true);
    QVSaveOutcome outcome = asset.Save();
    asset.ClearSaveKind();
    return outcome;
}

// ---------------------------------------------------------------- definitions

void QVAppPluginHost::LoadFieldDefinitions() {
    QVEditorMgr* editors = QVEditorMgr::GetInstance();
    // Once the definitions are loaded, further calls do nothing, so each plug-in may ask for them.
    if (editors && !editors->AreDefinitionsLoaded()) editors->LoadFieldDefinitions();
}

std::vector<QVPluginField> QVAppPluginHost::GetFields(bool includePicture) const {
    std::vector<QVPluginField> fields;
    const QVEditorMgr* editors = QVEditorMgr::GetInstance();
    if (!editors) return fields;
    // The count and the lookup must get the same includePicture value, because the flag belongs to
    // the numbering that the index runs over. Null definitions are skipped, so a position in the
    // result is not always a definition index.
    for (int32_t i = 0; i < editors->GetDefinitionCount(includePicture); ++i)
        if (const QVEntryControl* definition = editors->GetDefinitionAt(i, includePicture))
            fields.push_back(FieldOf(*definition));
    return fields;
}

// Writes outField only on success; on false it keeps what the caller had in it.
bool QVAppPluginHost::FindField(int32_t record, int32_t dataset, QVPluginField& outField) const {
    const QVEditorMgr* editors = QVEditorMgr::GetInstance();
    const QVEntryControl* definition =
        editors ? editors->FindDefinitionByRecord(record, dataset) : nullptr;
    if (!definition) return false;
    outField = FieldOf(*definition);
    return true;
}

// ---------------------------------------------------------------- descriptions

NimbWString QVAppPluginHost::GetDescriptionsFolder() const {
    QVClipboardMgr* descriptions = QVClipboardMgr::GetInstance();
    return descriptions ? descriptions->GetFolderPath() : NimbWString();
}

QVClipboard* QVAppPluginHost::FindDescription(const NimbWString& path) {
    QVClipboardMgr* descriptions = QVClipboardMgr::GetInstance();
    return descriptions && !path.isEmpty() ? descriptions->GetClipboardForFile(path) : nullptr;
}

// Wraps the description in a clip message, the form InsertDescriptionIntoAssets takes, and passes
// it in a direct call instead of posting it. The message is a local, so it is gone once this
// returns.
bool QVAppPluginHost::InsertDescription(QVClipboard* description, QVAssetHandler* pictures,
                                        NimbMessageHandler* sender) {
    QVEditorMgr* editors = QVEditorMgr::GetInstance();
    if (!description || !editors) return false;
    NimbMessage clip(QVClipboardMgr::kMsgClip, sender, editors);
    QVClipboardMgr::SetDescriptionOn(clip, description);
    return editors->InsertDescriptionIntoAssets(clip, pictures);
}

void QVAppPluginHost::ShowDescriptionFlyout(NimbView* button, NimbMessageHandler* target) {
    QVClipboardMgr* descriptions = QVClipboardMgr::GetInstance();
    if (descriptions && button) descriptions->ShowClipboardFlyout(button, target);
}

// No value means the message carries no description, which differs from a description whose path
// is empty.
std::optional<NimbWString> QVAppPluginHost::GetChosenDescription(NimbMessage& message) const {
    const QVClipboard* description = QVClipboardMgr::GetDescriptionOf(message);
    if (!description) return std::nullopt;
    return description->GetFilePath();
}

// ---------------------------------------------------------------- workflow and columns

std::vector<QVWorkflowButton> QVAppPluginHost::GetWorkflowButtons() const {
    std::vector<QVWorkflowButton> buttons;
    const QVAssetMgr* assets = QVAssetMgr::GetInstance();
    // Buttons the manager does not supply are left out: if the second of three is refused, the
    // third lands at index 1 of the result.
    for (int32_t i = 0; assets && i < assets->GetWorkflowButtonCount(); ++i) {
        QVWorkflowButton button;
        if (assets->GetWorkflowButton(i, button)) buttons.push_back(button);
    }
    return buttons;
}

QVAssetInfoProvider* QVAppPluginHost::FindInfoColumn(const NimbString& key) const {
    const QVAssetMgr* assets = QVAssetMgr::GetInstance();
    return assets ? assets->FindInfoColumnByKey(key) : nullptr;
}

// ---------------------------------------------------------------- files

bool QVAppPluginHost::IsPictureFile(const NimbFile& file) const {
    return QVSupplierCreator::IsPictureFile(&file);
}

// False also covers a file the program has no asset for, so it does not prove that another program
// wrote the file last.
bool QVAppPluginHost::IsLastSavedByProgram(const NimbFile& file) const {
    QVAsset* asset = nullptr;
    if (!QVAsset::FindAsset(file, &asset) || !asset) return false;
    // The program's own last write, not the version a read took: a gallery
    // that reads another program's change makes that the base, never ours.
    const QVAssetSupplier* supplier = asset->GetSupplier();
    return supplier && supplier->IsLastSavedByProgram();
}

NimbWString QVAppPluginHost::FindSidecar(const NimbFile& picture) const {
    return FindSidecarBeside(&picture);
}

// ---------------------------------------------------------------- application

NimbMenu* QVAppPluginHost::GetModulesMenu() const {
    const QVAppServices* app = QVAppServices::Get();
    return app ? app->GetModulesMenu() : nullptr;
}

NimbMenu* QVAppPluginHost::GetPortlingMenu() {
    QVAppServices* app = QVAppServices::Get();
    return app ? app->GetPortlingMenu() : nullptr;
}

void QVAppPluginHost::KeepPortlingModule(NimbModule* module) {
    if (QVAppServices* app = QVAppServices::Get()) app->SetPortlingModule(module);
}

void QVAppPluginHost::KeepVigiloModule(NimbModule* module) {
    if (QVAppServices* app = QVAppServices::Get()) app->SetVigiloModule(module);
}

// Null without an application object, so callers must test the result even when create is true.
NimbPtr<NimbFile> QVAppPluginHost::GetFeatureFolder(const NimbWString& name, bool create) {
    QVAppServices* app = QVAppServices::Get();
    return app ? app->GetFeatureFolder(name, create) : nullptr;
}
