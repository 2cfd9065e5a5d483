// A file is handled by what its first bytes say, whatever its name: a
// picture named as another kind of picture (or as a sound) is read and saved
// as the picture it is, in every form that kind holds; a TIFF structure under
// a raw's name no writer of the program knows keeps the generic supplier; a
// file that is no picture is read, and a save into it is refused with a
// reason that names its kind, leaving its bytes as they were (beside its
// sidecar, the sidecar takes the caption).

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "assets/QVAsset.h"
#include "assets/QVHFSSupplier.h"
#include "assets/QVSupplierCreator.h"
#include "formats/QVAnpaInfo.h"
#include "nimb/NimbFile.h"
#include "tests/support/QVCaptionXmpTest.h"
#include "tests/support/QVIimBuilder.h"
#include "tests/support/QVIrbBuilder.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVTestDir.h"
#include "tests/support/QVXmpBombs.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A JPEG whose caption stands in its IIM and in its XMP.
Bytes JpegWithCaption(const char* caption) {
    QVIimBuilder iim;
    iim.Number16(2, 0, 4).Text(2, 120, caption);
    QVJpegBuilder jpeg;
    jpeg.SetImage(64, 48);
    jpeg.AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x0404, iim.Bytes()).Bytes());
    jpeg.AddXmp(QVXmpBombs::PlainPacket(caption));
    return jpeg.Build();
}

// A short sound: its header and a few samples.
Bytes Wave() {
    const std::string_view text(
        "RIFF\x2C\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1F\0\0\x80\x3E\0\0"
        "\x02\0\x10\0data\x08\0\0\0\x01\x02\x03\x04\x05\x06\x07\x08",
        52);
    return Bytes(text.begin(), text.end());
}

// The forms of the caption exiftool finds in the file, each as "group:tag"
// with its value, and the file type it tells from the bytes.
QJsonObject ReadByExiftool(const QString& path) {
    QProcess tool;
    tool.start("exiftool", {"-j", "-G1", "-charset", "iptc=cp1252", "-IPTC:Caption-Abstract",
                            "-XMP-dc:Description", "-File:FileType", path});
    if (!tool.waitForFinished(60000)) return {};
    const QJsonArray results = QJsonDocument::fromJson(tool.readAllStandardOutput()).array();
    return results.isEmpty() ? QJsonObject() : results.first().toObject();
}

class MisnamedFile : public QVCaptionXmpTest {
protected:
    QVTestDir iDir;
};

}  // namespace

TEST_F(MisnamedFile, EachFileIsReadAndSavedAsWhatItHolds) {
    struct Case {
        const char* name;
        const char* file;
        Bytes bytes;
        const char* supplier;  // the class that serves it
        const char* read;      // the caption read from it
        NimbErr saved;         // the answer of a caption save
        // The forms exiftool finds after the save ("group:tag"), or the
        // refusal's words.
        std::vector<const char*> forms;
        const char* refusal;
        const char* fileType;  // what exiftool calls the file; null: not asked
    };
    const Case cases[] = {
        {"a PNG named .jpg",
         "png.jpg",
         QVXmpBombs::PngWithXmp(QVXmpBombs::PlainPacket("Old")),
         "QVHFSSupplier",
         "Old",
         kNoErr,
         {"XMP-dc:Description"},
         nullptr,
         "PNG"},
        {"a JPEG named .png",
         "jpeg.png",
         JpegWithCaption("Old"),
         "QVJPEGSupplier",
         "Old",
         kNoErr,
         {"IPTC:Caption-Abstract", "XMP-dc:Description"},
         nullptr,
         "JPEG"},
        {"a JPEG named .mp3",
         "jpeg.mp3",
         JpegWithCaption("Old"),
         "QVJPEGSupplier",
         "Old",
         kNoErr,
         {"IPTC:Caption-Abstract", "XMP-dc:Description"},
         nullptr,
         "JPEG"},
        {"a TIFF named .jpg",
         "tiff.jpg",
         QVXmpBombs::TiffWithXmp(QVXmpBombs::PlainPacket("Old")),
         "QVTiffSupplier",
         "Old",
         kNoErr,
         {"IPTC:Caption-Abstract", "XMP-dc:Description"},
         nullptr,
         "TIFF"},
        {"a WAV named .jpg",
         "sound.jpg",
         Wave(),
         "QVHFSSupplier",
         "",
         kErrNotJPEG,
         {},
         "The caption was not saved: a WAV file cannot hold a caption here.",
         nullptr},
        {"a WAV named .wav",
         "sound.wav",
         Wave(),
         "QVHFSSupplier",
         "",
         kErrNotJPEG,
         {},
         "The caption was not saved: a WAV file cannot hold a caption here.",
         nullptr},
        // Beside its sidecar, the sidecar takes the caption.
        {"a WAV with its sidecar",
         "paired.wav",
         Wave(),
         "QVHFSSupplier",
         "Old",
         kNoErr,
         {},
         nullptr,
         nullptr},
        {"a raw without a writer, named .arw",
         "raw.arw",
         QVXmpBombs::TiffWithXmp(QVXmpBombs::PlainPacket("Old")),
         "QVHFSSupplier",
         "Old",
         kErrUnsupported,
         {},
         "The caption of \"raw.arw\" was not saved: the program has no writer for ARW raw "
         "files, and writes nothing into them. The file was left as it was.",
         nullptr},
    };
    const bool exiftool = QVTestDir::HasTool("exiftool");
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const QString path = iDir.Write(QString::fromLatin1(tc.file), tc.bytes);
        const bool paired = QString::fromLatin1(tc.file).startsWith("paired");
        if (paired)
            (void)iDir.Write("paired.xmp",
                             QByteArray::fromStdString(QVXmpBombs::PlainPacket("Old")));
        NimbPtr<NimbFile> file = MakeNimb<NimbFile>(path);
        NimbPtr<QVHFSSupplier> supplier = QVSupplierCreator::DefaultSupplierForFile(file.get());
        ASSERT_TRUE(supplier);
        EXPECT_STREQ(supplier->GetClassName(), tc.supplier);
        supplier.reset();

        QVAsset* asset = QVAsset::GetAssetForFile(std::move(file));
        ASSERT_NE(asset, nullptr);
        asset->Retain();
        QVAnpaInfo* record = asset->GetAnpaInfo();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->GetCaption(), QString::fromLatin1(tc.read));
        record->SetCaption(QStringLiteral("New caption"));
        const QVSaveOutcome outcome = asset->Save();
        (void)asset->Release();
        EXPECT_EQ(outcome.code, tc.saved) << outcome.reason.toStdString();
        if (tc.refusal) {
            EXPECT_EQ(outcome.reason, QString::fromLatin1(tc.refusal));
            EXPECT_EQ(QVTestDir::ReadBytes(path), tc.bytes);
            continue;
        }
        EXPECT_EQ(FreshCaption(path), "New caption");
        if (paired) {
            EXPECT_EQ(QVTestDir::ReadBytes(path), tc.bytes);
            continue;
        }
        if (!exiftool) continue;
        const QJsonObject found = ReadByExiftool(path);
        for (const char* form : tc.forms)
            EXPECT_EQ(found[QLatin1String(form)].toString(), "New caption") << form;
        if (tc.fileType) {
            EXPECT_EQ(found["File:FileType"].toString(), tc.fileType);
        }
    }
}
