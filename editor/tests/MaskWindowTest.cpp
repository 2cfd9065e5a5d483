// A mask window over a real JPEG: every field of the definition table shows
// its value from the image's IPTC or Exif record and writes back to the same
// place; typing into the window and saving through the asset puts the caption
// into the file without touching the image data.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QProcess>
#include <functional>

#include "assets/QVAsset.h"
#include "assets/QVMetaStreams.h"
#include "editor/QVDateView.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMaskModule.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEntry.h"
#include "editor/QVEntryControl.h"
#include "editor/QVEntryMask.h"
#include "editor/QVHashTextField.h"
#include "editor/QVTimeView.h"
#include "editor/tests/EntryTestSupport.h"
#include "formats/QVAnpaInfo.h"
#include "formats/QVExifInfo.h"
#include "formats/QVTiffEntry.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"
#include "nimb/NimbObjStream.h"
#include "nimb/gui/NimbTextView.h"
#include "nimb/gui/NimbWindow.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVIimBuilder.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVTestApplication.h"
#include "tests/support/QVTestDir.h"
#include "tests/support/QVTiffBuilder.h"

namespace {

// Builds a JPEG in memory with known IPTC and Exif values and runs mask entries against the
// records of its asset. The byte builders feed TestJpeg; the fixture owns the definition manager,
// the editor and the views, and collects the entries of both view trees in iEntries. Control runs
// in a fixed order: wire entries to editor and definition, load them from the records, edit, write
// back, and in the second test save and reopen. StoredValue then looks into the records without
// asking the entries, so a field that reads and writes the same wrong place still fails.
void EnsureApplication() { QVEnsureTestApplication(); }

// Sends one key press per UTF-16 unit straight to the widget, so no focus is needed and the effect
// is there on return. Qt's key codes for letters are those of the capitals: 'a' goes out as key
// 0x41 with the text "a".
void Type(NimbView* view, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, int(c.toUpper().unicode()), Qt::NoModifier, QString(c));
        QApplication::sendEvent(view->GetWidget(), &press);
    }
}

// The Exif part of the test image: IFD0 with the date-time, artist,
// description and the two-part copyright; the Exif directory with the dates
// taken and digitized and a user comment.
std::vector<uint8_t> ExifTiff() {
    QVTiffBuilder tiff(true);
    const int ifd0 = tiff.AddDirectory();
    // Both directories are made before any entry, because the pointer in IFD0 needs the index of
    // the Exif directory.
    const int exif = tiff.AddDirectory();
    tiff.Ascii(ifd0, 270, "A harbour");
    tiff.Ascii(ifd0, 306, "2023:01:02 03:04:05");
    tiff.Ascii(ifd0, 315, "Ann Artist");
    // The length is given because the text has a zero inside: "Ann", zero, "Bob" and the closing
    // zero make 8 bytes. Without it the string would end after "Ann".
    const std::string copyright("Ann\0Bob", 8);
    tiff.Bytes(ifd0, 33432, 2, std::vector<uint8_t>(copyright.begin(), copyright.end()));
    tiff.Pointer(ifd0, 34665, exif);
    tiff.Ascii(exif, 36867, "2024:03:05 10:11:12");
    tiff.Ascii(exif, 36868, "2024:03:05 10:11:20");
    // A user comment starts with an 8-byte character code, here "ASCII" and three zeros; the 9
    // characters of text follow without a closing zero, 17 in all.
    const std::string comment("ASCII\0\0\0A comment", 17);
    tiff.Bytes(exif, 37510, 7, std::vector<uint8_t>(comment.begin(), comment.end()));
    return tiff.Build();
}

// Each text differs from the others here, so a field that reads a neighbouring dataset shows a
// wrong value. Datasets 2:20 and 2:25 come twice because they are lists; their order is the order
// in which the entry shows them.
std::vector<uint8_t> CaptionIim() {
    QVIimBuilder iim;
    iim.Number16(1, 0, 4).Text(1, 70, "20240101").Text(1, 80, "101112+0100");
    iim.Number16(2, 0, 4)
        .Text(2, 5, "object")
        .Text(2, 7, "status")
        .Text(2, 10, "3")
        .Text(2, 15, "ABC")
        .Text(2, 20, "sup1")
        .Text(2, 20, "sup2")
        .Text(2, 22, "fixture")
        .Text(2, 25, "harbour")
        .Text(2, 25, "ferry")
        .Text(2, 37, "20250101")
        .Text(2, 40, "hints")
        .Text(2, 55, "20240305")
        .Text(2, 62, "20240306")
        .Text(2, 65, "program")
        .Text(2, 80, "byline")
        .Text(2, 85, "title")
        .Text(2, 90, "Kiel")
        .Text(2, 92, "Hafen")
        .Text(2, 95, "SH")
        .Text(2, 101, "Germany")
        .Text(2, 103, "ref")
        .Text(2, 105, "Headline")
        .Text(2, 110, "credit")
        .Text(2, 115, "source")
        .Text(2, 116, "(c) Ann")
        .Text(2, 120, "old caption")
        .Text(2, 122, "writer")
        .Text(2, 154, "outcue");
    return iim.Bytes();
}

// The IPTC record travels inside Photoshop resource 0x0404, the place where readers of JPEG files
// look for it.
std::vector<uint8_t> TestJpeg() {
    return QVJpegBuilder()
        .SetImage(160, 120)
        .AddJfif()
        .AddExif(ExifTiff())
        .AddPhotoshop(QVJpegBuilder::Resource(0x0404, CaptionIim()))
        .Build();
}

// Holds an asset for the scope of a test step.
struct Held {
    // A null asset is accepted, so a test can build the holder first and then assert on its
    // pointer.
    explicit Held(QVAsset* a) : asset(a) {
        if (asset) asset->Retain();
    }
    ~Held() {
        if (asset) (void)asset->Release();
    }
    QVAsset* operator->() const { return asset; }
    QVAsset* asset;
};

// Callers put the result straight into a Held and check it for null there.
QVAsset* AssetFor(const QString& path) {
    return QVAsset::GetAssetForFile(MakeNimb<NimbFile>(path));
}

// Each test gets a new fixture, so changed definitions and loaded entries start afresh. The
// entries refer to the editor and to definitions from the manager, so both must outlive the views.
class MaskWindowTest : public ::testing::Test {
protected:
    // Runs before any mask or Exif area is built, since Qt cannot create a widget without an
    // application object. A failed assertion here skips the test body, but TearDown still runs.
    void SetUp() override {
        EnsureApplication();
        ASSERT_TRUE(iDir.IsValid());
        // This setting is static and outlives the fixture; TearDown takes it back.
        QVMetaStreams::SetExifModuleOverride(true);
        ASSERT_EQ(iManager->Init(), kNoErr);
        ASSERT_EQ(iEditor->FinishCreate(), kNoErr);
        // Label and rating show only when the user asks for them.
        iManager->GetOrCreateDefinition(52)->SetHidden(false);
        iManager->GetOrCreateDefinition(53)->SetHidden(false);
    }
    // The views go first, while editor and manager still exist. From then on the pointers in
    // iEntries are stale. The queue is shared by the process and is cleared last, so messages
    // posted while the views go away do not reach the next test.
    void TearDown() override {
        iModule.reset();
        iExifArea.reset();
        QVMetaStreams::SetExifModuleOverride(std::nullopt);
        NimbMessageQueue::Get().Clear();
    }
    // Creates the module and gives each entry the editor and the definition of its own field id.
    // Returns null if the module is missing or is no mask. Call it once per test: iEntries is
    // added to, not emptied, while iModule takes the new module.
    QVEditorMaskModule* LoadMask(const char* name, uint32_t code) {
        iModule = NimbModule::Create(name, code);
        auto* mask = dynamic_cast<QVEditorMaskModule*>(iModule.get());
        if (!mask) return nullptr;
        for (QVEntry* entry : mask->GetEntryList()) {
            entry->SetEditor(iEditor.get());
            entry->SetDefinition(iManager->GetOrCreateDefinition(entry->GetFieldId()));
            iEntries.push_back(entry);
        }
        return mask;
    }
    // The Exif fields in an area of their own, so date and time halves find
    // each other as in the sub-editor.
    void AddExifEntries() {
        iExifArea = MakeNimb<NimbView>();
        for (int32_t id = 61; id <= 71; ++id) {
            NimbPtr<QVEntry> entry = MakeLoneEntry(id);
            ASSERT_NE(entry, nullptr);
            // The plain pointer is taken before release() empties the owner; from AddSubview on,
            // the area owns the entry.
            QVEntry* raw = entry.get();
            iExifArea->AddSubview(NimbPtr<NimbView>(entry.release()));
            raw->SetEditor(iEditor.get());
            raw->SetDefinition(iManager->GetOrCreateDefinition(id));
            iEntries.push_back(raw);
        }
    }
    // Returns null for an id that was not loaded.
    QVEntry* Entry(int32_t id) const {
        for (QVEntry* entry : iEntries)
            if (entry->GetFieldId() == id) return entry;
        return nullptr;
    }

    QVTestDir iDir;
    // Its collected text is printed when saving fails.
    QVAlertRecorder iAlerts{NimbAlert::kAnswerOK};
    NimbPtr<QVEditorMgr> iManager = MakeNimb<QVEditorMgr>();
    NimbPtr<QVEditor> iEditor = MakeNimb<QVEditor>();
    NimbPtr<NimbModule> iModule;
    NimbPtr<NimbView> iExifArea;
    // Not owned: the entries belong to iModule or iExifArea.
    std::vector<QVEntry*> iEntries;
};

// Where a field keeps its value, read without the entries' own code: IPTC
// datasets from the written bytes, Exif tags from their entries.
NimbWString StoredValue(int32_t id, QVAnpaInfo& iptc, const QVExifInfo& exif) {
    // The record's writer keeps the English caption and keywords inside the
    // caption and keyword datasets; the record itself tells them apart.
    if (id == 1) return iptc.GetCaption();
    // Lists are joined with ", " throughout, the form the entries show, so one table can serve
    // both.
    if (id == 19) return iptc.GetKeywords().join(", ");
    if (id == 52) return iptc.GetLabel();
    if (id == 53) return iptc.GetRating();
    if (id == 68 || id == 69) {
        const QVTiffEntry* entry = exif.FindEntry(33432, 1);
        if (!entry || entry->IsRemoved()) return {};
        const std::string bytes(entry->GetData().begin(), entry->GetData().end());
        const size_t zero = bytes.find('\0');
        // From "Ann", zero, "Bob", zero, field 68 takes the 3 bytes before the first zero and
        // field 69 the rest, "Bob" with a zero that the loop below cuts off. Without any zero, 68
        // gets everything and 69 is empty.
        std::string part = id == 68 ? bytes.substr(0, zero)
                                    : (zero == std::string::npos ? "" : bytes.substr(zero + 1));
        while (!part.empty() && part.back() == '\0') part.pop_back();
        return QString::fromStdString(part);
    }
    if (id >= 61) {
        NimbWString value;
        // The date and the time field of a pair map to the same tag, so both return the full text,
        // such as "2024:03:06 09:08:07".
        const uint16_t tag = QVExifInfo::GetTagForFieldId(uint16_t(id));
        for (int32_t kind : {2, 1})
            if (exif.GetEntryTextW(tag, kind, &value) && !value.isEmpty()) return value;
        return {};
    }
    const int32_t record = QVEntryControl::RecordOfField(id);
    // Fields of this record are read from the object, not from the written datasets.
    if (record == 15) {
        NimbWString value;
        const NimbWString separator = QStringLiteral(", ");
        (void)iptc.GetValue(value, record, id, &separator);
        return value;
    }
    // The record is written out and split again, so the comparison sees what a file would hold. A
    // repeated dataset gives one item each time, "sup3" and "sup4" becoming "sup3, sup4"; a
    // missing one gives an empty string.
    std::vector<uint8_t> bytes;
    (void)iptc.WriteIIM(bytes);
    std::vector<QVIimBuilder::Dataset> datasets;
    // A stream that cannot be split marks the running test as failed, but reading goes on.
    EXPECT_TRUE(QVIimBuilder::Split(bytes, datasets));
    QStringList items;
    for (const QVIimBuilder::Dataset& d : datasets)
        if (d.record == record && d.dataset == QVEntryControl::DatasetOfField(id))
            items << QString::fromLatin1(d.data.data(), qsizetype(d.data.size()));
    return items.join(", ");
}

}  // namespace

// Three passes over the same records: load and compare, write back untouched, then edit and write.
// All writes finish before the last comparison, so a field that overwrites another one's place is
// caught.
TEST_F(MaskWindowTest, EveryFieldLoadsFromAndWritesToItsOwnPlace) {
    const QString path = iDir.Write("desk.jpg", TestJpeg());
    Held asset(AssetFor(path));
    ASSERT_NE(asset.asset, nullptr);
    QVAnpaInfo* iptc = asset->GetAnpaInfo();
    QVExifInfo* exif = asset->GetExifInfo();
    ASSERT_NE(iptc, nullptr);
    ASSERT_NE(exif, nullptr);
    // The program's own fields live beside the IPTC datasets.
    iptc->SetSubcaption("sub");
    iptc->SetCaptionEnglish("caption en");
    // The same words as in the normal keywords; the two fields are told apart by their edits,
    // "harbour, ship" against "ship".
    iptc->GetKeywordsEnglish() = QStringList{"harbour", "ferry"};
    iptc->SetCopyrightUrl("https://example.org");
    iptc->SetLabel("Approved");
    iptc->SetRating("4");

    ASSERT_NE(LoadMask("EditorMaskModule15", FourCC("ma15")), nullptr);
    AddExifEntries();

    // edited and stored differ just in rows 61 to 66, where a field holds half of a tag and the
    // record holds the whole.
    struct FieldCase {
        int32_t id;
        QString shown;   // the entry's value after loading
        QString edited;  // what the user puts in
        QString stored;  // what the record then holds
    };
    // Rows 65 and 68 put the old value back while their partners 66 and 69 change, so the
    // unchanged half must survive: "10:11:21" gives "2024:03:05 10:11:21".
    const std::vector<FieldCase> cases = {
        {1, "old caption", "New caption", "New caption"},
        {2, "writer", "Writer two", "Writer two"},
        {3, "Headline", "Headline two", "Headline two"},
        {4, "hints", "More hints", "More hints"},
        {5, "byline", "Byline two", "Byline two"},
        {6, "title", "Title two", "Title two"},
        {7, "credit", "Credit two", "Credit two"},
        {8, "source", "Source two", "Source two"},
        {9, "(c) Ann", "(c) Bob", "(c) Bob"},
        {10, "object", "Object two", "Object two"},
        {11, "20240305", "20231224", "20231224"},
        {12, "Kiel", "Luebeck", "Luebeck"},
        {13, "SH", "HH", "HH"},
        {14, "Germany", "Denmark", "Denmark"},
        {15, "ref", "Ref two", "Ref two"},
        {16, "ABC", "XYZ", "XYZ"},
        {17, "sup1, sup2", "sup3, sup4", "sup3, sup4"},
        {18, "3", "5", "5"},
        {19, "harbour, ferry", "harbour, ship", "harbour, ship"},
        {21, "20250101", "20260202", "20260202"},
        {22, "outcue", "Outcue two", "Outcue two"},
        {23, "status", "Status two", "Status two"},
        {24, "20240101", "20240229", "20240229"},
        {25, "101112+0100", "090000+0000", "090000+0000"},
        {26, "20240306", "20240307", "20240307"},
        {27, "Hafen", "Altstadt", "Altstadt"},
        {28, "program", "Program two", "Program two"},
        {29, "fixture", "Fixture two", "Fixture two"},
        {40, "sub", "Sub two", "Sub two"},
        {41, "caption en", "Caption two", "Caption two"},
        {42, "harbour, ferry", "ship", "ship"},
        {50, "https://example.org", "https://example.com", "https://example.com"},
        {52, "Approved", "Rejected", "Rejected"},
        {53, "4", "2", "2"},
        // Date and time are the two halves of one tag.
        {61, "20240305", "20240306", "2024:03:06 09:08:07"},
        {62, "10:11:12", "09:08:07", "2024:03:06 09:08:07"},
        {63, "20230102", "20230103", "2023:01:03 03:04:06"},
        {64, "03:04:05", "03:04:06", "2023:01:03 03:04:06"},
        {65, "20240305", "20240305", "2024:03:05 10:11:21"},
        {66, "10:11:20", "10:11:21", "2024:03:05 10:11:21"},
        {67, "Ann Artist", "Bo Artist", "Bo Artist"},
        {68, "Ann", "Ann", "Ann"},
        {69, "Bob", "Cid", "Cid"},
        {70, "A harbour", "A ferry", "A ferry"},
        {71, "A comment", "New comment", "New comment"},
    };

    for (QVEntry* entry : iEntries) entry->LoadValue(iptc, exif);
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.id);
        QVEntry* entry = Entry(c.id);
        // Later loops use Entry() without a check and rely on this one.
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->GetText(), c.shown);
    }
    // Filling the entries from the records must not count as an edit.
    EXPECT_FALSE(iEditor->IsModified());

    // Untouched, every entry leaves the records as they were.
    std::vector<uint8_t> iimBefore;
    (void)iptc->WriteIIM(iimBefore);
    std::map<int32_t, NimbWString> exifBefore;
    for (int32_t id = 61; id <= 71; ++id) exifBefore[id] = StoredValue(id, *iptc, *exif);
    for (QVEntry* entry : iEntries)
        EXPECT_TRUE(entry->WriteIptcValue(iptc, exif)) << entry->GetFieldId();
    std::vector<uint8_t> iimAfter;
    (void)iptc->WriteIIM(iimAfter);
    // Equal bytes also mean equal order and no added or dropped datasets.
    EXPECT_EQ(iimBefore, iimAfter);
    for (int32_t id = 61; id <= 71; ++id)
        EXPECT_EQ(StoredValue(id, *iptc, *exif), exifBefore[id]) << id;

    // Edited, each writes to its own dataset or tag.
    for (const FieldCase& c : cases) Entry(c.id)->SetText(c.edited);
    EXPECT_TRUE(iEditor->IsModified());
    for (QVEntry* entry : iEntries)
        EXPECT_TRUE(entry->WriteIptcValue(iptc, exif))
            << entry->GetFieldId() << " " << entry->GetLastWriteMessage().toStdString();
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(StoredValue(c.id, *iptc, *exif).toStdString(), c.stored.toStdString());
    }
}

// Goes the user's way through key presses, filter and asset, then reads the file back through a
// new asset request and, where installed, through exiftool.
TEST_F(MaskWindowTest, TypedCaptionIsSavedIntoTheFileAndTheImageStaysAsItWas) {
    const std::vector<uint8_t> original = TestJpeg();
    const QString path = iDir.Write("typed.jpg", original);
    QVEditorMaskModule* mask = LoadMask("EditorMaskModule10", FourCC("ma10"));
    ASSERT_NE(mask, nullptr);
    auto* window = mask->FindObject<NimbWindow>();
    ASSERT_NE(window, nullptr);
    window->Show();

    {
        // The block ends the hold on this asset before the file is read and requested again.
        Held asset(AssetFor(path));
        ASSERT_NE(asset.asset, nullptr);
        for (QVEntry* entry : iEntries)
            entry->LoadValue(asset->GetAnpaInfo(), asset->GetExifInfo());
        EXPECT_EQ(Entry(1)->GetTextView()->GetText(), "old caption");
        EXPECT_EQ(Entry(19)->GetTextView()->GetText(), "harbour, ferry");

        // The user selects the caption and types over it, adds a keyword and
        // a city in capitals as the field's filter asks.
        Entry(1)->GetTextView()->SetText("");
        // The umlaut is two bytes in the source but one QChar after fromUtf8, so it arrives as a
        // single key press.
        Type(Entry(1)->GetTextView(), QString::fromUtf8("Fähre im Hafen"));
        // Typing goes in at the caret; at the end it turns "harbour, ferry" into three keywords.
        Entry(19)->MoveCaretToEnd();
        Type(Entry(19)->GetTextView(), ", ship");
        Entry(12)->GetDefinition()->SetFilter(QVEntryControl::kFilterCapitalization);
        Entry(12)->GetTextField()->SetText("");
        Type(Entry(12)->GetTextField(), "luebeck");
        EXPECT_EQ(Entry(12)->GetTextField()->GetText(), "LUEBECK");
        EXPECT_TRUE(iEditor->IsModified());

        const QImage shot = window->GetWidget()->grab().toImage();
        EXPECT_FALSE(shot.isNull());
        // Setting the variable to a path keeps the picture for viewing; the result of the test
        // does not depend on it.
        if (qEnvironmentVariableIsSet("QV_MASK_SHOT"))
            shot.save(qEnvironmentVariable("QV_MASK_SHOT"));

        // Each value is checked before it is written, and a failure leaves the test before
        // SaveAnpaInfo, so the file stays as it was.
        for (QVEntry* entry : iEntries) {
            NimbWString message;
            ASSERT_TRUE(entry->CheckValue(message)) << entry->GetFieldId();
            ASSERT_TRUE(entry->WriteIptcValue(asset->GetAnpaInfo(), asset->GetExifInfo()));
        }
        ASSERT_EQ(asset->SaveAnpaInfo(), kNoErr) << iAlerts.Joined();
    }
    // Only the caption changed; the scan data is byte for byte the old one.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    const std::vector<uint8_t> savedBytes(saved.begin(), saved.end());
    // Whole files cannot be compared, since the IPTC part has changed.
    EXPECT_EQ(QVJpegBuilder::ScanData(savedBytes), QVJpegBuilder::ScanData(original));
    EXPECT_EQ(iDir.Entries().join(','), "typed.jpg");  // no temporary files

    Held fresh(AssetFor(path));
    ASSERT_NE(fresh.asset, nullptr);
    EXPECT_EQ(fresh->GetAnpaInfo()->GetCaption(), QString::fromUtf8("Fähre im Hafen"));
    EXPECT_EQ(fresh->GetAnpaInfo()->GetKeywords(), QStringList({"harbour", "ferry", "ship"}));
    EXPECT_EQ(fresh->GetAnpaInfo()->GetCity(), "LUEBECK");
    // A field nobody edited must come through the save.
    EXPECT_EQ(fresh->GetAnpaInfo()->GetHeadline(), "Headline");

    // Placed last, so the checks above count even without the tool.
    if (!QVTestDir::HasTool("exiftool")) GTEST_SKIP() << "exiftool not installed";
    QProcess tool;
    // -j prints a JSON array with one object per file. The charset option makes exiftool decode
    // the IPTC text as cp1252, where the umlaut is a single byte.
    tool.start("exiftool", {"-j", "-charset", "iptc=cp1252", "-IPTC:Caption-Abstract",
                            "-IPTC:Keywords", "-IPTC:City", path});
    ASSERT_TRUE(tool.waitForFinished(60000));
    const QJsonArray results = QJsonDocument::fromJson(tool.readAllStandardOutput()).array();
    ASSERT_EQ(results.size(), 1);
    const QJsonObject tags = results[0].toObject();
    EXPECT_EQ(tags["Caption-Abstract"].toString(), QString::fromUtf8("Fähre im Hafen"));
    EXPECT_EQ(tags["City"].toString(), "LUEBECK");
    // Several keywords arrive as a JSON array; a single one would be a plain string and give size
    // 0.
    EXPECT_EQ(tags["Keywords"].toArray().size(), 3);
}
