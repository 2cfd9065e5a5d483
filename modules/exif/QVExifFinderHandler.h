#pragma once
// The handler of the Exif sub-editor's list (columns ID, Title, Value). Two
// modes:
//   image mode     (an asset is set) one row per Exif entry of the image; the
//                  user marks rows "Remove on Save" ('DELE') and clears the
//                  mark ('unde'); a marked entry reads as absent at once and
//                  is left out at the next save;
//   tag-list mode  (no asset; the editor edits a description) a fixed list of
//                  Exif tags whose marks show and edit the Summary entry's
//                  save option.
// Rows never mark the tags that hold a file's structure. Rows sort by tag
// number. The handler counts as a user of its asset; removal marks that the
// editor did not save are cleared when the handler leaves the asset.
//
// Object resource members after the handler's (references):
//   iFinderView, iAllContainingView, iSubEdior, iSummaryExifEntry

#include <QMetaObject>
#include <QPointer>
#include <vector>

#include "nimb/gui/NimbFinderViewHandler.h"

class NimbList;
class NimbView;
class QVAsset;
class QVExifEntry;
class QVExifFinderViewInfo;
class QVExifInfo;
class QVTiffEntry;
class QVExifSubEditor;
class QTreeWidget;

class QVExifFinderHandler : public NimbFinderViewHandler {
    NIMB_DECLARE_CLASS(QVExifFinderHandler)
public:
    // Sent by the Exif sub-editor's unmark button; nothing.
    static constexpr uint32_t kMsgUnmark = FourCC("unde");
    static constexpr int32_t kColumnId = 0;
    static constexpr int32_t kColumnTitle = 1;
    static constexpr int32_t kColumnValue = 2;

    QVExifFinderHandler();
    ~QVExifFinderHandler() override;

    void FreeMembers() override;
    NimbErr InitFromStream(NimbObjStream& stream) override;
    NimbErr FinishCreate() override;
    bool HandleMessage(NimbMessage& message) override;
    bool GetCellData(NimbFinderView& view, NimbFinderItem& row, int32_t column,
                     NimbWString& outText, QIcon& outIcon) override;
    int32_t CompareRows(NimbFinderView& view, NimbFinderItem& a, NimbFinderItem& b) override;
    bool CanDeleteRows(NimbFinderView& view) override;
    void DeleteRows(NimbFinderView& view) override;
    bool HandleViewKey(NimbFinderView& view, int32_t key, uint32_t modifiers) override;

    virtual NimbFinderView* GetFinderView() const { return iFinderView; }
    virtual NimbView* GetContainerView() const { return iAllContainingView; }
    virtual void Refresh();
    virtual void FillFromAsset();
    virtual void FillFromTagList();
    // A new row bound to the data (owned by the row when asked), under the
    // parent row or at the top.
    virtual NimbFinderItem* AddRow(NimbFinderItem* parent, NimbObject* data, bool ownsData);
    virtual bool GetAssetCell(NimbFinderItem& row, int32_t column, NimbWString& outText);
    virtual bool GetTagListCell(NimbFinderItem& row, int32_t column, NimbWString& outText);
    virtual int32_t CompareAssetRows(NimbFinderItem& a, NimbFinderItem& b, int32_t column);
    virtual int32_t CompareTagListRows(NimbFinderItem& a, NimbFinderItem& b, int32_t column);
    // Image mode follows the asset; the old one loses this user and the
    // removal marks nobody saved. Refreshes when asked.
    virtual void SetAsset(QVAsset* asset, bool refresh);
    virtual QVAsset* GetAsset() const { return iAsset; }
    // Tag-list mode.
    virtual void ClearAsset();
    virtual void BuildTagList();
    // The rows of tag-list mode (QVExifFinderViewInfo, owned); null before the first use.
    virtual NimbList* GetTagList() const { return iTagList; }
    // The editor's entries of the tag show its value as the records now hold it.
    virtual void ReloadEntriesForTag(uint16_t tag);
    virtual bool Unmark(NimbMessage& message);
    virtual bool MarkAssetRows(NimbMessage& message, bool removed);
    virtual bool MarkTagListRows(NimbMessage& message, bool removed);
    // Sorts the rows by a column (a click on its title does the same).
    virtual void SortBy(int32_t column);
    virtual int32_t GetSortColumn() const { return iSortColumn; }
    // The text of a marked Value cell.
    static NimbWString GetRemoveOnSaveText();
    // The Value cell of an entry. Bytes without a text of their own
    // (UNDEFINED, and BYTE arrays past kMaxShownBytes) never reach the cell as
    // characters: printable ASCII shows as text, a short value as hex pairs
    // ("01 02 03 00"), a longer one as its size ("(5120 bytes)").
    static NimbWString GetValueCellText(const QVExifInfo& exif, const QVTiffEntry& entry);
    static constexpr size_t kMaxShownBytes = 16;

private:
    QVExifInfo* GetExif() const;
    // The list view still exists (it may go before the handler).
    bool HasView() const;
    void ClearRows();
    // Redraws every row and sets the italic font of the marked Value cells.
    void RedrawRows();
    bool IsRowMarked(NimbFinderItem& row);
    NimbWString GetEntryLabel(const QVExifFinderViewInfo& info) const;

    NimbFinderView* iFinderView = nullptr;     // not owned
    NimbView* iAllContainingView = nullptr;    // not owned
    QVExifSubEditor* iSubEdior = nullptr;      // not owned
    QVExifEntry* iSummaryExifEntry = nullptr;  // not owned
    QVAsset* iAsset = nullptr;                 // counted as a user
    NimbList* iTagList = nullptr;              // owned, with its items
    int32_t iSortColumn = kColumnId;
    QPointer<QTreeWidget> iTree;
    QMetaObject::Connection iHeaderClicks;
};
