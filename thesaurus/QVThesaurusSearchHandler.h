#pragma once
// The search panel of the thesaurus window: while the user types, every
// entry whose title or one of whose synonyms holds the search text is listed
// with its path and synonyms. A match chosen in the list is selected in the
// browser; a double click, or the apply items of the list's context menu,
// put the selected matches into the focused field; "Open Selection
// Dialog..." hands them to the selection dialog.
//
// The search begins once typing has paused for the double-click interval and
// then runs in steps at idle time, each as long as a tick allows, so the
// window stays responsive on large thesauri; it restarts from the first
// entry on every change. Matches come in the tree's depth-first order.
//
// Whatever the tree loses while matches are shown or a search runs (an entry
// deleted, cut, or the whole tree reloaded), the module tells the panel
// before it goes (EntryRemoving): its matches and their rows go, and a
// running search goes on behind the removed subtree. A new order of children
// restarts the search, so the matches keep the tree's order.
//
// Built from the module resource "ThesaurusSearch" 'sear'; the thesaurus
// module takes the handler, puts its panel into the window's search chapter
// and owns both. Object resource members after the handler's: iFinderView
// (the match list), iAllContainingView (the whole panel), iSearchTextField,
// iCaseSensitiveButton, iMatchWholeWordButton (each sends 'TFse' to the
// handler when changed).

#include <vector>

#include "foundation/QVTextFinder.h"
#include "nimb/gui/NimbFinderViewHandler.h"

class NimbCheckBox;
class NimbFinderItem;
class NimbFinderView;
class NimbTextField;
class NimbView;
class QVThesaurus2;
class QVThesaurusObj;

class QVThesaurusSearchHandler : public NimbFinderViewHandler {
    NIMB_DECLARE_CLASS(QVThesaurusSearchHandler)
public:
    static constexpr const char* kModuleName = "ThesaurusSearch";
    static constexpr uint32_t kModuleCode = FourCC("sear");
    // The search text or an option changed.
    static constexpr uint32_t kCmdSearchChanged = FourCC("TFse");
    static constexpr const char* kKeyCaseSensitive = "QVThesaurusSearchHandler_Cassensitive";
    static constexpr const char* kKeyWholeWord = "QVThesaurusSearchHandler_WholeWord";
    // Columns of the match list.
    enum Column : int32_t { kColumnTitle = 0, kColumnPath = 1, kColumnSynonyms = 2 };

    QVThesaurusSearchHandler();
    ~QVThesaurusSearchHandler() override;

    NimbErr InitFromStream(NimbObjStream& stream) override;
    NimbErr FinishCreate() override;
    void FreeMembers() override;
    bool Idle() override;
    bool HandleMessage(NimbMessage& message) override;

    bool GetCellData(NimbFinderView& view, NimbFinderItem& row, int32_t column,
                     NimbWString& outText, QIcon& outIcon) override;
    int32_t CompareRows(NimbFinderView& view, NimbFinderItem& a, NimbFinderItem& b) override;
    void SelectionChanged(NimbFinderView& view) override;
    void DoubleClickRow(NimbFinderView& view, NimbFinderItem& row) override;
    // Delete in the list deletes nothing.
    bool CanDeleteRows(NimbFinderView& view) override;
    void DeleteRows(NimbFinderView& view) override;
    // The module's apply items, acting on the selected matches.
    void BuildContextMenu(NimbFinderView& view, NimbMenu& menu, NimbFinderItem* row) override;

    // Appends the entry to the matches when its title or a synonym holds the
    // search text; answers whether it did.
    virtual bool MatchEntry(QVThesaurusObj& entry);
    // The module (not owned).
    virtual void SetThesaurus(QVThesaurus2* thesaurus) { iThesaurus = thesaurus; }
    NimbFinderView* GetFinderView() const { return iFinderView; }
    NimbView* GetAllContainingView() const { return iAllContainingView; }
    NimbTextField* GetSearchTextField() const { return iSearchTextField; }
    NimbCheckBox* GetCaseSensitiveButton() const { return iCaseSensitiveButton; }
    NimbCheckBox* GetMatchWholeWordButton() const { return iMatchWholeWordButton; }
    virtual void FocusSearchField();
    // Binds the list's rows to the matches in order; selected matches stay selected.
    virtual void RefreshRows();
    virtual void ReadPrefs();
    virtual void WritePrefs();

    // Tree changes, told by the module.
    void EntryRemoving(QVThesaurusObj& entry);
    void ChildrenReordered(QVThesaurusObj& entry);

    // The matches of the last search so far, in order.
    const std::vector<QVThesaurusObj*>& GetResults() const { return iResults; }
    // Whether a search waits for a pause in typing or is still running.
    bool IsSearching() const { return iSearchPending || iRestart || iCursor; }
    // The entries of the selected rows, in list order.
    std::vector<QVThesaurusObj*> GetSelectedMatches() const;
    // At most this many entries are tested in one step (0: as many as one
    // step's time allows); tests make searches run in several steps.
    void SetStepLimit(int32_t entries) { iStepLimit = entries; }

private:
    // Starts the search with the controls' text and options; false when the
    // text is empty (then no search runs).
    bool BeginSearch();
    // Empties the matches and points the cursor at the first entry below the root.
    void StartFromFirstEntry();
    // Tests entries from the cursor until the step's time or limit is used up.
    bool RunStep();
    void JoinIdle();
    void LeaveIdle();
    void UnbindRowsWithin(const QVThesaurusObj& entry);
    // Applies each selected match through the module; answers the last answer.
    bool ApplyMatches(NimbMessage& message, bool firstOnly);
    bool QueryApply();
    QVThesaurusObj* EntryOf(const NimbFinderItem& row) const;

    NimbFinderView* iFinderView = nullptr;
    NimbView* iAllContainingView = nullptr;
    NimbTextField* iSearchTextField = nullptr;
    NimbCheckBox* iCaseSensitiveButton = nullptr;
    NimbCheckBox* iMatchWholeWordButton = nullptr;
    QVThesaurus2* iThesaurus = nullptr;  // not owned

    std::vector<QVThesaurusObj*> iResults;  // entries not owned
    QVTextFinder iFinder;                   // text and options of the search shown
    QVThesaurusObj* iCursor = nullptr;      // next entry to test; null when no search runs
    uint32_t iLastChange = 0;               // ticks
    bool iSearchPending = false;            // waits for a pause in typing
    bool iRestart = false;                  // the same search again, at once
    int32_t iStepLimit = 0;
};
