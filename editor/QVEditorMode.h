#pragma once
// What an editor does in the ways that depend on what it edits. This base
// is the caption of a picture (or of several, in multi-file mode): Save
// writes the entries into the pictures, Revert reads the file again and a
// description inserts its values into the entries. QVDescriptionSettingsMode
// edits a stored description instead. The editor holds exactly one mode and
// exchanges it when it starts or stops editing a description
// (QVEditor::SetSettingsMode; a picture set ends that mode).
// Owned by its editor, which it never outlives.

#include "assets/QVSaveOutcome.h"
#include "editor/QVSaveCommandOptions.h"
#include "nimb/NimbTypes.h"

class NimbMessage;
class QVClipboard;
class QVEditor;
class QVEntry;

class QVEditorMode {
public:
    explicit QVEditorMode(QVEditor& editor);
    virtual ~QVEditorMode();
    QVEditorMode(const QVEditorMode&) = delete;
    QVEditorMode& operator=(const QVEditorMode&) = delete;

    // Whether the entries show a description's settings (value kinds and
    // insert modes) rather than a caption.
    virtual bool EditsSettings() const { return false; }
    // The writing part of the Save command; the editor wraps it (the save
    // kind, the delegate's notice, the step to the next picture).
    [[nodiscard]] virtual QVSaveOutcome Save(const QVSaveCommandOptions& options);
    // Save As; false when nothing was saved.
    [[nodiscard]] virtual bool SaveAs(NimbMessage& message);
    [[nodiscard]] virtual bool CanSaveAs() const;
    // Discards the edits: shows what was saved again.
    virtual void Revert();
    // One entry takes what `description` holds for its field.
    virtual void FillEntry(QVEntry& entry, const QVClipboard& description);
    // The editor window's title when it shows neither a picture nor several.
    virtual NimbWString Title() const;

protected:
    QVEditor& iEditor;
};
