// Pictures whose XMP packet the toolkit refuses to parse (a property given
// twice, as some programs write it) or parses to nothing although it holds
// properties (descriptions outside any rdf:RDF, or an rdf prefix naming
// another namespace): the picture is read, and a
// save is refused with its reason, leaving the picture and its sidecar byte
// for byte as they were, for every way a supplier reads the packet it saves
// over. A picture without XMP, or with an empty packet (with or without the
// x:xmpmeta wrapper), is saved as before.

#include <gtest/gtest.h>

#include "assets/QVAsset.h"
#include "assets/QVMetaStreams.h"
#include "assets/QVQuickTimeMgr.h"
#include "assets/QVXmpBridge.h"
#include "assets/QVXmpPacketProperties.h"
#include "assets/QVxmpWrapper.h"
#include "formats/QVAnpaInfo.h"
#include "nimb/NimbFile.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVCaptionXmpTest.h"
#include "tests/support/QVIimBuilder.h"
#include "tests/support/QVIrbBuilder.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVLogLines.h"
#include "tests/support/QVTestDir.h"
#include "tests/support/QVXmpBombs.h"
#include "tests/support/QVXmpTestTools.h"

namespace {

using QVXmpBombs::Bytes;

// A JPEG with "IPTC caption" in its IIM and `packet` (when not null) as its
// XMP segment.
Bytes JpegWithIimAnd(const std::string* packet) {
    QVIimBuilder iim;
    iim.Number16(2, 0, 4).Text(2, 120, "IPTC caption");
    QVJpegBuilder jpeg;
    jpeg.SetImage(64, 48);
    jpeg.AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x0404, iim.Bytes()).Bytes());
    if (packet) jpeg.AddXmp(*packet);
    return jpeg.Build();
}

class XmpUnparsable : public QVCaptionXmpTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(iDir.IsValid());
        QVCaptionXmpTest::SetUp();
    }

    QVTestDir iDir;
};

}  // namespace

TEST_F(XmpUnparsable, NoSaveWritesOverAPacketTheToolkitCannotParse) {
    const std::string twice = QVXmpBombs::DuplicatedPropertyPacket("XMP caption");
    // A description straight inside the wrapper: the toolkit's parse finds
    // no rdf:RDF and answers an empty tree.
    const std::string outside =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:Description "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" rdf:about=\"\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:description><rdf:Alt><rdf:li "
        "xml:lang=\"x-default\">XMP caption</rdf:li></rdf:Alt></dc:description>"
        "</rdf:Description></x:xmpmeta>";
    // An rdf prefix that names another namespace: no rdf:RDF for the
    // toolkit, whose parse answers an empty tree, though a reader that goes
    // by names finds the caption.
    const std::string elsewhere =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://example.com/not-rdf#\">"
        "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
        "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">XMP caption</rdf:li></rdf:Alt>"
        "</dc:description></rdf:Description></rdf:RDF></x:xmpmeta>";
    const char* const givenTwice = "cannot be read (it gives a property twice";
    const char* const notFound = "cannot be read (its properties stand where the XMP Toolkit";
    struct Case {
        const char* name;
        const char* file;
        Bytes bytes;
        std::string sidecar;  // beside the picture when not empty
        const char* reason;
    };
    const Case cases[] = {
        {"JPEG with IPTC, its packet gives dc:title twice",
         "twice.jpg",
         JpegWithIimAnd(&twice),
         {},
         givenTwice},
        {"TIFF, tag 700 gives dc:title twice",
         "twice.tif",
         QVXmpBombs::TiffWithXmp(twice),
         {},
         givenTwice},
        {"PNG, iTXt gives dc:title twice",
         "twice.png",
         QVXmpBombs::PngWithXmp(twice),
         {},
         givenTwice},
        {"JPEG with IPTC, its sidecar gives dc:title twice", "side.jpg", JpegWithIimAnd(nullptr),
         twice, givenTwice},
        {"JPEG with IPTC, its description outside rdf:RDF",
         "outside.jpg",
         JpegWithIimAnd(&outside),
         {},
         notFound},
        {"TIFF, tag 700 with its description outside rdf:RDF",
         "outside.tif",
         QVXmpBombs::TiffWithXmp(outside),
         {},
         notFound},
        {"JPEG with IPTC, its sidecar's description outside rdf:RDF", "outside-side.jpg",
         JpegWithIimAnd(nullptr), outside, notFound},
        {"JPEG with IPTC, its rdf prefix names another namespace",
         "elsewhere.jpg",
         JpegWithIimAnd(&elsewhere),
         {},
         notFound},
        {"TIFF, tag 700's rdf prefix names another namespace",
         "elsewhere.tif",
         QVXmpBombs::TiffWithXmp(elsewhere),
         {},
         notFound},
        {"PNG, the iTXt's rdf prefix names another namespace",
         "elsewhere.png",
         QVXmpBombs::PngWithXmp(elsewhere),
         {},
         notFound},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const QString path = iDir.Write(QString::fromLatin1(tc.file), tc.bytes);
        QString sidecar;
        if (!tc.sidecar.empty())
            sidecar = iDir.Write(QString::fromLatin1(tc.file).replace(".jpg", ".xmp"),
                                 QByteArray::fromStdString(tc.sidecar));
        const Bytes sidecarBefore = sidecar.isEmpty() ? Bytes() : QVTestDir::ReadBytes(sidecar);

        QVAsset* asset = QVAsset::GetAssetForFile(MakeNimb<NimbFile>(path));
        ASSERT_NE(asset, nullptr);
        asset->Retain();
        QVLogLines log;
        QVAnpaInfo* record = asset->GetAnpaInfo();
        ASSERT_NE(record, nullptr);
        // The read says once in the log that it left the packet out, naming
        // the file that holds it.
        const QString note = "XMP left out of " + (sidecar.isEmpty() ? path : sidecar);
        EXPECT_EQ(log.Joined().count(note), 1) << log.Joined().toStdString();

        record->SetCaption(QStringLiteral("New caption"));
        const QVSaveOutcome outcome = asset->Save();
        EXPECT_EQ(outcome.code, kErrCorrupt);
        EXPECT_TRUE(outcome.reason.contains(QString::fromLatin1(tc.reason)))
            << outcome.reason.toStdString();
        EXPECT_EQ(QVTestDir::ReadBytes(path), tc.bytes);
        if (!sidecar.isEmpty()) {
            EXPECT_EQ(QVTestDir::ReadBytes(sidecar), sidecarBefore);
        }
        (void)asset->Release();
    }
}

// Only a packet that is there and cannot be parsed stops a save: none, or
// one that holds nothing, is written as the caption asks.
TEST_F(XmpUnparsable, APictureWithoutXmpOrWithAnEmptyPacketIsSaved) {
    const std::string emptyPacket =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
        "<?xpacket end=\"w\"?>";
    const std::string emptyMeta =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/></x:xmpmeta>";
    const std::string blank = "   ";
    // What the toolkit writes once the last property is gone.
    const std::string emptyDescription =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
        "rdf:about=\"\" xml:lang=\"en\"/></rdf:RDF></x:xmpmeta>";
    const std::string emptyElsewhere =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://example.com/not-rdf#\">"
        "<rdf:Description rdf:about=\"\"/></rdf:RDF></x:xmpmeta>";
    const std::string bareEmpty =
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
        "rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"/></rdf:RDF>";
    struct Case {
        const char* name;
        const std::string* packet;
    };
    const Case cases[] = {
        {"no XMP segment", nullptr},
        {"a packet wrapper around nothing", &emptyPacket},
        {"an empty rdf:RDF", &emptyMeta},
        {"a packet of blanks", &blank},
        {"an empty description without the wrapper", &bareEmpty},
        {"an empty description in the wrapper", &emptyDescription},
        {"an empty description, its rdf prefix naming another namespace", &emptyElsewhere},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const Bytes before = JpegWithIimAnd(tc.packet);
        const QString path = iDir.Write(QStringLiteral("plain.jpg"), before);
        QVAsset* asset = QVAsset::GetAssetForFile(MakeNimb<NimbFile>(path));
        ASSERT_NE(asset, nullptr);
        asset->Retain();
        QVAnpaInfo* record = asset->GetAnpaInfo();
        ASSERT_NE(record, nullptr);
        record->SetCaption(QStringLiteral("New caption"));
        const QVSaveOutcome outcome = asset->Save();
        EXPECT_EQ(outcome.code, kNoErr) << outcome.reason.toStdString();
        EXPECT_NE(QVTestDir::ReadBytes(path), before);
        (void)asset->Release();
        EXPECT_EQ(FreshCaption(path), QStringLiteral("New caption"));
    }
}

// What in a packet's text counts as a property, whatever namespace its
// prefixes name: the rules a save's refusal rests on when the toolkit's
// parse found nothing.
TEST(XmpPacketProperties, FindsPropertiesByNameWhateverTheNamespaces) {
    const std::string rdf = "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"";
    const std::string other = "xmlns:rdf=\"http://example.com/not-rdf#\"";
    const std::string dc = " xmlns:dc=\"http://purl.org/dc/elements/1.1/\"";
    struct Case {
        const char* name;
        std::string packet;
        bool holds;
    };
    const Case cases[] = {
        {"an element inside a description",
         "<rdf:RDF " + other + "><rdf:Description" + dc + "><dc:format>x</dc:format>" +
             "</rdf:Description></rdf:RDF>",
         true},
        {"an attribute of a description",
         "<rdf:RDF " + other + "><rdf:Description rdf:about=''" + dc + " dc:format='x'/></rdf:RDF>",
         true},
        {"a typed node straight below the RDF",
         "<rdf:RDF " + other + dc + "><dc:Thing rdf:about=''/></rdf:RDF>", true},
        {"a description in an unprefixed namespace",
         "<RDF xmlns='urn:x'><Description><format>x</format></Description></RDF>", true},
        {"an unqualified attribute other than about",
         "<rdf:RDF " + rdf + "><rdf:Description about='' format='x'/></rdf:RDF>", true},
        {"a description after an empty one",
         "<rdf:RDF " + rdf + "><rdf:Description rdf:about=''/><rdf:Description" + dc +
             "><dc:format>x</dc:format></rdf:Description></rdf:RDF>",
         true},
        {"empty descriptions", "<rdf:RDF " + rdf + "><rdf:Description rdf:about=''/></rdf:RDF>",
         false},
        {"an empty description under another namespace",
         "<rdf:RDF " + other + "><rdf:Description rdf:about='' rdf:ID='a'/></rdf:RDF>", false},
        {"a description with its language and legacy about",
         "<rdf:RDF " + rdf + "><rdf:Description about='' xml:lang='en'" + dc + "/></rdf:RDF>",
         false},
        {"elements outside any description",
         "<x:xmpmeta xmlns:x='adobe:ns:meta/'><x:other>text</x:other></x:xmpmeta>", false},
        {"no XML", "not a packet", false},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        EXPECT_EQ(QVXmpPacketProperties::HoldsProperty(tc.packet), tc.holds);
    }
}
