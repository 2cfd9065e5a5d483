#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <functional>

#include "assets/QVXmpBridge.h"
#include "nimb/NimbFile.h"
#include "tests/support/QVFailingFileLayer.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVSpecialFiles.h"
#include "tests/support/QVTestDir.h"
#include "tests/support/QVXmpTestTools.h"

namespace {

QVXmpPtr NewDescription(const char* text) {
    InitXmpToolkit();
    QVXmpPtr xmp(xmp_new_empty());
    xmp_set_localized_text(xmp.get(), NS_DC, "description", "", "x-default", text, 0);
    return xmp;
}

std::span<const uint8_t> AsSpan(const QByteArray& bytes) {
    return {reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())};
}

}  // namespace

TEST(XmpBridge, OpenFlagSequences) {
    using Flags = std::vector<uint32_t>;
    EXPECT_EQ(XmpReadOpenFlags(kXmpReadOnlyXmp), (Flags{0x34, 0x50}));
    EXPECT_EQ(XmpReadOpenFlags(kXmpReadReconciled), (Flags{0x30, 0x50}));
    EXPECT_EQ(XmpReadOpenFlags(kXmpReadScanPackets), (Flags{0x50}));  // never a smart handler
    EXPECT_EQ(XmpUpdateOpenFlags(0, 1), (Flags{0x36, 0x56}));
    EXPECT_EQ(XmpUpdateOpenFlags(0, 0), (Flags{0x32, 0x52}));
    EXPECT_EQ(XmpUpdateOpenFlags(1, 0), (Flags{0x46}));
    EXPECT_EQ(XmpUpdateOpenFlags(2, 1), (Flags{0x46}));
    EXPECT_TRUE(XmpUpdateOpenFlags(5, 0).empty());
}

TEST(XmpBridge, WritesIntoAJpegKeepingTheImageData) {
    QVTestDir dir;
    const std::vector<uint8_t> jpeg = QVJpegBuilder().SetImage(160, 120).Build();
    const QString path = dir.Write("photo.jpg", jpeg);
    NimbFile file(path);

    QVXmpPtr xmp = NewDescription("Boats at dawn, café open");
    ASSERT_EQ(WriteXmpToFile(xmp.get(), &file, 0, 0), kNoErr);
    EXPECT_EQ(dir.Entries(), QStringList{"photo.jpg"});  // no temporary file left

    const std::vector<uint8_t> written = QVTestDir::ReadBytes(path);
    EXPECT_EQ(QVJpegBuilder::ScanData(written), QVJpegBuilder::ScanData(jpeg));
    EXPECT_EQ(GetXmpFileFormat(&file), uint32_t(XMP_FT_JPEG));
    EXPECT_EQ(XmpDescription(ReadXmpFromFile(&file, kXmpReadOnlyXmp).get()),
              "Boats at dawn, café open");
    EXPECT_EQ(XmpDescription(ReadXmpFromFile(&file, kXmpReadScanPackets).get()),
              "Boats at dawn, café open");

    if (QVTestDir::HasTool("exiftool")) {
        QProcess tool;
        tool.start("exiftool", {"-s3", "-XMP-dc:Description", path});
        ASSERT_TRUE(tool.waitForFinished(60000));
        EXPECT_EQ(QString::fromUtf8(tool.readAllStandardOutput()).trimmed(),
                  "Boats at dawn, café open");
    }
}

TEST(XmpBridge, FailedWriteLeavesTheImageUntouched) {
    QVTestDir dir;
    const std::vector<uint8_t> jpeg = QVJpegBuilder().SetImage(200, 150).Build();
    const QString path = dir.Write("photo.jpg", jpeg);
    NimbFile file(path);
    QVXmpPtr xmp = NewDescription("never written");

    QVFailingFileLayer layer;
    layer.iFailAfterBytes = 100;
    NimbErr err;
    {
        QVFileLayerScope scope(&layer);
        err = WriteXmpToFile(xmp.get(), &file, 0, 0);
    }
    EXPECT_EQ(err, kErrDiskFull);
    EXPECT_EQ(QVTestDir::ReadBytes(path), jpeg);
    EXPECT_EQ(dir.Entries(), QStringList{"photo.jpg"});
}

TEST(XmpBridge, NothingToWriteOrNoHandler) {
    QVTestDir dir;
    const QString path = dir.Write("notes.bin", QByteArray("\x01\x02\x03 not a picture"));
    NimbFile file(path);
    QVXmpPtr xmp = NewDescription("x");
    EXPECT_EQ(WriteXmpToFile(xmp.get(), &file, 5, 0), kNoErr);  // no open for this save type
    EXPECT_EQ(WriteXmpToFile(nullptr, &file, 0, 0), kNoErr);
    EXPECT_EQ(QVTestDir::ReadBytes(path).size(), 17u);
    EXPECT_EQ(dir.Entries(), QStringList{"notes.bin"});
}

TEST(XmpBridge, SidecarRoundTripAndEdgeCases) {
    QVTestDir dir;
    const QString path = dir.Write("photo.nef", QByteArray("raw"));
    NimbFile file(path);
    EXPECT_EQ(GetSidecarPath(&file), dir.File("photo.xmp"));
    EXPECT_EQ(ReadSidecarXmp(&file), nullptr);  // none yet

    QVXmpPtr xmp = NewDescription("Harbour");
    ASSERT_EQ(WriteSidecarXmp(xmp.get(), &file), kNoErr);
    EXPECT_EQ(XmpDescription(ReadSidecarXmp(&file).get()), "Harbour");

    // Replacing keeps one sidecar and no temporary files.
    QVXmpPtr second = NewDescription("Harbour at night");
    ASSERT_EQ(WriteSidecarXmp(second.get(), &file), kNoErr);
    EXPECT_EQ(XmpDescription(ReadSidecarXmp(&file).get()), "Harbour at night");
    EXPECT_EQ(dir.Entries(), (QStringList{"photo.nef", "photo.xmp"}));

    // A sidecar that cannot be parsed reads as none.
    dir.Write("photo.xmp", QByteArray("<x:xmpmeta><unclosed"));
    EXPECT_EQ(ReadSidecarXmp(&file), nullptr);
    EXPECT_EQ(ParseXmpStream(AsSpan(QByteArray("<not xml"))), nullptr);
    EXPECT_EQ(ParseXmpStream({}), nullptr);
    EXPECT_TRUE(SerializeXmp(nullptr).isEmpty());
}

// A tree handed back after a read stands in for the next parse of exactly
// the same bytes, once; any other packet is parsed from its own bytes.
TEST(XmpBridge, AKeptTreeAnswersOnlyTheSameBytesOnce) {
    const QByteArray packet = SerializeXmp(NewDescription("Harbour").get());
    QByteArray other = packet;
    other.replace("Harbour", "Harbous");  // same length, one byte apart
    ASSERT_NE(other, packet);

    QVXmpPtr read = ParseXmpStream(AsSpan(packet));
    ASSERT_NE(read, nullptr);
    _Xmp* const kept = read.get();
    KeepParsedXmp(AsSpan(packet), std::move(read));

    QVXmpPtr different = ParseXmpStream(AsSpan(other));
    EXPECT_NE(different.get(), kept);
    EXPECT_EQ(XmpDescription(different.get()), "Harbous");
    EXPECT_NE(ParseXmpStream(AsSpan(packet.left(packet.size() - 1))).get(), kept);

    QVXmpPtr same = ParseXmpStream(AsSpan(packet));
    EXPECT_EQ(same.get(), kept);
    EXPECT_EQ(XmpDescription(same.get()), "Harbour");
    // Taken: what its new owner changes is never handed to another parse.
    xmp_set_localized_text(same.get(), NS_DC, "description", "", "x-default", "Changed", 0);
    QVXmpPtr again = ParseXmpStream(AsSpan(packet));
    EXPECT_NE(again.get(), kept);
    EXPECT_EQ(XmpDescription(again.get()), "Harbour");

    // A packet over the cap is not kept (the tree handed back is marked, so
    // that a parse shows which one it gave).
    QByteArray large = packet;
    large.insert(large.indexOf("<?xpacket end"), QByteArray(int(kMaxKeptXmpBytes), ' '));
    QVXmpPtr big = ParseXmpStream(AsSpan(large));
    ASSERT_NE(big, nullptr);
    xmp_set_localized_text(big.get(), NS_DC, "description", "", "x-default", "Marked", 0);
    KeepParsedXmp(AsSpan(large), std::move(big));
    EXPECT_EQ(XmpDescription(ParseXmpStream(AsSpan(large)).get()), "Harbour");
}

// In a run of saves the tree of every picture read first stays for its save,
// in any order; past the run's cap the oldest go, and when the run ends only
// the last one read stays, as outside a run. A kept tree is marked, so that a
// parse shows whether it gave that tree or a parse of its own.
TEST(XmpBridge, ARunKeepsTheTreeOfEveryPictureItRead) {
    std::vector<QByteArray> packets;
    for (const char* caption : {"Harbour", "Quay", "Lighthouse"})
        packets.push_back(SerializeXmp(NewDescription(caption).get()));
    const auto keep = [](const QByteArray& packet) {
        QVXmpPtr read = ParseXmpStream(AsSpan(packet));
        ASSERT_NE(read, nullptr);
        xmp_set_localized_text(read.get(), NS_DC, "description", "", "x-default", "Kept", 0);
        KeepParsedXmp(AsSpan(packet), std::move(read));
    };
    const auto keepAll = [&] {
        for (const QByteArray& packet : packets) keep(packet);
    };
    const auto parsed = [](const QByteArray& packet) {
        return XmpDescription(ParseXmpStream(AsSpan(packet)).get());
    };

    keepAll();
    EXPECT_EQ(parsed(packets[0]), "Harbour") << "outside a run only the last";
    EXPECT_EQ(parsed(packets[2]), "Kept");

    BeginKeepingParsedXmpForRun();
    keepAll();
    EXPECT_EQ(parsed(packets[1]), "Kept");
    EXPECT_EQ(parsed(packets[0]), "Kept");
    EXPECT_EQ(parsed(packets[0]), "Harbour") << "taken once";

    // Past the cap the oldest trees go first.
    keepAll();
    QByteArray filler;
    for (size_t bytes = 0, i = 0; bytes <= kMaxRunKeptXmpBytes; bytes += size_t(filler.size())) {
        // Each one of its own bytes: a parse of equal ones would take the last.
        filler = packets[0];
        filler.insert(filler.indexOf("<?xpacket end"),
                      QByteArray(int(kMaxKeptXmpBytes) - 4096 - int(++i), ' '));
        keep(filler);
    }
    EXPECT_EQ(parsed(packets[2]), "Lighthouse");
    EXPECT_EQ(parsed(filler), "Kept");

    keepAll();
    EndKeepingParsedXmpForRun();
    EXPECT_EQ(parsed(packets[0]), "Harbour");
    EXPECT_EQ(parsed(packets[1]), "Quay");
    EXPECT_EQ(parsed(packets[2]), "Kept") << "the last stays";
}

// A sidecar is read only from a regular file within the cap: a pipe named
// like it is never waited on, a folder never read, a larger file refused
// whatever it holds.
TEST(XmpBridge, SidecarsThatAreNoFilesOrTooLargeReadAsNone) {
    QVTestDir dir;
    NimbFile file(dir.Write("photo.nef", QByteArray("raw")));
    const QString sidecar = dir.File("photo.xmp");
    const QByteArray packet = SerializeXmp(NewDescription("Harbour").get());
    // Blank space after the packet leaves it a packet: the large one below
    // is refused for its size alone.
    dir.Write("photo.xmp", packet + QByteArray(1000, ' '));
    ASSERT_EQ(XmpDescription(ReadSidecarXmp(&file).get()), "Harbour");
    struct Case {
        const char* name;
        std::function<bool()> plant;
    };
    const Case cases[] = {
        {"a pipe without a writer", [&] { return QVSpecialFiles::MakeFifo(sidecar); }},
        {"a folder", [&] { return QDir().mkdir(sidecar); }},
        {"one byte over the cap",
         [&] {
             return !dir.Write("photo.xmp",
                               packet +
                                   QByteArray(qsizetype(kMaxSidecarBytes) + 1 - packet.size(), ' '))
                         .isEmpty();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(sidecar);
        QDir().rmdir(sidecar);
        ASSERT_TRUE(c.plant());
        EXPECT_EQ(ReadSidecarXmp(&file), nullptr);
    }
}

// The toolkit's parser gives the other item of a two-item language
// alternative the x-default text; the bridge's parsing puts the packet's own
// text back, and a later change of x-default leaves it alone. Alternatives
// the parser reads correctly are not touched.
TEST(XmpBridge, SecondLanguageOfATwoItemAlternativeIsKept) {
    InitXmpToolkit();
    struct Case {
        const char* name;
        const char* items;         // the rdf:li elements of dc:description
        const char* language;      // the language looked at
        const char* text;          // its text after parsing and after the change
        const char* defaultAfter;  // x-default after it was set to "New"
        bool utf16 = false;        // the packet in UTF-16, as the toolkit reads it too
    };
    const Case cases[] = {
        {"x-default first",
         R"(<rdf:li xml:lang="x-default">Old</rdf:li>)"
         R"(<rdf:li xml:lang="de-DE">Alt</rdf:li>)",
         "de-DE", "Alt", "New"},
        {"x-default second",
         R"(<rdf:li xml:lang="de-DE">Alt</rdf:li>)"
         R"(<rdf:li xml:lang="x-default">Old</rdf:li>)",
         "de-DE", "Alt", "New"},
        {"three items",
         R"(<rdf:li xml:lang="x-default">Old</rdf:li>)"
         R"(<rdf:li xml:lang="de">Alt</rdf:li><rdf:li xml:lang="fr">Vieux</rdf:li>)",
         "fr", "Vieux", "New"},
        {"equal texts follow x-default",
         R"(<rdf:li xml:lang="x-default">Same</rdf:li>)"
         R"(<rdf:li xml:lang="de">Same</rdf:li>)",
         "de", "New", "New"},
        {"attribute spaced and quoted otherwise",
         R"(<rdf:li xml:lang = 'de-DE'>Alt</rdf:li>)"
         R"(<rdf:li xml:lang="x-default">Old</rdf:li>)",
         "de-DE", "Alt", "New"},
        {"language written with a character reference",
         R"(<rdf:li xml:lang="x-default">Old</rdf:li>)"
         R"(<rdf:li xml:lang="d&#101;">Alt</rdf:li>)",
         "de", "Alt", "New"},
        {"packet in UTF-16",
         R"(<rdf:li xml:lang="x-default">Old</rdf:li>)"
         R"(<rdf:li xml:lang="de-DE">Alt</rdf:li>)",
         "de-DE", "Alt", "New", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray packet =
            QByteArray(
                "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                "<rdf:Description rdf:about=\"\" "
                "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:description><rdf:Alt>") +
            c.items + "</rdf:Alt></dc:description></rdf:Description></rdf:RDF></x:xmpmeta>";
        const QString text = QString::fromUtf8(packet);
        const QByteArray utf16 =
            QByteArray("\xFF\xFE", 2) +
            QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        QVXmpPtr xmp = ParseXmpStream(AsSpan(c.utf16 ? utf16 : packet));
        ASSERT_TRUE(xmp);
        XmpStringPtr value = xmp_string_new();
        XmpStringPtr actual = xmp_string_new();
        ASSERT_TRUE(
            xmp_set_localized_text(xmp.get(), NS_DC, "description", "", "x-default", "New", 0));
        // The packet written and parsed again holds the same.
        QVXmpPtr again = ParseXmpStream(AsSpan(SerializeXmp(xmp.get())));
        ASSERT_TRUE(again);
        for (_Xmp* object : {xmp.get(), again.get()}) {
            ASSERT_TRUE(xmp_get_localized_text(object, NS_DC, "description", "", c.language, actual,
                                               value, nullptr));
            EXPECT_STREQ(xmp_string_cstr(value), c.text);
            ASSERT_TRUE(xmp_get_localized_text(object, NS_DC, "description", "", "x-default",
                                               actual, value, nullptr));
            EXPECT_STREQ(xmp_string_cstr(value), c.defaultAfter);
        }
        xmp_string_free(actual);
        xmp_string_free(value);
    }
}
