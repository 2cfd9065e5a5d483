// The XMP of a TIFF-structured file is read from the tag its walk found: a
// file walked without one holds none and is not scanned, on every road that
// reads it, while a file the walk could not make keeps the scan. A file the
// toolkit's TIFF handler would take many times its size to copy, and a
// packet that crowds a prefix the toolkit holds many URIs under, are left out
// of the read with a note, and a save over them is refused.

#include <gtest/gtest.h>

#include <QFile>
#include <atomic>
#include <span>
#include <string>

#include "assets/QVXmpBridge.h"
#include "formats/QVXmpNamespaceBound.h"
#include "nimb/NimbFile.h"
#include "tests/support/QVCaptionXmpTest.h"
#include "tests/support/QVTestDir.h"
#include "tests/support/QVTiffBuilder.h"
#include "tests/support/QVXmpBombs.h"
#include "tests/support/QVXmpCrashForms.h"
#include "tests/support/QVXmpTestTools.h"

namespace {

using QVXmpBombs::Bytes;

std::atomic<int> gSmartOpens{0};
std::atomic<int> gScanOpens{0};

void CountOpens(XmpToolkitRead what, const QByteArray&, std::span<const uint8_t>) {
    if (what == XmpToolkitRead::kSmartOpen) ++gSmartOpens;
    if (what == XmpToolkitRead::kScanOpen) ++gScanOpens;
}

// A small gray TIFF, with `tagPacket` in its XMP tag unless empty and
// `trailing` after everything (where only a scan of the file finds it).
Bytes Tiff(std::string_view tagPacket, std::string_view trailing) {
    QVTiffBuilder tiff(false);
    const int ifd0 = tiff.AddDirectory();
    tiff.GrayStrips(ifd0, 32, 16, 16);
    if (!tagPacket.empty()) tiff.Bytes(ifd0, 700, 1, Bytes(tagPacket.begin(), tagPacket.end()));
    Bytes file = tiff.Build();
    file.insert(file.end(), trailing.begin(), trailing.end());
    return file;
}

class XmpTiffRoad : public QVCaptionXmpTest {
protected:
    void SetUp() override {
        QVCaptionXmpTest::SetUp();
        QVXmpNamespaceBound::ForgetAll();
        gSmartOpens = 0;
        gScanOpens = 0;
        SetXmpToolkitReadHook(&CountOpens);
    }
    void TearDown() override {
        SetXmpToolkitReadHook(nullptr);
        QVXmpNamespaceBound::ForgetAll();
        QVCaptionXmpTest::TearDown();
    }

    QVTestDir iDir;
};

}  // namespace

// One decision for every read: the caption's read through the supplier and
// each of the bridge's modes, the explicit scan among them. The toolkit's
// TIFF handler is never asked, and its scan not for a walked file.
TEST_F(XmpTiffRoad, EveryReadTakesTheWalksAnswer) {
    const std::string inTag = QVXmpBombs::PlainPacket("Tag caption");
    const std::string trailing = QVXmpBombs::PlainPacket("Scanned caption");
    Bytes pastTheEnd = Tiff({}, trailing);
    pastTheEnd[7] = 0x40;  // IFD0 far past the end
    Bytes bigTiff = Tiff({}, trailing);
    bigTiff[2] = 0x2B;  // "II+"
    struct Case {
        const char* file;
        Bytes bytes;
        const char* caption;
        bool supplierReads;  // the TIFF supplier takes the file
    };
    const Case cases[] = {
        {"tag-700.tif", Tiff(inTag, {}), "Tag caption", true},
        {"tag-700-and-a-packet-after.tif", Tiff(inTag, trailing), "Tag caption", true},
        {"walked-without-tag-700.tif", Tiff({}, trailing), "", true},
        {"ifd0-past-the-end.tif", pastTheEnd, "Scanned caption", false},
        {"bigtiff.tif", bigTiff, "Scanned caption", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = iDir.Write(QString::fromLatin1(c.file), c.bytes);
        NimbFile file(path);
        for (const int32_t mode : {kXmpReadOnlyXmp, kXmpReadReconciled, kXmpReadScanPackets}) {
            SCOPED_TRACE(mode);
            QVXmpPtr xmp = ReadXmpFromFile(&file, mode);
            ASSERT_NE(xmp, nullptr);
            EXPECT_EQ(XmpDescription(xmp.get()), c.caption);
        }
        if (c.supplierReads) {
            EXPECT_EQ(FreshCaption(path), QString::fromLatin1(c.caption));
        }
    }
    EXPECT_EQ(gSmartOpens, 0);
    EXPECT_EQ(gScanOpens, 0);
}

// 137 tags over one block of a megabyte: the handler would take 137 MB for
// a file of one.
TEST_F(XmpTiffRoad, TagsOverOneBlockLeaveTheXmpOutAndRefuseTheSave) {
    const Bytes bytes = QVXmpCrashForms::TiffTagsOverOneBlock(
        QVXmpBombs::PlainPacket("Overlapping caption"), 137, 1 << 20, false);
    const QString path = iDir.Write(QStringLiteral("tags-over-one-block.tif"), bytes);
    ExpectLeftOutAndSaveRefused(path, QStringLiteral("Overlapping caption"),
                                "the data of its TIFF tags adds up",
                                "TIFF tags adds up to more than the file holds");
    EXPECT_EQ(gSmartOpens, 0);
}

// A run of pictures each bringing fresh URIs under one prefix: the first
// read while the root has room, the next is refused, and pictures under
// other prefixes still read.
TEST_F(XmpTiffRoad, FreshNamespacesUnderOnePrefixAreRefusedOnceTheRootIsFull) {
    constexpr int kPerFile = 100;
    constexpr int kTaken = int(QVXmpNamespaceBound::kMaxUrisPerRoot) / kPerFile;
    for (int i = 0; i < kTaken; ++i) {
        const std::string caption = "Crowded " + std::to_string(i);
        const QString path =
            iDir.Write(QStringLiteral("crowded-%1.jpg").arg(i),
                       QVXmpBombs::JpegWithXmp(QVXmpCrashForms::PacketWithNamespaces(
                           caption, "ns", i * kPerFile, kPerFile)));
        EXPECT_EQ(FreshCaption(path), QString::fromStdString(caption));
    }
    const Bytes refused = QVXmpBombs::JpegWithXmp(
        QVXmpCrashForms::PacketWithNamespaces("Crowded past", "ns", kTaken * kPerFile, kPerFile));
    const QString path = iDir.Write(QStringLiteral("crowded-past.jpg"), refused);
    ExpectLeftOutAndSaveRefused(path, QStringLiteral("Crowded past"),
                                "more namespaces under one prefix",
                                "more namespaces under one prefix");
    const QString other = iDir.Write(QStringLiteral("other-prefix.jpg"),
                                     QVXmpBombs::JpegWithXmp(QVXmpCrashForms::PacketWithNamespaces(
                                         "Other", "other", 0, kPerFile)));
    EXPECT_EQ(FreshCaption(other), QStringLiteral("Other"));
}
