/*
 * Shows a tree of items as columns side by side and gets everything about the items from a target.
 * iSelectionPath holds one index per level, and column i lists the children of the item named by
 * its first iFirstColumn + i entries, so scrolling only changes iFirstColumn and refills the same
 * lists. To ask, PrepareQuery sets the query path and clears the answers, Send delivers the
 * message, and the caller reads the answer fields straight afterwards. What the user selects
 * changes the path first, then the columns, and is reported to the target last.
 */
#include "thesaurus/QVBrowserView.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTreeWidget>
#include <algorithm>
#include <cstring>

#include "editor/QVEditor.h"
#include "editor/QVEntry.h"
#include "foundation/QVByteReader.h"
#include "gallery/QVGalleryWin.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageHandler.h"
#include "nimb/NimbModule.h"
#include "nimb/NimbObjStream.h"
#include "nimb/NimbPrefSpace.h"
#include "nimb/gui/NimbMenu.h"
#include "nimb/gui/NimbWindow.h"
#include "thesaurus/QVBrowserColumnHandler.h"
#include "thesaurus/QVBrowserDataInfo.h"
#include "thesaurus/QVBrowserFinderView.h"
#include "thesaurus/QVThesaurusCodes.h"

NIMB_DEFINE_CLASS(QVBrowserView, NimbView)

namespace {

constexpr int32_t kSliderHeight = 16;

// The codes the module understands for the Edit menu's commands.
struct EditForward {
    uint32_t edit;
    uint32_t target;
};
// HandleMessage walks this table, so another Edit command needs only another row here.
constexpr EditForward kEditForwards[] = {
    {QVBrowserView::kCmdCut, QVThesaurusCodes::kCmdCutEntry},
    {QVBrowserView::kCmdCopy, QVThesaurusCodes::kCmdCopyEntry},
    {QVBrowserView::kCmdPaste, QVThesaurusCodes::kCmdPasteEntry},
};

// Restores a flag when the scope ends.
class FlagScope {
public:
    // Keeps the former value instead of simply clearing the flag at the end, because scopes nest:
    // SelectPath holds iBusy while UpdateColumns takes it again, and the flag must stay up until
    // the outer one ends.
    explicit FlagScope(bool& flag) : iFlag(flag), iWas(flag) { iFlag = true; }
    ~FlagScope() { iFlag = iWas; }

private:
    bool& iFlag;
    bool iWas;
};

NimbPrefSpace* Prefs() {
    NimbApplication* app = NimbApplication::GetApplication();
    return app ? app->GetPrefSpace() : nullptr;
}

NimbFont Italic(const NimbFont& font) {
    NimbFont italic = font;
    italic.AddStyle(NimbFont::kStyleItalic);
    return italic;
}

}  // namespace

QVBrowserView::QVBrowserView() = default;

QVBrowserView::~QVBrowserView() { FreeMembersOnce(); }

QWidget* QVBrowserView::MakeWidget() {
    QWidget* widget = NimbView::MakeWidget();
    // The slider is a child of the widget, which deletes it. iSlider is a borrowed pointer that
    // FreeMembers only sets to null.
    iSlider = new QScrollBar(Qt::Horizontal, widget);
    iSlider->setRange(0, 0);
    iSlider->setEnabled(false);
    // The slider is also the context object of the connection, so the call with the captured
    // `this` ends with the slider.
    QObject::connect(iSlider, &QScrollBar::valueChanged, iSlider, [this] { HandleScroll(); });
    // A sideways turn over the columns moves them: the bar lies below them, not around them.
    SetWheelScrollBar(iSlider);
    return widget;
}

NimbErr QVBrowserView::InitFromStream(NimbObjStream& stream) {
    NimbErr err = NimbView::InitFromStream(stream);
    if (err != kNoErr) return err;
    err = stream.ReadOptionalReferenceAs("iTarget", iTarget);
    if (err == kNoErr) err = stream.ReadOptionalReferenceAs("iColumnsSuperview", iColumnsSuperview);
    if (err != kNoErr) return err;
    // A resource without a view for the columns gets one here. It is owned as a subview, and
    // iColumnsSuperview only points to it.
    if (!iColumnsSuperview) {
        auto columns = MakeNimb<NimbView>();
        iColumnsSuperview = columns.get();
        AddSubview(std::move(columns));
    }
    iQueryPath.clear();
    iSelectionPath.clear();
    iChildCount = 0;
    iQueryIndex = -1;
    iFirstColumn = 0;
    iUsedColumns = 0;
    iVisibleColumns = 1;
    iShowNextColumn = true;
    iAskData = false;
    iStopLoop = false;
    iBusy = false;
    return kNoErr;
}

NimbErr QVBrowserView::FinishCreate() {
    if (const NimbErr err = NimbView::FinishCreate(); err != kNoErr) return err;
    // Before the layout, which loads the first columns: GetColumnHandler takes a column's own font
    // as the normal one only if none has been read by then.
    ReadFontState();
    LayoutColumns();
    return kNoErr;
}

void QVBrowserView::FreeMembers() {
    // The lists go before their handlers, so no event reaches a handler that is gone.
    for (QVBrowserColumnHandler* column : iColumns) {
        if (QVBrowserFinderView* finder = column->GetFinderView()) finder->SetHandler(nullptr);
        NimbView* container = column->GetContainerView();
        // A container without a superview has no other owner, so it is disposed of here. The
        // others go with the view that holds them.
        if (container && !container->GetSuperview()) container->Dispose();
    }
    // A second loop, so that all lists are detached before the first handler goes.
    for (QVBrowserColumnHandler* column : iColumns) column->Dispose();
    iColumns.clear();
    iQueryPath.clear();
    iSelectionPath.clear();
    iDefaultFont.reset();
    iNormalFont.reset();
    iDisabledFont.reset();
    iTarget = nullptr;
    iColumnsSuperview = nullptr;
    iKeepSelectionColumn = nullptr;
    NimbView::FreeMembers();
    iSlider = nullptr;
}

bool QVBrowserView::HandleMessage(NimbMessage& message) {
    const uint32_t code = message.GetCode();
    switch (code) {
        case QVEntry::kCmdFontChange:
            // An enable query only asks whether the command is possible. A normal font is known
            // once one has been read or the first column is loaded.
            if (message.IsEnableQuery()) return iNormalFont.has_value();
            if (const NimbFont* font = message.GetPayload<NimbFont>()) ChangeFont(*font);
            return true;
        case QVEditor::kMsgDefaultFont:
            if (!message.IsEnableQuery()) RestoreDefaultFont();
            return true;
        case kMsgScroll:
            if (!message.IsEnableQuery()) HandleScroll();
            return true;
        default:
            break;
    }
    for (const EditForward& forward : kEditForwards) {
        if (code != forward.edit) continue;
        if (!iTarget) return false;
        // The query flag goes along, so the target also decides whether the Edit command is
        // enabled.
        return NimbMessage::SendForResult(this, iTarget, forward.target, message.IsEnableQuery());
    }
    return NimbView::HandleMessage(message);
}

void QVBrowserView::SetFrame(const QRect& frame) {
    NimbView::SetFrame(frame);
    // A hidden widget gets its resize event only when shown: place now.
    LayoutColumns();
}

void QVBrowserView::HandleResize(const QSize& oldSize, const QSize& newSize) {
    NimbView::HandleResize(oldSize, newSize);
    LayoutColumns();
}

// ---- Layout ----

void QVBrowserView::PlaceSlider() {
    QWidget* widget = PeekWidget();
    if (!widget || !iSlider || !iColumnsSuperview) return;
    const int32_t width = widget->width();
    const int32_t height = widget->height();
    // The slider keeps its height as long as it can: a view 300 high gives the columns 284 and the
    // slider 16, a view 10 high gives 0 and 10.
    const int32_t columnsHeight = std::max(height - kSliderHeight, 0);
    iColumnsSuperview->SetFrame(QRect(0, 0, width, columnsHeight));
    iSlider->setGeometry(0, columnsHeight, width, std::min(kSliderHeight, height));
}

void QVBrowserView::LayoutColumns() {
    // Once the members are freed no column may be loaded again, and without the columns' view
    // there is nowhere to put one.
    if (IsFreed() || !iColumnsSuperview) return;
    PlaceSlider();
    const QSize size = iColumnsSuperview->GetSize();
    const int32_t width = std::max(size.width(), 0);
    const int32_t height = std::max(size.height(), 0);
    // As many columns as 200 units give, rounded up; never none and never
    // narrower than a unit, whatever size the view is given.
    const int32_t count = std::max<int32_t>(1, (width + kColumnWidth - 1) / kColumnWidth);
    // With kColumnWidth at 200, a view 500 wide gets 699 / 200 = 3 columns of 166 each; the 2
    // units left over stay empty on the right.
    const int32_t columnWidth = std::max<int32_t>(1, width / count);
    iVisibleColumns = count;
    for (int32_t j = 0; j < count; ++j) {
        // Asked for in rising order because GetColumnHandler can only append the next column. If
        // one fails to load, the later ones give null as well and are skipped.
        QVBrowserColumnHandler* column = GetColumnHandler(j, true);
        NimbView* container = column ? column->GetContainerView() : nullptr;
        if (!container) continue;
        if (container->GetSuperview() != iColumnsSuperview) {
            // Ownership moves with the container: either the old superview hands it over, or a
            // container without one is taken up by a new owning pointer.
            if (NimbView* old = container->GetSuperview()) {
                NimbPtr<NimbView> taken = old->RemoveSubview(container);
                iColumnsSuperview->AddSubview(std::move(taken));
            } else {
                iColumnsSuperview->AddSubview(NimbPtr<NimbView>(container));
            }
        }
        // The top lies kTitleHeight above the visible area, which hides the list's header. The
        // list is taller by the same amount, so its lower edge still meets the bottom of the view.
        container->SetFrame(QRect(j * columnWidth, -kTitleHeight, columnWidth,
                                  height + kTitleHeight + kScrollBarRoom));
        container->Show();
        if (QVBrowserFinderView* finder = column->GetFinderView()) {
            finder->SetFrame(QRect(0, 0, columnWidth, height + kTitleHeight));
            if (QTreeWidget* tree = finder->GetTree()) {
                // Fixed to the height by which the frame was moved up, so that exactly the header
                // is hidden and no part of the first row.
                tree->header()->setFixedHeight(kTitleHeight);
                tree->setColumnWidth(0,
                                     std::max(columnWidth - kIconColumnWidth - kScrollBarRoom, 0));
                tree->setColumnWidth(1, kIconColumnWidth);
            }
        }
    }
    // Columns that no longer fit are hidden and kept, ready for when the view grows again.
    for (int32_t j = count; j < CountColumns(); ++j)
        if (NimbView* container = GetColumnContainer(j)) container->Hide();
    // The number of visible columns may have changed, so the first column is worked out anew as
    // well.
    UpdateColumns(true);
}

QVBrowserColumnHandler* QVBrowserView::GetColumnHandler(int32_t index, bool create) {
    if (index < 0) return nullptr;
    if (index < CountColumns()) return iColumns[size_t(index)];
    // Only the next free index can be created. This keeps iColumns without gaps, and LevelOf
    // relies on a column's place in it.
    if (!create || index != CountColumns()) return nullptr;
    // Every column loads its own copy of the module, since the handler and its container are taken
    // out of it.
    NimbPtr<NimbModule> module = NimbModule::Load(kColumnModuleName, kColumnModuleCode, 0);
    auto* handler = module ? module->GetRootAs<QVBrowserColumnHandler>() : nullptr;
    // A resource without a container or a list gives no column. Callers that pass `create` must be
    // ready for null.
    if (!handler || !handler->GetContainerView() || !handler->GetFinderView()) return nullptr;
    NimbPtr<NimbObject> taken = module->TakeObject(handler);
    NimbView* container = handler->GetContainerView();
    // The container leaves the resource's window, which goes with the module.
    if (NimbView* holder = container->GetSuperview()) {
        NimbPtr<NimbView> moved = holder->RemoveSubview(container);
        // Without a columns view the container is left without an owner for now: LayoutColumns
        // adopts it later, or FreeMembers disposes of it.
        if (iColumnsSuperview)
            iColumnsSuperview->AddSubview(std::move(moved));
        else
            (void)moved.release();
    }
    container->Show();
    handler->SetBrowserView(this);
    // From here iColumns owns the handler through a plain pointer, which FreeMembers disposes of.
    // `taken` lets go only after the pointer is stored.
    iColumns.push_back(handler);
    (void)taken.release();
    module.reset();
    // The first column's own font becomes the default that RestoreDefaultFont returns to. A normal
    // font read earlier from the preferences stays in force.
    if (!iDefaultFont) iDefaultFont = handler->GetFinderView()->GetFont();
    if (!iNormalFont) iNormalFont = *iDefaultFont;
    if (!iDisabledFont) iDisabledFont = Italic(*iNormalFont);
    if (QTreeWidget* tree = handler->GetFinderView()->GetTree()) {
        tree->setFont(iNormalFont->ToQFont());
        // Applies an earlier SetRenameAllowed(false) to a column that did not exist at the time.
        if (!iRenameAllowed) tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    }
    return handler;
}

QVBrowserFinderView* QVBrowserView::GetColumnFinderView(int32_t index) const {
    if (index < 0 || index >= CountColumns()) return nullptr;
    return iColumns[size_t(index)]->GetFinderView();
}

NimbView* QVBrowserView::GetColumnContainer(int32_t index) const {
    if (index < 0 || index >= CountColumns()) return nullptr;
    return iColumns[size_t(index)]->GetContainerView();
}

// ---- Updating ----

void QVBrowserView::UpdateColumns(bool scroll) {
    if (IsFreed()) return;
    // The refill selects rows: that must not come back as the user's choice.
    FlagScope busy(iBusy);
    const int32_t length = int32_t(iSelectionPath.size());
    const int32_t visible = std::max<int32_t>(iVisibleColumns, 1);
    // The columns with something to show: one for each selected level, and one more for the
    // children of the last item.
    const int32_t shown = length + (iShowNextColumn ? 1 : 0);
    // The first column needed to keep the end of the path in view. A path of 4 with a next column
    // and 3 visible gives shown = 5 and need = 2, so levels 2 to 4 are shown. If the view then
    // grows to 5 columns, need is 0 and the limit below brings the first column back from 2 to 0.
    const int32_t need = length < visible ? 0 : shown - visible;
    const int32_t last = length >= 1 ? length - 1 : 0;
    if (scroll) {
        iFirstColumn = std::min(std::max(iFirstColumn, need), last);
        // Wider than before: levels hidden on the left come back rather than
        // empty columns on the right.
        iFirstColumn = std::min(iFirstColumn, std::max(shown - visible, 0));
        // This sets how far the slider reaches: first 2 and visible 3 give 5 used columns and
        // positions 0 to 2. It is left alone when the user scrolls, so the range does not shrink
        // under the slider.
        iUsedColumns = iFirstColumn + visible;
    }
    UpdateSlider();
    for (int32_t i = 0; i < CountColumns(); ++i) {
        // With iFirstColumn 2 and the path 4, 1, 0, the first list shows level 2 with row 0
        // selected and the second shows level 3 with none. A list deeper than the path gets a
        // child count of 0 and is emptied.
        const size_t level = size_t(iFirstColumn + i);
        const int32_t selected = level < iSelectionPath.size() ? iSelectionPath[level] : -1;
        QVBrowserColumnHandler* column = iColumns[size_t(i)];
        column->Refill(selected, column == iKeepSelectionColumn);
    }
    // The focus follows the selection, but only within the browser: a refill
    // after an edit elsewhere leaves the focus (and the program's target)
    // where the user put it.
    QVBrowserColumnHandler* column = GetSelectedColumnHandler();
    QWidget* widget = PeekWidget();
    QWidget* list =
        column && column->GetFinderView() ? column->GetFinderView()->GetWidget() : nullptr;
    // No list means that the end of the path lies outside the loaded columns; the focus then stays
    // where it is.
    if (!widget || !list) return;
    QWidget* focused = widget->window()->focusWidget();
    if (focused && focused != list && widget->isAncestorOf(focused))
        list->setFocus(Qt::OtherFocusReason);
}

void QVBrowserView::UpdateSlider() {
    if (!iSlider) return;
    const int32_t visible = std::max<int32_t>(iVisibleColumns, 1);
    // Setting the range or the value would otherwise signal a change and start another refill
    // through HandleScroll.
    const QSignalBlocker blocker(iSlider);
    if (iUsedColumns > visible) {
        iSlider->setRange(0, iUsedColumns - visible);
        iSlider->setSingleStep(1);
        iSlider->setPageStep(visible);
        iSlider->setValue(iFirstColumn);
    } else {
        iSlider->setRange(0, 0);
    }
    iSlider->setEnabled(visible < iUsedColumns);
}

void QVBrowserView::HandleScroll() {
    if (!iSlider) return;
    const int32_t first = iSlider->value();
    // Ends the call when the position is the one already shown, so a repeated scroll message costs
    // no refill.
    if (first == iFirstColumn) return;
    iFirstColumn = first;
    // Without `scroll`: with it, the first column would be moved back towards the selection and
    // undo what the user did.
    UpdateColumns(false);
}

QVBrowserColumnHandler* QVBrowserView::GetSelectedColumnHandler() const {
    if (iColumns.empty()) return nullptr;
    if (iSelectionPath.empty()) return iColumns.front();
    // The list that holds the last selected item: a path of 4 with first column 2 gives 4 - 3 = 1,
    // the second list. After scrolling away it can fall outside the lists, which gives null.
    const int32_t index = int32_t(iSelectionPath.size()) - (iFirstColumn + 1);
    if (index < 0 || index >= CountColumns()) return nullptr;
    return iColumns[size_t(index)];
}

void QVBrowserView::SetSelection(const std::vector<int>& path) {
    iSelectionPath = path;
    // Before the update, because it sets iShowNextColumn, from which UpdateColumns works out how
    // far to scroll. The target is not told of a selection set this way.
    QuerySelectedCell();
    UpdateColumns(true);
}

void QVBrowserView::SetRenameAllowed(bool allowed) {
    iRenameAllowed = allowed;
    for (QVBrowserColumnHandler* column : iColumns)
        if (QVBrowserFinderView* finder = column->GetFinderView())
            if (QTreeWidget* tree = finder->GetTree())
                tree->setEditTriggers(allowed ? QAbstractItemView::EditKeyPressed |
                                                    QAbstractItemView::SelectedClicked
                                              : QAbstractItemView::NoEditTriggers);
}

// ---- Asking the target ----

int32_t QVBrowserView::LevelOf(const QVBrowserColumnHandler& column) const {
    const auto it = std::find(iColumns.begin(), iColumns.end(), &column);
    // A column that is not in this browser has level -1, which callers take as a reason to do
    // nothing.
    if (it == iColumns.end()) return -1;
    return int32_t(it - iColumns.begin()) + iFirstColumn;
}

// Run before each question, so a target that does not answer leaves no children and an empty cell,
// not the answers to the question before. iCellValue is not touched: callers set it themselves.
void QVBrowserView::ClearAnswers() {
    iChildCount = 0;
    iCellText.clear();
    iCellIcon = QIcon();
    iCellDisabled = false;
}

bool QVBrowserView::PrepareQuery(QVBrowserColumnHandler& column, int32_t index) {
    const int32_t level = LevelOf(column);
    // A column deeper than the path has no parent item to ask about.
    if (!iTarget || level < 0 || int32_t(iSelectionPath.size()) < level) return false;
    ClearAnswers();
    // The path down to the column's parent, then the item itself. With the path 4, 1, 7, a column
    // at level 1 and index 3, the query is 4, 3; index -1 leaves just 4 and so names the parent.
    iQueryPath.assign(iSelectionPath.begin(), iSelectionPath.begin() + level);
    iQueryIndex = index;
    if (index >= 0) iQueryPath.push_back(index);
    return true;
}

bool QVBrowserView::Send(uint32_t code, bool query) {
    if (!iTarget) return false;
    // A query only asks the target whether it would act; without it the message is to be carried
    // out.
    return query ? NimbMessage::SendForResult(this, iTarget, code, true)
                 : NimbMessage::Send(this, iTarget, code);
}

void* QVBrowserView::AskData(QVBrowserColumnHandler& column, int32_t index) {
    if (!iAskData || !PrepareQuery(column, index)) return nullptr;
    // Cleared so that a target which gives no value yields null, not the value of the item asked
    // about before.
    iCellValue = nullptr;
    (void)Send(kMsgGetData);
    return iCellValue;
}

int32_t QVBrowserView::AskChildCount(QVBrowserColumnHandler& column) {
    // Index -1 makes the query name the parent, whose children are to be counted.
    if (!PrepareQuery(column, -1)) return 0;
    (void)Send(kMsgChildCount);
    return std::max<int32_t>(iChildCount, 0);
}

bool QVBrowserView::AskCell(QVBrowserColumnHandler& column, int32_t index, void* value,
                            NimbWString& outText, QIcon& outIcon, bool& outHasChildren,
                            bool& outDisabled) {
    if (!PrepareQuery(column, index)) return false;
    iCellValue = value;
    // The target works with values but the caller has none, so one is fetched first. The answers
    // are then cleared again, while the value in iCellValue stays for the question about the cell.
    if (iAskData && !value) {
        (void)Send(kMsgGetData);
        ClearAnswers();
    }
    (void)Send(kMsgCell);
    outText = iCellText;
    outIcon = iCellIcon;
    // The icon doubles as the sign for children; there is no separate question for it.
    outHasChildren = !iCellIcon.isNull();
    outDisabled = iCellDisabled;
    return true;
}

void QVBrowserView::SetCell(const NimbWString& text, const QIcon& icon, bool disabled) {
    iCellText = text;
    iCellIcon = icon;
    iCellDisabled = disabled;
}

void QVBrowserView::QuerySelectedCell() {
    if (iSelectionPath.empty() || !iTarget) return;
    ClearAnswers();
    // The path is copied directly, not through PrepareQuery, because the question is about the end
    // of the path and not about a row in some column.
    iQueryPath = iSelectionPath;
    iQueryIndex = iSelectionPath.back();
    (void)Send(kMsgCell);
    iShowNextColumn = !iCellIcon.isNull();
}

void QVBrowserView::ShowContextMenu(NimbMenu& menu) {
    if (!iTarget) return;
    // The menu concerns the selection, so the query is set to it, replacing what the last refill
    // asked about.
    CopySelectionToQuery();
    NimbMessage message(kMsgContextMenu, this);
    message.SetPayload<NimbMenu*>(&menu);
    message.SetTarget(iTarget);
    (void)iTarget->HandleMessage(message);
}

// ---- What the user does ----

void QVBrowserView::SelectPath(QVBrowserColumnHandler& column, int32_t index, bool showNext) {
    // A refill selects rows, and the lists report that like a click. Without this test each refill
    // would change the path and start another.
    if (iBusy) return;
    const int32_t level = LevelOf(column);
    if (level < 0) return;
    FlagScope busy(iBusy);
    iShowNextColumn = showNext;
    // Everything from this column's level on is dropped and the new index put in its place. With
    // the path 4, 1, 7, choosing row 3 in the column at level 1 gives 4, 3; index -1 gives just 4.
    std::vector<int> path(
        iSelectionPath.begin(),
        iSelectionPath.begin() + std::min<size_t>(size_t(level), iSelectionPath.size()));
    if (index >= 0) path.push_back(index);
    iSelectionPath.swap(path);
    // Several rows chosen in this column stay chosen while the columns refill.
    iKeepSelectionColumn = index < 0 ? &column : nullptr;
    UpdateColumns(true);
    // Reset before the target is told, so a refill that the target starts in answer does not keep
    // old rows selected.
    iKeepSelectionColumn = nullptr;
    SendSelectionChanged();
}

void QVBrowserView::SendSelectionChanged() { (void)Send(kMsgSelectionChanged); }

void QVBrowserView::PostSelectionChanged() {
    if (iTarget) NimbMessage::Post(this, iTarget, kMsgSelectionChanged);
}

void QVBrowserView::SendDoubleClick() { (void)Send(kMsgDoubleClick); }

void QVBrowserView::SendTabKey() { (void)Send(kMsgTabKey); }

bool QVBrowserView::SelectPreviousLevel(QVBrowserColumnHandler& column) {
    const int32_t level = LevelOf(column);
    // The first level has no parent to go to.
    if (level <= 0 || iSelectionPath.size() < size_t(level)) return false;
    // Cutting the path to this column's level makes the parent its last entry: in the column at
    // level 1, the path 4, 1 becomes 4.
    iSelectionPath.resize(size_t(level));
    // The parent has children, as this column was showing them.
    iShowNextColumn = true;
    UpdateColumns(true);
    SendSelectionChanged();
    return true;
}

void QVBrowserView::SelectFirstChild(QVBrowserColumnHandler& column) {
    const int32_t level = LevelOf(column);
    if (level < 0) return;
    const std::vector<QVBrowserDataInfo*> selected = column.GetSelectedInfos();
    if (selected.size() == 1 && !selected.front()->GetHasChildren()) return;
    // Without exactly one selected row there is no item to open. Only an empty path goes on, and
    // the index 0 added below then selects the first item of the first level.
    if (selected.size() != 1 && !iSelectionPath.empty()) return;
    // Into the first child of the item this column has selected, also when
    // the path went deeper through a later column.
    if (selected.size() == 1) {
        // With the path 4, 1, 7 and row 4 selected in the first column, this gives 4, and adding
        // the first child gives 4, 0.
        iSelectionPath.resize(std::min<size_t>(size_t(level), iSelectionPath.size()));
        iSelectionPath.push_back(selected.front()->GetIndex());
    }
    iSelectionPath.push_back(0);
    QuerySelectedCell();
    UpdateColumns(true);
    SendSelectionChanged();
}

bool QVBrowserView::CanRenameItem(QVBrowserColumnHandler& column, int32_t index, void* value) {
    if (!iRenameAllowed || !PrepareQuery(column, index)) return false;
    // Set after PrepareQuery, so that the query and the value name the same item when the target
    // is asked.
    iCellValue = value;
    return Send(kMsgRename, true);
}

bool QVBrowserView::RenameItem(QVBrowserColumnHandler& column, int32_t index, void* value,
                               const NimbWString& text) {
    if (!CanRenameItem(column, index, value)) return false;
    (void)PrepareQuery(column, index);
    iCellValue = value;
    // Must follow PrepareQuery, which clears the text together with the other answers.
    iCellText = text;
    const bool done = Send(kMsgRename);
    // Also after a refusal, so the list shows the target's own text again and not the name the
    // user typed.
    UpdateColumns(false);
    return done;
}

bool QVBrowserView::CanDeleteItems(QVBrowserColumnHandler& column,
                                   const std::vector<QVBrowserDataInfo*>& items) {
    if (items.empty()) return false;
    // All or nothing: a single item that the target refuses forbids the whole deletion. An empty
    // list cannot be deleted either.
    for (QVBrowserDataInfo* item : items) {
        if (!PrepareQuery(column, item->GetIndex())) return false;
        iCellValue = item->GetValue();
        if (!Send(kMsgDelete, true)) return false;
    }
    return true;
}

void QVBrowserView::DeleteItems(QVBrowserColumnHandler& column,
                                const std::vector<QVBrowserDataInfo*>& items) {
    const int32_t level = LevelOf(column);
    if (level < 0 || items.empty() || !CanDeleteItems(column, items)) return;
    // The items are named before anything goes: from the last to the first,
    // so each index still names the item the user chose when it is deleted.
    std::vector<std::pair<int32_t, void*>> chosen;
    // Index and value are copied because the row data belongs to the rows, which a refill may
    // change or remove.
    for (QVBrowserDataInfo* item : items) chosen.emplace_back(item->GetIndex(), item->GetValue());
    std::sort(chosen.begin(), chosen.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    // Sorting has put equal indices side by side, so each item is deleted once even if it was
    // listed twice.
    chosen.erase(std::unique(chosen.begin(), chosen.end(),
                             [](const auto& a, const auto& b) { return a.first == b.first; }),
                 chosen.end());
    std::vector<int32_t> deleted;
    iStopLoop = false;
    for (const auto& [index, value] : chosen) {
        if (!PrepareQuery(column, index)) break;
        iCellValue = value;
        // A refusal ends the loop. Items already deleted stay deleted, and the selection below is
        // worked out from those alone.
        if (!Send(kMsgDelete)) break;
        deleted.push_back(index);
        // Tested after the item is recorded, so an item deleted while the flag went up still
        // counts.
        if (iStopLoop) break;
    }
    iStopLoop = false;
    if (deleted.empty()) return;
    // The selection goes to what took the place of the first item deleted
    // (else the new last one, else the parent), as the path it was may now
    // name another item or none.
    const int32_t first = *std::min_element(deleted.begin(), deleted.end());
    // The path must end at the column's parent before the count is asked for; the new index is
    // added after that.
    iSelectionPath.resize(std::min<size_t>(size_t(level), iSelectionPath.size()));
    const int32_t remaining = AskChildCount(column);
    // Deleting items 1 and 3 of five leaves three, so index 1 is selected, the former item 2.
    // Deleting items 3 and 4 also leaves three, but index 3 is gone and the last one, 2, is
    // selected.
    if (first < remaining)
        iSelectionPath.push_back(first);
    else if (remaining > 0)
        iSelectionPath.push_back(remaining - 1);
    // Holds when the path ends up empty; otherwise QuerySelectedCell sets it from the icon of the
    // item now selected.
    iShowNextColumn = true;
    QuerySelectedCell();
    UpdateColumns(true);
    SendSelectionChanged();
}

// ---- Fonts ----

QFont QVBrowserView::GetNormalFont() const {
    // Until a font has been read or a column loaded, the widget's own font serves.
    if (iNormalFont) return iNormalFont->ToQFont();
    QWidget* widget = PeekWidget();
    return widget ? widget->font() : QFont();
}

QFont QVBrowserView::GetDisabledFont() const {
    if (iDisabledFont) return iDisabledFont->ToQFont();
    QFont font = GetNormalFont();
    font.setItalic(true);
    return font;
}

void QVBrowserView::ApplyFonts() {
    for (QVBrowserColumnHandler* column : iColumns)
        if (QVBrowserFinderView* finder = column->GetFinderView())
            if (QTreeWidget* tree = finder->GetTree()) tree->setFont(GetNormalFont());
    // Each row carries a font of its own, set by ApplyRowFont, which the tree's font does not
    // replace. Only a refill passes the new one on to the rows.
    UpdateColumns(false);
    Refresh();
}

void QVBrowserView::ChangeFont(const NimbFont& font) {
    iNormalFont = font;
    // The disabled font is derived anew on each change and never stored, so the two cannot drift
    // apart.
    iDisabledFont = Italic(font);
    ApplyFonts();
    WriteFontState();
    (void)Send(kMsgFontChanged);
}

void QVBrowserView::RestoreDefaultFont() {
    // The default is known only once the first column has been loaded.
    if (!iDefaultFont) return;
    ChangeFont(*iDefaultFont);
}

QByteArray QVBrowserView::FontRecord(const NimbFont& font) {
    QByteArray record;
    // Appends the bytes of the value as they lie in memory, so the cast at each call fixes the
    // width of the field. FontFromRecord must read the same widths in the same order.
    auto put = [&record](const auto& value) {
        record.append(reinterpret_cast<const char*>(&value), sizeof value);
    };
    const NimbWString& family = font.GetFamily();
    // Counts UTF-16 units, not bytes. A family name of 5 units makes a record of 4 + 10 + 4 + 4 +
    // 1 + 2 = 25 bytes.
    put(uint32_t(family.size()));
    record.append(reinterpret_cast<const char*>(family.utf16()),
                  qsizetype(family.size()) * qsizetype(sizeof(char16_t)));
    put(int32_t(font.GetSize()));
    put(int32_t(font.GetStyle()));
    put(uint8_t(0));
    put(int16_t(0));
    return record;
}

bool QVBrowserView::FontFromRecord(const QByteArray& record, NimbFont& outFont) {
    QVByteReader reader(reinterpret_cast<const uint8_t*>(record.constData()),
                        size_t(record.size()));
    // The record is in the machine's own order, as it was written.
    constexpr bool kNative = QSysInfo::ByteOrder == QSysInfo::BigEndian;
    uint32_t count = 0;
    // The count is checked against the bytes left before memory is taken for it, and the reads in
    // the loop then cannot run out. Dividing the rest, not doubling the count, avoids an overflow.
    if (!reader.ReadU32(count, kNative) || count > reader.Remaining() / 2) return false;
    NimbWString family(qsizetype(count), Qt::Uninitialized);
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t unit = 0;
        (void)reader.ReadU16(unit, kNative);
        family[qsizetype(i)] = QChar(char16_t(unit));
    }
    uint32_t size = 0;
    uint32_t style = 0;
    uint8_t reserved = 0;
    uint16_t reserved16 = 0;
    if (!reader.ReadU32(size, kNative) || !reader.ReadU32(style, kNative) ||
        !reader.ReadU8(reserved) || !reader.ReadU16(reserved16, kNative) || !reader.AtEnd())
        return false;
    // Set only when every field was read and no byte is left over, so a refused record leaves the
    // caller's font unchanged.
    outFont = NimbFont(family, int32_t(size), style);
    return true;
}

void QVBrowserView::WriteFontState() {
    NimbPrefSpace* prefs = Prefs();
    if (!prefs || !iNormalFont) return;
    const QByteArray record = FontRecord(*iNormalFont);
    // Stored under a key of its own; ReadFontState accepts the record only if its size matches
    // this length.
    const uint32_t length = uint32_t(record.size());
    prefs->SetBytes(kKeyFontSize,
                    QByteArray(reinterpret_cast<const char*>(&length), sizeof length));
    prefs->SetBytes(kKeyFontData, record);
}

void QVBrowserView::ReadFontState() {
    NimbPrefSpace* prefs = Prefs();
    if (prefs && prefs->HasKey(kKeyFontSize)) {
        // Both keys come from a file: the length must be a length, within
        // bounds, and the record exactly that long before it is read.
        const QByteArray sizeBytes = prefs->GetBytes(kKeyFontSize);
        const QByteArray record = prefs->GetBytes(kKeyFontData);
        uint32_t length = 0;
        NimbFont font;
        if (sizeBytes.size() == qsizetype(sizeof length)) {
            std::memcpy(&length, sizeBytes.constData(), sizeof length);
            // The cheap tests come first, so a record that is too long or does not match its
            // length is not parsed at all. A refused record leaves the fonts as they were.
            if (length <= uint32_t(kMaxFontRecord) && qsizetype(length) == record.size() &&
                FontFromRecord(record, font)) {
                iNormalFont = font;
                iDisabledFont = Italic(font);
            }
        }
    }
    // With nothing stored and no column loaded there is no font to apply; the first column will
    // supply it.
    if (!iNormalFont) return;
    if (!iDisabledFont) iDisabledFont = Italic(*iNormalFont);
    // Reaches the columns that exist. Later ones take iNormalFont when GetColumnHandler makes
    // them.
    ApplyFonts();
    (void)Send(kMsgFontChanged);
}
