// Writing TIFF structures: the full write, the full rewrite of a file and the
// update of a copy, with image data compared byte for byte and independent
// tools reading what we wrote.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "formats/QVTiffFileStream.h"
#include "formats/QVTiffHeader.h"
#include "formats/QVTiffMemoryStream.h"
#include "formats/QVTiffRewriteStream.h"
#include "foundation/QVSafeRewrite.h"
#include "tests/support/QVFailingFileLayer.h"
#include "tests/support/QVTestDir.h"
#include "tests/support/QVTiffBuilder.h"

namespace {
// The image data of IFD0 (strips or tiles, in order) of a TIFF in memory.
std::vector<uint8_t> ImageData(const std::vector<uint8_t>& bytes) {
    QVTiffMemoryStream stream(bytes);
    NimbPtr<QVTiffHeader> header(new QVTiffHeader());
    header->InitWithMemoryStream(&stream, false);
    std::vector<uint8_t> out;
    const QVTiffDirectory* ifd0 = header->GetIfd0();
    if (!ifd0) return out;
    const bool tiles = ifd0->FindEntry(324) != nullptr;
    const QVTiffEntry* offsets = ifd0->FindEntry(tiles ? 324 : 273);
    const QVTiffEntry* counts = ifd0->FindEntry(tiles ? 325 : 279);
    for (uint32_t i = 0; offsets && counts && i < offsets->GetCount(); ++i) {
        uint32_t offset = 0, size = 0;
        offsets->GetUnsigned(i, ifd0->IsBigEndian(), offset);
        counts->GetUnsigned(i, ifd0->IsBigEndian(), size);
        out.insert(out.end(), bytes.begin() + offset, bytes.begin() + offset + size);
    }
    return out;
}

std::vector<uint8_t> Tiff(bool big, bool tiles, bool shortOffsets = false) {
    QVTiffBuilder b(big);
    const int ifd0 = b.AddDirectory();
    const int exif = b.AddDirectory();
    const int gps = b.AddDirectory();
    if (tiles)
        b.GrayTiles(ifd0, 40, 20, 16, 16);
    else
        b.GrayStrips(ifd0, 40, 20, 7, shortOffsets);
    b.Ascii(ifd0, 270, "Old caption that is rather long");
    b.Ascii(ifd0, 315, "Old artist");
    b.Pointer(ifd0, 34665, exif);
    b.Pointer(ifd0, 34853, gps);
    b.Bytes(exif, 36864, 7, {'0', '2', '3', '2'});
    b.Ascii(exif, 36867, "2020:01:02 03:04:05");
    b.Bytes(gps, 0, 1, {2, 3, 0, 0});
    b.Ascii(gps, 1, "N");
    b.Rationals(gps, 2, {{48, 1}, {8, 1}, {30, 1}});
    return b.Build();
}

QString StringOf(const std::vector<uint8_t>& bytes) {
    return QString::fromLatin1(reinterpret_cast<const char*>(bytes.data()),
                               qsizetype(bytes.size()));
}

// Runs exiftool once over many files; the JSON objects by file path.
std::map<QString, QJsonObject> ExifTool(const QStringList& args, const QStringList& files) {
    QProcess process;
    process.start(QStringLiteral("exiftool"),
                  QStringList{QStringLiteral("-j"), QStringLiteral("-G1")} + args + files);
    process.waitForFinished(120000);
    std::map<QString, QJsonObject> out;
    const QJsonArray array = QJsonDocument::fromJson(process.readAllStandardOutput()).array();
    for (const auto& value : array) {
        const QJsonObject object = value.toObject();
        out[object.value(QStringLiteral("SourceFile")).toString()] = object;
    }
    return out;
}

bool TiffCmpSame(const QString& a, const QString& b) {
    QProcess process;
    process.start(QStringLiteral("tiffcmp"), {a, b});
    process.waitForFinished(60000);
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A save of the whole structure as the rewrite route makes it: a plain TIFF
// written anew into a temporary file that takes its place; a file with data
// that must not move is updated on a copy.
NimbErr RewriteWhole(QVTiffHeader& header, const QString& path) {
    if (header.NeedsCopyAndUpdate()) return header.UpdateInPlace();
    QVSafeRewrite rewrite;
    if (NimbErr err = rewrite.Begin(path, QVTiffFileStream::kTempBaseName); err != kNoErr)
        return err;
    QVTiffRewriteStream out(rewrite);
    if (NimbErr err = header.Write(out); err != kNoErr) return err;  // the rewrite removes its file
    return rewrite.Commit();
}
}  // namespace

TEST(TiffWriteTest, FullWriteLayout) {
    QVTiffBuilder b(false);
    const int ifd0 = b.AddDirectory();
    const int ifd1 = b.AddDirectory();
    b.GrayStrips(ifd0, 1000, 500, 500);  // one strip of 500,000 bytes, offset inline
    b.SetNext(ifd0, ifd1);
    b.Shorts(ifd1, 259, {1});
    const std::vector<uint8_t> source = b.Build();
    QVTiffMemoryStream in(source);
    NimbPtr<QVTiffHeader> header(new QVTiffHeader());
    header->InitWithMemoryStream(&in, false);
    QVTiffMemoryStream out;
    ASSERT_EQ(header->Write(out), kNoErr);
    const std::vector<uint8_t>& written = out.GetBytes();
    EXPECT_EQ(written[4], 8);  // IFD0 right behind the header
    const uint32_t ifd0Size = 12 * uint32_t(header->GetIfd0()->GetCount()) + 6;
    EXPECT_EQ(header->GetIfd0()->GetNext()->GetPosition(), 8 + ifd0Size);
    EXPECT_EQ(ImageData(written), ImageData(source));
    EXPECT_EQ(ImageData(written).size(), 500000u);
}

TEST(TiffWriteTest, FullRewriteCarriesDirectoriesAndWidensShortOffsets) {
    QVTestDir dir;
    struct Case {
        const char* name;
        bool big, tiles, shortOffsets;
    };
    const std::vector<Case> cases = {
        {"II strips", false, false, false},
        {"MM strips", true, false, false},
        {"II tiles", false, true, false},
        {"MM short strip offsets", true, false, true},
    };
    QStringList files;
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const std::vector<uint8_t> original = Tiff(tc.big, tc.tiles, tc.shortOffsets);
        const QString path =
            dir.Write(QString::fromLatin1(tc.name).replace(' ', '_') + ".tif", original);
        dir.Write(QString::fromLatin1(tc.name).replace(' ', '_') + "-orig.tif", original);
        NimbPtr<QVTiffHeader> header = QVTiffHeader::Open(path, true);
        ASSERT_TRUE(header);
        const std::string caption = "New caption";
        header->SetImageDescriptionStream(std::vector<uint8_t>(caption.begin(), caption.end()));
        ASSERT_EQ(RewriteWhole(*header, path), kNoErr);
        header.reset();
        const std::vector<uint8_t> rewritten = QVTestDir::ReadBytes(path);
        EXPECT_EQ(ImageData(rewritten), ImageData(original));
        // The old caption is nowhere in the new file.
        EXPECT_FALSE(StringOf(rewritten).contains(QStringLiteral("Old caption")));
        if (tc.shortOffsets) {
            NimbPtr<QVTiffHeader> again = QVTiffHeader::Open(path, false);
            EXPECT_EQ(again->FindIfd0Entry(273)->GetType(), kTiffLong);
        }
        files << path;
    }
    EXPECT_FALSE(dir.Entries().join(' ').contains(QStringLiteral("QVTempTiff")));
    if (!QVTestDir::HasTool("exiftool")) GTEST_SKIP() << "exiftool missing";
    auto result =
        ExifTool({QStringLiteral("-ImageDescription"), QStringLiteral("-DateTimeOriginal"),
                  QStringLiteral("-GPSLatitude#"), QStringLiteral("-Artist")},
                 files);
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        const QJsonObject o = result[file];
        EXPECT_EQ(o.value("IFD0:ImageDescription").toString(), QStringLiteral("New caption"));
        EXPECT_EQ(o.value("IFD0:Artist").toString(), QStringLiteral("Old artist"));
        EXPECT_EQ(o.value("ExifIFD:DateTimeOriginal").toString(),
                  QStringLiteral("2020:01:02 03:04:05"));
        EXPECT_NEAR(o.value("GPS:GPSLatitude").toDouble(), 48.1416666, 1e-4);
    }
    if (QVTestDir::HasTool("tiffcmp")) {
        for (const QString& file : files) {
            QString orig = file;
            orig.replace(QStringLiteral(".tif"), QStringLiteral("-orig.tif"));
            EXPECT_TRUE(TiffCmpSame(orig, file)) << file.toStdString();
        }
    }
}

// A SubIFD named by a BYTE (or SHORT) keeps its directory through a full
// rewrite: the pointer becomes a LONG that holds the new place. (An append
// kept the BYTE in place; the whole rewrite that followed refused the file.)
TEST(TiffWriteTest, FullRewriteWidensSubIfdPointersOfBytes) {
    QVTestDir dir;
    QVTiffBuilder b(false);
    const int ifd0 = b.AddDirectory();
    const int sub = b.AddDirectory();
    b.GrayStrips(ifd0, 16, 8, 8);
    b.Pointer(ifd0, QVTiffTag::kSubIfds, sub);
    b.GrayStrips(sub, 8, 4, 4);
    std::vector<uint8_t> original = b.Build();
    // SubIFDs is IFD0's last entry; its LONG becomes a BYTE of the same value.
    const size_t entry = 10 + 12 * (size_t(original[8]) - 1);
    ASSERT_EQ(original[entry], QVTiffTag::kSubIfds & 0xFF);
    ASSERT_EQ(original[entry + 9], 0);  // the SubIFD lies below 256
    original[entry + 2] = kTiffByte;
    const QString path = dir.Write(QStringLiteral("byte-subifd.tif"), original);
    NimbPtr<QVTiffHeader> header = QVTiffHeader::Open(path, true);
    ASSERT_TRUE(header);
    const std::string caption = std::string(300, 'c');  // pushes the SubIFD past 255
    header->SetImageDescriptionStream(std::vector<uint8_t>(caption.begin(), caption.end()));
    ASSERT_EQ(RewriteWhole(*header, path), kNoErr);
    header.reset();
    const std::vector<uint8_t> rewritten = QVTestDir::ReadBytes(path);
    QVTiffMemoryStream stream(rewritten);
    NimbPtr<QVTiffHeader> again(new QVTiffHeader());
    again->InitWithMemoryStream(&stream, false);
    ASSERT_TRUE(again->GetIfd0());
    const QVTiffEntry* pointer = again->FindIfd0Entry(QVTiffTag::kSubIfds);
    ASSERT_TRUE(pointer);
    EXPECT_EQ(pointer->GetType(), kTiffLong);
    uint32_t at = 0;
    ASSERT_TRUE(pointer->GetUnsigned(0, again->IsBigEndian(), at));
    EXPECT_GT(at, 255u);
    NimbPtr<QVTiffDirectory> moved = again->ReadDirectoryAt(at);
    ASSERT_TRUE(moved);
    uint32_t width = 0;
    EXPECT_TRUE(moved->GetEntryNumber(256, width));
    EXPECT_EQ(width, 8u);
    // The SubIFD's strip, byte for byte.
    uint32_t strip = 0, length = 0;
    ASSERT_TRUE(moved->GetEntryNumber(273, strip) && moved->GetEntryNumber(279, length));
    ASSERT_EQ(length, 32u);
    ASSERT_LE(size_t(strip) + length, rewritten.size());
    for (uint32_t i = 0; i < length; ++i)
        EXPECT_EQ(rewritten[strip + i], QVTiffBuilder::PixelAt(i)) << i;
}

// A directory that holds SubIFDs twice keeps both directories through a full
// rewrite, each entry naming its own in the new file. (The rewrite matched the
// directories it carried to the first entry of the tag: the second kept its
// old offset, which named bytes of something else in the new file.)
TEST(TiffWriteTest, FullRewriteCarriesEachEntryOfATagHeldTwice) {
    QVTestDir dir;
    QVTiffBuilder b(false);
    const int ifd0 = b.AddDirectory();
    const int first = b.AddDirectory();
    const int second = b.AddDirectory();
    b.GrayStrips(ifd0, 16, 8, 8);
    b.Pointer(ifd0, QVTiffTag::kSubIfds, first);
    b.Pointer(ifd0, QVTiffTag::kSubIfds, second);
    b.GrayStrips(first, 8, 4, 4);
    b.GrayStrips(second, 4, 2, 2);
    const QString path = dir.Write(QStringLiteral("subifds-twice.tif"), b.Build());
    NimbPtr<QVTiffHeader> header = QVTiffHeader::Open(path, true);
    ASSERT_TRUE(header);
    const std::string caption = "New caption";
    header->SetImageDescriptionStream(std::vector<uint8_t>(caption.begin(), caption.end()));
    ASSERT_EQ(RewriteWhole(*header, path), kNoErr);
    header.reset();
    const std::vector<uint8_t> rewritten = QVTestDir::ReadBytes(path);
    QVTiffMemoryStream stream(rewritten);
    NimbPtr<QVTiffHeader> again(new QVTiffHeader());
    again->InitWithMemoryStream(&stream, false);
    ASSERT_TRUE(again->GetIfd0());
    std::vector<uint32_t> widths;
    for (const NimbObject* item : again->GetIfd0()->Items()) {
        const auto* entry = static_cast<const QVTiffEntry*>(item);
        if (entry->GetTag() != QVTiffTag::kSubIfds) continue;
        uint32_t at = 0, width = 0;
        ASSERT_TRUE(entry->GetUnsigned(0, again->IsBigEndian(), at));
        NimbPtr<QVTiffDirectory> sub = again->ReadDirectoryAt(at);
        ASSERT_TRUE(sub) << at;
        EXPECT_TRUE(sub->GetEntryNumber(256, width));
        widths.push_back(width);
    }
    EXPECT_EQ(widths, (std::vector<uint32_t>{8, 4}));
}

// Image data and a thumbnail named by offsets held as BYTEs move with a full
// rewrite: the offsets become LONGs that hold the new places. (An append kept
// a BYTE strip offset in place; the whole rewrite the next save chose could
// not write the moved strip's place into it and refused the file.)
TEST(TiffWriteTest, FullRewriteWidensImageOffsetsOfBytes) {
    QVTestDir dir;
    QVTiffBuilder b(false);
    const int ifd0 = b.AddDirectory();
    b.GrayStrips(ifd0, 8, 4, 4);
    std::vector<uint8_t> thumbnail(16);
    for (size_t i = 0; i < thumbnail.size(); ++i) thumbnail[i] = uint8_t(0xA0 + i);
    b.JpegThumbnail(ifd0, thumbnail);
    std::vector<uint8_t> original = b.Build();
    // Each offset's LONG becomes a BYTE of the same value (little-endian: its
    // first byte, the others zero).
    const size_t count = size_t(original[8]) | size_t(original[9]) << 8;
    for (const uint16_t tag : {QVTiffTag::kStripOffsets, QVTiffTag::kJpegOffset}) {
        SCOPED_TRACE(tag);
        size_t entry = 0;
        for (size_t i = 0; i < count && entry == 0; ++i) {
            const size_t at = 10 + 12 * i;
            if ((size_t(original[at]) | size_t(original[at + 1]) << 8) == tag) entry = at;
        }
        ASSERT_NE(entry, 0u);
        ASSERT_EQ(original[entry + 9] | original[entry + 10] | original[entry + 11], 0);
        original[entry + 2] = kTiffByte;
    }
    const QString path = dir.Write(QStringLiteral("byte-offsets.tif"), original);
    NimbPtr<QVTiffHeader> header = QVTiffHeader::Open(path, true);
    ASSERT_TRUE(header);
    const std::string caption = std::string(300, 'c');  // pushes the image data past 255
    header->SetImageDescriptionStream(std::vector<uint8_t>(caption.begin(), caption.end()));
    ASSERT_EQ(RewriteWhole(*header, path), kNoErr);
    header.reset();
    const std::vector<uint8_t> rewritten = QVTestDir::ReadBytes(path);
    QVTiffMemoryStream stream(rewritten);
    NimbPtr<QVTiffHeader> again(new QVTiffHeader());
    again->InitWithMemoryStream(&stream, false);
    ASSERT_TRUE(again->GetIfd0());
    struct Block {
        uint16_t offsetTag, lengthTag;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> strip(32);
    for (size_t i = 0; i < strip.size(); ++i) strip[i] = QVTiffBuilder::PixelAt(i);
    for (const Block& block : {Block{QVTiffTag::kStripOffsets, QVTiffTag::kStripByteCounts, strip},
                               Block{QVTiffTag::kJpegOffset, QVTiffTag::kJpegLength, thumbnail}}) {
        SCOPED_TRACE(block.offsetTag);
        const QVTiffEntry* offset = again->FindIfd0Entry(block.offsetTag);
        ASSERT_TRUE(offset);
        EXPECT_EQ(offset->GetType(), kTiffLong);
        uint32_t at = 0, length = 0;
        ASSERT_TRUE(offset->GetUnsigned(0, again->IsBigEndian(), at));
        EXPECT_GT(at, 255u);
        ASSERT_TRUE(again->GetIfd0()->GetEntryNumber(block.lengthTag, length));
        ASSERT_EQ(length, block.bytes.size());
        ASSERT_LE(size_t(at) + length, rewritten.size());
        EXPECT_TRUE(std::equal(block.bytes.begin(), block.bytes.end(), rewritten.begin() + at));
    }
}

TEST(TiffWriteTest, CopyAndUpdateZeroesOldValues) {
    QVTestDir dir;
    struct Case {
        const char* name;
        std::string caption;
        bool appended;
    };
    const std::vector<Case> cases = {
        {"shorter value over its old place", "Short", false},
        {"longer value at the end", std::string(200, 'L'), true},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const std::vector<uint8_t> original = Tiff(true, false);
        const QString path = dir.Write(QStringLiteral("update.tif"), original);
        NimbPtr<QVTiffHeader> header = QVTiffHeader::Open(path, true);
        header->SetImageDescriptionStream(
            std::vector<uint8_t>(tc.caption.begin(), tc.caption.end()));
        ASSERT_EQ(header->UpdateInPlace(), kNoErr);
        header.reset();
        const std::vector<uint8_t> updated = QVTestDir::ReadBytes(path);
        EXPECT_EQ(updated.size() > original.size(), tc.appended);
        EXPECT_FALSE(StringOf(updated).contains(QStringLiteral("Old caption")));
        EXPECT_EQ(ImageData(updated), ImageData(original));
        NimbPtr<QVTiffHeader> again = QVTiffHeader::Open(path, false);
        NimbString text;
        again->FindIfd0Entry(270)->GetValueText(text);
        EXPECT_EQ(text, tc.caption);
        EXPECT_EQ(dir.Entries(), QStringList{QStringLiteral("update.tif")});
    }
}

TEST(TiffWriteTest, GrownDirectoryMovesToTheEnd) {
    QVTestDir dir;
    const std::vector<uint8_t> original = Tiff(false, false);
    const QString path = dir.Write(QStringLiteral("grow.tif"), original);
    NimbPtr<QVTiffHeader> header = QVTiffHeader::Open(path, true);
    const uint32_t oldPosition = header->GetIfd0()->GetPosition();
    const std::string xmp = "<x:xmpmeta/>";
    header->SetXmpStream(std::vector<uint8_t>(xmp.begin(), xmp.end()));
    ASSERT_EQ(header->UpdateInPlace(), kNoErr);
    EXPECT_NE(header->GetIfd0()->GetPosition(), oldPosition);
    EXPECT_EQ(header->GetIfd0Offset(), header->GetIfd0()->GetPosition());
    header.reset();
    NimbPtr<QVTiffHeader> again = QVTiffHeader::Open(path, true);
    std::vector<uint8_t> read;
    ASSERT_TRUE(again->GetXmpStream(read));
    EXPECT_EQ(std::string(read.begin(), read.end()), xmp);
    EXPECT_NE(again->ReadSubDirectory(QVTiffDirectoryKind::kExif), nullptr);
}

TEST(TiffWriteTest, FailedWriteLeavesOriginal) {
    const std::vector<uint8_t> original = Tiff(false, false);
    for (bool full : {false, true}) {
        for (int64_t failAfter : {0, 10, 100, 1000}) {
            SCOPED_TRACE(testing::Message()
                         << (full ? "full rewrite" : "update") << " failing after " << failAfter);
            QVTestDir dir;
            const QString path = dir.Write(QStringLiteral("keep.tif"), original);
            NimbPtr<QVTiffHeader> header = QVTiffHeader::Open(path, true);
            header->SetImageDescriptionStream(std::vector<uint8_t>(300, 'x'));
            QVFailingFileLayer failing;
            failing.iFailAfterBytes = failAfter;
            {
                QVFileLayerScope scope(&failing);
                EXPECT_NE(full ? RewriteWhole(*header, path) : header->UpdateInPlace(), kNoErr);
            }
            header.reset();
            EXPECT_EQ(QVTestDir::ReadBytes(path), original);
            EXPECT_EQ(dir.Entries(), QStringList{QStringLiteral("keep.tif")});
        }
    }
}

TEST(TiffWriteTest, RealFilesReadAndUpdate) {
    QStringList files;
    for (const QString& folder : {QStringLiteral("/usr/share/checkit_tiff/tiffs_should_pass"),
                                  QStringLiteral("/usr/share/checkit_tiff/tiffs_should_fail")}) {
        for (const QString& name : QDir(folder).entryList(QDir::Files))
            files << folder + '/' + name;
    }
    if (QFileInfo::exists(QStringLiteral("/usr/share/doc/rawtran/IMG_5952.CR2"))) {
        files << QStringLiteral("/usr/share/doc/rawtran/IMG_5952.CR2");
    }
    if (files.isEmpty()) GTEST_SKIP() << "sample files missing";
    QVTestDir dir;
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        const std::vector<uint8_t> original = QVTestDir::ReadBytes(file);
        const QString copy =
            dir.Write(QStringLiteral("copy.") + QFileInfo(file).suffix(), original);
        NimbPtr<QVTiffHeader> header = QVTiffHeader::Open(copy, true);
        ASSERT_TRUE(header);
        if (!header->GetIfd0()) continue;
        if (file.endsWith(QStringLiteral(".CR2"))) {
            EXPECT_TRUE(header->NeedsCopyAndUpdate());
        }
        const std::string caption = "Caption";
        header->SetImageDescriptionStream(std::vector<uint8_t>(caption.begin(), caption.end()));
        if (RewriteWhole(*header, copy) != kNoErr)
            continue;  // damaged image data cannot be carried
        header.reset();
        const std::vector<uint8_t> saved = QVTestDir::ReadBytes(copy);
        EXPECT_EQ(ImageData(saved), ImageData(original));
        NimbPtr<QVTiffHeader> again = QVTiffHeader::Open(copy, false);
        NimbString text;
        again->FindIfd0Entry(270)->GetValueText(text);
        EXPECT_EQ(text, caption);
    }
}

// A full write refused part way through the directories SubIFDs names frees
// the ones it had read already: sixteen directories of 4,000 entries fit the
// walk's entry cap and the seventeenth passes it. Under LeakSanitizer the
// directories kept as bare pointers by the refused walk fail this binary.
TEST(TiffWriteTest, RefusedFullWriteFreesTheDirectoriesItRead) {
    const uint32_t apart = 12 * 4000 + 6 + 2;
    const std::vector<uint8_t> source = QVTiffBuilder::ManySubDirectories(17, 4000, apart);
    QVTiffMemoryStream in(source);
    NimbPtr<QVTiffHeader> header(new QVTiffHeader());
    header->InitWithMemoryStream(&in, false);
    ASSERT_NE(header->GetIfd0(), nullptr);
    QVTiffMemoryStream out;
    EXPECT_EQ(header->Write(out), kErrTooComplex);
    // The header stays usable: a second refused write neither leaks nor crashes.
    EXPECT_EQ(header->Write(out), kErrTooComplex);
}
