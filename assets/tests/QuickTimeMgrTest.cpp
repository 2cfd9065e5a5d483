/*
 * Checks the picture manager from its pure arithmetic up to whole decodes: fitted sizes, rectangle
 * conversion, turns for orientation, then thumbnails and facts of files written on the spot into a
 * test directory. Tests that decode share one process-wide manager from GetInstance and end with
 * DeleteInstance, so the next one starts with a manager of its own. A box passed to a thumbnail
 * call goes in as the limit and comes back as the fitted size. The last test builds TIFF and PNG
 * bytes by hand, since what it needs is a small file whose structure claims a great deal.
 */
#include <gtest/gtest.h>

#include <QBuffer>

#include "assets/QVQuickTimeMgr.h"
#include "assets/QVThumbnailWorkers.h"
#include "nimb/NimbFile.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVLogLines.h"
#include "tests/support/QVTestDir.h"

namespace {

// A 3 x 2 picture whose pixels are all different, to follow them through turns.
NimbPtr<NimbPixMap> Numbered() {
    auto picture = MakeNimb<NimbPixMap>();
    EXPECT_TRUE(picture->Create32(3, 2));
    // Column goes into red and row into green, so (2, 1) holds qRgb(80, 40, 7) and a pixel's
    // colour tells where it was stored.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) picture->GetImage().setPixel(x, y, qRgb(x * 40, y * 40, 7));
    return picture;
}

QRgb At(const NimbPixMap& p, int x, int y) { return p.GetImage().pixel(x, y); }

}  // namespace

TEST(QuickTimeMgr, FitSizeKeepsTheAspectRatio) {
    struct Case {
        QVSize size, box, expected;
    };
    // The tighter side sets one factor for both: 400 x 200 in 100 x 100 gives 100 / 400 = 0.25,
    // hence 100 x 50. A zero side in the picture or in the box gives 0 x 0 instead of a division
    // by zero.
    const Case cases[] = {
        {{400, 200}, {100, 100}, {100, 50}}, {{200, 400}, {100, 100}, {50, 100}},
        {{50, 50}, {100, 100}, {100, 100}},  // small pictures grow to the box
        {{0, 50}, {100, 100}, {0, 0}},       {{50, 50}, {0, 100}, {0, 0}},
    };
    for (const Case& c : cases) {
        QVSize out;
        QVQuickTimeMgr::FitSize(c.size, c.box, out);
        EXPECT_EQ(out, c.expected) << c.size.width << "x" << c.size.height;
    }
}

TEST(QuickTimeMgr, RectanglesTruncateTowardZero) {
    QVShortRect r;
    // The far edges are summed before they are cut: right is 10.7 + 30.5 = 41.2, so 41, where
    // cutting first would give 10 + 30 = 40. Bottom is 20.2 + 40.9 = 61.1, so 61. The short
    // rectangle lists top, left, bottom, right.
    QVQuickTimeMgr::RectToShortRect({10.7f, 20.2f, 30.5f, 40.9f}, r);
    EXPECT_EQ(r, (QVShortRect{20, 10, 61, 41}));
    QVRect back;
    QVQuickTimeMgr::ShortRectToRect(r, back);
    // Width and height come from the cut edges, 41 - 10 = 31 and 61 - 20 = 41, so a round trip
    // does not give back 30.5 and 40.9.
    EXPECT_EQ(back, (QVRect{10, 20, 31, 41}));
}

TEST(QuickTimeMgr, EveryOrientationComesOutUpright) {
    auto stored = Numbered();  // 3 x 2 as the file holds it
    // 1 is already upright, and 0 and 9 lie outside the range 1 to 8. Null here means that there
    // is nothing to turn, so a caller goes on with the picture it has.
    for (int orientation : {0, 1, 9})
        EXPECT_EQ(QVQuickTimeMgr::RotateForOrientation(stored.get(), orientation), nullptr);

    // Where the stored top-left pixel must appear once shown, and the shown size.
    struct Case {
        int orientation, x, y, width, height;
    };
    // Orientation 6 is shown after a quarter turn clockwise, which takes the stored top-left pixel
    // to the top right, (1, 0) of a 2 x 3 picture. From 5 on the sides are swapped. Size and
    // corner together differ for each of the seven, so one followed pixel tells them apart.
    const Case cases[] = {
        {2, 2, 0, 3, 2}, {3, 2, 1, 3, 2}, {4, 0, 1, 3, 2}, {5, 0, 0, 2, 3},
        {6, 1, 0, 2, 3}, {7, 1, 2, 2, 3}, {8, 0, 2, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        auto shown = QVQuickTimeMgr::RotateForOrientation(stored.get(), c.orientation);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->GetWidth(), c.width);
        EXPECT_EQ(shown->GetHeight(), c.height);
        EXPECT_EQ(At(*shown, c.x, c.y), At(*stored, 0, 0));
        // Turned back, the picture is stored as it was (the cache keeps it unturned).
        auto back = QVQuickTimeMgr::RotateBackForOrientation(shown.get(), c.orientation);
        ASSERT_TRUE(back);
        // The whole image is compared, so a turn back that only restored the size or one corner
        // would not pass.
        EXPECT_EQ(back->GetImage(), stored->GetImage());
    }
    // The in-place form replaces the caller's pointer only when there is something to turn: 1
    // leaves the width at 3, and 6 makes the old height of 2 the width.
    QVQuickTimeMgr::RotateForOrientationInPlace(stored, 1);
    EXPECT_EQ(stored->GetWidth(), 3);
    QVQuickTimeMgr::RotateForOrientationInPlace(stored, 6);
    EXPECT_EQ(stored->GetWidth(), 2);
}

TEST(QuickTimeMgr, AvailableOnlyWithEveryDecoderThumbnailsNeed) {
    struct Case {
        QList<QByteArray> needed;
        bool available;
    };
    // The unknown name stands last in one list and first in the other, so a check that looked at
    // only one end of the list would be caught.
    const Case cases[] = {
        {{}, true},  // JPEG and TIFF, which this installation has
        {{"jpeg", "no-such-decoder"}, false},
        {{"no-such-decoder", "tiff"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.needed.join(' ').toStdString());
        QVQuickTimeMgr::SetNeededFormatsForTest(c.needed);
        // The list is set first and the old manager dropped after it, so that GetInstance below
        // makes a manager that knows the new list and not one with an answer from the previous
        // case.
        QVQuickTimeMgr::DeleteInstance();
        EXPECT_EQ(QVQuickTimeMgr::GetInstance()->IsAvailable(), c.available);
    }
    // The last case left a decoder name that does not exist. Without this reset the later tests
    // would find the manager unavailable.
    QVQuickTimeMgr::SetNeededFormatsForTest({});
    QVQuickTimeMgr::DeleteInstance();
}

TEST(QuickTimeMgr, ThumbnailsAndFactsOfARealJpeg) {
    QVTestDir dir;
    NimbFile file(dir.Write("photo.jpg", QVJpegBuilder().SetImage(160, 120).Build()));
    QVQuickTimeMgr* manager = QVQuickTimeMgr::GetInstance();
    ASSERT_TRUE(manager->IsAvailable());

    QVSize size;
    ASSERT_EQ(manager->GetImageSize(&file, size), kNoErr);
    EXPECT_EQ(size, (QVSize{160, 120}));
    NimbPtr<NimbPixMap> picture;
    QVSize box{80, 80};
    ASSERT_EQ(manager->CreateThumbnailOfSize(&file, picture, box), kNoErr);
    ASSERT_TRUE(picture);
    // 160 x 120 in 80 x 80 is halved to 80 x 60, and the box itself now carries that size.
    EXPECT_EQ(box, (QVSize{80, 60}));
    EXPECT_EQ(picture->GetWidth(), 80);
    EXPECT_EQ(picture->GetDepth(), 32);
    // This call takes no limit from the caller, so the same pointer now receives a picture at the
    // full width of 160.
    ASSERT_EQ(manager->CreateThumbnail(&file, picture, size), kNoErr);
    EXPECT_EQ(picture->GetWidth(), 160);

    int32_t depth = 0;
    EXPECT_EQ(manager->GetImageDepth(&file, depth), kNoErr);
    // The depth is the file's own, three colours of 8 bits, while the decoded picture above has 32
    // bits a pixel.
    EXPECT_EQ(depth, 24);
    NimbWString name;
    EXPECT_EQ(manager->GetImageInfoText(&file, name), kNoErr);
    EXPECT_EQ(name, "JPEG");
    QVQuickTimeMgr::DeleteInstance();
}

TEST(QuickTimeMgr, LargePicturesAreDecodedAtTheirThumbnailSize) {
    QVTestDir dir;
    NimbFile file(dir.Write("large.jpg", QVJpegBuilder::EncodeImage(4000, 3000, 80, 7)));
    QVQuickTimeMgr* manager = QVQuickTimeMgr::GetInstance();
    std::unique_ptr<QImageReader> importer;
    // Opening and drawing are called separately here, so that the test keeps the reader and can
    // ask it afterwards which size it was told to decode. Decoding whole would mean 12 million
    // pixels for a thumbnail of 160 x 120.
    ASSERT_EQ(manager->OpenImporter(&file, importer), kNoErr);
    NimbPtr<NimbPixMap> picture;
    QVSize box{160, 160};
    ASSERT_EQ(manager->DrawThumbnailOfSize(*importer, picture, box), kNoErr);
    // The decoder itself was asked for the small size (DCT scaling for JPEG).
    EXPECT_EQ(importer->scaledSize(), QSize(160, 120));
    EXPECT_EQ(picture->GetWidth(), 160);
    QVQuickTimeMgr::DeleteInstance();
}

TEST(QuickTimeMgr, TiffGetsAThumbnail) {
    QVTestDir dir;
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(qRgb(10, 120, 200));
    const QString path = dir.File("scan.tif");
    // Without the TIFF image plug-in this fails here, loudly.
    ASSERT_TRUE(image.save(path, "TIFF"));
    NimbFile file(path);
    QVQuickTimeMgr* manager = QVQuickTimeMgr::GetInstance();
    EXPECT_TRUE(manager->IsAvailable());
    NimbPtr<NimbPixMap> picture;
    QVSize box{60, 60};
    ASSERT_EQ(manager->CreateThumbnailOfSize(&file, picture, box), kNoErr);
    EXPECT_EQ(box, (QVSize{60, 40}));
    // 300 x 200 shrinks by 0.2 to 60 x 40, and (30, 20) is near its middle. The picture has one
    // flat colour, so scaling cannot alter it and an exact comparison holds.
    EXPECT_EQ(picture->GetImage().pixel(30, 20), qRgb(10, 120, 200));
    NimbWString name;
    EXPECT_EQ(manager->GetImageInfoText(&file, name), kNoErr);
    EXPECT_EQ(name, "TIFF");
    QVQuickTimeMgr::DeleteInstance();
}

TEST(QuickTimeMgr, UnreadableFilesGiveErrorsAndNoPicture) {
    QVTestDir dir;
    // The first four bytes are those of a JPEG with an APP0 segment, so the file looks like one
    // until it is decoded. The length of 24 counts them, 19 characters of text and the closing
    // zero.
    NimbFile junk(dir.Write("junk.jpg", QByteArray("\xFF\xD8\xFF\xE0 this is no picture", 24)));
    NimbFile missing(dir.File("missing.jpg"));
    QVQuickTimeMgr* manager = QVQuickTimeMgr::GetInstance();

    int32_t depth = 0;
    EXPECT_NE(manager->GetImageDepth(&junk, depth), kNoErr);
    // A failure writes -1 over the 0 set above, so a caller cannot take an old value for a depth.
    EXPECT_EQ(depth, -1);
    EXPECT_EQ(manager->GetImageDepth(nullptr, depth), kErrFileNotFound);
    // The pointer starts with a picture in it, which shows that a failed call clears it and leaves
    // no earlier thumbnail behind.
    NimbPtr<NimbPixMap> picture = MakeNimb<NimbPixMap>();
    QVSize box{50, 50};
    EXPECT_NE(manager->CreateThumbnailOfSize(&junk, picture, box), kNoErr);
    EXPECT_EQ(picture, nullptr);
    QVSize size;
    EXPECT_EQ(manager->CreateThumbnail(&missing, picture, size), kErrFileNotFound);
    QVQuickTimeMgr::DeleteInstance();
}

namespace {

// The low byte goes first, as the "II" header promises: 42 is written as 2A 00.
void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// A little-endian gray TIFF of `width` x `height` (one strip of 64 bytes
// stored) whose first directory holds `extraTags` private tags more; with a
// `shared` size each names the same UNDEFINED value of that many bytes, else
// each holds four bytes of its own.
std::vector<uint8_t> TiffWithTags(uint32_t width, uint32_t height, int extraTags, uint32_t shared) {
    const uint16_t count = uint16_t(8 + extraTags);
    // Eight bytes of header, two for the entry count, 12 for each entry and four for the next
    // directory's offset. With 4,000 extra tags the count is 4,008, the strip starts at 48,110 and
    // the shared value at 48,174.
    const uint32_t ifdEnd = 8 + 2 + 12 * uint32_t(count) + 4;
    const uint32_t strip = ifdEnd;
    const uint32_t value = strip + 64;
    std::vector<uint8_t> out = {'I', 'I', 42, 0};
    Put32(out, 8);
    Put16(out, count);
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t values, uint32_t v) {
        Put16(out, tag);
        Put16(out, type);
        Put32(out, values);
        Put32(out, v);
    };
    // TIFF wants the entries in ascending tag order, so these eight go before the private tags,
    // which count up from 50,000.
    entry(256, 4, 1, width);
    entry(257, 4, 1, height);
    entry(258, 3, 1, 8);
    entry(259, 3, 1, 1);
    entry(262, 3, 1, 1);
    entry(273, 4, 1, strip);
    entry(278, 4, 1, height);
    entry(279, 4, 1, 64);
    // A value of up to four bytes sits in the entry itself, and a longer one is named by its
    // offset. So 4,000 tags naming 65,536 bytes ask for 262,144,000 bytes in all from a file of
    // 113,710.
    for (int i = 0; i < extraTags; ++i)
        entry(uint16_t(50000 + i), 7, shared ? shared : 4, shared ? value : uint32_t(i));
    Put32(out, 0);
    out.insert(out.end(), 64, uint8_t(0x80));
    out.insert(out.end(), shared, uint8_t(0x11));
    return out;
}

}  // namespace

// A picture whose structure asks more than the decode budget never reaches a
// decoder, on the gallery's road (the worker pool) and the editor's (the
// manager): no picture, kErrTooComplex and one note naming the file. Qt's
// TIFF reader would read each of the 4,000 tags' shared value whole.
TEST(QuickTimeMgr, PicturesOverTheDecodeBudgetAreNotDecoded) {
    QVTestDir dir;
    QImage huge(1, 1, QImage::Format_RGB32);
    huge.fill(Qt::white);
    QByteArray png;
    {
        // The inner block closes the buffer before the bytes of `png` are changed by hand.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        huge.save(&buffer, "PNG");
    }
    // The header's width and height (after signature, length and type) say
    // 30,000, and its checksum follows.
    for (int at : {16, 20}) png[at + 2] = char(0x75), png[at + 3] = char(0x30);
    // A PNG chunk's checksum covers its type and data, here bytes 12 to 28, and is stored high
    // byte first at 29. With the old checksum a reader could refuse the picture as damaged, and
    // the budget would not be what stopped it.
    uint32_t crc = 0xFFFFFFFFu;
    for (int i = 12; i < 29; ++i) {
        crc ^= uint8_t(png[i]);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc = ~crc;
    for (int i = 0; i < 4; ++i) png[29 + i] = char(crc >> (24 - 8 * i));
    struct Case {
        const char* name;
        QByteArray bytes;
        bool drawn;
    };
    auto bytes = [](const std::vector<uint8_t>& v) {
        return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
    };
    // The second and third cases pin the count of tags alone: 4,000 small ones are still drawn and
    // 5,000 are not. The last two hold few bytes but claim 900 million pixels each.
    const Case cases[] = {
        {"4,000 tags naming one shared 64 KiB value", bytes(TiffWithTags(8, 8, 4000, 65536)),
         false},
        {"4,000 tags of their own four bytes", bytes(TiffWithTags(8, 8, 4000, 0)), true},
        {"5,000 tags", bytes(TiffWithTags(8, 8, 5000, 0)), false},
        {"a TIFF of 30,000 x 30,000 pixels", bytes(TiffWithTags(30000, 30000, 0, 0)), false},
        {"a PNG of 30,000 x 30,000 pixels", png, false},
    };
    QVQuickTimeMgr* manager = QVQuickTimeMgr::GetInstance();
    int index = 0;
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const QString path = dir.Write(QStringLiteral("p%1.img").arg(index++), tc.bytes);
        NimbFile file(path);
        // A recorder for each case keeps the notes of earlier files out of the count below.
        QVLogLines log;
        NimbPtr<NimbPixMap> picture;
        QVSize box{60, 60};
        const NimbErr err = manager->CreateThumbnailOfSize(&file, picture, box);
        QImage fitted;
        const NimbErr pooled = QVThumbnailWorkers::DecodeFitted(path, QSize(60, 60), fitted);
        if (tc.drawn) {
            EXPECT_EQ(err, kNoErr);
            EXPECT_NE(picture, nullptr);
            EXPECT_EQ(pooled, kNoErr);
            continue;
        }
        EXPECT_EQ(err, kErrTooComplex);
        EXPECT_EQ(picture, nullptr);
        EXPECT_NE(pooled, kNoErr);
        EXPECT_TRUE(fitted.isNull());
        // Both roads have refused the same path by now, so one line means that the second refusal
        // did not repeat the note.
        EXPECT_EQ(log.Lines().filter(path).size(), 1) << log.Lines().join('\n').toStdString();
    }
    QVQuickTimeMgr::DeleteInstance();
}
