// A file's format comes from its first bytes, tested as the XMP Toolkit's
// handlers test them, and no longer from an open by the toolkit: every
// picture of the tests' fixtures keeps the picture or non-picture answer the
// toolkit's open gave, on the edges of each test the program and the
// toolkit agree, and no file reaches the toolkit to be told.

#include <exempi/xmp.h>
#include <gtest/gtest.h>

#include <QFile>
#include <mutex>
#include <span>

#include "assets/QVSupplierCreator.h"
#include "assets/QVXmpBridge.h"
#include "formats/QVFormatSniff.h"
#include "nimb/NimbFile.h"
#include "tests/support/QVFormatForms.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVPictureFixtures.h"
#include "tests/support/QVTestDir.h"
#include "tests/support/QVTiffBuilder.h"
#include "tests/support/QVXmpBombs.h"
#include "tests/support/QVXmpCrashForms.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A plain literal ends at its first NUL, so rows with zero bytes inside wrap it in a string_view
// with an explicit length. The 8 bytes of the Intel TIFF head, for instance, would otherwise
// shrink to the 3 bytes II*.
Bytes FromText(std::string_view text) { return Bytes(text.begin(), text.end()); }
Bytes FromArray(const QByteArray& bytes) { return Bytes(bytes.begin(), bytes.end()); }

// Paths are relative to the folder in the environment variable QV_SOURCE_DIR. When it is not set,
// the path starts at the root slash and the samples are not found there.
Bytes ReadSource(const char* relative) {
    return QVTestDir::ReadBytes(QString::fromUtf8(qgetenv("QV_SOURCE_DIR")) + QLatin1Char('/') +
                                QLatin1String(relative));
}

// The result has exactly size bytes: a short head is filled up with zeros, and a head longer than
// size would be cut. Rows that test a minimum length rely on this exact count.
Bytes Padded(Bytes head, size_t size) {
    head.resize(size, 0x00);
    return head;
}

// The picture formats of the toolkit's handlers; any other answer of its is
// no picture.
uint32_t AsPicture(uint32_t toolkitFormat) {
    // The toolkit's answer for a file it does not know is a code of its own rather than 0, so it
    // has to fall into the default branch together with formats such as PDF or MP3. Both sides of
    // the comparison then say 0 for no picture.
    switch (toolkitFormat) {
        case XMP_FT_JPEG:
        case XMP_FT_TIFF:
        case XMP_FT_PNG:
        case XMP_FT_PHOTOSHOP:
        case XMP_FT_GIF:
            return toolkitFormat;
        default:
            return 0;
    }
}

// Guards gAsked. The hook takes it for each count, so a test must not hold it while it runs code
// that may call the hook.
std::mutex gAskedMutex;
int gAsked = 0;
// Has the signature SetXmpToolkitReadHook expects and ignores what was read. The number of calls
// is enough, since the test demands that there are none.
void CountAsks(XmpToolkitRead, const QByteArray&, std::span<const uint8_t>) {
    const std::scoped_lock lock(gAskedMutex);
    ++gAsked;
}

}  // namespace

// The rows carry no expected answer: the toolkit is asked about the same file and its answer,
// reduced by AsPicture, is the expectation. A row's name therefore describes its bytes and does
// not promise how they are told.
TEST(FormatSniff, TellsEachFormatWhereTheToolkitsHandlerTellsIt) {
    // The toolkit must be running before xmp_files_check_file_format is asked, or every
    // expectation below would be worthless; hence an assertion that ends the test.
    ASSERT_TRUE(InitXmpToolkit());
    struct Row {
        const char* name;
        Bytes bytes;
    };
    // The start marker, an APP0 marker and a segment length of 0x0010, which is 16 bytes. Padded
    // supplies the segment's contents as zeros.
    const Bytes jfif = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10};
    // Several rows come in pairs one step apart, such as 26 and 25 bytes of TIFF, 34 and 33 bytes
    // of Photoshop, or the PNG signature whole and cut by a byte. A limit that is off by one on
    // either side then shows as a mismatch.
    const Row rows[] = {
        {"JPEG, APP0", Padded(jfif, 64)},
        {"JPEG, fill bytes then a table", Padded({0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xDB}, 64)},
        {"JPEG, nothing but its start", {0xFF, 0xD8}},
        {"JPEG, nothing but fill bytes", Padded({0xFF, 0xD8}, 64)},
        {"JPEG, a frame first", Padded({0xFF, 0xD8, 0xFF, 0xC0}, 64)},
        {"JPEG start, a restart marker", Padded({0xFF, 0xD8, 0xFF, 0xD3}, 64)},
        {"JPEG start, a scan", Padded({0xFF, 0xD8, 0xFF, 0xDA}, 64)},
        {"JPEG start, a second start", Padded({0xFF, 0xD8, 0xFF, 0xD8}, 64)},
        {"JPEG start, a line count", Padded({0xFF, 0xD8, 0xFF, 0xDC}, 64)},
        {"JPEG start, no marker", Padded({0xFF, 0xD8, 0x00}, 64)},
        {"TIFF, Intel, 26 bytes", Padded(FromText(std::string_view("II*\0\x08\0\0\0", 8)), 26)},
        {"TIFF, Intel, 25 bytes", Padded(FromText(std::string_view("II*\0\x08\0\0\0", 8)), 25)},
        {"TIFF, Motorola", Padded(FromText(std::string_view("MM\0*\0\0\0\x08", 8)), 26)},
        {"BigTIFF", Padded(FromText(std::string_view("II+\0\x08\0\0\0", 8)), 64)},
        {"PNG signature alone", FromText("\x89PNG\r\n\x1A\n")},
        {"PNG signature cut", FromText("\x89PNG\r\n\x1A")},
        {"PNG signature, a wrong byte", Padded(FromText("\x89PNG\r\n\x1B\n"), 64)},
        {"Photoshop, version 1", Padded(FromText(std::string_view("8BPS\0\x01", 6)), 34)},
        {"Photoshop, version 2", Padded(FromText(std::string_view("8BPS\0\x02", 6)), 34)},
        {"Photoshop, version 3", Padded(FromText(std::string_view("8BPS\0\x03", 6)), 34)},
        {"Photoshop, 33 bytes", Padded(FromText(std::string_view("8BPS\0\x01", 6)), 33)},
        {"GIF89a signature alone", FromText("GIF89a")},
        {"GIF87a", Padded(FromText("GIF87a"), 64)},
        {"a sound GIF", QVFormatForms::GifWithXmp(QVXmpBombs::PlainPacket("GIF caption"))},
        {"MP3 with ID3", Padded(FromText("ID3\x04"), 64)},
        {"WebP", Padded(FromText(std::string_view("RIFF\x38\0\0\0WEBPVP8 ", 16)), 64)},
        {"PDF", Padded(FromText("%PDF-1.4\n"), 64)},
        {"UCF zip", QVFormatForms::UcfClaiming()},
        {"text", FromText("Just words.\n")},
        {"empty", {}},
    };
    QVTestDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A name the toolkit maps to no format: it tells by contents alone.
        const QString path = dir.Write(QStringLiteral("unnamed.bin"), row.bytes);
        // Each row overwrites the same unnamed.bin, so the toolkit and GetXmpFileFormat must both
        // be asked before the next row is written.
        const uint32_t toolkit =
            uint32_t(xmp_files_check_file_format(QFile::encodeName(path).constData()));
        NimbFile file(path);
        EXPECT_EQ(GetXmpFileFormat(&file), AsPicture(toolkit)) << FourCCText(toolkit);
    }
    // JPEG 2000, which the toolkit has no handler for, by its signature box.
    const QString jp2 =
        dir.Write(QStringLiteral("unnamed.bin"), QVFormatForms::Jp2WithXmp("<x:xmpmeta/>"));
    NimbFile file(jp2);
    // The expectation is a fixed constant here because the toolkit cannot serve as the reference
    // for this format.
    EXPECT_EQ(GetXmpFileFormat(&file), QVFormatSniff::kJpeg2000);
}

// The expected answer stands in each row instead of coming from the toolkit, because any toolkit
// read during the loop counts as a failure.
TEST(FormatSniff, PictureFixturesKeepTheirPictureAnswer) {
    const std::string packet = QVXmpBombs::PlainPacket("Fixture caption");
    // These four stay in named variables because the table of unnamed files further down points at
    // them, so they must live until their bytes have been copied into rows.
    const Bytes jpeg = FromArray(QVPictureFixtures::Jpeg(QSize(24, 16), false));
    const Bytes tiff = FromArray(QVPictureFixtures::DeflateTiff(QSize(24, 16)));
    const Bytes png = FromArray(QVPictureFixtures::Png(QSize(24, 16), Qt::darkCyan));
    const Bytes psd = FromArray(QVPictureFixtures::Psd(QSize(24, 16), Qt::darkCyan));
    QVTiffBuilder bigEndian(true);
    bigEndian.AddDirectory();
    struct Row {
        QString name;
        Bytes bytes;
        bool picture;
    };
    std::vector<Row> rows = {
        {"harbour.jpg", ReadSource("samples/harbour.jpg"), true},
        {"market.jpg", ReadSource("samples/market.jpg"), true},
        {"summit.jpg", ReadSource("samples/summit.jpg"), true},
        {"overlap.tif", ReadSource("assets/tests/data/xmp-value-overlaps-iptc.tif"), true},
        {"chain.tif", ReadSource("formats/tests/data/chain-loops-to-first-directory.tif"), true},
        {"progressive.jpg", FromArray(QVPictureFixtures::Jpeg(QSize(24, 16), true)), true},
        {"claimed.jpg", FromArray(QVPictureFixtures::ClaimedProgressiveJpeg(QSize(9000, 9000))),
         true},
        {"deflate.tif", tiff, true},
        {"samples.tif", FromArray(QVPictureFixtures::ManySamplesTiff()), true},
        {"motorola.tif", bigEndian.Build(), true},
        {"camera.nef", FromArray(QVPictureFixtures::Nef("Caption")), true},
        {"plain.png", png, true},
        {"deep.png", FromArray(QVPictureFixtures::DeepPng(64)), true},
        {"plain.psd", psd, true},
        {"packbits.psd",
         FromArray(QVPictureFixtures::Psd(QSize(24, 16), Qt::darkCyan, {}, 0x040C, true)), true},
        {"xmp.jpg", QVXmpBombs::JpegWithXmp(packet), true},
        {"extended.jpg", QVXmpBombs::JpegWithExtendedXmp(packet), true},
        {"xmp.tif", QVXmpBombs::TiffWithXmp(packet), true},
        {"xmp.png", QVXmpBombs::PngWithXmp(packet), true},
        {"xmp.psd", QVXmpBombs::PsdWithXmp(packet), true},
        {"builder.jpg", QVJpegBuilder().AddXmp(packet).Build(), true},
        {"sidecar.xmp", FromText(packet), false},
        {"notes.txt", FromText("Just words.\n"), false},
    };
    // Each form's own name becomes its file name, and all of them have to count as pictures.
    for (const QVXmpCrashForms::Form& form : QVXmpCrashForms::Forms(packet))
        rows.push_back({QString::fromLatin1(form.name), form.bytes, true});
    // The same bytes under a name no rule takes: told by their contents.
    const std::vector<std::pair<const char*, const Bytes*>> unnamed = {
        {"jpeg.bin", &jpeg}, {"tiff.bin", &tiff}, {"png.bin", &png}, {"psd.bin", &psd}};
    for (const auto& [name, bytes] : unnamed) rows.push_back({name, *bytes, true});

    QVTestDir dir;
    {
        // The inner block releases the lock before any file is looked at. Held over the loop, it
        // would block CountAsks on the first toolkit read instead of letting it count.
        const std::scoped_lock lock(gAskedMutex);
        gAsked = 0;
    }
    // Installed only after all the rows are built, so toolkit reads made while preparing fixtures
    // do not count.
    SetXmpToolkitReadHook(&CountAsks);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        NimbFile file(dir.Write(row.name, row.bytes));
        // An expectation rather than an assertion, so a wrong answer does not leave the test early
        // with the hook still set.
        EXPECT_EQ(QVSupplierCreator::IsPictureFile(&file), row.picture);
    }
    // The hook outlives the test unless it is taken out, and would go on counting the reads of
    // later tests.
    SetXmpToolkitReadHook(nullptr);
    const std::scoped_lock lock(gAskedMutex);
    EXPECT_EQ(gAsked, 0) << "the toolkit opened a file to tell its format";
}
