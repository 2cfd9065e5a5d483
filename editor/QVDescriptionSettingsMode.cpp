#include "editor/QVDescriptionSettingsMode.h"

#include "assets/QVAsset.h"
#include "editor/QVClipboardMgr.h"
#include "editor/QVEditor.h"
#include "editor/QVEntry.h"
#include "nimb/NimbLocalizer.h"

QVDescriptionSettingsMode::QVDescriptionSettingsMode(QVEditor& editor) : QVEditorMode(editor) {}

QVDescriptionSettingsMode::~QVDescriptionSettingsMode() = default;

// The editor may leave this mode while a call below runs (a picture set
// on it): what follows reaches the editor through a local reference.

QVSaveOutcome QVDescriptionSettingsMode::Save(const QVSaveCommandOptions& /*options*/) {
    QVEditor& editor = iEditor;
    QVClipboard* description = editor.GetEditedDescription();
    // A description the manager could not keep was told, and the editor
    // stays modified; the command itself went through.
    if (editor.StoreToDescription(description) && editor.SaveMultipleFiles(description))
        editor.SetModified(false);
    return {};
}

bool QVDescriptionSettingsMode::SaveAs(NimbMessage& message) {
    return iEditor.HandleSaveDescriptionAs(message);
}

bool QVDescriptionSettingsMode::CanSaveAs() const {
    // A picture shown in this mode saves as a picture does.
    if (QVAsset* asset = iEditor.GetAsset()) return asset->CanSaveAs();
    return iEditor.GetEditedDescription() != nullptr;
}

void QVDescriptionSettingsMode::Revert() {
    QVEditor& editor = iEditor;
    editor.SetDescription(editor.GetEditedDescription());
    editor.SetModified(false);
}

void QVDescriptionSettingsMode::FillEntry(QVEntry& entry, const QVClipboard& description) {
    entry.LoadDescriptionSettings(description);
}

NimbWString QVDescriptionSettingsMode::Title() const {
    QVClipboard* description = iEditor.GetEditedDescription();
    if (!description) return QVEditorMode::Title();
    QVClipboardMgr* descriptions = QVClipboardMgr::GetInstance();
    const NimbWString name = descriptions ? descriptions->GetName(description) : NimbWString();
    return NimbLocalizer::Localize("$$$/Settings=Settings") + QStringLiteral(": \"") + name +
           QLatin1Char('"');
}
