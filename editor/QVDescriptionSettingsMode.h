#pragma once
// The mode of a description editor: its entries show a stored description's
// settings (each field's value kind and insert mode besides its text). Save
// stores them into the description under edit (and, in multi-file mode,
// applies it to the pictures), Save As stores them as a new description,
// Revert shows the stored description again.
// Owned by its editor (QVEditor::SetSettingsMode), which it never outlives.

#include "editor/QVEditorMode.h"

class QVDescriptionSettingsMode : public QVEditorMode {
public:
    explicit QVDescriptionSettingsMode(QVEditor& editor);
    ~QVDescriptionSettingsMode() override;

    bool EditsSettings() const override { return true; }
    [[nodiscard]] QVSaveOutcome Save(const QVSaveCommandOptions& options) override;
    [[nodiscard]] bool SaveAs(NimbMessage& message) override;
    [[nodiscard]] bool CanSaveAs() const override;
    void Revert() override;
    void FillEntry(QVEntry& entry, const QVClipboard& description) override;
    NimbWString Title() const override;
};
