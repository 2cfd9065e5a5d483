// The JPEG supplier on real files: a caption goes from the file into the
// record and back, other blocks and the image data survive, the Exif and XMP
// modules gate what is touched, and a failing save leaves the file alone.

#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "assets/QVAsset.h"
#include "assets/QVJPEGSupplier.h"
#include "assets/QVSupplierCreator.h"
#include "assets/QVxmpWrapper.h"
#include "formats/CJFIFHeader.h"
#include "formats/QVAnpaInfo.h"
#include "formats/QVExifInfo.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbPixMap.h"
#include "nimb/NimbSaveFailureText.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVFailingFileLayer.h"
#include "tests/support/QVIimBuilder.h"
#include "tests/support/QVIrbBuilder.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVTestDir.h"
#include "tests/support/QVTiffBuilder.h"

namespace {
using Bytes = std::vector<uint8_t>;

// CameraJpeg stores this text as dataset 2:120, so a test that finds it again after an operation
// knows the caption was left alone.
const char kOldCaption[] = "Old caption";
// Holds a two-byte and a three-byte UTF-8 character, so a step that takes the text for Latin-1 or
// cuts by bytes shows up in the comparisons. The literal is split after \x9C because a hex escape
// takes in each hex digit that follows: written in one piece, the "be" of "berschrift" would
// become part of the escape.
const QString kNewCaption = QString::fromUtf8(
    "Neue \xC3\x9C"
    "berschrift \xE2\x82\xAC");
// Carries a single property, xmp:Label, and no dc:description. A caption found in the packet after
// a save was therefore put there by the save, and the label shows whether the old packet was
// updated or replaced. Being a char array it ends in a NUL, which byte comparisons must leave out.
const char kPacket[] =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
    "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Label=\"Keep me\"/></rdf:RDF></x:xmpmeta>";
// The tests give this resource plain text as its data, so it can only come through a save intact
// if its bytes are copied without being interpreted.
constexpr uint16_t kResolutionResource = 0x03ED;

// Builds the same bytes on each call, which lets tests call it again for the expected value
// instead of keeping a copy. Tag 271 is the camera make in the first directory; tag 34665 points
// to the Exif directory, which holds the date in 36867. A rewrite of the block has to keep that
// pointer valid.
Bytes ExifTiff() {
    QVTiffBuilder tiff(false);
    const int ifd0 = tiff.AddDirectory();
    const int exif = tiff.AddDirectory();
    tiff.Ascii(ifd0, 271, "Canon");
    tiff.Pointer(ifd0, 34665, exif);
    tiff.Ascii(exif, 36867, "2020:01:02 03:04:05");
    return tiff.Build();
}

// A camera-like JPEG: Exif, XMP, and a resource block with a caption and a
// resource the program does not know.
Bytes CameraJpeg() {
    // Dataset 2:00 is the record version, and 2:120 is the caption. Nothing here marks the file as
    // saved by this program, so its caption status starts as kByOthers.
    const Bytes iim = QVIimBuilder().Number16(2, 0, 4).Text(2, 120, kOldCaption).Bytes();
    const Bytes irb =
        QVIrbBuilder::NoHeader().Add(kResolutionResource, "resolution!").Add(0x0404, iim).Bytes();
    return QVJpegBuilder()
        .SetImage(120, 80)
        .AddExif(ExifTiff())
        .AddXmp(kPacket)
        .AddPhotoshop(irb)
        .Build();
}

// Runs the tool once for the whole list and keys the result by the path as it was passed in. The
// -G1 option puts the group before each tag name, which is why callers ask for "IFD0:Make" and not
// "Make".
std::map<QString, QJsonObject> ExifTool(const QStringList& files) {
    std::map<QString, QJsonObject> result;
    QProcess process;
    process.start("exiftool", QStringList{"-j", "-a", "-G1"} + files);
    // A tool that does not start or runs longer than two minutes gives an empty map, not a test
    // failure, so the caller has to notice that its file has no entry.
    if (!process.waitForFinished(120000)) return result;
    for (const QJsonValue& value :
         QJsonDocument::fromJson(process.readAllStandardOutput()).array()) {
        const QJsonObject object = value.toObject();
        result[object.value("SourceFile").toString()] = object;
    }
    return result;
}

// Parses the file again from disk, so it shows what was really written and not what a supplier
// holds in memory. A header that cannot be read also gives an empty optional; callers that
// dereference the result assert it first.
std::optional<Bytes> ExifOf(const QString& path) {
    NimbPtr<CJFIFHeader> header = CJFIFHeader::ReadFile(NimbFile(path));
    return header ? header->GetExif() : std::nullopt;
}

std::optional<Bytes> XmpOf(const QString& path) {
    NimbPtr<CJFIFHeader> header = CJFIFHeader::ReadFile(NimbFile(path));
    return header ? header->GetXMP() : std::nullopt;
}

// An asset whose save uses a chosen type for saving (0 IPTC too, 1 XMP only,
// 2 XMP and IPTC removed) instead of the preference.
class TypedAsset : public QVAsset {
public:
    // Read each time a request is built, so a test must set it before it calls Save.
    int32_t iType = 0;
    void GetSaveRequest(QVSaveRequest& request) const override { FillSaveRequest(request, iType); }
};

// Maps the caption to dc:description, as the real XMP module does.
class CaptionXmpModule : public QVxmpWrapper {
public:
    // Changes one property in the packet it is handed and leaves the rest alone. That is what lets
    // the test expect both the new caption and the old xmp:Label in the saved file.
    void WriteAnpaToXmp(_Xmp* xmp, QVAnpaInfo& record, QVExifInfo*, QVAsset*) override {
        // The temporary UTF-8 array lives until the end of this full expression, so the pointer
        // taken from it is valid for the length of the call but not beyond.
        xmp_set_localized_text(xmp, NS_DC, "description", "", "x-default",
                               record.GetCaption().toUtf8().constData(), 0);
    }
    std::unique_ptr<std::vector<uint8_t>> XmpToStream(_Xmp* xmp) override {
        const QByteArray text = SerializeXmp(xmp);
        return std::make_unique<std::vector<uint8_t>>(text.begin(), text.end());
    }
};

// Gives each test its own folder with a fresh camera file, a recorder for alerts, and the Exif
// module switched off. Tests that want the module switch it on themselves.
class JpegSupplierTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(iDir.IsValid());
        QVMetaStreams::SetExifModuleOverride(false);
        iPath = iDir.Write("photo.JPG", CameraJpeg());
    }
    // The override is static state shared by the whole process. Left set, it would decide the
    // outcome of tests that run later.
    void TearDown() override { QVMetaStreams::SetExifModuleOverride(std::nullopt); }

    // The supplier the creator chooses for the file.
    NimbPtr<QVJPEGSupplier> Supplier(const QString& path) {
        const NimbFile file(path);
        // Goes through the creator, not a constructor, so each test also checks that the file is
        // recognised as a JPEG.
        NimbPtr<QVHFSSupplier> supplier = QVSupplierCreator::CreateSupplier(&file);
        // The cast comes before the release: if the creator chose another supplier, or none, the
        // base pointer still owns whatever there is and frees it on the early return. Once the
        // cast has succeeded, ownership moves to the typed pointer, so there is one owner
        // throughout.
        auto* jpeg = dynamic_cast<QVJPEGSupplier*>(supplier.get());
        if (!jpeg) return nullptr;
        (void)supplier.release();
        return NimbPtr<QVJPEGSupplier>(jpeg);
    }

    QString AlertTexts() const { return iAlerts.Texts().join(" | "); }

    QVTestDir iDir;
    QString iPath;
    QVAlertRecorder iAlerts{NimbAlert::kAnswerOK};
};

TEST_F(JpegSupplierTest, CaptionRoadThroughTheFileKeepsEverythingElse) {
    // Taken before the supplier exists, as the save replaces the file under the same path.
    const Bytes original = QVTestDir::ReadBytes(iPath);
    NimbPtr<QVJPEGSupplier> supplier = Supplier(iPath);
    ASSERT_TRUE(supplier);
    EXPECT_EQ(supplier->GetTypeCode(), FourCC("jpeg"));

    QVAnpaInfo* record = supplier->GetAnpaInfo();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->GetCaption(), QString(kOldCaption));
    record->SetCaption(kNewCaption);
    // GetKeywords hands out the record's own list, so this assignment is the edit itself; no
    // setter follows.
    record->GetKeywords() = QStringList{"one", "two"};
    ASSERT_EQ(supplier->SaveAnpaInfo(), kNoErr) << AlertTexts().toStdString();
    EXPECT_EQ(supplier->GetCaptionStatus(), QVCaptionStatus::kByQuorvel);

    const Bytes saved = QVTestDir::ReadBytes(iPath);
    // Only the image data is compared, since the metadata segments around it are meant to change.
    EXPECT_EQ(QVJpegBuilder::ScanData(saved), QVJpegBuilder::ScanData(original));
    // Without the Exif and XMP modules those blocks stay byte for byte.
    EXPECT_EQ(ExifOf(iPath), std::optional<Bytes>(ExifTiff()));
    // The "- 1" drops the NUL that ends the array and is not part of the packet in the file.
    EXPECT_EQ(XmpOf(iPath), std::optional<Bytes>(Bytes(kPacket, kPacket + sizeof kPacket - 1)));
    NimbPtr<CJFIFHeader> header = CJFIFHeader::ReadFile(NimbFile(iPath));
    ASSERT_TRUE(header);
    NimbPtr<QVImageResourceBlock> block = header->GetIRB();
    ASSERT_TRUE(block);
    EXPECT_EQ(block->GetResourceStream(kResolutionResource),
              std::optional<Bytes>(Bytes({'r', 'e', 's', 'o', 'l', 'u', 't', 'i', 'o', 'n', '!'})));

    // The first supplier still has the edited record in memory and would return the new caption
    // even if nothing had reached the disk. A second one has to read it from the file.
    NimbPtr<QVJPEGSupplier> fresh = Supplier(iPath);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->GetAnpaInfo()->GetCaption(), kNewCaption);
    EXPECT_EQ(fresh->GetAnpaInfo()->GetKeywords(), QStringList({"one", "two"}));

    // The skip ends the test here, so checks that need no outside tool must stay above this line.
    // A failure recorded before it still counts.
    if (!QVTestDir::HasTool("exiftool")) GTEST_SKIP() << "exiftool not installed";
    const auto read = ExifTool({iPath});
    ASSERT_TRUE(read.count(iPath));
    const QJsonObject& tags = read.at(iPath);
    EXPECT_EQ(tags.value("IPTC:Caption-Abstract").toString(), kNewCaption);
    EXPECT_EQ(tags.value("IFD0:Make").toString(), "Canon");
    EXPECT_EQ(tags.value("XMP-xmp:Label").toString(), "Keep me");
}

TEST_F(JpegSupplierTest, ExifIsReadAndWrittenOnlyWithItsModule) {
    struct Case {
        const char* name;
        bool module;
    };
    for (const Case& c : {Case{"without module", false}, Case{"with module", true}}) {
        SCOPED_TRACE(c.name);
        const QString path = iDir.Write(QString("exif-%1.jpg").arg(c.module), CameraJpeg());
        // Set before the supplier is created, so that reading and saving both run under the same
        // setting.
        QVMetaStreams::SetExifModuleOverride(c.module);
        NimbPtr<QVJPEGSupplier> supplier = Supplier(path);
        ASSERT_TRUE(supplier);
        supplier->LoadMetaStreams();
        QVMetaStreams* streams = supplier->GetMetaStreams();
        ASSERT_TRUE(streams);
        // The stream counts as read in both cases; what the module decides is whether its entries
        // reach the record, as the lookup of tag 271 below shows.
        EXPECT_TRUE(streams->WasStreamRead(kMetaStreamExif));
        // Parsed into the record; the block itself is not kept with the picture.
        EXPECT_EQ(streams->GetStream(kMetaStreamExif), nullptr);
        QVExifInfo* exif = supplier->GetExifInfo();
        ASSERT_TRUE(exif);
        NimbString make;
        // The return value itself is the expectation: without the module the record exists but has
        // no make, with it the entry is found.
        EXPECT_EQ(exif->GetEntryText(271, QVExifInfo::kKindInfo, make), c.module);
        {
            // The record alone, as a caption that needs Exif asks for it.
            NimbPtr<QVJPEGSupplier> alone = Supplier(path);
            ASSERT_TRUE(alone);
            QVExifInfo* record = alone->GetExifInfo();
            ASSERT_TRUE(record);
            NimbString aloneMake;
            EXPECT_EQ(record->GetEntryText(271, QVExifInfo::kKindInfo, aloneMake), c.module);
            // Both ways of loading must agree: through LoadMetaStreams, as above, or through
            // GetExifInfo alone. Without the module both strings stay empty.
            EXPECT_EQ(aloneMake, make);
            ASSERT_TRUE(alone->GetMetaStreams());
            EXPECT_EQ(alone->GetMetaStreams()->GetStream(kMetaStreamExif), nullptr);
        }

        (void)exif->SetEntryText(315, QVExifInfo::kKindInfo, "Jane Doe");
        // The caption is edited too, so the case without the module still has a change to save
        // while the artist entry must not reach the file.
        supplier->GetAnpaInfo()->SetCaption(kNewCaption);
        ASSERT_EQ(supplier->SaveAnpaInfo(), kNoErr);
        const std::optional<Bytes> after = ExifOf(path);
        ASSERT_TRUE(after);
        if (!c.module) {
            // The artist set above is held back completely: the block equals the original bytes,
            // not merely the original entries.
            EXPECT_EQ(*after, ExifTiff());
            continue;
        }
        // A successful save clears the mark for unsaved changes; if it stayed, the record would
        // look edited although the file already has the entry.
        EXPECT_FALSE(exif->HasPendingChanges());
        // A separate record, filled from the saved bytes alone, keeps the edited one from
        // answering for the file. Init has to come before the read, and FreeMembers closes the
        // use.
        QVExifInfo reread;
        ASSERT_EQ(reread.Init(), kNoErr);
        reread.ReadFromExifBlock(*after);
        NimbString artist;
        EXPECT_TRUE(reread.GetEntryText(315, QVExifInfo::kKindInfo, artist));
        EXPECT_EQ(artist, "Jane Doe");
        // The make was not edited, so finding it shows that the new entry was added to the old
        // block and did not replace it.
        EXPECT_TRUE(reread.GetEntryText(271, QVExifInfo::kKindInfo, make));
        reread.FreeMembers();
    }
}

TEST_F(JpegSupplierTest, SaveTypesThatNeedTheXmpModuleAreRefusedWithoutIt) {
    struct Case {
        const char* name;
        int32_t type;
        bool saved;
    };
    for (const Case& c : {Case{"IPTC and XMP", 0, true}, Case{"XMP only", 1, false},
                          Case{"delete IPTC, keep XMP", 2, false}}) {
        SCOPED_TRACE(c.name);
        const QString path = iDir.Write(QString("type-%1.jpg").arg(c.type), CameraJpeg());
        const Bytes before = QVTestDir::ReadBytes(path);
        // The supplier gets a plain pointer to this asset. The asset is declared first, so it is
        // destroyed last, and the pointer is taken back right after the save.
        NimbPtr<TypedAsset> asset(new TypedAsset());
        ASSERT_EQ(asset->Init(), kNoErr);
        asset->iType = c.type;
        NimbPtr<QVJPEGSupplier> supplier = Supplier(path);
        ASSERT_TRUE(supplier);
        supplier->SetAsset(asset.get());
        supplier->GetAnpaInfo()->SetCaption(kNewCaption);
        iAlerts.Clear();

        const QVSaveOutcome outcome = supplier->Save();
        const NimbErr err = outcome.code;
        supplier->SetAsset(nullptr);
        if (c.saved) {
            // Type 0 still writes IPTC, so the caption has a place to go even with no XMP module
            // registered. Types 1 and 2 would leave it in XMP alone, which needs the module.
            EXPECT_EQ(err, kNoErr);
            EXPECT_TRUE(iAlerts.Texts().isEmpty()) << AlertTexts().toStdString();
            continue;
        }
        EXPECT_EQ(err, kErrUnsupported);
        EXPECT_EQ(QVTestDir::ReadBytes(path), before);
        // The supplier shows nothing; its reason is the one clear message the
        // command shows, not a "Could not save." on top of it.
        EXPECT_TRUE(iAlerts.Texts().isEmpty()) << AlertTexts().toStdString();
        const QString text = SaveFailureText(err, nullptr, outcome.reason);
        EXPECT_TRUE(text.startsWith("The caption was not saved.")) << text.toStdString();
        EXPECT_TRUE(text.contains("xmp Module is required")) << text.toStdString();
    }
}

TEST_F(JpegSupplierTest, XmpModuleUpdatesTheFilesPacketAndWritesItAsASegment) {
    InitXmpToolkit();
    NimbPtr<CaptionXmpModule> module(new CaptionXmpModule());
    // Registers a plain pointer; the module stays owned by the local variable.
    QVxmpWrapper::SetInstance(module.get());
    ASSERT_EQ(QVxmpWrapper::GetInstance(), module.get());

    const Bytes original = QVTestDir::ReadBytes(iPath);
    NimbPtr<QVJPEGSupplier> supplier = Supplier(iPath);
    ASSERT_TRUE(supplier);
    supplier->GetAnpaInfo()->SetCaption(kNewCaption);
    EXPECT_EQ(supplier->SaveAnpaInfo(), kNoErr);
    EXPECT_EQ(QVJpegBuilder::ScanData(QVTestDir::ReadBytes(iPath)),
              QVJpegBuilder::ScanData(original));
    // The supplier goes before the module, so nothing that could still call the module outlives
    // it. The assertion then requires that destroying the module also clears the registered
    // instance, as this test does not reset it by hand and a stale pointer would reach later
    // tests.
    supplier.reset();
    module.reset();
    ASSERT_EQ(QVxmpWrapper::GetInstance(), nullptr);

    const std::optional<Bytes> packet = XmpOf(iPath);
    ASSERT_TRUE(packet);
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(packet->data()), qsizetype(packet->size()));
    EXPECT_TRUE(text.contains("Keep me")) << text.toStdString();
    EXPECT_TRUE(text.contains(kNewCaption)) << text.toStdString();

    if (!QVTestDir::HasTool("exiftool")) GTEST_SKIP() << "exiftool not installed";
    // If the tool read nothing, the index operator yields an empty object and the expectations
    // below fail on empty strings.
    const QJsonObject tags = ExifTool({iPath})[iPath];
    EXPECT_EQ(tags.value("XMP-dc:Description").toString(), kNewCaption);
    EXPECT_EQ(tags.value("XMP-xmp:Label").toString(), "Keep me");
    EXPECT_EQ(tags.value("IPTC:Caption-Abstract").toString(), kNewCaption);
}

TEST_F(JpegSupplierTest, FailingSaveLeavesTheFileAndReportsTheError) {
    struct Case {
        const char* name;
        int64_t failAfterBytes;
        bool failRename;
    };
    for (const Case& c :
         {Case{"disk full halfway", 200, false}, Case{"rename refused", -1, true}}) {
        SCOPED_TRACE(c.name);
        // Both cases use the same file. That works because the first failure must leave it
        // unchanged, so the second starts from the same bytes.
        const Bytes before = QVTestDir::ReadBytes(iPath);
        // The folder listing is compared as well as the file, which catches a temporary file left
        // behind by the broken save.
        const QStringList entries = iDir.Entries();
        NimbPtr<QVJPEGSupplier> supplier = Supplier(iPath);
        ASSERT_TRUE(supplier);
        supplier->GetAnpaInfo()->SetCaption(kNewCaption);
        iAlerts.Clear();

        QVFailingFileLayer layer;
        layer.iFailAfterBytes = c.failAfterBytes;
        layer.iFailRename = c.failRename;
        QVSaveOutcome outcome;
        {
            // The failing layer is in force for the save alone, so the checks below read the disk
            // normally. The layer is declared outside this block and so outlives the scope that
            // points to it.
            QVFileLayerScope scope(&layer);
            outcome = supplier->Save();
        }
        const NimbErr err = outcome.code;
        EXPECT_NE(err, kNoErr);
        // The status must not run ahead of the disk: the supplier may claim the caption as its own
        // only after the file has been replaced.
        EXPECT_NE(supplier->GetCaptionStatus(), QVCaptionStatus::kByQuorvel);
        EXPECT_EQ(QVTestDir::ReadBytes(iPath), before);
        EXPECT_EQ(iDir.Entries(), entries);
        // Reported by the command that asked, from the code alone.
        EXPECT_TRUE(iAlerts.Texts().isEmpty()) << AlertTexts().toStdString();
        EXPECT_TRUE(outcome.reason.isEmpty());
        // Every failure of the file layer has words; no bare number is shown.
        EXPECT_FALSE(ErrorReasonText(err).isEmpty()) << err;
        EXPECT_EQ(SaveFailureText(err, nullptr, outcome.reason),
                  QString("Could not save: %1.").arg(ErrorReasonText(err)));
    }
}

// The rename happened, only the folder's flush failed: the file is saved, the
// supplier keeps the new state, and the user hears that it is unconfirmed.
TEST_F(JpegSupplierTest, UnconfirmedFlushIsASaveWithAWarning) {
    NimbPtr<QVJPEGSupplier> supplier = Supplier(iPath);
    ASSERT_TRUE(supplier);
    supplier->GetAnpaInfo()->SetCaption(kNewCaption);
    iAlerts.Clear();
    QVFailingFileLayer layer;
    layer.iFailFolderSync = true;
    QVSaveOutcome outcome;
    {
        QVFileLayerScope scope(&layer);
        outcome = supplier->Save();
    }
    EXPECT_EQ(outcome.code, kNoErr);
    // The code alone cannot tell this case from a plain success, so a caller that wants to warn
    // the user has to look at this flag too.
    EXPECT_TRUE(outcome.unconfirmed);
    EXPECT_EQ(supplier->GetCaptionStatus(), QVCaptionStatus::kByQuorvel);
    // The command that saved tells the user; the supplier only remembers it.
    EXPECT_TRUE(iAlerts.Texts().isEmpty());
    NimbPtr<QVJPEGSupplier> fresh = Supplier(iPath);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->GetAnpaInfo()->GetCaption(), kNewCaption);
}

TEST_F(JpegSupplierTest, DeleteIptcKeepsTheOtherResources) {
    NimbPtr<QVJPEGSupplier> supplier = Supplier(iPath);
    ASSERT_TRUE(supplier);
    ASSERT_EQ(supplier->DeleteIptc(), kNoErr);
    NimbPtr<CJFIFHeader> header = CJFIFHeader::ReadFile(NimbFile(iPath));
    ASSERT_TRUE(header);
    NimbPtr<QVImageResourceBlock> block = header->GetIRB();
    ASSERT_TRUE(block);
    EXPECT_FALSE(block->HasIptc());
    EXPECT_TRUE(block->FindResource(kResolutionResource));
    // Neither the XMP packet nor the Exif block of the camera file has a caption, so with IPTC
    // gone the record has nowhere to take one from.
    EXPECT_TRUE(Supplier(iPath)->GetAnpaInfo()->GetCaption().isEmpty());
}

TEST_F(JpegSupplierTest, FileThatStoppedBeingJpegIsNeverWritten) {
    NimbPtr<QVJPEGSupplier> supplier = Supplier(iPath);
    ASSERT_TRUE(supplier);
    supplier->GetAnpaInfo()->SetCaption(kNewCaption);
    const Bytes garbage(64, 0x42);
    // Written under the same name after the supplier has read the file, so the supplier's picture
    // of it is now out of date.
    iDir.Write("photo.JPG", garbage);
    // Another program's change since the read: nothing is written over it.
    for (NimbErr err : {supplier->SaveAnpaInfo(), supplier->DeleteIptc()})
        EXPECT_EQ(err, kErrFileBusy);
    // The loop's list is built before its body runs, so both the save and the delete have been
    // tried by now and this one comparison covers them both.
    EXPECT_EQ(QVTestDir::ReadBytes(iPath), garbage);
}

TEST_F(JpegSupplierTest, WrittenThumbnailIsReadBack) {
    auto picture = MakeNimb<NimbPixMap>();
    ASSERT_TRUE(picture->Create32(40, 30));
    picture->GetImage().fill(Qt::red);
    const Bytes scan = QVJpegBuilder::ScanData(QVTestDir::ReadBytes(iPath));
    {
        NimbPtr<QVJPEGSupplier> supplier = Supplier(iPath);
        ASSERT_TRUE(supplier);
        // A null picture is accepted and reported as success, not as an error.
        EXPECT_EQ(supplier->WriteThumbnail(nullptr), kNoErr);
        ASSERT_EQ(supplier->WriteThumbnail(picture.get()), kNoErr);
    }
    // The writing supplier is gone by now, so both the scan and the thumbnail below come from the
    // file.
    EXPECT_EQ(QVJpegBuilder::ScanData(QVTestDir::ReadBytes(iPath)), scan);
    NimbPtr<QVJPEGSupplier> fresh = Supplier(iPath);
    QVSize size{40, 30};
    NimbPtr<NimbPixMap> thumbnail = fresh->GetEmbeddedThumbnailOfSize(size);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->GetImage().size(), QSize(40, 30));
    EXPECT_EQ(fresh->GetAnpaInfo()->GetCaption(), QString(kOldCaption));
}

}  // namespace

TEST_F(JpegSupplierTest, CaptionStatusMarksOnlyFilesThatHaveACaption) {
    // Another program's caption, then a picture without any caption block.
    NimbPtr<QVJPEGSupplier> captioned = Supplier(iPath);
    ASSERT_TRUE(captioned);
    EXPECT_EQ(captioned->GetCaptionStatus(), QVCaptionStatus::kByOthers);

    // Has a JFIF segment and no resource block, which separates "no caption at all" from "a
    // caption by someone else".
    const QString bare = iDir.Write("bare.jpg", QVJpegBuilder().AddJfif().Build());
    NimbPtr<QVJPEGSupplier> plain = Supplier(bare);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->GetCaptionStatus(), QVCaptionStatus::kNone);
    // Without XMP in the file there is nothing for the XMP module to read: no note.
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << AlertTexts().toStdString();
}

// Files of other programs: two IPTC resources are read as one record and saved
// as one, and what the user did not change keeps the bytes it was read from.
TEST_F(JpegSupplierTest, ForeignIptcIsReadWholeAndUntouchedDatasetsKeepTheirBytes) {
    // These values are chosen to suffer if they are decoded and written again: 1:30 lies outside
    // record 2, 2:105 has a bare carriage return, and 2:10 holds letters.
    const Bytes first = QVIimBuilder()
                            .Text(1, 30, "WIRE")
                            .Text(2, 120, kOldCaption)
                            .Text(2, 105, "head\rline")
                            .Text(2, 10, "GT")
                            .Text(2, 25, "one")
                            .Bytes();
    // Covers three ways of joining: the caption repeats one in the first resource and loses to it,
    // the keyword is appended to the earlier one, and the city is found only here.
    const Bytes second =
        QVIimBuilder().Text(2, 120, "ignored").Text(2, 25, "two").Text(2, 90, "Bern").Bytes();
    const Bytes irb = QVIrbBuilder::NoHeader()
                          .Add(0x0404, first)
                          .Add(kResolutionResource, "resolution!")
                          .Add(0x0404, second)
                          .Bytes();
    const QString path = iDir.Write("foreign.jpg", QVJpegBuilder().AddPhotoshop(irb).Build());
    NimbPtr<QVJPEGSupplier> supplier = Supplier(path);
    ASSERT_TRUE(supplier);
    QVAnpaInfo* record = supplier->GetAnpaInfo();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->GetCaption(), QString(kOldCaption));
    EXPECT_EQ(record->GetKeywords(), QStringList({"one", "two"}));
    EXPECT_EQ(record->GetCity(), "Bern");
    // The resources disagree on 2:120, "Old caption" against "ignored", yet the save may go ahead
    // because the value set here takes the place of both. A disagreement on a field left alone is
    // refused, as IptcResourcesThatDisagreeAreNotMergedIntoOne shows.
    record->SetCaption(kNewCaption);
    ASSERT_EQ(supplier->SaveAnpaInfo(), kNoErr) << AlertTexts().toStdString();

    NimbPtr<CJFIFHeader> header = CJFIFHeader::ReadFile(NimbFile(path));
    ASSERT_TRUE(header);
    NimbPtr<QVImageResourceBlock> block = header->GetIRB();
    ASSERT_TRUE(block);
    int32_t iptcResources = 0;
    for (int32_t i = 0; i < block->GetCount(); ++i)
        iptcResources += block->GetEntry(i)->GetId() == QVImageResourceBlock::kIptcId;
    EXPECT_EQ(iptcResources, 1);
    std::vector<QVIimBuilder::Dataset> datasets;
    ASSERT_TRUE(QVIimBuilder::Split(*block->GetIptc(), datasets));
    // Grouped by record and dataset, with repeats kept in file order, so 2:25 must give "one"
    // before "two". An absent key yields an empty list and fails its comparison.
    std::map<std::string, std::vector<std::string>> byKey;
    for (const auto& d : datasets)
        byKey[std::to_string(d.record) + ":" + std::to_string(d.dataset)].push_back(d.data);
    EXPECT_EQ(byKey["1:30"], std::vector<std::string>{"WIRE"});
    EXPECT_EQ(byKey["2:105"], std::vector<std::string>{"head\rline"});
    EXPECT_EQ(byKey["2:10"], std::vector<std::string>{"GT"});
    EXPECT_EQ(byKey["2:25"], (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(byKey["2:90"], std::vector<std::string>{"Bern"});
    NimbPtr<QVJPEGSupplier> fresh = Supplier(path);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->GetAnpaInfo()->GetCaption(), kNewCaption);
}

// A trailer whose absolute offsets lead nowhere cannot be moved: the save is
// refused with its reason and the file stays as it was.
TEST_F(JpegSupplierTest, UnfollowableAfcpTrailerRefusesTheSaveWithItsReason) {
    Bytes jpeg = CameraJpeg();
    // Computed before the trailer is added. The trailer is 12 bytes long, four each for the mark,
    // the offset and the zeros, so the offset points 988 bytes past the end of the finished file.
    const uint32_t nowhere = uint32_t(jpeg.size()) + 1000;
    const char mark[] = {'A', 'X', 'S', '!'};
    jpeg.insert(jpeg.end(), mark, mark + 4);
    // Writes the offset with its high byte first: 0x00001234 would go out as 00 00 12 34.
    for (int shift : {24, 16, 8, 0}) jpeg.push_back(uint8_t(nowhere >> shift));
    jpeg.insert(jpeg.end(), 4, 0);
    const QString path = iDir.Write("afcp.jpg", jpeg);
    NimbPtr<QVJPEGSupplier> supplier = Supplier(path);
    ASSERT_TRUE(supplier);
    supplier->GetAnpaInfo()->SetCaption(kNewCaption);
    const QVSaveOutcome outcome = supplier->Save();
    const NimbErr err = outcome.code;
    EXPECT_EQ(err, kErrTrailerNotAdjustable);
    EXPECT_TRUE(outcome.reason.contains("AFCP"));
    // The message names the file and keeps the writer's reason.
    const NimbWString text = SaveFailureText(err, supplier->GetFile(), outcome.reason);
    EXPECT_TRUE(text.contains(QStringLiteral("afcp.jpg"))) << text.toStdString();
    EXPECT_TRUE(text.contains(outcome.reason)) << text.toStdString();
    // The comparison includes the trailer, so a save that silently dropped it in order to succeed
    // would fail here.
    EXPECT_EQ(QVTestDir::ReadBytes(path), jpeg);
}

// Two IPTC resources that give the Credit different values: a save that
// leaves the Credit would write one resource and drop the second's value,
// so it is refused with the reason and the file stays as it was; a Credit
// the user sets takes the place of both.
TEST_F(JpegSupplierTest, IptcResourcesThatDisagreeAreNotMergedIntoOne) {
    // Both resources have the same 2:00, and the caption is in this one only, so the Credit is the
    // single field on which they disagree.
    const Bytes first =
        QVIimBuilder().Number16(2, 0, 4).Text(2, 110, "Agency A").Text(2, 120, "Boats").Bytes();
    const Bytes second = QVIimBuilder().Number16(2, 0, 4).Text(2, 110, "Agency B").Bytes();
    const Bytes jpeg =
        QVJpegBuilder()
            .SetImage(32, 24)
            .AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x0404, first).Add(0x0404, second).Bytes())
            .Build();
    struct Case {
        const char* name;
        bool setCredit;
    };
    for (const Case& c : {Case{"the Credit left", false}, Case{"the Credit set", true}}) {
        SCOPED_TRACE(c.name);
        // Both cases write the same name, so the second starts again from the two-resource file
        // whatever the first did to it.
        const QString path = iDir.Write("two-blocks.jpg", jpeg);
        NimbPtr<QVJPEGSupplier> supplier = Supplier(path);
        ASSERT_TRUE(supplier);
        supplier->GetAnpaInfo()->SetCaption(kNewCaption);
        if (c.setCredit) supplier->GetAnpaInfo()->SetCredit(QStringLiteral("Agency C"));
        const QVSaveOutcome outcome = supplier->Save();
        if (c.setCredit) {
            EXPECT_EQ(outcome.code, kNoErr) << outcome.reason.toStdString();
            NimbPtr<QVJPEGSupplier> fresh = Supplier(path);
            ASSERT_TRUE(fresh);
            EXPECT_EQ(fresh->GetAnpaInfo()->GetCredit(), QStringLiteral("Agency C"));
        } else {
            EXPECT_EQ(outcome.code, kErrCorrupt);
            // The reason has to name the dataset, so the user knows which field to set for the
            // save to go through, as the other case does.
            EXPECT_TRUE(outcome.reason.contains(QStringLiteral("2:110 Credit")))
                << outcome.reason.toStdString();
            EXPECT_EQ(QVTestDir::ReadBytes(path), jpeg);
        }
    }
}
