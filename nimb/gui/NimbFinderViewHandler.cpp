/*
 * Lets a handler that overrides only GetRowText drive a read-only list: the name a rename starts
 * from, the cell of column 0 and the sort order all come from that one virtual call, so overriding
 * it changes all three together. The remaining methods answer with a fixed value or do nothing,
 * and none of them keeps state.
 */
#include "nimb/gui/NimbFinderViewHandler.h"

#include "nimb/NimbClassRecord.h"
#include "nimb/NimbText.h"
#include "nimb/gui/NimbFinderItem.h"
#include "nimb/gui/NimbFinderView.h"

NIMB_DEFINE_CLASS(NimbFinderViewHandler, NimbMessageHandler)

NimbFinderViewHandler::NimbFinderViewHandler() = default;
NimbFinderViewHandler::~NimbFinderViewHandler() = default;

NimbWString NimbFinderViewHandler::GetRowText(NimbFinderView&, NimbFinderItem&) { return {}; }

NimbWString NimbFinderViewHandler::GetRowName(NimbFinderView& view, NimbFinderItem& row) {
    return GetRowText(view, row);
}

// Both outputs are reset before the column test, so a caller reusing its variables doesn't see the
// previous cell's content even on false. Column 0 answers true also when its text is empty.
bool NimbFinderViewHandler::GetCellData(NimbFinderView& view, NimbFinderItem& row, int32_t column,
                                        NimbWString& outText, QIcon& outIcon) {
    outIcon = QIcon();
    outText.clear();
    if (column != 0) return false;
    outText = GetRowText(view, row);
    return true;
}

// Calls GetRowText twice for each comparison, so a slow override of it slows down every sort.
int32_t NimbFinderViewHandler::CompareRows(NimbFinderView& view, NimbFinderItem& a,
                                           NimbFinderItem& b) {
    return NimbText::CompareWithOption(GetRowText(view, a), GetRowText(view, b),
                                       NimbText::kCaseInsensitive);
}

bool NimbFinderViewHandler::CanSelectRow(NimbFinderView&, NimbFinderItem&) { return true; }
void NimbFinderViewHandler::SelectionChanged(NimbFinderView&) {}
void NimbFinderViewHandler::DoubleClickRow(NimbFinderView&, NimbFinderItem&) {}
// Yes here is not enough for a rename: the view must allow it too, and RenameRow has to take the
// name.
bool NimbFinderViewHandler::CanRenameRow(NimbFinderView&, NimbFinderItem&) { return true; }
bool NimbFinderViewHandler::RenameRow(NimbFinderView&, NimbFinderItem&, const NimbWString&) {
    return false;
}
bool NimbFinderViewHandler::CanDeleteRows(NimbFinderView&) { return false; }
void NimbFinderViewHandler::DeleteRows(NimbFinderView&) {}
bool NimbFinderViewHandler::HandleViewKey(NimbFinderView&, int32_t, uint32_t) { return false; }
void NimbFinderViewHandler::RequestRowChildren(NimbFinderView&, NimbFinderItem&) {}
void NimbFinderViewHandler::RowOpenedOrClosed(NimbFinderView&, NimbFinderItem&, bool) {}
void NimbFinderViewHandler::BuildContextMenu(NimbFinderView&, NimbMenu&, NimbFinderItem*) {}
bool NimbFinderViewHandler::CanDragRows(NimbFinderView&) { return false; }
void NimbFinderViewHandler::AddRowDragData(NimbFinderView&, NimbDragItem&) {}
bool NimbFinderViewHandler::CanAcceptRowDrag(NimbFinderView&, NimbFinderItem*,
                                             const NimbDragItem&) {
    return false;
}
bool NimbFinderViewHandler::DropOnRow(NimbFinderView&, NimbFinderItem*, const NimbDragItem&) {
    return false;
}
