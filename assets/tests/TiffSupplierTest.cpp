// The TIFF supplier on real files in both byte orders: the caption goes into
// the resource block, IPTC-NAA and ImageDescription and back, the strips stay
// byte for byte, Exif is touched only with its module, and a failing save
// leaves the file alone.

#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include "assets/QVSupplierCreator.h"
#include "assets/QVTiffSupplier.h"
#include "assets/QVxmpWrapper.h"
#include "formats/QVAnpaInfo.h"
#include "formats/QVExifInfo.h"
#include "formats/QVImageResourceBlock.h"
#include "formats/QVTiffHeader.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbSaveFailureText.h"
#include "shell/QVSaveOptionsPrefs2.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVFailingFileLayer.h"
#include "tests/support/QVIimBuilder.h"
#include "tests/support/QVIrbBuilder.h"
#include "tests/support/QVTestDir.h"
#include "tests/support/QVTiffBuilder.h"

namespace {
using Bytes = std::vector<uint8_t>;

const char kOldCaption[] = "Old caption";
// An XMP packet holding a single label and no description. The XMP test looks for the label after
// a save, so a save that replaced the packet instead of merging into it would show.
const char kPacket[] =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
    "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Label=\"Keep me\"/></rdf:RDF></x:xmpmeta>";
// The literal is split because a hex escape takes in every hex digit that follows: without the
// break, the "be" of the next word would become part of \x9C. The euro sign lies outside Latin-1,
// so a text road that narrows to Latin-1 would fail the comparisons.
const QString kNewCaption = QString::fromUtf8(
    "Neue \xC3\x9C"
    "berschrift \xE2\x82\xAC");
// A second resource placed beside the IPTC one (0x0404). Finding it after a save or a deletion
// shows that the block was edited and not rebuilt from the IPTC alone.
constexpr uint16_t kResolutionResource = 0x03ED;

// The choices a test makes for ScanTiff. The cases fill it by position, so a new field belongs at
// the end; fields left out keep their defaults, and {} means little-endian with both IPTC places,
// no orientation and no XMP.
struct TiffShape {
    bool bigEndian = false;
    bool resourceBlock = true;  // tag 34377 with the caption; else IPTC only in 33723
    uint16_t orientation = 0;   // 0: no tag 274
    bool xmp = false;           // tag 700 with the packet of another program
};

// Builds the scan most tests start from: one image directory with strips, a Make entry and IPTC,
// plus an Exif directory holding one date.
Bytes ScanTiff(const TiffShape& shape) {
    QVTiffBuilder tiff(shape.bigEndian);
    const int ifd0 = tiff.AddDirectory();
    const int exif = tiff.AddDirectory();
    tiff.GrayStrips(ifd0, 64, 48, 16);
    tiff.Ascii(ifd0, 271, "Nikon");
    if (shape.orientation) tiff.Shorts(ifd0, 274, {shape.orientation});
    // The same bytes go into tag 33723 and into the resource block, so the two places agree and a
    // save has no conflict to refuse.
    const Bytes iim = QVIimBuilder().Number16(2, 0, 4).Text(2, 120, kOldCaption).Bytes();
    tiff.Bytes(ifd0, 33723, 7, iim);
    if (shape.resourceBlock)
        tiff.Bytes(ifd0, 34377, 7,
                   QVIrbBuilder::NoHeader()
                       .Add(kResolutionResource, "resolution!")
                       .Add(0x0404, iim)
                       .Bytes());
    // The terminating zero of the C string is not part of the packet, hence the minus one.
    if (shape.xmp) tiff.Bytes(ifd0, 700, 1, Bytes(kPacket, kPacket + sizeof kPacket - 1));
    tiff.Pointer(ifd0, 34665, exif);
    tiff.Ascii(exif, 36867, "2020:01:02 03:04:05");
    return tiff.Build();
}

// The image data of IFD0, strip by strip, read without the supplier.
Bytes StripData(const QString& path) {
    // Joins the strips in the order of their index, so the result does not depend on where a save
    // puts them in the file. Any failure gives an empty result, never a partial one.
    const Bytes file = QVTestDir::ReadBytes(path);
    NimbPtr<QVTiffHeader> header = QVTiffHeader::Open(path, false);
    if (!header || !header->GetIfd0()) return {};
    // Tag 273 holds the strip offsets and tag 279 the byte counts. The entries run in parallel:
    // value i of each describes strip i.
    const QVTiffEntry* offsets = header->GetIfd0()->FindEntry(273);
    const QVTiffEntry* counts = header->GetIfd0()->FindEntry(279);
    if (!offsets || !counts) return {};
    Bytes data;
    for (uint32_t i = 0; i < offsets->GetCount(); ++i) {
        uint32_t offset = 0, count = 0;
        // The offset is checked before it is subtracted, so the difference cannot wrap. In a file
        // of 1000 bytes, a strip at 900 may have 100 bytes; a count of 200 gives the empty result
        // instead of a read past the end.
        if (!offsets->GetUnsigned(i, header->IsBigEndian(), offset) ||
            !counts->GetUnsigned(i, header->IsBigEndian(), count) || offset > file.size() ||
            count > file.size() - offset)
            return {};
        data.insert(data.end(), file.begin() + offset, file.begin() + offset + count);
    }
    return data;
}

// Reads all files in one run of exiftool and returns the tags by path. With -G1 the keys carry
// their group, as in "IFD0:Make". If the tool does not start or finish in two minutes the map is
// empty, so callers must expect a path to be absent.
std::map<QString, QJsonObject> ExifTool(const QStringList& files) {
    std::map<QString, QJsonObject> result;
    QProcess process;
    process.start("exiftool", QStringList{"-j", "-a", "-G1"} + files);
    if (!process.waitForFinished(120000)) return result;
    for (const QJsonValue& value :
         QJsonDocument::fromJson(process.readAllStandardOutput()).array()) {
        const QJsonObject object = value.toObject();
        result[object.value("SourceFile").toString()] = object;
    }
    return result;
}

// exiftool's validation warnings for the file (empty without exiftool).
QSet<QString> ValidationWarnings(const QString& path) {
    QSet<QString> warnings;
    QProcess process;
    process.start("exiftool", {"-j", "-a", "-G1", "-validate", "-warning", path});
    if (!process.waitForFinished(120000)) return warnings;
    const QJsonObject tags =
        QJsonDocument::fromJson(process.readAllStandardOutput()).array().first().toObject();
    // The key carries a group prefix, so it is searched for the word and not compared whole. A set
    // lets callers subtract the warnings a file had before the save and look only at new ones.
    for (auto it = tags.begin(); it != tags.end(); ++it)
        if (it.key().contains(QLatin1String("Warning")))
            warnings.insert(it.value().toVariant().toString());
    return warnings;
}

// Maps the caption to dc:description, as the real XMP module does.
class CaptionXmpModule : public QVxmpWrapper {
public:
    void WriteAnpaToXmp(_Xmp* xmp, QVAnpaInfo& record, QVExifInfo*, QVAsset*) override {
        // dc:description is a language alternative; its x-default item is the one a reader takes
        // when it asks for no language.
        xmp_set_localized_text(xmp, NS_DC, "description", "", "x-default",
                               record.GetCaption().toUtf8().constData(), 0);
    }
};

class TiffSupplierTest : public ::testing::Test {
protected:
    // Pins the Exif module to absent, so the results do not depend on what the test machine
    // offers; the tests about Exif switch it themselves. A failed ASSERT here keeps the test body
    // from running.
    void SetUp() override {
        ASSERT_TRUE(iDir.IsValid());
        QVMetaStreams::SetExifModuleOverride(false);
    }
    // These settings are static and outlive the fixture. Resetting them here also covers a test
    // that left early on a failed ASSERT, which would otherwise pass its save mode on to the next
    // one.
    void TearDown() override {
        QVMetaStreams::SetExifModuleOverride(std::nullopt);
        QVSaveOptionsPrefs2::SetSaveCompleteFile(false);
        QVMetaStreams::ResetSettings();
    }

    // Goes through the creator, as the program does, so the choice of supplier is tested too.
    // Returns null when the file gets a supplier of another kind.
    static NimbPtr<QVTiffSupplier> Supplier(const QString& path) {
        const NimbFile file(path);
        NimbPtr<QVHFSSupplier> supplier = QVSupplierCreator::CreateSupplier(&file);
        auto* tiff = dynamic_cast<QVTiffSupplier*>(supplier.get());
        // Ownership moves only after the cast has succeeded. On this early return the first
        // pointer still owns the supplier and frees it.
        if (!tiff) return nullptr;
        (void)supplier.release();
        return NimbPtr<QVTiffSupplier>(tiff);
    }

    QVTestDir iDir;
    // Collects the alerts raised during a test. Their text explains a save that failed
    // unexpectedly, and the tests of failing and unconfirmed saves require that there are none.
    QVAlertRecorder iAlerts{NimbAlert::kAnswerOK};
};

// Each case reads the old caption, saves a new one and reads it back through a fresh supplier. The
// files stay in the folder until the end, where exiftool reads them all as an independent witness.
TEST_F(TiffSupplierTest, CaptionRoadInBothByteOrdersAndBothSaveWays) {
    struct Case {
        const char* name;
        TiffShape shape;
        bool completeFile;
    };
    // The braces give byte order, resource block and orientation, in that order. The last case has
    // no resource block, so its caption can only come from tag 33723.
    const Case cases[] = {
        {"little-endian, in place", {false, true, 0}, false},
        {"big-endian, in place", {true, true, 0}, false},
        {"little-endian, complete rewrite", {false, true, 0}, true},
        {"big-endian, IPTC only in 33723", {true, false, 0}, false},
    };
    QStringList saved;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVSaveOptionsPrefs2::SetSaveCompleteFile(c.completeFile);
        // The list grows by one at the end of each pass, so the files are numbered 0 to 3 and no
        // case overwrites one that exiftool still has to read.
        const QString path =
            iDir.Write(QString("scan-%1.tif").arg(saved.size()), ScanTiff(c.shape));
        const Bytes strips = StripData(path);
        // StripData is empty when it fails, and two failures would compare equal. The reference
        // must hold data before the comparison after the save can prove anything.
        ASSERT_FALSE(strips.empty());

        NimbPtr<QVTiffSupplier> supplier = Supplier(path);
        ASSERT_TRUE(supplier);
        EXPECT_EQ(supplier->GetTypeCode(), FourCC("tiff"));
        QVAnpaInfo* record = supplier->GetAnpaInfo();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->GetCaption(), QString(kOldCaption));
        record->SetCaption(kNewCaption);
        // GetKeywords gives a reference into the record, so this assignment changes what the save
        // will write.
        record->GetKeywords() = QStringList{"one", "two"};
        ASSERT_EQ(supplier->SaveAnpaInfo(), kNoErr) << iAlerts.Joined();
        EXPECT_EQ(supplier->GetCaptionStatus(), QVCaptionStatus::kByQuorvel);
        // From here on everything is read from the file, not from what the supplier still holds in
        // memory.
        supplier.reset();

        EXPECT_EQ(StripData(path), strips);
        NimbPtr<QVTiffHeader> header = QVTiffHeader::Open(path, false);
        ASSERT_TRUE(header && header->IsTiff());
        EXPECT_EQ(header->IsBigEndian(), c.shape.bigEndian);
        // A file that kept its IPTC only in 33723 gets no resource block.
        Bytes irb;
        ASSERT_EQ(header->GetImageResourceBlock(irb), c.shape.resourceBlock);
        if (c.shape.resourceBlock) {
            irb.insert(irb.begin(), 0);
            NimbPtr<QVImageResourceBlock> block = QVImageResourceBlock::Parse(irb);
            EXPECT_TRUE(block->HasIptc());
            EXPECT_TRUE(block->FindResource(kResolutionResource));
        }

        NimbPtr<QVTiffSupplier> fresh = Supplier(path);
        ASSERT_TRUE(fresh);
        EXPECT_EQ(fresh->GetAnpaInfo()->GetCaption(), kNewCaption);
        EXPECT_EQ(fresh->GetAnpaInfo()->GetKeywords(), QStringList({"one", "two"}));
        saved << path;
    }
    QVSaveOptionsPrefs2::SetSaveCompleteFile(false);
    // A complete rewrite works through a temporary file; none may be left behind once the saves
    // are done.
    EXPECT_EQ(iDir.Entries().filter("QVTemp").size(), 0);

    // The skip leaves the function, so it stands after all checks that need no tool. Failures
    // recorded above still make the test fail.
    if (!QVTestDir::HasTool("exiftool")) GTEST_SKIP() << "exiftool not installed";
    const auto read = ExifTool(saved);
    for (const QString& path : saved) {
        SCOPED_TRACE(path.toStdString());
        // An empty map from a failed exiftool run stops the test here, before at() would throw on
        // the absent path.
        ASSERT_TRUE(read.count(path));
        const QJsonObject& tags = read.at(path);
        EXPECT_EQ(tags.value("IPTC:Caption-Abstract").toString(), kNewCaption);
        EXPECT_EQ(tags.value("IFD0:ImageDescription").toString(), kNewCaption);
        EXPECT_EQ(tags.value("IFD0:Make").toString(), "Nikon");
        EXPECT_EQ(tags.value("ExifIFD:DateTimeOriginal").toString(), "2020:01:02 03:04:05");
    }
}

// IPTC goes where the file keeps it: 33723 keeps the type its writer gave it
// (LONG padded to whole values, or UNDEFINED), a resource block is written
// only into a file that has one and then carries the same IPTC, and a file
// with neither gets 33723 alone, as LONG. tiffdump reads the entry types.
TEST_F(TiffSupplierTest, IptcKeepsItsPlaceAndItsType) {
    // The type sets how 33723 is written and typeAfter how it must be found again. Type 0 leaves
    // the tag out, so that case shows what a save creates in a file with no IPTC at all.
    struct Case {
        const char* name;
        bool bigEndian;
        uint16_t iptcType;  // 0: no 33723
        bool resourceBlock;
        const char* typeAfter;  // tiffdump's name of the type of 33723 after the save
    };
    const Case cases[] = {
        {"LONG 33723 alone", false, kTiffLong, false, "LONG"},
        {"LONG 33723 alone, big-endian", true, kTiffLong, false, "LONG"},
        {"UNDEFINED 33723 and a resource block", false, kTiffUndefined, true, "UNDEFINED"},
        {"neither", false, 0, false, "LONG"},
    };
    // An odd length, so a LONG needs padding.
    const Bytes iim = QVIimBuilder().Number16(2, 0, 4).Text(2, 120, "Old caption").Bytes();
    // The two datasets have five header bytes each, with 2 and 11 bytes of data: 7 + 16 = 23,
    // which leaves 3 over. If the length were a multiple of four, the padding would go untested.
    ASSERT_NE(iim.size() % 4, 0u);
    const QString caption = QStringLiteral("A new caption");
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVTiffBuilder tiff(c.bigEndian);
        const int ifd0 = tiff.AddDirectory();
        tiff.GrayStrips(ifd0, 32, 24, 8);
        if (c.iptcType == kTiffLong) {
            Bytes padded = iim;
            // Rounds up to whole LONGs: (23 + 3) / 4 * 4 = 24, so one zero byte is added. The
            // entry's count below is in values, not bytes, and so is 6.
            padded.resize((padded.size() + 3) / 4 * 4, 0);
            tiff.Raw(ifd0, 33723, kTiffLong, uint32_t(padded.size() / 4), padded);
        } else if (c.iptcType != 0) {
            tiff.Bytes(ifd0, 33723, c.iptcType, iim);
        }
        // The block is typed BYTE here, while ScanTiff uses UNDEFINED, so the tests cover reading
        // it under either type.
        if (c.resourceBlock)
            tiff.Bytes(ifd0, 34377, kTiffByte,
                       QVIrbBuilder::NoHeader()
                           .Add(kResolutionResource, "resolution!")
                           .Add(0x0404, iim)
                           .Bytes());
        const QString path = iDir.Write(QString("iptc-%1.tif").arg(index++), tiff.Build());
        const Bytes strips = StripData(path);
        // A TIFF built for a test may draw warnings of its own. They are noted before the save so
        // that only those the save adds count against it.
        const QSet<QString> warningsBefore = ValidationWarnings(path);

        NimbPtr<QVTiffSupplier> supplier = Supplier(path);
        ASSERT_TRUE(supplier);
        supplier->GetAnpaInfo()->SetCaption(caption);
        ASSERT_EQ(supplier->SaveAnpaInfo(), kNoErr) << iAlerts.Joined();
        supplier.reset();
        EXPECT_EQ(StripData(path), strips);

        NimbPtr<QVTiffHeader> header = QVTiffHeader::Open(path, false);
        ASSERT_TRUE(header);
        Bytes tagged;
        ASSERT_TRUE(header->GetIptcStream(tagged));
        Bytes irb;
        ASSERT_EQ(header->GetImageResourceBlock(irb), c.resourceBlock);
        if (c.resourceBlock) {
            irb.insert(irb.begin(), 0);
            NimbPtr<QVImageResourceBlock> block = QVImageResourceBlock::Parse(irb);
            // GetIptc returns an optional; it must hold a value before the next line dereferences
            // it.
            ASSERT_TRUE(block->GetIptc());
            // Both places must hold the same bytes. If they drifted apart, a reader's answer would
            // depend on which one it looks at.
            EXPECT_EQ(*block->GetIptc(), tagged);
        }
        header.reset();
        EXPECT_EQ(Supplier(path)->GetAnpaInfo()->GetCaption(), caption);
        EXPECT_EQ(ValidationWarnings(path).subtract(warningsBefore), QSet<QString>{});

        // Goes on to the next case instead of skipping the test, because the checks above need no
        // tiffdump and should run for every case.
        if (!QVTestDir::HasTool("tiffdump")) continue;
        QProcess dump;
        dump.start("tiffdump", {path});
        ASSERT_TRUE(dump.waitForFinished(60000));
        const QString listing = QString::fromLatin1(dump.readAllStandardOutput());
        // Captures the type name and the count from a line such as "33723 (0x83bb) LONG (4) 7<".
        // The multiline option lets the anchor match at each line of the listing and not just at
        // its start.
        const QRegularExpression entry(
            QStringLiteral("^33723 \\(0x83bb\\) (\\w+) \\(\\d+\\) (\\d+)<"),
            QRegularExpression::MultilineOption);
        const QRegularExpressionMatch match = entry.match(listing);
        ASSERT_TRUE(match.hasMatch()) << listing.toStdString();
        EXPECT_EQ(match.captured(1), QLatin1String(c.typeAfter));
        const uint32_t unit = QString(c.typeAfter) == QLatin1String("LONG") ? 4 : 1;
        // tiffdump counts values, so bytes are rounded up to whole units. A stream of 25 bytes
        // makes 7 LONGs or 25 UNDEFINED; if the stream came back padded to 28 bytes, the LONG
        // count would still be 7.
        EXPECT_EQ(match.captured(2).toUInt(), (tagged.size() + unit - 1) / unit);
        EXPECT_EQ(listing.contains(QLatin1String("34377 (0x8649)")), c.resourceBlock);
    }
}

TEST_F(TiffSupplierTest, XmpPacketIsWrittenIntoItsTagWithoutTheToolkit) {
    InitXmpToolkit();
    NimbPtr<CaptionXmpModule> module(new CaptionXmpModule());
    // The wrapper gets a plain pointer while this test keeps ownership, so the module has to live
    // until the save is done.
    QVxmpWrapper::SetInstance(module.get());
    ASSERT_EQ(QVxmpWrapper::GetInstance(), module.get());

    const QString path = iDir.Write("xmp.tif", ScanTiff({true, true, 0, true}));
    const Bytes strips = StripData(path);
    NimbPtr<QVTiffSupplier> supplier = Supplier(path);
    ASSERT_TRUE(supplier);
    supplier->GetAnpaInfo()->SetCaption(kNewCaption);
    ASSERT_EQ(supplier->SaveAnpaInfo(), kNoErr) << iAlerts.Joined();
    supplier.reset();
    module.reset();
    // Destroying the module must also clear the registered instance, or later code would call into
    // a dead object. The caption read further down therefore comes back with no module present.
    ASSERT_EQ(QVxmpWrapper::GetInstance(), nullptr);

    EXPECT_EQ(StripData(path), strips);
    NimbPtr<QVTiffHeader> header = QVTiffHeader::Open(path, false);
    ASSERT_TRUE(header);
    Bytes packet;
    ASSERT_TRUE(header->GetXmpStream(packet));
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(packet.data()), qsizetype(packet.size()));
    EXPECT_TRUE(text.contains("Keep me")) << text.toStdString();
    EXPECT_TRUE(text.contains(kNewCaption)) << text.toStdString();
    EXPECT_EQ(Supplier(path)->GetAnpaInfo()->GetCaption(), kNewCaption);

    if (!QVTestDir::HasTool("exiftool")) GTEST_SKIP() << "exiftool not installed";
    // If exiftool fails, the lookup yields an empty object, and the comparisons below fail with
    // empty strings instead of passing unnoticed.
    const QJsonObject tags = ExifTool({path})[path];
    EXPECT_EQ(tags.value("XMP-dc:Description").toString(), kNewCaption);
    EXPECT_EQ(tags.value("XMP-xmp:Label").toString(), "Keep me");
    EXPECT_EQ(tags.value("IPTC:Caption-Abstract").toString(), kNewCaption);
    EXPECT_EQ(tags.value("ExifIFD:DateTimeOriginal").toString(), "2020:01:02 03:04:05");
}

TEST_F(TiffSupplierTest, ExifIsReadAndWrittenOnlyWithItsModule) {
    // Runs the same edit with and without the module; the flag itself is the expected answer
    // wherever the two runs should differ.
    for (bool module : {false, true}) {
        SCOPED_TRACE(module ? "with module" : "without module");
        QVMetaStreams::SetExifModuleOverride(module);
        const QString path = iDir.Write(QString("exif-%1.tif").arg(module), ScanTiff({}));
        NimbPtr<QVTiffSupplier> supplier = Supplier(path);
        ASSERT_TRUE(supplier);
        QVExifInfo* exif = supplier->GetExifInfo();
        ASSERT_TRUE(exif);
        NimbString text;
        // The date is in the file in both runs. Without the module the Exif object still exists
        // but does not give the entry.
        EXPECT_EQ(exif->GetEntryText(36867, QVExifInfo::kKindExif, text), module);
        (void)exif->SetEntryText(315, QVExifInfo::kKindInfo, "Jane Doe");
        supplier->GetAnpaInfo()->SetCaption(kNewCaption);
        ASSERT_EQ(supplier->SaveAnpaInfo(), kNoErr);
        supplier.reset();

        NimbPtr<QVTiffHeader> header = QVTiffHeader::Open(path, true);
        ASSERT_TRUE(header && header->GetIfd0());
        EXPECT_EQ(header->GetIfd0()->FindEntry(315) != nullptr, module);
        // The Exif pointer and a readable directory behind it must survive in both runs, also when
        // the caption save rewrites IFD0 around them.
        EXPECT_TRUE(header->GetIfd0()->FindEntry(34665));
        EXPECT_TRUE(header->ReadSubDirectory(QVTiffDirectoryKind::kExif));
    }
}

TEST_F(TiffSupplierTest, ExifRemovalByTheSaveTableNeedsTheModule) {
    // The save table is set to remove Exif instead of writing it, so SaveExif becomes a deletion.
    // TearDown restores the table.
    QVMetaStreams::SetWriteOnSave(kMetaStreamExif, false);
    QVMetaStreams::SetDeleteOnSave(kMetaStreamExif, true);
    for (bool module : {false, true}) {
        SCOPED_TRACE(module ? "with module" : "without module");
        QVMetaStreams::SetExifModuleOverride(module);
        const QString path = iDir.Write(QString("remove-%1.tif").arg(module), ScanTiff({}));
        const Bytes before = QVTestDir::ReadBytes(path);
        NimbPtr<QVTiffSupplier> supplier = Supplier(path);
        ASSERT_TRUE(supplier);
        ASSERT_EQ(supplier->SaveExif(), kNoErr);
        supplier.reset();

        if (!module) {
            // Without the module the call still reports success, so only the bytes can show that
            // nothing was removed.
            EXPECT_EQ(QVTestDir::ReadBytes(path), before);
            continue;
        }
        NimbPtr<QVTiffHeader> header = QVTiffHeader::Open(path, false);
        ASSERT_TRUE(header && header->GetIfd0());
        // Removal takes more than the Exif pointer: Make (271) sits in IFD0 itself and goes as
        // well, while the resource block checked next stays.
        for (uint16_t tag : {34665, 271}) EXPECT_FALSE(header->GetIfd0()->FindEntry(tag)) << tag;
        EXPECT_TRUE(header->GetIfd0()->FindEntry(34377));
        // StripData reads from a path, so the original bytes are written to a second file to get
        // the strips from before the removal.
        EXPECT_EQ(StripData(path), StripData(iDir.Write("reference.tif", before)));
    }
}

TEST_F(TiffSupplierTest, FailingSaveLeavesTheFileAndReportsTheError) {
    struct Case {
        const char* name;
        int64_t failAfterBytes;
        bool failRename;
        bool completeFile;
    };
    // A limit of -1 lets all bytes through, so that case fails at the rename alone. The limits of
    // 10 and 300 bytes break off the append and the complete rewrite while they are writing.
    for (const Case& c :
         {Case{"append cut short", 10, false, false}, Case{"rename refused", -1, true, true},
          Case{"complete rewrite cut short", 300, false, true}}) {
        SCOPED_TRACE(c.name);
        QVSaveOptionsPrefs2::SetSaveCompleteFile(c.completeFile);
        const QString path = iDir.Write("fail.tif", ScanTiff({}));
        const Bytes before = QVTestDir::ReadBytes(path);
        // Taken after the test file is written, so any leftover of the failed save shows up as an
        // extra entry.
        const QStringList entries = iDir.Entries();
        NimbPtr<QVTiffSupplier> supplier = Supplier(path);
        ASSERT_TRUE(supplier);
        supplier->GetAnpaInfo()->SetCaption(kNewCaption);
        iAlerts.Clear();

        QVFailingFileLayer layer;
        layer.iFailAfterBytes = c.failAfterBytes;
        layer.iFailRename = c.failRename;
        QVSaveOutcome outcome;
        {
            // The failing layer is in force only inside this block. The checks below and the file
            // written by the next pass must go through the normal one.
            QVFileLayerScope scope(&layer);
            outcome = supplier->Save();
        }
        const NimbErr err = outcome.code;
        EXPECT_NE(err, kNoErr);
        // Also holds for the append: bytes that were already added when the write broke off must
        // be gone again.
        EXPECT_EQ(QVTestDir::ReadBytes(path), before);
        EXPECT_EQ(iDir.Entries(), entries);
        // Reported by the command that asked, from the code alone.
        EXPECT_TRUE(iAlerts.Texts().isEmpty());
        // Every failure of the file layer has words; no bare number is shown.
        EXPECT_FALSE(ErrorReasonText(err).isEmpty()) << err;
        // The expected sentence has only the words for the error code, so the outcome's reason
        // must add nothing of its own for these failures.
        EXPECT_EQ(SaveFailureText(err, nullptr, outcome.reason),
                  QString("Could not save: %1.").arg(ErrorReasonText(err)));
    }
}

// The rename happened, only the folder's flush failed: the file is saved in
// both save ways, and the supplier goes on from the new file. An update in
// place renames nothing, so its save is confirmed by the file's own flush.
TEST_F(TiffSupplierTest, UnconfirmedFlushIsASaveWithAWarning) {
    for (bool completeFile : {false, true}) {
        SCOPED_TRACE(completeFile ? "complete rewrite" : "in place");
        QVSaveOptionsPrefs2::SetSaveCompleteFile(completeFile);
        const QString path = iDir.Write("unconfirmed.tif", ScanTiff({}));
        NimbPtr<QVTiffSupplier> supplier = Supplier(path);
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
        EXPECT_EQ(outcome.unconfirmed, completeFile);
        // An unconfirmed save still counts as a save, so the caption status is the same as after a
        // confirmed one.
        EXPECT_EQ(supplier->GetCaptionStatus(), QVCaptionStatus::kByQuorvel);
        // The command that saved tells the user; the supplier only remembers it.
        EXPECT_TRUE(iAlerts.Texts().isEmpty());
        supplier.reset();
        NimbPtr<QVTiffSupplier> fresh = Supplier(path);
        ASSERT_TRUE(fresh);
        EXPECT_EQ(fresh->GetAnpaInfo()->GetCaption(), kNewCaption);
        EXPECT_EQ(iDir.Entries().filter("QVTemp").size(), 0);
    }
    QVSaveOptionsPrefs2::SetSaveCompleteFile(false);
}

TEST_F(TiffSupplierTest, OrientationComesFromIfd0) {
    struct Case {
        uint16_t tag;
        int32_t expected;
    };
    // Tag 0 makes ScanTiff leave the entry out, and the supplier then answers -1; values that are
    // present come back unchanged.
    for (const Case& c : {Case{0, -1}, Case{6, 6}, Case{8, 8}}) {
        SCOPED_TRACE(c.tag);
        const QString path =
            iDir.Write(QString("orientation-%1.tif").arg(c.tag), ScanTiff({false, true, c.tag}));
        NimbPtr<QVTiffSupplier> supplier = Supplier(path);
        ASSERT_TRUE(supplier);
        EXPECT_EQ(supplier->GetOrientation(), c.expected);
    }
}

TEST_F(TiffSupplierTest, DeleteIptcTakesOnlyTheResource) {
    const QString path = iDir.Write("delete.tif", ScanTiff({}));
    NimbPtr<QVTiffSupplier> supplier = Supplier(path);
    ASSERT_TRUE(supplier);
    // Only the IPTC resource goes. The block stays with its other resource, and the copy in tag
    // 33723 is still there, as the last check shows.
    ASSERT_EQ(supplier->DeleteIptc(), kNoErr);
    NimbPtr<QVTiffHeader> header = QVTiffHeader::Open(path, false);
    ASSERT_TRUE(header);
    Bytes irb;
    ASSERT_TRUE(header->GetImageResourceBlock(irb));
    irb.insert(irb.begin(), 0);
    NimbPtr<QVImageResourceBlock> block = QVImageResourceBlock::Parse(irb);
    EXPECT_FALSE(block->HasIptc());
    EXPECT_TRUE(block->FindResource(kResolutionResource));
    Bytes iim;
    EXPECT_TRUE(header->GetIptcStream(iim));
}

TEST_F(TiffSupplierTest, FileThatIsNotTiffIsNeverWritten) {
    // A .tif that is no TIFF gets the generic supplier.
    const QString fake = iDir.Write("fake.tif", Bytes(64, 0x42));
    // The bytes 0x42 0x42 are neither of the TIFF byte-order marks, so the extension alone must
    // not win a TIFF supplier.
    EXPECT_FALSE(Supplier(fake));

    const QString path = iDir.Write("changed.tif", ScanTiff({}));
    NimbPtr<QVTiffSupplier> supplier = Supplier(path);
    ASSERT_TRUE(supplier);
    supplier->GetAnpaInfo()->SetCaption(kNewCaption);
    const Bytes garbage(64, 0x42);
    // Replaces the file behind the supplier's back, after it has read the old content and taken an
    // edit.
    iDir.Write("changed.tif", garbage);
    // Every write sees another program's change since the read.
    EXPECT_EQ(supplier->SaveAnpaInfo(), kErrFileBusy);
    // Called after a save that was already refused: the refusal must not make the supplier accept
    // the changed file as its own.
    EXPECT_EQ(supplier->DeleteIptc(), kErrFileBusy);
    EXPECT_EQ(QVTestDir::ReadBytes(path), garbage);
}

// A file that may name bytes no walk of ours sees keeps them byte for byte,
// with "Rewrite complete file" on or off: a 2 MiB block named by the private
// pointer tag 33424, and one in a file with the raw-camera marker.
TEST_F(TiffSupplierTest, AnotherProgramsBlockStaysReachableOverFiveSaves) {
    constexpr uint16_t kPrivateIfd = 33424;
    // The block's offset is known only once the file is built, so the tag first gets this pattern.
    // AppendBlock is given it to find the place, and the loop later expects the tag to name the
    // real offset.
    constexpr uint32_t kPlaceholder = 0xA5A5A5A5;
    struct Case {
        const char* name;
        bool pointerTag;  // else the raw-camera marker
        bool completeFile;
    };
    const Case cases[] = {
        {"block named by tag 33424", true, false},
        {"block named by tag 33424, complete file", true, true},
        {"raw-camera marker", false, false},
        {"raw-camera marker, complete file", false, true},
    };
    Bytes block(2u << 20);
    // Setting the high bit makes every byte 0x80 or more: index 0 gives 0x85 and index 1 gives
    // 0x92. Zeros or plain text written over the block would therefore be noticed.
    for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 13 + 5) | 0x80;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVSaveOptionsPrefs2::SetSaveCompleteFile(c.completeFile);
        QVTiffBuilder tiff(false);
        if (!c.pointerTag) tiff.AddRawCameraMarker();
        const int ifd0 = tiff.AddDirectory();
        tiff.GrayStrips(ifd0, 64, 48, 16);
        tiff.Bytes(ifd0, 33723, 7,
                   QVIimBuilder().Number16(2, 0, 4).Text(2, 120, kOldCaption).Bytes());
        if (c.pointerTag) tiff.Longs(ifd0, kPrivateIfd, {kPlaceholder});
        Bytes original = tiff.Build();
        // The offset at which the block landed, which is where it must stay. The marker case has
        // no tag to fill in and passes 0.
        const uint32_t blockAt =
            QVTiffBuilder::AppendBlock(original, block, c.pointerTag ? kPlaceholder : 0);
        const QString path = iDir.Write("foreign.tif", original);
        const Bytes strips = StripData(path);
        const QSet<QString> warnings = ValidationWarnings(path);
        for (int save = 0; save < 5; ++save) {
            SCOPED_TRACE(save);
            // A save that changes no value writes nothing, so each round needs a caption of its
            // own for all five saves to touch the file.
            const QString caption = kNewCaption + QString::number(save);
            NimbPtr<QVTiffSupplier> supplier = Supplier(path);
            ASSERT_TRUE(supplier);
            supplier->GetAnpaInfo()->SetCaption(caption);
            ASSERT_EQ(supplier->SaveAnpaInfo(), kNoErr) << iAlerts.Joined();
            supplier.reset();

            const Bytes saved = QVTestDir::ReadBytes(path);
            // Must hold before the comparison below, which would otherwise read past the end of a
            // file that had been cut short.
            ASSERT_GE(saved.size(), blockAt + block.size());
            EXPECT_TRUE(std::equal(block.begin(), block.end(), saved.begin() + blockAt));
            if (c.pointerTag) {
                NimbPtr<QVTiffHeader> header = QVTiffHeader::Open(path, false);
                uint32_t named = 0;
                ASSERT_TRUE(header && header->GetIfd0() &&
                            header->GetIfd0()->GetEntryNumber(kPrivateIfd, named));
                // The tag must still name the same offset. Bytes kept in place would be lost to
                // the other program if its pointer had changed.
                EXPECT_EQ(named, blockAt);
            } else {
                // The camera's bytes before IFD0, the marker among them.
                EXPECT_TRUE(
                    std::equal(original.begin() + 8, original.begin() + 128, saved.begin() + 8));
            }
            EXPECT_EQ(StripData(path), strips);
            NimbPtr<QVTiffSupplier> fresh = Supplier(path);
            ASSERT_TRUE(fresh);
            EXPECT_EQ(fresh->GetAnpaInfo()->GetCaption(), caption);
        }
        EXPECT_TRUE(ValidationWarnings(path).subtract(warnings).isEmpty());
        if (QVTestDir::HasTool("tiffinfo")) {
            QProcess process;
            // tiffinfo reports errors on its error channel; without merging, the search below
            // would see only the normal listing.
            process.setProcessChannelMode(QProcess::MergedChannels);
            process.start("tiffinfo", {path});
            ASSERT_TRUE(process.waitForFinished(120000));
            const QString out = QString::fromUtf8(process.readAll());
            EXPECT_FALSE(out.contains("Error")) << out.toStdString();
        }
    }
    EXPECT_EQ(iDir.Entries().filter("QVTemp").size(), 0);
}

// A save that changes no value writes nothing on every TIFF road: neither the
// first save of an untouched file nor a save of the values the file holds,
// with and without an XMP module.
TEST_F(TiffSupplierTest, SaveThatChangesNoValueWritesNothing) {
    // The file extension, the Make entry and the DNG version tag (50706) steer each file onto its
    // own road. All four must still get a supplier that the Supplier helper accepts as a TIFF one.
    struct Case {
        const char* name;
        const char* file;
        const char* make;
        bool dng;
    };
    const Case cases[] = {
        {"TIFF", "same.tif", "Scanner", false},
        {"CR2-like", "same.cr2", "Canon", false},
        {"NEF-like", "same.nef", "NIKON CORPORATION", false},
        {"DNG-like", "same.dng", "Camera", true},
    };
    InitXmpToolkit();
    for (bool withXmp : {false, true}) {
        // Null in the first pass. In the second it is declared outside the inner loop, so it
        // outlives every supplier that may call it and goes at the end of the pass.
        NimbPtr<CaptionXmpModule> module(withXmp ? new CaptionXmpModule() : nullptr);
        if (module) QVxmpWrapper::SetInstance(module.get());
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (withXmp ? ", XMP module" : ""));
            QVTiffBuilder tiff(false);
            const int ifd0 = tiff.AddDirectory();
            tiff.GrayStrips(ifd0, 32, 16, 16);
            tiff.Ascii(ifd0, 271, c.make);
            if (c.dng) tiff.Raw(ifd0, 50706, 1, 4, {1, 4, 0, 0});
            tiff.Bytes(ifd0, 33723, 7,
                       QVIimBuilder().Number16(2, 0, 4).Text(2, 120, kOldCaption).Bytes());
            const Bytes original = tiff.Build();
            const QString path = iDir.Write(c.file, original);

            NimbPtr<QVTiffSupplier> untouched = Supplier(path);
            ASSERT_TRUE(untouched);
            ASSERT_EQ(untouched->SaveAnpaInfo(), kNoErr) << iAlerts.Joined();
            untouched.reset();
            // The file has IPTC but no XMP packet. With the module present, an untouched save must
            // not take the chance to add one.
            EXPECT_EQ(QVTestDir::ReadBytes(path), original);

            NimbPtr<QVTiffSupplier> changed = Supplier(path);
            changed->GetAnpaInfo()->SetCaption(kNewCaption);
            ASSERT_EQ(changed->SaveAnpaInfo(), kNoErr) << iAlerts.Joined();
            changed.reset();
            const Bytes first = QVTestDir::ReadBytes(path);
            // Proves that a real change does write. Without this, the comparisons below would also
            // pass for a supplier that never saves.
            EXPECT_NE(first, original);
            for (int again = 0; again < 2; ++again) {
                SCOPED_TRACE(again);
                NimbPtr<QVTiffSupplier> same = Supplier(path);
                ASSERT_TRUE(same);
                EXPECT_EQ(same->GetAnpaInfo()->GetCaption(), kNewCaption);
                // Sets the value the file already holds: the save has to compare values and not
                // just note that a setter was called. Two rounds show that the file stays stable.
                same->GetAnpaInfo()->SetCaption(kNewCaption);
                ASSERT_EQ(same->SaveAnpaInfo(), kNoErr) << iAlerts.Joined();
                same.reset();
                EXPECT_EQ(QVTestDir::ReadBytes(path), first);
            }
        }
    }
}

}  // namespace
