// Saving TIFF, raw-like and real CR2 files by appending and switching: round
// trips read by independent tools, faults at every call and after every few
// bytes, growth over repeated saves, compaction, refused layouts, hard links.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "formats/CJFIFHeader.h"
#include "formats/QVTiffAppendWriter.h"
#include "formats/QVTiffHeader.h"
#include "formats/QVTiffLayout.h"
#include "formats/QVTiffMemoryStream.h"
#include "formats/QVTiffScanBudget.h"
#include "foundation/QVByteReader.h"
#include "foundation/QVByteWriter.h"
#include "foundation/QVSafeRewrite.h"
#include "foundation/QVSaveBatch.h"
#include "tests/support/QVFailingFileLayer.h"
#include "tests/support/QVSmallDiskLayer.h"
#include "tests/support/QVTestDir.h"
#include "tests/support/QVTiffBuilder.h"

namespace {
using Bytes = std::vector<uint8_t>;
using Route = QVTiffAppendWriter::Route;

constexpr uint16_t kDateTimeOriginal = 36867;
constexpr uint16_t kDngPrivateData = 50740;
constexpr uint16_t kDngVersion = 50706;
const char kRealCr2[] = "/usr/share/doc/rawtran/IMG_5952.CR2";

Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

// One IIM caption dataset (2:120).
Bytes Iim(std::string_view caption) {
    Bytes out = {0x1C, 2, 120, uint8_t(caption.size() >> 8), uint8_t(caption.size())};
    out.insert(out.end(), caption.begin(), caption.end());
    return out;
}

Bytes Xmp(std::string_view title, size_t padding = 0) {
    std::string packet =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
        "rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title><rdf:Alt>"
        "<rdf:li xml:lang=\"x-default\">";
    packet += title;
    packet += "</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta>";
    packet += std::string(padding, ' ');
    packet += "<?xpacket end=\"w\"?>";
    return Text(packet);
}

// What one save changes: the IPTC caption, the XMP title and an Exif date.
struct Edit {
    std::string caption;
    std::string title;
    std::string date;
    size_t xmpPadding = 0;
};

void ApplyEdit(QVTiffHeader& header, const Edit& edit) {
    header.SetIptcStream(Iim(edit.caption));
    header.SetXmpStream(Xmp(edit.title, edit.xmpPadding));
    QVTiffDirectory* ifd0 = header.GetIfd0();
    NimbPtr<QVTiffDirectory> exif = header.GetOrCreateSubDirectory(*ifd0, QVTiffTag::kExifIfd);
    Bytes date = Text(edit.date);
    date.push_back(0);
    QVTiffEntry* entry = exif->GetOrCreateEntry(kDateTimeOriginal);
    entry->SetTypedData(kTiffAscii, uint32_t(date.size()), date);
    entry->SetModified(true);
    exif->SetModified(true);
    ASSERT_EQ(exif->Flush(), kNoErr);
    ifd0->SetEntryNumber(QVTiffTag::kExifIfd, exif->GetPosition());
}

// A plain TIFF: strips or tiles, metadata in IFD0, Exif and GPS directories.
Bytes PlainTiff(bool big, bool tiles) {
    QVTiffBuilder b(big);
    const int ifd0 = b.AddDirectory();
    const int exif = b.AddDirectory();
    const int gps = b.AddDirectory();
    if (tiles)
        b.GrayTiles(ifd0, 40, 20, 16, 16);
    else
        b.GrayStrips(ifd0, 40, 20, 7);
    b.Ascii(ifd0, QVTiffTag::kImageDescription, "Old description");
    b.Bytes(ifd0, QVTiffTag::kXmp, kTiffByte, Xmp("Old title"));
    b.Bytes(ifd0, QVTiffTag::kIptc, kTiffUndefined, Iim("Old caption that is rather long"));
    b.Pointer(ifd0, QVTiffTag::kExifIfd, exif);
    b.Pointer(ifd0, QVTiffTag::kGpsIfd, gps);
    b.Bytes(exif, 36864, kTiffUndefined, {'0', '2', '3', '2'});
    b.Ascii(exif, kDateTimeOriginal, "2020:01:02 03:04:05");
    b.Bytes(gps, 0, kTiffByte, {2, 3, 0, 0});
    b.Ascii(gps, 1, "N");
    b.Rationals(gps, 2, {{48, 1}, {8, 1}, {30, 1}});
    return b.Build();
}

// A NEF-like layout: a maker note and DNG private data whose contents are
// offsets into the file, raw strips in a SubIFD, a preview in IFD0.
Bytes RawLikeTiff(bool big) {
    QVTiffBuilder b(big);
    const int ifd0 = b.AddDirectory();
    const int exif = b.AddDirectory();
    const int raw = b.AddDirectory();
    b.GrayStrips(ifd0, 16, 8, 8);
    b.Ascii(ifd0, QVTiffTag::kMake, "NIKON CORPORATION");
    b.Pointer(ifd0, QVTiffTag::kSubIfds, raw);
    b.Pointer(ifd0, QVTiffTag::kExifIfd, exif);
    b.Bytes(ifd0, kDngPrivateData, kTiffByte, Bytes(40, 0x5A));
    b.Bytes(exif, QVTiffTag::kMakerNote, kTiffUndefined, Text("Nikon\0maker note with offsets"));
    b.Ascii(exif, kDateTimeOriginal, "2020:01:02 03:04:05");
    b.GrayStrips(raw, 32, 16, 4);
    return b.Build();
}

// A DNG: a plain TIFF's layout under the DNG version tag, which makes every
// save of it keep its old places and end in the raw readers' slack.
Bytes Dng() {
    QVTiffBuilder b(false);
    const int ifd0 = b.AddDirectory();
    b.GrayStrips(ifd0, 40, 20, 7);
    b.Bytes(ifd0, kDngVersion, kTiffByte, {1, 4, 0, 0});
    b.Ascii(ifd0, QVTiffTag::kMake, "Camera maker");
    b.Bytes(ifd0, QVTiffTag::kXmp, kTiffByte, Xmp("Old title"));
    return b.Build();
}

// The first value of a tag as an offset, and where its out-of-line value lies.
struct Placed {
    uint32_t value = 0;
    uint32_t valueOffset = 0;
};

Placed PlacedOf(const QVTiffDirectory& dir, uint16_t tag) {
    Placed placed;
    if (const QVTiffEntry* entry = dir.FindEntry(tag)) {
        (void)entry->GetUnsigned(0, dir.IsBigEndian(), placed.value);
        placed.valueOffset = entry->GetValueOffset();
    }
    return placed;
}

NimbPtr<QVTiffDirectory> ExifOf(const QVTiffHeader& header) {
    uint32_t offset = 0;
    if (!header.GetIfd0() ||
        !header.GetPointerValue(*header.GetIfd0(), QVTiffTag::kExifIfd, offset))
        return nullptr;
    return header.ReadDirectoryAt(offset);
}

// Bytes of every strip and tile the structure names, in the order it names them.
Bytes ImageBytes(const Bytes& file) {
    QVTiffMemoryStream stream(file);
    QVTiffLayout layout;
    if (layout.Scan(stream) != kNoErr) return {};
    NimbPtr<QVTiffHeader> header(new QVTiffHeader());
    header->InitWithMemoryStream(&stream, false);
    Bytes out;
    std::vector<const QVTiffDirectory*> dirs;
    for (const QVTiffDirectory* dir = header->GetIfd0(); dir; dir = dir->GetNext())
        dirs.push_back(dir);
    uint32_t subAt = 0;
    NimbPtr<QVTiffDirectory> sub;
    if (header->GetIfd0() && header->GetPointerValue(*header->GetIfd0(), 330, subAt)) {
        sub = header->ReadDirectoryAt(subAt);
        if (sub) dirs.push_back(sub.get());
    }
    for (const QVTiffDirectory* dir : dirs) {
        for (auto [offsetsTag, countsTag] : {std::pair<uint16_t, uint16_t>{273, 279}, {324, 325}}) {
            const QVTiffEntry* offsets = dir->FindEntry(offsetsTag);
            const QVTiffEntry* counts = dir->FindEntry(countsTag);
            for (uint32_t i = 0; offsets && counts && i < offsets->GetCount(); ++i) {
                uint32_t at = 0, size = 0;
                (void)offsets->GetUnsigned(i, dir->IsBigEndian(), at);
                (void)counts->GetUnsigned(i, dir->IsBigEndian(), size);
                out.insert(out.end(), file.begin() + at, file.begin() + at + size);
            }
        }
    }
    return out;
}

// What the file says now: caption, title and date as the structure holds them.
struct Seen {
    bool ok = false;
    Bytes iptc, xmp;
    std::string date;
};

Seen Read(const Bytes& file) {
    Seen seen;
    QVTiffMemoryStream stream(file);
    QVTiffLayout layout;
    if (layout.Scan(stream) != kNoErr) return seen;
    NimbPtr<QVTiffHeader> header(new QVTiffHeader());
    header->InitWithMemoryStream(&stream, false);
    if (!header->GetIfd0()) return seen;
    header->GetIptcStream(seen.iptc);
    header->GetXmpStream(seen.xmp);
    if (NimbPtr<QVTiffDirectory> exif = ExifOf(*header)) {
        if (const QVTiffEntry* entry = exif->FindEntry(kDateTimeOriginal)) {
            seen.date.assign(entry->GetData().begin(), entry->GetData().end());
            while (!seen.date.empty() && seen.date.back() == 0) seen.date.pop_back();
        }
    }
    seen.ok = true;
    return seen;
}

bool Shows(const Bytes& file, const Edit& edit) {
    const Seen seen = Read(file);
    Bytes iim = Iim(edit.caption);
    Bytes held = seen.iptc;
    held.resize(std::min(held.size(), iim.size()));
    return seen.ok && held == iim && seen.xmp == Xmp(edit.title, edit.xmpPadding) &&
           seen.date == edit.date;
}

// Runs one save of `edit` over an open descriptor, by the route given (or the
// one the writer chooses).
NimbErr Save(const QString& path, const Edit& edit, std::optional<Route> route = std::nullopt,
             bool raw = false, Route* outChosen = nullptr) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return kErrFileNotFound;
    NimbErr err = kNoErr;
    {
        QVTiffAppendWriter writer;
        err = writer.Begin(fd);
        if (err == kNoErr) {
            writer.SetRawFile(raw);
            const Route chosen = route ? *route : writer.ChooseRoute(false);
            if (outChosen) *outChosen = chosen;
            ApplyEdit(writer.GetHeader(), edit);
            err = chosen == Route::kAppend ? writer.CommitAppend()
                                           : writer.CommitThroughCopy(path, chosen);
        }
    }
    ::close(fd);
    return err;
}

QVTiffLayout LayoutOf(const Bytes& file) {
    QVTiffMemoryStream stream(file);
    QVTiffLayout layout;
    EXPECT_EQ(layout.Scan(stream), kNoErr);
    return layout;
}

uint64_t MainBytes(const Bytes& file) {
    uint64_t size = 0;
    const QVTiffLayout layout = LayoutOf(file);
    for (const auto& range : layout.GetRanges()) {
        if (!range.pinned) size += range.length;
    }
    return size;
}

QString RunTool(const QString& program, const QStringList& args) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAll());
}

// exiftool's warnings about a file's structure, one per line.
QStringList ValidateWarnings(const QString& path) {
    QStringList warnings;
    const QString out = RunTool(
        QStringLiteral("exiftool"),
        {QStringLiteral("-validate"), QStringLiteral("-warning"), QStringLiteral("-a"), path});
    for (const QString& line : out.split('\n')) {
        if (line.contains(QStringLiteral("Warning"))) warnings << line.section(':', 1).trimmed();
    }
    return warnings;
}

// A layer that fails one chosen call of any kind, or every call from it on.
class CallFailingLayer : public QVFailingFileLayer {
public:
    int64_t iFailAtCall = -1;
    bool iFailFromThenOn = false;
    int64_t iCalls = 0;
    bool iFailed = false;

    int Open(const char* path, int flags, mode_t mode) override {
        return Hit() ? Fail() : QVFailingFileLayer::Open(path, flags, mode);
    }
    ssize_t PRead(int fd, void* buffer, size_t count, off_t offset) override {
        return Hit() ? Fail() : QVFailingFileLayer::PRead(fd, buffer, count, offset);
    }
    ssize_t PWrite(int fd, const void* buffer, size_t count, off_t offset) override {
        return Hit() ? Fail() : QVFailingFileLayer::PWrite(fd, buffer, count, offset);
    }
    ssize_t Write(int fd, const void* buffer, size_t count) override {
        return Hit() ? Fail() : QVFailingFileLayer::Write(fd, buffer, count);
    }
    ssize_t CopyRange(int in, off_t* inAt, int out, off_t* outAt, size_t count) override {
        return Hit() ? Fail() : QVFailingFileLayer::CopyRange(in, inAt, out, outAt, count);
    }
    int Truncate(int fd, off_t length) override {
        return Hit() ? Fail() : QVFailingFileLayer::Truncate(fd, length);
    }
    int Sync(int fd) override { return Hit() ? Fail() : QVFailingFileLayer::Sync(fd); }
    int Rename(const char* from, const char* to) override {
        return Hit() ? Fail() : QVFailingFileLayer::Rename(from, to);
    }
    int ChangeMode(int fd, mode_t mode) override {
        return Hit() ? Fail() : QVFailingFileLayer::ChangeMode(fd, mode);
    }

private:
    bool Hit() {
        const int64_t call = iCalls++;
        const bool hit =
            iFailAtCall >= 0 && (call == iFailAtCall || (iFailFromThenOn && call > iFailAtCall));
        iFailed = iFailed || hit;
        return hit;
    }
    int Fail() {
        errno = EIO;
        return -1;
    }
};

struct FaultCase {
    const char* name;
    bool big;
    bool raw;
    Route route;
};

const FaultCase kFaultCases[] = {
    {"II plain append", false, false, Route::kAppend},
    {"MM raw-like append", true, true, Route::kAppend},
    {"II plain copy", false, false, Route::kCopy},
    {"MM raw-like compact", true, true, Route::kCompact},
};

Bytes Fixture(const FaultCase& tc) {
    return tc.raw ? RawLikeTiff(tc.big) : PlainTiff(tc.big, false);
}

// After a failed save: the file reads as before over its old length and
// nothing in it points past that length; with `exact`, it is the old file.
void ExpectOld(const Bytes& now, const Bytes& old, bool exact) {
    if (exact) {
        EXPECT_EQ(now, old);
        return;
    }
    ASSERT_GE(now.size(), old.size());
    EXPECT_TRUE(std::equal(old.begin(), old.end(), now.begin()));
    EXPECT_LE(LayoutOf(now).GetUsedEnd(), old.size());
}

const Edit kEdit{"New caption", "New title", "2024:05:06 07:08:09"};

// What the walkers parse while `work` runs.
template <class Work>
uint64_t EntriesParsedBy(Work&& work) {
    const uint64_t before = QVTiffScanBudget::GetEntriesParsed();
    work();
    return QVTiffScanBudget::GetEntriesParsed() - before;
}
}  // namespace

TEST(TiffAppendWriterTest, RoundTripKeepsImageDataAndOtherToolsReadIt) {
    QVTestDir dir;
    struct Case {
        const char* name;
        bool big, tiles;
    };
    const Case cases[] = {{"II strips", false, false},
                          {"MM strips", true, false},
                          {"II tiles", false, true},
                          {"MM tiles", true, true}};
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const Bytes original = PlainTiff(tc.big, tc.tiles);
        const QString path =
            dir.Write(QString::fromLatin1(tc.name).replace(' ', '_') + ".tif", original);
        const QStringList warningsBefore =
            QVTestDir::HasTool("exiftool") ? ValidateWarnings(path) : QStringList();
        Route chosen = Route::kCopy;
        ASSERT_EQ(Save(path, kEdit, std::nullopt, false, &chosen), kNoErr);
        EXPECT_EQ(chosen, Route::kAppend);
        const Bytes saved = QVTestDir::ReadBytes(path);
        EXPECT_TRUE(Shows(saved, kEdit));
        EXPECT_EQ(ImageBytes(saved), ImageBytes(original));
        // Only the pointer and old places of replaced values changed in the old part.
        EXPECT_GT(saved.size(), original.size());
        EXPECT_TRUE(std::equal(original.begin(), original.begin() + 4, saved.begin()));
        // A plain TIFF keeps no old caption text for readers that hold old offsets.
        const std::string text(saved.begin(), saved.end());
        EXPECT_EQ(text.find("Old caption"), std::string::npos);
        EXPECT_EQ(text.find("Old title"), std::string::npos);
        EXPECT_EQ(text.find("2020:01:02"), std::string::npos);
        // Appended values and directories start on even offsets.
        const QVTiffLayout layout = LayoutOf(saved);
        for (const auto& range : layout.GetRanges()) {
            if (range.offset >= original.size()) {
                EXPECT_EQ(range.offset % 2, 0u) << range.offset;
            }
        }

        if (QVTestDir::HasTool("exiftool")) {
            const QString out =
                RunTool(QStringLiteral("exiftool"),
                        {QStringLiteral("-IPTC:Caption-Abstract"), QStringLiteral("-XMP:Title"),
                         QStringLiteral("-EXIF:DateTimeOriginal"), path});
            EXPECT_TRUE(out.contains(QStringLiteral("New caption"))) << out.toStdString();
            EXPECT_TRUE(out.contains(QStringLiteral("New title"))) << out.toStdString();
            EXPECT_TRUE(out.contains(QStringLiteral("2024:05:06 07:08:09"))) << out.toStdString();
            for (const QString& warning : ValidateWarnings(path))
                EXPECT_TRUE(warningsBefore.contains(warning)) << warning.toStdString();
        }
        if (QVTestDir::HasTool("exiv2")) {
            const QString out = RunTool(QStringLiteral("exiv2"), {QStringLiteral("-pa"), path});
            EXPECT_TRUE(out.contains(QStringLiteral("New caption"))) << out.toStdString();
            EXPECT_TRUE(out.contains(QStringLiteral("New title"))) << out.toStdString();
        }
        if (QVTestDir::HasTool("tiffinfo")) {
            // tiffinfo -d dumps strips and tiles as lines of hex bytes.
            const QString before = dir.Write(QStringLiteral("before.tif"), original);
            const auto data = [](const QString& file) {
                const QRegularExpression hex(QStringLiteral("^\\s*([0-9a-f]{2}\\s*)+$"));
                QStringList lines;
                for (const QString& line :
                     RunTool(QStringLiteral("tiffinfo"), {QStringLiteral("-d"), file})
                         .split('\n')) {
                    if (hex.match(line).hasMatch()) lines << line;
                }
                return lines;
            };
            const QStringList image = data(path);
            EXPECT_FALSE(image.isEmpty());
            EXPECT_EQ(image, data(before));
        }
    }
}

TEST(TiffAppendWriterTest, RawLayoutKeepsEveryOffsetAndTheOldBytes) {
    QVTestDir dir;
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "MM" : "II");
        const Bytes original = RawLikeTiff(big);
        const QString path = dir.Write(QStringLiteral("raw.nef"), original);
        ASSERT_EQ(Save(path, kEdit, Route::kAppend, true), kNoErr);
        const Bytes saved = QVTestDir::ReadBytes(path);
        EXPECT_TRUE(Shows(saved, kEdit));
        // Nothing of the old file changed but the pointer: no zeroing in raw files.
        EXPECT_TRUE(std::equal(original.begin(), original.begin() + 4, saved.begin()));
        EXPECT_TRUE(std::equal(original.begin() + 8, original.end(), saved.begin() + 8));
        EXPECT_EQ(ImageBytes(saved), ImageBytes(original));
        // Raw readers read fixed-size buffers at text values: the file goes on
        // that far behind the last value the save put.
        EXPECT_LE(LayoutOf(saved).GetUsedEnd() + QVTiffAppendWriter::kRawReaderSlack, saved.size());

        QVTiffMemoryStream before(original), after(saved);
        NimbPtr<QVTiffHeader> a(new QVTiffHeader()), b(new QVTiffHeader());
        a->InitWithMemoryStream(&before, false);
        b->InitWithMemoryStream(&after, false);
        for (uint16_t tag : {uint16_t(330), kDngPrivateData, uint16_t(273)}) {
            EXPECT_EQ(PlacedOf(*a->GetIfd0(), tag).value, PlacedOf(*b->GetIfd0(), tag).value)
                << tag;
            EXPECT_EQ(PlacedOf(*a->GetIfd0(), tag).valueOffset,
                      PlacedOf(*b->GetIfd0(), tag).valueOffset)
                << tag;
        }
        NimbPtr<QVTiffDirectory> exifBefore = ExifOf(*a);
        NimbPtr<QVTiffDirectory> exifAfter = ExifOf(*b);
        ASSERT_TRUE(exifBefore && exifAfter);
        EXPECT_EQ(PlacedOf(*exifBefore, QVTiffTag::kMakerNote).valueOffset,
                  PlacedOf(*exifAfter, QVTiffTag::kMakerNote).valueOffset);
    }
}

TEST(TiffAppendWriterTest, FaultAtEveryCallLeavesTheOldVersion) {
    QVTestDir dir;
    for (const FaultCase& tc : kFaultCases) {
        for (bool fromThenOn : {false, true}) {
            const Bytes original = Fixture(tc);
            bool succeeded = false;
            for (int64_t call = 0; call < 200 && !succeeded; ++call) {
                SCOPED_TRACE(testing::Message()
                             << tc.name << (fromThenOn ? " from" : " at") << " call " << call);
                const QString path = dir.Write(QStringLiteral("fault.tif"), original);
                CallFailingLayer layer;
                layer.iFailAtCall = call;
                layer.iFailFromThenOn = fromThenOn;
                NimbErr err = kNoErr;
                {
                    QVFileLayerScope scope(&layer);
                    err = Save(path, kEdit, tc.route, tc.raw);
                }
                const Bytes now = QVTestDir::ReadBytes(path);
                EXPECT_EQ(dir.Entries(), QStringList{QStringLiteral("fault.tif")});
                if (!layer.iFailed) {
                    EXPECT_EQ(err, kNoErr);
                    EXPECT_TRUE(Shows(now, kEdit));
                    succeeded = true;
                } else if (err == kNoErr || Shows(now, kEdit)) {
                    // Only a fault after the switch (or after the rename) may
                    // leave the new version; it is whole.
                    EXPECT_TRUE(Shows(now, kEdit));
                    EXPECT_EQ(ImageBytes(now), ImageBytes(original));
                } else {
                    ExpectOld(now, original, !fromThenOn || tc.route != Route::kAppend);
                }
            }
            EXPECT_TRUE(succeeded) << tc.name;
        }
    }
}

TEST(TiffAppendWriterTest, FaultAfterEveryFewBytesLeavesTheOldFile) {
    QVTestDir dir;
    for (const FaultCase& tc : kFaultCases) {
        const Bytes original = Fixture(tc);
        // How much one append adds: the limit may fall anywhere in it, and then
        // hits the switch as a whole (an overwrite of four bytes inside the
        // first sector does not tear, so no limit splits it).
        const QString probe = dir.Write(QStringLiteral("probe.tif"), original);
        ASSERT_EQ(Save(probe, kEdit, Route::kAppend, tc.raw), kNoErr);
        const int64_t appended = int64_t(QVTestDir::ReadBytes(probe).size() - original.size());
        ASSERT_TRUE(QFile::remove(probe));
        bool succeeded = false;
        for (int64_t bytes = 0; bytes < 1 << 20 && !succeeded; bytes += 1 + bytes / 4) {
            if (tc.route == Route::kAppend && bytes > appended && bytes < appended + 4) continue;
            SCOPED_TRACE(testing::Message() << tc.name << " after " << bytes << " bytes");
            const QString path = dir.Write(QStringLiteral("bytes.tif"), original);
            QVFailingFileLayer layer;
            layer.iFailAfterBytes = bytes;
            NimbErr err = kNoErr;
            {
                QVFileLayerScope scope(&layer);
                err = Save(path, kEdit, tc.route, tc.raw);
            }
            const Bytes now = QVTestDir::ReadBytes(path);
            EXPECT_EQ(dir.Entries(), QStringList{QStringLiteral("bytes.tif")});
            if (err == kNoErr) {
                EXPECT_TRUE(Shows(now, kEdit));
                succeeded = true;
            } else {
                ExpectOld(now, original, true);
            }
        }
        EXPECT_TRUE(succeeded) << tc.name;
    }
}

TEST(TiffAppendWriterTest, FailedTruncationStillReadsAsBefore) {
    QVTestDir dir;
    const Bytes original = PlainTiff(false, false);
    const QString path = dir.Write(QStringLiteral("stuck.tif"), original);
    // The flush after the append fails, and the truncation back fails too.
    struct Stuck : QVFileLayer {
        int Truncate(int, off_t) override {
            errno = EIO;
            return -1;
        }
        int Sync(int) override {
            errno = EIO;
            return -1;
        }
    } layer;
    NimbErr err = kNoErr;
    {
        QVFileLayerScope scope(&layer);
        err = Save(path, kEdit, Route::kAppend);
    }
    EXPECT_EQ(err, kErrIO);
    const Bytes now = QVTestDir::ReadBytes(path);
    EXPECT_GT(now.size(), original.size());
    ExpectOld(now, original, false);
}

TEST(TiffAppendWriterTest, AnotherWriterDuringTheAppendMakesItBusy) {
    // A program that takes no lock writes while our tail is on its way: it
    // replaces the file by a rename, appends to it, or rewrites it in place
    // (shorter than our old file), just before the tail goes or around its
    // flush. The file may take no appending descriptor: the tail is then
    // written at the old length.
    enum class Writer { kRename, kAppend, kRewrite };
    enum class When { kBeforeTail, kBeforeFlush, kAfterFlush };
    struct Interfering : QVFileLayer {
        std::function<void()> act;
        When when = When::kBeforeFlush;
        bool refuseAppend = false;
        int syncs = 0;
        int Open(const char* path, int flags, mode_t mode) override {
            if ((flags & O_APPEND) && std::string_view(path).starts_with("/proc/self/fd/")) {
                if (when == When::kBeforeTail) act();
                if (refuseAppend) {
                    errno = EACCES;
                    return -1;
                }
            }
            return QVFileLayer::Open(path, flags, mode);
        }
        int Sync(int fd) override {
            const bool first = syncs++ == 0;
            if (first && when == When::kBeforeFlush) act();
            const int result = QVFileLayer::Sync(fd);
            if (first && when == When::kAfterFlush) act();
            return result;
        }
    };
    QVTestDir dir;
    const Bytes theirs = Text("their own file, written whole");
    const std::pair<const char*, Bytes> kinds[] = {
        {"TIFF", PlainTiff(false, false)}, {"raw", RawLikeTiff(false)}, {"DNG", Dng()}};
    for (const auto& [kind, original] : kinds) {
        const bool raw = std::string_view(kind) == "raw";
        for (Writer writer : {Writer::kRename, Writer::kAppend, Writer::kRewrite}) {
            for (When when : {When::kBeforeTail, When::kBeforeFlush, When::kAfterFlush}) {
                for (bool refuseAppend : {false, true}) {
                    SCOPED_TRACE(testing::Message()
                                 << kind << " writer " << int(writer) << " when " << int(when)
                                 << " append refused " << refuseAppend);
                    const QString path = dir.Write(QStringLiteral("shared.tif"), original);
                    const QByteArray name = QFile::encodeName(path);
                    Interfering layer;
                    layer.when = when;
                    layer.refuseAppend = refuseAppend;
                    layer.act = [&] {
                        if (writer == Writer::kRename) {
                            const QString other = dir.Write(QStringLiteral("theirs.tmp"), theirs);
                            ASSERT_EQ(
                                ::rename(QFile::encodeName(other).constData(), name.constData()),
                                0);
                            return;
                        }
                        const int fd = ::open(name.constData(),
                                              O_WRONLY | O_CLOEXEC |
                                                  (writer == Writer::kAppend ? O_APPEND : O_TRUNC));
                        ASSERT_GE(fd, 0);
                        ASSERT_EQ(::write(fd, theirs.data(), theirs.size()),
                                  ssize_t(theirs.size()));
                        ::close(fd);
                    };
                    const int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC);
                    ASSERT_GE(fd, 0);
                    NimbErr err = kNoErr;
                    {
                        QVTiffAppendWriter save;
                        ASSERT_EQ(save.Begin(fd), kNoErr);
                        save.SetPath(path);
                        save.SetRawFile(raw);
                        ApplyEdit(save.GetHeader(), kEdit);
                        QVFileLayerScope scope(&layer);
                        err = save.CommitAppend();
                        EXPECT_EQ(save.GetRollbackError(), kNoErr);
                    }
                    ::close(fd);
                    EXPECT_EQ(err, kErrFileBusy);
                    const Bytes now = QVTestDir::ReadBytes(path);
                    EXPECT_FALSE(Shows(now, kEdit));
                    if (writer == Writer::kAppend && when == When::kBeforeTail) {
                        // Their bytes end the file again: nothing of ours follows.
                        Bytes both = original;
                        both.insert(both.end(), theirs.begin(), theirs.end());
                        EXPECT_EQ(now, both);
                    } else if (writer == Writer::kAppend) {
                        // Our unused tail stays between the old file and their bytes.
                        ASSERT_GT(now.size(), original.size() + theirs.size());
                        EXPECT_TRUE(std::equal(original.begin(), original.end(), now.begin()));
                        EXPECT_TRUE(std::equal(theirs.rbegin(), theirs.rend(), now.rbegin()));
                    } else {
                        EXPECT_EQ(now, theirs);
                    }
                }
            }
        }
    }
}

// In a batch that holds another file's new copy for its group, the disk is
// full before our whole tail is in: the tail goes on once the group is
// committed and the replaced original closed, and the file comes out as a
// save on a disk with room writes it.
TEST(TiffAppendWriterTest, AFullDiskInABatchIsMetOnceMoreAfterItsHeldCopiesAreGone) {
    QVTestDir dir;
    const Bytes original = PlainTiff(false, false);
    const QString alone = dir.Write(QStringLiteral("alone.tif"), original);
    ASSERT_EQ(Save(alone, kEdit, Route::kAppend), kNoErr);
    const Bytes expected = QVTestDir::ReadBytes(alone);
    const int64_t tail = int64_t(expected.size() - original.size());
    ASSERT_GT(tail, 1);

    const Bytes copyOld(20000, 0x11);
    const Bytes copyNew(20000, 0x22);
    const QString other = dir.Write(QStringLiteral("other.jpg"), copyOld);
    const QString path = dir.Write(QStringLiteral("batch.tif"), original);
    // Room for the held copy and half of our tail.
    QVSmallDiskLayer layer(int64_t(copyNew.size()) + tail / 2);
    const QVFileLayerScope scope(&layer);
    QVSaveBatch batch;
    NimbErr held = kErrParam;
    {
        const QVSaveBatch::GroupScope group(batch);
        QVSaveBatch::CommitMayWait mayWait;
        QVSafeRewrite rewrite;
        ASSERT_EQ(rewrite.Begin(other, "QVTempJPG"), kNoErr);
        ASSERT_EQ(rewrite.Write(copyNew), kNoErr);
        ASSERT_EQ(rewrite.Commit(), kNoErr);
        ASSERT_TRUE(mayWait.IsHeld());
        mayWait.Then([&held](NimbErr err, const QVFileIdentity&) { held = err; });
    }
    EXPECT_EQ(Save(path, kEdit, Route::kAppend), kNoErr);
    EXPECT_EQ(held, kNoErr) << "committed to make room";
    EXPECT_EQ(batch.Finish(), kNoErr);
    EXPECT_EQ(QVTestDir::ReadBytes(path), expected);
    EXPECT_EQ(QVTestDir::ReadBytes(other), copyNew);
}

TEST(TiffAppendWriterTest, TwoSavesGrowByAboutTwiceTheMetadata) {
    QVTestDir dir;
    const Bytes original = PlainTiff(false, false);
    const QString path = dir.Write(QStringLiteral("twice.tif"), original);
    ASSERT_EQ(Save(path, kEdit), kNoErr);
    const Edit second{"Second caption", "Second title", "2025:01:01 00:00:00"};
    ASSERT_EQ(Save(path, second), kNoErr);
    const Bytes saved = QVTestDir::ReadBytes(path);
    EXPECT_TRUE(Shows(saved, second));
    EXPECT_LE(saved.size() - original.size(), 2 * MainBytes(saved) + 16);
}

TEST(TiffAppendWriterTest, DeadBytesOverTheThresholdAreCompactedAway) {
    QVTestDir dir;
    struct Case {
        const char* name;
        bool raw;
    };
    for (const Case& tc : {Case{"plain", false}, Case{"raw-like", true}}) {
        SCOPED_TRACE(tc.name);
        const Bytes original = tc.raw ? RawLikeTiff(false) : PlainTiff(false, false);
        const QString path = dir.Write(QStringLiteral("dead.tif"), original);
        // A large XMP packet replaced twice leaves more than 1 MiB behind.
        const size_t padding = 1200 * 1024;
        Route chosen = Route::kCopy;
        for (const char* title : {"One", "Two"}) {
            ASSERT_EQ(Save(path, {"c", title, "2024:05:06 07:08:09", padding}, std::nullopt, tc.raw,
                           &chosen),
                      kNoErr);
            EXPECT_EQ(chosen, Route::kAppend);
        }
        const Bytes grown = QVTestDir::ReadBytes(path);
        EXPECT_GT(LayoutOf(grown).CountUnusedBytes(grown.size()), 1u << 20);

        const Edit last{"c", "Three", "2024:05:06 07:08:09", padding};
        ASSERT_EQ(Save(path, last, std::nullopt, tc.raw, &chosen), kNoErr);
        EXPECT_EQ(chosen, Route::kCompact);
        const Bytes compacted = QVTestDir::ReadBytes(path);
        EXPECT_TRUE(Shows(compacted, last));
        EXPECT_EQ(ImageBytes(compacted), ImageBytes(original));
        EXPECT_LT(compacted.size(), original.size() + 2 * padding);
        const QVTiffLayout layout = LayoutOf(compacted);
        // Only what the file had before the first save, and for a camera file
        // the zeros that raw readers read past the last value, stay unused.
        EXPECT_EQ(layout.CountUnusedBytesFrom(original.size(), compacted.size()),
                  tc.raw ? QVTiffAppendWriter::kRawReaderSlack : 0u);
        if (tc.raw) {
            EXPECT_TRUE(std::equal(original.begin() + 8, original.end(), compacted.begin() + 8));
        } else {
            // The old places of a plain TIFF's replaced values hold zeros.
            const Bytes old = Text("Old caption");
            EXPECT_EQ(std::search(compacted.begin(), compacted.end(), old.begin(), old.end()),
                      compacted.end());
        }
    }
}

namespace {
constexpr uint16_t kKodakPrivateIfd = 33424;
constexpr size_t kBlockSize = 2u << 20;
constexpr uint32_t kPointerPlaceholder = 0xA5A5A5A5;

// What another program put into a file beside the structure we walk.
enum class Foreign { kPointerTag, kRawCameraMarker, kUnnamedTail };

struct WithBlock {
    Bytes file;
    uint64_t blockAt = 0;
    Bytes block;
};

// A plain TIFF with 2 MiB of another program's bytes (no zeros) at its end:
// named by a private pointer tag, by nothing in a file with the raw-camera
// marker at byte 64, or by nothing at all.
WithBlock PlainTiffWithBlock(Foreign foreign) {
    QVTiffBuilder b(false);
    if (foreign == Foreign::kRawCameraMarker) b.AddRawCameraMarker();
    const int ifd0 = b.AddDirectory();
    const int exif = b.AddDirectory();
    b.GrayStrips(ifd0, 40, 20, 7);
    b.Bytes(ifd0, QVTiffTag::kXmp, kTiffByte, Xmp("Old title"));
    b.Bytes(ifd0, QVTiffTag::kIptc, kTiffUndefined, Iim("Old caption"));
    b.Pointer(ifd0, QVTiffTag::kExifIfd, exif);
    if (foreign == Foreign::kPointerTag) b.Longs(ifd0, kKodakPrivateIfd, {kPointerPlaceholder});
    b.Ascii(exif, kDateTimeOriginal, "2020:01:02 03:04:05");
    WithBlock out;
    out.file = b.Build();
    out.block.resize(kBlockSize);
    for (size_t i = 0; i < out.block.size(); ++i) out.block[i] = uint8_t(i * 31 + 7) | 1;
    out.blockAt = QVTiffBuilder::AppendBlock(
        out.file, out.block, foreign == Foreign::kPointerTag ? kPointerPlaceholder : 0);
    return out;
}

// One save by the route the writer chooses when the whole rewrite is asked or not.
NimbErr SaveAsked(const QString& path, const Edit& edit, bool wholeAsked, Route& outChosen) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return kErrFileNotFound;
    NimbErr err = kNoErr;
    {
        QVTiffAppendWriter writer;
        err = writer.Begin(fd);
        if (err == kNoErr) {
            outChosen = writer.ChooseRoute(wholeAsked);
            ApplyEdit(writer.GetHeader(), edit);
            err = outChosen == Route::kAppend ? writer.CommitAppend()
                                              : writer.CommitThroughCopy(path, outChosen);
        }
    }
    ::close(fd);
    return err;
}
}  // namespace

// IFD0's next directory (no entries) lies inside the record of its SubIFD,
// which holds a JPEG length twice and no offset. The layout walk meets the
// empty directory first and passes the SubIFD over, so its bytes looked
// unused: a whole rewrite read the SubIFD afresh and wrote one length without
// an offset (a file our own check refuses), and saves of the file taken for
// raw laid new values over it. Such a file keeps every byte in place.
TEST(TiffAppendWriterTest, OverlappingDirectoriesKeepEveryByteInPlace) {
    QVTestDir dir;
    const Bytes original =
        QVTestDir::ReadBytes(QString::fromUtf8(qgetenv("QV_SOURCE_DIR")) +
                             "/formats/tests/data/subifd-overlaps-next-directory.tif");
    ASSERT_EQ(original.size(), 190u);
    for (bool raw : {false, true}) {
        for (bool wholeAsked : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "raw " << raw << ", whole " << wholeAsked);
            const QString path = dir.Write(QStringLiteral("overlap.tif"), original);
            for (const char* caption : {"first caption", "second, longer caption"}) {
                const Edit edit{caption, "title", "2024:05:06 07:08:09"};
                const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
                ASSERT_GE(fd, 0);
                {
                    QVTiffAppendWriter writer;
                    ASSERT_EQ(writer.Begin(fd), kNoErr);
                    writer.SetRawFile(raw);
                    const Route chosen = writer.ChooseRoute(wholeAsked);
                    EXPECT_EQ(chosen, Route::kAppend);
                    ApplyEdit(writer.GetHeader(), edit);
                    EXPECT_EQ(chosen == Route::kAppend ? writer.CommitAppend()
                                                       : writer.CommitThroughCopy(path, chosen),
                              kNoErr);
                }
                ::close(fd);
                const Bytes saved = QVTestDir::ReadBytes(path);
                EXPECT_TRUE(Shows(saved, edit));
                EXPECT_EQ(ImageBytes(saved), ImageBytes(original));
                ASSERT_GE(saved.size(), original.size());
                EXPECT_TRUE(std::equal(original.begin() + 8, original.end(), saved.begin() + 8));
            }
        }
    }
}

namespace {
// A gray TIFF whose SubIFD lies inside IFD0's record: the upper half of
// NewSubfileType's count (1) reads as a directory of no entries whose next
// directory is NewSubfileType's value, the directory `tail` starts at the
// file's end. A walk from IFD0 passes the SubIFD over for overlapping IFD0;
// once a save moved IFD0, its old bytes are the SubIFD's alone and the
// directory behind it is walked.
Bytes SubIfdInsideIfd0(const Bytes& tail) {
    QVTiffBuilder b(false);
    const int ifd0 = b.AddDirectory();
    b.GrayStrips(ifd0, 16, 8, 8);
    b.Longs(ifd0, 254, {0});
    b.Longs(ifd0, QVTiffTag::kSubIfds, {0});
    Bytes file = b.Build();
    if (file.size() % 2) file.push_back(0);
    const auto put32 = [&file](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) file[at + i] = uint8_t(v >> (8 * i));
    };
    // IFD0 at 8; NewSubfileType is its first entry, SubIFDs its last.
    const size_t count = size_t(file[8]) | size_t(file[9]) << 8;
    const size_t first = 10;
    const size_t last = first + 12 * (count - 1);
    EXPECT_EQ(file[first], 254);
    EXPECT_EQ(file[last], QVTiffTag::kSubIfds & 0xFF);
    put32(first + 8, uint32_t(file.size()));
    put32(last + 8, uint32_t(first + 6));
    file.insert(file.end(), tail.begin(), tail.end());
    return file;
}

// A directory record of `count` entries, of which `entries` (tag, type,
// count, value) are given, and the next-directory offset 0 when asked.
Bytes DirectoryTail(uint16_t count, std::vector<std::array<uint32_t, 4>> entries, bool next) {
    Bytes out;
    QVByteWriter w(out);
    w.PutU16(count, false);
    for (const auto& [tag, type, n, value] : entries) {
        w.PutU16(uint16_t(tag), false);
        w.PutU16(uint16_t(type), false);
        w.PutU32(n, false);
        w.PutU32(value, false);
    }
    if (next) w.PutU32(0, false);
    return out;
}
}  // namespace

// The directory behind a SubIFD that the walk passes over for overlapping
// IFD0 is taken as it will be read once the save moved IFD0: a record or a
// value of it that ran past the old end would take the bytes the save
// appends, so the save is refused with nothing written (it used to append,
// and the next save refused the file it had written); a sound one is kept,
// and the file takes save after save.
TEST(TiffAppendWriterTest, DirectoryPassedOverForOverlappingIsTakenAsItWillBeRead) {
    QVTestDir dir;
    using Problem = QVTiffLayout::Problem;
    // Where the tail starts in every file below.
    const uint32_t at = uint32_t(SubIfdInsideIfd0({}).size());
    struct Case {
        const char* name;
        Bytes file;
        Problem problem;
    };
    // Software (text behind the record) and Artist (in the record): exiftool
    // takes a directory chained behind a SubIFD of two entries or more.
    const Bytes text = Text("Quorvel");
    Bytes sound = DirectoryTail(
        2, {{QVTiffTag::kSoftware, kTiffAscii, 8, at + 30}, {315, kTiffAscii, 4, 0x006E6E41}},
        true);
    sound.insert(sound.end(), text.begin(), text.end());
    sound.push_back(0);
    // The same with a value of 100 bytes, of which the file holds 7.
    Bytes valueRunsOn = DirectoryTail(1, {{QVTiffTag::kSoftware, kTiffAscii, 100, at + 18}}, true);
    valueRunsOn.insert(valueRunsOn.end(), text.begin(), text.end());
    const Case cases[] = {
        {"record of 16 entries, one in the file",
         SubIfdInsideIfd0(
             DirectoryTail(16, {{QVTiffTag::kSoftware, kTiffAscii, 100, 0x7FFFFFF0}}, false)),
         Problem::kDirectoryPastEnd},
        {"value of 100 bytes, 7 in the file", SubIfdInsideIfd0(valueRunsOn),
         Problem::kValuePastEnd},
        {"sound directory", SubIfdInsideIfd0(sound), Problem::kNone},
    };
    for (const Case& tc : cases) {
        for (bool wholeAsked : {false, true}) {
            SCOPED_TRACE(::testing::Message() << tc.name << ", whole " << wholeAsked);
            const QString path = dir.Write(QStringLiteral("passed-over.tif"), tc.file);
            for (const char* caption : {"first caption", "second, longer caption"}) {
                SCOPED_TRACE(caption);
                const Bytes before = QVTestDir::ReadBytes(path);
                const Edit edit{caption, "title", "2024:05:06 07:08:09"};
                const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
                ASSERT_GE(fd, 0);
                NimbErr err = kNoErr;
                Problem problem = Problem::kNone;
                Route chosen = Route::kAppend;
                {
                    QVTiffAppendWriter writer;
                    err = writer.Begin(fd);
                    if (err == kNoErr) {
                        chosen = writer.ChooseRoute(wholeAsked);
                        ApplyEdit(writer.GetHeader(), edit);
                        err = chosen == Route::kAppend ? writer.CommitAppend()
                                                       : writer.CommitThroughCopy(path, chosen);
                    }
                    problem = writer.GetProblem();
                }
                ::close(fd);
                EXPECT_EQ(problem, tc.problem);
                if (tc.problem != Problem::kNone) {
                    EXPECT_EQ(err, kErrCorrupt);
                    EXPECT_EQ(QVTestDir::ReadBytes(path), before);
                    break;
                }
                ASSERT_EQ(err, kNoErr);
                const Bytes saved = QVTestDir::ReadBytes(path);
                EXPECT_TRUE(Shows(saved, edit));
                EXPECT_EQ(ImageBytes(saved), ImageBytes(tc.file));
                // An append keeps every byte of the file: the SubIFD and its
                // directory too. (Once IFD0 moved, nothing overlaps: the file
                // is a plain TIFF that a whole rewrite asked for writes anew.)
                if (chosen == Route::kAppend) {
                    EXPECT_TRUE(std::equal(tc.file.begin() + 8, tc.file.end(), saved.begin() + 8));
                }
            }
            if (tc.problem == Problem::kNone && QVTestDir::HasTool("exiftool")) {
                const QString out =
                    RunTool(QStringLiteral("exiftool"),
                            {QStringLiteral("-a"), QStringLiteral("-Software"),
                             QStringLiteral("-Artist"), QStringLiteral("-Caption-Abstract"), path});
                EXPECT_TRUE(out.contains(QStringLiteral("Ann"))) << out.toStdString();
                EXPECT_TRUE(out.contains(QStringLiteral("Quorvel"))) << out.toStdString();
                EXPECT_TRUE(out.contains(QStringLiteral("second, longer caption")))
                    << out.toStdString();
            }
            if (tc.problem == Problem::kNone && QVTestDir::HasTool("tiffinfo")) {
                const QString out = RunTool(QStringLiteral("tiffinfo"), {path});
                EXPECT_FALSE(out.contains(QStringLiteral("Error"))) << out.toStdString();
            }
        }
    }
}

// Bytes another program keeps beside the structure stay byte for byte where
// they were: a file that may name them (a private pointer tag, the raw-camera
// marker) is never compacted, rewritten or zeroed, and in a plain TIFF only
// what our own saves left behind another program's unused bytes is ours to drop.
TEST(TiffAppendWriterTest, AnotherProgramsBytesStayWhereTheyAre) {
    QVTestDir dir;
    struct Case {
        const char* name;
        Foreign foreign;
        bool wholeAsked;
    };
    const Case cases[] = {
        {"block named by tag 33424", Foreign::kPointerTag, false},
        {"block named by tag 33424, whole rewrite asked", Foreign::kPointerTag, true},
        {"raw-camera marker", Foreign::kRawCameraMarker, false},
        {"raw-camera marker, whole rewrite asked", Foreign::kRawCameraMarker, true},
        {"unnamed tail of another program", Foreign::kUnnamedTail, false},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const WithBlock original = PlainTiffWithBlock(tc.foreign);
        const QString path = dir.Write(QStringLiteral("foreign.tif"), original.file);
        const QStringList warningsBefore =
            QVTestDir::HasTool("exiftool") ? ValidateWarnings(path) : QStringList();
        // Packets big enough that what our saves leave behind passes 1 MiB.
        for (int save = 0; save < 5; ++save) {
            SCOPED_TRACE(save);
            const Edit edit{"Caption " + std::to_string(save), "Title " + std::to_string(save),
                            "2024:05:06 07:08:0" + std::to_string(save), size_t(600 + save) * 1024};
            Route chosen = Route::kAppend;
            ASSERT_EQ(SaveAsked(path, edit, tc.wholeAsked, chosen), kNoErr);
            if (tc.foreign != Foreign::kUnnamedTail) {
                EXPECT_EQ(chosen, Route::kAppend);
            }
            const Bytes saved = QVTestDir::ReadBytes(path);
            EXPECT_TRUE(Shows(saved, edit));
            EXPECT_EQ(ImageBytes(saved), ImageBytes(original.file));
            ASSERT_GE(saved.size(), original.blockAt + kBlockSize);
            EXPECT_TRUE(std::equal(original.block.begin(), original.block.end(),
                                   saved.begin() + ptrdiff_t(original.blockAt)));
            if (tc.foreign == Foreign::kPointerTag) {
                NimbPtr<QVTiffHeader> header = QVTiffHeader::Open(path, false);
                uint32_t named = 0;
                ASSERT_TRUE(header && header->GetIfd0() &&
                            header->GetIfd0()->GetEntryNumber(kKodakPrivateIfd, named));
                EXPECT_EQ(named, original.blockAt);
            }
            if (tc.foreign == Foreign::kRawCameraMarker) {
                EXPECT_TRUE(std::equal(original.file.begin() + 8, original.file.begin() + 128,
                                       saved.begin() + 8));
            }
        }
        if (QVTestDir::HasTool("exiftool")) {
            for (const QString& warning : ValidateWarnings(path))
                EXPECT_TRUE(warningsBefore.contains(warning)) << warning.toStdString();
        }
        if (QVTestDir::HasTool("tiffinfo")) {
            const QString out = RunTool(QStringLiteral("tiffinfo"), {path});
            EXPECT_FALSE(out.contains(QStringLiteral("Error"))) << out.toStdString();
        }
    }
}

// A plain TIFF saved again and again lays each save's values and directories
// into the zeroed places the save before the last one left: after the second
// save the file grows no more, and every save reads back whole.
TEST(TiffAppendWriterTest, RepeatedSavesReuseTheirOwnOldPlaces) {
    QVTestDir dir;
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "MM" : "II");
        const Bytes original = PlainTiff(big, false);
        const QString path = dir.Write(QStringLiteral("again.tif"), original);
        const QStringList warningsBefore =
            QVTestDir::HasTool("exiftool") ? ValidateWarnings(path) : QStringList();
        std::vector<size_t> sizes;
        for (int save = 0; save < 8; ++save) {
            SCOPED_TRACE(save);
            const Edit edit{"Caption number " + std::to_string(save),
                            "Title number " + std::to_string(save),
                            "2024:05:06 07:08:0" + std::to_string(save)};
            ASSERT_EQ(Save(path, edit), kNoErr);
            const Bytes saved = QVTestDir::ReadBytes(path);
            EXPECT_TRUE(Shows(saved, edit));
            EXPECT_EQ(ImageBytes(saved), ImageBytes(original));
            sizes.push_back(saved.size());
        }
        EXPECT_GT(sizes[1], sizes[0]);
        EXPECT_EQ(sizes.back(), sizes[1]);
        if (QVTestDir::HasTool("tiffinfo")) {
            const QString out = RunTool(QStringLiteral("tiffinfo"), {path});
            EXPECT_FALSE(out.contains(QStringLiteral("Error"))) << out.toStdString();
        }
        if (QVTestDir::HasTool("exiftool")) {
            EXPECT_EQ(ValidateWarnings(path), warningsBefore);
        }
    }
}

TEST(TiffAppendWriterTest, RefusesLayoutsItCannotAppendTo) {
    QVTestDir dir;
    using Problem = QVTiffLayout::Problem;
    struct Case {
        const char* name;
        Bytes bytes;
        NimbErr err;
        Problem problem;
    };
    Bytes stripPastEnd = PlainTiff(false, false);
    stripPastEnd.resize(stripPastEnd.size() - 10);
    Bytes tilePastEnd = PlainTiff(true, true);
    tilePastEnd.resize(tilePastEnd.size() - 1);
    // A description whose count claims far more bytes than the file holds.
    Bytes valuePastEnd = PlainTiff(false, false);
    {
        const size_t count = size_t(valuePastEnd[8]) | size_t(valuePastEnd[9]) << 8;
        for (size_t i = 0; i < count; ++i) {
            uint8_t* record = valuePastEnd.data() + 10 + 12 * i;
            if (record[0] == 270 % 256 && record[1] == 270 / 256) record[6] = 0x10;
        }
    }
    Bytes bigTiff = {'I', 'I', 43, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Bytes notTiff(64, 'x');
    const Case cases[] = {
        {"strip past the end", stripPastEnd, kErrCorrupt, Problem::kImageDataPastEnd},
        {"tile past the end", tilePastEnd, kErrCorrupt, Problem::kImageDataPastEnd},
        {"value past the end", valuePastEnd, kErrCorrupt, Problem::kValuePastEnd},
        {"BigTIFF", bigTiff, kErrUnsupported, Problem::kBigTiff},
        {"not a TIFF", notTiff, kErrUnsupported, Problem::kNotTiff},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const QString path = dir.Write(QStringLiteral("refused.tif"), tc.bytes);
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR);
        ASSERT_GE(fd, 0);
        QVTiffAppendWriter writer;
        EXPECT_EQ(writer.Begin(fd), tc.err);
        EXPECT_EQ(writer.GetProblem(), tc.problem);
        EXPECT_STRNE(writer.GetProblemText(), "");
        EXPECT_NE(writer.CommitAppend(), kNoErr);
        ::close(fd);
        EXPECT_EQ(QVTestDir::ReadBytes(path), tc.bytes);
    }
}

// Files that read, but that a save would change beyond what it writes: IFD0
// names a next directory at 2048 in a file of 130 bytes (readers drop it,
// but once a save grew the file over it, its own bytes would read as a
// directory of the file); a thumbnail's length is kept in bytes 4-7, the
// first-directory offset that every save rewrites; IFD1 names IFD0 as its
// next directory (IFD0 moves, and the old place would come back to life); the
// strip offset is a DOUBLE (an append kept it, a whole rewrite could not
// place the strip).
TEST(TiffAppendWriterTest, RefusesFilesASaveWouldChangeElsewhere) {
    QVTestDir dir;
    using Problem = QVTiffLayout::Problem;
    const std::pair<const char*, Problem> cases[] = {
        {"next-directory-past-end.tif", Problem::kPointerPastEnd},
        {"thumbnail-length-in-header.tif", Problem::kInHeader},
        {"chain-loops-to-first-directory.tif", Problem::kDirectoryNamedTwice},
        {"strip-offsets-of-doubles.tif", Problem::kImageDataUnnamed},
    };
    for (const auto& [fixture, problem] : cases) {
        SCOPED_TRACE(fixture);
        const Bytes original = QVTestDir::ReadBytes(QString::fromUtf8(qgetenv("QV_SOURCE_DIR")) +
                                                    "/formats/tests/data/" + fixture);
        ASSERT_FALSE(original.empty());
        const QString path = dir.Write(QStringLiteral("refused.tif"), original);
        for (bool raw : {false, true}) {
            const Edit edit{"caption", "title", "2024:05:06 07:08:09", 2000};
            EXPECT_EQ(Save(path, edit, std::nullopt, raw), kErrCorrupt);
            EXPECT_EQ(QVTestDir::ReadBytes(path), original);
        }
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR);
        ASSERT_GE(fd, 0);
        QVTiffAppendWriter writer;
        EXPECT_EQ(writer.Begin(fd), kErrCorrupt);
        EXPECT_EQ(writer.GetProblem(), problem);
        ::close(fd);
    }
}

// IFD0 holds a SubIFDs entry of no values: the walk of the save read none
// into no buffer, which the sanitizers stop.
TEST(TiffAppendWriterTest, SavesAPointerTagWithoutValues) {
    QVTestDir dir;
    const Bytes original = QVTestDir::ReadBytes(QString::fromUtf8(qgetenv("QV_SOURCE_DIR")) +
                                                "/formats/tests/data/subifds-without-values.tif");
    ASSERT_FALSE(original.empty());
    const QString path = dir.Write(QStringLiteral("empty-subifds.tif"), original);
    for (const char* caption : {"first caption", "second, longer caption"}) {
        const Edit edit{caption, "title", "2024:05:06 07:08:09"};
        ASSERT_EQ(Save(path, edit, std::nullopt, true), kNoErr);
        EXPECT_TRUE(Shows(QVTestDir::ReadBytes(path), edit));
    }
    EXPECT_EQ(ImageBytes(QVTestDir::ReadBytes(path)), ImageBytes(original));
}

// A SubIFD (which no save moves) names a next directory at 400 in a file of
// 148 bytes: a save that would grow the file over it is refused, or its
// bytes would read as that directory; one that stays short of it saves.
TEST(TiffAppendWriterTest, RefusesToGrowOverAPointerPastTheEnd) {
    QVTestDir dir;
    const Bytes original = QVTestDir::ReadBytes(QString::fromUtf8(qgetenv("QV_SOURCE_DIR")) +
                                                "/formats/tests/data/subifd-next-past-end.tif");
    ASSERT_EQ(original.size(), 148u);
    const QString path = dir.Write(QStringLiteral("subifd.tif"), original);
    const Edit edit{"caption", "title", "2024:05:06 07:08:09"};
    EXPECT_EQ(Save(path, edit), kErrCorrupt);
    EXPECT_EQ(QVTestDir::ReadBytes(path), original);
    // The same file with that offset far away.
    Bytes far = original;
    far[far.size() - 9] = 0x7F;  // the high byte of the SubIFD's next offset
    const QString farPath = dir.Write(QStringLiteral("far.tif"), far);
    ASSERT_EQ(Save(farPath, edit), kNoErr);
    EXPECT_TRUE(Shows(QVTestDir::ReadBytes(farPath), edit));
    ASSERT_EQ(Save(farPath, edit, Route::kRewrite), kNoErr);
    EXPECT_TRUE(Shows(QVTestDir::ReadBytes(farPath), edit));
    // The whole rewrite walks the file as the edit left it: a next offset
    // at the file's end, or where the edit's Exif directory lands behind its
    // date, read the edit's bytes as the SubIFD's next directory (the Exif
    // directory was dropped from IFD0, and the save wrote a file without
    // the new date). It is refused too, with nothing written.
    for (const uint32_t next : {uint32_t(original.size()), uint32_t(original.size()) + 20}) {
        SCOPED_TRACE(next);
        Bytes near = original;
        for (int i = 0; i < 4; ++i) near[near.size() - 12 + i] = uint8_t(next >> (8 * i));
        const QString nearPath = dir.Write(QStringLiteral("near.tif"), near);
        for (const std::optional<Route> route :
             {std::optional<Route>(), std::optional(Route::kRewrite)}) {
            EXPECT_EQ(Save(nearPath, edit, route), kErrCorrupt);
            EXPECT_EQ(QVTestDir::ReadBytes(nearPath), near);
        }
    }
}

TEST(TiffAppendWriterTest, RefusesToPassTheOffsetLimit) {
    QVTestDir dir;
    struct Case {
        const char* name;
        off_t length;  // the file made this long with a hole behind the structure
        bool beginFails;
    };
    const Case cases[] = {
        {"append would pass 4 GiB", off_t(UINT32_MAX) - 200, false},
        {"file already past 4 GiB", off_t(UINT32_MAX) + 4096, true},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const QString path = dir.Write(QStringLiteral("huge.tif"), PlainTiff(false, false));
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, tc.length), 0);
        {
            QVTiffAppendWriter writer;
            if (tc.beginFails) {
                EXPECT_EQ(writer.Begin(fd), kErrTooLarge);
                EXPECT_EQ(writer.GetProblem(), QVTiffLayout::Problem::kBeyondOffsetLimit);
            } else {
                ASSERT_EQ(writer.Begin(fd), kNoErr);
                ApplyEdit(writer.GetHeader(), kEdit);
                EXPECT_EQ(writer.CommitAppend(), kErrTooLarge);
            }
        }
        struct stat st {};
        ASSERT_EQ(::fstat(fd, &st), 0);
        EXPECT_EQ(st.st_size, tc.length);
        ::close(fd);
        ASSERT_TRUE(QFile::remove(path));
    }
}

TEST(TiffAppendWriterTest, HardLinkedFileKeepsTheOldVersionUnderItsOtherName) {
    QVTestDir dir;
    const Bytes original = PlainTiff(true, false);
    const QString path = dir.Write(QStringLiteral("linked.tif"), original);
    const QString other = dir.File(QStringLiteral("snapshot.tif"));
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
    Route chosen = Route::kAppend;
    ASSERT_EQ(Save(path, kEdit, std::nullopt, false, &chosen), kNoErr);
    EXPECT_EQ(chosen, Route::kCopy);
    EXPECT_TRUE(Shows(QVTestDir::ReadBytes(path), kEdit));
    EXPECT_EQ(QVTestDir::ReadBytes(other), original);
}

// A directory naming its strips twice: the walk takes the first entry, as
// readers do, so the blocks of the second look unused. Every route keeps them
// where they are; a whole rewrite used to copy only the first entry's strips
// and leave the second naming other bytes of the new file.
TEST(TiffAppendWriterTest, StripsNamedTwiceKeepEveryBlockInPlace) {
    QVTestDir dir;
    constexpr uint32_t kPlaceholder = 0x5A5A5A5A;
    QVTiffBuilder b(false);
    const int ifd0 = b.AddDirectory();
    b.GrayStrips(ifd0, 8, 4, 4);
    b.Longs(ifd0, QVTiffTag::kStripOffsets, {kPlaceholder});
    b.Longs(ifd0, QVTiffTag::kStripByteCounts, {32});
    Bytes original = b.Build();
    const Bytes block(32, 0xC3);
    const uint32_t blockAt = QVTiffBuilder::AppendBlock(original, block, kPlaceholder);
    for (const bool wholeAsked : {false, true}) {
        SCOPED_TRACE(wholeAsked);
        const QString path = dir.Write(QStringLiteral("strips-twice.tif"), original);
        Route chosen = Route::kAppend;
        ASSERT_EQ(SaveAsked(path, kEdit, wholeAsked, chosen), kNoErr);
        EXPECT_NE(chosen, Route::kRewrite);
        const Bytes saved = QVTestDir::ReadBytes(path);
        EXPECT_TRUE(Shows(saved, kEdit));
        ASSERT_GE(saved.size(), blockAt + block.size());
        EXPECT_TRUE(std::equal(block.begin(), block.end(), saved.begin() + blockAt));
    }
}

TEST(TiffAppendWriterTest, RealCr2KeepsItsRawDataAndStaysReadable) {
    if (!QFile::exists(kRealCr2)) GTEST_SKIP() << "rawtran-doc not installed";
    QVTestDir dir;
    const Bytes original = QVTestDir::ReadBytes(QString::fromLatin1(kRealCr2));
    const QString path = dir.Write(QStringLiteral("IMG.CR2"), original);
    const QStringList warningsBefore =
        QVTestDir::HasTool("exiftool") ? ValidateWarnings(path) : QStringList();
    ASSERT_EQ(Save(path, kEdit, std::nullopt, true), kNoErr);
    const Bytes saved = QVTestDir::ReadBytes(path);
    EXPECT_TRUE(Shows(saved, kEdit));
    // Everything behind the header pointer is the camera's, byte for byte:
    // the raw data, the maker note, the CR2 header's raw-directory offset.
    EXPECT_TRUE(std::equal(original.begin(), original.begin() + 4, saved.begin()));
    EXPECT_TRUE(std::equal(original.begin() + 8, original.end(), saved.begin() + 8));
    EXPECT_LT(saved.size() - original.size(), 64u * 1024);
    if (QVTestDir::HasTool("dcraw")) {
        const QString out =
            RunTool(QStringLiteral("dcraw"), {QStringLiteral("-i"), QStringLiteral("-v"), path});
        EXPECT_TRUE(out.contains(QStringLiteral("Canon"))) << out.toStdString();
        EXPECT_EQ(out, RunTool(QStringLiteral("dcraw"), {QStringLiteral("-i"), QStringLiteral("-v"),
                                                         QString::fromLatin1(kRealCr2)})
                           .replace(QString::fromLatin1(kRealCr2), path));
    }
    if (QVTestDir::HasTool("exiftool")) {
        const QString out =
            RunTool(QStringLiteral("exiftool"),
                    {QStringLiteral("-IPTC:Caption-Abstract"), QStringLiteral("-XMP:Title"), path});
        EXPECT_TRUE(out.contains(QStringLiteral("New caption"))) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("New title"))) << out.toStdString();
        for (const QString& warning : ValidateWarnings(path))
            EXPECT_TRUE(warningsBefore.contains(warning)) << warning.toStdString();
    }
}

// Saves of files whose directories would keep a walk busy for minutes: each
// save parses each record at most once per walk (the layout of the file, the
// full rewrite), never once per pointer, or the file is refused unwritten with
// the cap it passed.
TEST(TiffAppendWriterTest, HostileDirectoriesAreRefusedOrSavedWithBoundedWork) {
    QVTestDir dir;
    using Problem = QVTiffLayout::Problem;
    constexpr uint64_t kIfd0Work = 64;  // IFD0, its edits and the new Exif directory
    struct Case {
        const char* name;
        Bytes bytes;
        Route route;
        NimbErr err;
        Problem problem;
        uint64_t maxParsed;
    };
    const uint32_t apart = 12 * 4000 + 6 + 2;
    const Case cases[] = {
        {"64 overlapping directories of 8,192 entries",
         QVTiffBuilder::ManySubDirectories(64, 8192, 12), Route::kAppend, kErrTooComplex,
         Problem::kDirectoryTooLarge, kIfd0Work},
        {"64 overlapping directories of 4,000 entries, appended",
         QVTiffBuilder::ManySubDirectories(64, 4000, 12), Route::kAppend, kNoErr, Problem::kNone,
         4000 + kIfd0Work},
        {"64 overlapping directories of 4,000 entries, rewritten whole",
         QVTiffBuilder::ManySubDirectories(64, 4000, 12), Route::kRewrite, kNoErr, Problem::kNone,
         2 * 4000 + kIfd0Work},
        {"17 directories of 4,000 entries apart",
         QVTiffBuilder::ManySubDirectories(17, 4000, apart), Route::kAppend, kErrTooComplex,
         Problem::kTooManyEntries, QVTiffScanBudget::kMaxEntries + kIfd0Work},
        {"4,000 entries sharing one 64 KiB value, appended",
         QVTiffBuilder::ManySubDirectories(1, 4000, apart, 65536), Route::kAppend, kNoErr,
         Problem::kNone, 4000 + kIfd0Work},
        {"4,000 entries sharing one 64 KiB value, rewritten whole",
         QVTiffBuilder::ManySubDirectories(1, 4000, apart, 65536), Route::kRewrite, kErrTooComplex,
         Problem::kTooMuchValueData, 2 * 4000 + kIfd0Work},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const QString path = dir.Write(QStringLiteral("hostile.tif"), tc.bytes);
        NimbErr err = kNoErr;
        Problem problem = Problem::kNone;
        const uint64_t parsed = EntriesParsedBy([&] {
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            QVTiffAppendWriter writer;
            err = writer.Begin(fd);
            if (err == kNoErr) {
                ApplyEdit(writer.GetHeader(), kEdit);
                err = tc.route == Route::kAppend ? writer.CommitAppend()
                                                 : writer.CommitThroughCopy(path, tc.route);
            }
            problem = writer.GetProblem();
            if (err != kNoErr) {
                EXPECT_STRNE(writer.GetProblemText(), "");
            }
            ::close(fd);
        });
        EXPECT_EQ(err, tc.err);
        EXPECT_EQ(problem, tc.problem);
        EXPECT_LE(parsed, tc.maxParsed);
        const Bytes now = QVTestDir::ReadBytes(path);
        if (tc.err == kNoErr) {
            EXPECT_TRUE(Shows(now, kEdit));
        } else {
            EXPECT_EQ(now, tc.bytes);
        }
    }
}

// The copy-and-update save of a file with a maker note finds the live bytes
// anew before it zeroes old values: that walk has the same caps.
TEST(TiffAppendWriterTest, CopyAndUpdateWalksHostileDirectoriesOnce) {
    QVTestDir dir;
    struct Case {
        const char* name;
        uint16_t entries;
        NimbErr err;
    };
    const Case cases[] = {
        {"4,000 entries each", 4000, kNoErr},
        {"8,192 entries each", 8192, kErrTooComplex},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const Bytes original = QVTiffBuilder::ManySubDirectories(64, tc.entries, 12);
        const QString path = dir.Write(QStringLiteral("update.tif"), original);
        NimbErr err = kNoErr;
        const uint64_t parsed = EntriesParsedBy([&] {
            NimbPtr<QVTiffHeader> header = QVTiffHeader::Open(path, true);
            ASSERT_TRUE(header && header->GetIfd0());
            header->SetRawFile(true);
            header->SetImageDescriptionStream(Text("New description"));
            err = header->UpdateInPlace();
        });
        EXPECT_EQ(err, tc.err);
        EXPECT_LE(parsed,
                  std::min<uint64_t>(tc.entries, QVTiffScanBudget::kMaxEntriesPerDirectory) + 64);
        if (err != kNoErr) {
            EXPECT_EQ(QVTestDir::ReadBytes(path), original);
        }
    }
}

namespace {
// Every directory a walk from IFD0 reaches, read with one budget (values
// too): whether the budget let all of it through.
bool ReadsWithinOneBudget(QVTiffStream& stream, bool big, uint32_t ifd0) {
    QVTiffScanBudget budget(stream.GetLength());
    std::vector<std::pair<uint32_t, int>> pending{{ifd0, 0}};
    while (!pending.empty() && !budget.IsRefused()) {
        const auto [offset, depth] = pending.back();
        pending.pop_back();
        QVTiffDirectory chain;
        chain.SetBigEndian(big);
        if (!chain.Read(stream, offset, budget)) {
            chain.FreeMembersOnce();
            continue;
        }
        for (const QVTiffDirectory* dir = &chain; dir; dir = dir->GetNext()) {
            for (uint16_t tag : {QVTiffTag::kExifIfd, QVTiffTag::kGpsIfd, QVTiffTag::kInteropIfd,
                                 QVTiffTag::kSubIfds}) {
                const QVTiffEntry* entry = dir->FindEntry(tag);
                for (uint32_t k = 0; entry && depth < 8 && k < entry->GetCount(); ++k) {
                    uint32_t sub = 0;
                    if (entry->GetUnsigned(k, big, sub)) pending.emplace_back(sub, depth + 1);
                }
            }
        }
        chain.FreeMembersOnce();
    }
    return !budget.IsRefused();
}
}  // namespace

// Real files never meet the caps: every TIFF, CR2 and DNG and the Exif block
// of every JPEG the tests and the sample packages hold is walked by the
// layout and the directory reader and written whole as before.
TEST(TiffAppendWriterTest, NoRealFileMeetsTheCaps) {
    QStringList files;
    for (const char* folder :
         {"/usr/share/checkit_tiff/tiffs_should_pass", "/usr/share/checkit_tiff/tiffs_should_fail",
          "/usr/share/gocode/src/github.com/rwcarlsen/goexif/exif/samples",
          "/usr/share/forensics-samples/original-files/pic1",
          "/usr/share/forensics-samples/original-files/pic2",
          "/usr/share/doc/jmagick6-docs/examples",
          "/usr/share/doc/jmagick6-docs/examples/exif_orientation"}) {
        for (const QString& name : QDir(QString::fromLatin1(folder)).entryList(QDir::Files))
            files << QString::fromLatin1(folder) + '/' + name;
    }
    if (QFile::exists(kRealCr2)) files << QString::fromLatin1(kRealCr2);
    const QString samples = QString::fromUtf8(qgetenv("QV_SOURCE_DIR")) + "/samples";
    for (const QString& name : QDir(samples).entryList(QDir::Files)) files << samples + '/' + name;
    int walked = 0;
    for (const QString& file : files) {
        Bytes bytes = QVTestDir::ReadBytes(file);
        const bool tiff = bytes.size() >= 8 && ((bytes[0] == 'I' && bytes[1] == 'I') ||
                                                (bytes[0] == 'M' && bytes[1] == 'M'));
        if (!tiff) {
            NimbPtr<CJFIFHeader> jpeg = bytes.size() > 2 && bytes[0] == 0xFF && bytes[1] == 0xD8
                                            ? CJFIFHeader::ReadBytes(bytes)
                                            : nullptr;
            std::optional<Bytes> exif = jpeg ? jpeg->GetExif() : std::nullopt;
            if (!exif || exif->size() < 8) continue;
            bytes = std::move(*exif);
        }
        SCOPED_TRACE(file.toStdString());
        ++walked;
        QVTiffMemoryStream stream(bytes);
        QVTiffLayout layout;
        // checkit_tiff's IFD0 of 65,355 entries of unknown types was refused
        // before too, for the entries a rewrite would lose.
        if (file.contains(QStringLiteral("minimal_IFD_65355_"))) {
            EXPECT_EQ(layout.Scan(stream), kErrTooComplex);
            continue;
        }
        EXPECT_NE(layout.Scan(stream), kErrTooComplex) << layout.ProblemText(layout.GetProblem());
        NimbPtr<QVTiffHeader> header(new QVTiffHeader());
        header->InitWithMemoryStream(&stream, false);
        if (!header->GetIfd0()) continue;
        EXPECT_TRUE(ReadsWithinOneBudget(stream, header->IsBigEndian(), header->GetIfd0Offset()));
        QVTiffMemoryStream out;
        EXPECT_NE(header->Write(out), kErrTooComplex);
    }
    if (walked == 0) GTEST_SKIP() << "sample packages not installed";
}
