#pragma once
// The selection dialog ("Choose Keywords"): for the chosen thesaurus entries
// (the browser's selection, or the search panel's selected matches) it lists
// each entry, the entries of its path, its children and all their synonyms,
// each with a tick box; "Apply" puts the ticked texts into the focused field
// at once, in the order of the rows.
//
// With "Structured" on, the path, children and synonym rows go under three
// folder rows; with "On Start: Check All" on, rows that were not shown
// before come ticked. A rebuild (new entries, "Structured" switched) gives
// every row that is still there its tick back.
//
// The entries are the tree's (not owned). The module tells the dialog before
// an entry leaves the tree (EntryRemoving): the entries and rows inside it go
// at once; when the children of a listed entry get a new order, the rows are
// built again.
//
// Built from the module resource "ThesaurusSelectionDialog" 'sele' on first
// use; the thesaurus module takes the handler and its window and owns them.
// Object resource members after the handler's: iFinderView (a tick column
// and a text column), iAllContainingView, iStructueredButton ('SDfs'),
// iDialogWindow (with "Apply" 'SDap', "Invert Selection" 'SDis' and "Cancel"
// 'SDca'), iCheckAll ('SDal').

#include <vector>

#include "nimb/gui/NimbFinderViewHandler.h"
#include "thesaurus/QVThesaurusSelectionInfo.h"

class NimbCheckBox;
class NimbFinderItem;
class NimbFinderView;
class NimbView;
class NimbWindow;
class QVThesaurus2;
class QVThesaurusObj;

class QVThesaurusSelectionDialog : public NimbFinderViewHandler {
    NIMB_DECLARE_CLASS(QVThesaurusSelectionDialog)
public:
    static constexpr const char* kModuleName = "ThesaurusSelectionDialog";
    static constexpr uint32_t kModuleCode = FourCC("sele");
    static constexpr uint32_t kCmdApply = FourCC("SDap");
    static constexpr uint32_t kCmdCancel = FourCC("SDca");
    static constexpr uint32_t kCmdInvertSelection = FourCC("SDis");
    static constexpr uint32_t kCmdStructured = FourCC("SDfs");
    static constexpr const char* kKeyStructured = "QVThesaurusSelectionDialog_Structured";
    static constexpr const char* kKeyCheckAll = "QVThesaurusSelectionDialog_OnStartSelected";
    enum Column : int32_t { kColumnTick = 0, kColumnText = 1 };

    QVThesaurusSelectionDialog();
    ~QVThesaurusSelectionDialog() override;

    NimbErr InitFromStream(NimbObjStream& stream) override;
    NimbErr FinishCreate() override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;

    bool GetCellData(NimbFinderView& view, NimbFinderItem& row, int32_t column,
                     NimbWString& outText, QIcon& outIcon) override;
    NimbWString GetRowText(NimbFinderView& view, NimbFinderItem& row) override;
    // The rows keep the order they were made in.
    int32_t CompareRows(NimbFinderView& view, NimbFinderItem& a, NimbFinderItem& b) override;
    // Delete in the list deletes nothing.
    bool CanDeleteRows(NimbFinderView& view) override;
    void DeleteRows(NimbFinderView& view) override;

    // The module (not owned); it receives 'Ap22' from "Apply".
    virtual void SetThesaurus(QVThesaurus2* thesaurus) { iThesaurus = thesaurus; }
    NimbFinderView* GetFinderView() const { return iFinderView; }
    NimbView* GetAllContainingView() const { return iAllContainingView; }
    NimbWindow* GetDialogWindow() const { return iDialogWindow; }
    NimbCheckBox* GetStructuredButton() const { return iStructueredButton; }
    NimbCheckBox* GetCheckAllButton() const { return iCheckAll; }
    // The entries shown become these (in this order), and the rows are built again.
    virtual void SetEntries(std::vector<QVThesaurusObj*> entries);
    virtual void SetEntry(QVThesaurusObj* entry);
    const std::vector<QVThesaurusObj*>& GetEntries() const { return iEntries; }
    virtual void Rebuild();
    virtual void ReadPrefs();
    virtual void WritePrefs();
    virtual void InvertSelection();
    // "Apply": the ticked texts go to the focused field; the window closes.
    virtual void Apply();
    // The texts of the ticked rows in row order, joined with the separator.
    virtual NimbWString GetText(const NimbWString& separator);
    // Toggles the tick of every row below the row (folder rows are gone into).
    virtual void InvertRows(NimbFinderItem& row);
    virtual void ExpandAll();

    // Tree changes, told by the module.
    void EntryRemoving(QVThesaurusObj& entry);
    void ChildrenReordered(QVThesaurusObj& entry);

    // For a row of the list: its info, whether it is ticked.
    static QVThesaurusSelectionInfo* InfoOf(const NimbFinderItem& row);
    static bool IsTicked(const NimbFinderItem& row);

private:
    // Builds the rows of the entries, leaving out whatever lies in `leaving`
    // (a subtree that is about to go).
    void RebuildWithout(const QVThesaurusObj* leaving);
    NimbFinderItem* CreateRow(NimbFinderItem& parent, NimbPtr<QVThesaurusSelectionInfo> info);
    void CollectText(const NimbFinderItem& row, const NimbWString& separator, NimbWString& text);
    // Keeps the state of every row below `row` in its info and takes the
    // infos of the rows (folder rows left out) into the list.
    void HarvestRowInfos(NimbFinderItem& row, QVThesaurusSelectionInfo::ReuseList& reuse);
    NimbWString TextOf(const QVThesaurusSelectionInfo& info) const;

    NimbFinderView* iFinderView = nullptr;
    NimbView* iAllContainingView = nullptr;
    NimbCheckBox* iStructueredButton = nullptr;
    NimbWindow* iDialogWindow = nullptr;
    NimbCheckBox* iCheckAll = nullptr;
    QVThesaurus2* iThesaurus = nullptr;     // not owned
    std::vector<QVThesaurusObj*> iEntries;  // the entries not owned
};
