// The Exif record: tables, texts, where tags are written, and round trips
// with exiftool over TIFF files and JPEG Exif blocks.

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <algorithm>
#include <array>
#include <random>

#include "formats/QVExifInfo.h"
#include "formats/QVTiffHeader.h"
#include "formats/QVTiffMemoryStream.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVTestDir.h"
#include "tests/support/QVTiffBuilder.h"

namespace {
// The tests read back into another fresh record, so that what they find there can come only from
// the bytes given to it.
NimbPtr<QVExifInfo> NewRecord() {
    NimbPtr<QVExifInfo> record(new QVExifInfo());
    (void)record->Init();
    return record;
}

// Runs exiftool once over all files and keys its JSON objects by their path. `-G1` puts the exact
// directory in front of each name, as in `IFD0:Artist` or `ExifIFD:UserComment`, which lets the
// tests check where a tag was written. If nothing comes back the map is empty, and the callers'
// `[]` gives an empty object.
std::map<QString, QJsonObject> ExifTool(const QStringList& args, const QStringList& files) {
    QProcess process;
    process.start(QStringLiteral("exiftool"),
                  QStringList{QStringLiteral("-j"), QStringLiteral("-G1")} + args + files);
    process.waitForFinished(300000);
    std::map<QString, QJsonObject> out;
    for (const auto& value : QJsonDocument::fromJson(process.readAllStandardOutput()).array()) {
        const QJsonObject object = value.toObject();
        out[object.value(QStringLiteral("SourceFile")).toString()] = object;
    }
    return out;
}

// The TIFF block of a JPEG file's Exif APP1 segment; empty when there is none.
std::vector<uint8_t> JpegExifBlock(const std::vector<uint8_t>& jpeg) {
    // Past the two bytes of the start marker. Each pass needs four bytes, a marker and a length,
    // so a shorter file gives the empty result.
    size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const uint8_t marker = jpeg[at + 1];
        // Big-endian, counting its own two bytes but not the marker, so a segment ends at `at` + 2
        // + length.
        const size_t length = size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
        // Behind 0xDA the picture data begins, which is not a run of segments; a length under 2
        // could not even hold itself.
        if (marker == 0xDA || length < 2 || at + 2 + length > jpeg.size()) break;
        // 8 is the two length bytes plus the six of the Exif header; asking for them first keeps
        // the comparison inside the segment. The TIFF block starts at `at` + 10, behind 2 + 2 + 6
        // bytes.
        if (marker == 0xE1 && length >= 8 && std::memcmp(&jpeg[at + 4], "Exif\0\0", 6) == 0)
            return std::vector<uint8_t>(jpeg.begin() + ptrdiff_t(at + 10),
                                        jpeg.begin() + ptrdiff_t(at + 2 + length));
        at += 2 + length;
    }
    return {};
}

std::vector<uint8_t> PlainTiff(bool big, bool tiles) {
    QVTiffBuilder b(big);
    const int ifd0 = b.AddDirectory();
    if (tiles)
        b.GrayTiles(ifd0, 32, 32, 16, 16);
    else
        b.GrayStrips(ifd0, 32, 16, 5);
    return b.Build();
}

// The space after the second escape matters: a hex digit there would be read as part of it.
const char kCaption[] = "Caf\xC3\xA9 am See";  // non-ASCII on purpose
}  // namespace

TEST(ExifInfoTest, Tables) {
    EXPECT_EQ(QVExifInfo::GetTagForFieldId(62), 36867);
    // The function also leads from a tag to a field. Fields 61 and 62 both stand for tag 36867,
    // and the way back gives 61. A field without a tag, such as 72, gives 0.
    EXPECT_EQ(QVExifInfo::GetTagForFieldId(36867), 61);
    EXPECT_EQ(QVExifInfo::GetTagForFieldId(72), 0);
    // Pairs of tag and TIFF type code: 7 is undefined bytes, 5 rational, 3 short and 2 ASCII.
    const std::pair<uint16_t, uint16_t> types[] = {
        {33422, 7}, {37122, 5}, {532, 5}, {34852, 3}, {315, 2}};
    for (auto [tag, type] : types) EXPECT_EQ(QVExifInfo::GetDefaultTagType(tag), type) << tag;
    NimbWString text;
    QVExifInfo::GetTagName(text, 50000);
    // An unknown tag still gets a name, made from its number. The label differs from it by a space
    // and by the directory named behind it.
    EXPECT_EQ(text, QStringLiteral("ExifTag50000"));
    QVExifInfo::GetEntryLabel(text, 50000, 2, 1);
    EXPECT_EQ(text, QStringLiteral("Exif Tag50000 (Exif: 2)"));
    QVExifInfo::GetEntryLabel(text, 271, 1, 0);
    EXPECT_EQ(text, QStringLiteral("Make (Info: 1)"));
    QVExifInfo::GetLocalizedTagName(text, 34855);
    // Words are split at capitals, but a run such as ISO stays whole, and so does YCbCr.
    EXPECT_EQ(text, QStringLiteral("ISO Speed Ratings"));
    QVExifInfo::GetLocalizedTagName(text, 530);
    EXPECT_EQ(text, QStringLiteral("YCbCr Sub Sampling"));
}

TEST(ExifInfoTest, UserCommentCodes) {
    struct Case {
        const char* name;
        bool big;
        const char* text;
        std::vector<uint8_t> stored;
    };
    // The stored value is an eight-byte character code and the text, with no zero at the end.
    // Plain ASCII keeps the ASCII code; the é switches the whole text to UTF-16 in the record's
    // byte order, so U+00E9 becomes 00 E9 or E9 00 and the `!` beside it takes two bytes as well.
    const std::vector<Case> cases = {
        {"ascii", true, "Hello", {'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'H', 'e', 'l', 'l', 'o'}},
        {"unicode big-endian",
         true,
         "\xC3\xA9!",
         {'U', 'N', 'I', 'C', 'O', 'D', 'E', 0, 0, 0xE9, 0, '!'}},
        {"unicode little-endian",
         false,
         "\xC3\xA9!",
         {'U', 'N', 'I', 'C', 'O', 'D', 'E', 0, 0xE9, 0, '!', 0}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        auto record = NewRecord();
        // Set before the text, because the bytes stored for Unicode depend on it.
        record->SetByteOrder(tc.big ? QVTiffHeader::kBigEndian : QVTiffHeader::kLittleEndian);
        ASSERT_TRUE(record->SetFieldText(71, QVExifInfo::kKindExif, tc.text));
        const QVTiffEntry* entry = record->FindEntry(37510, QVExifInfo::kKindExif);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->GetType(), kTiffUndefined);
        EXPECT_EQ(entry->GetData(), tc.stored);
        EXPECT_TRUE(entry->IsModified());
        NimbString back;
        EXPECT_TRUE(record->GetFieldText(71, QVExifInfo::kKindExif, back));
        EXPECT_EQ(back, tc.text);
    }
}

TEST(ExifInfoTest, DescriptiveTagsLiveInIfd0) {
    auto record = NewRecord();
    // Files written earlier kept Artist in the Exif directory.
    NimbPtr<QVTiffEntry> old(new QVTiffEntry());
    old->InitWithDirectory(nullptr);
    old->SetTag(315);
    old->SetType(kTiffAscii);
    // An ASCII value counts its closing zero, so the data carries it.
    old->SetData(std::vector<uint8_t>{'O', 'l', 'd', 0});
    old->SetDirectoryKind(QVTiffDirectoryKind::kExif);
    record->AddEntry(std::move(old));
    NimbString text;
    // As long as IFD0 has no Artist, the one in the Exif directory is what the field reads.
    EXPECT_TRUE(record->GetFieldText(67, QVExifInfo::kKindExif, text));
    EXPECT_EQ(text, "Old");
    ASSERT_TRUE(record->SetFieldText(67, QVExifInfo::kKindExif, "New"));
    ASSERT_NE(record->FindEntry(315, QVExifInfo::kKindInfo), nullptr);
    // The old entry is marked rather than erased, so FindEntry still returns it. The field, still
    // asked for as kKindExif, is now answered from IFD0.
    EXPECT_TRUE(record->FindEntry(315, QVExifInfo::kKindExif)->IsRemoved());
    EXPECT_TRUE(record->GetFieldText(67, QVExifInfo::kKindExif, text));
    EXPECT_EQ(text, "New");
    // Removal and a new value.
    EXPECT_TRUE(record->MarkFieldRemoved(67, QVExifInfo::kKindExif));
    // Both directories have held an Artist by now, and neither may show through after the removal.
    // An empty text then gets false from SetFieldText.
    EXPECT_FALSE(record->GetFieldText(67, QVExifInfo::kKindExif, text));
    EXPECT_FALSE(record->SetFieldText(67, QVExifInfo::kKindExif, ""));
}

TEST(ExifInfoTest, JpegBlockRoundTrip) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "MM" : "II");
        auto record = NewRecord();
        record->SetByteOrder(big ? QVTiffHeader::kBigEndian : QVTiffHeader::kLittleEndian);
        ASSERT_TRUE(record->SetFieldText(61, 2, "2024:05:06 07:08:09"));
        ASSERT_TRUE(record->SetFieldText(67, 2, "Jane Doe"));
        ASSERT_TRUE(record->SetFieldText(68, 2, kCaption));
        ASSERT_TRUE(record->SetFieldText(71, 2, kCaption));
        std::vector<uint8_t> block;
        // There is no block to build over, so everything comes from the record's own entries and
        // byte order.
        ASSERT_EQ(record->BuildJpegExifBlock({}, block), kNoErr);
        record->MarkSaved();
        EXPECT_FALSE(record->HasPendingChanges());

        auto read = NewRecord();
        // The fresh record is told no byte order; it has to take it from the block, or the Unicode
        // comment below would read wrong.
        read->ReadFromExifBlock(block);
        NimbString text;
        EXPECT_TRUE(read->GetFieldText(61, 2, text));
        EXPECT_EQ(text, "2024:05:06 07:08:09");
        EXPECT_TRUE(read->GetFieldText(68, 2, text));
        EXPECT_EQ(text, kCaption);
        EXPECT_TRUE(read->GetFieldText(71, 2, text));
        EXPECT_EQ(text, kCaption);
        // Artist and Copyright are IFD0 tags.
        EXPECT_NE(read->FindEntry(315, QVExifInfo::kKindInfo), nullptr);
        EXPECT_EQ(read->FindEntry(315, QVExifInfo::kKindExif), nullptr);

        // A change of an existing block keeps what was there.
        ASSERT_TRUE(read->SetFieldText(67, 2, "Someone Else"));
        std::vector<uint8_t> changed;
        ASSERT_EQ(read->BuildJpegExifBlock(block, changed), kNoErr);
        auto again = NewRecord();
        again->ReadFromExifBlock(changed);
        EXPECT_TRUE(again->GetFieldText(67, 2, text));
        EXPECT_EQ(text, "Someone Else");
        EXPECT_TRUE(again->GetFieldText(61, 2, text));
        EXPECT_EQ(text, "2024:05:06 07:08:09");
    }
}

TEST(ExifInfoTest, TooLargeBlockIsRefused) {
    auto record = NewRecord();
    // A JPEG segment's length has 16 bits and ends at 65535, so 70000 characters cannot fit. The
    // refusal must leave the output empty and the changes pending: nothing half built goes out,
    // and the edit is not taken for saved.
    ASSERT_TRUE(record->SetFieldText(71, 2, std::string(70000, 'x')));
    std::vector<uint8_t> block;
    EXPECT_EQ(record->BuildJpegExifBlock({}, block), kErrTooLarge);
    EXPECT_TRUE(block.empty());
    EXPECT_TRUE(record->HasPendingChanges());
}

TEST(ExifInfoTest, GpsPointerMovesToIfd0AndSwappedPointerIsMended) {
    QVTiffBuilder b(true);
    const int ifd0 = b.AddDirectory();
    const int exif = b.AddDirectory();
    const int gps = b.AddDirectory();
    b.Shorts(ifd0, 274, {1});
    b.Pointer(ifd0, 34665, exif);
    b.Ascii(exif, 36867, "2001:02:03 04:05:06");
    // The GPS pointer stands in the Exif directory, where a reader that looks only in IFD0 misses
    // it. As the Exif pointer is reversed below, the GPS text can be reached only once that
    // pointer has been mended and followed.
    b.Pointer(exif, 34853, gps);
    b.Ascii(gps, 1, "N");
    std::vector<uint8_t> bytes = b.Build();
    // The Exif pointer written in the wrong byte order.
    QVTiffMemoryStream probe(bytes);
    NimbPtr<QVTiffHeader> header(new QVTiffHeader());
    header->InitWithMemoryStream(&probe, false);
    // An entry is 2 bytes of tag, 2 of type, 4 of count and 4 of value, so the value starts 8 in.
    // The position is copied out before the header goes and the bytes change.
    const uint32_t at = header->FindIfd0Entry(34665)->GetRecordPosition() + 8;
    header.reset();
    // An offset such as 00 00 00 26 becomes 26 00 00 00, far outside this small block.
    std::reverse(bytes.begin() + at, bytes.begin() + at + 4);

    auto record = NewRecord();
    record->ReadFromExifBlock(bytes);
    // Reading alone already marks the record as changed, since what it holds is no longer what the
    // bytes say.
    EXPECT_TRUE(record->IsModified());
    NimbString text;
    EXPECT_TRUE(record->GetEntryText(1, QVExifInfo::kKindGps, text));
    EXPECT_EQ(text, "N");
    ASSERT_TRUE(record->SetFieldText(67, 2, "Artist"));
    std::vector<uint8_t> block;
    ASSERT_EQ(record->BuildJpegExifBlock(bytes, block), kNoErr);

    QVTiffMemoryStream stream(block);
    NimbPtr<QVTiffHeader> written(new QVTiffHeader());
    written->InitWithMemoryStream(&stream, false);
    // Starts as true, so the false below can only have been written by the call.
    bool swapped = true;
    uint32_t offset = 0;
    ASSERT_TRUE(written->GetPointerValue(*written->GetIfd0(), 34665, offset, &swapped));
    EXPECT_FALSE(swapped);
    EXPECT_NE(written->FindIfd0Entry(34853), nullptr);
    // The pointer must have moved, not been copied: one left here would give the file two ways to
    // its GPS directory.
    EXPECT_EQ(written->ReadSubDirectory(QVTiffDirectoryKind::kExif)->FindEntry(34853), nullptr);
    ASSERT_NE(written->ReadSubDirectory(QVTiffDirectoryKind::kGps), nullptr);
}

// A record read to be changed keeps what it read for one build over the very
// bytes it read: over other bytes, or once more, it builds as any record does.
TEST(ExifInfoTest, ReadingKeptForAChangeServesOnlyItsOwnBytesOnce) {
    // The two blocks built with this differ in one letter and share layout and length, so a
    // comparison by size alone would take one for the other.
    auto build = [](const char* latitudeRef) {
        QVTiffBuilder b(false);
        const int ifd0 = b.AddDirectory();
        const int ifd1 = b.AddDirectory();
        const int exif = b.AddDirectory();
        const int gps = b.AddDirectory();
        const int interop = b.AddDirectory();
        b.Ascii(ifd0, 315, "Old Artist of the picture");
        b.Pointer(ifd0, 34665, exif);
        b.Pointer(ifd0, 34853, gps);
        b.SetNext(ifd0, ifd1);
        b.JpegThumbnail(ifd1, {0xFF, 0xD8, 0xFF, 0xD9});
        b.Ascii(exif, 36867, "2001:02:03 04:05:06");
        b.Pointer(exif, 40965, interop);
        b.Ascii(gps, 1, latitudeRef);
        b.Ascii(interop, 1, "R98");
        return b.Build();
    };
    const std::vector<uint8_t> read = build("N");
    const std::vector<uint8_t> other = build("S");
    struct Case {
        const char* name;
        const std::vector<uint8_t>& builtOver;
        int builds;
    };
    const Case cases[] = {
        {"the bytes it read", read, 1},
        {"other bytes", other, 1},
        {"a second build", read, 2},
    };
    // `plain` is read the ordinary way and gives the expected bytes; `kept` must give the same
    // ones, whether or not it can use what it kept.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto plain = NewRecord();
        plain->ReadFromExifBlock(read);
        auto kept = NewRecord();
        kept->ReadFromExifBlockToChange(read);
        // A second build goes over the same original bytes with another Artist, so leftovers of
        // the first would show as a difference.
        for (int i = 0; i < c.builds; ++i) {
            // shorter than the old Artist: its old place keeps a tail to zero
            for (QVExifInfo* record : {plain.get(), kept.get()})
                ASSERT_TRUE(record->SetFieldText(67, 2, i == 0 ? "New Artist" : "Second"));
            std::vector<uint8_t> expected, built;
            ASSERT_EQ(plain->BuildJpegExifBlock(c.builtOver, expected), kNoErr);
            ASSERT_EQ(kept->BuildJpegExifBlock(c.builtOver, built), kNoErr);
            EXPECT_EQ(built, expected);
            // Guards against both builds handing back their input and agreeing for that reason.
            EXPECT_NE(built, c.builtOver);
        }
    }
}

TEST(ExifInfoTest, DirectoryListsHoldEveryDirectoryOfTheirKindInChainOrder) {
    QVTiffBuilder b(false);
    const int ifd0 = b.AddDirectory();
    const int ifd1 = b.AddDirectory();
    const int exif = b.AddDirectory();
    const int gps = b.AddDirectory();
    b.Ascii(ifd0, 270, "First");
    b.Pointer(ifd0, 34665, exif);
    b.Pointer(ifd0, 34853, gps);
    b.SetNext(ifd0, ifd1);
    b.Shorts(ifd1, 259, {6});
    b.Ascii(exif, 36867, "2001:02:03 04:05:06");
    b.Ascii(gps, 1, "N");
    auto record = NewRecord();
    record->ReadFromExifBlock(b.Build());

    const auto* info = record->GetDirectoryList(QVExifInfo::kKindInfo);
    ASSERT_NE(info, nullptr);
    // IFD0 and IFD1 are both of the Info kind and stand in the order of the chain: 270 is only in
    // the first, 259 only in the second.
    ASSERT_EQ(info->size(), 2u);
    EXPECT_TRUE(info->at(0).count(270));
    EXPECT_TRUE(info->at(1).count(259));
    EXPECT_FALSE(info->at(1).count(270));
    const auto* exifList = record->GetDirectoryList(QVExifInfo::kKindExif);
    ASSERT_NE(exifList, nullptr);
    ASSERT_EQ(exifList->size(), 1u);
    EXPECT_TRUE(exifList->at(0).count(36867));
    const auto* gpsList = record->GetDirectoryList(QVExifInfo::kKindGps);
    ASSERT_NE(gpsList, nullptr);
    ASSERT_EQ(gpsList->size(), 1u);
    // The outer index is the directory, the inner key the tag, so this is tag 1 of the only GPS
    // directory.
    EXPECT_EQ(gpsList->at(0).at(1)->GetTag(), 1);
    // A known kind without directories gives an empty list; null is the answer for a kind that
    // does not exist.
    ASSERT_NE(record->GetDirectoryList(QVExifInfo::kKindInterop), nullptr);
    EXPECT_TRUE(record->GetDirectoryList(QVExifInfo::kKindInterop)->empty());
    // Kinds outside 1 to 4 have no list.
    EXPECT_EQ(record->GetDirectoryList(0), nullptr);
    EXPECT_EQ(record->GetDirectoryList(5), nullptr);
}

TEST(ExifInfoTest, TiffRoundTripWithExiftool) {
    if (!QVTestDir::HasTool("exiftool")) GTEST_SKIP() << "exiftool missing";
    QVTestDir dir;
    // Three sets: files changed here, files exiftool changes in the same way, and untouched copies
    // whose validation result is the measure for the first set.
    QStringList ours, theirs, originals;
    for (bool big : {false, true}) {
        for (bool tiles : {false, true}) {
            const QString name =
                QStringLiteral("%1-%2").arg(big ? "mm" : "ii", tiles ? "tiles" : "strips");
            const QString path = dir.Write(name + ".tif", PlainTiff(big, tiles));
            NimbPtr<QVTiffHeader> header = QVTiffHeader::Open(path, true);
            auto record = NewRecord();
            record->ReadFromTiffFile(*header);
            ASSERT_TRUE(record->SetFieldText(61, 2, "2024:05:06 07:08:09"));
            ASSERT_TRUE(record->SetFieldText(67, 2, "Jane Doe"));
            ASSERT_TRUE(record->SetFieldText(68, 2, kCaption));
            ASSERT_TRUE(record->SetFieldText(70, 2, kCaption));
            ASSERT_TRUE(record->SetFieldText(71, 2, kCaption));
            // Unlike BuildJpegExifBlock, this changes the file behind the header and hands back no
            // bytes. The header is gone at the end of each pass, before exiftool reads the file.
            ASSERT_EQ(QVExifInfo::ApplyExifModel(*header, *record), kNoErr);
            record->MarkSaved();
            ours << path;
            originals << dir.Write(name + "-original.tif", PlainTiff(big, tiles));
            // The same edit by exiftool, for us to read.
            theirs << dir.Write(name + "-exiftool.tif", PlainTiff(big, tiles));
        }
    }
    // All four files go through one process, which has to end before any of them is opened below.
    // `-overwrite_original` keeps exiftool from leaving a renamed copy beside each file.
    QProcess write;
    write.start(
        QStringLiteral("exiftool"),
        QStringList{QStringLiteral("-overwrite_original"),
                    QStringLiteral("-DateTimeOriginal=2024:05:06 07:08:09"),
                    QStringLiteral("-Artist=Jane Doe"),
                    QString::fromUtf8("-Copyright=") + QString::fromUtf8(kCaption),
                    QString::fromUtf8("-UserComment=") + QString::fromUtf8(kCaption),
                    QString::fromUtf8("-ImageDescription=") + QString::fromUtf8(kCaption),
                    QStringLiteral("-GPSLatitude=48.5"), QStringLiteral("-GPSLatitudeRef=N")} +
            theirs);
    write.waitForFinished(120000);

    auto values = ExifTool({QStringLiteral("-validate"), QStringLiteral("-warning"),
                            QStringLiteral("-a"), QStringLiteral("-DateTimeOriginal"),
                            QStringLiteral("-Artist"), QStringLiteral("-Copyright"),
                            QStringLiteral("-UserComment"), QStringLiteral("-ImageDescription")},
                           ours + originals);
    for (const QString& file : ours) {
        SCOPED_TRACE(file.toStdString());
        const QJsonObject o = values[file];
        // The directory is part of each key, so these lines also check the place: date and comment
        // belong in the Exif directory, the other three in IFD0.
        EXPECT_EQ(o.value("ExifIFD:DateTimeOriginal").toString(),
                  QStringLiteral("2024:05:06 07:08:09"));
        EXPECT_EQ(o.value("IFD0:Artist").toString(), QStringLiteral("Jane Doe"));
        EXPECT_EQ(o.value("IFD0:Copyright").toString(), QString::fromUtf8(kCaption));
        EXPECT_EQ(o.value("IFD0:ImageDescription").toString(), QString::fromUtf8(kCaption));
        EXPECT_EQ(o.value("ExifIFD:UserComment").toString(), QString::fromUtf8(kCaption));
        // No warning beyond those the untouched file gets.
        QString original = file;
        // `ii-strips.tif` leads to `ii-strips-original.tif`, written from the same builder calls.
        original.replace(QStringLiteral(".tif"), QStringLiteral("-original.tif"));
        EXPECT_EQ(o.value("ExifTool:Validate").toString(),
                  values[original].value("ExifTool:Validate").toString())
            << QJsonDocument(o).toJson().toStdString();
    }
    for (const QString& file : theirs) {
        SCOPED_TRACE(file.toStdString());
        NimbPtr<QVTiffHeader> header = QVTiffHeader::Open(file, true);
        auto record = NewRecord();
        record->ReadFromTiffFile(*header);
        NimbString text;
        EXPECT_TRUE(record->GetFieldText(61, 2, text));
        EXPECT_EQ(text, "2024:05:06 07:08:09");
        EXPECT_TRUE(record->GetFieldText(67, 2, text));
        EXPECT_EQ(text, "Jane Doe");
        EXPECT_TRUE(record->GetFieldText(68, 2, text));
        EXPECT_EQ(text, kCaption);
        EXPECT_TRUE(record->GetFieldText(71, 2, text));
        EXPECT_EQ(text, kCaption);
        // GPS latitude is three rationals for degrees, minutes and seconds: 48.5 is 48, 30 and 0,
        // and whole numbers show no denominator.
        EXPECT_TRUE(record->GetEntryText(2, QVExifInfo::kKindGps, text));
        EXPECT_EQ(text, "48 30 0");
    }
}

TEST(ExifInfoTest, RealJpegExifMatchesExiftool) {
    const QString samples =
        QStringLiteral("/usr/share/gocode/src/github.com/rwcarlsen/goexif/exif");
    if (!QDir(samples).exists() || !QVTestDir::HasTool("exiftool"))
        GTEST_SKIP() << "samples or exiftool missing";
    QStringList files;
    QDirIterator it(samples, {QStringLiteral("*.jpg")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) files << it.next();
    auto values = ExifTool(
        {QStringLiteral("-IFD0:Make"), QStringLiteral("-ExifIFD:DateTimeOriginal")}, files);
    // The fixed seed gives the same run of numbers each time, so a failure can be repeated over
    // the same samples.
    std::mt19937 random(42);
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        const std::vector<uint8_t> block = JpegExifBlock(QVTestDir::ReadBytes(file));
        auto record = NewRecord();
        record->ReadFromExifBlock(block);
        const QJsonObject o = values[file];
        NimbString text;
        // Only what exiftool found is demanded, and files with `corrupt` in their path are left
        // out, as two readers may differ over them. They still go through the damage rounds below.
        if (o.contains("IFD0:Make") && !file.contains(QStringLiteral("corrupt"))) {
            EXPECT_TRUE(record->GetEntryText(271, 1, text));
            EXPECT_EQ(QString::fromStdString(text).trimmed(),
                      o.value("IFD0:Make").toString().trimmed());
        }
        if (o.contains("ExifIFD:DateTimeOriginal") && !file.contains(QStringLiteral("corrupt"))) {
            EXPECT_TRUE(record->GetFieldText(61, 2, text));
            EXPECT_EQ(QString::fromStdString(text), o.value("ExifIFD:DateTimeOriginal").toString());
        }
        // A change written back keeps the camera's data readable, damaged copies survive.
        (void)record->SetFieldText(67, 2, "Tester");
        std::vector<uint8_t> out;
        (void)record->BuildJpegExifBlock(block, out);
        // Each round keeps a random part from the front, at least one byte short of the whole, and
        // flips bits in one byte of it; XOR with 0x5A cannot leave a byte as it was. No result is
        // checked: a round passes when reading, changing and building come to an end without a
        // crash. Asking for a block that is not empty also keeps the modulo from dividing by zero.
        for (int round = 0; round < 20 && !block.empty(); ++round) {
            std::vector<uint8_t> damaged(block.begin(),
                                         block.begin() + ptrdiff_t(random() % block.size()));
            if (!damaged.empty()) damaged[random() % damaged.size()] ^= 0x5A;
            auto broken = NewRecord();
            broken->ReadFromExifBlock(damaged);
            (void)broken->SetFieldText(71, 2, "x");
            (void)broken->BuildJpegExifBlock(damaged, out);
        }
    }
}

// A value whose offset lies outside the file cannot be read, and a save that
// changes another tag keeps its entry as it was rather than inventing a value.
TEST(ExifInfoTest, UnreadableValueKeepsItsEntryOnARewrite) {
    // A whole directory entry in little-endian bytes: tag 0x920A (37386), type 5, count 1, then
    // the offset 0x7FF00000. Its first eight bytes find the entry the builder wrote, the last four
    // replace that entry's offset.
    const std::vector<uint8_t> focalLength = {0x0A, 0x92, 5, 0, 1, 0, 0, 0, 0, 0, 0xF0, 0x7F};
    auto build = [&](bool withImage) {
        QVTiffBuilder b(false);
        const int ifd0 = b.AddDirectory();
        const int exif = b.AddDirectory();
        if (withImage) b.GrayStrips(ifd0, 32, 16, 5);
        b.Ascii(ifd0, 315, "Old Artist");
        b.Pointer(ifd0, 34665, exif);
        b.Rationals(exif, 33434, {{1, 250}});
        b.Rationals(exif, 37386, {{50, 1}});
        std::vector<uint8_t> bytes = b.Build();
        // The focal length's offset moves far past the end.
        auto at =
            std::search(bytes.begin(), bytes.end(), focalLength.begin(), focalLength.begin() + 8);
        // A rational takes eight bytes and cannot stand in the entry itself, so these four are an
        // offset. If the search found nothing, the bytes stay as built and the callers' `holds`
        // check fails.
        if (at != bytes.end()) std::copy(focalLength.begin() + 8, focalLength.end(), at + 8);
        return bytes;
    };
    auto holds = [&](const std::vector<uint8_t>& bytes) {
        return std::search(bytes.begin(), bytes.end(), focalLength.begin(), focalLength.end()) !=
               bytes.end();
    };
    QVTestDir dir;
    const std::vector<uint8_t> block = build(false);
    ASSERT_TRUE(holds(block));
    auto fromBlock = NewRecord();
    fromBlock->ReadFromExifBlock(block);
    ASSERT_TRUE(fromBlock->SetFieldText(67, 2, "New Artist"));
    // Field 61 is new to this block, so the very directory with the unreadable entry has to take
    // one more; overwriting a value in place would not do.
    ASSERT_TRUE(fromBlock->SetFieldText(61, 2, "2024:05:06 07:08:09"));
    std::vector<uint8_t> changed;
    ASSERT_EQ(fromBlock->BuildJpegExifBlock(block, changed), kNoErr);
    EXPECT_TRUE(holds(changed));

    const std::vector<uint8_t> tiff = build(true);
    ASSERT_TRUE(holds(tiff));
    const QString path = dir.Write("unreadable.tif", tiff);
    {
        // The inner scope ends the header's life before the file is read back below.
        NimbPtr<QVTiffHeader> header = QVTiffHeader::Open(path, true);
        ASSERT_TRUE(header);
        auto record = NewRecord();
        record->ReadFromTiffFile(*header);
        ASSERT_TRUE(record->SetFieldText(67, 2, "New Artist"));
        ASSERT_TRUE(record->SetFieldText(61, 2, "2024:05:06 07:08:09"));
        ASSERT_EQ(QVExifInfo::ApplyExifModel(*header, *record), kNoErr);
    }
    const std::vector<uint8_t> saved = QVTestDir::ReadBytes(path);
    EXPECT_TRUE(holds(saved));
    // The checks of the bytes above need no tool and have run by now.
    if (!QVTestDir::HasTool("exiftool")) return;
    const QString original = dir.Write("original.tif", tiff);
    auto checked =
        ExifTool({QStringLiteral("-validate"), QStringLiteral("-warning"), QStringLiteral("-a")},
                 {path, original});
    // the same warnings as before the save, the unreadable value's among them
    EXPECT_EQ(checked[path].value("ExifTool:Validate").toString(),
              checked[original].value("ExifTool:Validate").toString());
    // Without this, two empty answers would pass as the same warnings.
    EXPECT_FALSE(checked[original].value("ExifTool:Validate").toString().isEmpty());
    const QJsonObject read =
        ExifTool({QStringLiteral("-FocalLength"), QStringLiteral("-Artist"),
                  QStringLiteral("-ExposureTime"), QStringLiteral("-DateTimeOriginal")},
                 {path})[path];
    EXPECT_EQ(read.value("IFD0:Artist").toString(), "New Artist");
    EXPECT_EQ(read.value("ExifIFD:DateTimeOriginal").toString(), "2024:05:06 07:08:09");
    EXPECT_EQ(read.value("ExifIFD:ExposureTime").toString(), "1/250");
    // The entry is still there, as the bytes showed, but must not have gained a readable value.
    EXPECT_FALSE(read.contains("ExifIFD:FocalLength"))
        << QJsonDocument(read).toJson().toStdString();
}

// A value whose offset lay just past the end of a JPEG's Exif block: once a
// longer Artist grows the block, that offset would lead into the new text.
// The entry is left out instead, so no reader finds a value in our bytes; one
// the grown block does not reach is kept as it was.
TEST(ExifInfoTest, UnreadableValueTheGrownBlockWouldReachIsLeftOut) {
    struct Case {
        const char* name;
        uint32_t pastEnd;  // the value's offset, behind the block's end
        bool kept;
    };
    const Case cases[] = {
        {"just past the end", 2, false},
        {"far past the end", 0x7FF00000, true},
    };
    // 121 bytes with the closing zero, against 11 for the old text. That is enough growth to cover
    // the 10 bytes behind the end where the near offset, 2 past it, and its 8-byte value reach.
    const std::string artist(120, 'A');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVTiffBuilder b(false);
        const int ifd0 = b.AddDirectory();
        const int exif = b.AddDirectory();
        b.Ascii(ifd0, 315, "Old Artist");
        b.Pointer(ifd0, 34665, exif);
        b.Rationals(exif, 33434, {{1, 250}});
        b.Rationals(exif, 37386, {{50, 1}});
        std::vector<uint8_t> block = b.Build();
        // Tag, type and count of the focal length's entry, enough to find it; the four bytes
        // behind them are the offset to be replaced.
        const std::vector<uint8_t> record = {0x0A, 0x92, 5, 0, 1, 0, 0, 0};
        const auto at = std::search(block.begin(), block.end(), record.begin(), record.end());
        ASSERT_NE(at, block.end());
        // 2 stands for a distance from the end, so a block of 200 bytes gives 202; the other value
        // is the offset itself.
        const uint32_t offset = c.pastEnd == 2 ? uint32_t(block.size()) + 2 : c.pastEnd;
        for (int i = 0; i < 4; ++i) at[8 + i] = uint8_t(offset >> (8 * i));

        auto read = NewRecord();
        read->ReadFromExifBlock(block);
        ASSERT_TRUE(read->SetFieldText(67, 2, artist.c_str()));
        std::vector<uint8_t> changed;
        ASSERT_EQ(read->BuildJpegExifBlock(block, changed), kNoErr);
        // the grown block would hold the whole value where the entry points
        if (!c.kept) {
            // Checks the case's own premise: the eight bytes from `offset` on all lie inside the
            // grown block, so a kept entry would lead to a value.
            ASSERT_GT(changed.size(), size_t(offset) + 8);
        }
        // The entry as the file had it: the record never holds a value it
        // could not read, so its bytes tell.
        std::vector<uint8_t> entry(record);
        // All twelve bytes are looked for, so an entry kept with another offset would not count as
        // kept.
        for (int i = 0; i < 4; ++i) entry.push_back(uint8_t(offset >> (8 * i)));
        EXPECT_EQ(std::search(changed.begin(), changed.end(), entry.begin(), entry.end()) !=
                      changed.end(),
                  c.kept);
        auto again = NewRecord();
        again->ReadFromExifBlock(changed);
        // Null in both cases, whether the entry was left out or kept, because an unreadable value
        // gives the record no entry. The exposure time beside it must come through.
        EXPECT_EQ(again->FindEntry(37386, QVExifInfo::kKindExif), nullptr);
        ASSERT_NE(again->FindEntry(33434, QVExifInfo::kKindExif), nullptr);

        if (!QVTestDir::HasTool("exiftool")) continue;
        QVTestDir dir;
        const QString path =
            dir.Write("grown.jpg", QVJpegBuilder().SetImage(16, 16).AddExif(changed).Build());
        const QJsonObject tags =
            ExifTool({QStringLiteral("-FocalLength"), QStringLiteral("-Artist"),
                      QStringLiteral("-ExposureTime")},
                     {path})[path];
        EXPECT_EQ(tags.value("IFD0:Artist").toString(), QString::fromStdString(artist));
        EXPECT_EQ(tags.value("ExifIFD:ExposureTime").toString(), "1/250");
        EXPECT_FALSE(tags.contains("ExifIFD:FocalLength"))
            << QJsonDocument(tags).toJson().toStdString();
    }
}

namespace {

// A little-endian block by hand: IFD0 at 8 with the given 12-byte entries,
// next offset `next`, then `tail` (values placed by the caller).
std::vector<uint8_t> HandBlock(const std::vector<std::array<uint32_t, 4>>& entries, uint32_t next,
                               const std::vector<uint8_t>& tail = {}) {
    // Eight bytes of header with the directory right behind them. Nothing is checked here, so
    // callers can give counts and offsets that lead nowhere.
    std::vector<uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put = [&out](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    put(uint32_t(entries.size()), 2);
    // The value goes out as four bytes, low byte first, whether it is an offset or the value
    // itself: `'x' | 'y' << 8` becomes x, y, 0, 0, which with a count of 3 is the inline text
    // "xy".
    for (const auto& [tag, type, count, value] : entries) {
        put(tag, 2);
        put(type, 2);
        put(count, 4);
        put(value, 4);
    }
    put(next, 4);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// Where the first value byte after HandBlock's directory of n entries goes.
uint32_t TailAt(size_t entries) { return uint32_t(8 + 2 + 12 * entries + 4); }

}  // namespace

// The light read of the IFD0 texts answers what the whole record answers, on
// sound blocks and on every kind of damage the directory reader meets.
TEST(ExifInfoTest, InfoTextsReadAloneMatchTheRecord) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> blocks;
    for (bool big : {false, true}) {
        QVTiffBuilder b(big);
        const int ifd0 = b.AddDirectory();
        const int ifd1 = b.AddDirectory();
        const int exif = b.AddDirectory();
        b.Ascii(ifd0, 270, kCaption);
        b.Ascii(ifd0, 271, "Canon");
        b.Ascii(ifd0, 315, "Ann; Bo");
        b.Shorts(ifd0, 274, {6});
        b.Pointer(ifd0, 34665, exif);
        b.Ascii(exif, 33432, "in the Exif directory");  // not an IFD0 text
        b.SetNext(ifd0, ifd1);
        // IFD1 repeats 270, where IFD0's text must win, and is the only one of the two with 33432,
        // which is then taken from here. The 33432 in the Exif directory must not be.
        b.Ascii(ifd1, 270, "thumbnail's");
        b.Ascii(ifd1, 33432, "(c) only in IFD1");
        b.JpegThumbnail(ifd1, std::vector<uint8_t>(300, 0xAB));
        blocks.emplace_back(big ? "camera MM" : "camera II", b.Build());
    }
    {
        QVTiffBuilder b(false);
        const int ifd0 = b.AddDirectory();
        // Entries stay in the order they are added. The duplicates need that, and so does the
        // patch below, which counts on the first 270 being the second entry.
        b.SetSortEntries(false);
        b.Ascii(ifd0, 315, "Al");  // inline value
        b.Ascii(ifd0, 270, "value moved past the end below");
        b.Ascii(ifd0, 270, "second 270, in bounds");       // taken instead
        b.Ascii(ifd0, 270, "third 270");                   // never
        b.Raw(ifd0, 33432, 99, 4, {1, 2, 3, 4});           // no such type
        b.Bytes(ifd0, 33723, kTiffUndefined, {'I', 'P'});  // held as bytes
        b.Raw(ifd0, 37510, kTiffUndefined, 12,
              {'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'n', 'o', 't', 'e'});
        std::vector<uint8_t> block = b.Build();
        // The directory's offset from the low two bytes of the header's field, enough for a block
        // this small.
        const size_t ifd0At = block[4] | size_t(block[5]) << 8;
        // Past 2 bytes of count and 12 of the first entry, then 11 on to the highest byte of the
        // second entry's offset, which so becomes 0x7F000000 or more.
        block[ifd0At + 2 + 12 + 11] = 0x7F;  // the second entry's value offset
        blocks.emplace_back("duplicates, bad types, comment", std::move(block));
    }
    {
        QVTiffBuilder b(true);
        const int ifd0 = b.AddDirectory();
        // No value here is of a text type: shorts, a rational with a zero denominator, bytes with
        // a zero between them, a long. What text they give is not laid down, only that both
        // readers agree on it.
        b.Shorts(ifd0, 315, {1, 2, 3});
        b.Rationals(ifd0, 33432, {{1, 3}, {5, 0}});
        b.Bytes(ifd0, 270, kTiffByte, {'a', 0, 'b'});
        b.Longs(ifd0, 33723, {0x41424344});
        blocks.emplace_back("numbers where texts belong", b.Build());
    }
    {
        // IFD1's next points back at IFD0: the chain ends, IFD0 is not read twice.
        QVTiffBuilder b(false);
        const int ifd0 = b.AddDirectory();
        const int ifd1 = b.AddDirectory();
        b.SetNext(ifd0, ifd1);
        b.SetNext(ifd1, ifd0);
        b.Ascii(ifd1, 315, "behind a loop");
        blocks.emplace_back("chain loop", b.Build());
    }
    // The text stands inline in a sound IFD0; only the chain behind it leads nowhere.
    blocks.emplace_back("next past the end",
                        HandBlock({{270, kTiffAscii, 3, 'x' | 'y' << 8}}, 0x7FFFFFF0));
    blocks.emplace_back("IFD0 past the end", [] {
        std::vector<uint8_t> block = HandBlock({{270, kTiffAscii, 3, 'x'}}, 0);
        // The directory offset becomes 240 in a block of 26 bytes.
        block[4] = 0xF0;
        return block;
    }());
    blocks.emplace_back("IFD0 at 0", [] {
        std::vector<uint8_t> block = HandBlock({{270, kTiffAscii, 3, 'x'}}, 0);
        // With an offset of 0 the header itself would be read as the directory.
        block[4] = 0;
        return block;
    }());
    blocks.emplace_back("entry count past the end", [] {
        std::vector<uint8_t> block = HandBlock({{270, kTiffAscii, 3, 'x'}}, 0);
        // The count becomes 64, which needs 768 bytes of entries where the whole block has 26.
        block[8] = 0x40;
        return block;
    }());
    // IFD0 takes bytes 8 to 25, so a next offset of 14 leads into its only entry.
    blocks.emplace_back("next overlaps IFD0", HandBlock({{315, kTiffAscii, 2, 'q'}}, 14));
    {
        // Thirty entries share one 60 KB value: the value budget is spent
        // before the caption entry behind them is reached.
        std::vector<std::array<uint32_t, 4>> entries;
        // 32 counts the thirty entries and the two texts behind them, so the shared value stands
        // at 398. The thirty together ask for 1.8 million bytes out of a block of 60,404.
        const uint32_t value = TailAt(32);
        for (uint32_t i = 0; i < 30; ++i)
            entries.push_back({0x9000 + i, kTiffUndefined, 60000, value});
        // The caption's own value is in bounds, right behind the shared one. The Artist after it
        // is inline and needs no bytes from elsewhere, yet it too gets no text once the budget is
        // gone.
        entries.push_back({270, kTiffAscii, 6, value + 60000});
        entries.push_back({315, kTiffAscii, 2, 'z'});
        std::vector<uint8_t> tail(60000, 'v');
        for (char c : std::string("late!")) tail.push_back(uint8_t(c));
        tail.push_back(0);
        blocks.emplace_back("shared value spends the budget", HandBlock(entries, 0, tail));
    }
    // 43 stands where a TIFF header has 42.
    blocks.emplace_back("not TIFF", std::vector<uint8_t>{'I', 'I', 43, 0, 8, 0, 0, 0, 0, 0});
    blocks.emplace_back("empty", std::vector<uint8_t>{});

    // Real cameras' blocks, with every cut and some damage of the first ones.
    const QString samples =
        QStringLiteral("/usr/share/gocode/src/github.com/rwcarlsen/goexif/exif");
    // Without the samples the iterator yields nothing, and the test goes on with the blocks built
    // above instead of being skipped.
    QDirIterator it(samples, {QStringLiteral("*.jpg")}, QDir::Files, QDirIterator::Subdirectories);
    std::mt19937 random(7);
    for (int files = 0; it.hasNext(); ++files) {
        const QString file = it.next();
        const std::vector<uint8_t> block = JpegExifBlock(QVTestDir::ReadBytes(file));
        blocks.emplace_back(file.toStdString(), block);
        // The first four files also get cuts and damage; the others are compared whole only.
        if (files >= 4 || block.empty()) continue;
        // The step grows with the length kept: each length up to 64, where the header and the
        // first entries lie, then steps of 2, and at 6400 steps of 101. Even a block of 60,000
        // bytes gives some hundreds of cuts.
        for (size_t cut = 0; cut < block.size(); cut += 1 + cut / 64)
            blocks.emplace_back(
                file.toStdString() + " cut",
                std::vector<uint8_t>(block.begin(), block.begin() + ptrdiff_t(cut)));
        for (int round = 0; round < 200; ++round) {
            // Here the length stays and single bits change. The copy is fresh in each round, so
            // damage does not add up.
            std::vector<uint8_t> damaged = block;
            for (int flips = 0; flips < 3; ++flips)
                damaged[random() % damaged.size()] ^= uint8_t(1 << (random() % 8));
            blocks.emplace_back(file.toStdString() + " damaged", std::move(damaged));
        }
    }

    // 270 is asked twice: each place gets the answer.
    static constexpr uint16_t kTags[] = {270,   315,   33432, 271,    274,
                                         33723, 37510, 34665, 0x9000, 270};
    for (const auto& [name, block] : blocks) {
        SCOPED_TRACE(name);
        auto record = NewRecord();
        record->ReadFromExifBlock(block);
        // Takes the block itself, with no record made first, and answers in the order of the tags
        // asked for.
        const std::vector<std::optional<NimbString>> light =
            QVExifInfo::ReadInfoTexts(block, kTags);
        // Has to stop the test on a mismatch, because the loop below indexes `light` by the tags.
        ASSERT_EQ(light.size(), std::size(kTags));
        for (size_t i = 0; i < std::size(kTags); ++i) {
            SCOPED_TRACE(kTags[i]);
            NimbString text;
            // The whole record is the measure. Where it finds nothing the light read must give
            // nullopt, which is not the same as an empty text.
            const bool found = record->GetEntryText(kTags[i], QVExifInfo::kKindInfo, text);
            EXPECT_EQ(light[i].has_value(), found);
            if (found && light[i]) {
                EXPECT_EQ(*light[i], text);
            }
        }
    }
    // What the walk finds where the rules are easy to get wrong.
    auto texts = [&blocks](const std::string& name) {
        // The name must be one of those put in above. Only the first three tags are asked for, so
        // the answers below stand for 270, 315 and 33432.
        const auto at = std::ranges::find(blocks, name, &decltype(blocks)::value_type::first);
        return QVExifInfo::ReadInfoTexts(at->second, std::span(kTags, 3));
    };
    using Texts = std::vector<std::optional<NimbString>>;
    EXPECT_EQ(texts("camera MM"), (Texts{kCaption, "Ann; Bo", "(c) only in IFD1"}));
    // The first 270 has an offset past the end, so the second is taken and the third, though
    // sound, is not. 33432 has the type 99 and gives nothing.
    EXPECT_EQ(texts("duplicates, bad types, comment"),
              (Texts{"second 270, in bounds", "Al", std::nullopt}));
    EXPECT_EQ(texts("chain loop"), (Texts{std::nullopt, "behind a loop", std::nullopt}));
    // Three times nullopt: caption and Artist lie behind the spent budget, and 33432 is not in the
    // block.
    EXPECT_EQ(texts("shared value spends the budget"), Texts(3));
}
