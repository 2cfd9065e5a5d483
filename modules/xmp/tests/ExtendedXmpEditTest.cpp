// A JPEG whose XMP continues in Extended XMP, another program's or ours,
// saved through the real XMP plug-in: a value that lives in the
// continuation is cleared, shortened or replaced where readers find it, a
// keyword added beside it leaves it there, every other property stays, no
// chunk is left that nothing names, the image data keeps its bytes and the
// same save again writes nothing. A continuation that cannot be joined is
// left in the file, no longer named, and the save says so; a write that
// removes the XMP removes its continuation too.

#include <exempi/xmp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCryptographicHash>
#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "assets/QVAsset.h"
#include "assets/QVMetaStreams.h"
#include "assets/QVXmpBridge.h"
#include "formats/CJFIFHeader.h"
#include "formats/QVAnpaInfo.h"
#include "modules/xmp/tests/XmpPluginFixture.h"
#include "nimb/NimbPixMap.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr std::string_view kExtensionSignature{"http://ns.adobe.com/xmp/extension/\0", 35};
const char kNoteNs[] = "http://ns.adobe.com/xmp/note/";
const char kShortCaption[] = "New caption";

// A description far larger than a JPEG's XMP segment, in words.
QString LongDescription(int length) {
    QString text;
    while (text.size() < length) text += QStringLiteral("A long description of the scene. ");
    return text.left(length - 1) + u'.';
}

// A JPEG as another program writes one when its description outgrows the
// segment: the standard packet (its own name, City, a keyword) names the
// continuation by its digest; the continuation holds the description and a
// note of the program's own, in chunks of 65,000 bytes. `dropChunk` leaves
// the chunk at that offset out (a damaged file).
Bytes OtherWritersJpeg(const QString& description, std::optional<qsizetype> dropChunk = {},
                       int width = 160) {
    const QByteArray rest =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
        "rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:other=\"http://example.com/other-writer/\"><dc:description><rdf:Alt><rdf:li "
        "xml:lang=\"x-default\">" +
        description.toUtf8() + "</rdf:li></rdf:Alt></dc:description><other:Notes>" +
        QByteArray(3000, 'n') + "</other:Notes></rdf:Description></rdf:RDF></x:xmpmeta>";
    const QByteArray guid =
        QCryptographicHash::hash(rest, QCryptographicHash::Md5).toHex().toUpper();
    const QByteArray standard =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
        "rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
        "xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\" xmp:CreatorTool=\"Other Writer 2.1\" "
        "photoshop:City=\"Bern\" xmpNote:HasExtendedXMP=\"" +
        guid +
        "\"><dc:subject><rdf:Bag><rdf:li>Alpine</rdf:li></rdf:Bag></dc:subject>"
        "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
    QVJpegBuilder builder;
    builder.SetImage(width, width * 3 / 4)
        .AddXmp(std::string_view(standard.constData(), size_t(standard.size())));
    constexpr qsizetype kChunk = 65000;
    for (qsizetype offset = 0; offset < rest.size(); offset += kChunk) {
        if (dropChunk == offset) continue;
        Bytes data(kExtensionSignature.begin(), kExtensionSignature.end());
        data.insert(data.end(), guid.begin(), guid.end());
        for (const uint32_t value : {uint32_t(rest.size()), uint32_t(offset)})
            for (int shift = 24; shift >= 0; shift -= 8) data.push_back(uint8_t(value >> shift));
        const QByteArray piece = rest.mid(offset, kChunk);
        data.insert(data.end(), piece.begin(), piece.end());
        builder.AddSegment(QVJpegBuilder::kAPP1, data);
    }
    return builder.Build();
}

// The same picture as exiftool writes it; none when exiftool is not there.
std::optional<Bytes> ExifToolsJpeg(const QVTestDir& dir, const QString& description) {
    if (!QVTestDir::HasTool("exiftool")) return std::nullopt;
    const QString text = dir.Write("description.txt", description.toUtf8());
    const QString path = dir.Write("exiftool.jpg", QVJpegBuilder().SetImage(160, 120).Build());
    if (!ExifTool({"-q", "-overwrite_original", "-XMP-dc:Description<=" + text,
                   "-XMP-dc:Subject=Alpine", "-XMP-photoshop:City=Bern", path}))
        return std::nullopt;
    return QVTestDir::ReadBytes(path);
}

// What exiv2 reads of `key` (it does not join Extended XMP); empty when it
// reads none.
QString Exiv2Value(const QString& path, const char* key) {
    QProcess tool;
    tool.start("exiv2", {"-q", "-K", key, "-Pv", path});
    if (!tool.waitForFinished(60000)) return QStringLiteral("<failed>");
    QString value = QString::fromUtf8(tool.readAllStandardOutput());
    if (value.endsWith(u'\n')) value.chop(1);
    return value;
}

// The GUIDs of the Extended XMP chunks in `bytes`, one per chunk.
std::vector<std::string> ChunkGuids(const Bytes& bytes) {
    std::vector<std::string> guids;
    auto at = bytes.begin();
    while ((at = std::search(at, bytes.end(), kExtensionSignature.begin(),
                             kExtensionSignature.end())) != bytes.end()) {
        at += std::ptrdiff_t(kExtensionSignature.size());
        if (bytes.end() - at >= 32) guids.emplace_back(at, at + 32);
    }
    return guids;
}

// The GUID the file's standard packet names; empty without one.
std::string NamedGuid(const QString& path) {
    NimbPtr<CJFIFHeader> head = CJFIFHeader::ReadFile(NimbFile(path));
    const std::optional<Bytes> standard = head ? head->GetXMP() : std::nullopt;
    QVXmpPtr parsed = standard ? ParseXmpStream(*standard) : nullptr;
    XmpStringPtr guid = xmp_string_new();
    std::string named;
    if (parsed && xmp_get_property(parsed.get(), kNoteNs, "HasExtendedXMP", guid, nullptr))
        named = xmp_string_cstr(guid);
    xmp_string_free(guid);
    return named;
}

ino_t InodeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// An edit the user makes and saves, and what every reader reads afterwards.
struct Edit {
    const char* name;
    std::function<void(QVAnpaInfo&)> apply;
    QString description;
    QString keywords;  // joined with "|"
};

class ExtendedXmpEdit : public XmpPlugin {
protected:
    // Reads the picture as the desk does, makes the edit and saves.
    static QVSaveOutcome ReadEditSave(const QString& path,
                                      const std::function<void(QVAnpaInfo&)>& edit) {
        QVAsset* asset = QVAsset::GetAssetForFile(MakeNimb<NimbFile>(path));
        if (!asset) return QVSaveOutcome::Failed(kErrParam);
        asset->Retain();
        QVSaveOutcome outcome = QVSaveOutcome::Failed(kErrParam);
        if (QVAnpaInfo* record = asset->GetAnpaInfo()) {
            edit(*record);
            outcome = asset->Save();
        }
        (void)asset->Release();
        return outcome;
    }
    static QString Caption(const QString& path) {
        NimbPtr<QVHFSSupplier> supplier = Supplier(path);
        QVAnpaInfo* record = supplier ? supplier->GetAnpaInfo() : nullptr;
        return record ? record->GetCaption() : QStringLiteral("<unreadable>");
    }
    QString Copy(const char* name, const Bytes& bytes) {
        return iDir.Write(QStringLiteral("%1-%2.jpg").arg(++iFiles).arg(QLatin1String(name)),
                          bytes);
    }

    int iFiles = 0;
};

}  // namespace

TEST_F(ExtendedXmpEdit, AnEditOfAValueInTheContinuationIsWhatEveryReaderReads) {
    const bool exiftool = QVTestDir::HasTool("exiftool");
    const bool exiv2 = QVTestDir::HasTool("exiv2");
    const QString otherLong = LongDescription(76000);
    const QString ourLong = LongDescription(70000);
    struct Source {
        const char* name;
        std::optional<Bytes> bytes;
        QString description;
    };
    std::vector<Source> sources;
    sources.push_back({"another program's", OtherWritersJpeg(otherLong), otherLong});
    sources.push_back({"exiftool's", ExifToolsJpeg(iDir, otherLong), otherLong});
    {
        // Ours: the other program's picture with a short description, given
        // a long one by a save of the program's own.
        const QString path = Copy("ours", OtherWritersJpeg(QStringLiteral("Short")));
        const QVSaveOutcome made =
            ReadEditSave(path, [&](QVAnpaInfo& r) { r.SetCaption(ourLong); });
        ASSERT_EQ(made.code, kNoErr) << made.reason.toStdString();
        ASSERT_FALSE(NamedGuid(path).empty());
        // The same caption again is no change: no new GUID, no write.
        const Bytes ours = QVTestDir::ReadBytes(path);
        ASSERT_EQ(ReadEditSave(path, [&](QVAnpaInfo& r) { r.SetCaption(ourLong); }).code, kNoErr);
        EXPECT_EQ(QVTestDir::ReadBytes(path), ours);
        sources.push_back({"ours", ours, ourLong});
    }
    const QString shorter = LongDescription(20000);
    for (const Source& source : sources) {
        if (!source.bytes) continue;  // exiftool is not there to make it
        const Edit edits[] = {
            {"cleared", [](QVAnpaInfo& r) { r.SetCaption({}); }, {}, "Alpine"},
            {"shortened", [&](QVAnpaInfo& r) { r.SetCaption(shorter); }, shorter, "Alpine"},
            {"replaced by a short value", [](QVAnpaInfo& r) { r.SetCaption(kShortCaption); },
             kShortCaption, "Alpine"},
            {"a keyword added beside it",
             [](QVAnpaInfo& r) {
                 r.GetKeywords() = QStringList{"Alpine", "Added"};
             },
             source.description, "Alpine|Added"},
        };
        for (const Edit& edit : edits) {
            SCOPED_TRACE(std::string(source.name) + ", " + edit.name);
            const QString path = Copy(edit.name, *source.bytes);
            const QJsonObject before = exiftool ? Tags(path, {"-XMP:all"}) : QJsonObject();

            const QVSaveOutcome outcome = ReadEditSave(path, edit.apply);
            ASSERT_EQ(outcome.code, kNoErr) << outcome.reason.toStdString();
            EXPECT_TRUE(outcome.notes.isEmpty());
            const Bytes saved = QVTestDir::ReadBytes(path);
            EXPECT_EQ(QVJpegBuilder::ScanData(saved), QVJpegBuilder::ScanData(*source.bytes));
            // Every chunk left is of the continuation the standard packet names.
            const std::string named = NamedGuid(path);
            for (const std::string& guid : ChunkGuids(saved)) EXPECT_EQ(guid, named);
            EXPECT_EQ(Caption(path).toStdString(), edit.description.toStdString());

            if (exiftool) {
                const QJsonObject after = Tags(path, {"-XMP:all", "-validate", "-warning"});
                EXPECT_EQ(Value(after, "XMP-dc:Description").toStdString(),
                          edit.description.toStdString());
                EXPECT_EQ(Value(after, "XMP-dc:Subject"), edit.keywords);
                EXPECT_EQ(Value(after, "XMP-photoshop:City"), "Bern");
                EXPECT_EQ(after.value("XMP-other:Notes"), before.value("XMP-other:Notes"));
                EXPECT_EQ(Value(after, "ExifTool:Validate"), "OK");
                EXPECT_FALSE(after.contains("ExifTool:Warning"))
                    << Value(after, "ExifTool:Warning").toStdString();
            }
            // exiv2 reads the standard part alone: a description that fits
            // one segment is there, a longer one is not.
            if (exiv2) {
                const bool inStandard =
                    !edit.description.isEmpty() && edit.description.size() < 60000;
                EXPECT_EQ(Exiv2Value(path, "Xmp.dc.description").toStdString(),
                          inStandard ? "lang=\"x-default\" " + edit.description.toStdString()
                                     : std::string());
                EXPECT_EQ(Exiv2Value(path, "Xmp.dc.subject"),
                          QString(edit.keywords).replace(u'|', QStringLiteral(", ")));
            }

            const ino_t inode = InodeOf(path);
            const QVSaveOutcome again = ReadEditSave(path, edit.apply);
            ASSERT_EQ(again.code, kNoErr) << again.reason.toStdString();
            EXPECT_EQ(QVTestDir::ReadBytes(path), saved);
            EXPECT_EQ(InodeOf(path), inode);
        }
    }
}

// A continuation with a chunk missing cannot be joined: the caption is
// saved into a standard packet that no longer names it, its remaining
// chunk stays as it was, and the outcome names what was not carried over.
TEST_F(ExtendedXmpEdit, AContinuationMissingAChunkIsLeftAndTheSaveSaysSo) {
    // A photograph's image data is larger than the whole continuation: the
    // part that is there claims no more than the file holds.
    const Bytes damaged = OtherWritersJpeg(LongDescription(76000), 65000, 1200);
    ASSERT_GT(damaged.size(), 200000u);
    const QString path = Copy("damaged", damaged);
    const std::vector<std::string> chunks = ChunkGuids(damaged);
    ASSERT_EQ(chunks.size(), 1u);

    const QVSaveOutcome outcome =
        ReadEditSave(path, [](QVAnpaInfo& r) { r.SetCaption(kShortCaption); });
    ASSERT_EQ(outcome.code, kNoErr) << outcome.reason.toStdString();
    ASSERT_EQ(outcome.notes.size(), 1);
    EXPECT_TRUE(outcome.notes.first().contains(QStringLiteral("Extended XMP")));
    EXPECT_TRUE(outcome.notes.first().contains(QStringLiteral("damaged.jpg")));
    const Bytes saved = QVTestDir::ReadBytes(path);
    EXPECT_EQ(QVJpegBuilder::ScanData(saved), QVJpegBuilder::ScanData(damaged));
    EXPECT_EQ(NamedGuid(path), "");
    EXPECT_EQ(ChunkGuids(saved), chunks);
    EXPECT_EQ(Caption(path), kShortCaption);
    if (QVTestDir::HasTool("exiftool")) {
        const QJsonObject after = Tags(path, {"-XMP:all"});
        EXPECT_EQ(Value(after, "XMP-dc:Description"), kShortCaption);
        EXPECT_EQ(Value(after, "XMP-photoshop:City"), "Bern");
    }

    // Nothing changed since: nothing is written, nor said.
    const QVSaveOutcome again =
        ReadEditSave(path, [](QVAnpaInfo& r) { r.SetCaption(kShortCaption); });
    ASSERT_EQ(again.code, kNoErr) << again.reason.toStdString();
    EXPECT_TRUE(again.notes.isEmpty());
    EXPECT_EQ(QVTestDir::ReadBytes(path), saved);
}

// A write whose rule removes the XMP (here a new thumbnail, with the rule
// to write no XMP and remove it) removes the Extended XMP the packet named:
// no chunk stays behind that nothing names.
TEST_F(ExtendedXmpEdit, AWriteThatRemovesTheXmpRemovesItsContinuation) {
    const Bytes continued = OtherWritersJpeg(LongDescription(76000));
    const QString path = Copy("removed", continued);
    ASSERT_FALSE(ChunkGuids(continued).empty());
    auto picture = MakeNimb<NimbPixMap>();
    ASSERT_TRUE(picture->Create32(40, 30));
    picture->GetImage().fill(Qt::red);
    QVMetaStreams::SetWriteOnSave(kMetaStreamXmp, false);
    QVMetaStreams::SetDeleteOnSave(kMetaStreamXmp, true);
    QVAsset* asset = QVAsset::GetAssetForFile(MakeNimb<NimbFile>(path));
    ASSERT_NE(asset, nullptr);
    asset->Retain();
    asset->SetThumbnail(std::move(picture));
    const NimbErr err = asset->SaveThumbnail();
    (void)asset->Release();
    QVMetaStreams::ResetSettings();
    ASSERT_EQ(err, kNoErr);
    const Bytes saved = QVTestDir::ReadBytes(path);
    EXPECT_EQ(QVJpegBuilder::ScanData(saved), QVJpegBuilder::ScanData(continued));
    NimbPtr<CJFIFHeader> head = CJFIFHeader::ReadFile(NimbFile(path));
    ASSERT_TRUE(head);
    EXPECT_FALSE(head->GetXMP());
    EXPECT_TRUE(ChunkGuids(saved).empty());
}
