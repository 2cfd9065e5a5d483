// The per-file stream table, the save table with its stored form, and the
// per-save decisions and requests built from the save kind and save modes.

#include <gtest/gtest.h>

#include "assets/QVAsset.h"
#include "assets/QVMetaStreams.h"
#include "nimb/NimbPrefSpace.h"
#include "shell/QVAppGlobals.h"

namespace {
// Selects the kind of save a row describes; SetKind turns it into calls on the asset. kNoKind is a
// state of its own, with no kind set, and not another name for an Exif save.
enum SaveKind { kNoKind, kIptcSave, kExifSave };

// The save table, the Exif module override and the two save modes are shared by the whole process,
// so they outlive a test. SetUp brings them to a known state and TearDown puts them back, so no
// test depends on which one ran before it. The asset is new for each test, since gtest builds a
// fresh fixture object every time.
class MetaStreamsTest : public ::testing::Test {
protected:
    void SetUp() override {
        QVMetaStreams::ResetSettings();
        QVMetaStreams::SetExifModuleOverride(false);
        iGlobals->SetIptcSaveMode(QVAppGlobals::kCmdSaveIptcOnly);
        iGlobals->SetExifSaveMode(QVAppGlobals::kCmdSaveExifOnly);
        ASSERT_EQ(iAsset->Init(), kNoErr);
    }
    void TearDown() override {
        QVMetaStreams::ResetSettings();
        // An empty optional takes the override away, where false would go on forcing the module to
        // count as absent in later tests.
        QVMetaStreams::SetExifModuleOverride(std::nullopt);
        iGlobals->SetIptcSaveMode(QVAppGlobals::kCmdSaveIptcOnly);
        iGlobals->SetExifSaveMode(QVAppGlobals::kCmdSaveExifOnly);
    }
    // Clears the kind first, because the rows of a table share one asset and a kNoKind row would
    // otherwise inherit the kind of the row before. SetSavingIptc(false) marks an Exif save, so it
    // cannot stand for "no kind".
    void SetKind(SaveKind kind) {
        iAsset->ClearSaveKind();
        if (kind != kNoKind) iAsset->SetSavingIptc(kind == kIptcSave);
    }

    QVAppGlobals* iGlobals = QVAppGlobals::GetInstance();
    NimbPtr<QVAsset> iAsset = MakeNimb<QVAsset>();
};
}  // namespace

TEST_F(MetaStreamsTest, TableOwnsItsStreams) {
    QVMetaStreams table;
    auto first = std::make_unique<QVMetaStreams::Bytes>(QVMetaStreams::Bytes{1, 2, 3});
    // The raw address is kept because the move below empties `first`; it serves to compare
    // identity later.
    QVMetaStreams::Bytes* held = first.get();
    table.SetStream(std::move(first), kMetaStreamExif, true);
    EXPECT_EQ(table.GetStream(kMetaStreamExif), held);

    // handing back the stream it holds changes nothing, not even the flag
    table.SetStream(std::unique_ptr<QVMetaStreams::Bytes>(held), kMetaStreamExif, false);
    EXPECT_EQ(table.GetStream(kMetaStreamExif), held);
    EXPECT_TRUE(table.IsStreamModified(kMetaStreamExif));
    // Reading through `held` shows the bytes survived. For a moment two unique_ptrs held the same
    // address, so the table must let go of one without deleting the stream.
    EXPECT_EQ(*held, QVMetaStreams::Bytes({1, 2, 3}));

    // A different stream does replace the old one, and its flag with it. From here on `held` must
    // not be read, as the table owned those bytes.
    table.SetStream(std::make_unique<QVMetaStreams::Bytes>(QVMetaStreams::Bytes{9}),
                    kMetaStreamExif, false);
    EXPECT_EQ(*table.GetStream(kMetaStreamExif), QVMetaStreams::Bytes({9}));
    EXPECT_FALSE(table.IsStreamModified(kMetaStreamExif));
    table.SetStream(nullptr, kMetaStreamExif, false);
    EXPECT_EQ(table.GetStream(kMetaStreamExif), nullptr);

    // The read mark is separate from the stream: XMP is marked as read although no stream was ever
    // set for it.
    table.SetStreamRead(kMetaStreamXmp, true);
    EXPECT_TRUE(table.WasStreamRead(kMetaStreamXmp));
    EXPECT_FALSE(table.WasStreamRead(kMetaStreamIptc));
    // kinds outside the table are ignored rather than written past its end
    table.SetStreamRead(9, true);
    // Kinds run from 0 to 8, so 9 is the first past the end and -1 the first before the start.
    EXPECT_EQ(table.GetStream(-1), nullptr);
}

// With no kind set, Exif is written only if both the module and the table allow it, and deleted as
// the table says. With a kind, the mode decides about Exif against both: Sa01 leaves it alone
// though the table asks for writing and deleting, and Sa05 writes it with no module. XMP is
// deleted only where the table asks for it and the save touches XMP, so Sa15, which saves no XMP,
// deletes none.
TEST_F(MetaStreamsTest, DecisionsFollowSaveKindModesAndTable) {
    struct Case {
        const char* name;
        SaveKind kind;
        uint32_t mode;  // IPTC mode for IPTC saves, Exif mode for Exif saves
        bool exifModule;
        bool tableWritesExif, tableDeletesExif, tableDeletesXmp;
        bool writeExif, deleteExif, writeIptc, deleteXmp, saveXmp;
    };
    const uint32_t none = 0;
    const Case cases[] = {
        {"fresh, no Exif module", kNoKind, none, false, true, false, false, false, false, true,
         false, true},
        {"fresh, Exif module", kNoKind, none, true, true, false, false, true, false, true, false,
         true},
        {"table says no Exif", kNoKind, none, true, false, true, false, false, true, true, false,
         true},
        {"IPTC save Sa01", kIptcSave, QVAppGlobals::kCmdSaveIptcOnly, true, true, true, false,
         false, false, true, false, true},
        {"IPTC save Sa05", kIptcSave, QVAppGlobals::kCmdSaveIptcAndExif, false, false, false, false,
         true, false, true, false, true},
        {"IPTC save Sa10", kIptcSave, QVAppGlobals::kCmdSaveIptcRemoveExif, false, true, false,
         true, false, true, true, true, true},
        {"Exif save Sa15", kExifSave, QVAppGlobals::kCmdSaveExifOnly, false, false, true, true,
         true, false, false, false, false},
        {"Exif save Sa20", kExifSave, QVAppGlobals::kCmdSaveExifAndIptc, false, false, true, true,
         true, false, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from the defaults, so settings of the row before cannot leak into it.
        QVMetaStreams::ResetSettings();
        QVMetaStreams::SetExifModuleOverride(c.exifModule);
        QVMetaStreams::SetWriteOnSave(kMetaStreamExif, c.tableWritesExif);
        QVMetaStreams::SetDeleteOnSave(kMetaStreamExif, c.tableDeletesExif);
        QVMetaStreams::SetDeleteOnSave(kMetaStreamXmp, c.tableDeletesXmp);
        if (c.kind == kIptcSave) iGlobals->SetIptcSaveMode(c.mode);
        if (c.kind == kExifSave) iGlobals->SetExifSaveMode(c.mode);
        SetKind(c.kind);
        EXPECT_EQ(QVMetaStreams::ShouldWriteOnSave(kMetaStreamExif, iAsset.get()), c.writeExif);
        EXPECT_EQ(QVMetaStreams::ShouldDeleteOnSave(kMetaStreamExif, iAsset.get()), c.deleteExif);
        EXPECT_EQ(QVMetaStreams::ShouldWriteOnSave(kMetaStreamIptc, iAsset.get()), c.writeIptc);
        EXPECT_EQ(QVMetaStreams::ShouldDeleteOnSave(kMetaStreamXmp, iAsset.get()), c.deleteXmp);
        EXPECT_EQ(QVMetaStreams::ShouldSaveXmp(iAsset.get()), c.saveXmp);
    }
}

// The type decides the IPTC action when no kind is set: 2 removes it, 1 keeps it. An IPTC save
// writes it for type 0 and keeps it for type 1, while Sa20 writes it even for type 2. The rows
// without a kind expect Exif to be written although SetUp turned the module off, so these actions
// do not simply repeat ShouldWriteOnSave.
TEST_F(MetaStreamsTest, SaveRequestActions) {
    struct Case {
        const char* name;
        SaveKind kind;
        uint32_t mode;
        int32_t typeForSaving;
        QVSaveAction xmp, exif, iptc;
    };
    const Case cases[] = {
        {"no kind, delete IPTC", kNoKind, 0, 2, kSaveActionWrite, kSaveActionWrite,
         kSaveActionRemove},
        {"no kind, XMP only", kNoKind, 0, 1, kSaveActionWrite, kSaveActionWrite, kSaveActionKeep},
        {"IPTC Sa01", kIptcSave, QVAppGlobals::kCmdSaveIptcOnly, 0, kSaveActionWrite,
         kSaveActionKeep, kSaveActionWrite},
        {"IPTC Sa05", kIptcSave, QVAppGlobals::kCmdSaveIptcAndExif, 0, kSaveActionWrite,
         kSaveActionWrite, kSaveActionWrite},
        {"IPTC Sa10", kIptcSave, QVAppGlobals::kCmdSaveIptcRemoveExif, 1, kSaveActionWrite,
         kSaveActionRemove, kSaveActionKeep},
        {"Exif Sa15", kExifSave, QVAppGlobals::kCmdSaveExifOnly, 0, kSaveActionKeep,
         kSaveActionWrite, kSaveActionKeep},
        {"Exif Sa20 overrides the type", kExifSave, QVAppGlobals::kCmdSaveExifAndIptc, 2,
         kSaveActionWrite, kSaveActionWrite, kSaveActionWrite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.kind == kIptcSave) iGlobals->SetIptcSaveMode(c.mode);
        if (c.kind == kExifSave) iGlobals->SetExifSaveMode(c.mode);
        SetKind(c.kind);
        QVSaveRequest request;
        // A stream is present in every row, so the last check can show that even a remove or keep
        // action does not drop it.
        request.iptcStream = QVSaveRequest::Bytes{1};
        iAsset->FillSaveRequest(request, c.typeForSaving);
        EXPECT_EQ(request.xmpAction, c.xmp);
        EXPECT_EQ(request.exifAction, c.exif);
        EXPECT_EQ(request.iptcAction, c.iptc);
        EXPECT_TRUE(request.iptcStream);  // the rule fills actions only
    }
}

TEST_F(MetaStreamsTest, StoredTableRoundTripsAndPartialTablesKeepDefaults) {
    NimbPrefSpace store;
    QVMetaStreams::SetDeleteOnSave(kMetaStreamXmp, true);
    QVMetaStreams::SetWriteOnSave(kMetaStreamUrl, false);
    QVMetaStreams::WritePrefs(store);
    EXPECT_EQ(store.GetInt("QVMetaStreams_Count"), 9);
    // The key ends in the number of the kind, and XMP is kind 8, the last of the nine.
    EXPECT_TRUE(store.GetBool("QVMetaStreams_DeleteOnSave8"));
    // The reset makes the read prove itself: XMP deletion is off by default, so true can only come
    // from the store.
    QVMetaStreams::ResetSettings();
    QVMetaStreams::ReadPrefs(store);
    EXPECT_TRUE(QVMetaStreams::GetDeleteOnSave(kMetaStreamXmp));
    EXPECT_FALSE(QVMetaStreams::GetWriteOnSave(kMetaStreamUrl));

    // three stored entries for kinds 0, 3 and 7; the other six keep their defaults
    NimbPrefSpace partial;
    partial.SetInt("QVMetaStreams_Version", 0);
    partial.SetInt("QVMetaStreams_Count", 3);
    const int32_t kinds[] = {0, 3, 7};
    // Type keys are numbered by position, the two flag keys by kind. For i = 1 this stores Type1 =
    // 3, then WriteOnSave3 and DeleteOnSave3.
    for (int32_t i = 0; i < 3; ++i) {
        partial.SetInt("QVMetaStreams_Type" + std::to_string(i), kinds[i]);
        partial.SetBool("QVMetaStreams_WriteOnSave" + std::to_string(kinds[i]), false);
        partial.SetBool("QVMetaStreams_DeleteOnSave" + std::to_string(kinds[i]), true);
    }
    QVMetaStreams::ResetSettings();
    QVMetaStreams::ReadPrefs(partial);
    QVMetaStreams::SetExifModuleOverride(true);
    // The stored flags are the opposite of the defaults, which are to write and not to delete, so
    // each kind shows whether its values came from the store or from the reset.
    for (int32_t kind = 0; kind < kMetaStreamKindCount; ++kind) {
        const bool stored = kind == 0 || kind == 3 || kind == 7;
        EXPECT_EQ(QVMetaStreams::GetWriteOnSave(kind), !stored) << kind;
        EXPECT_EQ(QVMetaStreams::GetDeleteOnSave(kind), stored) << kind;
    }

    // a damaged count leaves the table alone, as does a huge one beyond the kinds
    NimbPrefSpace damaged;
    damaged.SetInt("QVMetaStreams_Version", 0);
    damaged.SetInt("QVMetaStreams_Count", -4);
    QVMetaStreams::ResetSettings();
    QVMetaStreams::ReadPrefs(damaged);
    EXPECT_TRUE(QVMetaStreams::GetWriteOnSave(kMetaStreamIptc));
}

TEST_F(MetaStreamsTest, StreamNames) {
    EXPECT_EQ(QVMetaStreams::GetStreamName(kMetaStreamIptc), "Image Resource Block");
    EXPECT_EQ(QVMetaStreams::GetStreamName(kMetaStreamExif), "Exif");
    EXPECT_EQ(QVMetaStreams::GetStreamName(kMetaStreamUrl), "toDo");
    EXPECT_EQ(QVMetaStreams::GetStreamName(kMetaStreamUnused), "toDo");
}
