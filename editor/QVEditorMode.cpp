/*
 * Forwards saving and reverting to the editor and its save command, and filling to the entry
 * concerned, keeping no state of its own beyond the reference to the editor.
 */
#include "editor/QVEditorMode.h"

#include "assets/QVAsset.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorSaveCommand.h"
#include "editor/QVEntry.h"
#include "nimb/NimbLocalizer.h"

QVEditorMode::QVEditorMode(QVEditor& editor) : iEditor(editor) {}

QVEditorMode::~QVEditorMode() = default;

QVSaveOutcome QVEditorMode::Save(const QVSaveCommandOptions& options) {
    return iEditor.GetSaveCommand().SavePicture(options);
}

bool QVEditorMode::SaveAs(NimbMessage& /*message*/) {
    return iEditor.GetSaveCommand().SavePictureAs();
}

bool QVEditorMode::CanSaveAs() const {
    QVAsset* asset = iEditor.GetAsset();
    // The null test comes first: without a picture the answer is false and the picture's own check
    // is not reached.
    return asset && asset->CanSaveAs();
}

void QVEditorMode::Revert() { iEditor.ReloadFromFile(); }

void QVEditorMode::FillEntry(QVEntry& entry, const QVClipboard& description) {
    entry.InsertFromDescription(description);
}

NimbWString QVEditorMode::Title() const { return NimbLocalizer::Localize("$$$/Dia=Dia"); }
