// The walk of a TIFF-structured file's first directory answers where its
// XMP lies, that it holds none, or that it could not be walked (the file then
// keeps the packet scan); and a file whose tags' data adds up to more than
// the file is refused before the toolkit's TIFF handler copies it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <string>

#include "formats/QVTiffEntry.h"
#include "formats/QVXmpPacketCheck.h"
#include "tests/support/QVTestDir.h"
#include "tests/support/QVTiffBuilder.h"
#include "tests/support/QVXmpBombs.h"
#include "tests/support/QVXmpCrashForms.h"

namespace {

using Result = QVXmpPacketCheck::Result;
using Walk = QVXmpPacketCheck::TiffXmp::Walk;
using QVXmpBombs::Bytes;

// A small gray TIFF with the packet in its XMP tag (none when empty) and
// `extra` run on each builder before it is built.
template <typename Extra>
Bytes Tiff(bool bigEndian, std::string_view packet, Extra extra) {
    QVTiffBuilder tiff(bigEndian);
    const int ifd0 = tiff.AddDirectory();
    tiff.GrayStrips(ifd0, 32, 16, 16);
    if (!packet.empty())
        tiff.Bytes(ifd0, QVTiffTag::kXmp, kTiffByte, Bytes(packet.begin(), packet.end()));
    extra(tiff, ifd0);
    return tiff.Build();
}

Bytes Tiff(bool bigEndian, std::string_view packet) {
    return Tiff(bigEndian, packet, [](QVTiffBuilder&, int) {});
}

// A megabyte of XMP at offset 8 of a file of a few hundred bytes.
Bytes PastTheEnd() {
    constexpr uint8_t kPlaceholder[4] = {0xEF, 0xBE, 0xAD, 0x7E};
    Bytes file = Tiff(false, {}, [&](QVTiffBuilder& tiff, int ifd0) {
        tiff.Raw(ifd0, QVTiffTag::kXmp, kTiffByte, 4, Bytes(kPlaceholder, kPlaceholder + 4));
    });
    const auto value = std::search(file.begin(), file.end(), kPlaceholder, kPlaceholder + 4);
    const uint8_t count[4] = {0x00, 0x00, 0x10, 0x00};
    std::copy(count, count + 4, value - 4);
    const uint8_t offset[4] = {0x08, 0x00, 0x00, 0x00};
    std::copy(offset, offset + 4, value);
    return file;
}

struct Answer {
    Result check;
    QVXmpPacketCheck::TiffXmp walk;
};

Answer Ask(const QVTestDir& dir, const Bytes& bytes) {
    const QString path = dir.Write(QStringLiteral("file.tif"), bytes);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0) return {Result::kReadFailed, {}};
    const Answer answer{QVXmpPacketCheck::CheckFile(fd, bytes.size(), false),
                        QVXmpPacketCheck::FindTiffXmp(fd, bytes.size())};
    ::close(fd);
    return answer;
}

}  // namespace

TEST(XmpTiffWalk, TheWalkSaysWhereThePacketIsThatThereIsNoneOrThatItCannotTell) {
    QVTestDir dir;
    const std::string packet = QVXmpBombs::PlainPacket("Tag caption");
    Bytes pastTheEnd = Tiff(false, packet);
    pastTheEnd[4] = 0xF0;  // IFD0 at 0x...F0, far past the end
    pastTheEnd[7] = 0x10;
    Bytes bigTiff = Tiff(false, packet);
    bigTiff[2] = 0x2B;  // "II+": BigTIFF
    struct Case {
        const char* name;
        Bytes bytes;
        Walk walk;
    };
    const Case cases[] = {
        {"tag 700", Tiff(false, packet), Walk::kFound},
        {"tag 700, big-endian", Tiff(true, packet), Walk::kFound},
        {"no tag 700, a packet after the image",
         [&] {
             Bytes file = Tiff(false, {});
             file.insert(file.end(), packet.begin(), packet.end());
             return file;
         }(),
         Walk::kNone},
        {"four bytes in the entry",
         Tiff(false, {},
              [](QVTiffBuilder& tiff, int ifd0) {
                  tiff.Raw(ifd0, QVTiffTag::kXmp, kTiffByte, 4, {'<', 'a', '/', '>'});
              }),
         Walk::kNone},
        {"tag 700 naming bytes past the end", PastTheEnd(), Walk::kNotWalked},
        {"IFD0 past the end", pastTheEnd, Walk::kNotWalked},
        {"BigTIFF", bigTiff, Walk::kNotWalked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Answer answer = Ask(dir, c.bytes);
        EXPECT_EQ(answer.check, Result::kFine);
        EXPECT_EQ(answer.walk.walk, c.walk);
        if (c.walk != Walk::kFound) continue;
        ASSERT_LE(answer.walk.offset + answer.walk.bytes, c.bytes.size());
        EXPECT_EQ(std::string(c.bytes.begin() + ptrdiff_t(answer.walk.offset),
                              c.bytes.begin() + ptrdiff_t(answer.walk.offset + answer.walk.bytes)),
                  packet);
    }
}

// The toolkit's TIFF handler copies the data of every tag of the
// directories it loads: tags pointing over and over at one block are
// refused, in the first directory and in the Exif directory alike, while
// large data of sound files (an ICC profile of megabytes, the strip arrays
// of a big scan, a layered picture's layer data) passes.
TEST(XmpTiffWalk, TagDataAddingUpToMoreThanTheFileIsRefused) {
    QVTestDir dir;
    const Bytes profile(3 << 20, 0x11);
    const Bytes layers(6 << 20, 0x22);
    const Bytes sound =
        Tiff(false, QVXmpBombs::PlainPacket("Sound"), [&](QVTiffBuilder& tiff, int ifd0) {
            tiff.Bytes(ifd0, 34675, kTiffUndefined, profile);  // ICC profile
            tiff.Bytes(ifd0, 37724, kTiffUndefined, layers);   // layer data
            tiff.Longs(ifd0, 50000, std::vector<uint32_t>(200000, 7));
        });
    struct Case {
        const char* name;
        Bytes bytes;
        Result check;
    };
    const Case cases[] = {
        {"137 tags over one block",
         QVXmpCrashForms::TiffTagsOverOneBlock({}, 137, 256 << 10, false),
         Result::kTagDataExceedsFile},
        {"137 tags over one block in the Exif directory",
         QVXmpCrashForms::TiffTagsOverOneBlock({}, 137, 256 << 10, true),
         Result::kTagDataExceedsFile},
        {"two tags sharing a short block",
         QVXmpCrashForms::TiffTagsOverOneBlock({}, 2, 4096, false), Result::kFine},
        {"large sound tags", sound, Result::kFine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Ask(dir, c.bytes).check, c.check);
    }
}
