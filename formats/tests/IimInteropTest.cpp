// Captions as other programs read and write them: a real file from another
// program, and files we write read back by exiftool and exiv2.

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <vector>

#include "formats/QVAnpaInfo.h"
#include "formats/QVImageResourceBlock.h"
#include "foundation/QVTextEncoding.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVTestDir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The test that reads this file skips when it is missing, so a machine without it does not fail.
const char kSampleWithIptc[] = "/usr/share/doc/jmagick6-docs/examples/img_iptc6376_icc560.jpg";

// The image resource block of a JPEG: the "Photoshop 3.0" APP13 payloads
// before the scan, joined (a block may be split over several segments).
Bytes ResourceBlockOf(const Bytes& jpeg) {
    // sizeof counts the closing zero, 14 bytes in all, and that zero is part of the signature in
    // the segment, so both the comparison and the skip below have to include it.
    static constexpr char kHeader[] = "Photoshop 3.0";
    Bytes block;
    // Starts behind the two bytes of the start-of-image marker, which has no length field.
    size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const uint8_t marker = jpeg[at + 1];
        // From the start-of-scan marker on, compressed picture data follows that cannot be walked
        // by segment lengths.
        if (marker == 0xDA) break;
        // The big-endian length counts its own two bytes but not the marker. A length of 16 means
        // 14 bytes of payload, and the next marker lies 18 bytes further on.
        const size_t length = size_t(jpeg[at + 2] << 8 | jpeg[at + 3]);
        if (length < 2 || at + 2 + length > jpeg.size()) break;
        const uint8_t* payload = jpeg.data() + at + 4;
        const size_t size = length - 2;
        // The first matching segment goes in with its signature and later ones without, so the
        // joined block starts with exactly one header.
        if (marker == 0xED && size >= sizeof kHeader &&
            std::equal(kHeader, kHeader + sizeof kHeader, payload))
            block.insert(block.end(), payload + (block.empty() ? 0 : sizeof kHeader),
                         payload + size);
        at += 2 + length;
    }
    return block;
}

// With -j exiftool prints a JSON array holding one object per file. If it does not finish, the
// expectation fails, but the caller still gets whatever array could be parsed, possibly an empty
// one.
QJsonArray RunExiftool(const QStringList& arguments) {
    QProcess process;
    process.start("exiftool", QStringList{"-j"} + arguments);
    EXPECT_TRUE(process.waitForFinished(120000));
    return QJsonDocument::fromJson(process.readAllStandardOutput()).array();
}

// In exiftool's JSON a value that looks like a number is not quoted, so an urgency of "4" arrives
// as the double 4. Both forms give the same text here.
QString Text(const QJsonValue& value) {
    return value.isDouble() ? QString::number(value.toDouble()) : value.toString();
}

// Exiftool gives a tag with one value as a plain value and a repeated one as an array. A missing
// tag becomes an empty list, not a list with one empty text.
QStringList TextList(const QJsonValue& value) {
    if (!value.isArray()) return value.isUndefined() ? QStringList() : QStringList{Text(value)};
    QStringList out;
    for (const QJsonValue& item : value.toArray()) out << Text(item);
    return out;
}

TEST(IimInterop, RealFileFromAnotherProgram) {
    if (!QFile::exists(kSampleWithIptc)) GTEST_SKIP() << "jmagick6-docs is not installed";
    const Bytes payload = ResourceBlockOf(QVTestDir::ReadBytes(kSampleWithIptc));
    auto block = QVImageResourceBlock::Parse(payload);
    Bytes written;
    ASSERT_EQ(block->Write(written, true), kNoErr);
    // The payload still has its signature in front, so this equality covers the header as well as
    // the resources.
    EXPECT_EQ(written, payload);  // every resource comes back in its place
    ASSERT_TRUE(block->HasIptc());
    ASSERT_TRUE(block->GetThumbnail());

    auto record = MakeNimb<QVAnpaInfo>();
    ASSERT_EQ(record->Init(), kNoErr);
    ASSERT_EQ(record->ReadIIMWithEncoding(*block->GetIptc(), kIptcReadWindows), kNoErr);
    // The program that wrote it keeps the digest current: ours must agree.
    EXPECT_EQ(block->FindResource(QVImageResourceBlock::kIptcDigestId)->GetData(),
              QVImageResourceBlock::IptcDigest(*block->GetIptc()));

    // The checks above need no tool and have already run when this skips.
    if (!QVTestDir::HasTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    const QJsonObject tool = RunExiftool({"-IPTC:all", kSampleWithIptc}).at(0).toObject();
    EXPECT_EQ(record->GetHeadline(), tool["Headline"].toString());
    EXPECT_EQ(QString::number(record->GetRecordVersion()), Text(tool["ApplicationRecordVersion"]));
}

// One JPEG to write and read back. The name is both the file name and the label on a failure.
struct WrittenFile {
    const char* name;
    int32_t mode;
    QString caption;
    const char* exiftoolCharset;  // how exiftool must be told to read it
};

TEST(IimInterop, ToolsReadWhatWeWrite) {
    if (!QVTestDir::HasTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    QVTestDir dir;
    // The caption of switched.jpg has an Omega, which Windows-1252 cannot hold, so that record is
    // written as UTF-8 like unicode.jpg. Both can stay under "Latin" because exiftool uses its
    // charset option only where the 1:90 mark is absent.
    const std::vector<WrittenFile> files = {
        {"windows.jpg", kIptcWriteWindows, QString::fromUtf8("Z\u00fcrich caf\u00e9 \u00bd"),
         "Latin"},
        {"unicode.jpg", kIptcWriteUnicode, QString::fromUtf8("\u6771\u4eac \u00e9"), "Latin"},
        {"switched.jpg", kIptcWriteWindows, QString::fromUtf8("\u03a9mega caf\u00e9"), "Latin"},
        {"macroman.jpg", kIptcWriteMacRoman, QString::fromUtf8("Caf\u00e9 \u00fc"), "MacRoman"},
    };
    // Deliberately not in alphabetical order, so a sorted list would not pass.
    const QStringList keywords = {"zeta", "alpha", QString::fromUtf8("m\u00fcnchen")};
    // The charset option holds for a whole exiftool run, so the files are grouped: three go into
    // the Latin run and one into the MacRoman run.
    std::map<QString, QStringList> byCharset;
    for (const WrittenFile& f : files) {
        auto record = MakeNimb<QVAnpaInfo>();
        ASSERT_EQ(record->Init(), kNoErr);
        record->SetCaption(f.caption);
        record->GetKeywords() = keywords;
        record->SetByline("Ann");
        // The byline field holds the first 2:80 value and this list the ones after it, so the file
        // gets Ann, then Bob.
        record->GetRepeatedValues(80)->append("Bob");
        record->SetCity(QString::fromUtf8("K\u00f6ln"));
        record->SetDateCreated("20240102");
        // The record holds the digit less one: 3 is written as "4", which is what exiftool must
        // report below.
        record->SetUrgency(3);
        Bytes iim;
        (void)record->WriteIIMWithEncoding(iim, f.mode);
        auto block = QVImageResourceBlock::NewEmpty();
        block->SetIptc(iim);
        block->SetResource(QVImageResourceBlock::kIptcDigestId, Bytes(16, 0), 2);
        EXPECT_TRUE(block->UpdateIptcDigest());
        Bytes resources;
        ASSERT_EQ(block->Write(resources, false), kNoErr);
        byCharset[f.exiftoolCharset]
            << dir.Write(f.name, QVJpegBuilder().AddPhotoshop(resources).Build());
    }
    std::map<QString, QJsonObject> results;
    for (const auto& [charset, paths] : byCharset) {
        // -a lets repeated tags through, -n turns off descriptive output so that values compare as
        // plain ones, and -validate with -warning asks for the complaints checked at the end.
        const QJsonArray found =
            RunExiftool(QStringList{"-charset", "iptc=" + charset, "-a", "-validate", "-warning",
                                    "-IPTC:all", "-n"} +
                        paths);
        // SourceFile repeats the path as it was passed in, and the lookup below uses the same
        // path. A file exiftool left out gives an empty object there, so its checks fail.
        for (const QJsonValue& v : found)
            results[v.toObject()["SourceFile"].toString()] = v.toObject();
    }
    for (const WrittenFile& f : files) {
        SCOPED_TRACE(f.name);
        const QJsonObject tool = results[dir.File(f.name)];
        EXPECT_EQ(tool["Caption-Abstract"].toString(), f.caption);
        EXPECT_EQ(TextList(tool["Keywords"]), keywords);
        EXPECT_EQ(TextList(tool["By-line"]), QStringList({"Ann", "Bob"}));
        EXPECT_EQ(tool["City"].toString(), QString::fromUtf8("K\u00f6ln"));
        EXPECT_EQ(tool["DateCreated"].toString(), "2024:01:02");
        EXPECT_EQ(Text(tool["Urgency"]), "4");
        // Only warnings that mention IPTC fail the test; others are ignored.
        for (const QString& warning : TextList(tool["Warning"]))
            EXPECT_FALSE(warning.contains("IPTC", Qt::CaseInsensitive)) << warning.toStdString();
    }

    // Returning leaves the test passed on the exiftool checks, where a skip would report all of it
    // as skipped.
    if (!QVTestDir::HasTool("exiv2")) return;
    QProcess exiv2;
    exiv2.start("exiv2", {"-pi", dir.File("unicode.jpg")});
    ASSERT_TRUE(exiv2.waitForFinished(60000));
    const QString listing = QString::fromUtf8(exiv2.readAllStandardOutput());
    EXPECT_TRUE(listing.contains(QString::fromUtf8("\u6771\u4eac \u00e9")))
        << listing.toStdString();
    EXPECT_EQ(listing.count("Iptc.Application2.Keywords"), 3);
    // The space after Byline keeps keys that merely begin with it, such as BylineTitle, out of the
    // count.
    EXPECT_EQ(listing.count("Iptc.Application2.Byline "), 2);
}

TEST(IimInterop, WeReadWhatToolsWrite) {
    if (!QVTestDir::HasTool("exiftool") || !QVTestDir::HasTool("exiv2"))
        GTEST_SKIP() << "exiftool or exiv2 missing";
    QVTestDir dir;
    const QString byExiftool = dir.Write("exiftool.jpg", QVJpegBuilder().Build());
    const QString byExiv2 = dir.Write("exiv2.jpg", QVJpegBuilder().Build());
    // Setting CodedCharacterSet writes the 1:90 mark, so the caption must come out right although
    // the record is read in Windows mode below. Urgency digit 2 is expected back as 1.
    ASSERT_EQ(QProcess::execute("exiftool",
                                {"-q", "-overwrite_original", "-charset", "iptc=UTF8",
                                 "-IPTC:CodedCharacterSet=UTF8",
                                 QString::fromUtf8("-IPTC:Caption-Abstract=Gr\u00fc\u00dfe \u6771"),
                                 "-IPTC:Keywords=b", "-IPTC:Keywords=a", "-IPTC:By-line=Ann",
                                 "-IPTC:By-line=Bob", "-IPTC:Urgency=2", byExiftool}),
              0);
    ASSERT_EQ(
        QProcess::execute("exiv2", {"-M", "set Iptc.Application2.Caption String Plain caption",
                                    "-M", "add Iptc.Application2.Keywords String one", "-M",
                                    "add Iptc.Application2.Keywords String two", byExiv2}),
        0);
    // The lambda returns a record, so it has to use EXPECT: a failing ASSERT returns nothing and
    // would not compile here. That is also why the IPTC data is tested again before it is used.
    auto read = [](const QString& path) {
        auto record = MakeNimb<QVAnpaInfo>();
        EXPECT_EQ(record->Init(), kNoErr);
        auto block = QVImageResourceBlock::Parse(ResourceBlockOf(QVTestDir::ReadBytes(path)));
        EXPECT_TRUE(block->HasIptc());
        if (auto iim = block->GetIptc()) {
            EXPECT_EQ(record->ReadIIMWithEncoding(*iim, kIptcReadWindows), kNoErr);
        }
        return record;
    };
    auto fromExiftool = read(byExiftool);
    EXPECT_EQ(fromExiftool->GetCaption(), QString::fromUtf8("Gr\u00fc\u00dfe \u6771"));
    EXPECT_EQ(fromExiftool->GetKeywords(), QStringList({"b", "a"}));
    EXPECT_EQ(fromExiftool->GetByline(), "Ann");
    EXPECT_EQ(*fromExiftool->GetRepeatedValues(80), QStringList({"Bob"}));
    EXPECT_EQ(fromExiftool->GetUrgency(), 1);
    auto fromExiv2 = read(byExiv2);
    EXPECT_EQ(fromExiv2->GetCaption(), "Plain caption");
    EXPECT_EQ(fromExiv2->GetKeywords(), QStringList({"one", "two"}));
}

}  // namespace
