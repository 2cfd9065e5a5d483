// A JPEG whose XMP packet is written in UTF-16 (as some programs write it,
// with or without a byte order mark) is read and saved like any other: the
// caption comes from the packet, the save writes the new caption into it,
// exiftool finds nothing new to warn about and the image data stays as it was.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>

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

// What `program` writes to its standard output for `arguments`.
QByteArray Output(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000)) return {};
    return process.readAllStandardOutput();
}

// exiftool's tags of the file, by group and name; with `validation`, its
// validation and warnings only.
QJsonObject Tags(const QString& path, bool validation = false) {
    const QStringList arguments =
        validation ? QStringList{"-j", "-a", "-G1", "-validate", "-warning", path}
                   : QStringList{"-j", "-a", "-G1", path};
    return QJsonDocument::fromJson(Output("exiftool", arguments)).array().first().toObject();
}

QSet<QString> Warnings(const QString& path) {
    const QJsonObject tags = Tags(path, true);
    QSet<QString> warnings;
    for (auto it = tags.begin(); it != tags.end(); ++it)
        if (it.key().contains(QLatin1String("Warning")))
            warnings.insert(it.value().toVariant().toString());
    return warnings;
}

class XmpWidePacket : public QVCaptionXmpTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(iDir.IsValid());
        QVCaptionXmpTest::SetUp();
    }

    QVTestDir iDir;
};

}  // namespace

TEST_F(XmpWidePacket, AUtf16PacketIsReadAndSaved) {
    const bool tools = QVTestDir::HasTool("exiftool") && QVTestDir::HasTool("djpeg");
    struct Case {
        const char* name;
        bool bigEndian;
        bool mark;
    };
    const Case cases[] = {
        {"UTF-16BE without a mark", true, false},
        {"UTF-16LE with a mark", false, true},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const Bytes before = QVXmpBombs::JpegWithXmp(
            QVXmpBombs::Widened(QVXmpBombs::PlainPacket("Wide caption"), 2, tc.bigEndian, tc.mark));
        const QString path = iDir.Write(QStringLiteral("wide.jpg"), before);
        const QString original = iDir.Write(QStringLiteral("original.jpg"), before);

        QVAsset* asset = QVAsset::GetAssetForFile(MakeNimb<NimbFile>(path));
        ASSERT_NE(asset, nullptr);
        asset->Retain();
        QVAnpaInfo* record = asset->GetAnpaInfo();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->GetCaption(), QStringLiteral("Wide caption"));
        record->SetCaption(QStringLiteral("New caption"));
        const QVSaveOutcome outcome = asset->Save();
        EXPECT_EQ(outcome.code, kNoErr) << outcome.reason.toStdString();
        EXPECT_NE(QVTestDir::ReadBytes(path), before);
        (void)asset->Release();

        if (!tools) continue;
        const QJsonObject after = Tags(path);
        EXPECT_EQ(after.value("XMP-dc:Description").toString(), QStringLiteral("New caption"));
        EXPECT_TRUE((Warnings(path) - Warnings(original)).isEmpty())
            << QJsonDocument(Tags(path, true)).toJson().toStdString();
        const QByteArray pixels = Output("djpeg", {path});
        EXPECT_FALSE(pixels.isEmpty());
        EXPECT_EQ(pixels, Output("djpeg", {original}));
    }
}
