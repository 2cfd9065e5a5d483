// The XMP road on files written by another program (exiftool): PNG, a
// DNG-like TIFF, JPEG, TIFF and sidecars. A caption save may change only the
// caption and what carries it; every other tag must come back as it was.

#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <map>

#include "assets/QVHFSSupplier.h"
#include "assets/QVMetaStreams.h"
#include "assets/QVSupplierCreator.h"
#include "assets/QVxmpWrapper.h"
#include "formats/QVAnpaInfo.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbFile.h"
#include "shell/QVSaveOptionsPrefs2.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVTestDir.h"
#include "tests/support/QVTiffBuilder.h"
#include "tests/support/QVXmpTestTools.h"

namespace {
using Bytes = std::vector<uint8_t>;

const char kOldCaption[] = "Old caption";
// Goes into XMP-xmp:Label, a property the caption code does not map. If a save rebuilt the packet
// from its own fields instead of editing the one it read, this text would be lost.
const char kUnmapped[] = "Keep me";
// Holds a two-byte and a three-byte UTF-8 character, so a wrong text encoding shows in the
// comparison. The literal is split because the "b" that follows is a hex digit and would be read
// as part of the \x9C escape.
const QString kNewCaption = QString::fromUtf8(
    "Neue \xC3\x9C"
    "berschrift \xE2\x82\xAC");

bool RunExifTool(const QStringList& arguments, QByteArray* output = nullptr) {
    QProcess process;
    process.start("exiftool", arguments);
    // The limit is in milliseconds, two minutes. A program that could not be started also makes
    // the wait return false, so the exit code is looked at only after a finished run.
    if (!process.waitForFinished(120000) || process.exitCode() != 0) return false;
    if (output) *output = process.readAllStandardOutput();
    return true;
}

// Every tag exiftool finds, by file, with duplicates and group names.
std::map<QString, QJsonObject> ReadTags(const QStringList& files) {
    // Any failure gives an empty map, not an error, which is why callers test count(path) before
    // at(path), which would throw.
    std::map<QString, QJsonObject> result;
    QByteArray json;
    if (!RunExifTool(QStringList{"-j", "-a", "-G1"} + files, &json)) return result;
    // Output that is not valid JSON parses to an empty array, so the loop does not run and the map
    // stays empty.
    for (const QJsonValue& value : QJsonDocument::fromJson(json).array()) {
        const QJsonObject object = value.toObject();
        // SourceFile repeats the path as it was given on the command line, so callers find a file
        // under the same string they passed in.
        result[object.value("SourceFile").toString()] = object;
    }
    return result;
}

// The tags a caption save means to change; everything else must stay. The
// caption record goes whole into every IPTC copy (TIFF keeps one in its own
// tag and one in the resource block), with its envelope and copyright URL,
// and the rewritten packet names the toolkit that wrote it and the program.
bool MeantToChange(const QString& tag) {
    // Names are compared whole, with the -G1 group in front, so the same tag name turning up in
    // another group still counts as an unexpected change.
    static const QSet<QString> kTags = {
        "XMP-dc:Description",         "XMP-x:XMPToolkit",      "XMP-xmp:CreatorTool",
        "IFD0:ImageDescription",      "Photoshop:IPTCDigest",  "Photoshop:URL",
        "File:CurrentIPTCDigest",     "System:FileModifyDate", "System:FileAccessDate",
        "System:FileInodeChangeDate", "System:FileSize",
    };
    // The digits allow for numbered copies: IPTC:Caption-Abstract and IPTC2:Caption-Abstract both
    // match, while IPTC:Keywords does not and must stay the same.
    static const QRegularExpression kIptcRecord(
        "^IPTC\\d*:(Caption-Abstract|ApplicationRecordVersion|EnvelopeRecordVersion|"
        "ServiceIdentifier)$");
    return kTags.contains(tag) || kIptcRecord.match(tag).hasMatch();
}

// One line per tag that differs, empty when none does.
std::string UnexpectedChanges(const QJsonObject& before, const QJsonObject& after) {
    QStringList changes;
    // Keys come from both sides so that lost and added tags are found too. A missing key yields an
    // undefined value, which differs from any stored one: a dropped label gives "XMP-xmp:Label:
    // Keep me -> " with nothing after the arrow.
    QStringList keys = before.keys() + after.keys();
    keys.removeDuplicates();
    for (const QString& key : keys) {
        if (MeantToChange(key) || before.value(key) == after.value(key)) continue;
        // The three texts are filled in by one arg call, so a "%1" inside a tag's value is not
        // taken for a placeholder.
        changes << QString("%1: %2 -> %3")
                       .arg(key, before.value(key).toVariant().toString(),
                            after.value(key).toVariant().toString());
    }
    return changes.join('\n').toStdString();
}

class XmpRoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip leaves SetUp here and the test body does not run, but TearDown still does, with
        // iApp null.
        if (!QVTestDir::HasTool("exiftool")) GTEST_SKIP() << "exiftool not installed";
        ASSERT_TRUE(iDir.IsValid());
        iApp = std::make_unique<NimbApplication>();
        InitXmpToolkit();
        QVMetaStreams::SetExifModuleOverride(false);
    }
    void TearDown() override {
        // The override and the saving type are set through static calls and would outlast this
        // fixture, so both are put back for the tests that follow.
        QVMetaStreams::SetExifModuleOverride(std::nullopt);
        (void)QVSaveOptionsPrefs2::SetTypeForSaving(0);
        // Null when SetUp stopped before creating the application.
        if (iApp) iApp->ShutDown();
        iApp.reset();
    }

    QString Png(const QString& name) {
        QImage image(16, 12, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = iDir.File(name);
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
        // be used in a function that returns the path.
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }
    QString Tiff(const QString& name) {
        QVTiffBuilder tiff(false);
        const int ifd0 = tiff.AddDirectory();
        tiff.GrayStrips(ifd0, 64, 48, 16);
        // A text tag that has nothing to do with the caption, so UnexpectedChanges has a value of
        // the TIFF directory to compare.
        tiff.Ascii(ifd0, 271, "Nikon");
        return iDir.Write(name, tiff.Build());
    }
    QString Jpeg(const QString& name) {
        return iDir.Write(name, QVJpegBuilder().SetImage(64, 48).Build());
    }
    // A TIFF that says it is a DNG, as raw converters write them.
    QString Dng(const QString& name) {
        const QString path = Tiff(name);
        // Without -overwrite_original exiftool would leave a backup beside the file, and the tests
        // that count the directory's entries would fail.
        EXPECT_TRUE(RunExifTool({"-q", "-overwrite_original", "-DNGVersion=1.4.0.0", path}));
        return path;
    }
    // Gives the files the old caption in XMP, next to a property no caption
    // field maps; IPTC only where the format holds it.
    static void AddMetadata(const QStringList& files, const QStringList& iptcFiles) {
        // exiftool creates an .xmp file that does not exist yet, which is how the sidecars come
        // about. A failed assertion leaves only this helper; the calling test goes on.
        ASSERT_TRUE(RunExifTool(QStringList{"-q", "-overwrite_original",
                                            QString("-XMP-dc:Description=") + kOldCaption,
                                            QString("-XMP-xmp:Label=") + kUnmapped} +
                                files));
        // An empty list has to be skipped: exiftool run without a file reports an error, and the
        // assertion would fail.
        if (!iptcFiles.isEmpty()) {
            ASSERT_TRUE(RunExifTool(QStringList{"-q", "-overwrite_original",
                                                QString("-IPTC:Caption-Abstract=") + kOldCaption} +
                                    iptcFiles));
        }
    }
    static NimbPtr<QVHFSSupplier> Supplier(const QString& path) {
        const NimbFile file(path);
        return QVSupplierCreator::CreateSupplier(&file);
    }

    QVTestDir iDir;
    std::unique_ptr<NimbApplication> iApp;
    // Collects alerts for the whole test; a test clears it before a save so that the texts it then
    // sees belong to that save.
    QVAlertRecorder iAlerts{NimbAlert::kAnswerOK};
};

}  // namespace

TEST_F(XmpRoadTest, BridgeReadsAndWritesPacketsOfOtherPrograms) {
    const QStringList images = {Png("bridge.png"), Dng("bridge.dng"), Jpeg("bridge.jpg")};
    // The content is no picture at all. The file only supplies the name from which the bridge
    // finds side.xmp.
    const QString raw = iDir.Write("side.nef", QByteArray("raw"));
    const QString sidecar = iDir.File("side.xmp");
    AddMetadata(images + QStringList{sidecar}, {});
    // Also catches a failure inside AddMetadata, which does not stop this test by itself.
    ASSERT_TRUE(QFile::exists(sidecar));

    for (const QString& path : images) {
        SCOPED_TRACE(path.toStdString());
        NimbFile file(path);
        for (int32_t mode : {kXmpReadOnlyXmp, kXmpReadScanPackets}) {
            EXPECT_EQ(XmpDescription(ReadXmpFromFile(&file, mode).get()), kOldCaption) << mode;
        }
        QVXmpPtr xmp = ReadXmpFromFile(&file, kXmpReadOnlyXmp);
        ASSERT_TRUE(xmp);
        // Replaces the x-default text in the packet just read, so the label stays in the same
        // object and is written back with it.
        xmp_set_localized_text(xmp.get(), NS_DC, "description", "", "x-default",
                               kNewCaption.toUtf8().constData(), 0);
        EXPECT_EQ(WriteXmpToFile(xmp.get(), &file, 0, 0), kNoErr);
    }
    NimbFile rawFile(raw);
    QVXmpPtr side = ReadSidecarXmp(&rawFile);
    EXPECT_EQ(XmpDescription(side.get()), kOldCaption);
    ASSERT_TRUE(side);
    xmp_set_localized_text(side.get(), NS_DC, "description", "", "x-default",
                           kNewCaption.toUtf8().constData(), 0);
    EXPECT_EQ(WriteSidecarXmp(side.get(), &rawFile), kNoErr);

    // Reads back with exiftool rather than the bridge, so an error the bridge made alike in
    // reading and writing cannot hide.
    const auto tags = ReadTags(images + QStringList{sidecar});
    for (const QString& path : images + QStringList{sidecar}) {
        SCOPED_TRACE(path.toStdString());
        ASSERT_TRUE(tags.count(path));
        EXPECT_EQ(tags.at(path).value("XMP-dc:Description").toString(), kNewCaption);
        EXPECT_EQ(tags.at(path).value("XMP-xmp:Label").toString(), kUnmapped);
    }
}

TEST_F(XmpRoadTest, CaptionSaveChangesOnlyTheCaption) {
    NimbPtr<QVCaptionXmpModule> module(new QVCaptionXmpModule());
    // With the module installed the supplier reads and saves captions in XMP. The last test covers
    // the same road without it.
    QVxmpWrapper::SetInstance(module.get());
    ASSERT_EQ(QVxmpWrapper::GetInstance(), module.get());

    const QString jpeg = Jpeg("photo.jpg");
    const QString tiff = Tiff("scan.tif");
    const QStringList files = {jpeg, tiff, Png("drawing.png"), Dng("raw.dng")};
    AddMetadata(files, {jpeg, tiff});
    // The tag comparison does not look at picture data, so the JPEG's compressed scan is kept here
    // and compared after the save.
    const Bytes scan = QVJpegBuilder::ScanData(QVTestDir::ReadBytes(jpeg));
    // Taken after AddMetadata, so the differences found later come from the saves alone.
    const auto before = ReadTags(files);

    for (const QString& path : files) {
        SCOPED_TRACE(path.toStdString());
        NimbPtr<QVHFSSupplier> supplier = Supplier(path);
        ASSERT_TRUE(supplier);
        QVAnpaInfo* record = supplier->GetAnpaInfo();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->GetCaption(), QString(kOldCaption));
        record->SetCaption(kNewCaption);
        iAlerts.Clear();
        EXPECT_EQ(supplier->SaveAnpaInfo(), kNoErr) << iAlerts.Joined();
        // Let go before the next line, so the caption is read through a new supplier and not from
        // the record just edited.
        supplier.reset();
        EXPECT_EQ(Supplier(path)->GetAnpaInfo()->GetCaption(), kNewCaption);
    }
    EXPECT_EQ(iDir.Entries().size(), files.size());  // no temporary file left behind
    EXPECT_EQ(QVJpegBuilder::ScanData(QVTestDir::ReadBytes(jpeg)), scan);

    const auto after = ReadTags(files);
    for (const QString& path : files) {
        SCOPED_TRACE(path.toStdString());
        ASSERT_TRUE(before.count(path) && after.count(path));
        const QJsonObject& tags = after.at(path);
        EXPECT_EQ(tags.value("XMP-dc:Description").toString(), kNewCaption);
        // Only these two were given an IPTC caption; the PNG and the DNG carry theirs in XMP
        // alone.
        if (path == jpeg || path == tiff) {
            EXPECT_EQ(tags.value("IPTC:Caption-Abstract").toString(), kNewCaption);
        }
        EXPECT_EQ(UnexpectedChanges(before.at(path), tags), "");
    }
}

TEST_F(XmpRoadTest, WithoutTheXmpModuleCaptionsInXmpAreNeitherReadNorLost) {
    // A module left installed by an earlier test would make the captions readable and turn the
    // expectations below around.
    ASSERT_EQ(QVxmpWrapper::GetInstance(), nullptr);
    const QString packed = Png("packed.png");
    const QString alone = Png("alone.png");
    // Sits beside alone.png and shares its base name, so that picture's caption lies outside the
    // file, while packed.png holds its own.
    const QString sidecar = iDir.File("alone.xmp");
    AddMetadata({packed, sidecar}, {});
    // Covers the three files that must survive the refused saves; plain.png is made later and
    // stays out of it.
    const std::map<QString, Bytes> bytes = {
        {packed, QVTestDir::ReadBytes(packed)},
        {alone, QVTestDir::ReadBytes(alone)},
        {sidecar, QVTestDir::ReadBytes(sidecar)},
    };
    const QString plain = Png("plain.png");

    // A read shows nothing: the supplier answers that XMP data was there
    // which only the module could read, and the command that showed the
    // caption tells the user (once per run, the editor's note).
    for (const QString& path : {packed, alone, plain}) {
        SCOPED_TRACE(path.toStdString());
        NimbPtr<QVHFSSupplier> supplier = Supplier(path);
        ASSERT_TRUE(supplier);
        EXPECT_TRUE(supplier->GetAnpaInfo()->GetCaption().isEmpty());
        // True for packed.png and for alone.png with its sidecar, false for plain.png, which has
        // no XMP in either place.
        EXPECT_EQ(supplier->NeedsXmpModuleToRead(), path != plain);
    }
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
    // Removed so that the directory again holds just the three files in the map, which the last
    // check counts.
    ASSERT_TRUE(QFile::remove(plain));

    for (const QString& path : {packed, alone}) {
        SCOPED_TRACE(path.toStdString());
        NimbPtr<QVHFSSupplier> supplier = Supplier(path);
        ASSERT_TRUE(supplier);
        EXPECT_TRUE(supplier->GetAnpaInfo()->GetCaption().isEmpty());
        supplier->GetAnpaInfo()->SetCaption(kNewCaption);
        // The same supplier and its unsaved caption go through all three types, so each refusal
        // must also leave the next attempt refused with a reason.
        for (int32_t saveType : {0, 1, 2}) {
            SCOPED_TRACE(saveType);
            ASSERT_TRUE(QVSaveOptionsPrefs2::SetTypeForSaving(saveType));
            iAlerts.Clear();
            const QVSaveOutcome outcome = supplier->Save();
            EXPECT_NE(outcome.code, kNoErr);
            // The reason, not silence; told by the command, not the supplier.
            EXPECT_TRUE(iAlerts.Texts().isEmpty());
            EXPECT_FALSE(outcome.reason.isEmpty());
        }
    }
    // Compared once after all six attempts: two pictures with three saving types each.
    for (const auto& [path, content] : bytes)
        EXPECT_EQ(QVTestDir::ReadBytes(path), content) << path.toStdString();
    EXPECT_EQ(iDir.Entries().size(), bytes.size());
}
