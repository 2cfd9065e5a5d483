// A PNG whose XMP chunk is compressed, as some programs write it: the
// caption is read from it, and a save writes the new packet uncompressed in
// its place, never a second XMP chunk beside it. One the program cannot read
// in place (a damaged stream, another XMP chunk beside it, a packet that
// inflates past the limit) refuses the save with its reason, the file byte
// for byte as it was.

#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "assets/QVAsset.h"
#include "assets/QVHFSSupplier.h"
#include "assets/QVSupplierCreator.h"
#include "assets/QVXmpBridge.h"
#include "formats/QVAnpaInfo.h"
#include "nimb/NimbFile.h"
#include "tests/support/QVCaptionXmpTest.h"
#include "tests/support/QVPngChunks.h"
#include "tests/support/QVTestDir.h"

namespace {

const char kOldCaption[] = "Old caption";
const char kNewCaption[] = "New caption";

QByteArray OldPacket() {
    InitXmpToolkit();
    QVXmpPtr xmp(xmp_new_empty());
    xmp_set_localized_text(xmp.get(), NS_DC, "description", "", "x-default", kOldCaption, 0);
    xmp_set_property(xmp.get(), NS_XAP, "Label", "Keep me", 0);
    return SerializeXmp(xmp.get());
}

QByteArray Deflated(const QByteArray& text) {
    uLongf size = compressBound(uLong(text.size()));
    QByteArray out(qsizetype(size), '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size,
              reinterpret_cast<const Bytef*>(text.constData()), uLong(text.size()), 9);
    out.resize(qsizetype(size));
    return out;
}

// An XMP iTXt chunk: compressed (with a language tag, as such writers
// give one) or as XMP asks.
QByteArray XmpChunk(const QByteArray& text, bool compressed) {
    const QByteArray keyword("XML:com.adobe.xmp\0", 18);
    if (!compressed) return QVPngChunks::Chunk("iTXt", keyword + QByteArray("\0\0\0\0", 4) + text);
    return QVPngChunks::Chunk("iTXt", keyword + QByteArray("\1\0en\0\0", 6) + Deflated(text));
}

// A small picture with `chunks` after its header chunk.
QByteArray PngWith(const QByteArray& chunks) {
    QImage image(32, 16, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // After the signature (8 bytes) and the header chunk (25 bytes).
    png.insert(33, chunks);
    return png;
}

struct Chunk {
    QByteArray type;
    QByteArray data;
};

// The chunks of a PNG, in order.
std::vector<Chunk> ChunksOf(const QByteArray& png) {
    std::vector<Chunk> chunks;
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const qsizetype length = qsizetype(uint8_t(png[at])) << 24 |
                                 qsizetype(uint8_t(png[at + 1])) << 16 |
                                 qsizetype(uint8_t(png[at + 2])) << 8 | uint8_t(png[at + 3]);
        chunks.push_back({png.mid(at + 4, 4), png.mid(at + 8, length)});
        at += 12 + length;
    }
    return chunks;
}

QByteArray ImageChunks(const QByteArray& png) {
    QByteArray image;
    for (const Chunk& chunk : ChunksOf(png))
        if (chunk.type == "IHDR" || chunk.type == "IDAT") image += chunk.type + chunk.data;
    return image;
}

int XmpChunkCount(const QByteArray& png) {
    int count = 0;
    for (const Chunk& chunk : ChunksOf(png))
        if (chunk.type == "iTXt" && chunk.data.startsWith(QByteArray("XML:com.adobe.xmp\0", 18)))
            ++count;
    return count;
}

class CompressedPngXmp : public QVCaptionXmpTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(iDir.IsValid());
        QVCaptionXmpTest::SetUp();
    }
    QVTestDir iDir;
};

QByteArray ReadAll(const QString& path) {
    const std::vector<uint8_t> bytes = QVTestDir::ReadBytes(path);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

}  // namespace

TEST_F(CompressedPngXmp, IsReadAndSavedInPlaceUncompressed) {
    const QByteArray before = PngWith(XmpChunk(OldPacket(), true));
    const QString path = iDir.Write("compressed.png", before);
    NimbPtr<QVHFSSupplier> supplier =
        QVSupplierCreator::DefaultSupplierForFile(MakeNimb<NimbFile>(path).get());
    ASSERT_TRUE(supplier && supplier->GetAnpaInfo());
    EXPECT_EQ(supplier->GetAnpaInfo()->GetCaption(), kOldCaption);

    supplier->GetAnpaInfo()->SetCaption(kNewCaption);
    const QVSaveOutcome outcome = supplier->Save();
    ASSERT_EQ(outcome.code, kNoErr) << outcome.reason.toStdString();

    const QByteArray after = ReadAll(path);
    EXPECT_EQ(XmpChunkCount(after), 1);
    EXPECT_EQ(ImageChunks(after), ImageChunks(before));
    // Where the compressed chunk stood, right after the header.
    ASSERT_GE(ChunksOf(after).size(), 2u);
    EXPECT_TRUE(ChunksOf(after)[1].data.startsWith(QByteArray("XML:com.adobe.xmp\0\0\0", 20)));
    NimbPtr<QVHFSSupplier> fresh =
        QVSupplierCreator::DefaultSupplierForFile(MakeNimb<NimbFile>(path).get());
    ASSERT_TRUE(fresh && fresh->GetAnpaInfo());
    EXPECT_EQ(fresh->GetAnpaInfo()->GetCaption(), kNewCaption);

    if (!QVTestDir::HasTool("exiftool")) return;
    QProcess tool;
    tool.start("exiftool", {"-j", "-G1", "-XMP:all", "-Warning", "-Validate", path});
    ASSERT_TRUE(tool.waitForFinished(60000));
    const QJsonObject tags =
        QJsonDocument::fromJson(tool.readAllStandardOutput()).array().at(0).toObject();
    EXPECT_EQ(tags.value("XMP-dc:Description").toString(), kNewCaption);
    EXPECT_EQ(tags.value("XMP-xmp:Label").toString(), "Keep me");
    EXPECT_FALSE(tags.contains("ExifTool:Warning"))
        << tags.value("ExifTool:Warning").toString().toStdString();
    EXPECT_EQ(tags.value("ExifTool:Validate").toString(), "OK");
}

TEST_F(CompressedPngXmp, OneThatCannotBeReadInPlaceRefusesTheSave) {
    const QByteArray stream = XmpChunk(OldPacket(), true);
    QByteArray damaged = stream;
    damaged[damaged.size() - 10] = char(damaged[damaged.size() - 10] ^ 0x55);
    // Keep the CRC right: only the stream is damaged.
    damaged = QVPngChunks::Chunk("iTXt", damaged.mid(8, damaged.size() - 12));
    const QByteArray huge(qsizetype(17) << 20, ' ');
    struct Case {
        const char* name;
        QByteArray chunks;
        const char* reason;
    };
    const Case cases[] = {
        {"a damaged stream", damaged, "compressed XMP"},
        {"beside an uncompressed XMP chunk", stream + XmpChunk(OldPacket(), false),
         "compressed XMP"},
        {"inflating past the packet limit",
         XmpChunk(OldPacket().replace("<?xpacket end", huge + "<?xpacket end"), true),
         "longer than the program reads"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const QByteArray before = PngWith(tc.chunks);
        const QString path = iDir.Write("refused.png", before);
        // Through the asset, as every save of the program goes: the plan
        // checks the file's XMP before anything is written.
        QVAsset* asset = QVAsset::GetAssetForFile(MakeNimb<NimbFile>(path));
        ASSERT_NE(asset, nullptr);
        asset->Retain();
        ASSERT_NE(asset->GetAnpaInfo(), nullptr);
        asset->GetAnpaInfo()->SetCaption(kNewCaption);
        const QVSaveOutcome outcome = asset->Save();
        (void)asset->Release();
        EXPECT_NE(outcome.code, kNoErr);
        EXPECT_TRUE(outcome.reason.contains(QString::fromLatin1(tc.reason)))
            << outcome.reason.toStdString();
        EXPECT_EQ(ReadAll(path), before);
    }
}
