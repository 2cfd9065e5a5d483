// The CR2 and NEF suppliers: pictures from the camera's JPEG preview, fitted
// into their box, nothing ever written into a raw file as a picture, and
// captions saved like a TIFF without moving the camera's data.

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "assets/QVAssetSettings.h"
#include "assets/QVCR2Supplier.h"
#include "assets/QVNefSupplier.h"
#include "assets/QVSupplierCreator.h"
#include "formats/QVAnpaInfo.h"
#include "formats/QVTiffHeader.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbFile.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVTestDir.h"
#include "tests/support/QVTiffBuilder.h"

namespace {
using Bytes = std::vector<uint8_t>;

const char kRealCr2[] = "/usr/share/doc/rawtran/IMG_5952.CR2";
// The two accented letters take two bytes each in UTF-8, so a save or a reader that mixes up
// encodings changes the text and is noticed.
const QString kCaption = QString::fromUtf8("Raw caption \xC3\xA9t\xC3\xA9");

// kNone still builds the sub-directory, but with gray strips in it, so the search has a place to
// look and no JPEG to find.
enum class Preview { kJpegInSubDirectory, kNone };

// A NEF-like file: a small gray IFD0 and a sub-directory holding the preview.
Bytes NefLike(Preview preview, int width, int height) {
    QVTiffBuilder tiff(false);
    const int ifd0 = tiff.AddDirectory();
    const int sub = tiff.AddDirectory();
    tiff.GrayStrips(ifd0, 32, 16, 16);
    tiff.Ascii(ifd0, 271, "NIKON CORPORATION");
    // Tag 330 is SubIFDs: the preview's directory is reached through this pointer from IFD0.
    tiff.Pointer(ifd0, 330, sub);
    if (preview == Preview::kJpegInSubDirectory) {
        // Compression 6 is TIFF's old-style JPEG, which marks the sub-directory's picture as a
        // JPEG stream.
        tiff.Longs(sub, 259, {6});
        tiff.JpegThumbnail(sub, QVJpegBuilder::EncodeImage(width, height, 80, 3));
    } else {
        tiff.GrayStrips(sub, 32, 16, 16);
    }
    return tiff.Build();
}

// A CR2-like file whose IFD0 strips are gray pixels, not a JPEG.
Bytes Cr2WithoutJpeg() {
    QVTiffBuilder tiff(false);
    const int ifd0 = tiff.AddDirectory();
    tiff.GrayStrips(ifd0, 32, 16, 16);
    tiff.Ascii(ifd0, 271, "Canon");
    return tiff.Build();
}

// The strips of the directory at `index` in the IFD0 chain.
Bytes StripData(const QString& path, int index) {
    // Offsets from the parsed header are applied to these raw bytes, so the result is what the
    // file holds and not what a supplier made of it. Each failure gives an empty result, and two
    // empty results compare equal: a caller that relies on the comparison has to check for data
    // first.
    const Bytes file = QVTestDir::ReadBytes(path);
    NimbPtr<QVTiffHeader> header = QVTiffHeader::Open(path, false);
    if (!header) return {};
    const QVTiffDirectory* directory = header->GetIfd0();
    // Index 0 is IFD0 and 3 the fourth directory. A chain that ends earlier leaves a null pointer,
    // which gives an empty result.
    for (int i = 0; i < index && directory; ++i) directory = directory->GetNext();
    if (!directory) return {};
    // Tags 273 and 279 are StripOffsets and StripByteCounts, two lists read in step.
    const QVTiffEntry* offsets = directory->FindEntry(273);
    const QVTiffEntry* counts = directory->FindEntry(279);
    if (!offsets || !counts) return {};
    Bytes data;
    for (uint32_t i = 0; i < offsets->GetCount(); ++i) {
        // The offset is checked before it is subtracted from the file size, so the subtraction
        // cannot wrap, and a sum of two 32-bit numbers, which could, is not needed for the check.
        uint32_t offset = 0, count = 0;
        if (!offsets->GetUnsigned(i, header->IsBigEndian(), offset) ||
            !counts->GetUnsigned(i, header->IsBigEndian(), count) || offset > file.size() ||
            count > file.size() - offset)
            return {};
        data.insert(data.end(), file.begin() + offset, file.begin() + offset + count);
    }
    return data;
}

// Each test gets its own directory for the files it changes. The EXIF module override is set
// before a test and cleared after it, so that it does not reach tests of other fixtures in the
// same process.
class RawSupplierTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(iDir.IsValid());
        QVMetaStreams::SetExifModuleOverride(false);
    }
    void TearDown() override { QVMetaStreams::SetExifModuleOverride(std::nullopt); }

    // The NimbFile lives only during this call, while the tests use the supplier long after it, so
    // the supplier must not depend on that object.
    static NimbPtr<QVHFSSupplier> Supplier(const QString& path) {
        const NimbFile file(path);
        return QVSupplierCreator::CreateSupplier(&file);
    }

    // The tests save into the file, so they work on a copy and leave the installed one alone. An
    // empty string means that the copy failed.
    QString CopyOfRealCr2() {
        const QString path = iDir.File("IMG.CR2");
        return QFile::copy(kRealCr2, path) ? path : QString();
    }

    QVTestDir iDir;
    QVAlertRecorder iAlerts{NimbAlert::kAnswerOK};
};

TEST_F(RawSupplierTest, PreviewsAreFittedIntoTheirBox) {
    struct Case {
        const char* name;
        QString file;
        Bytes bytes;
        uint32_t typeCode;
        bool found;
        QVSize thumbnail;
    };
    // The sizes come from a box of 202: 300 x 200 gives 202 / 300 x 200 = 134.67 for the short
    // side, and the portrait preview the same with its sides swapped.
    const Case cases[] = {
        {"NEF, landscape preview in a sub-directory",
         "land.nef",
         NefLike(Preview::kJpegInSubDirectory, 300, 200),
         FourCC("nef "),
         true,
         {202.0f, 134.666672f}},
        {"NEF, portrait preview",
         "portrait.NEF",
         NefLike(Preview::kJpegInSubDirectory, 200, 300),
         FourCC("nef "),
         true,
         {134.666672f, 202.0f}},
        {"NEF without a JPEG",
         "none.nef",
         NefLike(Preview::kNone, 0, 0),
         FourCC("nef "),
         false,
         {}},
        {"CR2 whose strips are no JPEG", "gray.cr2", Cr2WithoutJpeg(), FourCC("cr2 "), false, {}},
        {"CR2 that is not TIFF", "junk.cr2", Bytes(100, 0x42), FourCC("cr2 "), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = iDir.Write(c.file, c.bytes);
        NimbPtr<QVHFSSupplier> supplier = Supplier(path);
        ASSERT_TRUE(supplier);
        EXPECT_EQ(supplier->GetTypeCode(), c.typeCode);
        // 1 x 1 is no limit here: the call overwrites it with the fitted size, as the 202 expected
        // below shows.
        QVSize size{1, 1};
        NimbPtr<NimbPixMap> thumbnail = supplier->GetEmbeddedThumbnailOfSize(size);
        ASSERT_EQ(thumbnail != nullptr, c.found);
        if (!c.found) {
            // A raw name on a file that is not TIFF: saves are refused, not faked.
            if (c.bytes.size() < 8 || c.bytes[0] != 'I') {
                supplier->GetAnpaInfo()->SetCaption(kCaption);
                // The 100 bytes of 0x42 are no TIFF header, so the save has no structure to put a
                // caption into. It must answer kErrCorrupt and leave the bytes as they were.
                EXPECT_EQ(supplier->SaveAnpaInfo(), kErrCorrupt);
                EXPECT_EQ(QVTestDir::ReadBytes(path), c.bytes);
            }
            continue;
        }
        EXPECT_FLOAT_EQ(size.width, c.thumbnail.width);
        EXPECT_FLOAT_EQ(size.height, c.thumbnail.height);
        // The reported size keeps its fraction while the picture has whole pixels, so 134.67
        // becomes 135 rows or columns.
        EXPECT_EQ(thumbnail->GetImage().size(),
                  QSize(int(std::lround(c.thumbnail.width)), int(std::lround(c.thumbnail.height))));
        // Nothing is written into a raw file as a picture.
        EXPECT_EQ(supplier->WriteThumbnail(thumbnail.get()), kNoErr);
        // Success here means that there was nothing to do: both calls answer kNoErr, and the
        // comparison below shows the file unchanged byte for byte.
        EXPECT_EQ(supplier->WritePreview(thumbnail.get()), kNoErr);
        EXPECT_EQ(QVTestDir::ReadBytes(path), c.bytes);
    }
}

TEST_F(RawSupplierTest, CaptionIsSavedWithoutMovingTheCameraData) {
    QStringList saved;
    std::vector<Bytes> images;
    const QString nef = iDir.Write("camera.nef", NefLike(Preview::kJpegInSubDirectory, 300, 200));
    // An empty path stands for a sample that is not installed, and the loop passes over it, so the
    // NEF is tested on every machine.
    const QString cr2 = QFile::exists(kRealCr2) ? CopyOfRealCr2() : QString();
    for (const QString& path : {nef, cr2}) {
        if (path.isEmpty()) continue;
        SCOPED_TRACE(path.toStdString());
        // IFD0's strips, and for the CR2 the raw data in the fourth directory.
        const Bytes before = StripData(path, 0);
        // The NEF-like file has only two directories, so this is empty for it both times. The
        // comparison of raw data says something for the real CR2 alone.
        const Bytes raw = StripData(path, 3);
        NimbPtr<QVHFSSupplier> supplier = Supplier(path);
        ASSERT_TRUE(supplier);
        QVSize size;
        NimbPtr<NimbPixMap> previewBefore = supplier->GetEmbeddedThumbnailOfSize(size);
        ASSERT_TRUE(previewBefore);
        supplier->GetAnpaInfo()->SetCaption(kCaption);
        ASSERT_EQ(supplier->SaveAnpaInfo(), kNoErr);
        // The supplier is let go before the file is read again, so what follows is judged by the
        // bytes on disk and not by anything it still held.
        supplier.reset();

        EXPECT_EQ(StripData(path, 0), before);
        EXPECT_EQ(StripData(path, 3), raw);
        // A new supplier has to find the caption in the file. The old one would have answered with
        // the text just set in memory.
        NimbPtr<QVHFSSupplier> fresh = Supplier(path);
        EXPECT_EQ(fresh->GetAnpaInfo()->GetCaption(), kCaption);
        QVSize after;
        NimbPtr<NimbPixMap> preview = fresh->GetEmbeddedThumbnailOfSize(after);
        ASSERT_TRUE(preview);
        EXPECT_EQ(preview->GetImage(), previewBefore->GetImage());
        saved << path;
    }
    if (cr2.isEmpty()) std::cout << "rawtran-doc not installed: the real CR2 was not tried\n";

    // The checks above have already run, and a failure among them still counts. Only the reading
    // by another program is left out.
    if (!QVTestDir::HasTool("exiftool")) GTEST_SKIP() << "exiftool not installed";
    QProcess process;
    // One run reads all saved files. -j asks for JSON and -G1 puts the group before each tag name,
    // which is why the keys below begin with "IPTC:" and "ExifTool:".
    process.start("exiftool", QStringList{"-j", "-G1"} + saved);
    ASSERT_TRUE(process.waitForFinished(120000));
    const QJsonArray read = QJsonDocument::fromJson(process.readAllStandardOutput()).array();
    // Without this an empty or unreadable answer would give an empty array, and the loop would
    // pass without checking a file.
    ASSERT_EQ(read.size(), saved.size());
    for (const QJsonValue& value : read) {
        const QJsonObject tags = value.toObject();
        SCOPED_TRACE(tags.value("SourceFile").toString().toStdString());
        EXPECT_EQ(tags.value("IPTC:Caption-Abstract").toString(), kCaption);
        EXPECT_FALSE(tags.contains("ExifTool:Error"));
    }
}

TEST_F(RawSupplierTest, RealCr2PreviewFitsTheGalleryBoxes) {
    if (!QFile::exists(kRealCr2)) GTEST_SKIP() << "rawtran-doc not installed";
    const QString path = CopyOfRealCr2();
    ASSERT_FALSE(path.isEmpty());
    NimbPtr<QVHFSSupplier> supplier = Supplier(path);
    // The supplier must be the CR2 class itself, not merely one that can read the file as a TIFF.
    ASSERT_TRUE(dynamic_cast<QVCR2Supplier*>(supplier.get()));
    // The camera's preview is 1728 × 1152.
    QVSize size;
    ASSERT_TRUE(supplier->GetEmbeddedThumbnailOfSize(size));
    EXPECT_FLOAT_EQ(size.width, 202.0f);
    // The product is worked out from the left in floating point, 202 x 1152 / 1728 = 134.67.
    // Dividing the two whole numbers first would give 0.
    EXPECT_FLOAT_EQ(size.height, 202.0f * 1152 / 1728);
    const int box = QVAssetSettings::Get().previewSize;
    NimbPtr<NimbPixMap> preview = supplier->GetPreviewOfSize(size);
    ASSERT_TRUE(preview);
    // The preview is wider than it is high, so its width is the side that meets the box. `size`
    // held the thumbnail's size until this second call replaced it.
    EXPECT_FLOAT_EQ(size.width, float(box));
    EXPECT_EQ(preview->GetImage().width(), box);
}

}  // namespace

namespace {
// What a tool prints for the file, or an empty text when it is missing or fails.
QString ToolOutput(const char* program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    // This is false when the program could not be started and also when it has not ended within
    // two minutes.
    if (!process.waitForFinished(120000)) return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The warnings of `exiftool -validate`, one a line.
QStringList ValidationWarnings(const QString& path) {
    QStringList warnings;
    // -a keeps warnings that occur more than once, and -s prints short tag names, so each line
    // reads as a name, a colon and the text. Only what follows the first colon is kept, with any
    // later colons in it.
    const QString out = ToolOutput("exiftool", {"-validate", "-warning", "-a", "-s", path});
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts))
        if (line.contains("Warning")) warnings << line.section(':', 1).trimmed();
    // Sorted lists compare equal when the same warnings come in another order, while one more of
    // the same kind still shows.
    warnings.sort();
    return warnings;
}
}  // namespace

TEST_F(RawSupplierTest, SavedRealCr2StaysARawFileOtherToolsAccept) {
    if (!QFile::exists(kRealCr2)) GTEST_SKIP() << "rawtran-doc not installed";
    const QString path = CopyOfRealCr2();
    ASSERT_FALSE(path.isEmpty());
    const bool dcraw = QVTestDir::HasTool("dcraw");
    const bool exiftool = QVTestDir::HasTool("exiftool");
    // The tools' answers are taken before the save, as the measure for those after it. The path
    // stays the same because dcraw prints the file name too.
    const QString identified = dcraw ? ToolOutput("dcraw", {"-i", "-v", path}) : QString();
    const QStringList warnings = exiftool ? ValidationWarnings(path) : QStringList();
    const Bytes raw = StripData(path, 3);
    // StripData answers a failure with nothing, so without this check the comparison after the
    // save could pass on two empty results.
    ASSERT_FALSE(raw.empty());

    NimbPtr<QVHFSSupplier> supplier = Supplier(path);
    ASSERT_TRUE(supplier);
    supplier->GetAnpaInfo()->SetCaption(kCaption);
    ASSERT_EQ(supplier->SaveAnpaInfo(), kNoErr);
    supplier.reset();

    EXPECT_EQ(StripData(path, 3), raw);
    if (dcraw) {
        // The camera, the sizes and the raw format read as before.
        EXPECT_FALSE(identified.isEmpty());
        EXPECT_EQ(ToolOutput("dcraw", {"-i", "-v", path}), identified);
    }
    if (exiftool) {
        // The camera's own file may draw warnings already, so the test asks for the same list as
        // before and not for an empty one.
        EXPECT_EQ(ValidationWarnings(path), warnings);
    }
}
