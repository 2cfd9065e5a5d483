#pragma once
// The handler of one column of the column browser: it fills its list from
// what the browser asks its target, and turns what the user does in the list
// (selecting, double-clicking, keys, renaming, deleting, the context menu)
// into the browser's operations. A column is made from the object resource
// "BrowserColumnHandler" 'brow' (QVBrowserView::GetColumnHandler).
//
// Object resource members after the handler's:
//   iFinderView         reference  the column's list (a QVBrowserFinderView)
//   iAllContainingView  reference  the view holding it, placed in the browser
// Ownership: the browser owns the handler; the container belongs to the view
// it was put into. Each row owns its QVBrowserDataInfo.

#include "nimb/gui/NimbFinderViewHandler.h"

class NimbFinderItem;
class NimbView;
class QVBrowserDataInfo;
class QVBrowserFinderView;
class QVBrowserView;

class QVBrowserColumnHandler : public NimbFinderViewHandler {
    NIMB_DECLARE_CLASS(QVBrowserColumnHandler)
public:
    QVBrowserColumnHandler();
    ~QVBrowserColumnHandler() override;

    NimbErr InitFromStream(NimbObjStream& stream) override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;

    NimbWString GetRowText(NimbFinderView& view, NimbFinderItem& row) override;
    bool GetCellData(NimbFinderView& view, NimbFinderItem& row, int32_t column,
                     NimbWString& outText, QIcon& outIcon) override;
    int32_t CompareRows(NimbFinderView& view, NimbFinderItem& a, NimbFinderItem& b) override;
    bool CanSelectRow(NimbFinderView& view, NimbFinderItem& row) override;
    void SelectionChanged(NimbFinderView& view) override;
    void DoubleClickRow(NimbFinderView& view, NimbFinderItem& row) override;
    bool RenameRow(NimbFinderView& view, NimbFinderItem& row, const NimbWString& name) override;
    bool CanDeleteRows(NimbFinderView& view) override;
    void DeleteRows(NimbFinderView& view) override;
    bool HandleViewKey(NimbFinderView& view, int32_t key, uint32_t modifiers) override;
    void BuildContextMenu(NimbFinderView& view, NimbMenu& menu, NimbFinderItem* row) override;

    void SetBrowserView(QVBrowserView* browser) { iBrowserView = browser; }
    QVBrowserView* GetBrowserView() const { return iBrowserView; }
    QVBrowserFinderView* GetFinderView() const { return iFinderView; }
    NimbView* GetContainerView() const { return iAllContainingView; }

    // Fills the column again from the browser's answers; the row of
    // `selectedIndex` (-1: none) is selected. `keepSelection`: without a
    // selected index the rows the user selected stay selected.
    void Refill(int32_t selectedIndex, bool keepSelection = false);
    // A new row for the data (owned by the row) under `parent` (the root row
    // when null).
    NimbFinderItem* AddRow(NimbFinderItem* parent, NimbPtr<QVBrowserDataInfo> data);
    // The data of the row; null for a row without.
    static QVBrowserDataInfo* InfoOf(NimbFinderItem* row);
    // The data of the selected rows, in the column's order.
    std::vector<QVBrowserDataInfo*> GetSelectedInfos();

private:
    void ApplyRowFont(NimbFinderItem& row);

    QVBrowserFinderView* iFinderView = nullptr;  // in the container
    NimbView* iAllContainingView = nullptr;      // owned by the view it was put into
    QVBrowserView* iBrowserView = nullptr;       // not owned
};
