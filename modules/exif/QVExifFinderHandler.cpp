/*
 * Fills and serves a list view in one of two modes, chosen by whether iAsset is set. With an
 * asset, rows hold the tag, directory kind and index of an Exif entry, and cells, sorting and
 * marking look that entry up again. Without one, rows point into iTagList, whose items carry the
 * marks themselves and take them from the Summary entry's value. SetAsset switches the mode and
 * Refresh refills the rows. Marking commands change the entries or the items, then redraw. The
 * view is optional: FinishCreate connects it, and HasView guards its use.
 */
#include "modules/exif/QVExifFinderHandler.h"

#include <QByteArray>
#include <QHeaderView>
#include <QTreeWidget>
#include <algorithm>
#include <vector>

#include "assets/QVAsset.h"
#include "editor/QVEditor.h"
#include "editor/QVEntry.h"
#include "formats/QVExifInfo.h"
#include "formats/QVTiffEntry.h"
#include "gallery/QVGalleryWin.h"
#include "modules/exif/QVExifEntry.h"
#include "modules/exif/QVExifFinderViewInfo.h"
#include "modules/exif/QVExifModule.h"
#include "modules/exif/QVExifSubEditor.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbList.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbObjStream.h"
#include "nimb/NimbText.h"
#include "nimb/gui/NimbFinderItem.h"
#include "nimb/gui/NimbFinderView.h"
#include "nimb/gui/NimbFinderViewHandler.h"

NIMB_DEFINE_CLASS(QVExifFinderHandler, NimbFinderViewHandler)

namespace {
// The tags of tag-list mode, in list order, all in the Exif directory kind.
constexpr uint16_t kListTags[] = {
    256,   257,   258,   259,   262,   266,   269,   270,   271,   272,   273,   274,
    277,   278,   279,   282,   283,   284,   296,   301,   305,   306,   315,   318,
    319,   342,   512,   513,   514,   529,   530,   531,   532,   33421, 33422, 33423,
    33432, 33434, 33437, 33723, 34665, 34675, 34850, 34852, 34853, 34855, 34856, 36864,
    36867, 36868, 37121, 37122, 37377, 37378, 37379, 37380, 37381, 37382, 37383, 37384,
    37385, 37386, 37500, 37510, 37520, 37521, 37522, 40960, 40961, 40962, 40963, 40965,
    41483, 41484, 41486, 41487, 41488, 41492, 41493, 41495, 41728, 41729,
};
// Fails the build when a tag is added or dropped without the count being changed too.
static_assert(std::size(kListTags) == 82);

// Null when the row has no data or data of another class, which callers have to check.
QVExifFinderViewInfo* InfoOf(const NimbFinderItem& row) {
    return dynamic_cast<QVExifFinderViewInfo*>(row.GetData());
}

// Takes 64 bits so that the difference of two tag numbers cannot overflow.
int32_t Sign(int64_t value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }
}  // namespace

QVExifFinderHandler::QVExifFinderHandler() = default;

QVExifFinderHandler::~QVExifFinderHandler() { FreeMembersOnce(); }

void QVExifFinderHandler::FreeMembers() {
    // Leaves the image first, which drops its unsaved marks and ends the handler's use of it. No
    // refresh is asked for, since that would fill a list about to be freed.
    SetAsset(nullptr, false);
    // The connection's context is the tree, not the handler, and its lambda captures this. A tree
    // that outlives the handler would otherwise call into freed memory on a header click.
    QObject::disconnect(iHeaderClicks);
    // The list view may outlive the handler (its editor window frees it): it
    // must neither ask a freed handler nor keep rows bound to the tag list.
    if (HasView()) {
        // Must come before the tag list is disposed, because rows in tag-list mode point at its
        // items without owning them.
        ClearRows();
        if (iFinderView->GetHandler() == this) iFinderView->SetHandler(nullptr);
    }
    if (iTagList) {
        // The list was given released pointers, so its items are disposed here one by one before
        // the list itself.
        for (NimbObject* item : *iTagList) item->Dispose();
        iTagList->RemoveAll();
        iTagList->Dispose();
        iTagList = nullptr;
    }
    iFinderView = nullptr;
    iAllContainingView = nullptr;
    iSubEdior = nullptr;
    iSummaryExifEntry = nullptr;
    NimbFinderViewHandler::FreeMembers();
}

NimbErr QVExifFinderHandler::InitFromStream(NimbObjStream& stream) {
    // The base class reads its own members first, and the references follow in the order of the
    // reads below.
    NimbErr err = NimbFinderViewHandler::InitFromStream(stream);
    if (err != kNoErr) return err;
    (void)stream.ReadReferenceAs<NimbFinderView>("iFinderView", iFinderView);
    (void)stream.ReadReferenceAs<NimbView>("iAllContainingView", iAllContainingView);
    (void)stream.ReadReferenceAs<QVExifSubEditor>("iSubEdior", iSubEdior);
    (void)stream.ReadReferenceAs<QVExifEntry>("iSummaryExifEntry", iSummaryExifEntry);
    iAsset = nullptr;
    iTagList = nullptr;
    return stream.GetError();
}

NimbErr QVExifFinderHandler::FinishCreate() {
    const NimbErr err = NimbFinderViewHandler::FinishCreate();
    // A handler without a list view is still usable: HasView stays false, while the tag list and
    // its marks work as before.
    if (err != kNoErr || !iFinderView) return err;
    if (iFinderView->GetHandler() != this) iFinderView->SetHandler(this);
    iTree = iFinderView->GetTree();
    if (iTree) {
        // The resource names the column titles by their localised keys.
        QStringList titles;
        const QTreeWidgetItem* header = iTree->headerItem();
        for (int column = 0; header && column < header->columnCount(); ++column)
            titles << NimbLocalizer::Localize(header->text(column));
        iFinderView->SetColumnTitles(titles);
        // Qt emits sectionClicked only for clickable sections, so sorting by header click depends
        // on this.
        iTree->header()->setSectionsClickable(true);
        iHeaderClicks = QObject::connect(iTree->header(), &QHeaderView::sectionClicked, iTree,
                                         [this](int column) { SortBy(column); });
    }
    return kNoErr;
}

// iTree is set in FinishCreate, so a handler that has read its view but is not finished still
// counts as having none.
bool QVExifFinderHandler::HasView() const { return iFinderView && iTree; }

bool QVExifFinderHandler::HandleMessage(NimbMessage& message) {
    switch (message.GetCode()) {
        // The same call serves the enable query and the command itself; the marking methods tell
        // them apart by the message.
        case QVGalleryWin::kCmdClear:
            return iAsset ? MarkAssetRows(message, true) : MarkTagListRows(message, true);
        case kMsgUnmark:
            return Unmark(message);
        case NimbFinderViewHandler::kCmdSearchChanged:
            return false;
        default:
            return NimbFinderViewHandler::HandleMessage(message);
    }
}

QVExifInfo* QVExifFinderHandler::GetExif() const {
    // Folders and removed assets are treated as having no Exif, and GetExifInfo may itself give
    // null, so callers test the result.
    if (!iAsset || iAsset->IsFolder() || iAsset->IsRemoved()) return nullptr;
    return iAsset->GetExifInfo();
}

NimbWString QVExifFinderHandler::GetValueCellText(const QVExifInfo& exif,
                                                  const QVTiffEntry& entry) {
    const uint16_t type = entry.GetType();
    const bool undefined = type == kTiffUndefined;
    const bool bytes = type == kTiffByte || type == kTiffSByte;
    const std::vector<uint8_t>& data = entry.GetData();
    // Trusts neither the data nor the count alone: 6 stored bytes with a count of 4 and a type
    // size of 1 give 4. A type size of 0 counts as 1, so such an entry is still measured by its
    // count.
    const size_t size = std::min<size_t>(
        data.size(), size_t(entry.GetCount()) * std::max<uint32_t>(entry.GetTypeSize(), 1));
    // The user comment names its own character set; the record decodes it.
    const bool decoded = undefined && entry.GetTag() == QVTiffTag::kUserComment;
    // Numbers, text, short byte values and the user comment go to the record's own formatter. What
    // remains is other undefined data and byte values too long to spell out.
    if ((!undefined && !bytes) || decoded || (bytes && size <= kMaxShownBytes)) {
        NimbWString text;
        exif.FormatEntryValueW(&entry, &text);
        return text;
    }
    size_t used = size;
    while (used > 0 && data[used - 1] == 0) --used;  // text values often end in NULs
    // Undefined data is shown as text if what precedes the trailing NULs is printable ASCII: 30 32
    // 33 30 shows as 0230. Data of nothing but NULs leaves used at 0 and goes on to the hex form.
    const bool printable = undefined && used > 0 &&
                           std::all_of(data.begin(), data.begin() + std::ptrdiff_t(used),
                                       [](uint8_t c) { return c >= 0x20 && c < 0x7f; });
    if (printable)
        return QString::fromLatin1(reinterpret_cast<const char*>(data.data()), qsizetype(used));
    // Uses size, not used, so the NULs stay visible: 01 02 00 shows as "01 02 00". Longer data is
    // given as a byte count.
    if (size <= kMaxShownBytes)
        return QString::fromLatin1(
            QByteArray(reinterpret_cast<const char*>(data.data()), qsizetype(size))
                .toHex(' ')
                .toUpper());
    return NimbLocalizer::Localize("$$$/QVExifFinderHandler_ByteCount=(%1 bytes)")
        .arg(qulonglong(size));
}

// Serves both as the cell text of marked rows and as their sort key, so the order agrees with what
// is shown.
NimbWString QVExifFinderHandler::GetRemoveOnSaveText() {
    return NimbLocalizer::Localize("$$$/QVExifFinderHandler_DeleteOnSave=Remove on Save");
}

// --- filling ---------------------------------------------------------------

void QVExifFinderHandler::Refresh() {
    // The rows of the two modes carry different data, so a change of mode has to pass through here
    // before the cells are drawn again.
    if (iAsset)
        FillFromAsset();
    else
        FillFromTagList();
}

void QVExifFinderHandler::ClearRows() {
    if (!HasView()) return;
    NimbFinderItem* root = iFinderView->MakeRoot();
    while (root->CountChildren() > 0) {
        // RemoveChild hands the row over, and it is freed when last goes out of scope at the end
        // of the pass.
        NimbPtr<NimbFinderItem> last = root->RemoveChild(root->GetChild(root->CountChildren() - 1));
    }
}

void QVExifFinderHandler::FillFromAsset() {
    if (!HasView()) return;
    // Old rows go even when there is no Exif to show, so an image without any leaves an empty
    // list.
    ClearRows();
    if (const QVExifInfo* exif = GetExif()) {
        for (int32_t kind = 0; kind <= QVExifInfo::kKindInterop; ++kind) {
            for (int32_t index = 0; index < exif->GetDirectoryCount(kind); ++index) {
                const QVExifInfo::EntryMap* map = exif->GetDirectory(kind, index);
                if (!map) continue;
                for (const auto& [tag, entry] : *map) {
                    auto info = MakeNimb<QVExifFinderViewInfo>();
                    (void)info->Init();
                    // The row records where the entry is, not a pointer to it. The index is needed
                    // because a kind can have several directories, and one tag may occur in more
                    // than one of them.
                    info->InitWith(tag, kind, entry->IsRemoved());
                    info->SetIndex(index);
                    AddRow(nullptr, info.release(), true);
                }
            }
        }
    }
    RedrawRows();
}

void QVExifFinderHandler::FillFromTagList() {
    if (!iTagList) BuildTagList();
    // Comes before the rows are made because it may append items for tags outside the fixed list.
    // It also comes before the view test, so the marks follow the value even without a view.
    if (iSummaryExifEntry) iSummaryExifEntry->ApplySpecToList(iTagList);
    if (!HasView()) return;
    ClearRows();
    // The rows borrow the items, which stay in iTagList when the rows are cleared.
    for (NimbObject* item : *iTagList) AddRow(nullptr, item, false);
    RedrawRows();
}

// A null parent means the root. Gives null if the row cannot take its data or if there is no view
// to hold it.
NimbFinderItem* QVExifFinderHandler::AddRow(NimbFinderItem* parent, NimbObject* data,
                                            bool ownsData) {
    auto row = MakeNimb<NimbFinderItem>();
    if (row->InitWithData(data, ownsData) != kNoErr) return nullptr;
    if (!parent) {
        if (!HasView()) return nullptr;
        parent = iFinderView->MakeRoot();
    }
    return parent->AddChild(std::move(row));
}

void QVExifFinderHandler::BuildTagList() {
    // Callers may ask again at no cost: an existing list is kept with its marks and any appended
    // tags.
    if (iTagList) return;
    iTagList = new NimbList();
    for (uint16_t tag : kListTags) {
        auto info = MakeNimb<QVExifFinderViewInfo>();
        (void)info->Init();
        info->InitWith(tag, QVExifInfo::kKindExif, false);
        iTagList->Append(info.release());
    }
}

void QVExifFinderHandler::RedrawRows() {
    if (!HasView()) return;
    // The cell texts are fetched again first; the fonts are then set on the tree items.
    iFinderView->RefreshAllRows();
    // Marked Value cells are set in italics, the rest plainly.
    const QFont plain = iTree->font();
    QFont italic = plain;
    italic.setItalic(true);
    // Both fills add their rows directly under the root, so its children are the complete list.
    for (NimbFinderItem* row : iFinderView->GetRoot()->GetChildren()) {
        if (QTreeWidgetItem* item = row->GetTreeItem())
            item->setFont(kColumnValue, IsRowMarked(*row) ? italic : plain);
    }
}

// --- cells and sorting ------------------------------------------------------

bool QVExifFinderHandler::IsRowMarked(NimbFinderItem& row) {
    const QVExifFinderViewInfo* info = InfoOf(row);
    if (!info) return false;
    // In tag-list mode the mark is the item's own. With an asset the entry is asked instead,
    // because the flag copied into the row when it was filled does not follow later marking.
    if (!iAsset) return info->IsRemoved();
    const QVExifInfo* exif = GetExif();
    const QVTiffEntry* entry =
        exif ? exif->FindEntryAt(uint16_t(info->GetTag()), info->GetKind(), info->GetIndex())
             : nullptr;
    return entry && entry->IsRemoved();
}

NimbWString QVExifFinderHandler::GetEntryLabel(const QVExifFinderViewInfo& info) const {
    NimbWString label;
    QVExifInfo::GetEntryLabel(label, uint16_t(info.GetTag()), info.GetKind(), info.GetIndex());
    return label;
}

bool QVExifFinderHandler::GetCellData(NimbFinderView&, NimbFinderItem& row, int32_t column,
                                      NimbWString& outText, QIcon&) {
    // The tag-list cells rely on this: the Value cell of an unmarked row returns true without
    // setting a text.
    outText.clear();
    return iAsset ? GetAssetCell(row, column, outText) : GetTagListCell(row, column, outText);
}

bool QVExifFinderHandler::GetAssetCell(NimbFinderItem& row, int32_t column, NimbWString& outText) {
    const QVExifFinderViewInfo* info = InfoOf(row);
    const QVExifInfo* exif = GetExif();
    if (!info || !exif) return false;
    const QVTiffEntry* entry =
        exif->FindEntryAt(uint16_t(info->GetTag()), info->GetKind(), info->GetIndex());
    // An entry that is no longer at the recorded place gives no cell rather than a stale text.
    if (!entry) return false;
    switch (column) {
        case kColumnId:
            outText = QString::number(info->GetTag());
            return true;
        case kColumnTitle:
            exif->GetEntryLabelFor(outText, *entry);
            return true;
        case kColumnValue:
            if (entry->IsRemoved())
                outText = GetRemoveOnSaveText();
            else
                outText = GetValueCellText(*exif, *entry);
            return true;
        default:
            return false;
    }
}

bool QVExifFinderHandler::GetTagListCell(NimbFinderItem& row, int32_t column,
                                         NimbWString& outText) {
    const QVExifFinderViewInfo* info = InfoOf(row);
    if (!info || !iTagList) return false;
    switch (column) {
        case kColumnId:
            outText = QString::number(info->GetTag());
            return true;
        case kColumnTitle:
            // The fixed tags belong to no particular image, so the label comes from a static
            // lookup with directory index 0.
            QVExifInfo::GetEntryLabelText(outText, uint16_t(info->GetTag()), info->GetKind(), 0);
            return true;
        case kColumnValue:
            if (info->IsRemoved()) outText = GetRemoveOnSaveText();
            return true;
        default:
            return false;
    }
}

int32_t QVExifFinderHandler::CompareRows(NimbFinderView&, NimbFinderItem& a, NimbFinderItem& b) {
    return iAsset ? CompareAssetRows(a, b, iSortColumn) : CompareTagListRows(a, b, iSortColumn);
}

int32_t QVExifFinderHandler::CompareAssetRows(NimbFinderItem& a, NimbFinderItem& b,
                                              int32_t column) {
    const QVExifFinderViewInfo* infoA = InfoOf(a);
    const QVExifFinderViewInfo* infoB = InfoOf(b);
    // A row without data sorts before one with data, and two such rows are equal: 0 - 1 gives -1.
    if (!infoA || !infoB) return Sign(int64_t(infoA != nullptr) - int64_t(infoB != nullptr));
    int32_t result = 0;
    if (column == kColumnId) {
        // Tag numbers, as numbers: 1000 comes after 256.
        result = Sign(int64_t(infoA->GetTag()) - infoB->GetTag());
    } else if (column == kColumnTitle) {
        // The directory's label is put in front, so sorting by title keeps the entries of a
        // directory together.
        NimbWString dirA, dirB;
        QVExifInfo::GetDirectoryLabel(dirA, infoA->GetKind(), infoA->GetIndex());
        QVExifInfo::GetDirectoryLabel(dirB, infoB->GetKind(), infoB->GetIndex());
        result = NimbText::Compare(dirA + GetEntryLabel(*infoA), dirB + GetEntryLabel(*infoB));
    }
    // Ties are settled here, such as one tag found in two directories. The Value column has no
    // comparison of its own and arrives with 0, so its rows are ordered by label, with marked rows
    // grouped under the shared removal text.
    if (result != 0 || !GetExif()) return result;
    const NimbWString textA = IsRowMarked(a) ? GetRemoveOnSaveText() : GetEntryLabel(*infoA);
    const NimbWString textB = IsRowMarked(b) ? GetRemoveOnSaveText() : GetEntryLabel(*infoB);
    return Sign(NimbText::Compare(textA, textB));
}

int32_t QVExifFinderHandler::CompareTagListRows(NimbFinderItem& a, NimbFinderItem& b,
                                                int32_t column) {
    const QVExifFinderViewInfo* infoA = InfoOf(a);
    const QVExifFinderViewInfo* infoB = InfoOf(b);
    if (!infoA || !infoB) return Sign(int64_t(infoA != nullptr) - int64_t(infoB != nullptr));
    int32_t result = 0;
    if (column == kColumnId) {
        result = Sign(int64_t(infoA->GetTag()) - infoB->GetTag());
    } else if (column == kColumnValue) {
        // Unmarked rows count as empty text, so the column falls into two groups, marked and
        // unmarked.
        result =
            Sign(NimbText::Compare(infoA->IsRemoved() ? GetRemoveOnSaveText() : NimbWString(),
                                   infoB->IsRemoved() ? GetRemoveOnSaveText() : NimbWString()));
    }
    // The Title column needs no branch above: its result is still 0 and the labels decide. They
    // also order the rows within the two groups of the Value column.
    if (result != 0) return result;
    NimbWString labelA, labelB;
    QVExifInfo::GetEntryLabelText(labelA, uint16_t(infoA->GetTag()), QVExifInfo::kKindExif, 0);
    QVExifInfo::GetEntryLabelText(labelB, uint16_t(infoB->GetTag()), QVExifInfo::kKindExif, 0);
    return Sign(NimbText::Compare(labelA, labelB));
}

void QVExifFinderHandler::SortBy(int32_t column) {
    // CompareRows reads this member, so it has to be set before SortRows starts comparing.
    iSortColumn = column;
    if (HasView()) iFinderView->SortRows();
}

bool QVExifFinderHandler::CanDeleteRows(NimbFinderView&) { return true; }

void QVExifFinderHandler::DeleteRows(NimbFinderView&) {}

bool QVExifFinderHandler::HandleViewKey(NimbFinderView&, int32_t, uint32_t) { return false; }

// --- the asset --------------------------------------------------------------

void QVExifFinderHandler::SetAsset(QVAsset* asset, bool refresh) {
    // Setting the same asset again neither counts a second use nor touches the marks; it can only
    // refresh.
    if (asset != iAsset) {
        QVAsset* old = iAsset;
        iAsset = asset;
        // The new asset is taken before the old one is let go, and the old one's marks are cleared
        // while the handler still counts as its user.
        if (asset) asset->AddUser();
        if (old) {
            // Leaving an image: marks its editor did not save are dropped, so
            // that no later save removes what the user no longer sees marked.
            if (!old->IsFolder() && !old->IsRemoved())
                (void)QVExifModule::ClearRemovalMarks(old->GetExifInfo());
            (void)old->RemoveUser();
        }
    }
    if (refresh) Refresh();
}

void QVExifFinderHandler::ClearAsset() {
    // After this iAsset is null, so the refresh fills the tag list from the Summary entry's value.
    // A caller that changes that value must do so first.
    SetAsset(nullptr, false);
    Refresh();
}

void QVExifFinderHandler::ReloadEntriesForTag(uint16_t tag) {
    // Without the sub-editor there is no editor whose fields could be reloaded, so nothing
    // happens.
    if (!iAsset || !iSubEdior) return;
    QVExifModule::ReloadEntries(iSubEdior->GetEditor(), iAsset, {tag});
}

// --- marks ------------------------------------------------------------------

bool QVExifFinderHandler::Unmark(NimbMessage& message) {
    return iAsset ? MarkAssetRows(message, false) : MarkTagListRows(message, false);
}

bool QVExifFinderHandler::MarkAssetRows(NimbMessage& message, bool removed) {
    if (!HasView()) return false;
    QVExifInfo* exif = GetExif();
    // The rows that would change are gathered first, so the enable query and the command use the
    // same test. Of three selected rows, one already marked and one structural, a single entry is
    // left to mark.
    std::vector<QVTiffEntry*> entries;
    for (NimbFinderItem* row : iFinderView->GetSelectedRows()) {
        const QVExifFinderViewInfo* info = row ? InfoOf(*row) : nullptr;
        QVTiffEntry* entry = info && exif ? exif->FindEntryAt(uint16_t(info->GetTag()),
                                                              info->GetKind(), info->GetIndex())
                                          : nullptr;
        if (!entry || entry->IsRemoved() == removed) continue;
        // The file's structure is never removed.
        if (removed && QVExifModule::IsStructuralTag(entry->GetTag())) continue;
        entries.push_back(entry);
    }
    // Has to return before the loop, since a query must not change marks or the editor's state.
    if (message.IsEnableQuery()) return !entries.empty();
    QVEditor* editor = iSubEdior ? iSubEdior->GetEditor() : nullptr;
    for (QVTiffEntry* entry : entries) {
        // Set before the reload, so the editor's fields are read with the new mark in place. The
        // gathered pointers are used until the loop ends, so a reload must not rebuild the
        // directories.
        entry->SetRemoved(removed);
        if (editor) editor->SetModified(true);
        ReloadEntriesForTag(entry->GetTag());
    }
    // A redraw is enough, with no refill: the same entries are listed and their cells look up the
    // new state.
    RedrawRows();
    return true;
}

bool QVExifFinderHandler::MarkTagListRows(NimbMessage& message, bool removed) {
    if (!HasView()) return false;
    std::vector<QVExifFinderViewInfo*> infos;
    for (NimbFinderItem* row : iFinderView->GetSelectedRows()) {
        QVExifFinderViewInfo* info = row ? InfoOf(*row) : nullptr;
        if (!info || info->IsRemoved() == removed) continue;
        if (removed && QVExifModule::IsStructuralTag(uint32_t(info->GetTag()))) continue;
        infos.push_back(info);
    }
    // As with an asset, the query is answered from the gathered rows before anything is changed.
    if (message.IsEnableQuery()) return !infos.empty();
    QVEditor* editor = iSubEdior ? iSubEdior->GetEditor() : nullptr;
    for (QVExifFinderViewInfo* info : infos) {
        // The items are those of iTagList, so the mark lasts after the rows are cleared, until the
        // value is applied to the list again.
        info->SetRemoved(removed);
        if (editor) editor->SetModified(true);
    }
    RedrawRows();
    if (!infos.empty() && iSummaryExifEntry) {
        // The marks are the Summary field's value: option 2 with the marked tags.
        QVEntryValueSpec spec = iSummaryExifEntry->GetValueSpec();
        // A keep option turns into a remove option here while the marks stay as they are, so the
        // same tags remain due for removal. The tag text is left alone; StoreToDescription writes
        // it from the marks.
        spec.kind = QVExifEntry::kKindAssetInfo;
        spec.assetInfoKey = QVExifModule::GetColumnKey(QVExifModule::kOptionRemoveListed);
        iSummaryExifEntry->SetValueSpec(spec);
    }
    return true;
}
