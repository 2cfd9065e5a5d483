// PNG and Photoshop files are written by the XMP toolkit, which leaves their
// Exif record (a PNG's eXIf chunk, a document's resource 0x0422) as it was:
// MWG readers, which take Exif first, would go on showing the old caption.
// An editor's save puts the changed caption, by-line and copyright into the
// tags the file has (the default mode adds none), in the same committed copy
// as the packet. exiftool and exiv2 read every file; the picture's data stays
// byte for byte, a second save with the same values writes nothing, and a
// write that fails leaves the file as it was.

#include <sys/stat.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <array>

#include "assets/QVQuickTimeMgr.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEntry.h"
#include "modules/xmp/tests/XmpPluginFixture.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"
#include "shell/QVAppGlobals.h"
#include "shell/QVSaveOptionsPrefs2.h"
#include "tests/support/QVFailingFileLayer.h"
#include "tests/support/QVIimBuilder.h"
#include "tests/support/QVIrbBuilder.h"
#include "tests/support/QVPngChunks.h"
#include "tests/support/QVTestApplication.h"

namespace {
using QVPngChunks::Append32;

QByteArray PngChunk(const char* type, const QByteArray& data) {
    return QVPngChunks::Chunk(type, data);
}

using Bytes = std::vector<uint8_t>;

constexpr int32_t kCaptionField = 1;
constexpr int32_t kAuthorField = 5;
constexpr int32_t kCopyrightField = 9;
constexpr int32_t kCityField = 12;
const char* const kNewCaption = "Ferry leaving at dawn";
const char* const kNewAuthor = "Cleo Writer";
const char* const kNewCopyright = "(c) 2026 Cleo Writer";
const char* const kNewCity = "Lisbon";

enum class Kind { kPng, kPsd };
enum class ExifFields { kAll, kDescriptionOnly, kNoExif };

QByteArray AsBytes(const Bytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// An Exif record with the camera's Make and the old fields.
QByteArray ExifRecord(ExifFields fields) {
    QVTiffBuilder tiff(false);
    const int ifd0 = tiff.AddDirectory();
    tiff.Ascii(ifd0, 271, "Camera");
    tiff.Ascii(ifd0, 270, "Old caption");
    if (fields == ExifFields::kAll) {
        tiff.Ascii(ifd0, 315, "Old author");
        tiff.Ascii(ifd0, 33432, "(c) Old");
    }
    return AsBytes(tiff.Build());
}

// A picture as Qt writes it, with an eXIf chunk after its header.
QByteArray Png(ExifFields fields) {
    QImage image(16, 12, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x * 16, y * 20, 90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    if (fields == ExifFields::kNoExif) return bytes;
    const qsizetype afterHeader = 8 + 12 + 13;  // signature and IHDR
    return bytes.left(afterHeader) + PngChunk("eXIf", ExifRecord(fields)) + bytes.mid(afterHeader);
}

// An RGB document of 3 x 2 pixels, raw, whose resources hold the Exif record.
QByteArray Psd(ExifFields fields) {
    QByteArray bytes("8BPS");
    auto u16 = [&](int v) { bytes.append(char(v >> 8)).append(char(v & 0xFF)); };
    u16(1);
    bytes.append(6, '\0');
    u16(3);              // channels
    Append32(bytes, 2);  // height
    Append32(bytes, 3);  // width
    u16(8);
    u16(3);              // RGB
    Append32(bytes, 0);  // colour mode data
    QByteArray resources;
    if (fields != ExifFields::kNoExif) {
        const QByteArray record = ExifRecord(fields);
        resources = QByteArray("8BIM\x04\x22\0\0", 8);
        Append32(resources, uint32_t(record.size()));
        resources += record;
        if (record.size() % 2) resources.append('\0');
    }
    Append32(bytes, uint32_t(resources.size()));
    bytes += resources;
    Append32(bytes, 0);  // layers
    u16(0);              // raw merged image
    for (int i = 0; i < 18; ++i) bytes.append(char(0x30 + i * 7));
    return bytes;
}

// The picture's data: a PNG's IDAT chunks; a document's header, layers and
// merged image (all but its resources).
QByteArray ImageData(const QByteArray& file) {
    auto get32 = [&](qsizetype at) {
        return at + 4 <= file.size()
                   ? uint32_t(uint8_t(file[at])) << 24 | uint32_t(uint8_t(file[at + 1])) << 16 |
                         uint32_t(uint8_t(file[at + 2])) << 8 | uint32_t(uint8_t(file[at + 3]))
                   : 0u;
    };
    QByteArray data;
    if (file.startsWith("8BPS")) {
        qsizetype at = 26;
        at += 4 + qsizetype(get32(at));
        data = file.left(26) + file.mid(at + 4 + qsizetype(get32(at)));
        return data;
    }
    for (qsizetype at = 8; at + 12 <= file.size();) {
        const qsizetype length = qsizetype(get32(at));
        if (file.mid(at + 4, 4) == "IDAT") data += file.mid(at + 8, length);
        at += 12 + length;
    }
    return data;
}

struct Row {
    const char* name;
    Kind kind;
    ExifFields fields;
};
const Row kRows[] = {
    {"PNG, eXIf with all three tags", Kind::kPng, ExifFields::kAll},
    {"PNG, eXIf with a description only", Kind::kPng, ExifFields::kDescriptionOnly},
    {"PNG without Exif", Kind::kPng, ExifFields::kNoExif},
    {"PSD, resource 0x0422 with all three tags", Kind::kPsd, ExifFields::kAll},
    {"PSD, resource 0x0422 with a description only", Kind::kPsd, ExifFields::kDescriptionOnly},
    {"PSD without Exif", Kind::kPsd, ExifFields::kNoExif},
};

QString FileName(const Row& row, int index) {
    return QStringLiteral("picture-%1.%2").arg(index).arg(row.kind == Kind::kPng ? "png" : "psd");
}

QByteArray FileBytes(const Row& row) {
    return row.kind == Kind::kPng ? Png(row.fields) : Psd(row.fields);
}

struct Stamp {
    QByteArray bytes;
    struct timespec modified {};
    bool operator==(const Stamp& other) const {
        return bytes == other.bytes && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

Stamp StampOf(const QString& path) {
    Stamp stamp;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) stamp.bytes = file.readAll();
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) stamp.modified = st.st_mtim;
    return stamp;
}

class ContainerExifSave : public XmpPlugin {
protected:
    void SetUp() override {
        // The editor's windows need the application.
        QVEnsureTestApplication();
        XmpPlugin::SetUp();
        if (HasFatalFailure()) return;
        QVSaveOptionsPrefs2::SetDefaults();
        QVAppGlobals::GetInstance()->SetIptcSaveMode(QVAppGlobals::kCmdSaveIptcOnly);
        iManager = QVEditorMgr::CreateInstance();
        ASSERT_TRUE(iManager);
        iManager->SetNextAfterShow(false);
    }
    void TearDown() override {
        if (iManager) {
            Settle();
            iManager->DeleteAllEditors();
            iManager.reset();
            Settle();
        }
        QVSaveOptionsPrefs2::SetDefaults();
        QVQuickTimeMgr::DeleteInstance();
        XmpPlugin::TearDown();
    }
    static void Settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            (void)NimbMessageQueue::Get().DeliverPending();
        }
    }
    // The editor's save of the three fields typed over what the file shows.
    // With `city`, the City typed too.
    bool SaveInEditor(const QString& path, bool city = false) {
        NimbFile file(path);
        QVEditor* editor = QVEditorMgr::OpenEditorForFile(&file);
        if (!editor) return false;
        std::vector<std::pair<int32_t, const char*>> typed = {{kCaptionField, kNewCaption},
                                                              {kAuthorField, kNewAuthor},
                                                              {kCopyrightField, kNewCopyright}};
        if (city) typed.emplace_back(kCityField, kNewCity);
        for (const auto& [field, text] : typed) {
            QVEntry* entry = editor->FindEntry(field);
            if (!entry) return false;
            entry->SetText(QString::fromUtf8(text));
        }
        const bool saved = NimbMessage::SendForResult(nullptr, editor, QVEditor::kMsgEditorSave);
        iManager->DeleteEditor(editor);
        Settle();
        return saved;
    }

    NimbPtr<QVEditorMgr> iManager;
    ExifModuleOn iExifModule;
};

}  // namespace

// Each IPTC save mode as on the other roads: 'Sa01' only into the tags the
// file has, 'Sa05' wherever it has Exif; 'Sa10' removes no record from these
// files, so the tags they have follow the caption.
TEST_F(ContainerExifSave, ChangedFieldsReachTheExifTagsTheFileHas) {
    if (!NeedsExifTool()) GTEST_SKIP() << "exiftool not installed";
    struct Mode {
        const char* name;
        int32_t mode;
        bool addsTags;
    };
    for (const Mode& mode : {Mode{"Sa01", QVAppGlobals::kCmdSaveIptcOnly, false},
                             Mode{"Sa05", QVAppGlobals::kCmdSaveIptcAndExif, true},
                             Mode{"Sa10", QVAppGlobals::kCmdSaveIptcRemoveExif, false}}) {
        QVAppGlobals::GetInstance()->SetIptcSaveMode(mode.mode);
        for (size_t i = 0; i < std::size(kRows); ++i) {
            const Row& row = kRows[i];
            SCOPED_TRACE(std::string(mode.name) + ", " + row.name);
            const QByteArray original = FileBytes(row);
            const QString path =
                iDir.Write(QStringLiteral("%1-%2").arg(mode.name, FileName(row, int(i))), original);
            const QSet<QString> warningsBefore = Warnings(path);
            iAlerts.Clear();

            ASSERT_TRUE(SaveInEditor(path)) << iAlerts.Joined();
            const QByteArray saved = StampOf(path).bytes;
            EXPECT_EQ(ImageData(saved), ImageData(original));
            if (row.kind == Kind::kPng) {
                const QImage before = QImage::fromData(original, "PNG");
                EXPECT_EQ(QImage::fromData(saved, "PNG"), before);
                EXPECT_FALSE(before.isNull());
            }

            const QJsonObject tags = Tags(path, {"-IFD0:all", "-XMP-dc:all"});
            EXPECT_EQ(Value(tags, "XMP-dc:Description"), kNewCaption);
            EXPECT_EQ(Value(tags, "XMP-dc:Creator"), kNewAuthor);
            EXPECT_EQ(Value(tags, "XMP-dc:Rights"), kNewCopyright);
            if (row.fields == ExifFields::kNoExif) {
                // The other roads add no Exif record to a file without one.
                EXPECT_FALSE(tags.contains("IFD0:ImageDescription"));
                EXPECT_FALSE(tags.contains("IFD0:Make"));
            } else {
                EXPECT_EQ(Value(tags, "IFD0:Make"), "Camera");
                EXPECT_EQ(Value(tags, "IFD0:ImageDescription"), kNewCaption);
                if (row.fields == ExifFields::kAll) {
                    EXPECT_EQ(Value(tags, "IFD0:Artist"), kNewAuthor);
                    EXPECT_EQ(Value(tags, "IFD0:Copyright"), kNewCopyright);
                } else if (mode.addsTags) {
                    EXPECT_EQ(Value(tags, "IFD0:Artist"), kNewAuthor);
                    EXPECT_EQ(Value(tags, "IFD0:Copyright"), kNewCopyright);
                } else {
                    EXPECT_FALSE(tags.contains("IFD0:Artist"));
                    EXPECT_FALSE(tags.contains("IFD0:Copyright"));
                }
            }
            QJsonObject mwg;
            ASSERT_TRUE(MwgTags(path, mwg));
            EXPECT_EQ(Value(mwg, "MWG:Description"), kNewCaption);
            EXPECT_EQ(Value(mwg, "MWG:Creator"), kNewAuthor);
            EXPECT_EQ(Value(mwg, "MWG:Copyright"), kNewCopyright);
            QSet<QString> warningsAfter = Warnings(path);
            EXPECT_TRUE(warningsAfter.subtract(warningsBefore).isEmpty())
                << QStringList(warningsAfter.values()).join(" | ").toStdString();
            if (QVTestDir::HasTool("exiv2")) {
                QByteArray exiv2;
                ASSERT_TRUE(RunTool("exiv2", {"-pa", path}, &exiv2));
                EXPECT_EQ(exiv2.contains(QByteArray("Exif.Image.ImageDescription")),
                          row.fields != ExifFields::kNoExif);
                if (row.fields != ExifFields::kNoExif) {
                    EXPECT_TRUE(exiv2.contains(kNewCaption));
                }
            }

            // The same values again: nothing to write.
            const Stamp before = StampOf(path);
            ASSERT_TRUE(SaveInEditor(path)) << iAlerts.Joined();
            EXPECT_TRUE(StampOf(path) == before);
        }
    }
}

TEST_F(ContainerExifSave, FailedWriteLeavesTheFileAsItWas) {
    struct Fault {
        const char* name;
        bool inExifUpdate;  // else the commit's rename fails
    };
    for (const Fault fault :
         {Fault{"write into the copy's Exif fails", true}, Fault{"commit fails", false}}) {
        for (size_t i = 0; i < std::size(kRows); ++i) {
            const Row& row = kRows[i];
            if (row.fields != ExifFields::kAll) continue;
            SCOPED_TRACE(std::string(fault.name) + ": " + row.name);
            QVTestDir dir;
            const QByteArray original = FileBytes(row);
            const QString path = dir.Write(FileName(row, int(i)), original);
            QVFailingFileLayer layer;
            // The copy of the original is written whole; the next write is
            // the first of the Exif update (the toolkit writes on its own).
            if (fault.inExifUpdate)
                layer.iFailAfterBytes = original.size();
            else
                layer.iFailRename = true;
            bool saved = true;
            {
                QVFileLayerScope scope(&layer);
                saved = SaveInEditor(path);
            }
            EXPECT_FALSE(saved);
            EXPECT_EQ(StampOf(path).bytes, original);
            EXPECT_EQ(dir.Entries(), QStringList{FileName(row, int(i))}) << "no copy left";
        }
    }
}

// ---- legacy profile chunks ----

// The IIM of the old caption, with an object name nobody changes.
QByteArray OldIim() {
    QVIimBuilder iim;
    iim.Number16(2, 0, 4)
        .Text(2, 5, "Harbour series")
        .Text(2, 80, "Old author")
        .Text(2, 90, "Old city")
        .Text(2, 116, "(c) Old")
        .Text(2, 120, "Old caption");
    return AsBytes(iim.Bytes());
}

// The text as ImageMagick writes it: the name, the length in eight places,
// then 72 hex digits a line.
QByteArray HexText(const char* name, const QByteArray& profile, qsizetype declared = -1) {
    QByteArray text = QByteArray("\n") + name + "\n";
    text += QByteArray::number(declared < 0 ? profile.size() : declared).rightJustified(8, ' ');
    text += "\n";
    const QByteArray hex = profile.toHex();
    for (qsizetype at = 0; at < hex.size(); at += 72) text += hex.mid(at, 72) + "\n";
    return text;
}

QByteArray TextChunk(const char* type, const char* keyword, const QByteArray& text) {
    QByteArray data = QByteArray(keyword) + QByteArray(1, '\0');
    if (QByteArray(type) == "zTXt")
        data += QByteArray(1, '\0') + qCompress(text).mid(4);  // deflate, without Qt's length
    else if (QByteArray(type) == "iTXt")
        data += QByteArray("\1\0\0\0", 4) + qCompress(text).mid(4);
    else
        data += text;
    return PngChunk(type, data);
}

enum class Iptc { kResources, kRecord, kResourcesNamed8bim };

struct LegacyRow {
    const char* name;
    const char* type;
    Iptc iptc;
};
const LegacyRow kLegacyRows[] = {
    {"zTXt, IPTC in Photoshop resources (ImageMagick)", "zTXt", Iptc::kResources},
    {"tEXt, IPTC as the record itself", "tEXt", Iptc::kRecord},
    {"compressed iTXt, IPTC as resources named 8bim", "iTXt", Iptc::kResourcesNamed8bim},
};

// A picture as Qt writes it with the legacy Exif and IPTC chunks of
// ImageMagick after its header (`exifText`/`iptcText` in their place when given).
QByteArray LegacyPng(const LegacyRow& row, const QByteArray& exifText = {},
                     const QByteArray& iptcText = {}) {
    const QByteArray plain = Png(ExifFields::kNoExif);
    const QByteArray exif = QByteArray("Exif\0\0", 6) + ExifRecord(ExifFields::kAll);
    QByteArray iptc = OldIim();
    if (row.iptc != Iptc::kRecord) {
        QVIrbBuilder irb = QVIrbBuilder::NoHeader();
        irb.Add(0x0404,
                std::span(reinterpret_cast<const uint8_t*>(iptc.constData()), size_t(iptc.size())));
        // the digest of the IIM, as Photoshop keeps it
        irb.Add(0x0425, QCryptographicHash::hash(iptc, QCryptographicHash::Md5).toStdString());
        iptc = AsBytes(irb.Bytes());
    }
    const bool named8bim = row.iptc == Iptc::kResourcesNamed8bim;
    // The packet gives the object name otherwise than the IIM.
    const QByteArray packet(
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
        "rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title><rdf:Alt><rdf:li "
        "xml:lang=\"x-default\">Another title</rdf:li></rdf:Alt></dc:title></rdf:Description>"
        "</rdf:RDF></x:xmpmeta>");
    const qsizetype afterHeader = 8 + 12 + 13;  // signature and IHDR
    return plain.left(afterHeader) +
           PngChunk("iTXt", QByteArray("XML:com.adobe.xmp\0\0\0\0\0", 22) + packet) +
           TextChunk(row.type, "Raw profile type exif",
                     exifText.isEmpty() ? HexText("exif", exif) : exifText) +
           TextChunk(row.type, named8bim ? "Raw profile type 8bim" : "Raw profile type iptc",
                     iptcText.isEmpty() ? HexText(named8bim ? "8bim" : "iptc", iptc) : iptcText) +
           plain.mid(afterHeader);
}

// MWG readers take the caption of such a picture from its legacy chunks: a
// save puts the typed caption, City, by-line and copyright into them as into
// the packet, in the form each was found in; the object name nobody changed
// keeps its bytes although the packet gives it otherwise (the caption was
// not read from the chunk); no chunk is added where there was none, nor a
// dataset naming the program.
TEST_F(ContainerExifSave, LegacyProfileChunksFollowTheCaption) {
    if (!NeedsExifTool()) GTEST_SKIP() << "exiftool not installed";
    for (const LegacyRow& row : kLegacyRows) {
        SCOPED_TRACE(row.name);
        const QByteArray original = LegacyPng(row);
        const QString path = iDir.Write(QStringLiteral("legacy-%1.png").arg(row.type), original);
        const QJsonObject oldTags = Tags(path, {"-IFD0:all", "-IPTC:all"});
        ASSERT_EQ(Value(oldTags, "IPTC:City"), "Old city") << "exiftool reads the fixture";
        const QSet<QString> warningsBefore = Warnings(path);
        iAlerts.Clear();

        ASSERT_TRUE(SaveInEditor(path, true)) << iAlerts.Joined();
        const QByteArray saved = StampOf(path).bytes;
        EXPECT_EQ(ImageData(saved), ImageData(original));
        EXPECT_EQ(QImage::fromData(saved, "PNG"), QImage::fromData(original, "PNG"));
        for (const char* type : {"tEXt", "zTXt", "iTXt"})
            EXPECT_EQ(saved.count(type), original.count(type)) << type;

        const QJsonObject tags = Tags(path, {"-IFD0:all", "-IPTC:all", "-XMP-dc:all"});
        EXPECT_EQ(Value(tags, "XMP-dc:Description"), kNewCaption);
        EXPECT_EQ(Value(tags, "IFD0:ImageDescription"), kNewCaption);
        EXPECT_EQ(Value(tags, "IFD0:Artist"), kNewAuthor);
        EXPECT_EQ(Value(tags, "IFD0:Copyright"), kNewCopyright);
        EXPECT_EQ(Value(tags, "IFD0:Make"), "Camera");
        EXPECT_EQ(Value(tags, "IPTC:Caption-Abstract"), kNewCaption);
        EXPECT_EQ(Value(tags, "IPTC:City"), kNewCity);
        EXPECT_EQ(Value(tags, "IPTC:By-line"), kNewAuthor);
        EXPECT_EQ(Value(tags, "IPTC:CopyrightNotice"), kNewCopyright);
        EXPECT_EQ(Value(tags, "IPTC:ObjectName"), "Harbour series");
        EXPECT_EQ(Value(tags, "XMP-dc:Title"), "Another title");
        EXPECT_FALSE(tags.contains("IPTC:ServiceIdentifier"));
        if (row.iptc != Iptc::kRecord) {
            // the digest of Photoshop's resources follows their new IIM
            QByteArray iim;
            ASSERT_TRUE(ExifTool({"-b", "-IPTC", path}, &iim));
            EXPECT_TRUE(iim.contains(kNewCity));
            EXPECT_EQ(Value(Tags(path, {"-Photoshop:IPTCDigest"}), "Photoshop:IPTCDigest"),
                      QCryptographicHash::hash(iim, QCryptographicHash::Md5).toHex());
        }
        QJsonObject mwg;
        ASSERT_TRUE(MwgTags(path, mwg));
        EXPECT_EQ(Value(mwg, "MWG:Description"), kNewCaption);
        EXPECT_EQ(Value(mwg, "MWG:Creator"), kNewAuthor);
        EXPECT_EQ(Value(mwg, "MWG:Copyright"), kNewCopyright);
        QSet<QString> warningsAfter = Warnings(path);
        EXPECT_TRUE(warningsAfter.subtract(warningsBefore).isEmpty())
            << QStringList(warningsAfter.values()).join(" | ").toStdString();

        // The same values again: nothing to write.
        const Stamp before = StampOf(path);
        ASSERT_TRUE(SaveInEditor(path, true)) << iAlerts.Joined();
        EXPECT_TRUE(StampOf(path) == before);
    }
}

// A chunk whose text is not what the convention says is not guessed at: the
// save is refused with its reason and the file stays as it was.
TEST_F(ContainerExifSave, DamagedLegacyChunkRefusesTheSave) {
    const LegacyRow& row = kLegacyRows[0];
    const QByteArray exif = QByteArray("Exif\0\0", 6) + ExifRecord(ExifFields::kAll);
    QByteArray nonHex = HexText("exif", exif);
    nonHex[nonHex.size() - 2] = 'x';
    struct Case {
        const char* name;
        QByteArray exifText;
        QByteArray iptcText;
    };
    const Case cases[] = {
        {"a character that is no hex digit", nonHex, {}},
        {"a length that disagrees with the digits", HexText("exif", exif, exif.size() + 4), {}},
        {"an odd count of digits in the IPTC", {}, HexText("iptc", OldIim()).chopped(2) + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVTestDir dir;
        const QByteArray original = LegacyPng(row, c.exifText, c.iptcText);
        const QString path = dir.Write(QStringLiteral("damaged.png"), original);
        iAlerts.Clear();
        EXPECT_FALSE(SaveInEditor(path, true));
        EXPECT_EQ(StampOf(path).bytes, original);
        EXPECT_EQ(dir.Entries(), QStringList{QStringLiteral("damaged.png")}) << "no copy left";
        EXPECT_NE(iAlerts.Joined().find("legacy text chunk"), std::string::npos)
            << iAlerts.Joined();
    }
}

TEST_F(ContainerExifSave, FailedWriteIntoLegacyChunksLeavesTheFileAsItWas) {
    const QByteArray original = LegacyPng(kLegacyRows[0]);
    QVTestDir dir;
    const QString path = dir.Write(QStringLiteral("legacy.png"), original);
    QVFailingFileLayer layer;
    // The copy of the original is written whole; the next write is the
    // first of the chunks' update (the toolkit writes on its own).
    layer.iFailAfterBytes = original.size();
    bool saved = true;
    {
        QVFileLayerScope scope(&layer);
        saved = SaveInEditor(path, true);
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(StampOf(path).bytes, original);
    EXPECT_EQ(dir.Entries(), QStringList{QStringLiteral("legacy.png")}) << "no copy left";
}

// Two saves from one editor, the second putting the caption back to what the
// file was read with: the Exif tag follows the second as it did the first.
TEST_F(ContainerExifSave, CaptionSetBackInTheSameEditorReachesExifToo) {
    if (!NeedsExifTool()) GTEST_SKIP() << "exiftool not installed";
    for (size_t i = 0; i < std::size(kRows); ++i) {
        const Row& row = kRows[i];
        if (row.fields != ExifFields::kAll) continue;
        SCOPED_TRACE(row.name);
        const QString path =
            iDir.Write(QStringLiteral("back-") + FileName(row, int(i)), FileBytes(row));
        NimbFile file(path);
        QVEditor* editor = QVEditorMgr::OpenEditorForFile(&file);
        ASSERT_NE(editor, nullptr);
        QVEntry* caption = editor->FindEntry(kCaptionField);
        ASSERT_NE(caption, nullptr);
        // A PNG's caption is read from XMP alone, a document's with its Exif.
        const QString asRead = caption->GetText();
        EXPECT_EQ(asRead, row.kind == Kind::kPsd ? QStringLiteral("Old caption") : QString());
        caption->SetText(QString::fromUtf8(kNewCaption));
        ASSERT_TRUE(NimbMessage::SendForResult(nullptr, editor, QVEditor::kMsgEditorSave))
            << iAlerts.Joined();
        EXPECT_EQ(Value(Tags(path, {"-IFD0:ImageDescription"}), "IFD0:ImageDescription"),
                  kNewCaption);
        caption->SetText(asRead);
        ASSERT_TRUE(NimbMessage::SendForResult(nullptr, editor, QVEditor::kMsgEditorSave))
            << iAlerts.Joined();
        iManager->DeleteEditor(editor);
        Settle();
        // An emptied caption takes its tag out, as on the other roads.
        EXPECT_EQ(Value(Tags(path, {"-IFD0:ImageDescription"}), "IFD0:ImageDescription"), asRead);
        QJsonObject mwg;
        ASSERT_TRUE(MwgTags(path, mwg));
        EXPECT_EQ(Value(mwg, "MWG:Description"), asRead);
    }
}

// Photoshop's handler writes tiff:Orientation into the document's Exif
// record and leaves it out of the packet it writes; where the Exif names the
// program too, the toolkit's own reading of the document reconciles more than
// the packet holds. The properties of the document's own image (its size,
// depth and native digests, as Photoshop CS2 writes them) it drops, as it
// derives them from the document. Such a document still saves, and the
// orientation stays where readers find it.
TEST_F(ContainerExifSave, DocumentWhosePacketHoldsPhotoshopsOwnPropertiesSaves) {
    if (!NeedsExifTool()) GTEST_SKIP() << "exiftool not installed";
    struct Case {
        const char* name;
        const char* attributes;  // of the packet's description
        const char* elements;    // inside it, before dc:description
    };
    const Case cases[] = {
        {"its orientation", "tiff:Orientation=\"1\"", ""},
        {"its size, depth and native digests",
         "tiff:ImageWidth=\"3\" tiff:ImageLength=\"2\" "
         "tiff:NativeDigest=\"256,257,258,259,262,274,277,284;0123456789ABCDEF0123456789ABCDEF\" "
         "exif:NativeDigest=\"36864,40960,40961,37121;0123456789ABCDEF0123456789ABCDEF\"",
         "<tiff:BitsPerSample><rdf:Seq><rdf:li>8</rdf:li><rdf:li>8</rdf:li><rdf:li>8</rdf:li>"
         "</rdf:Seq></tiff:BitsPerSample>"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVTiffBuilder tiff(false);
        const int ifd0 = tiff.AddDirectory();
        tiff.Ascii(ifd0, 270, "Old caption");
        tiff.Shorts(ifd0, 274, {1});
        tiff.Ascii(ifd0, 305, "Adobe Photoshop 7.0");
        const QByteArray record = AsBytes(tiff.Build());
        const QByteArray packet =
            QByteArray(
                "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta "
                "xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                "rdf:about=\"\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" "
                "xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" "
                "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" ") +
            c.attributes + ">" + c.elements +
            "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">Old caption</rdf:li>"
            "</rdf:Alt></dc:description></rdf:Description></rdf:RDF></x:xmpmeta>"
            "<?xpacket end=\"w\"?>";
        QByteArray resources;
        for (const auto& [id, data] :
             {std::pair<char, QByteArray>{'\x22', record}, {'\x24', packet}}) {
            resources += QByteArray("8BIM\x04", 5) + id + QByteArray(2, '\0');
            Append32(resources, uint32_t(data.size()));
            resources += data;
            if (data.size() % 2) resources.append('\0');
        }
        QByteArray original = Psd(ExifFields::kNoExif);
        const qsizetype resourcesAt = 26 + 4;  // header, empty colour mode data
        original.replace(resourcesAt, 4, QByteArray());
        QByteArray length;
        Append32(length, uint32_t(resources.size()));
        original.insert(resourcesAt, length + resources);
        const QString path = iDir.Write(QStringLiteral("own-%1.psd").arg(n++), original);
        const QSet<QString> warningsBefore = Warnings(path);

        iAlerts.Clear();
        ASSERT_TRUE(SaveInEditor(path)) << iAlerts.Joined();
        EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
        const QByteArray saved = StampOf(path).bytes;
        EXPECT_EQ(ImageData(saved), ImageData(original));
        const QJsonObject tags = Tags(path, {"-IFD0:all", "-XMP-dc:all", "-XMP-tiff:all"});
        EXPECT_EQ(Value(tags, "XMP-dc:Description"), kNewCaption);
        EXPECT_EQ(Value(tags, "XMP-dc:Creator"), kNewAuthor);
        EXPECT_EQ(Value(tags, "IFD0:ImageDescription"), kNewCaption);
        EXPECT_EQ(Value(tags, "IFD0:Orientation"), "Horizontal (normal)");
        QSet<QString> warningsAfter = Warnings(path);
        EXPECT_TRUE(warningsAfter.subtract(warningsBefore).isEmpty())
            << QStringList(warningsAfter.values()).join(" | ").toStdString();

        // The same values again: nothing to write.
        const Stamp before = StampOf(path);
        ASSERT_TRUE(SaveInEditor(path)) << iAlerts.Joined();
        EXPECT_TRUE(StampOf(path) == before);
    }
}
