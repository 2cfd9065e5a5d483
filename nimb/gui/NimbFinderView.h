#pragma once
// A list or tree of rows (NimbFinderItem) in columns; what each row shows and
// what the user may do with it is asked of the view's handler.
//
// Object resource members after the view's (each may be left out):
//   iColumnTitles  wstring    one title a line
//   iRenamable     bool       rows may be renamed in place (the handler decides)
//   iMultiSelect   bool       several rows may be selected
//   iHandler       reference  the handler (a NimbFinderViewHandler)

#include "nimb/gui/NimbView.h"

class NimbFinderItem;
class NimbFinderViewHandler;
class QTreeWidget;

class NimbFinderView : public NimbView {
    NIMB_DECLARE_CLASS(NimbFinderView)
public:
    NimbFinderView();
    ~NimbFinderView() override;
    NimbErr InitFromStream(NimbObjStream& stream) override;
    void FreeMembers() override;

    // Not owned; it must outlive the view or be cleared.
    NimbFinderViewHandler* GetHandler() const { return iHandler; }
    void SetHandler(NimbFinderViewHandler* handler);

    void SetColumnTitles(const QStringList& titles);
    int32_t CountColumns();

    // The invisible root row (owned); its children are the top rows.
    NimbFinderItem* GetRoot() const { return iRoot; }
    void SetRoot(NimbPtr<NimbFinderItem> root);
    // Makes an empty root when there is none; answers it.
    NimbFinderItem* MakeRoot();

    // Asks the handler again for what the row (with its children) shows.
    void RefreshRow(NimbFinderItem& row);
    void RefreshAllRows();
    // Orders the children of the row (the root when null), and theirs, by the
    // handler's CompareRows; equal rows keep their order.
    void SortRows(NimbFinderItem* parent = nullptr);

    std::vector<NimbFinderItem*> GetSelectedRows();
    // Selects the row and makes it the current one (where F2 renames).
    void SelectRow(NimbFinderItem* row, bool extend = false);
    void ClearSelection();
    // Opens the in-place editor on the row's name once the current event is
    // done, when the view and its handler let the row be renamed.
    void EditRow(NimbFinderItem& row);
    // A row is about to go: when it is the current row or holds it, there is
    // no current row any more. Otherwise the view would make a neighbour
    // current and select it, as if the user had chosen that row. A name
    // being typed into a going row is dropped.
    void LetGoOf(NimbFinderItem& row);

    QTreeWidget* GetTree();

protected:
    QWidget* MakeWidget() override;

private:
    friend class NimbFinderItem;
    friend class NimbFinderTree;
    void SortChildren(NimbFinderItem& parent);
    void OnSelectionChanged();

    NimbFinderViewHandler* iHandler = nullptr;
    NimbFinderItem* iRoot = nullptr;  // owned
    bool iRenamable = false;
    bool iRefreshing = false;
};
