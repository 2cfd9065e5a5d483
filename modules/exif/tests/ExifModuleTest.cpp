// The Exif module: its columns, their texts, and the save options applied to
// real camera files, which the independent tools then read.

#include <gtest/gtest.h>

#include "assets/QVAsset.h"
#include "assets/QVAssetInfoProvider.h"
#include "assets/QVAssetMgr.h"
#include "assets/QVMetaStreams.h"
#include "editor/QVEditorMgr.h"
#include "formats/QVExifInfo.h"
#include "modules/exif/QVExifModule.h"
#include "modules/exif/tests/ExifTestFiles.h"
#include "nimb/NimbBroadcaster.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbMessage.h"
#include "tests/support/QVTestDir.h"

using namespace exiftest;

namespace {

// Tests the module without an editor, through the columns it adds to the asset manager when this
// message is broadcast. Codes 1, 2 and 3 are save options, and larger codes are Exif tag numbers.
// Asking a column for its text only reads, ApplyToAsset marks entries in the asset's Exif record,
// and SaveAnpaInfo then writes the file without them. The asset manager and the module must
// therefore exist before the broadcast. The file tests let outside tools judge the result, and
// skip when these are not installed.
constexpr uint32_t kColumnsWanted = QVEditorMgr::kMsgDefinitionsLoaded;

// Counts the asset manager's column updates.
class ColumnWatcher : public NimbMessageHandler {
public:
    bool HandleMessage(NimbMessage& message) override {
        if (message.GetCode() == QVAssetMgr::kMsgColumnsChanged) ++iUpdates;
        return false;
    }
    int iUpdates = 0;
};

// SetUp does not ask for the outside tools, since the column and tag list tests need no camera
// file. The tests that make one check for the tools themselves.
class ExifModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(iDir.IsValid());
        QVMetaStreams::SetExifModuleOverride(true);
        iMgr = MakeNimb<QVAssetMgr>();
        ASSERT_EQ(iMgr->Init(), kNoErr);
        ASSERT_EQ(iMgr->FinishCreate(), kNoErr);
        iModule = MakeNimb<QVExifModule>();
        ASSERT_EQ(iModule->Init(), kNoErr);
        NimbBroadcaster::GetBroadcaster().Broadcast(kColumnsWanted, nullptr);
    }
    void TearDown() override {
        // The references taken in Asset are given back while the manager still exists, and the
        // module goes before the manager that holds its columns.
        for (QVAsset* asset : iAssets) (void)asset->Release();
        iModule.reset();
        iMgr.reset();
        QVMetaStreams::SetExifModuleOverride(std::nullopt);
    }

    // Takes a reference for the test and notes the asset in iAssets, so TearDown releases it even
    // when an ASSERT ends the test early.
    QVAsset* Asset(const QString& path) {
        QVAsset* asset = QVAsset::GetAssetForFile(MakeNimb<NimbFile>(path));
        asset->Retain();
        iAssets.push_back(asset);
        return asset;
    }
    // Null when the manager has no column under that key. The key is built from the code, for
    // instance "Exif:Exif: 2" for code 2.
    QVAssetInfoProvider* Column(uint32_t code) const {
        return iMgr->FindInfoColumnByKey(QVExifModule::GetColumnKey(code));
    }
    // Goes through the four directory kinds, numbered from 1, and each directory of a kind. A tag
    // marked in two directories appears twice. An empty result means that the whole record is free
    // of marks.
    static std::vector<uint16_t> RemovedTags(const QVExifInfo& exif) {
        std::vector<uint16_t> tags;
        for (int32_t kind = 1; kind <= 4; ++kind)
            for (int32_t i = 0; i < exif.GetDirectoryCount(kind); ++i)
                for (const auto& [tag, entry] : *exif.GetDirectory(kind, i))
                    if (entry->IsRemoved()) tags.push_back(tag);
        return tags;
    }

    QVTestDir iDir;
    NimbPtr<QVAssetMgr> iMgr;
    NimbPtr<QVExifModule> iModule;
    std::vector<QVAsset*> iAssets;
};

TEST_F(ExifModuleTest, AddsItsFourColumnsOncePerAssetManager) {
    struct Row {
        uint32_t code;
        const char* label;
        bool listed;
        bool takesText;
    };
    // Only options 2 and 3 take text, because they need a tag list. Deleting everything needs
    // none, and the exposure time is a plain value column, the one of the four offered in lists.
    const Row rows[] = {{33434, "Exposure Time", true, false},
                        {1, "Delete All Exif Entries", false, false},
                        {2, "Delete Special Exif Entries:", false, true},
                        {3, "Remove all exif entries, except for:", false, true}};
    // Taken after SetUp, so it already includes the module's four columns, which sit at count - 4
    // to count - 1.
    const int32_t count = iMgr->GetInfoColumnCount();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        QVAssetInfoProvider* column = Column(row.code);
        ASSERT_TRUE(column);
        EXPECT_EQ(column->GetLabel(), QString(row.label));
        EXPECT_EQ(column->GetKey(), QString("Exif"));
        EXPECT_EQ(column->GetColumnCode(), row.code);
        EXPECT_EQ(column->IsListed(), row.listed);
        EXPECT_FALSE(column->IsVisible());
        EXPECT_EQ(column->TakesText(), row.takesText);
        EXPECT_EQ(column->GetTarget(), iModule.get());
    }
    // The four are the last ones, in the table's order.
    EXPECT_EQ(iMgr->GetInfoColumn(count - 4), Column(33434));
    EXPECT_EQ(iMgr->GetInfoColumn(count - 1), Column(3));

    ColumnWatcher watcher;
    NimbBroadcaster::GetBroadcaster().Broadcast(kColumnsWanted, nullptr);
    // The second broadcast finds the columns by their keys and adds no duplicates.
    EXPECT_EQ(iMgr->GetInfoColumnCount(), count);

    // A freed module leaves no column leading to it; the next one takes them back.
    iModule.reset();
    EXPECT_EQ(Column(2)->GetTarget(), nullptr);
    // With no target the text is empty: the manager must not call a module that is gone.
    EXPECT_EQ(iMgr->GetColumnTextById(Column(2)->GetId(), nullptr), QString());
    iModule = MakeNimb<QVExifModule>();
    ASSERT_EQ(iModule->Init(), kNoErr);
    NimbBroadcaster::GetBroadcaster().Broadcast(kColumnsWanted, nullptr);
    // The count is unchanged, so the new module took over the existing columns. Anything that
    // refers to a column by its id or key goes on working.
    EXPECT_EQ(iMgr->GetInfoColumnCount(), count);
    EXPECT_EQ(Column(2)->GetTarget(), iModule.get());
}

TEST_F(ExifModuleTest, ColumnTextsNameTheImageAndNeverApplyAnOption) {
    if (!HaveTools()) GTEST_SKIP() << "exiftool writes the camera file";
    const QString path = MakeCameraJpeg(iDir, "camera.jpg");
    ASSERT_FALSE(path.isEmpty());
    QVAsset* asset = Asset(path);
    QVExifInfo* exif = asset->GetExifInfo();
    ASSERT_TRUE(exif);

    struct Case {
        const char* name;
        uint32_t code;
        bool longLabels;
        const char* text;
    };
    // A date column drops the time and packs the date, so 2021:06:15 10:20:30 gives 20210615. Long
    // labels keep the colons and put a prefix in front, "Exif O: " for the capture date and "Exif
    // D: " for the modified date.
    const Case cases[] = {
        {"remove all", 1, false, "===QuorvelW_IgnoreString==="},
        {"remove listed", 2, false, "===QuorvelW_IgnoreString==="},
        {"keep listed", 3, false, "===QuorvelW_IgnoreString==="},
        {"exposure time", 33434, false, "0.004"},
        {"capture date", 36867, false, "20210615"},
        {"capture date, long labels", 36867, true, "Exif O: 2021:06:15"},
        {"modified date, long labels", 306, true, "Exif D: 2021:06:16"},
        {"any other tag", 272, false, "EOS 5D"},
        // Another column's four-character code is no tag, even where its low
        // half would be one (0x0110 is Model).
        {"code above the tags", 0x10110, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Columns of these codes are another part's business; made here to ask them.
        QVAssetInfoProvider* column = Column(c.code);
        // SetUp made columns for 1, 2, 3 and 33434 only. The others are added here with the module
        // as target, and the second 36867 case finds the column made by the first.
        if (!column) {
            iMgr->AddInfoColumn("test", "Exif", "Exif: " + std::to_string(c.code), false, false,
                                iModule.get(), c.code);
            column = Column(c.code);
        }
        ASSERT_TRUE(column);
        iMgr->SetLongLabels(c.longLabels);
        // For options 2 and 3 this text is a valid tag list. If asking for the text applied the
        // option, entries would be marked, which the checks after the loop would find.
        EXPECT_EQ(column->GetTextForAsset(asset, "271 272"), QString(c.text));
        NimbMessage message(c.code, asset, iModule.get());
        // The same request sent straight to the module: it counts as handled exactly when there is
        // a text, so 0x10110 must be refused and not cut to 0x0110, which is 272 and would give
        // EOS 5D.
        EXPECT_EQ(message.Send(), c.text[0] != 0);
    }
    iMgr->SetLongLabels(false);
    // Asking changed nothing.
    EXPECT_TRUE(RemovedTags(*exif).empty());
    EXPECT_FALSE(exif->HasPendingChanges());
}

TEST_F(ExifModuleTest, TagListsTakeEveryRunOfDigitsUpToTheLargestTag) {
    struct Case {
        const char* text;
        std::vector<uint16_t> tags;
    };
    // Whatever is not a digit separates numbers. 65535 is the largest 16-bit tag; 65536 is dropped
    // and does not wrap to 0, and a number too long for any integer is dropped without losing the
    // 272 behind it.
    const Case cases[] = {
        {"", {}},
        {"no digits here", {}},
        {"33434, 306", {33434, 306}},
        {"306 ,315", {306, 315}},
        {"271;272\t65535", {271, 272, 65535}},
        {"65536 271", {271}},
        {"99999999999999999999999 272", {272}},
        {"007", {7}},
    };
    for (const Case& c : cases) EXPECT_EQ(QVExifModule::ParseTagList(c.text), c.tags) << c.text;
}

TEST_F(ExifModuleTest, EachSaveOptionStripsWhatItSaysAndTheFileStaysValid) {
    if (!HaveTools()) GTEST_SKIP() << "exiftool, djpeg and tiffinfo check the files";
    struct Case {
        const char* name;
        bool tiff;
        uint32_t option;
        const char* tags;
        QStringList gone;
        QStringList kept;
    };
    // Tags from IFD0, the Exif directory and the GPS directory, so an option that misses one of
    // them is noticed.
    const QStringList everything = {"IFD0:Make",
                                    "IFD0:Model",
                                    "IFD0:Artist",
                                    "IFD0:ModifyDate",
                                    "ExifIFD:DateTimeOriginal",
                                    "ExifIFD:ExposureTime",
                                    "GPS:GPSLatitude",
                                    "GPS:GPSMapDatum"};
    // A keep list without a number, such as "none", keeps everything: an unusable list must not
    // turn into removing all. In "36867 2" the 2 is the GPS latitude, and the map datum in the
    // same directory stays.
    const Case cases[] = {
        {"JPEG, remove all", false, 1, "", everything, {}},
        {"JPEG, remove 33434 and 306",
         false,
         2,
         "33434, 306",
         {"ExifIFD:ExposureTime", "IFD0:ModifyDate"},
         {"IFD0:Make", "IFD0:Artist", "ExifIFD:DateTimeOriginal", "GPS:GPSLatitude"}},
        {"JPEG, keep 271 and 272",
         false,
         3,
         "271 272",
         {"IFD0:Artist", "IFD0:ModifyDate", "ExifIFD:DateTimeOriginal", "ExifIFD:ExposureTime",
          "GPS:GPSLatitude"},
         {"IFD0:Make", "IFD0:Model"}},
        {"JPEG, keep nothing named", false, 3, "none", {}, everything},
        {"TIFF, remove all", true, 1, "", everything, {}},
        {"TIFF, remove 36867 and 2",
         true,
         2,
         "36867 2",
         {"ExifIFD:DateTimeOriginal", "GPS:GPSLatitude"},
         {"IFD0:Make", "IFD0:Artist", "ExifIFD:ExposureTime", "GPS:GPSMapDatum"}},
        {"TIFF, keep 271 and 272",
         true,
         3,
         "271 272",
         {"IFD0:Artist", "IFD0:ModifyDate", "ExifIFD:ExposureTime", "GPS:GPSLatitude"},
         {"IFD0:Make", "IFD0:Model"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a file of its own, case0.jpg to case3.jpg and case4.tif to case6.tif, so
        // no case starts from a file that another has stripped.
        const QString name = QString("case%1.%2").arg(n++).arg(c.tiff ? "tif" : "jpg");
        const QString path = c.tiff ? MakeCameraTiff(iDir, name) : MakeCameraJpeg(iDir, name);
        ASSERT_FALSE(path.isEmpty());
        const QByteArray image = ImageData(path);
        ASSERT_FALSE(image.isEmpty());
        // The checking tools may already complain about the fresh file, so the save is judged by
        // the problems it adds.
        const QStringList problemsBefore = StructureProblems(path);

        QVAsset* asset = Asset(path);
        // The editor holds both records of the image it saves.
        ASSERT_TRUE(asset->GetAnpaInfo() && asset->GetExifInfo());
        EXPECT_TRUE(Column(c.option)->ApplyToAsset(asset, c.tags));
        // Applying the option has only marked entries in memory. This call rewrites the file, and
        // the tags read below come from disk.
        ASSERT_EQ(asset->SaveAnpaInfo(), kNoErr);

        const QJsonObject tags = ReadTags(path);
        for (const QString& tag : c.gone) EXPECT_FALSE(tags.contains(tag)) << tag.toStdString();
        for (const QString& tag : c.kept) EXPECT_TRUE(tags.contains(tag)) << tag.toStdString();
        EXPECT_EQ(ImageData(path), image);
        // Nothing is wrong that was not wrong before.
        for (const QString& problem : StructureProblems(path))
            EXPECT_TRUE(problemsBefore.contains(problem)) << problem.toStdString();
        // Even "remove all" keeps the embedded thumbnail, because the tags that give its place and
        // length count as structure.
        if (!c.tiff) {
            const ToolResult thumb = RunTool("exiftool", {"-b", "-ThumbnailImage", path});
            EXPECT_EQ(thumb.out, ThumbnailBytes());
        }
    }
}

TEST_F(ExifModuleTest, OptionsNeverMarkTheFileStructure) {
    if (!HaveTools()) GTEST_SKIP() << "exiftool writes the camera file";
    const QString path = MakeCameraJpeg(iDir, "structure.jpg");
    ASSERT_FALSE(path.isEmpty());
    QVAsset* asset = Asset(path);
    QVExifInfo* exif = asset->GetExifInfo();
    ASSERT_TRUE(exif);
    // The thumbnail's directory holds only structure, and its tags are read.
    for (uint16_t tag : {259, 513, 514})
        ASSERT_TRUE(exif->FindEntryAt(tag, QVExifInfo::kKindInfo, 1)) << tag;

    // This list holds only tags that describe the image layout or point to other directories. The
    // call still returns true: the result says that the option was taken, not that something was
    // marked.
    EXPECT_TRUE(Column(2)->ApplyToAsset(asset, "259 513 514 34665 34853 40965 256 273"));
    EXPECT_TRUE(RemovedTags(*exif).empty());
    EXPECT_TRUE(Column(3)->ApplyToAsset(asset, "271"));
    EXPECT_FALSE(exif->FindEntry(271, QVExifInfo::kKindInfo)->IsRemoved());
    // The model is not on the keep list and gets marked, so the option did run, and the unmarked
    // thumbnail tags below were really spared.
    EXPECT_TRUE(exif->FindEntry(272, QVExifInfo::kKindInfo)->IsRemoved());
    // Options add to the marks already there: the make, kept by the call before, is marked now.
    EXPECT_TRUE(Column(1)->ApplyToAsset(asset, {}));
    EXPECT_TRUE(exif->FindEntry(271, QVExifInfo::kKindInfo)->IsRemoved());
    for (uint16_t tag : {259, 513, 514})
        EXPECT_FALSE(exif->FindEntryAt(tag, QVExifInfo::kKindInfo, 1)->IsRemoved());

    for (uint32_t tag : {256u, 257u, 259u, 273u, 279u, 324u, 513u, 514u, 34665u, 34853u, 40965u})
        EXPECT_TRUE(QVExifModule::IsStructuralTag(tag)) << tag;
    // The last value is 65792, whose low 16 bits are 256, the image width. It must not count as
    // structure, so the function has to compare the full 32-bit number.
    for (uint32_t tag : {271u, 306u, 33434u, 37500u, 65536u + 256u})
        EXPECT_FALSE(QVExifModule::IsStructuralTag(tag)) << tag;
}

}  // namespace
