#pragma once
// The column browser: a tree shown as side-by-side columns, one per level of
// the selection. The first column lists the children of the root, each
// further one the children of the item selected in the column before it; a
// slider below chooses the first visible column when the selection is deeper
// than the columns that fit. Columns are 200 units wide at most.
//
// The view knows nothing of the tree: it asks its target for the number of
// children, the cells and the data at an index path, and tells the target
// what the user does. During a question the target reads GetQueryPath,
// GetQueryIndex and GetCellValue and answers through the setters:
//   'Bgda'  the item's data (only while the ask-data flag is set)  SetCellValue
//   'BITC'  the number of children at the query path                SetChildCount
//   'BITF'  the cell of the item at the query path                  SetCell
//   'BVmc'  the selection path changed
//   'BVdc'  a row was double-clicked, or Return pressed on one
//   'BVtk'  Tab in a column
//   'BgCm'  the context menu: the query path is the selection; the message
//           carries the NimbMenu* to fill
//   'ItRe'  rename the item at the query path to GetCellTextRef (asked with
//           the query flag first); true when done
//   'ItDe'  delete the item at the query path (asked with the query flag
//           first); sent once per item, from the last to the first, until the
//           target answers false or sets the stop flag
//   'FOCH'  the font changed
// The selection path (child indices from the root) is the view's only state
// of the tree; every change of its own making ends with 'BVmc', while
// SetSelection (the target's) does not report.
//
// Object resource members after the view's (each may be left out):
//   iTarget            reference  receives the questions (else SetTarget)
//   iColumnsSuperview  reference  holds the columns (else the view makes it)
// Ownership: the view owns its column handlers, its fonts and the slider;
// the columns' containers belong to the columns' superview.

#include <QFont>
#include <QIcon>
#include <optional>
#include <vector>

#include "nimb/gui/NimbFont.h"
#include "nimb/gui/NimbView.h"

class NimbMenu;
class NimbMessageHandler;
class QScrollBar;
class QVBrowserColumnHandler;
class QVBrowserDataInfo;
class QVBrowserFinderView;

class QVBrowserView : public NimbView {
    NIMB_DECLARE_CLASS(QVBrowserView)
public:
    // Sent or posted by the browser to its target; nothing.
    static constexpr uint32_t kMsgSelectionChanged = FourCC("BVmc");
    // Sent by the browser or the search panel to the module; nothing: apply.
    static constexpr uint32_t kMsgDoubleClick = FourCC("BVdc");
    // Sent by the browser on Tab; nothing: focus the search field.
    static constexpr uint32_t kMsgTabKey = FourCC("BVtk");
    // Sent by the browser after a cell edit; the browser holds the path and text.
    static constexpr uint32_t kMsgRename = FourCC("ItRe");
    // Sent by the browser per item it deletes; the browser holds the item's path.
    static constexpr uint32_t kMsgDelete = FourCC("ItDe");
    // Sent by the browser; carries the NimbMenu* to fill.
    static constexpr uint32_t kMsgContextMenu = FourCC("BgCm");
    // Sent by the browser; it holds the query path, the target answers into it.
    static constexpr uint32_t kMsgGetData = FourCC("Bgda");
    // Sent by the browser; it holds the query path, the target sets the count.
    static constexpr uint32_t kMsgChildCount = FourCC("BITC");
    // Sent by the browser; it holds the query path, the target sets the cell text.
    static constexpr uint32_t kMsgCell = FourCC("BITF");
    // Sent by the browser after its font changed; nothing.
    static constexpr uint32_t kMsgFontChanged = FourCC("FOCH");
    // Sent by no one here; nothing: show the first visible column.
    static constexpr uint32_t kMsgScroll = FourCC("scro");

    static constexpr int32_t kColumnWidth = 200;
    // The column's title bar lies above the visible area, the room of its
    // horizontal scroll bar below it.
    static constexpr int32_t kTitleHeight = 20;
    static constexpr int32_t kScrollBarRoom = 16;
    static constexpr int32_t kIconColumnWidth = 20;
    static constexpr const char* kColumnModuleName = "BrowserColumnHandler";
    static constexpr uint32_t kColumnModuleCode = FourCC("brow");
    static constexpr const char* kKeyFontSize = "ThesaurusFontSize";
    static constexpr const char* kKeyFontData = "ThesaurusFontData";
    // A stored font record longer than this is not read.
    static constexpr int32_t kMaxFontRecord = 4096;

    QVBrowserView();
    ~QVBrowserView() override;
    NimbErr InitFromStream(NimbObjStream& stream) override;
    NimbErr FinishCreate() override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;
    void SetFrame(const QRect& frame) override;
    void HandleResize(const QSize& oldSize, const QSize& newSize) override;

    NimbMessageHandler* GetTarget() const { return iTarget; }
    void SetTarget(NimbMessageHandler* target) { iTarget = target; }

    // Refills every column from the target; `scroll` first makes the
    // selection (and the column after it) visible.
    void UpdateColumns(bool scroll);
    bool GetAskDataFlag() const { return iAskData; }
    void SetAskDataFlag(bool askData) { iAskData = askData; }
    // The fonts of the rows: disabled items show in the italic form of the normal font.
    QFont GetNormalFont() const;
    QFont GetDisabledFont() const;

    // The question being asked and its answer slots.
    const std::vector<int>& GetQueryPath() const { return iQueryPath; }
    int32_t GetQueryIndex() const { return iQueryIndex; }
    NimbWString& GetCellTextRef() { return iCellText; }
    void* GetCellValue() const { return iCellValue; }
    void SetChildCount(int32_t count) { iChildCount = count; }
    void SetCellValue(void* value) { iCellValue = value; }
    void SetCell(const NimbWString& text, const QIcon& icon, bool disabled);
    void SetCellDisabled(bool disabled) { iCellDisabled = disabled; }
    void SetStopLoop(bool stop) { iStopLoop = stop; }

    const std::vector<int>& GetSelectionPath() const { return iSelectionPath; }
    // Replaces the path without refilling or reporting.
    void SetSelectionPath(const std::vector<int>& path) { iSelectionPath = path; }
    void ClearSelectionPath() { iSelectionPath.clear(); }
    // The target's selection: the path, shown (and scrolled to), not reported.
    std::vector<int> GetSelection() const { return iSelectionPath; }
    void SetSelection(const std::vector<int>& path);
    // Refills the columns after the tree changed, keeping the selection path.
    void Reload() { UpdateColumns(false); }
    // Whether rows may be renamed in place.
    void SetRenameAllowed(bool allowed);

    // The slider: the first visible column.
    void HandleScroll();
    // Places the columns for the view's size: as many as fit at 200 units,
    // at least one, at least one unit wide.
    void LayoutColumns();
    int32_t GetVisibleColumns() const { return iVisibleColumns; }
    int32_t GetFirstColumn() const { return iFirstColumn; }
    int32_t GetUsedColumns() const { return iUsedColumns; }
    QScrollBar* GetSlider() const { return iSlider; }
    int32_t CountColumns() const { return int32_t(iColumns.size()); }
    // The column at the index, made from its resource when `create` (null
    // when that fails).
    QVBrowserColumnHandler* GetColumnHandler(int32_t index, bool create);
    QVBrowserFinderView* GetColumnFinderView(int32_t index) const;
    NimbView* GetColumnContainer(int32_t index) const;
    // The column that shows the last entry of the selection path (the first
    // column when the path is empty); null when it is scrolled away.
    QVBrowserColumnHandler* GetSelectedColumnHandler() const;

    // ---- For the columns ----
    void* AskData(QVBrowserColumnHandler& column, int32_t index);
    int32_t AskChildCount(QVBrowserColumnHandler& column);
    // False when nothing could be asked (no target, a column deeper than the path).
    bool AskCell(QVBrowserColumnHandler& column, int32_t index, void* value, NimbWString& outText,
                 QIcon& outIcon, bool& outHasChildren, bool& outDisabled);
    void ShowContextMenu(NimbMenu& menu);
    // A row of `column` was chosen (-1: none, or several).
    void SelectPath(QVBrowserColumnHandler& column, int32_t index, bool showNext);
    void SendDoubleClick();
    void SetShowNextColumn(bool show) { iShowNextColumn = show; }
    // Show-next-column from the last selected item (it has children).
    void QuerySelectedCell();
    void UpdateSlider();
    void CopySelectionToQuery() { iQueryPath = iSelectionPath; }
    bool CanRenameItem(QVBrowserColumnHandler& column, int32_t index, void* value);
    bool RenameItem(QVBrowserColumnHandler& column, int32_t index, void* value,
                    const NimbWString& text);
    bool CanDeleteItems(QVBrowserColumnHandler& column,
                        const std::vector<QVBrowserDataInfo*>& items);
    void DeleteItems(QVBrowserColumnHandler& column, const std::vector<QVBrowserDataInfo*>& items);
    void SendSelectionChanged();
    void PostSelectionChanged();
    void SendTabKey();
    // Left arrow: back to the item selected in the column before; false in
    // the first level.
    bool SelectPreviousLevel(QVBrowserColumnHandler& column);
    // Right arrow: into the first child of the column's selected item.
    void SelectFirstChild(QVBrowserColumnHandler& column);

    // ---- Fonts ----
    void ChangeFont(const NimbFont& font);
    void RestoreDefaultFont();
    void WriteFontState();
    void ReadFontState();
    // The stored font record: the family's length and UTF-16 units, size,
    // style, a reserved byte and a reserved 16-bit value (native order).
    static QByteArray FontRecord(const NimbFont& font);
    // False when the record does not read whole.
    static bool FontFromRecord(const QByteArray& record, NimbFont& outFont);

protected:
    QWidget* MakeWidget() override;

private:
    // The column's level: its position plus the first column; -1 when it is
    // not one of this browser's.
    int32_t LevelOf(const QVBrowserColumnHandler& column) const;
    // Sets up the query for an item of the column (-1: the column itself);
    // false when the column lies deeper than the selection path.
    bool PrepareQuery(QVBrowserColumnHandler& column, int32_t index);
    void ClearAnswers();
    bool Send(uint32_t code, bool query = false);
    void ApplyFonts();
    void PlaceSlider();

    NimbMessageHandler* iTarget = nullptr;          // not owned
    QScrollBar* iSlider = nullptr;                  // a child of the view's widget
    NimbView* iColumnsSuperview = nullptr;          // a subview
    std::vector<QVBrowserColumnHandler*> iColumns;  // owned
    std::vector<int> iQueryPath;
    std::vector<int> iSelectionPath;
    int32_t iChildCount = 0;
    int32_t iQueryIndex = -1;
    NimbWString iCellText;
    QIcon iCellIcon;
    void* iCellValue = nullptr;
    bool iCellDisabled = false;
    int32_t iFirstColumn = 0;
    int32_t iUsedColumns = 0;
    int32_t iVisibleColumns = 1;
    bool iShowNextColumn = true;
    bool iAskData = false;
    bool iStopLoop = false;
    std::optional<NimbFont> iDefaultFont;
    std::optional<NimbFont> iNormalFont;
    std::optional<NimbFont> iDisabledFont;
    bool iBusy = false;
    bool iRenameAllowed = true;
    // The column whose several selected rows stay selected through the refill.
    QVBrowserColumnHandler* iKeepSelectionColumn = nullptr;
};
