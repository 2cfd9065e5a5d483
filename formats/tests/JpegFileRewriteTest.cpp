// Rewrites of real files on disk: the image data survives, failures leave the
// original alone, links and permissions stay, and other tools read the result.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <cstring>
#include <functional>

#include "formats/CJFIFHeader.h"
#include "formats/QVImageResourceBlock.h"
#include "foundation/QVByteReader.h"
#include "foundation/QVOfdLock.h"
#include "tests/support/QVFailingFileLayer.h"
#include "tests/support/QVIimBuilder.h"
#include "tests/support/QVIrbBuilder.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVTestDir.h"

namespace {
using Bytes = std::vector<uint8_t>;

// The length comes from the array type, so zero bytes inside the literal count and just the
// terminating one is dropped. "II*\0\x08\0\0\0\0\0" has N = 11 and gives 10 bytes, where a
// conversion that looks for the end of the string would stop after "II*".
template <size_t N>
Bytes Lit(const char (&s)[N]) {
    return Bytes(s, s + N - 1);
}

const char kCaption[] = "Caption \xC3\xA4\xC3\xB6\xC3\xBC \xE2\x82\xAC";  // UTF-8

Bytes CaptionIim() {
    // ESC % G in dataset 1:90 declares the text as UTF-8, which the caption and the city need
    // because both hold non-ASCII letters. The two 2:25 entries further down check that a repeated
    // dataset keeps its values and their order.
    const uint8_t utf8[] = {0x1B, '%', 'G'};
    return QVIimBuilder()
        .Number16(1, 0, 4)
        .Data(1, 90, utf8)
        .Number16(2, 0, 4)
        .Text(2, 120, kCaption)
        .Text(2, 25, "one")
        .Text(2, 25, "two")
        .Text(2, 80, "By Line")
        .Text(2, 90, "Z\xC3\xBCrich")
        .Bytes();
}

// Sets the IPTC part and leaves the rest of the request at its defaults. Tests that need more,
// such as an Exif stream, add it to the returned copy.
QVSaveRequest CaptionRequest() {
    QVSaveRequest request;
    request.iptcAction = kSaveActionWrite;
    request.iptcStream = CaptionIim();
    return request;
}

// Runs a tool over many files at once; empty when it failed to start.
QByteArray RunTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    // This is also false when the tool runs longer than 120 seconds, so a hung tool gives the same
    // empty result as a missing one. The exit code is not consulted: exiftool and exiv2 may
    // complain about one file and still print useful output for the others.
    if (!process.waitForFinished(120000)) return {};
    return process.readAllStandardOutput();
}

// exiftool's reading of each file, by path.
std::map<QString, QJsonObject> ExifTool(const QStringList& files) {
    std::map<QString, QJsonObject> result;
    const QByteArray json =
        RunTool("exiftool", QStringList{"-j", "-a", "-G1", "-n", "-charset", "iptc=UTF8"} + files);
    // Because of -G1 the keys carry their group, as in "IPTC:Keywords", and SourceFile repeats the
    // path as it was passed, so callers can look up by that path. Empty output parses to a null
    // document with an empty array; the map then stays empty and a missing file shows as a missing
    // key.
    for (const QJsonValue& value : QJsonDocument::fromJson(json).array()) {
        const QJsonObject object = value.toObject();
        result[object.value("SourceFile").toString()] = object;
    }
    return result;
}

// exiftool's validation warnings of each file (text output: JSON keeps one
// warning per file only).
std::map<QString, QSet<QString>> ValidationWarnings(const QStringList& files) {
    std::map<QString, QSet<QString>> result;
    const QString out = QString::fromUtf8(
        RunTool("exiftool", QStringList{"-a", "-s", "-validate", "-warning"} + files));
    // exiftool prints the "======== path" line just when it is given several files, so a single
    // file must be named here or its warnings would land under an empty key. Files without
    // warnings get no entry; callers read the map with operator[], which supplies an empty set and
    // needs a non-const map.
    QString current = files.size() == 1 ? files.front() : QString();
    for (const QString& line : out.split('\n')) {
        if (line.startsWith("======== "))
            current = line.mid(9).trimmed();
        else if (line.startsWith("Warning"))
            result[current].insert(line.mid(line.indexOf(':') + 1).trimmed());
    }
    return result;
}

// exiftool writes a tag that occurs once as a plain value and a repeated one as an array, so both
// forms become a list here. Going through QVariant also turns numbers into text, since a keyword
// that looks like a number arrives as one. A missing tag gives an empty list.
QStringList AsStrings(const QJsonValue& value) {
    QStringList list;
    if (value.isArray()) {
        for (const QJsonValue& v : value.toArray()) list << v.toVariant().toString();
    } else if (!value.isUndefined()) {
        list << value.toVariant().toString();
    }
    return list;
}

// A file whose resource block already spans two "Photoshop 3.0" segments.
Bytes SplitBlockJpeg(const Bytes& resources) {
    QVJpegBuilder builder;
    const std::span<const uint8_t> all(resources);
    // A JPEG segment holds at most 65535 bytes including its two length bytes, so 60000 leaves
    // room for the signature. A block with the 90000-byte thumbnail becomes two segments, the one
    // with 400000 bytes becomes seven. The cut ignores resource boundaries, so a reader has to
    // join the pieces before parsing.
    for (size_t at = 0; at < all.size(); at += 60000) {
        builder.AddPhotoshop(all.subspan(at, std::min<size_t>(60000, all.size() - at)));
    }
    return builder.Build();
}

// The image data from the start of scan to the end-of-image marker.
Bytes ImageData(const Bytes& jpeg) {
    Bytes scan = QVJpegBuilder::ScanData(jpeg);
    // Searches backwards, so the last FF D9 ends the data and whatever follows it is left out.
    // Tests with a trailer need this: a save may rewrite the offsets there, and comparing them
    // would fail although the image is unchanged. Without such a marker the whole scan is
    // returned.
    for (size_t i = scan.size(); i >= 2; --i) {
        if (scan[i - 2] == 0xFF && scan[i - 1] == 0xD9) {
            scan.resize(i);
            break;
        }
    }
    return scan;
}
}  // namespace

// Saves the same caption into differently built files, then checks each result three ways: by its
// raw image bytes, by parsing it again, and with whichever of djpeg, exiftool and exiv2 are
// installed. The tools' checks are left out when a tool is missing.
TEST(JpegFileRewrite, CaptionIsReadByOtherToolsAndImageDataSurvives) {
    QVTestDir dir;
    const Bytes bigThumbnail(90000, 0x33);
    // larger than the first read of a file's head
    const Bytes hugeThumbnail(400000, 0x44);
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // The order matters: the checks below pick the thumbnail to expect by index, 3 for split.jpg
    // and 4 for huge-head.jpg. A new case belongs at the end, or those two numbers must move with
    // it.
    const Case cases[] = {
        {"plain.jpg", QVJpegBuilder().SetImage(120, 80).Build()},
        {"adobe.jpg", QVJpegBuilder().AddAdobe().Build()},
        {"exif-xmp.jpg", QVJpegBuilder()
                             .AddJfif()
                             .AddExif(Lit("MM\0\x2a\0\0\0\x08\0\0\0\0\0\0"))
                             .AddXmp("<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta "
                                     "xmlns:x='adobe:ns:meta/'>"
                                     "</x:xmpmeta><?xpacket end='w'?>")
                             .Build()},
        {"split.jpg", SplitBlockJpeg(QVIrbBuilder::NoHeader().Add(0x040C, bigThumbnail).Bytes())},
        {"huge-head.jpg",
         SplitBlockJpeg(QVIrbBuilder::NoHeader().Add(0x040C, hugeThumbnail).Bytes())},
        {"progressive.jpg", QVJpegBuilder().SetProgressive(true).SetImage(200, 150).Build()},
    };
    QStringList files;
    QStringList originals;
    std::vector<Bytes> before;
    for (const Case& c : cases) {
        // The untouched copy lets exiftool validate the file as it was, so that warnings caused by
        // the builder's minimal files are not blamed on the save.
        originals << dir.Write(QString("original/") + c.name, c.bytes);
        files << dir.Write(c.name, c.bytes);
        before.push_back(c.bytes);
        ASSERT_EQ(CJFIFHeader::SaveWithRequest(NimbFile(files.back()), CaptionRequest()), kNoErr)
            << c.name;
    }
    for (int i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(cases[size_t(i)].name);
        const Bytes after = QVTestDir::ReadBytes(files[int(i)]);
        EXPECT_EQ(ImageData(after), ImageData(before[size_t(i)]));
        // Parses the bytes that reached the disk, not the header object that did the saving, so an
        // error in writing cannot hide behind correct data in memory.
        NimbPtr<CJFIFHeader> header = CJFIFHeader::ReadBytes(after);
        ASSERT_TRUE(header);
        NimbPtr<QVImageResourceBlock> block = header->GetIRB();
        ASSERT_TRUE(block);
        EXPECT_EQ(block->GetIptc(), CaptionIim());
        // resources that were there stay, however many segments they span
        if (i == 3) {
            EXPECT_EQ(block->GetThumbnail(), bigThumbnail);
        }
        if (i == 4) {
            EXPECT_EQ(block->GetThumbnail(), hugeThumbnail);
        }
        // no JFIF segment appears that the file did not have
        EXPECT_EQ(header->FindByMarker(0xFFE0) != nullptr,
                  CJFIFHeader::ReadBytes(before[size_t(i)])->FindByMarker(0xFFE0) != nullptr);
    }
    // The listing is complete, so a temporary file left behind by any of the saves would show up
    // as an extra name.
    EXPECT_EQ(dir.Entries(), QStringList({"adobe.jpg", "exif-xmp.jpg", "huge-head.jpg", "original",
                                          "plain.jpg", "progressive.jpg", "split.jpg"}));

    if (QVTestDir::HasTool("djpeg")) {
        for (const QString& file : files) {
            // djpeg exits with a nonzero code for corrupt-data warnings as well as for errors, so
            // 0 means that the whole image decoded without complaint. The decoded picture itself
            // is discarded.
            EXPECT_EQ(QProcess::execute("djpeg", {"-outfile", "/dev/null", file}), 0)
                << file.toStdString();
        }
    }
    if (QVTestDir::HasTool("exiftool")) {
        const auto read = ExifTool(files);
        for (const QString& file : files) {
            SCOPED_TRACE(file.toStdString());
            ASSERT_TRUE(read.count(file));
            const QJsonObject& tags = read.at(file);
            EXPECT_EQ(tags.value("IPTC:Caption-Abstract").toString(), QString::fromUtf8(kCaption));
            EXPECT_EQ(AsStrings(tags.value("IPTC:Keywords")), QStringList({"one", "two"}));
            EXPECT_EQ(tags.value("IPTC:By-line").toString(), "By Line");
            EXPECT_EQ(tags.value("IPTC:City").toString(), QString::fromUtf8("Z\xC3\xBCrich"));
            EXPECT_FALSE(tags.contains("ExifTool:Warning"))
                << tags.value("ExifTool:Warning").toString().toStdString();
        }
        // nothing the validation did not already find in the file as it was
        auto oldWarnings = ValidationWarnings(originals);
        auto newWarnings = ValidationWarnings(files);
        for (int i = 0; i < files.size(); ++i) {
            // A set difference, so a warning that disappears through the save is fine and just a
            // new one fails.
            const QSet<QString> added = newWarnings[files[i]] - oldWarnings[originals[i]];
            EXPECT_TRUE(added.isEmpty())
                << files[i].toStdString() << ": " << added.values().join("; ").toStdString();
        }
    }
    if (QVTestDir::HasTool("exiv2")) {
        // one process for all files; each line starts with the file's path
        const QStringList lines =
            QString::fromUtf8(RunTool("exiv2", QStringList{"-pi"} + files)).split('\n');
        for (const QString& file : files) {
            // The spaces after the path and the key end the match there, so a longer path or key
            // that begins the same way is not taken. Expecting exactly one line also catches a
            // caption that was written twice.
            const QStringList captions =
                lines.filter(file + " ").filter("Iptc.Application2.Caption ");
            ASSERT_EQ(captions.size(), 1) << file.toStdString();
            EXPECT_TRUE(captions.front().endsWith(QString::fromUtf8(kCaption)))
                << captions.front().toStdString();
        }
    }
}

TEST(JpegFileRewrite, FailedWriteLeavesTheOriginalAndNoTemporaryFile) {
    const Bytes original =
        QVJpegBuilder().SetImage(300, 200).AddExif(Lit("II*\0\x08\0\0\0\0\0")).Build();
    struct Case {
        const char* name;
        int64_t failAfterBytes;
        bool failSync;
        bool failRename;
        int64_t failReadAfterBytes;
    };
    // Each row arms a single failure, with -1 meaning no byte limit. The limits place the fault: 0
    // hits the first byte written, 20 falls within the segments at the start, and half the file
    // size lies past them in the copied image data.
    const Case cases[] = {
        {"first write", 0, false, false, -1},
        {"inside the head", 20, false, false, -1},
        {"inside the image data", int64_t(original.size() / 2), false, false, -1},
        {"flush", -1, true, false, -1},
        {"rename", -1, false, true, -1},
        {"reading the image data", -1, false, false, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case, so that a file left behind by one failure cannot be
        // mistaken for the result of another.
        QVTestDir dir;
        const QString path = dir.Write("photo.jpg", original);
        NimbPtr<CJFIFHeader> header = CJFIFHeader::ReadFile(NimbFile(path));
        ASSERT_TRUE(header);
        // Reading and changing the header happen before the failing layer is in place, so the
        // fault can strike nowhere but in Write.
        ASSERT_TRUE(header->ApplySaveRequest(CaptionRequest()) == kNoErr);
        QVFailingFileLayer layer;
        layer.iFailAfterBytes = c.failAfterBytes;
        layer.iFailSync = c.failSync;
        layer.iFailRename = c.failRename;
        layer.iFailReadAfterBytes = c.failReadAfterBytes;
        NimbErr err;
        {
            // The inner block ends the scope right after Write, so the checks below read the
            // directory through the normal file functions. The layer is declared outside because
            // it has to outlive the scope that points to it.
            QVFileLayerScope scope(&layer);
            err = header->Write(NimbFile(path));
        }
        EXPECT_NE(err, kNoErr);
        EXPECT_EQ(QVTestDir::ReadBytes(path), original);
        EXPECT_EQ(dir.Entries(), QStringList({"photo.jpg"}));
    }
}

TEST(JpegFileRewrite, LinkPermissionsAndTemporaryNamesAreRespected) {
    QVTestDir dir;
    const Bytes original = QVJpegBuilder().Build();
    const QString real = dir.Write("real.jpg", original);
    // Mode 0640 differs from the 0644 that a new file gets under the usual umask, so a replacement
    // file that did not take over the permissions would be noticed at the end of the test.
    ASSERT_TRUE(
        QFile::setPermissions(real, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    const QString link = dir.File("link.jpg");
    ASSERT_TRUE(QFile::link(real, link));
    // a file already using the temporary name is neither used nor touched
    const QString squatter = dir.Write("QVTempJPG", QByteArray("keep me"));
    // held as a running save holds its file, so the cleaning of stale ones leaves it
    const int held = ::open(QFile::encodeName(squatter).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    const NimbErr locked = QVOfdLock::Acquire(held, QVOfdLock::Kind::kExclusive);
    // File systems or kernels without these locks report kErrUnsupported, which is accepted so
    // that the test still runs there. The lock belongs to the open descriptor, so it has to stay
    // open until the save is over; closing it earlier would make the file look stale.
    ASSERT_TRUE(locked == kNoErr || locked == kErrUnsupported);

    ASSERT_EQ(CJFIFHeader::SaveWithRequest(NimbFile(link), CaptionRequest()), kNoErr);

    EXPECT_TRUE(QFileInfo(link).isSymLink());
    const Bytes after = QVTestDir::ReadBytes(real);
    // Shows that the save went through the link into its target. Without this, the checks on link,
    // mode and image data would also pass if nothing had been written.
    EXPECT_NE(after, original);
    EXPECT_EQ(ImageData(after), ImageData(original));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &st), 0);
    // The mask drops the file type bits of st_mode and keeps the permissions together with the
    // setuid, setgid and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(QVTestDir::ReadBytes(squatter), Bytes({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
    EXPECT_EQ(dir.Entries(), QStringList({"QVTempJPG", "link.jpg", "real.jpg"}));
    ::close(held);
}

TEST(JpegFileRewrite, RefusedBlockOrForeignFileIsNotTouched) {
    QVTestDir dir;
    const Bytes jpeg = QVJpegBuilder().Build();
    const QString photo = dir.Write("photo.jpg", jpeg);
    const QString text = dir.Write("notes.jpg", QByteArray("not a picture"));
    QVSaveRequest tooLarge = CaptionRequest();
    tooLarge.exifAction = kSaveActionWrite;
    // 70000 bytes cannot fit in one JPEG segment, whose limit is 65535. The caption in the same
    // request would be fine on its own, so the unchanged file shows that a request is refused as a
    // whole and not saved in part.
    tooLarge.exifStream = Bytes(70000, 1);

    EXPECT_EQ(CJFIFHeader::SaveWithRequest(NimbFile(photo), tooLarge), kErrTooLarge);
    EXPECT_EQ(CJFIFHeader::SaveWithRequest(NimbFile(text), CaptionRequest()), kErrNotJPEG);
    // A path that does not exist gives the same error as a file of another kind, and the directory
    // listing below shows that the attempt did not create it.
    EXPECT_EQ(CJFIFHeader::SaveWithRequest(NimbFile(dir.File("missing.jpg")), CaptionRequest()),
              kErrNotJPEG);
    EXPECT_EQ(QVTestDir::ReadBytes(photo), jpeg);
    EXPECT_FALSE(CJFIFHeader::IsJpegFile(NimbFile(text)));
    EXPECT_TRUE(CJFIFHeader::IsJpegFile(NimbFile(photo)));
    EXPECT_EQ(dir.Entries(), QStringList({"notes.jpg", "photo.jpg"}));

    // another program replaced the file between reading its head and writing it
    NimbPtr<CJFIFHeader> header = CJFIFHeader::ReadFile(NimbFile(photo));
    ASSERT_TRUE(header);
    // The header still holds the segments of the old photo. Writing them in front of this other
    // picture's image data would mix two files, so Write must refuse and the newer file must win.
    const Bytes replaced = QVJpegBuilder().SetImage(90, 60).AddJfif().Build();
    dir.Write("photo.jpg", replaced);
    EXPECT_EQ(header->Write(NimbFile(photo)), kErrFileBusy);
    EXPECT_EQ(QVTestDir::ReadBytes(photo), replaced);
}

// Works on copies of whatever sample photos the system has and compares exiftool's full reading
// before and after the save. Without exiftool just the image bytes are compared, and without
// samples the test is skipped.
TEST(JpegFileRewrite, RealFilesKeepEverythingButTheCaption) {
    QStringList sources;
    for (const char* folder : {"/usr/share/forensics-samples/original-files/pic1",
                               "/usr/share/forensics-samples/original-files/pic2",
                               "/usr/share/doc/jmagick6-docs/examples",
                               "/usr/share/doc/jmagick6-docs/examples/exif_orientation",
                               "/usr/share/gocode/src/github.com/rwcarlsen/goexif/exif/samples"}) {
        for (const QFileInfo& info :
             QDir(folder).entryInfoList({"*.jpg", "*.JPG"}, QDir::Files, QDir::Name)) {
            if (info.size() > 0) sources << info.absoluteFilePath();
        }
    }
    if (sources.isEmpty()) GTEST_SKIP() << "no sample files installed";
    QVTestDir dir;
    QStringList copies;
    for (int i = 0; i < sources.size(); ++i) {
        // The running number keeps files of the same name from different folders apart;
        // QFile::copy does not overwrite, so a second one would fail.
        const QString copy = dir.File(QString::number(i) + "-" + QFileInfo(sources[i]).fileName());
        ASSERT_TRUE(QFile::copy(sources[i], copy));
        copies << copy;
    }
    const bool haveExiftool = QVTestDir::HasTool("exiftool");
    // Has to be read before the loop below, because the saves change these copies in place.
    const auto before = haveExiftool ? ExifTool(copies) : std::map<QString, QJsonObject>{};
    auto warningsBefore =
        haveExiftool ? ValidationWarnings(copies) : std::map<QString, QSet<QString>>{};
    std::vector<Bytes> originals;
    for (const QString& copy : copies) {
        // Stored before the save and for refused files too, so that originals and copies share
        // their indices in the comparison that follows.
        originals.push_back(QVTestDir::ReadBytes(copy));
        const NimbErr err = CJFIFHeader::SaveWithRequest(NimbFile(copy), CaptionRequest());
        // A file cut inside its head is refused and stays as it is.
        EXPECT_TRUE(err == kNoErr || err == kErrNotJPEG || err == kErrCorrupt)
            << copy.toStdString() << " " << err;
        if (err == kErrCorrupt) {
            EXPECT_EQ(QVTestDir::ReadBytes(copy), originals.back());
        }
    }
    for (int i = 0; i < copies.size(); ++i) {
        SCOPED_TRACE(sources[i].toStdString());
        const Bytes after = QVTestDir::ReadBytes(copies[i]);
        EXPECT_EQ(ImageData(after), ImageData(originals[size_t(i)]));
    }
    if (!haveExiftool) return;
    const auto after = ExifTool(copies);
    auto warningsAfter = ValidationWarnings(copies);
    for (const QString& copy : copies) {
        if (warningsBefore[copy].contains("JPEG format error"))
            continue;  // damaged: only its bytes count
        QSet<QString> added = warningsAfter[copy] - warningsBefore[copy];
        // a file with XMP keeps its old digest on purpose: readers learn that the IPTC is newer
        added.remove("IPTCDigest is not current. XMP may be out of sync");
        EXPECT_TRUE(added.isEmpty())
            << copy.toStdString() << ": " << added.values().join("; ").toStdString();
    }
    // what the save may change: the caption, its digest and the file's own facts
    auto changes = [](const QString& tag) {
        // The whole IPTC group is exempt because the request replaces the complete stream, so
        // keywords or a city that the file had before may change or vanish.
        return tag.startsWith("IPTC:") || tag.startsWith("System:") || tag.startsWith("File:") ||
               tag == "Photoshop:IPTCDigest" || tag == "ExifTool:ExifToolVersion" ||
               tag == "SourceFile" ||
               tag.endsWith(
                   "Offset");  // offsets from the file's start move with the segments before them
    };
    for (const QString& copy : copies) {
        SCOPED_TRACE(copy.toStdString());
        if (!before.count(copy) || !after.count(copy)) continue;
        const QJsonObject& old = before.at(copy);
        const QJsonObject& now = after.at(copy);
        // damaged files that exiftool cannot parse keep their bytes (checked above), nothing more
        if (old.value("ExifTool:Warning").toString().contains("format error")) continue;
        // Also catches a save that was refused without good reason: a file that exiftool reads
        // without a format error has to carry the new caption.
        EXPECT_EQ(now.value("IPTC:Caption-Abstract").toString(), QString::fromUtf8(kCaption));
        for (auto it = old.begin(); it != old.end(); ++it) {
            if (changes(it.key())) continue;
            // The JSON output holds one warning per file, so the notice about the digest can take
            // the place of an older warning that still applies.
            if (it.key() == "ExifTool:Warning" &&
                now.value(it.key()).toString().contains("IPTCDigest"))
                continue;
            // Going through the old tags finds lost values as well as changed ones: a tag that is
            // gone reads as undefined, which differs from what was stored. The loop after this one
            // goes the other way and finds tags that were added.
            EXPECT_EQ(now.value(it.key()), it.value()) << it.key().toStdString();
        }
        for (auto it = now.begin(); it != now.end(); ++it) {
            if (changes(it.key()) || old.contains(it.key())) continue;
            // a caption digest that is not current (file with XMP) is the one new warning allowed
            if (it.key() == "ExifTool:Warning" && it.value().toString().contains("IPTCDigest"))
                continue;
            if (it.key().startsWith("Photoshop:"))
                continue;  // a resource block that the file did not have
            ADD_FAILURE() << "new tag " << it.key().toStdString() << " = "
                          << it.value().toVariant().toString().toStdString();
        }
    }
}

namespace {
// An entry takes 12 bytes in the index: tag, size and offset, four bytes each. The tag is written
// without padding or cutting, so it must be exactly four characters long or all that follows it
// shifts.
struct AfcpEntry {
    std::string tag;
    std::string data;
};

void Put32(Bytes& out, uint32_t value, bool bigEndian) {
    // For 0x01020304, big-endian order shifts by 24 first and starts with 01, little-endian order
    // shifts by 0 first and starts with 04.
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * (bigEndian ? 3 - i : i))));
}

// Appends an AFCP trailer: index mark, entries with absolute offsets, data,
// and the end mark with the index's offset. `skew` falsifies the offsets.
void AppendAfcp(Bytes& file, bool bigEndian, const std::vector<AfcpEntry>& entries,
                int64_t skew = 0) {
    const char mark[] = {'A', 'X', 'S', bigEndian ? '!' : '*'};
    // Taken before anything is appended, because the end mark must name the place where the index
    // begins, counted from the start of the file.
    const uint32_t start = uint32_t(file.size());
    file.insert(file.end(), mark, mark + 4);
    file.insert(file.end(), {1, 0});
    // The count is a 16-bit number whose high byte is always written as 0, so this helper can
    // describe at most 255 entries. ReadAfcp likewise looks at the low byte alone.
    file.push_back(bigEndian ? 0 : uint8_t(entries.size()));
    file.push_back(bigEndian ? uint8_t(entries.size()) : 0);
    Put32(file, 0, bigEndian);
    // The data begins after the 12-byte index header and 12 bytes per entry. With the two entries
    // "afcp text" (9 bytes) and 40 times 'n', the first lies at start + 36 and the second at start
    // + 45.
    uint32_t at = start + 12 + 12 * uint32_t(entries.size());
    for (const AfcpEntry& e : entries) {
        file.insert(file.end(), e.tag.begin(), e.tag.end());
        Put32(file, uint32_t(e.data.size()), bigEndian);
        // The sum is formed in 64 bits because skew may be negative. It falsifies the entries
        // alone; the index offset in the end mark stays correct.
        Put32(file, uint32_t(int64_t(at) + skew), bigEndian);
        at += uint32_t(e.data.size());
    }
    for (const AfcpEntry& e : entries) file.insert(file.end(), e.data.begin(), e.data.end());
    file.insert(file.end(), mark, mark + 4);
    Put32(file, start, bigEndian);
    Put32(file, 0, bigEndian);
}

// The entries as the trailer's own offsets find them; empty when they lead nowhere.
std::vector<AfcpEntry> ReadAfcp(const Bytes& file) {
    // An index header and an end mark of 12 bytes each are the least a trailer can have. The end
    // mark is expected as the very last bytes of the file, and its fourth character, '!' or '*',
    // decides the byte order of all the numbers.
    if (file.size() < 24) return {};
    const uint8_t* end = file.data() + file.size() - 12;
    const bool bigEndian = end[3] == '!';
    const uint32_t start = QVByteReader::Get32(end + 4, bigEndian);
    if (start + 12 > file.size() || std::memcmp(file.data() + start, end, 4) != 0) return {};
    const uint8_t* head = file.data() + start;
    const uint32_t count = bigEndian ? head[7] : head[6];
    std::vector<AfcpEntry> entries;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = head + 12 + 12 * i;
        const uint32_t size = QVByteReader::Get32(entry + 4, bigEndian);
        const uint32_t offset = QVByteReader::Get32(entry + 8, bigEndian);
        // Widened to 64 bits, since two large 32-bit values could wrap around and pass as lying
        // inside the file.
        if (uint64_t(offset) + size > file.size()) return {};
        entries.push_back({std::string(entry, entry + 4),
                           std::string(file.begin() + offset, file.begin() + offset + size)});
    }
    return entries;
}

// Has to be in the same namespace as AfcpEntry: comparing two vectors of entries finds this
// operator through the type of its arguments.
bool operator==(const AfcpEntry& a, const AfcpEntry& b) {
    return a.tag == b.tag && a.data == b.data;
}
}  // namespace

TEST(JpegFileRewrite, AfcpTrailerOffsetsFollowTheHead) {
    const std::vector<AfcpEntry> entries = {{"TEXT", "afcp text"}, {"Nail", std::string(40, 'n')}};
    const Bytes bigIim = QVIimBuilder().Text(2, 120, std::string(1900, 'c')).Bytes();
    struct Case {
        const char* name;
        bool bigEndian;
        Bytes oldIim;  // empty: the file has no caption, so the head grows
    };
    const std::vector<Case> cases = {
        {"big-endian, the head grows", true, {}},
        {"little-endian, the head grows", false, {}},
        {"big-endian, the head shrinks", true, bigIim},
    };
    QVTestDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVJpegBuilder builder;
        if (!c.oldIim.empty())
            builder.AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x0404, c.oldIim).Bytes());
        Bytes jpeg = builder.Build();
        AppendAfcp(jpeg, c.bigEndian, entries);
        // Checks the two helpers against each other before the save, so that a later mismatch can
        // be put down to the save.
        ASSERT_EQ(ReadAfcp(jpeg), entries);
        const QString before = dir.Write("before.jpg", jpeg);
        const QString path = dir.Write("afcp.jpg", jpeg);
        ASSERT_EQ(CJFIFHeader::SaveWithRequest(NimbFile(path), CaptionRequest()), kNoErr);
        const Bytes saved = QVTestDir::ReadBytes(path);
        // If the length stayed the same, the old offsets would still be right and the next check
        // would prove nothing.
        EXPECT_NE(saved.size(), jpeg.size());
        EXPECT_EQ(ReadAfcp(saved), entries);
        EXPECT_EQ(ImageData(saved), ImageData(jpeg));
        const QJsonObject read = ExifTool({path})[path];
        EXPECT_EQ(read.value("AFCP:Text").toString(), "afcp text");
        EXPECT_EQ(read.value("IPTC:Caption-Abstract").toString(), QString::fromUtf8(kCaption));
        // no new warning
        EXPECT_TRUE(
            ValidationWarnings({before})[before].contains(ValidationWarnings({path})[path]));
    }
}

TEST(JpegFileRewrite, AfcpTrailerThatCannotBeFollowedRefusesTheSave) {
    struct Case {
        const char* name;
        std::function<void(Bytes&)> make;
    };
    const std::vector<Case> cases = {
        {"index offset leads nowhere",
         [](Bytes& f) {
             AppendAfcp(f, true, {{"TEXT", "t"}});
             // The end mark's offset takes up the bytes from size - 8 to size - 5, and in
             // big-endian order the last of them is the lowest. Flipping 0x40 moves the offset by
             // 64 bytes, to where no index mark stands.
             f[f.size() - 5] ^= 0x40;  // the index offset in the end mark
         }},
        {"an entry points into the head",
         [](Bytes& f) {
             // The argument is computed before anything is appended, so f.size() equals the start
             // of the trailer. With one entry the true offset is start + 24, and the skew of
             // -start + 4 turns it into 28, near the beginning of the JPEG.
             AppendAfcp(f, false, {{"TEXT", "t"}}, -int64_t(f.size()) + 4);
         }},
        // A Samsung trailer: data blocks, then a directory "SEFH" whose
        // length and the mark "SEFT" end the file; its length is nowhere a
        // reader that does not know it could find.
        {"followed by a trailer of an unknown kind",
         [](Bytes& f) {
             AppendAfcp(f, true, {{"TEXT", "t"}});
             // The explicit length 4 is needed because the text begins with zero bytes, which
             // would otherwise end the string at once. The block is 4 + 18 = 22 bytes long, and
             // this is the value of both the distance and the size in the directory below.
             const std::string block = std::string("\0\0\x01\x0a", 4) + "Image_UTC_Data1234";
             const uint32_t blockAt = uint32_t(f.size());
             f.insert(f.end(), block.begin(), block.end());
             const uint32_t directoryAt = uint32_t(f.size());
             const std::string head = "SEFH";
             f.insert(f.end(), head.begin(), head.end());
             Put32(f, 101, false);
             Put32(f, 1, false);
             f.insert(f.end(), {0, 0, 0x01, 0x0a});
             Put32(f, directoryAt - blockAt, false);
             Put32(f, uint32_t(block.size()), false);
             // Measured before the length itself is appended, so it covers the 24 bytes from
             // "SEFH" up to here. Together with the block, the length and the closing mark, 54
             // bytes now follow the AFCP end mark, which therefore no longer ends the file.
             Put32(f, uint32_t(f.size()) - directoryAt, false);
             const std::string tail = "SEFT";
             f.insert(f.end(), tail.begin(), tail.end());
         }},
    };
    QVTestDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes jpeg = QVJpegBuilder().Build();
        c.make(jpeg);
        const QString path = dir.Write("afcp.jpg", jpeg);
        NimbPtr<CJFIFHeader> header = CJFIFHeader::ReadFile(NimbFile(path));
        ASSERT_TRUE(header);
        // Reading the file and applying the request both succeed, as the trailer lies behind the
        // image data; the refusal comes with the write.
        ASSERT_EQ(header->ApplySaveRequest(CaptionRequest()), kNoErr);
        EXPECT_EQ(header->Write(NimbFile(path)), kErrTrailerNotAdjustable);
        EXPECT_TRUE(header->GetRefusalReason().startsWith("The AFCP trailer"))
            << header->GetRefusalReason().toStdString();
        EXPECT_EQ(QVTestDir::ReadBytes(path), jpeg);
        Bytes out;
        // Writing to memory has to refuse for the same reason as writing to disk.
        EXPECT_EQ(header->WriteBytes(jpeg, out), kErrTrailerNotAdjustable);
    }
}
