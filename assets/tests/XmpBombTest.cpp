// Pictures whose XMP would overflow the toolkit's recursive parser (100,000
// nested elements, or elements never closed) in every place a packet lives:
// the caption is read without that XMP and a note names the file, and a
// save is refused with its reason, leaving the picture and its sidecar byte
// for byte as they were.

#include <gtest/gtest.h>

#include <QtGlobal>

#include "assets/QVAsset.h"
#include "assets/QVMetaStreams.h"
#include "assets/QVQuickTimeMgr.h"
#include "assets/QVXmpBridge.h"
#include "assets/QVxmpWrapper.h"
#include "formats/QVAnpaInfo.h"
#include "nimb/NimbFile.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVCaptionXmpTest.h"
#include "tests/support/QVTestDir.h"
#include "tests/support/QVXmpBombs.h"
#include "tests/support/QVXmpTestTools.h"

namespace {

using QVXmpBombs::Bytes;

// The warnings logged while it lives.
class LogRecorder {
public:
    LogRecorder() {
        gRecorder = this;
        iPrevious = qInstallMessageHandler(&LogRecorder::Handle);
    }
    ~LogRecorder() {
        qInstallMessageHandler(iPrevious);
        gRecorder = nullptr;
    }
    QString Joined() const { return iLines.join('\n'); }

private:
    static void Handle(QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (gRecorder && type == QtWarningMsg) gRecorder->iLines << text;
    }
    static inline LogRecorder* gRecorder = nullptr;
    QtMessageHandler iPrevious = nullptr;
    QStringList iLines;
};

class XmpBomb : public QVCaptionXmpTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(iDir.IsValid());
        QVCaptionXmpTest::SetUp();
    }

    QVTestDir iDir;
};

}  // namespace

TEST_F(XmpBomb, CaptionIsReadWithoutTheXmpAndNoSaveWritesOverIt) {
    const std::string deep = QVXmpBombs::NestedPacket(100000, true);
    const std::string open = QVXmpBombs::NestedPacket(100000, false);
    const std::string unclosed = QVXmpBombs::NestedPacket(3, false);
    const Bytes plainJpeg = QVXmpBombs::JpegWithXmp(QVXmpBombs::PlainPacket("Plain caption"));
    struct Case {
        const char* name;
        const char* file;
        Bytes bytes;
        std::string sidecar;  // beside the picture when not empty
    };
    const Case cases[] = {
        {"JPEG, Extended XMP of 100,000 levels",
         "extended.jpg",
         QVXmpBombs::JpegWithExtendedXmp(deep),
         {}},
        {"JPEG, Extended XMP of 100,000 levels never closed",
         "open.jpg",
         QVXmpBombs::JpegWithExtendedXmp(open),
         {}},
        {"JPEG, a few tags never closed", "unclosed.jpg", QVXmpBombs::JpegWithXmp(unclosed), {}},
        // The toolkit would set aside the 4 GiB before reading a byte.
        {"JPEG, Extended XMP claiming 4 GiB",
         "claims.jpg",
         QVXmpBombs::JpegWithExtendedXmp(QVXmpBombs::NestedPacket(3, true), false, 0xFE000000u),
         {}},
        {"TIFF, tag 700 of 100,000 levels", "deep.tif", QVXmpBombs::TiffWithXmp(deep), {}},
        {"PNG, iTXt of 100,000 levels", "deep.png", QVXmpBombs::PngWithXmp(deep), {}},
        {"sidecar of 100,000 levels", "side.jpg", plainJpeg, deep},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const QString path = iDir.Write(QString::fromLatin1(tc.file), tc.bytes);
        QString sidecar;
        if (!tc.sidecar.empty())
            sidecar = iDir.Write(QString::fromLatin1(tc.file).replace(".jpg", ".xmp"),
                                 QByteArray::fromStdString(tc.sidecar));
        const Bytes sidecarBefore = sidecar.isEmpty() ? Bytes() : QVTestDir::ReadBytes(sidecar);

        LogRecorder log;
        QVAsset* asset = QVAsset::GetAssetForFile(MakeNimb<NimbFile>(path));
        ASSERT_NE(asset, nullptr);
        asset->Retain();
        QVAnpaInfo* record = asset->GetAnpaInfo();
        ASSERT_NE(record, nullptr);
        // The bombs carry "Deep caption": none of it reaches the record.
        EXPECT_NE(record->GetCaption(), QStringLiteral("Deep caption"));
        EXPECT_TRUE(log.Joined().contains(tc.sidecar.empty() ? path : sidecar))
            << log.Joined().toStdString();

        record->SetCaption(QStringLiteral("New caption"));
        const QVSaveOutcome outcome = asset->Save();
        EXPECT_EQ(outcome.code, kErrTooComplex);
        EXPECT_TRUE(outcome.reason.contains(QStringLiteral("nests too deeply")))
            << outcome.reason.toStdString();
        EXPECT_EQ(QVTestDir::ReadBytes(path), tc.bytes);
        if (!sidecar.isEmpty()) {
            EXPECT_EQ(QVTestDir::ReadBytes(sidecar), sidecarBefore);
        }
        NimbFile file(path);
        EXPECT_EQ(CheckXmpReadable(&file), kErrTooComplex);
        (void)asset->Release();
    }
}

TEST_F(XmpBomb, SoundPacketsOfTheSameShapesStillRead) {
    const std::string fine = QVXmpBombs::NestedPacket(200, true, "Fine caption");
    struct Case {
        const char* name;
        const char* file;
        Bytes bytes;
    };
    const Case cases[] = {
        {"JPEG, Extended XMP", "extended.jpg", QVXmpBombs::JpegWithExtendedXmp(fine)},
        {"JPEG", "plain.jpg", QVXmpBombs::JpegWithXmp(fine)},
        {"TIFF", "plain.tif", QVXmpBombs::TiffWithXmp(fine)},
        {"PNG", "plain.png", QVXmpBombs::PngWithXmp(fine)},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const QString path = iDir.Write(QString::fromLatin1(tc.file), tc.bytes);
        NimbFile file(path);
        EXPECT_EQ(CheckXmpReadable(&file), kNoErr);
        QVXmpPtr xmp = ReadXmpFromFile(&file, kXmpReadOnlyXmp);
        ASSERT_NE(xmp, nullptr);
        if (std::string_view(tc.file) != "extended.jpg") {
            EXPECT_EQ(XmpDescription(xmp.get()), "Fine caption");
        }
    }
}
