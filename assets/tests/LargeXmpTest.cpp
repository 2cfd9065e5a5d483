// Packets larger than the block that carries them: a JPEG beside a sidecar
// larger than one XMP segment is saved, the packet split into its standard
// part and Extended XMP as other readers join them, and the image data kept
// byte for byte; a JPEG whose packet continues in Extended XMP already keeps
// every property of its continuation when the standard part outgrows its
// segment, and a field that lives in the continuation is changed there.

#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "assets/QVHFSSupplier.h"
#include "assets/QVSupplierCreator.h"
#include "assets/QVXmpBridge.h"
#include "formats/CJFIFHeader.h"
#include "formats/QVAnpaInfo.h"
#include "nimb/NimbFile.h"
#include "tests/support/QVCaptionXmpTest.h"
#include "tests/support/QVIimBuilder.h"
#include "tests/support/QVIrbBuilder.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVTestDir.h"

namespace {
using Bytes = std::vector<uint8_t>;

const char kOldCaption[] = "Old caption";
const char kNewCaption[] = "New caption";
const char kTestNs[] = "http://example.com/quorvel-test/large/";

// A packet with the old caption, `properties` properties of their own and,
// when `listItems`, one ordered list that long, as a raw developer's
// history makes one.
QByteArray LargePacket(int properties, int listItems) {
    InitXmpToolkit();
    QVXmpPtr xmp(xmp_new_empty());
    XmpStringPtr prefix = xmp_string_new();
    xmp_register_namespace(kTestNs, "large", prefix);
    xmp_string_free(prefix);
    xmp_set_localized_text(xmp.get(), NS_DC, "description", "", "x-default", kOldCaption, 0);
    for (int i = 0; i < properties; ++i)
        xmp_set_property(xmp.get(), kTestNs, QByteArray("p" + QByteArray::number(i)).constData(),
                         QByteArray("value " + QByteArray::number(i)).constData(), 0);
    for (int i = 0; i < listItems; ++i)
        xmp_append_array_item(
            xmp.get(), kTestNs, "History", XMP_PROP_ARRAY_IS_ORDERED,
            QByteArray("step " + QByteArray::number(i) + " of the development, its settings noted")
                .constData(),
            0);
    return SerializeXmp(xmp.get());
}

Bytes JpegWithOldCaption() {
    const Bytes iim = QVIimBuilder().Number16(2, 0, 4).Text(2, 120, kOldCaption).Bytes();
    return QVJpegBuilder()
        .SetImage(160, 120)
        .AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x0404, iim).Bytes())
        .Build();
}

// What exiftool reads of a file's XMP: tag name → value; its warnings
// under "Warning". Empty when exiftool fails.
QJsonObject ExifToolXmp(const QString& path) {
    QProcess tool;
    tool.start("exiftool", {"-j", "-m", "-G1", "-a", "-XMP:all", "-Warning", "-Validate", path});
    if (!tool.waitForFinished(300000)) return {};
    return QJsonDocument::fromJson(tool.readAllStandardOutput()).array().at(0).toObject();
}

// The caption as exiv2 reads it, which does not join Extended XMP: the
// standard part holds it. Empty when exiv2 is not there or fails.
QString Exiv2Caption(const QString& path) {
    if (!QVTestDir::HasTool("exiv2")) return {};
    QProcess tool;
    tool.start("exiv2", {"-q", "-K", "Xmp.dc.description", "-Pv", path});
    if (!tool.waitForFinished(60000) || tool.exitCode() != 0) return QStringLiteral("<failed>");
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// The decoded image, as djpeg gives it.
QByteArray Decoded(const QString& path) {
    QProcess tool;
    tool.start("djpeg", {path});
    if (!tool.waitForFinished(60000)) return {};
    return tool.readAllStandardOutput();
}

QString SidecarOf(const QString& path) { return path.left(path.lastIndexOf('.')) + ".xmp"; }

class LargeXmp : public QVCaptionXmpTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(iDir.IsValid());
        QVCaptionXmpTest::SetUp();
    }

    // Reads the caption of `path`, sets `caption` and saves.
    static QVSaveOutcome SaveCaption(const QString& path, const char* caption) {
        NimbPtr<QVHFSSupplier> supplier =
            QVSupplierCreator::DefaultSupplierForFile(MakeNimb<NimbFile>(path).get());
        if (!supplier || !supplier->GetAnpaInfo()) return QVSaveOutcome::Failed(kErrParam);
        supplier->GetAnpaInfo()->SetCaption(QString::fromLatin1(caption));
        return supplier->Save();
    }

    QVTestDir iDir;
};

// Every property exiftool read in `before` reads the same in `after`, but
// the caption and the toolkit's own note.
void ExpectPropertiesKept(const QJsonObject& before, const QJsonObject& after) {
    int compared = 0;
    for (auto it = before.begin(); it != before.end(); ++it) {
        if (!it.key().startsWith("XMP-large:")) continue;
        ++compared;
        ASSERT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
    }
    EXPECT_GT(compared, 0);
}

}  // namespace

TEST_F(LargeXmp, AJpegBesideASidecarLargerThanOneSegmentIsSaved) {
    if (!QVTestDir::HasTool("exiftool") || !QVTestDir::HasTool("djpeg"))
        GTEST_SKIP() << "exiftool and djpeg read what was written";
    struct Case {
        const char* name;
        int properties;
        int listItems;
    };
    const Case cases[] = {
        {"some 100 KB in 4,900 properties", 4900, 0},
        {"some 1.8 MB, most of it in one long list", 300, 36000},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const QString path = iDir.Write("large.jpg", JpegWithOldCaption());
        const QByteArray sidecar = LargePacket(tc.properties, tc.listItems);
        ASSERT_GT(size_t(sidecar.size()), CJFIFHeader::kMaxStandardXmp);
        (void)iDir.Write("large.xmp", sidecar);
        const QJsonObject before = ExifToolXmp(SidecarOf(path));
        const QByteArray image = Decoded(path);
        ASSERT_FALSE(image.isEmpty());

        const QVSaveOutcome outcome = SaveCaption(path, kNewCaption);
        ASSERT_EQ(outcome.code, kNoErr) << outcome.reason.toStdString();

        EXPECT_EQ(Decoded(path), image);
        for (const QString& file : {path, SidecarOf(path)}) {
            SCOPED_TRACE(file.toStdString());
            const QJsonObject after = ExifToolXmp(file);
            EXPECT_EQ(after.value("XMP-dc:Description").toString(), kNewCaption);
            EXPECT_FALSE(after.contains("ExifTool:Warning"))
                << after.value("ExifTool:Warning").toString().toStdString();
            EXPECT_EQ(after.value("ExifTool:Validate").toString(), "OK");
            ExpectPropertiesKept(before, after);
        }
        if (QVTestDir::HasTool("exiv2")) {
            EXPECT_EQ(Exiv2Caption(path), QStringLiteral("lang=\"x-default\" ") + kNewCaption);
        }
        // The picture's standard part names its continuation, whole.
        NimbPtr<CJFIFHeader> head = CJFIFHeader::ReadFile(NimbFile(path));
        ASSERT_TRUE(head);
        const std::optional<Bytes> standard = head->GetXMP();
        ASSERT_TRUE(standard);
        EXPECT_LE(standard->size(), CJFIFHeader::kMaxStandardXmp);
        QVXmpPtr parsed = ParseXmpStream(*standard);
        XmpStringPtr guid = xmp_string_new();
        ASSERT_TRUE(parsed && xmp_get_property(parsed.get(), "http://ns.adobe.com/xmp/note/",
                                               "HasExtendedXMP", guid, nullptr));
        EXPECT_TRUE(head->GetExtendedXMP(xmp_string_cstr(guid)));
        xmp_string_free(guid);
        QFile::remove(SidecarOf(path));
    }
}

// The picture alone, its packet continued in Extended XMP: a caption that
// no longer fits the standard part moves more into a new continuation,
// which keeps what the old one held.
TEST_F(LargeXmp, AContinuedPacketKeepsItsContinuationWhenTheStandardPartGrows) {
    if (!QVTestDir::HasTool("exiftool")) GTEST_SKIP() << "exiftool reads what was written";
    const QString path = iDir.Write("continued.jpg", JpegWithOldCaption());
    (void)iDir.Write("continued.xmp", LargePacket(3000, 0));
    ASSERT_EQ(SaveCaption(path, kNewCaption).code, kNoErr);
    const QJsonObject before = ExifToolXmp(path);
    ASSERT_TRUE(QFile::remove(SidecarOf(path)));

    const QByteArray longCaption(60000, 'c');
    const QVSaveOutcome outcome = SaveCaption(path, longCaption.constData());
    ASSERT_EQ(outcome.code, kNoErr) << outcome.reason.toStdString();
    const QJsonObject after = ExifToolXmp(path);
    EXPECT_EQ(after.value("XMP-dc:Description").toString(), QString::fromLatin1(longCaption));
    EXPECT_FALSE(after.contains("ExifTool:Warning"))
        << after.value("ExifTool:Warning").toString().toStdString();
    ExpectPropertiesKept(before, after);
    EXPECT_EQ(FreshCaption(path), QString::fromLatin1(longCaption));

    // The caption now lives in the continuation: a short one takes its
    // place there, not beside it in the standard part.
    ASSERT_EQ(SaveCaption(path, kNewCaption).code, kNoErr);
    const QJsonObject shortened = ExifToolXmp(path);
    EXPECT_EQ(shortened.value("XMP-dc:Description").toString(), kNewCaption);
    ExpectPropertiesKept(before, shortened);
    EXPECT_EQ(FreshCaption(path), kNewCaption);
}
