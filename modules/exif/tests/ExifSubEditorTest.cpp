// The Exif sub-editor built from its resources: the list of an image's Exif
// entries with its marks, and the tag list that shows and edits a
// description's save option.

#include <gtest/gtest.h>

#include <QTreeWidget>
#include <QWidget>
#include <set>

#include "assets/QVAsset.h"
#include "assets/QVAssetMgr.h"
#include "assets/QVMetaStreams.h"
#include "editor/QVClipboard.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVHashTextField.h"
#include "editor/QVPopup.h"
#include "formats/QVExifInfo.h"
#include "formats/QVTiffEntry.h"
#include "gallery/QVGalleryWin.h"
#include "modules/exif/QVExifEntry.h"
#include "modules/exif/QVExifFinderHandler.h"
#include "modules/exif/QVExifFinderViewInfo.h"
#include "modules/exif/QVExifModule.h"
#include "modules/exif/QVExifSubEditor.h"
#include "modules/exif/tests/ExifTestFiles.h"
#include "nimb/NimbBroadcaster.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbList.h"
#include "nimb/NimbMessage.h"
#include "nimb/gui/NimbButton.h"
#include "nimb/gui/NimbFinderItem.h"
#include "nimb/gui/NimbFinderView.h"
#include "tests/support/QVTestDir.h"

using namespace exiftest;

namespace {

// Loads the page from its resources, without an editor, and tests both uses of its list. SetAsset
// shows an image's entries, and deleting a row marks the entry in that image's Exif record;
// ClearAsset shows a list of known tags, whose marks become the save option in field 72. The tests
// select rows, send the handler the buttons' commands, and look rows up again afterwards.
// LoadSubEditor gives up the first pointer only once the type is known, so another class or a
// failed load gives null and the first pointer keeps ownership.
NimbPtr<QVExifSubEditor> LoadSubEditor(const char* name, uint32_t code) {
    NimbPtr<NimbModule> module = NimbModule::Load(name, code, -1);
    auto* sub = dynamic_cast<QVExifSubEditor*>(module.get());
    if (!sub) return nullptr;
    (void)module.release();
    return NimbPtr<QVExifSubEditor>(sub);
}

// iHandler and iView are borrowed from the page in iSub and end with it. The assets are held by
// reference in iAssets, so their records can be read after the page is gone.
class ExifSubEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(iDir.IsValid());
        QVMetaStreams::SetExifModuleOverride(true);
        // The page is built from these resources, so they have to be registered before
        // LoadSubEditor runs below.
        ASSERT_EQ(QVExifModule::AddResources(), kNoErr);
        iMgr = MakeNimb<QVAssetMgr>();
        ASSERT_EQ(iMgr->Init(), kNoErr);
        ASSERT_EQ(iMgr->FinishCreate(), kNoErr);
        iModule = MakeNimb<QVExifModule>();
        ASSERT_EQ(iModule->Init(), kNoErr);
        NimbBroadcaster::GetBroadcaster().Broadcast(QVEditorMgr::kMsgDefinitionsLoaded, nullptr);
        iSub = LoadSubEditor(QVExifModule::kSubEditorName, QVExifModule::kSubEditorCode);
        ASSERT_TRUE(iSub);
        iHandler = iSub->GetHandler();
        ASSERT_TRUE(iHandler);
        iView = iHandler->GetFinderView();
        ASSERT_TRUE(iView);
    }
    void TearDown() override {
        // The page goes first, because leaving the image drops unsaved marks from its Exif record,
        // and for that the asset must still exist.
        iSub.reset();
        for (QVAsset* asset : iAssets) (void)asset->Release();
        iModule.reset();
        iMgr.reset();
        QVMetaStreams::SetExifModuleOverride(std::nullopt);
    }

    // Returns null when the camera file could not be made. The reference taken here is given back
    // in TearDown.
    QVAsset* CameraAsset(const QString& name) {
        const QString path = MakeCameraJpeg(iDir, name);
        if (path.isEmpty()) return nullptr;
        QVAsset* asset = QVAsset::GetAssetForFile(MakeNimb<NimbFile>(path));
        asset->Retain();
        iAssets.push_back(asset);
        return asset;
    }
    std::vector<NimbFinderItem*> Rows() const { return iView->GetRoot()->GetChildren(); }
    // Null for a row with other data. Row and RowTags use the result unchecked, so they rely on
    // every row of this list carrying Exif data.
    static const QVExifFinderViewInfo* Info(const NimbFinderItem* row) {
        return dynamic_cast<const QVExifFinderViewInfo*>(row->GetData());
    }
    // A tag number can occur in more than one directory. A kind below 0 accepts any kind and gives
    // the first match in list order; the row is null when nothing fits.
    NimbFinderItem* Row(int32_t tag, int32_t kind = -1) const {
        for (NimbFinderItem* row : Rows())
            if (Info(row)->GetTag() == tag && (kind < 0 || Info(row)->GetKind() == kind))
                return row;
        return nullptr;
    }
    // Keeps the order in which the list holds its rows, which is what the sorting tests check.
    std::vector<int32_t> RowTags() const {
        std::vector<int32_t> tags;
        for (NimbFinderItem* row : Rows()) tags.push_back(Info(row)->GetTag());
        return tags;
    }
    QString Cell(NimbFinderItem* row, int32_t column) const {
        return row && row->GetTreeItem() ? row->GetTreeItem()->text(column) : QString();
    }
    // Sends a list command to the handler, as the buttons do.
    bool Command(uint32_t code, bool query = false) {
        // With query set the handler only says whether the command is available, as for enabling a
        // button. Without it the command is carried out.
        return NimbMessage::SendForResult(nullptr, iHandler, code, query);
    }
    QVExifEntry* Summary() const {
        for (NimbObject* item : *iSub->GetEntryList())
            if (auto* entry = dynamic_cast<QVExifEntry*>(item)) return entry;
        return nullptr;
    }
    // Judges by the text in the value column and not by an Exif record, since the tag list has
    // marks but no image behind it.
    std::set<int32_t> MarkedTags() const {
        std::set<int32_t> tags;
        for (NimbFinderItem* row : Rows())
            if (Cell(row, 2) == QVExifFinderHandler::GetRemoveOnSaveText())
                tags.insert(Info(row)->GetTag());
        return tags;
    }

    QVTestDir iDir;
    NimbPtr<QVAssetMgr> iMgr;
    NimbPtr<QVExifModule> iModule;
    NimbPtr<QVExifSubEditor> iSub;
    QVExifFinderHandler* iHandler = nullptr;
    NimbFinderView* iView = nullptr;
    std::vector<QVAsset*> iAssets;
};

TEST_F(ExifSubEditorTest, BothSizesHoldTheExifFieldsAndTheList) {
    for (auto [name, code] :
         {std::pair{QVExifModule::kSubEditorName, QVExifModule::kSubEditorCode},
          std::pair{QVExifModule::kBigSubEditorName, QVExifModule::kBigSubEditorCode}}) {
        SCOPED_TRACE(name);
        NimbPtr<QVExifSubEditor> sub = LoadSubEditor(name, code);
        ASSERT_TRUE(sub);
        EXPECT_EQ(sub->GetName(), "Exif");
        ASSERT_TRUE(sub->GetRootView());
        std::set<int32_t> fields;
        QVExifEntry* summary = nullptr;
        for (NimbObject* item : *sub->GetEntryList()) {
            auto* entry = dynamic_cast<QVEntry*>(item);
            ASSERT_TRUE(entry);
            fields.insert(entry->GetFieldId());
            if (auto* exifEntry = dynamic_cast<QVExifEntry*>(entry)) summary = exifEntry;
        }
        // Fields 61 to 71 are the single Exif fields and 72 is the box that holds the list.
        EXPECT_EQ(fields, (std::set<int32_t>{61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72}));
        ASSERT_TRUE(summary);
        EXPECT_EQ(summary->GetFieldId(), 72);
        QVExifFinderHandler* handler = sub->GetHandler();
        ASSERT_TRUE(handler);
        EXPECT_EQ(summary->GetHandler(), handler);
        ASSERT_TRUE(handler->GetFinderView());
        // View and handler must know each other: the page reaches the view through the handler,
        // and the view asks its handler for the rows.
        EXPECT_EQ(handler->GetFinderView()->GetHandler(), handler);
        ASSERT_EQ(handler->GetFinderView()->CountColumns(), 3);
        const QTreeWidgetItem* header = handler->GetFinderView()->GetTree()->headerItem();
        EXPECT_EQ(QStringList({header->text(0), header->text(1), header->text(2)}),
                  QStringList({"ID", "Title", "Value"}));
        // The buttons reach the handler.
        for (uint32_t button : {FourCC("dele"), FourCC("unde")}) {
            // The buttons are found by their four-character ids, and their commands must go to the
            // handler of this page, not to that of another page loaded before.
            auto* control = dynamic_cast<NimbButton*>(sub->GetRootView()->FindSubview(button));
            ASSERT_TRUE(control);
            EXPECT_EQ(control->GetCommandTarget(), handler);
        }
    }
}

// The buttons once stayed where the resource put them while the list grew with
// the editor's window, so the list ran over them.
TEST_F(ExifSubEditorTest, DeleteAndRevertStayBelowTheListAtEverySize) {
    for (auto [name, code] :
         {std::pair{QVExifModule::kSubEditorName, QVExifModule::kSubEditorCode},
          std::pair{QVExifModule::kBigSubEditorName, QVExifModule::kBigSubEditorCode}}) {
        NimbPtr<QVExifSubEditor> sub = LoadSubEditor(name, code);
        ASSERT_TRUE(sub);
        NimbView* root = sub->GetRootView();
        ASSERT_TRUE(root && root->GetWidget());
        QVExifFinderHandler* handler = sub->GetHandler();
        ASSERT_TRUE(handler && handler->GetFinderView());
        QWidget* list = handler->GetFinderView()->GetWidget();
        ASSERT_TRUE(list);
        // Shown, so every resize reaches the views at once, as in an editor.
        root->GetWidget()->window()->show();
        // Each size is worked out from this one and not from the previous step, so -60 means 60
        // below the design, even though it follows +300.
        const QSize designed = root->GetSize();
        for (int extraHeight : {0, 300, -60, 40}) {
            SCOPED_TRACE(testing::Message() << name << ", height " << extraHeight);
            // The width changes by half as much: 300 more in height comes with 150 more in width,
            // and -60 with -30.
            root->SetSize(designed.width() + extraHeight / 2, designed.height() + extraHeight);
            // Climbs from the list to the ancestor that lies directly in the root widget. List and
            // buttons are then measured in its coordinates, as mapTo needs a common ancestor to
            // compare them.
            QWidget* box = list->parentWidget();
            while (box && box->parentWidget() != root->GetWidget()) box = box->parentWidget();
            ASSERT_TRUE(box);
            const QRect listArea(list->mapTo(box, QPoint(0, 0)), list->size());
            EXPECT_GT(listArea.height(), 0);
            for (uint32_t id : {FourCC("dele"), FourCC("unde")}) {
                NimbView* button = root->FindSubview(id);
                ASSERT_TRUE(button && button->GetWidget());
                const QRect buttonArea(button->GetWidget()->mapTo(box, QPoint(0, 0)),
                                       button->GetWidget()->size());
                EXPECT_FALSE(buttonArea.intersects(listArea));
                // QRect's bottom() is the last row inside the rectangle, so a button that starts
                // directly under the list passes and one that shares a single row with it fails.
                EXPECT_GT(buttonArea.top(), listArea.bottom());
                // Being below the list is not enough: in a small window the button could be pushed
                // out of the box and be cut off.
                EXPECT_TRUE(box->rect().contains(buttonArea));
            }
            // The popup button stays beside the end of the growing text field.
            QVExifEntry* summary = nullptr;
            for (NimbObject* item : *sub->GetEntryList())
                if (!summary) summary = dynamic_cast<QVExifEntry*>(item);
            ASSERT_TRUE(summary && summary->GetTextField());
            NimbView* popup = nullptr;
            for (NimbView* view : summary->GetSubviews())
                if (!popup && dynamic_cast<QVPopup*>(view)) popup = view;
            ASSERT_TRUE(popup);
            EXPECT_FALSE(popup->GetFrame().intersects(summary->GetTextField()->GetFrame()));
            // QRect's right() is left + width - 1, so the last column inside the entry is its
            // width - 1.
            EXPECT_LE(popup->GetFrame().right(), summary->GetSize().width() - 1);
            // The popup must begin within the last 60 pixels of the entry. One that stayed at its
            // designed place while the entry grew would fail here.
            EXPECT_GT(popup->GetFrame().left(), summary->GetSize().width() - 60);
        }
        root->GetWidget()->window()->hide();
    }
}

// Binary values once reached the list as characters and showed as boxes.
TEST(ExifValueCell, BinaryValuesShowAsTextHexOrTheirSize) {
    // Needs neither page nor fixture, since the cell text is worked out by a static function from
    // a record and an entry. The record stays empty, and the entries are never added to it.
    auto exif = MakeNimb<QVExifInfo>();
    ASSERT_EQ(exif->Init(), kNoErr);
    const std::vector<uint8_t> makerNote(300, 0x8C);
    // An undefined value is shown as text when its bytes are printable apart from closing NULs.
    // One control byte turns the whole value into hex, so 'a', 7, 'b' becomes 61 07 62, and hex
    // keeps the closing 00. Long values show only their size; short byte arrays show as decimal
    // numbers.
    struct Case {
        const char* name;
        uint16_t tag;
        uint16_t type;
        std::vector<uint8_t> bytes;
        const char* shown;
    } cases[] = {
        {"a version in ASCII", 36864, kTiffUndefined, {'0', '2', '3', '0'}, "0230"},
        {"text with closing NULs", 41728, kTiffUndefined, {'a', 'b', 0, 0}, "ab"},
        {"component order as hex", 37121, kTiffUndefined, {1, 2, 3, 0}, "01 02 03 00"},
        {"a control byte in text", 41729, kTiffUndefined, {'a', 7, 'b'}, "61 07 62"},
        {"a maker note by size", 37500, kTiffUndefined, makerNote, "(300 bytes)"},
        {"a short byte array as numbers", 0, kTiffByte, {2, 3, 0, 0}, "2 3 0 0"},
        {"a long byte array by size", 40091, kTiffByte, std::vector<uint8_t>(40, 'x'),
         "(40 bytes)"},
        {"an empty value", 41729, kTiffUndefined, {}, ""},
        {"text stays text", 271, kTiffAscii, {'N', 'i', 'k', 'o', 'n', 0}, "Nikon"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto entry = MakeNimb<QVTiffEntry>();
        entry->SetTag(c.tag);
        // The count is given in elements and not in bytes. The two agree here because the byte,
        // ASCII and undefined types each take one byte per element.
        entry->SetTypedData(c.type, uint32_t(c.bytes.size()), c.bytes);
        const NimbWString shown = QVExifFinderHandler::GetValueCellText(*exif, *entry);
        EXPECT_EQ(shown, QString::fromLatin1(c.shown));
        for (QChar ch : shown) EXPECT_TRUE(ch.isPrint()) << int(ch.unicode());
    }
}

TEST_F(ExifSubEditorTest, ImageRowsShowEveryEntrySortedByNumber) {
    if (!HaveTools()) GTEST_SKIP() << "exiftool writes the camera file";
    QVAsset* asset = CameraAsset("rows.jpg");
    ASSERT_TRUE(asset);
    QVExifInfo* exif = asset->GetExifInfo();
    ASSERT_TRUE(exif);
    iHandler->SetAsset(asset, true);

    // Counted from the record itself, over the four directory kinds and each directory of a kind,
    // so an entry without a row makes the totals differ. Structural entries count too: they are
    // shown, though they cannot be marked.
    size_t entries = 0;
    for (int32_t kind = 1; kind <= 4; ++kind)
        for (int32_t i = 0; i < exif->GetDirectoryCount(kind); ++i)
            entries += exif->GetDirectory(kind, i)->size();
    EXPECT_EQ(Rows().size(), entries);
    NimbFinderItem* make = Row(271);
    ASSERT_TRUE(make);
    EXPECT_EQ(Cell(make, 0), QString("271"));
    // Only the beginning is compared, because the title goes on with more than the tag's name.
    EXPECT_TRUE(Cell(make, 1).startsWith("Make")) << Cell(make, 1).toStdString();
    EXPECT_EQ(Cell(make, 2), QString("Canon"));
    EXPECT_EQ(Cell(Row(33434), 2), QString("0.004"));

    // GPS tags 2 and 18 sort as numbers (as texts "18" would come first).
    ASSERT_TRUE(Row(2) && Row(18));
    iHandler->SortBy(QVExifFinderHandler::kColumnId);
    const std::vector<int32_t> tags = RowTags();
    // Equal neighbours are allowed, since 259 occurs both for the main image and for the
    // thumbnail.
    EXPECT_TRUE(std::is_sorted(tags.begin(), tags.end()));
    // Rows of the same tag in two directories are ordered by their labels.
    const auto first = std::find(tags.begin(), tags.end(), 259);
    ASSERT_NE(first, tags.end());
    // The position in tags is also the position in Rows(), as nothing has changed the order in
    // between. Of the rows numbered 259, the first must be the one whose label names the Info
    // directory.
    EXPECT_EQ(Cell(Rows()[size_t(first - tags.begin())], 1).contains("Info"), true);
}

TEST_F(ExifSubEditorTest, DeleteMarksRemoveOnSaveAndRevertClearsTheMark) {
    if (!HaveTools()) GTEST_SKIP() << "exiftool writes the camera file";
    QVAsset* asset = CameraAsset("marks.jpg");
    ASSERT_TRUE(asset);
    QVExifInfo* exif = asset->GetExifInfo();
    iHandler->SetAsset(asset, true);
    NimbFinderItem* artist = Row(315);
    ASSERT_TRUE(artist);
    iView->SelectRow(artist);

    // Asks first and acts second: the query must not mark anything, and the command after it still
    // finds an unmarked row.
    EXPECT_TRUE(Command(QVGalleryWin::kCmdClear, true));
    EXPECT_TRUE(Command(QVGalleryWin::kCmdClear));
    // The row is looked up again and the pointer in artist is not reused, because the command may
    // have rebuilt the rows.
    EXPECT_EQ(Cell(Row(315), 2), QVExifFinderHandler::GetRemoveOnSaveText());
    EXPECT_TRUE(Row(315)->GetTreeItem()->font(2).italic());
    EXPECT_FALSE(Row(271)->GetTreeItem()->font(2).italic());
    EXPECT_TRUE(exif->FindEntry(315, QVExifInfo::kKindInfo)->IsRemoved());
    NimbString text;
    EXPECT_FALSE(exif->GetEntryText(315, QVExifInfo::kKindInfo, text));  // reads as absent
    // Every selected row is marked already: nothing left to do.
    iView->SelectRow(Row(315));
    EXPECT_FALSE(Command(QVGalleryWin::kCmdClear, true));

    EXPECT_TRUE(Command(QVExifFinderHandler::kMsgUnmark, true));
    EXPECT_TRUE(Command(QVExifFinderHandler::kMsgUnmark));
    // The mark left the stored value alone and only hid it, so clearing the mark brings Ana back
    // without reading the file again.
    EXPECT_EQ(Cell(Row(315), 2), QString("Ana"));
    EXPECT_FALSE(exif->FindEntry(315, QVExifInfo::kKindInfo)->IsRemoved());

    // The thumbnail's place is structure: its rows cannot be marked.
    for (int32_t tag : {259, 513, 514}) {
        SCOPED_TRACE(tag);
        // Row() would give the first 259 of any directory. Index 1 picks the entry of the second
        // Info directory, which describes the thumbnail.
        NimbFinderItem* row = nullptr;
        for (NimbFinderItem* r : Rows())
            if (Info(r)->GetTag() == tag && Info(r)->GetIndex() == 1) row = r;
        ASSERT_TRUE(row);
        iView->SelectRow(row);
        EXPECT_FALSE(Command(QVGalleryWin::kCmdClear, true));
        // The handler takes the command even though the query said there was nothing to do, so the
        // result does not tell whether a row was marked. The check of the record does.
        EXPECT_TRUE(Command(QVGalleryWin::kCmdClear));
        EXPECT_FALSE(exif->FindEntryAt(uint16_t(tag), QVExifInfo::kKindInfo, 1)->IsRemoved());
    }
}

TEST_F(ExifSubEditorTest, UnsavedMarksGoWhenTheListLeavesTheImage) {
    if (!HaveTools()) GTEST_SKIP() << "exiftool writes the camera file";
    QVAsset* first = CameraAsset("first.jpg");
    QVAsset* second = CameraAsset("second.jpg");
    ASSERT_TRUE(first && second);
    // Shows the image, marks its artist and returns the state of the mark in the record, so both
    // images go through the same steps. The image needs an artist row.
    auto markArtist = [this](QVAsset* asset) {
        iHandler->SetAsset(asset, true);
        iView->SelectRow(Row(315));
        (void)Command(QVGalleryWin::kCmdClear);
        return asset->GetExifInfo()->FindEntry(315, QVExifInfo::kKindInfo)->IsRemoved();
    };
    ASSERT_TRUE(markArtist(first));
    // Another image: the first one's mark is gone.
    ASSERT_TRUE(markArtist(second));
    // Showing the second image made the list leave the first. Without that clean-up a later save
    // of the first image would lose its artist, though the user never saved the mark.
    EXPECT_FALSE(first->GetExifInfo()->FindEntry(315, QVExifInfo::kKindInfo)->IsRemoved());
    // The page closes without saving: the second one's mark is gone too.
    iSub.reset();
    // Only the asset is read from here on, because the handler and the view went with the page.
    // The fixture's reference keeps the asset alive.
    EXPECT_FALSE(second->GetExifInfo()->FindEntry(315, QVExifInfo::kKindInfo)->IsRemoved());
    EXPECT_FALSE(second->GetExifInfo()->HasPendingChanges());
}

TEST_F(ExifSubEditorTest, TagListShowsTheSummaryValue) {
    QVExifEntry* summary = Summary();
    ASSERT_TRUE(summary);
    std::set<int32_t> all, structure;
    // With no image the list changes to the known tags, and its marks then come from the value of
    // field 72.
    iHandler->ClearAsset();
    // The length of the built-in list. The cases below count from it: a tag that is not in the
    // list raises it to 83.
    ASSERT_EQ(Rows().size(), 82u);
    for (int32_t tag : RowTags()) {
        all.insert(tag);
        if (QVExifModule::IsStructuralTag(uint32_t(tag))) structure.insert(tag);
    }
    // Gives the listed tags minus the ones in drop. The expected marks are built this way because
    // an option that removes nearly everything is easier to state by what it spares.
    auto without = [&all](std::set<int32_t> drop) {
        std::set<int32_t> rest;
        for (int32_t tag : all)
            if (!drop.count(tag)) rest.insert(tag);
        return rest;
    };
    std::set<int32_t> allButStructure = without(structure);
    // Keeping 271 and 272 marks everything else in the list except structure, so these two are
    // taken out of the set as well.
    std::set<int32_t> keepMakeModel = without(structure);
    keepMakeModel.erase(271);
    keepMakeModel.erase(272);

    struct Case {
        const char* name;
        uint32_t option;
        const char* text;
        std::set<int32_t> marked;
        size_t rows;
    };
    // A tag list without numbers marks nothing, for removing as well as for keeping. 70000 is
    // above the largest tag, 65535, and gets no row, while 50000 is possible and gets one. That
    // case comes last because its row stays and would spoil the count of 82 for the others.
    const Case cases[] = {
        {"remove all", 1, "", allButStructure, 82},
        {"keep 271 and 272", 3, "271 ,272", keepMakeModel, 82},
        {"remove listed, no list", 2, "", {}, 82},
        {"keep listed, no list", 3, "", {}, 82},
        {"remove 306, tag out of range", 2, "306 ,70000", {306}, 82},
        {"structure never marked", 2, "256 ,34665 ,513", {}, 82},
        {"a tag outside the list gets a row", 2, "50000", {50000}, 83},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVEntryValueSpec spec;
        spec.kind = QVExifEntry::kKindAssetInfo;
        spec.assetInfoKey = QVExifModule::GetColumnKey(c.option);
        spec.kindText = c.text;
        summary->SetValueSpec(spec);
        // Setting the value is followed by ClearAsset, which makes the list take its marks from
        // the new value.
        iHandler->ClearAsset();
        EXPECT_EQ(MarkedTags(), c.marked);
        EXPECT_EQ(Rows().size(), c.rows);
    }
    // Rows added for other tags stay, and sort by number among the others.
    summary->SetValueSpec({QVExifEntry::kKindAssetInfo, "1000", QVExifModule::GetColumnKey(2)});
    iHandler->ClearAsset();
    // A new row is put at the end, behind the 50000 added earlier, and moves to its place by
    // number only when the list is sorted. After that 50000 is last again.
    EXPECT_EQ(RowTags().back(), 1000);
    iHandler->SortBy(QVExifFinderHandler::kColumnId);
    const std::vector<int32_t> tags = RowTags();
    EXPECT_TRUE(std::is_sorted(tags.begin(), tags.end()));
    EXPECT_EQ(tags.back(), 50000);
}

TEST_F(ExifSubEditorTest, MarkedTagsBecomeTheDescriptionsSaveOption) {
    QVExifEntry* summary = Summary();
    ASSERT_TRUE(summary);
    // Without an image there is no Exif record to mark, so the marks made below have to end up in
    // the value of the summary entry.
    iHandler->ClearAsset();
    // Marked in another order than the list's, and a structural row that stays unmarked.
    for (int32_t tag : {315, 306, 273}) iView->SelectRow(Row(tag), true);
    // The command succeeds for a mixed selection: 306 and 315 are marked, and the structural 273
    // is passed over without stopping the rest.
    EXPECT_TRUE(Command(QVGalleryWin::kCmdClear));
    const QVEntryValueSpec spec = summary->GetValueSpec();
    EXPECT_EQ(spec.kind, QVExifEntry::kKindAssetInfo);
    // Marked tags become option 2, removing the listed tags. The key joins the column's group
    // "Exif" and its name "Exif: 2" with a colon.
    EXPECT_EQ(spec.assetInfoKey, "Exif:Exif: 2");

    QVClipboard description;
    summary->StoreToDescription(description, false);
    EXPECT_EQ(description.GetValueKind(72), QVExifEntry::kKindAssetInfo);
    EXPECT_EQ(description.GetInfoName(72), "Exif:Exif: 2");
    // The tags follow the order of the list and not that of the selection, so 306 comes before
    // 315, and 273 is missing because it was never marked. The separator is a space and a comma, a
    // form that ParseTagList reads back.
    EXPECT_EQ(description.GetText(72), QString("306 ,315"));
}

}  // namespace
