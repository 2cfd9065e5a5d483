// A file that crowds a prefix root with fresh namespaces, or brings default
// declarations by the hundred, is refused with its note, and the ordinary
// pictures read after it in the same run (real JPEG and PNG files, a
// Photoshop document) still read and save: the namespaces they declare are
// ones the toolkit knows from its start, which are never counted. What the
// bound is told of the toolkit is checked against the toolkit itself.

#include <exempi/xmp.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <string>
#include <vector>

#include "assets/QVAsset.h"
#include "assets/QVXmpBridge.h"
#include "assets/QVXmpStandardNamespaces.h"
#include "formats/QVAnpaInfo.h"
#include "formats/QVXmpNamespaceBound.h"
#include "nimb/NimbFile.h"
#include "tests/support/QVCaptionXmpTest.h"
#include "tests/support/QVLogLines.h"
#include "tests/support/QVPictureFixtures.h"
#include "tests/support/QVTestDir.h"
#include "tests/support/QVXmpBombs.h"
#include "tests/support/QVXmpCrashForms.h"

namespace {

using QVXmpBombs::Bytes;

constexpr int kBound = int(QVXmpNamespaceBound::kMaxUrisPerRoot);
constexpr char kCrowded[] = "more namespaces under one prefix";

Bytes ToBytes(const QByteArray& data) { return Bytes(data.begin(), data.end()); }

struct Ordinary {
    QString name;
    Bytes bytes;
};

// Pictures other programs wrote where the machine has them: the repository's
// JPEG, a JPEG Photoshop wrote with its XMP (x, photoshop, iX and xapMM), a
// PNG; and a Photoshop document with a packet in dc.
std::vector<Ordinary> OrdinaryPictures() {
    std::vector<Ordinary> pictures;
    pictures.push_back(
        {QStringLiteral("harbour.jpg"),
         QVTestDir::ReadBytes(qEnvironmentVariable("QV_SOURCE_DIR") + "/samples/harbour.jpg")});
    const Bytes photoshop =
        QVTestDir::ReadBytes("/usr/share/doc/jmagick6-docs/examples/img_iptc6376_icc560.jpg");
    if (!photoshop.empty()) pictures.push_back({QStringLiteral("photoshop.jpg"), photoshop});
    Bytes png =
        QVTestDir::ReadBytes("/usr/share/forensics-samples/original-files/pic1/debian_logo.png");
    if (png.empty()) png = ToBytes(QVPictureFixtures::Png(QSize(48, 32), QColor(20, 90, 160)));
    pictures.push_back({QStringLiteral("logo.png"), png});
    const std::string packet = QVXmpBombs::PlainPacket("Ordinary document");
    pictures.push_back(
        {QStringLiteral("document.psd"),
         ToBytes(QVPictureFixtures::Psd(QSize(40, 30), QColor(200, 120, 40), {}, 0x040C, false,
                                        QByteArray::fromStdString(packet)))});
    return pictures;
}

class XmpNamespaceRoad : public QVCaptionXmpTest {
protected:
    void SetUp() override {
        QVCaptionXmpTest::SetUp();
        ASSERT_TRUE(iDir.IsValid());
        QVXmpNamespaceBound::ForgetAll();
    }
    void TearDown() override {
        QVXmpNamespaceBound::ForgetAll();
        QVCaptionXmpTest::TearDown();
    }

    // The picture reads without a note and saves `caption`, which a fresh
    // read finds.
    void ExpectReadAndSaved(const QString& path, const QString& caption) {
        QVLogLines log;
        QVAsset* asset = QVAsset::GetAssetForFile(MakeNimb<NimbFile>(path));
        ASSERT_NE(asset, nullptr);
        asset->Retain();
        QVAnpaInfo* record = asset->GetAnpaInfo();
        ASSERT_NE(record, nullptr);
        EXPECT_FALSE(log.Joined().contains(path)) << log.Joined().toStdString();
        record->SetCaption(caption);
        const QVSaveOutcome outcome = asset->Save();
        EXPECT_EQ(outcome.code, kNoErr) << outcome.reason.toStdString();
        (void)asset->Release();
        EXPECT_EQ(FreshCaption(path), caption);
        EXPECT_FALSE(log.Joined().contains(path)) << log.Joined().toStdString();
    }

    QVTestDir iDir;
};

}  // namespace

// Each row crowds one root in a run of files, the last (or every one past
// the bound) refused; the ordinary pictures after it read and save, and a
// fresh URI under a full root is still refused after them.
TEST_F(XmpNamespaceRoad, OrdinaryPicturesReadAndSaveAfterACrowdedFile) {
    struct Packet {
        std::string caption;
        std::string text;
        bool refused;
    };
    const auto packet = [](const std::string& caption, std::string_view prefix, int first,
                           int count, bool refused) {
        return Packet{caption, QVXmpCrashForms::PacketWithNamespaces(caption, prefix, first, count),
                      refused};
    };
    // Made to crowd a standard prefix: the standard URI is not declared.
    const auto bare = [](std::string_view prefix, int first, int count, bool refused) {
        return Packet{{}, QVXmpCrashForms::BarePacketWithNamespaces(prefix, first, count), refused};
    };
    struct Row {
        const char* what;
        bool png;  // the crafted files are PNGs, not JPEGs
        std::vector<Packet> crafted;
        bool stillFull;  // a fresh URI under the root is refused after the ordinary pictures
        std::string_view prefix;
    };
    std::vector<Packet> twenties;
    for (int i = 0; i < 30; ++i)
        twenties.push_back(
            packet("Twenty " + std::to_string(i), "", i * 20, 20, (i + 1) * 20 > kBound));
    const Row rows[] = {
        {"256 fresh URIs under x",
         false,
         {bare("x", 0, kBound, false), bare("x", kBound, 1, true)},
         true,
         "x"},
        {"256 fresh URIs under dc",
         true,
         {bare("dc", 0, kBound, false), bare("dc", kBound, 1, true)},
         true,
         "dc"},
        {"300 default declarations in one packet",
         false,
         {packet("Defaults", "", 0, 300, true)},
         false,
         ""},
        {"30 packets of 20 default declarations", false, twenties, false, ""},
    };
    const std::vector<Ordinary> ordinary = OrdinaryPictures();
    for (const Ordinary& picture : ordinary)
        ASSERT_FALSE(picture.bytes.empty()) << "no " << picture.name.toStdString();
    int number = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        QVXmpNamespaceBound::ForgetAll();
        const QString folder = QStringLiteral("row-%1/").arg(++number);
        for (size_t i = 0; i < row.crafted.size(); ++i) {
            const Packet& crafted = row.crafted[i];
            SCOPED_TRACE(i);
            const QString path = iDir.Write(
                folder + QStringLiteral("crafted-%1.%2").arg(i).arg(row.png ? "png" : "jpg"),
                row.png ? QVXmpBombs::PngWithXmp(crafted.text)
                        : QVXmpBombs::JpegWithXmp(crafted.text));
            if (crafted.refused) {
                ExpectLeftOutAndSaveRefused(path, QString::fromStdString(crafted.caption), kCrowded,
                                            kCrowded);
                continue;
            }
            QVLogLines log;
            EXPECT_EQ(FreshCaption(path), QString::fromStdString(crafted.caption));
            EXPECT_FALSE(log.Joined().contains(path)) << log.Joined().toStdString();
        }
        QStringList saved;
        for (const Ordinary& picture : ordinary) {
            SCOPED_TRACE(picture.name.toStdString());
            const QString path = iDir.Write(folder + picture.name, picture.bytes);
            ExpectReadAndSaved(path, QStringLiteral("Saved after %1").arg(row.what));
            saved << path;
        }
        if (row.stillFull) {
            const std::string caption = "Still past";
            const QString path =
                iDir.Write(folder + QStringLiteral("still.jpg"),
                           QVXmpBombs::JpegWithXmp(QVXmpCrashForms::PacketWithNamespaces(
                               caption, row.prefix, kBound + 1, 1)));
            ExpectLeftOutAndSaveRefused(path, QString::fromStdString(caption), kCrowded, kCrowded);
        }
        if (!QVTestDir::HasTool("exiftool")) continue;
        QProcess tool;
        tool.start("exiftool", QStringList{"-j", "-XMP-dc:Description"} + saved);
        ASSERT_TRUE(tool.waitForFinished(60000));
        const QJsonArray results = QJsonDocument::fromJson(tool.readAllStandardOutput()).array();
        ASSERT_EQ(results.size(), saved.size());
        for (const auto& entry : results)
            EXPECT_EQ(entry.toObject()["Description"].toString(),
                      QStringLiteral("Saved after %1").arg(row.what))
                << entry.toObject()["SourceFile"].toString().toStdString();
    }
}

// The program's own namespace is known from the start, like the toolkit's:
// a file crowding its prefix leaves the captions the program wrote readable.
TEST_F(XmpNamespaceRoad, TheProgramsOwnNamespaceOutlastsACrowdedPrefix) {
    QVXmpNamespaceBound::ForgetAll();
    const QString crowded = iDir.Write(
        QStringLiteral("crowded.jpg"),
        QVXmpBombs::JpegWithXmp(QVXmpCrashForms::BarePacketWithNamespaces("quorvel", 0, kBound)));
    (void)FreshCaption(crowded);
    std::string ours = QVXmpBombs::PlainPacket("Ours");
    ours.insert(ours.find("><dc:description>"),
                " xmlns:quorvel=\"" + std::string(QVXmpStandardNamespaces::kProgramNamespace) +
                    "\" quorvel:Label=\"Red\"");
    const QString path = iDir.Write(QStringLiteral("ours.jpg"), QVXmpBombs::JpegWithXmp(ours));
    ExpectReadAndSaved(path, QStringLiteral("Saved after a crowded quorvel"));
}

// The bound's picture of the toolkit: every URI it is told the toolkit
// holds from its start is one the toolkit holds (a toolkit that dropped one
// names it here), and a default declaration is registered under the prefix
// the bound counts it under.
TEST_F(XmpNamespaceRoad, TheBoundKnowsWhatTheToolkitRegisters) {
    XmpStringPtr prefix = xmp_string_new();
    for (const std::string_view uri : QVXmpStandardNamespaces::Listed())
        EXPECT_TRUE(xmp_namespace_prefix(std::string(uri).c_str(), prefix)) << uri;
    EXPECT_EQ(QVXmpStandardNamespaces::TellBound(), QVXmpStandardNamespaces::Listed().size());

    const std::string packet = QVXmpCrashForms::PacketWithNamespaces("Probe", "", 900000, 2);
    XmpPtr xmp = xmp_new_empty();
    ASSERT_TRUE(xmp_parse(xmp, packet.data(), packet.size()));
    for (const char* uri : {"http://ns.example.com/fresh/default/900000/",
                            "http://ns.example.com/fresh/default/900001/"}) {
        ASSERT_TRUE(xmp_namespace_prefix(uri, prefix)) << uri;
        std::string spelled = xmp_string_cstr(prefix);
        if (spelled.ends_with(':')) spelled.pop_back();
        EXPECT_EQ(QVXmpNamespaceBound::RootOf(spelled), QVXmpNamespaceBound::kDefaultPrefix)
            << spelled;
    }
    xmp_free(xmp);
    xmp_string_free(prefix);
}
