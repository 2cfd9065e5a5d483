#pragma once
// File-name filters: companion files (sidecars, text files) that folder
// galleries do not show. A program-wide ordered list; a file is filtered when
// its name contains the text of an active filter (".xmp" also hides
// "a.xmp.jpg"). The same class is the "Filter" preference panel.

#include <vector>

#include "shell/KPPrefController.h"

class NimbButton;
class NimbCheckBox;
class NimbFile;
class NimbListBox;
class NimbPrefSpace;
class NimbTextField;

class QVHFSFilterPrefs : public KPPrefController {
    NIMB_DECLARE_CLASS(QVHFSFilterPrefs)
public:
    struct Filter {
        bool active = true;
        bool caseSensitive = false;
        NimbString extension;  // UTF-8
        bool operator==(const Filter&) const = default;
    };

    QVHFSFilterPrefs();
    ~QVHFSFilterPrefs() override;

    static bool IsFiltered(const NimbFile* file);
    // The same test on a bare name (what IsFiltered asks of a file).
    static bool IsNameFiltered(const NimbWString& name);

    static void LoadPrefs(NimbPrefSpace& store);
    static void SavePrefs(NimbPrefSpace& store);
    // Appends the default ".xmp" filter (callers empty the list first).
    static void SetDefaults();
    static void ClearFilters();
    // Appends the five companion-file filters, duplicates and all.
    static void AddPreset();

    static const std::vector<Filter>& GetFilters();
    static void AppendFilter(const Filter& filter);
    // False outside the list.
    static bool ReplaceFilter(int32_t index, const Filter& filter);
    static bool RemoveFilterAt(int32_t index);

    // ---- The panel ----
    static constexpr uint32_t kCmdAdd = FourCC("MAdd");
    static constexpr uint32_t kCmdRemove = FourCC("Mrem");
    static constexpr uint32_t kCmdUpdate = FourCC("Mupd");

    // Object resource members after the base's, in this order (references to
    // controls in the main view): iListBox, iAddButton, iRemoveButton,
    // iExtensionTextField, iActiveButton, iCaseButton.
    NimbErr InitFromStream(NimbObjStream& stream) override;
    void FreeMembers() override;
    // Reloads the list.
    void UpdateControls() override;
    // Edits act on the list at once; nothing to apply.
    void ApplyControls() override;
    using KPPrefController::MsgDefaults;
    bool MsgDefaults() override;
    bool HandleMessage(NimbMessage& message) override;

    virtual void FillRow(int32_t row);
    virtual void ShowSelectedRow();
    virtual bool AddFilter(NimbMessage& message);
    virtual bool UpdateFilter(NimbMessage& message);
    virtual bool RemoveFilter(NimbMessage& message);

    int32_t GetSelectedRow() const { return iSelectedRow; }
    NimbListBox* GetListBox() const { return iListBox; }
    NimbButton* GetAddButton() const { return iAddButton; }
    NimbTextField* GetExtensionField() const { return iExtensionTextField; }
    NimbCheckBox* GetActiveButton() const { return iActiveButton; }
    NimbCheckBox* GetCaseButton() const { return iCaseButton; }

private:
    // Shift or Control held: Add appends the five companion-file filters.
    static bool IsPresetMode();
    Filter FilterFromControls() const;
    // Selects the row and shows it in the controls.
    void SelectAndShow(int32_t row);

    NimbListBox* iListBox = nullptr;  // these live in the main view
    NimbButton* iAddButton = nullptr;
    NimbButton* iRemoveButton = nullptr;
    NimbTextField* iExtensionTextField = nullptr;
    NimbCheckBox* iActiveButton = nullptr;
    NimbCheckBox* iCaseButton = nullptr;
    int32_t iSelectedRow = -1;
};
