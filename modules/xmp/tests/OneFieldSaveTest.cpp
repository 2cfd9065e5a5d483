// A save of one changed field leaves everything else as the file held it:
// files another program wrote, each with something a careless writer would
// shorten, lose or move (a zone or fractions of a time, a value over its
// IIM maximum, a second XMP packet, trailers, an IPTC block under another
// signature, sidecars), saved with only the headline changed through the
// real XMP plug-in. exiftool reads every tag before and after; a second save
// with the same values writes nothing.

#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QRegularExpression>
#include <functional>

#include "formats/CJFIFHeader.h"
#include "formats/QVAnpaInfo.h"
#include "modules/xmp/tests/XmpPluginFixture.h"
#include "shell/QVSaveOptionsPrefs2.h"
#include "tests/support/QVIimBuilder.h"
#include "tests/support/QVIrbBuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;

const char* const kHeadline = "Ferries leave at dawn";
// One byte over the By-line's 32, three characters over the Category's 3,
// one over the TransmissionReference's 32.
const char* const kByline = "Photographer of the North Harbour";
const char* const kCategory = "Things";
const char* const kReference = "What is a transmission reference?";

using Args = QMap<QString, QStringList>;

// exiftool's `-a -G1 -args` lines of each file, by tag, in file order, and
// the warnings of its validation (as "Validation:Warning"); one run of each
// for all files.
std::map<QString, Args> ArgsOf(const QStringList& paths) {
    std::map<QString, Args> files;
    for (const bool validate : {false, true}) {
        QByteArray out;
        const QStringList options = validate ? QStringList{"-a", "-G1", "-args", "-validate"}
                                             : QStringList{"-a", "-G1", "-args"};
        if (paths.isEmpty() || !ExifTool(options + paths, &out)) return {};
        // One file is listed without its name.
        Args* tags = paths.size() == 1 ? &files[paths.first()] : nullptr;
        for (const QString& line : QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts)) {
            if (line.startsWith(QLatin1String("======== "))) {
                tags = &files[QFileInfo(line.mid(9)).absoluteFilePath()];
                continue;
            }
            const qsizetype equals = line.indexOf(u'=');
            if (!tags || !line.startsWith(u'-') || equals <= 0) continue;
            const QString key = line.mid(1, equals - 1);
            if (!validate)
                (*tags)[key] << line.mid(equals + 1);
            else if (key == QLatin1String("ExifTool:Warning"))
                (*tags)[QStringLiteral("Validation:Warning")] << line.mid(equals + 1);
        }
    }
    return files;
}

// Tags a headline save changes on purpose: the headline and its mirrors,
// the IPTC digest, what the XMP toolkit and the program note in the packet,
// the file system's own; the record's version and character set, and the
// envelope's version and service naming the program, only where the file
// lacked them.
bool MeantToChange(const QString& tag, bool before) {
    static const QRegularExpression kMeant(
        "^(IPTC\\d*:Headline|XMP-photoshop:Headline|Photoshop:IPTCDigest|"
        "File:CurrentIPTCDigest|XMP-xmp:(MetadataDate|ModifyDate|CreatorTool)|"
        "XMP-x:XMPToolkit|System:.*|ExifTool:ExifToolVersion)$");
    static const QRegularExpression kAddedOnly(
        "^IPTC\\d*:(ApplicationRecordVersion|CodedCharacterSet|EnvelopeRecordVersion|"
        "ServiceIdentifier)$");
    return kMeant.match(tag).hasMatch() || (!before && kAddedOnly.match(tag).hasMatch());
}

// One line per tag that changed and was not meant to.
QStringList UnmeantChanges(const Args& before, const Args& after,
                           const QRegularExpression& alsoMeant) {
    QStringList changes;
    QStringList keys = before.keys() + after.keys();
    keys.removeDuplicates();
    for (const QString& key : keys) {
        if (before.value(key) == after.value(key) || MeantToChange(key, before.contains(key)))
            continue;
        // The toolkit keeps an old packet's rdf:about UUID as its
        // xmpMM:InstanceID, where readers look for it today.
        const QString about = before.value("XMP-rdf:About").value(0);
        if (!about.isEmpty() && after.value("XMP-xmpMM:InstanceID") == QStringList{about} &&
            (key == QLatin1String("XMP-rdf:About") || key == QLatin1String("XMP-xmpMM:InstanceID")))
            continue;
        // A warning may go, none may come.
        if (key.endsWith(QLatin1String(":Warning"))) {
            for (const QString& warning : after.value(key))
                if (!before.value(key).contains(warning)) changes << "new warning: " + warning;
            continue;
        }
        if (alsoMeant.isValid() && !alsoMeant.pattern().isEmpty() &&
            alsoMeant.match(key).hasMatch())
            continue;
        changes << key + ": " + before.value(key).join('|') + " -> " + after.value(key).join('|');
    }
    return changes;
}

// exiftool counts the zeros that pad a TIFF's IPTC tag to whole LONGs into
// the IPTC's digest, and so finds the digest of every such TIFF stale (those
// it writes itself too); the digest is that of the IIM alone. That digest,
// for a padded tag; empty otherwise.
QString PaddedTiffIptcDigest(const QString& path) {
    QByteArray tag;
    if (!path.endsWith(QLatin1String(".tif")) || !ExifTool({"-b", "-IFD0:IPTC-NAA", path}, &tag) ||
        !tag.endsWith('\0'))
        return {};
    while (tag.endsWith('\0')) tag.chop(1);
    return QString::fromLatin1(QCryptographicHash::hash(tag, QCryptographicHash::Md5).toHex());
}

// An XMP packet holding one property of its own.
std::string Packet(const char* property) {
    return std::string(
               "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
               "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
               "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
               "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" ") +
           property + "/></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}

void Put32(Bytes& out, uint32_t value) {
    for (int i = 3; i >= 0; --i) out.push_back(uint8_t(value >> (8 * i)));
}

// An AFCP trailer (one text entry at an absolute offset) followed by a
// PhotoMechanic trailer.
void AppendTrailers(Bytes& file) {
    const uint32_t start = uint32_t(file.size());
    const std::string text = "afcp text";
    file.insert(file.end(), {'A', 'X', 'S', '!', 1, 0, 0, 1});
    Put32(file, 0);
    file.insert(file.end(), {'T', 'E', 'X', 'T'});
    Put32(file, uint32_t(text.size()));
    Put32(file, start + 24);
    file.insert(file.end(), text.begin(), text.end());
    file.insert(file.end(), {'A', 'X', 'S', '!'});
    Put32(file, start);
    Put32(file, 0);
    const Bytes mechanic = QVIimBuilder().Number16(2, 0, 4).Text(2, 221, "0:0:0:-00001").Bytes();
    file.insert(file.end(), mechanic.begin(), mechanic.end());
    Put32(file, uint32_t(mechanic.size()));
    const std::string mark = "cbipcbbl";
    file.insert(file.end(), mark.begin(), mark.end());
}

// IIM with a date, the time given, an over-long By-line and Category.
Bytes Iim(const char* time) {
    return QVIimBuilder()
        .Number16(2, 0, 4)
        .Text(2, 15, kCategory)
        .Text(2, 55, "20240101")
        .Text(2, 60, time)
        .Text(2, 80, kByline)
        .Text(2, 120, "Boats in the harbour")
        .Bytes();
}

enum class Kind { kJpeg, kTiff, kCr2, kDng };

// A picture of the kind with the IIM, its Exif IFD0 holding a Make.
Bytes Picture(Kind kind, const Bytes& iim) {
    QVTiffBuilder tiff(false);
    const int ifd0 = tiff.AddDirectory();
    if (kind != Kind::kJpeg) tiff.GrayStrips(ifd0, 16, 16, 16);
    tiff.Ascii(ifd0, 271, kind == Kind::kCr2 ? "Canon" : "Camera");
    tiff.Ascii(ifd0, 305, "OtherApp 1.0");  // the program that made it: never ours to change
    if (kind == Kind::kDng) tiff.Raw(ifd0, 50706, 1, 4, {1, 4, 0, 0});  // DNGVersion
    if (kind != Kind::kJpeg) {
        tiff.Bytes(ifd0, 33723, 7, iim);
        return tiff.Build();
    }
    return QVJpegBuilder()
        .SetImage(64, 48)
        .AddExif(tiff.Build())
        .AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x0404, iim).Bytes())
        .Build();
}

struct Stamp {
    Bytes bytes;
    ino_t inode = 0;
    qint64 modified = 0;
    bool operator==(const Stamp&) const = default;
};
Stamp StampOf(const QString& path) {
    struct stat info {};
    Stamp stamp{QVTestDir::ReadBytes(path), 0, QFileInfo(path).lastModified().toMSecsSinceEpoch()};
    if (::stat(path.toLocal8Bit().constData(), &info) == 0) stamp.inode = info.st_ino;
    return stamp;
}

class OneFieldSave : public XmpPlugin {
protected:
    void SetUp() override {
        XmpPlugin::SetUp();
        if (HasFatalFailure()) return;
        if (!NeedsExifTool()) GTEST_SKIP() << "exiftool not installed";
    }
    // Sets the headline and saves; false (with a failure) when that fails.
    bool SaveHeadline(const QString& path) {
        NimbPtr<QVHFSSupplier> supplier = Supplier(path);
        EXPECT_TRUE(supplier);
        if (!supplier || !supplier->GetAnpaInfo()) return false;
        supplier->GetAnpaInfo()->SetHeadline(QString::fromUtf8(kHeadline));
        iAlerts.Clear();
        const NimbErr err = supplier->SaveAnpaInfo();
        EXPECT_EQ(err, kNoErr) << iAlerts.Joined();
        return err == kNoErr;
    }
    QString Png(const QString& name) {
        QImage image(16, 12, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = iDir.File(name);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }
};

}  // namespace

TEST_F(OneFieldSave, OnlyTheHeadlineAndItsMirrorsChangeAndASecondSaveWritesNothing) {
    struct Row {
        const char* name;
        // Makes the files; answers the one saved and the one holding its
        // XMP (the same but for sidecars).
        std::function<std::pair<QString, QString>()> make;
        // Tags the save may change in the file saved (not in its sidecar).
        const char* alsoMeant = "";
        // The headline reaches IPTC (the file holds IPTC).
        bool iptc = true;
    };
    const Bytes iimZone = Iim("233753+0000");
    // The trailers' length, whose AFCP offsets move with the head.
    size_t trailerBytes = 0;
    const Row rows[] = {
        {"JPEG",
         [&] {
             return std::pair{iDir.Write("zone.jpg", Picture(Kind::kJpeg, iimZone)), QString()};
         }},
        {"TIFF",
         [&] {
             return std::pair{iDir.Write("zone.tif", Picture(Kind::kTiff, iimZone)), QString()};
         }},
        {"CR2-like",
         [&] {
             return std::pair{iDir.Write("zone.cr2", Picture(Kind::kCr2, iimZone)), QString()};
         }},
        {"DNG-like",
         [&] {
             return std::pair{iDir.Write("zone.dng", Picture(Kind::kDng, iimZone)), QString()};
         }},
        // An "AddToIRB" file puts its digest into every resource block
        // written; the save makes it current again.
        {"TIFF with a resource block and a digest",
         [&] {
             QVTiffBuilder tiff(false);
             const int ifd0 = tiff.AddDirectory();
             tiff.GrayStrips(ifd0, 16, 16, 16);
             const QByteArray digest = QCryptographicHash::hash(
                 QByteArrayView(reinterpret_cast<const char*>(iimZone.data()),
                                qsizetype(iimZone.size())),
                 QCryptographicHash::Md5);
             tiff.Bytes(ifd0, 34377, 7,
                        QVIrbBuilder::NoHeader()
                            .Add(0x0404, iimZone)
                            .Add(0x0425, std::string_view(digest.constData(), 16))
                            .Bytes());
             iDir.Write("Modules/AddToIRB", QByteArray(16, '\0'));
             return std::pair{iDir.Write("block.tif", tiff.Build()), QString()};
         },
         // The save writes the IPTC into the TIFF's own IPTC tag too, where
         // exiftool reads it.
         "^IPTC:.*$"},
        {"TimeCreated with fractions",
         [&] {
             return std::pair{
                 iDir.Write("fractions.jpg", Picture(Kind::kJpeg, Iim("135926.054-0600"))),
                 QString()};
         }},
        {"TimeCreated at midnight",
         [&] {
             return std::pair{iDir.Write("midnight.jpg", Picture(Kind::kJpeg, Iim("000000+0000"))),
                              QString()};
         }},
        {"XMP-only TransmissionReference of 33 characters",
         [&] {
             const QString path = Jpeg("reference.jpg");
             EXPECT_TRUE(ExifTool(
                 {"-q", "-overwrite_original",
                  QStringLiteral("-XMP-photoshop:TransmissionReference=") + kReference, path}));
             return std::pair{path, QString()};
         },
         "", false},
        {"two XMP packets",
         [&] {
             return std::pair{iDir.Write("packets.jpg", QVJpegBuilder()
                                                            .SetImage(64, 48)
                                                            .AddXmp(Packet("xmp:Label=\"First\""))
                                                            .AddXmp(Packet("xmp:Rating=\"3\""))
                                                            .Build()),
                              QString()};
         },
         "", false},
        {"AFCP trailer followed by another trailer",
         [&] {
             Bytes jpeg = Picture(Kind::kJpeg, iimZone);
             const size_t image = jpeg.size();
             AppendTrailers(jpeg);
             trailerBytes = jpeg.size() - image;
             return std::pair{iDir.Write("trailers.jpg", jpeg), QString()};
         }},
        // exiftool reads no IPTC under another signature: the new '8BIM'
        // block brings all of it to light.
        {"IPTC under another signature",
         [&] {
             return std::pair{
                 iDir.Write(
                     "phut.jpg",
                     QVJpegBuilder()
                         .SetImage(64, 48)
                         .AddPhotoshop(
                             QVIrbBuilder::NoHeader().Add(0x0404, iimZone, "", "PHUT").Bytes())
                         .Build()),
                 QString()};
         },
         "^(IPTC|Composite):.*$"},
        {"sidecar named NAME.XMP",
         [&] {
             const QString png = Png("upper.png");
             const QString sidecar = iDir.File("upper.XMP");
             EXPECT_TRUE(ExifTool({"-q", "-XMP-xmp:Label=Side", "-XMP-dc:Title=Harbour", "-o",
                                   iDir.File("made.xmp"), png}));
             EXPECT_TRUE(QFile::rename(iDir.File("made.xmp"), sidecar));
             return std::pair{png, sidecar};
         },
         // The picture takes the sidecar's packet as its own.
         "^XMP-.*$", false},
        {"standalone .xmp",
         [&] {
             const QString path = iDir.File("alone.xmp");
             EXPECT_TRUE(ExifTool({"-q", "-XMP-xmp:Label=Alone", "-XMP-dc:Title=Harbour", "-o",
                                   path, Png("for-alone.png")}));
             return std::pair{path, QString()};
         },
         "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        trailerBytes = 0;
        auto [path, xmpFile] = row.make();
        if (xmpFile.isEmpty()) xmpFile = path;
        const QStringList files = path == xmpFile ? QStringList{path} : QStringList{path, xmpFile};
        const QStringList entriesBefore = iDir.Entries();
        const std::map<QString, Args> before = ArgsOf(files);
        const Bytes image = QVTestDir::ReadBytes(path);
        const QByteArray strips = TiffImageData(path);

        ASSERT_TRUE(SaveHeadline(path));
        EXPECT_EQ(iDir.Entries(), entriesBefore) << "no file added, none left behind";
        (void)QFile::remove(iDir.File("Modules/AddToIRB"));
        std::map<QString, Args> after = ArgsOf(files);
        for (const QString& file : files) {
            SCOPED_TRACE(file.toStdString());
            ASSERT_TRUE(before.count(file) && after.count(file));
            // A digest the file holds is that of its IPTC.
            if (after[file].contains("Photoshop:IPTCDigest")) {
                if (const QString unpadded = PaddedTiffIptcDigest(file); !unpadded.isEmpty()) {
                    EXPECT_EQ(after[file].value("Photoshop:IPTCDigest"), QStringList{unpadded});
                    for (const char* key : {"ExifTool:Warning", "Validation:Warning"})
                        after[file][key].removeAll(
                            "IPTCDigest is not current. XMP may be out of sync");
                } else {
                    EXPECT_EQ(after[file].value("Photoshop:IPTCDigest"),
                              after[file].value("File:CurrentIPTCDigest"));
                }
            }
            EXPECT_EQ(UnmeantChanges(before.at(file), after[file],
                                     QRegularExpression(file == path ? row.alsoMeant : ""))
                          .join('\n')
                          .toStdString(),
                      "");
            // Every packet readers see holds it.
            const QStringList headlines = after[file].value("XMP-photoshop:Headline");
            EXPECT_FALSE(headlines.isEmpty());
            for (const QString& headline : headlines) EXPECT_EQ(headline, kHeadline);
        }
        if (row.iptc) {
            EXPECT_EQ(after[path].value("IPTC:Headline"), QStringList{kHeadline});
        }
        if (path.endsWith(".jpg")) {
            Bytes now = QVJpegBuilder::ScanData(QVTestDir::ReadBytes(path));
            Bytes was = QVJpegBuilder::ScanData(image);
            ASSERT_GE(now.size(), trailerBytes);
            now.resize(now.size() - trailerBytes);
            was.resize(was.size() - trailerBytes);
            EXPECT_EQ(now, was);
        } else if (!strips.isEmpty()) {
            EXPECT_EQ(TiffImageData(path), strips);
        }

        // The same headline again changes no value: no file is touched.
        std::map<QString, Stamp> saved;
        for (const QString& file : files) saved[file] = StampOf(file);
        ASSERT_TRUE(SaveHeadline(path));
        for (const QString& file : files)
            EXPECT_TRUE(StampOf(file) == saved[file]) << file.toStdString();
    }
}

// Both standard packets of a JPEG take the changed field, and each keeps
// its own properties; the IPTC under another signature stays as it was,
// behind the new '8BIM' one.
TEST_F(OneFieldSave, EveryPacketTakesTheChangeAndAnotherProgramsBlockStays) {
    const QString packets = iDir.Write("packets.jpg", QVJpegBuilder()
                                                          .SetImage(64, 48)
                                                          .AddXmp(Packet("xmp:Label=\"First\""))
                                                          .AddXmp(Packet("xmp:Rating=\"3\""))
                                                          .Build());
    ASSERT_TRUE(SaveHeadline(packets));
    NimbPtr<CJFIFHeader> header = CJFIFHeader::ReadFile(NimbFile(packets));
    ASSERT_TRUE(header);
    const std::vector<Bytes> all = header->GetAllXMP();
    ASSERT_EQ(all.size(), 2u);
    const char* const own[] = {"First", "3"};
    for (size_t i = 0; i < all.size(); ++i) {
        const std::string text(all[i].begin(), all[i].end());
        EXPECT_NE(text.find(kHeadline), std::string::npos) << i;
        EXPECT_NE(text.find(own[i]), std::string::npos) << i;
    }

    const Bytes phut = QVIrbBuilder::NoHeader().Add(0x0404, Iim("233753+0000"), "", "PHUT").Bytes();
    const QString other =
        iDir.Write("phut.jpg", QVJpegBuilder().SetImage(64, 48).AddPhotoshop(phut).Build());
    ASSERT_TRUE(SaveHeadline(other));
    const Bytes saved = QVTestDir::ReadBytes(other);
    EXPECT_NE(std::search(saved.begin(), saved.end(), phut.begin(), phut.end()), saved.end());
    EXPECT_EQ(Value(Tags(other), "IPTC:Headline"), QString::fromUtf8(kHeadline));
    EXPECT_EQ(Value(Tags(other), "IPTC:By-line"), QString::fromUtf8(kByline));
}

// The packet a save changes names the program as its creator tool where the
// user wants that (the default), and a caption read again (as after a
// restart: a new supplier) is known as the program's own, in a JPEG as in a
// TIFF; with the setting off the packet names no creator tool.
TEST_F(OneFieldSave, CreatorToolNamesTheProgramWhereTheUserWantsIt) {
    for (const bool tiff : {false, true}) {
        for (const bool on : {true, false}) {
            SCOPED_TRACE(std::string(tiff ? "TIFF" : "JPEG") + (on ? ", named" : ", unnamed"));
            QVSaveOptionsPrefs2::SetWriteCreatorTool(on);
            const QString name = on ? "named" : "unnamed";
            const QString path = tiff ? Tiff(name + ".tif") : Jpeg(name + ".jpg");
            ASSERT_TRUE(SaveHeadline(path));
            EXPECT_EQ(Value(Tags(path), "XMP-xmp:CreatorTool"),
                      on ? QString("Quorvel") : QString());
            NimbPtr<QVHFSSupplier> again = Supplier(path);
            ASSERT_TRUE(again && again->GetAnpaInfo());
            EXPECT_EQ(again->GetAnpaInfo()->IsCreatorToolQuorvel(), on);
            if (on) {
                EXPECT_EQ(again->GetCaptionStatus(), QVCaptionStatus::kByQuorvel);
            }
        }
    }
    QVSaveOptionsPrefs2::SetDefaults();
}

// A save that writes the IIM names the program in an envelope that names
// no service yet: read again under each reading preference, the caption is
// the program's own, in a JPEG as in a TIFF. An envelope naming another
// service keeps that dataset byte for byte, and under IPTC-only reading the
// caption stays another's. A save that leaves the IIM as it was (only the
// XMP's label changes) does not rewrite it to add the name.
TEST_F(OneFieldSave, TheProgramsSavesAreKnownAsItsOwnUnderEveryReading) {
    const auto iimNaming = [](const char* service) {
        QVIimBuilder iim;
        if (*service) iim.Number16(1, 0, 4).Text(1, 30, service);
        return iim.Number16(2, 0, 4).Text(2, 120, "Boats in the harbour").Bytes();
    };
    const std::string wire = "\x1C\x01\x1E\x00\x04WIRE";
    const int32_t readings[] = {QVSaveOptionsPrefs2::kReadXmpOnly, QVSaveOptionsPrefs2::kReadMerge,
                                QVSaveOptionsPrefs2::kReadIptcOnly};
    for (const Kind kind : {Kind::kJpeg, Kind::kTiff}) {
        const QString suffix = kind == Kind::kJpeg ? ".jpg" : ".tif";
        SCOPED_TRACE(suffix.toStdString());
        const QString ours = iDir.Write("ours" + suffix, Picture(kind, iimNaming("")));
        const QString wired = iDir.Write("wired" + suffix, Picture(kind, iimNaming("WIRE")));
        const QString label = iDir.Write("label" + suffix, Picture(kind, iimNaming("")));
        const std::map<QString, Args> before = ArgsOf({ours, wired, label});
        const QByteArray strips = TiffImageData(ours);
        const Bytes scan =
            kind == Kind::kJpeg ? QVJpegBuilder::ScanData(QVTestDir::ReadBytes(ours)) : Bytes();
        ASSERT_TRUE(SaveHeadline(ours));
        ASSERT_TRUE(SaveHeadline(wired));
        {
            NimbPtr<QVHFSSupplier> supplier = Supplier(label);
            ASSERT_TRUE(supplier && supplier->GetAnpaInfo());
            supplier->GetAnpaInfo()->SetLabel("Red");
            ASSERT_EQ(supplier->SaveAnpaInfo(), kNoErr) << iAlerts.Joined();
        }
        std::map<QString, Args> after = ArgsOf({ours, wired, label});

        EXPECT_EQ(after[ours].value("IPTC:ServiceIdentifier"), QStringList{"Quorvel"});
        EXPECT_EQ(UnmeantChanges(before.at(ours), after[ours], QRegularExpression()).join('\n'),
                  "");
        if (kind == Kind::kJpeg) {
            EXPECT_EQ(QVJpegBuilder::ScanData(QVTestDir::ReadBytes(ours)), scan);
        } else {
            EXPECT_EQ(TiffImageData(ours), strips);
        }
        const Bytes wiredBytes = QVTestDir::ReadBytes(wired);
        EXPECT_NE(std::search(wiredBytes.begin(), wiredBytes.end(), wire.begin(), wire.end()),
                  wiredBytes.end());
        EXPECT_EQ(after[wired].value("IPTC:ServiceIdentifier"), QStringList{"WIRE"});
        EXPECT_EQ(after[wired].value("IPTC:Headline"), QStringList{kHeadline});
        // The label's save leaves every IPTC dataset, and so its digest.
        EXPECT_EQ(after[label].value("XMP-quorvel:Label"), QStringList{"Red"});
        for (const auto& [tag, values] : before.at(label).toStdMap()) {
            if (tag.startsWith("IPTC") || tag == "File:CurrentIPTCDigest") {
                EXPECT_EQ(after[label].value(tag), values) << tag.toStdString();
            }
        }
        EXPECT_FALSE(after[label].contains("IPTC:ServiceIdentifier"));

        for (const int32_t reading : readings) {
            SCOPED_TRACE(reading);
            ASSERT_TRUE(QVSaveOptionsPrefs2::SetTypeForReading(reading));
            NimbPtr<QVHFSSupplier> again = Supplier(ours);
            ASSERT_TRUE(again && again->GetAnpaInfo());
            EXPECT_EQ(again->GetCaptionStatus(), QVCaptionStatus::kByQuorvel);
            if (reading == QVSaveOptionsPrefs2::kReadIptcOnly) {
                NimbPtr<QVHFSSupplier> other = Supplier(wired);
                ASSERT_TRUE(other && other->GetAnpaInfo());
                EXPECT_EQ(other->GetCaptionStatus(), QVCaptionStatus::kByOthers);
            }
        }
        QVSaveOptionsPrefs2::SetDefaults();
    }
}

// Pictures of cameras, phones and other programs: a headline save changes
// only the headline and what carries it, the image data stays byte for byte,
// and the same headline saved again touches no file.
TEST_F(OneFieldSave, RealFilesKeepEverythingButTheHeadline) {
    QStringList copies;
    const QStringList folders = {qEnvironmentVariable("QV_SOURCE_DIR") + "/samples",
                                 "/usr/share/forensics-samples/original-files/pic1",
                                 "/usr/share/forensics-samples/original-files/pic2",
                                 "/usr/share/doc/jmagick6-docs/examples",
                                 "/usr/share/doc/jmagick6-docs/examples/exif_orientation",
                                 "/usr/share/gocode/src/github.com/rwcarlsen/goexif/exif/samples"};
    for (const QString& folder : folders) {
        for (const QFileInfo& info :
             QDir(folder).entryInfoList({"*.jpg", "*.JPG"}, QDir::Files, QDir::Name)) {
            if (info.size() == 0) continue;
            const QString copy = iDir.File(QString::number(copies.size()) + "-" + info.fileName());
            ASSERT_TRUE(QFile::copy(info.absoluteFilePath(), copy));
            ASSERT_TRUE(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner));
            copies << copy;
        }
    }
    if (copies.isEmpty()) GTEST_SKIP() << "no sample files";
    const std::map<QString, Args> before = ArgsOf(copies);
    std::map<QString, Bytes> scans;
    QStringList saved;
    for (const QString& path : copies) {
        const Bytes bytes = QVTestDir::ReadBytes(path);
        scans[path] = QVJpegBuilder::ScanData(bytes);
        SCOPED_TRACE(path.toStdString());
        NimbPtr<QVHFSSupplier> supplier = Supplier(path);
        ASSERT_TRUE(supplier && supplier->GetAnpaInfo());
        supplier->GetAnpaInfo()->SetHeadline(QString::fromUtf8(kHeadline));
        iAlerts.Clear();
        // A file whose segments cannot be followed is refused, untouched.
        if (const NimbErr err = supplier->SaveAnpaInfo(); err != kNoErr) {
            EXPECT_EQ(err, kErrCorrupt) << iAlerts.Joined();
            EXPECT_EQ(QVTestDir::ReadBytes(path), bytes);
            continue;
        }
        saved << path;
    }
    EXPECT_FALSE(saved.isEmpty());
    std::map<QString, Args> after = ArgsOf(saved);
    std::map<QString, Stamp> stamps;
    for (const QString& path : saved) {
        SCOPED_TRACE(path.toStdString());
        ASSERT_TRUE(before.count(path) && after.count(path));
        // The thumbnail's place in the file moves when a segment before the
        // Exif grows.
        EXPECT_EQ(UnmeantChanges(before.at(path), after[path],
                                 QRegularExpression("^IFD1:ThumbnailOffset$"))
                      .join('\n')
                      .toStdString(),
                  "");
        EXPECT_EQ(after[path].value("IPTC:Headline"), QStringList{kHeadline});
        EXPECT_EQ(after[path].value("XMP-photoshop:Headline"), QStringList{kHeadline});
        EXPECT_EQ(QVJpegBuilder::ScanData(QVTestDir::ReadBytes(path)), scans[path]);
        stamps[path] = StampOf(path);
    }
    for (const QString& path : saved) {
        ASSERT_TRUE(SaveHeadline(path));
        EXPECT_TRUE(StampOf(path) == stamps[path]) << path.toStdString();
    }
}

namespace {

// An XMP packet of one description holding the properties given (with the
// namespaces of Dublin Core, Photoshop and PDF declared).
std::string PacketOf(const std::string& body) {
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
           "xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" "
           "xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">" +
           body + "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}

// A JPEG with the IIM, the packet and an Exif IFD0 holding a Make and, when
// given, an Artist.
Bytes CaptionJpeg(const Bytes& iim, const std::string& packet, const char* artist = nullptr) {
    QVTiffBuilder tiff(false);
    const int ifd0 = tiff.AddDirectory();
    tiff.Ascii(ifd0, 271, "Camera");
    if (artist) tiff.Ascii(ifd0, 315, artist);
    QVJpegBuilder jpeg;
    jpeg.SetImage(64, 48).AddExif(tiff.Build());
    if (!packet.empty()) jpeg.AddXmp(packet);
    return jpeg.AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x0404, iim).Bytes()).Build();
}

// A JPEG whose XMP goes on in an extended packet (the standard packet names
// it by the digest of its bytes) that holds the PDF names of the creator and
// the title, which the toolkit reads as dc:creator and dc:title.
Bytes ExtendedPacketJpeg(const Bytes& iim) {
    const std::string extended =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
        "xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" pdf:Author=\"Ann Old\" pdf:Title=\"Old "
        "title\"/></rdf:RDF></x:xmpmeta>";
    const QByteArray guid =
        QCryptographicHash::hash(QByteArray::fromStdString(extended), QCryptographicHash::Md5)
            .toHex()
            .toUpper();
    const std::string standard =
        PacketOf("<xmpNote:HasExtendedXMP xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\">" +
                 guid.toStdString() +
                 "</xmpNote:HasExtendedXMP><dc:creator><rdf:Seq><rdf:li>Ann "
                 "Old</rdf:li></rdf:Seq></dc:creator><dc:title><rdf:Alt><rdf:li "
                 "xml:lang=\"x-default\">Old title</rdf:li></rdf:Alt></dc:title>");
    Bytes segment;
    for (const char c : std::string_view("http://ns.adobe.com/xmp/extension/"))
        segment.push_back(uint8_t(c));
    segment.push_back(0);
    segment.insert(segment.end(), guid.begin(), guid.end());
    Put32(segment, uint32_t(extended.size()));
    Put32(segment, 0);
    segment.insert(segment.end(), extended.begin(), extended.end());
    return QVJpegBuilder()
        .SetImage(64, 48)
        .AddXmp(standard)
        .AddSegment(QVJpegBuilder::kAPP1, segment)
        .AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x0404, iim).Bytes())
        .Build();
}

// exiv2's values of the file by key (several for a repeated dataset); empty
// when exiv2 is missing or fails.
Args Exiv2Values(const QString& path) {
    QByteArray out;
    Args values;
    if (!QVTestDir::HasTool("exiv2") || !RunTool("exiv2", {"-q", "-pa", path}, &out)) return values;
    static const QRegularExpression kLine(QStringLiteral("^(\\S+)\\s+\\S+\\s+\\d+\\s+(.*)$"));
    for (const QString& line : QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts))
        if (const QRegularExpressionMatch m = kLine.match(line); m.hasMatch())
            values[m.captured(1)] << m.captured(2);
    return values;
}

}  // namespace

// A value the user changes reaches every form the file holds it in, whole
// (a single-value field typed over several values replaces them all; a date
// set alone keeps the time of day in both IIM and XMP); everything else keeps
// its bytes, and the same change saved again writes nothing.
TEST_F(OneFieldSave, AChangedValueReachesEveryFormWhole) {
    ExifModuleOn exifModule;
    struct Row {
        const char* name;
        Bytes file;
        std::function<void(QVAnpaInfo&)> change;
        // Tags the change is meant to change, with their values after it.
        std::map<QString, QStringList> expected;
        // The same as exiv2 reads them, where it is installed.
        std::map<QString, QStringList> exiv2 = {};
        // A packet the save leaves byte for byte, where one is.
        std::string keptPacket = {};
    };
    // Two standard packets, each with its own keywords and credit, the
    // further one also with the caption and city the first row sets.
    const std::string firstPacket = PacketOf(
        "<dc:subject><rdf:Bag><rdf:li>Celebs: JEnna Marbles</rdf:li></rdf:Bag></dc:subject>"
        "<photoshop:Credit>First Agency</photoshop:Credit>");
    auto furtherPacket = [](const char* caption) {
        return PacketOf(
            std::string("<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">") + caption +
            "</rdf:li></rdf:Alt></dc:description><photoshop:City>Leeds</photoshop:City>"
            "<dc:subject><rdf:Bag><rdf:li>Celeb: Jenna Marbles</rdf:li></rdf:Bag></dc:subject>"
            "<photoshop:Credit>Second Agency</photoshop:Credit>");
    };
    auto twoPackets = [&firstPacket](const std::string& further) {
        return QVJpegBuilder().SetImage(64, 48).AddXmp(firstPacket).AddXmp(further).Build();
    };
    const auto newCaption = [](QVAnpaInfo& record) {
        record.SetCaption(QStringLiteral("A new caption"));
        record.SetCity(QStringLiteral("Leeds"));
    };
    const Row rows[] = {
        {"two by-lines, a new author",
         CaptionJpeg(QVIimBuilder()
                         .Number16(2, 0, 4)
                         .Text(2, 80, "Ann Old")
                         .Text(2, 80, "Bob Old")
                         .Text(2, 120, "Boats")
                         .Bytes(),
                     PacketOf("<dc:creator><rdf:Seq><rdf:li>Ann Old</rdf:li><rdf:li>Bob "
                              "Old</rdf:li></rdf:Seq></dc:creator>"),
                     "Ann Old; Bob Old"),
         [](QVAnpaInfo& record) { record.SetByline(QStringLiteral("Cleo Writer")); },
         {{"IPTC:By-line", {"Cleo Writer"}},
          {"XMP-dc:Creator", {"Cleo Writer"}},
          {"IFD0:Artist", {"Cleo Writer"}}},
         {{"Iptc.Application2.Byline", {"Cleo Writer"}},
          {"Xmp.dc.creator", {"Cleo Writer"}},
          {"Exif.Image.Artist", {"Cleo Writer"}}}},
        {"a date with time and zone in both forms, a new date",
         CaptionJpeg(QVIimBuilder()
                         .Number16(2, 0, 4)
                         .Text(2, 55, "20221129")
                         .Text(2, 60, "120000+0100")
                         .Text(2, 120, "Boats")
                         .Bytes(),
                     PacketOf("<photoshop:DateCreated>2022-11-29T12:00:00.25+01:00</"
                              "photoshop:DateCreated>")),
         [](QVAnpaInfo& record) { record.SetDateCreated(QStringLiteral("20221130")); },
         {{"IPTC:DateCreated", {"2022:11:30"}},
          {"IPTC:TimeCreated", {"12:00:00+01:00"}},
          {"XMP-photoshop:DateCreated", {"2022:11:30 12:00:00.25+01:00"}},
          {"Composite:DateTimeCreated", {"2022:11:30 12:00:00+01:00"}},
          {"Composite:DateTimeOriginal", {"2022:11:30 12:00:00+01:00"}}},
         {{"Iptc.Application2.DateCreated", {"2022-11-30"}},
          {"Iptc.Application2.TimeCreated", {"12:00:00+01:00"}},
          {"Xmp.photoshop.DateCreated", {"2022-11-30T12:00:00.25+01:00"}}}},
        {"an extended packet with the PDF author, a new author",
         ExtendedPacketJpeg(QVIimBuilder()
                                .Number16(2, 0, 4)
                                .Text(2, 5, "Old title")
                                .Text(2, 80, "Ann Old")
                                .Bytes()),
         [](QVAnpaInfo& record) { record.SetByline(QStringLiteral("Cleo Writer")); },
         {{"IPTC:By-line", {"Cleo Writer"}}, {"XMP-dc:Creator", {"Cleo Writer"}}}},
        // The new IPTC block holds what the user changed, not the urgency
        // only the XMP had.
        {"an XMP urgency and no IPTC, a new headline",
         QVJpegBuilder()
             .SetImage(64, 48)
             .AddXmp(PacketOf("<photoshop:Urgency>3</photoshop:Urgency>"))
             .Build(),
         [](QVAnpaInfo& record) { record.SetHeadline(QString::fromUtf8(kHeadline)); },
         {{"IPTC:Headline", {kHeadline}}, {"XMP-photoshop:Headline", {kHeadline}}}},
        // Each packet keeps the keywords and credit it holds: the further
        // one's lost to nothing when the caption was read from the first.
        {"two XMP packets with their own keywords and credits, a new caption",
         twoPackets(furtherPacket("An old caption")),
         newCaption,
         {{"IPTC:Caption-Abstract", {"A new caption"}},
          {"IPTC:City", {"Leeds"}},
          {"XMP-dc:Description", {"A new caption", "A new caption"}},
          {"XMP-photoshop:City", {"Leeds", "Leeds"}}}},
        // A further packet that holds every changed value already is not
        // written again.
        {"two XMP packets, the further one holding the new caption",
         twoPackets(furtherPacket("A new caption")),
         newCaption,
         {{"IPTC:Caption-Abstract", {"A new caption"}},
          {"IPTC:City", {"Leeds"}},
          {"XMP-dc:Description", {"A new caption", "A new caption"}},
          {"XMP-photoshop:City", {"Leeds", "Leeds"}}},
         {},
         furtherPacket("A new caption")},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = iDir.Write(QStringLiteral("changed%1.jpg").arg(index++), row.file);
        const Args before = ArgsOf({path})[path];
        const Bytes scan = QVJpegBuilder::ScanData(row.file);
        auto save = [&] {
            NimbPtr<QVHFSSupplier> supplier = Supplier(path);
            ASSERT_TRUE(supplier && supplier->GetAnpaInfo());
            row.change(*supplier->GetAnpaInfo());
            iAlerts.Clear();
            EXPECT_EQ(supplier->SaveAnpaInfo(), kNoErr) << iAlerts.Joined();
        };
        save();
        Args after = ArgsOf({path})[path];
        QString meant = QStringLiteral("^(");
        for (const auto& [tag, values] : row.expected) {
            EXPECT_EQ(after.value(tag).join('|').toStdString(), values.join('|').toStdString())
                << tag.toStdString();
            meant += QRegularExpression::escape(tag) + u'|';
        }
        meant.chop(1);
        EXPECT_EQ(UnmeantChanges(before, after, QRegularExpression(meant + ")$"))
                      .join('\n')
                      .toStdString(),
                  "");
        const Bytes written = QVTestDir::ReadBytes(path);
        EXPECT_EQ(QVJpegBuilder::ScanData(written), scan);
        if (!row.keptPacket.empty()) {
            EXPECT_NE(std::string(written.begin(), written.end()).find(row.keptPacket),
                      std::string::npos);
        }
        if (const Args read = Exiv2Values(path); !read.isEmpty()) {
            for (const auto& [key, values] : row.exiv2) {
                EXPECT_EQ(read.value(key).join('|').toStdString(), values.join('|').toStdString())
                    << key.toStdString();
            }
        }

        const Stamp saved = StampOf(path);
        save();
        EXPECT_TRUE(StampOf(path) == saved) << "the same change again writes nothing";
    }
}
