// Reading TIFF structures: damaged and unusual layouts, value texts, and
// survival of truncated and bit-flipped copies.

#include <gtest/gtest.h>

#include <random>

#include "formats/QVTiffHeader.h"
#include "formats/QVTiffMemoryStream.h"
#include "tests/support/QVTiffBuilder.h"

namespace {
// Builds small TIFF files in memory, alters some of them, and checks what QVTiffHeader makes of
// the bytes. Parsed takes a byte vector, puts it in a stream and has the header read it at once,
// so a test goes straight from bytes to expectations. The two value tests do without a file: they
// fill a lone QVTiffEntry and convert it to or from text. The last test parses, dumps and updates
// damaged copies and passes if nothing crashes.
struct Parsed {
    QVTiffMemoryStream stream;
    // Declared after the stream, so it is destroyed first: the header is handed a pointer to that
    // stream and must not outlive it.
    NimbPtr<QVTiffHeader> header{new QVTiffHeader()};
    explicit Parsed(std::vector<uint8_t> bytes) : stream(std::move(bytes)) {
        header->InitWithMemoryStream(&stream, false);
    }
};

std::vector<uint8_t> SmallTiff(bool big) {
    QVTiffBuilder b(big);
    const int ifd0 = b.AddDirectory();
    b.GrayStrips(ifd0, 8, 4, 2);
    b.Ascii(ifd0, 270, "A caption");
    return b.Build();
}
}  // namespace

TEST(TiffStructureTest, ReadsBothByteOrders) {
    for (bool big : {false, true}) {
        Parsed p(SmallTiff(big));
        ASSERT_TRUE(p.header->IsTiff());
        EXPECT_EQ(p.header->GetByteOrder(),
                  big ? QVTiffHeader::kBigEndian : QVTiffHeader::kLittleEndian);
        NimbString text;
        // ASSERT rather than EXPECT, because the next line dereferences the entry.
        ASSERT_NE(p.header->FindIfd0Entry(270), nullptr);
        p.header->FindIfd0Entry(270)->GetValueText(text);
        EXPECT_EQ(text, "A caption");
        // Starts at 0 so that the 8 checked below can only come from the file.
        uint32_t width = 0;
        EXPECT_TRUE(p.header->GetIfd0()->GetEntryNumber(256, width));
        EXPECT_EQ(width, 8u);
    }
}

TEST(TiffStructureTest, DamagedLayouts) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool isTiff;
        int ifd0Entries;  // -1: no IFD0
    };
    auto withEntries = [](auto fill) {
        QVTiffBuilder b(false);
        const int d = b.AddDirectory();
        fill(b, d);
        return b.Build();
    };
    std::vector<uint8_t> magic43 = SmallTiff(true);
    // A big-endian file starts 'M', 'M', 0, 42, so byte 3 is the low byte of the magic number.
    magic43[3] = 43;
    std::vector<uint8_t> notTiff = {'J', 'F', 'I', 'F', 0, 0, 0, 0};
    // The value's last byte would lie one past the end of the file.
    std::vector<uint8_t> pastEnd = withEntries([](QVTiffBuilder& b, int d) {
        b.Shorts(d, 259, {1});
        // Eight characters and the zero make 9 bytes. That is too many for the entry's 4-byte
        // value field, so the text lies outside the directory, at the end of the file.
        b.Ascii(d, 270, "12345678");
    });
    pastEnd.pop_back();
    pastEnd.pop_back();  // the padding byte and the terminating zero
    QVTiffBuilder loop(false);
    const int a = loop.AddDirectory();
    const int c = loop.AddDirectory();
    loop.Shorts(a, 259, {1});
    loop.Shorts(c, 259, {1});
    // Each directory names the other as its successor, so a reader that follows the links blindly
    // would never finish.
    loop.SetNext(a, c);
    loop.SetNext(c, a);
    QVTiffBuilder zero(false);
    // Expects an IFD0 that exists with 0 entries, unlike the -1 cases, where GetIfd0() is null.
    zero.SetIfd0OffsetOverride(0);
    zero.AddDirectory();

    const std::vector<Case> cases = {
        {"magic 43 is not TIFF", magic43, false, -1},
        {"other signature", notTiff, false, -1},
        {"invalid types 0 and 14 skipped", withEntries([](QVTiffBuilder& b, int d) {
             b.Shorts(d, 256, {1});
             // The bad entries stand between two good ones: a count of 2 shows that reading goes
             // on to 259 after them.
             b.Raw(d, 257, 0, 1, {1, 0, 0, 0});
             b.Raw(d, 258, 14, 1, {1, 0, 0, 0});
             b.Shorts(d, 259, {1});
         }),
         true, 2},
        {"value past the end held unread, to be written back as it was", pastEnd, true, 2},
        {"directory at offset 0 is empty", zero.Build(), true, 0},
        {"chain loop ends", loop.Build(), true, 1},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        Parsed p(tc.bytes);
        EXPECT_EQ(p.header->IsTiff(), tc.isTiff);
        if (tc.ifd0Entries < 0) {
            EXPECT_EQ(p.header->GetIfd0(), nullptr);
        } else {
            ASSERT_NE(p.header->GetIfd0(), nullptr);
            EXPECT_EQ(p.header->GetIfd0()->GetCount(), tc.ifd0Entries);
        }
    }
    // The entry stays in the directory, but it reports no data and a count of 0 although the file
    // states 9.
    Parsed cut(pastEnd);
    const QVTiffEntry* unread = cut.header->GetIfd0()->FindEntry(270);
    ASSERT_NE(unread, nullptr);
    EXPECT_TRUE(unread->IsOutOfBounds());
    EXPECT_EQ(unread->GetCount(), 0u);
    EXPECT_TRUE(unread->GetData().empty());
    Parsed looped(loop.Build());
    // The second directory is still reached; only its link back to the first is dropped.
    ASSERT_NE(looped.header->GetIfd0()->GetNext(), nullptr);
    EXPECT_EQ(looped.header->GetIfd0()->GetNext()->GetNext(), nullptr);
}

TEST(TiffStructureTest, IptcHeldAsBytes) {
    QVTiffBuilder b(true);
    const int d = b.AddDirectory();
    // 100 LONGs are held as 400 bytes in file order. Big-endian, 0x1C020000 begins with 0x1C; in a
    // little-endian file the first byte would be 0.
    std::vector<uint32_t> longs(100, 0x1C020000);
    b.Longs(d, 33723, longs);
    Parsed p(b.Build());
    const QVTiffEntry* iptc = p.header->FindIfd0Entry(33723);
    ASSERT_NE(iptc, nullptr);
    EXPECT_EQ(iptc->GetType(), kTiffByte);
    EXPECT_EQ(iptc->GetCount(), 400u);
    EXPECT_EQ(iptc->GetData()[0], 0x1C);
}

TEST(TiffStructureTest, RawCameraMarkerNeedsLength) {
    // The marker has 38 characters and starts at byte 64, so it ends at 64 + 38 = 102. With 101
    // bytes its last letter is missing.
    for (size_t length : {101u, 102u}) {
        std::vector<uint8_t> bytes(length, 0);
        bytes[0] = bytes[1] = 'I';
        bytes[2] = 42;
        const char marker[] = "This image file was created by a Kodak";
        // The -1 leaves out the literal's terminating zero; the second condition keeps the shorter
        // file's copy inside the vector.
        for (size_t i = 0; i < sizeof marker - 1 && 64 + i < length; ++i)
            bytes[64 + i] = uint8_t(marker[i]);
        Parsed p(bytes);
        EXPECT_EQ(p.header->HasRawCameraMarker(), length == 102) << length;
    }
}

TEST(TiffStructureTest, ValueText) {
    struct Case {
        const char* name;
        uint16_t type;
        std::vector<uint8_t> data;  // little-endian
        uint32_t count;
        const char* text;
    };
    // Worked values: 00 00 00 80 is 0x80000000, which would be negative if read as signed. In the
    // windows-1252 case 0xE9 becomes C3 A9 and 0x80, the euro sign, becomes E2 82 AC.
    const std::vector<Case> cases = {
        {"short list keeps every value", kTiffShort, {1, 0, 2, 0, 3, 0}, 3, "1 2 3"},
        {"sshort negative", kTiffSShort, {0xFF, 0xFF}, 1, "-1"},
        {"rational", kTiffRational, {3, 0, 0, 0, 2, 0, 0, 0}, 1, "1.5"},
        {"rational over 2^31 is unsigned",
         kTiffRational,
         {0, 0, 0, 0x80, 1, 0, 0, 0},
         1,
         "2147483648"},
        {"rational with zero denominator", kTiffRational, {5, 0, 0, 0, 0, 0, 0, 0}, 1, "0"},
        {"ascii ends at zero", kTiffAscii, {'a', 'b', 0, 'c'}, 4, "ab"},
        {"utf-8 stays", kTiffAscii, {0xC3, 0xA9, 0}, 3, "\xC3\xA9"},
        {"windows-1252 when not utf-8",
         kTiffAscii,
         {'c', 'a', 'f', 0xE9, 0x80, 0},
         6,
         "caf\xC3\xA9\xE2\x82\xAC"},
        {"line breaks as CR LF", kTiffAscii, {'a', '\n', 'b', 0}, 4, "a\r\nb"},
        {"float", kTiffFloat, {0, 0, 0xC0, 0x3F}, 1, "1.5"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        QVTiffEntry entry;
        // With no directory to take a byte order from, the order is passed to the conversion;
        // false below matches the little-endian data of the cases.
        entry.InitWithDirectory(nullptr);
        entry.SetTypedData(tc.type, tc.count, tc.data);
        NimbString text;
        TiffValueToText(entry, false, text);
        EXPECT_EQ(text, tc.text);
    }
    // Big-endian floating values are swapped like any other number.
    QVTiffEntry dbl;
    dbl.InitWithDirectory(nullptr);
    // 0x3FF8000000000000 is 1.5 as a double, written here with the high byte first.
    dbl.SetTypedData(kTiffDouble, 1, std::vector<uint8_t>{0x3F, 0xF8, 0, 0, 0, 0, 0, 0});
    NimbString text;
    TiffValueToText(dbl, true, text);
    EXPECT_EQ(text, "1.5");
}

TEST(TiffStructureTest, ValueFromText) {
    struct Case {
        const char* name;
        uint16_t type;
        const char* text;
        bool set;
        std::vector<uint8_t> data;  // big-endian
        uint32_t count;
    };
    // 70000 is 0x00011170, hence 0, 1, 0x11, 0x70. 65535 is the largest SHORT, so 65536 is refused
    // rather than cut down to 0.
    const std::vector<Case> cases = {
        {"byte is a number", kTiffByte, "7", true, {7}, 1},
        {"byte list keeps its count", kTiffByte, "2 2 0 0", true, {2, 2, 0, 0}, 4},
        {"short list", kTiffShort, "1, 65535", true, {0, 1, 0xFF, 0xFF}, 2},
        {"short out of range", kTiffShort, "65536", false, {}, 0},
        {"long", kTiffLong, "70000", true, {0, 1, 0x11, 0x70}, 1},
        {"not a number", kTiffLong, "12a", false, {}, 0},
        {"ascii counts its zero", kTiffAscii, "Jo", true, {'J', 'o', 0}, 3},
        {"undefined takes the bytes", kTiffUndefined, "0232", true, {'0', '2', '3', '2'}, 4},
        {"rational unchanged", kTiffRational, "1", false, {}, 0},
        {"empty text", kTiffAscii, "", false, {}, 0},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        QVTiffEntry entry;
        entry.InitWithDirectory(nullptr);
        // The type must be set first, since it decides how the text is read: "7" as BYTE gives the
        // number 7, while "0232" as UNDEFINED gives its four characters.
        entry.SetType(tc.type);
        EXPECT_EQ(TiffValueFromText(entry, true, tc.text), tc.set);
        // Refused text must leave the new entry as it was, with no data and a count of 0.
        EXPECT_EQ(entry.GetData(), tc.data);
        EXPECT_EQ(entry.GetCount(), tc.count);
    }
}

TEST(TiffStructureTest, SurvivesTruncationAndBitFlips) {
    QVTiffBuilder b(true);
    const int ifd0 = b.AddDirectory();
    const int ifd1 = b.AddDirectory();
    const int exif = b.AddDirectory();
    const int gps = b.AddDirectory();
    b.GrayStrips(ifd0, 16, 8, 3);
    b.Ascii(ifd0, 315, "Artist name");
    b.Pointer(ifd0, 34665, exif);
    b.Pointer(ifd0, 34853, gps);
    b.SetNext(ifd0, ifd1);
    b.Shorts(ifd1, 259, {6});
    b.Ascii(exif, 36867, "2024:01:02 03:04:05");
    b.Rationals(gps, 2, {{1, 1}, {2, 1}, {3, 1}});
    const std::vector<uint8_t> good = b.Build();

    // Results are ignored on purpose, as damaged input may rightly be refused.
    auto exercise = [](std::vector<uint8_t> bytes) {
        QVTiffMemoryStream stream(std::move(bytes));
        NimbPtr<QVTiffHeader> header(new QVTiffHeader());
        header->InitWithMemoryStream(&stream, false);
        NimbString dump;
        header->Dump(dump);
        for (QVTiffDirectoryKind kind :
             {QVTiffDirectoryKind::kExif, QVTiffDirectoryKind::kGps, QVTiffDirectoryKind::kInterop})
            (void)header->ReadSubDirectory(kind);
        // A copy cut inside the file header may have no IFD0 to put a caption in.
        if (header->GetIfd0()) {
            // The file has no caption yet, so the update has to add an entry, and five bytes do
            // not fit in its value field.
            header->SetImageDescriptionStream(std::vector<uint8_t>{'x', 'y', 'z', 'w', 'v'});
            (void)header->UpdateInPlace();
        }
    };
    // Tries each shorter length, from the empty file to one byte less than the whole.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        exercise(std::vector<uint8_t>(good.begin(), good.begin() + ptrdiff_t(cut)));
    }
    // The fixed seed gives the same damage on each run, so a failing round can be repeated.
    std::mt19937 random(1234);
    for (int round = 0; round < 2000; ++round) {
        // Starts again from the intact file, so each round has at most four flipped bits.
        std::vector<uint8_t> bytes = good;
        for (int flips = 0; flips < 4; ++flips)
            bytes[random() % bytes.size()] ^= uint8_t(1u << (random() % 8));
        exercise(std::move(bytes));
    }
}
