// The Exif record of a PNG or Photoshop file is found only where its chunks
// or resources lead, and a new record of another length takes its place with
// every length that counts it, the chunk's CRC and all bytes behind it right.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>

#include "formats/QVContainerExif.h"
#include "formats/QVXmpPacketCheck.h"
#include "tests/support/QVPngChunks.h"
#include "tests/support/QVTestDir.h"

namespace {
using QVPngChunks::Append32;
using QVPngChunks::Chunk;
using QVPngChunks::Crc32;

using Place = QVContainerExif::Place;
using Kind = QVContainerExif::Kind;

// A big-endian TIFF block with an empty directory: order mark, 42, directory offset 8, entry count
// 0, next offset 0, so 4 + 4 + 2 + 4 = 14 bytes. The length is given because the literal holds
// zeros.
const QByteArray kRecord("MM\0*\0\0\0\x08\0\0\0\0\0\0", 14);
const QByteArray kPixels("pixel data that must not move", 29);

// Each byte passes through uint8_t first: where char is signed, a byte such as 0xE9 would
// otherwise widen with all upper bits set and spoil the OR. The caller keeps `at` + 4 within the
// bytes.
uint32_t Get32(const QByteArray& bytes, qsizetype at) {
    return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
           uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
}

QByteArray PngHead() {
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", QByteArray(13, '\1'));
}

QByteArray Png(const QByteArray& exif, const QByteArray& pixels = kPixels) {
    return PngHead() + Chunk("eXIf", exif) + Chunk("IDAT", pixels) + Chunk("IEND", {});
}

// A document whose resource section holds a resource named `name` before
// the Exif one (`size` as its size field says).
QByteArray Psd(const QByteArray& exif, const QByteArray& name, uint32_t size,
               const QByteArray& pixels = kPixels) {
    // Signature and version, filled up with zeros to a header of 26 bytes. With the empty colour
    // mode field behind it, the resource section's length stands at 30 and its first resource at
    // 34.
    QByteArray bytes("8BPS\0\1", 6);
    bytes.append(20, '\0');
    Append32(bytes, 0);  // colour mode data
    QByteArray section("8BIM\x04\x0b", 6);
    // A length byte and the text, padded until both together are even: "ab" takes 1 + 2 + 1 bytes,
    // "abc" takes 1 + 3. A reader that pads the text alone lands wrong behind either.
    section.append(char(name.size())).append(name);
    if ((name.size() + 1) % 2) section.append('\0');
    // The size field says 3 while the data takes 4 with its padding, so only a step rounded up to
    // even reaches the Exif resource.
    Append32(section, 3);
    section.append("url", 3).append('\0');
    section.append("8BIM\x04\x22\0\0", 8);
    // Written as given, so a case can make it disagree with the data; the section length below is
    // taken from the real bytes.
    Append32(section, size);
    section += exif;
    if (exif.size() % 2) section.append('\0');
    Append32(bytes, uint32_t(section.size()));
    return bytes + section + pixels;
}
QByteArray Psd(const QByteArray& exif) { return Psd(exif, "ab", uint32_t(exif.size())); }

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Owns the descriptor. The tests declare it after their QVTestDir, so it is closed before that
// object is destroyed. A failed open leaves -1, which they assert against first.
struct OpenFile {
    explicit OpenFile(const QString& path) : fd(::open(QFile::encodeName(path), O_RDWR)) {}
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
    // Asked anew at each call, because Replace changes the length and the Find after it needs the
    // new one.
    uint64_t Size() const {
        struct stat st {};
        return ::fstat(fd, &st) == 0 ? uint64_t(st.st_size) : 0;
    }
    int fd;
};

}  // namespace

TEST(ContainerExif, FindsTheRecordOnlyWhereTheStructureLeads) {
    struct Case {
        const char* name;
        QByteArray file;
        NimbErr err;
        Kind kind;
        QByteArray prefix;
    };
    const QByteArray prefixed = QByteArray("Exif\0\0", 6) + kRecord;
    // A damaged structure and a missing record both leave kNone, but only the damage gives
    // kErrCorrupt. The size of 4000 runs past a PSD section of 44 bytes; left(40) keeps 6 of those
    // 44, since the section starts at 34.
    const Case cases[] = {
        {"PNG", Png(kRecord), kNoErr, Kind::kPng, {}},
        {"PNG whose record keeps a JPEG header", Png(prefixed), kNoErr, Kind::kPng,
         QByteArray("Exif\0\0", 6)},
        {"PNG without eXIf",
         PngHead() + Chunk("IDAT", kPixels) + Chunk("IEND", {}),
         kNoErr,
         Kind::kNone,
         {}},
        {"PNG with eXIf after its end",
         PngHead() + Chunk("IEND", {}) + Chunk("eXIf", kRecord),
         kNoErr,
         Kind::kNone,
         {}},
        {"PNG chunk longer than the file",
         PngHead() + Chunk("eXIf", kRecord, 4000),
         kErrCorrupt,
         Kind::kNone,
         {}},
        {"PNG cut inside a chunk header",
         PngHead() + QByteArray("\0\0", 2),
         kErrCorrupt,
         Kind::kNone,
         {}},
        {"PSD behind a resource with an odd name",
         Psd(kRecord, "abc", kRecord.size()),
         kNoErr,
         Kind::kPsd,
         {}},
        {"PSD behind a resource with an even name", Psd(kRecord), kNoErr, Kind::kPsd, {}},
        {"PSD resource longer than its section",
         Psd(kRecord, "ab", 4000),
         kErrCorrupt,
         Kind::kNone,
         {}},
        {"PSD section longer than the file", Psd(kRecord).left(40), kErrCorrupt, Kind::kNone, {}},
        {"neither PNG nor PSD", QByteArray("GIF89a and more bytes"), kNoErr, Kind::kNone, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVTestDir dir;
        OpenFile file(dir.Write(QStringLiteral("file"), c.file));
        ASSERT_GE(file.fd, 0);
        Place place;
        EXPECT_EQ(QVContainerExif::Find(file.fd, file.Size(), place), c.err);
        EXPECT_EQ(place.kind, c.kind);
        if (c.kind == Kind::kNone) continue;
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(place.prefix.data()),
                             qsizetype(place.prefix.size())),
                  c.prefix);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(place.tiff.data()),
                             qsizetype(place.tiff.size())),
                  kRecord);
    }
}

// The walk goes as far as the XMP check's and no farther: a record behind
// more chunks or resources than that refuses the file instead of being
// taken for missing, which would leave the old record beside a save's new
// values.
TEST(ContainerExif, ARecordPastTheCheckCapsRefusesTheFile) {
    struct Case {
        const char* name;
        QByteArray file;
        uint32_t pngChunks, psdResources;
        NimbErr err;
    };
    // IHDR counts too: with 2 texts the record is chunk 4 and just within a cap of 4, with 3 texts
    // it is chunk 5 and refused. In the PSD cases it is resource 2, behind the `url` one.
    const auto pngAfter = [](int texts) {
        QByteArray bytes = PngHead();
        for (int i = 0; i < texts; ++i) bytes += Chunk("tEXt", QByteArray("k\0v", 3));
        return bytes + Chunk("eXIf", kRecord) + Chunk("IDAT", kPixels) + Chunk("IEND", {});
    };
    const Case cases[] = {
        {"PNG record the cap's last chunk", pngAfter(2), 4, 10, kNoErr},
        {"PNG record one chunk past the cap", pngAfter(3), 4, 10, kErrTooComplex},
        {"PSD record the cap's last resource", Psd(kRecord), 10, 2, kNoErr},
        {"PSD record one resource past the cap", Psd(kRecord), 10, 1, kErrTooComplex},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVXmpPacketCheck::WalkCaps caps;
        caps.pngChunks = c.pngChunks;
        caps.psdResources = c.psdResources;
        QVXmpPacketCheck::SetWalkCaps(caps);
        QVTestDir dir;
        OpenFile file(dir.Write(QStringLiteral("file"), c.file));
        ASSERT_GE(file.fd, 0);
        Place place;
        const NimbErr err = QVContainerExif::Find(file.fd, file.Size(), place);
        // Default caps go back in right after the one call the small ones are for; the caps are
        // shared state, and later tests would walk with them.
        QVXmpPacketCheck::SetWalkCaps({});
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(place.Found(), c.err == kNoErr);
    }
}

// A longer and a shorter record, odd and even: what follows the record is
// the same bytes (also a tail the move takes in several blocks), the
// lengths count the new record, and it reads back.
TEST(ContainerExif, NewRecordTakesThePlaceWithItsLengths) {
    // 14 + 301 = 315 bytes and, below, 9: both odd where the old record is even, so in a PSD a
    // padding byte has to appear as well.
    const QByteArray longer = kRecord + QByteArray(301, 'L');
    const QByteArray shorter = kRecord.left(9);
    // 2,621,447 bytes. Neighbouring bytes differ by 16 or 17 (0, 16, 32, 49), so a tail moved one
    // byte off does not compare equal.
    QByteArray large(5 * 1024 * 1024 / 2 + 7, '\0');
    for (qsizetype i = 0; i < large.size(); ++i) large[i] = char((i * 131) >> 3);
    for (const bool psd : {false, true}) {
        for (const auto& [record, pixels] :
             {std::pair{longer, kPixels}, std::pair{shorter, kPixels}, std::pair{longer, large},
              std::pair{shorter, large}}) {
            SCOPED_TRACE(std::string(psd ? "PSD" : "PNG") + " to " + std::to_string(record.size()) +
                         " bytes before " + std::to_string(pixels.size()));
            QVTestDir dir;
            const QByteArray prefixed = QByteArray("Exif\0\0", 6) + kRecord;
            const QByteArray before =
                psd ? Psd(kRecord, "ab", uint32_t(kRecord.size()), pixels) : Png(prefixed, pixels);
            OpenFile file(dir.Write(QStringLiteral("file"), before));
            ASSERT_GE(file.fd, 0);
            Place place;
            ASSERT_EQ(QVContainerExif::Find(file.fd, file.Size(), place), kNoErr);
            ASSERT_TRUE(place.Found());
            // Only the TIFF block is handed over, without the prefix; the second Find shows that
            // the prefix still stands before it.
            const std::vector<uint8_t> tiff(record.begin(), record.end());
            ASSERT_EQ(QVContainerExif::Replace(file.fd, file.Size(), place, tiff), kNoErr);

            Place again;
            ASSERT_EQ(QVContainerExif::Find(file.fd, file.Size(), again), kNoErr);
            EXPECT_EQ(again.tiff, tiff);
            EXPECT_EQ(again.prefix, place.prefix);
            const QByteArray after = ReadAll(dir.File(QStringLiteral("file")));
            // Before the record only a document's section length changes.
            const qsizetype lengthAt = psd ? qsizetype(place.sectionLengthAt) : 0;
            // For a PNG both are 0, so the first comparison is empty and the second covers
            // everything up to the chunk. For the PSD the field is at 30 to 33: bytes 0 to 29 and
            // those from 34 up to the record are compared.
            const qsizetype lengthEnd = psd ? lengthAt + 4 : 0;
            EXPECT_EQ(after.left(lengthAt), before.left(lengthAt));
            EXPECT_EQ(after.mid(lengthEnd, qsizetype(place.start) - lengthEnd),
                      before.mid(lengthEnd, qsizetype(place.start) - lengthEnd));
            EXPECT_EQ(after.mid(qsizetype(again.end)), before.mid(qsizetype(place.end)))
                << "everything behind it follows whole";
            if (psd) {
                // The section's length field counts exactly the bytes up to the pixels.
                const qsizetype sectionAt = qsizetype(again.sectionLengthAt);
                // With the 315-byte record before kPixels: 18 bytes of the first resource, 12 of
                // the Exif resource's header, 315 and 1 of padding make 346, and so does 409 - 29
                // - 30 - 4.
                EXPECT_EQ(qsizetype(Get32(after, sectionAt)),
                          after.size() - pixels.size() - sectionAt - 4);
                EXPECT_TRUE(after.endsWith(pixels));
                continue;
            }
            const qsizetype chunk = qsizetype(again.start);
            const qsizetype length = qsizetype(Get32(after, chunk));
            EXPECT_EQ(length, qsizetype(place.prefix.size()) + record.size());
            // The CRC stands behind length, type and data and covers type and data only, hence the
            // start 4 bytes on and the length + 4. For the longer record the length is 6 + 315 =
            // 321.
            EXPECT_EQ(Get32(after, chunk + 8 + length), Crc32(after.mid(chunk + 4, length + 4)))
                << "the chunk's CRC is its new data's";
        }
    }
}
