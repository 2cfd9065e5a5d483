#pragma once
// What a finder view asks about its rows. Subclasses answer for their kind of
// data; the defaults show GetRowText in the first column, sort by it, and
// refuse renaming, deleting and dragging.

#include <QIcon>

#include "nimb/NimbMessageHandler.h"

class NimbDragItem;
class NimbFinderItem;
class NimbFinderView;
class NimbMenu;

class NimbFinderViewHandler : public NimbMessageHandler {
    NIMB_DECLARE_CLASS(NimbFinderViewHandler)
public:
    // A finder panel's search text or one of its options changed; a handler
    // without a search answers false.
    static constexpr uint32_t kCmdSearchChanged = FourCC("TFse");

    NimbFinderViewHandler();
    ~NimbFinderViewHandler() override;

    virtual NimbWString GetRowText(NimbFinderView& view, NimbFinderItem& row);
    // The name a rename starts from.
    virtual NimbWString GetRowName(NimbFinderView& view, NimbFinderItem& row);
    // Text and icon of one cell; false when the cell has nothing to show.
    virtual bool GetCellData(NimbFinderView& view, NimbFinderItem& row, int32_t column,
                             NimbWString& outText, QIcon& outIcon);
    // Negative, 0 or positive, as a comparison.
    virtual int32_t CompareRows(NimbFinderView& view, NimbFinderItem& a, NimbFinderItem& b);
    virtual bool CanSelectRow(NimbFinderView& view, NimbFinderItem& row);
    virtual void SelectionChanged(NimbFinderView& view);
    virtual void DoubleClickRow(NimbFinderView& view, NimbFinderItem& row);
    // Whether the row's name may be edited in place (the view must let rows be renamed too).
    virtual bool CanRenameRow(NimbFinderView& view, NimbFinderItem& row);
    // True when the new name was taken.
    virtual bool RenameRow(NimbFinderView& view, NimbFinderItem& row, const NimbWString& name);
    virtual bool CanDeleteRows(NimbFinderView& view);
    virtual void DeleteRows(NimbFinderView& view);
    // A key pressed in the view; true when taken.
    virtual bool HandleViewKey(NimbFinderView& view, int32_t key, uint32_t modifiers);
    // An expandable row opens for the first time: make its children now.
    virtual void RequestRowChildren(NimbFinderView& view, NimbFinderItem& row);
    virtual void RowOpenedOrClosed(NimbFinderView& view, NimbFinderItem& row, bool open);
    // Fills the context menu for a click on the row (null: on empty space).
    virtual void BuildContextMenu(NimbFinderView& view, NimbMenu& menu, NimbFinderItem* row);
    virtual bool CanDragRows(NimbFinderView& view);
    virtual void AddRowDragData(NimbFinderView& view, NimbDragItem& item);
    virtual bool CanAcceptRowDrag(NimbFinderView& view, NimbFinderItem* row,
                                  const NimbDragItem& item);
    virtual bool DropOnRow(NimbFinderView& view, NimbFinderItem* row, const NimbDragItem& item);
};
