// Pictures whose XMP would overflow the toolkit's recursive parser (100,000
// nested elements, or elements never closed) in every place a packet lives:
// the caption is read without that XMP and a note names the file, and a
// save is refused with its reason, leaving the picture and its sidecar byte
// for byte as they were. A file's format is its first bytes': only the
// pictures the check walks reach the toolkit's handlers.

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets/QVAsset.h"
#include "assets/QVMetaStreams.h"
#include "assets/QVQuickTimeMgr.h"
#include "assets/QVSupplierCreator.h"
#include "assets/QVXmpBridge.h"
#include "assets/QVxmpWrapper.h"
#include "formats/QVAnpaInfo.h"
#include "formats/QVXmpPacketCheck.h"
#include "nimb/NimbFile.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVCaptionXmpTest.h"
#include "tests/support/QVFormatForms.h"
#include "tests/support/QVLogLines.h"
#include "tests/support/QVPaddedCarriers.h"
#include "tests/support/QVTestDir.h"
#include "tests/support/QVXmpBombs.h"
#include "tests/support/QVXmpCrashForms.h"
#include "tests/support/QVXmpTestTools.h"

namespace {

using QVXmpBombs::Bytes;

// What the toolkit was asked of the XMP a check left out: to open the file
// named, or to parse a packet holding the mark.
QByteArray gLeftOutPath;
std::string gLeftOutMark;
std::atomic<int> gToolkitAsked{0};

void CountToolkitCalls(XmpToolkitRead, const QByteArray& path, std::span<const uint8_t> packet) {
    const std::string_view text(reinterpret_cast<const char*>(packet.data()), packet.size());
    if ((!path.isEmpty() && path == gLeftOutPath) ||
        (!gLeftOutMark.empty() && text.find(gLeftOutMark) != std::string_view::npos))
        ++gToolkitAsked;
}

class XmpBomb : public QVCaptionXmpTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(iDir.IsValid());
        QVCaptionXmpTest::SetUp();
        SetXmpToolkitReadHook(&CountToolkitCalls);
    }
    void TearDown() override {
        SetXmpToolkitReadHook(nullptr);
        QVCaptionXmpTest::TearDown();
    }

    // Reads the picture (and the sidecar beside it) as the desk does, then
    // saves a new caption: the XMP is left out with a note in the log
    // naming `noted`, the toolkit is never asked to open `noted` or to parse
    // a packet holding `mark`, and the save is refused with `reason`,
    // touching neither file. The log of the read.
    QString ExpectReadWithoutXmpAndSaveRefused(const QString& path, const Bytes& bytes,
                                               const QString& noted, const char* reason,
                                               std::string_view mark = "Deep caption") {
        const QString sidecar = QString(path).replace(QRegularExpression("\\.[a-z]+$"), ".xmp");
        const Bytes sidecarBefore = QVTestDir::ReadBytes(sidecar);
        gLeftOutPath = QFile::encodeName(noted);
        gLeftOutMark = mark;
        gToolkitAsked = 0;
        QVLogLines log;
        QVAsset* asset = QVAsset::GetAssetForFile(MakeNimb<NimbFile>(path));
        EXPECT_NE(asset, nullptr);
        if (!asset) return {};
        asset->Retain();
        QVAnpaInfo* record = asset->GetAnpaInfo();
        EXPECT_NE(record, nullptr);
        if (!record) {
            (void)asset->Release();
            return {};
        }
        EXPECT_NE(record->GetCaption(), QStringLiteral("Deep caption"));
        EXPECT_TRUE(log.Joined().contains(noted)) << log.Joined().toStdString();
        record->SetCaption(QStringLiteral("New caption"));
        const QVSaveOutcome outcome = asset->Save();
        EXPECT_EQ(outcome.code, kErrTooComplex);
        EXPECT_TRUE(outcome.reason.contains(QString::fromUtf8(reason)))
            << outcome.reason.toStdString();
        EXPECT_EQ(QVTestDir::ReadBytes(path), bytes);
        EXPECT_EQ(QVTestDir::ReadBytes(sidecar), sidecarBefore);
        EXPECT_EQ(gToolkitAsked, 0);
        (void)asset->Release();
        return log.Joined();
    }

    // Reads the picture as the desk does, expecting `shown` as its caption,
    // and saves a new caption: nothing is left out of the read, and the
    // picture reads the new caption back.
    void ExpectReadAndSaved(const QString& path, const QString& shown) {
        QVLogLines log;
        QVAsset* asset = QVAsset::GetAssetForFile(MakeNimb<NimbFile>(path));
        ASSERT_NE(asset, nullptr);
        asset->Retain();
        QVAnpaInfo* record = asset->GetAnpaInfo();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->GetCaption(), shown);
        record->SetCaption(QStringLiteral("New caption"));
        const QVSaveOutcome outcome = asset->Save();
        EXPECT_EQ(outcome.code, kNoErr) << outcome.reason.toStdString();
        (void)asset->Release();
        EXPECT_FALSE(log.Joined().contains("XMP left out")) << log.Joined().toStdString();
        EXPECT_EQ(FreshCaption(path), QStringLiteral("New caption"));
    }

    QVTestDir iDir;
};

// What the toolkit is asked to read while one of these lives (the bridge's
// test hook).
class ToolkitReads {
public:
    ToolkitReads() {
        const std::scoped_lock lock(sMutex);
        sReads.clear();
        SetXmpToolkitReadHook(&Record);
    }
    // The fixture's own count goes on while one lives and after.
    ~ToolkitReads() { SetXmpToolkitReadHook(&CountToolkitCalls); }
    ToolkitReads(const ToolkitReads&) = delete;
    ToolkitReads& operator=(const ToolkitReads&) = delete;

    int Count(XmpToolkitRead what) const {
        const std::scoped_lock lock(sMutex);
        return int(std::count_if(sReads.begin(), sReads.end(),
                                 [what](const auto& read) { return read.first == what; }));
    }

private:
    static void Record(XmpToolkitRead what, const QByteArray& path,
                       std::span<const uint8_t> packet) {
        CountToolkitCalls(what, path, packet);
        const std::scoped_lock lock(sMutex);
        sReads.emplace_back(what, path);
    }
    static inline std::mutex sMutex;
    static inline std::vector<std::pair<XmpToolkitRead, QByteArray>> sReads;
};

}  // namespace

TEST_F(XmpBomb, CaptionIsReadWithoutTheXmpAndNoSaveWritesOverIt) {
    const std::string deep = QVXmpBombs::NestedPacket(100000, true);
    const std::string open = QVXmpBombs::NestedPacket(100000, false);
    const std::string unclosed = QVXmpBombs::NestedPacket(3, false);
    const Bytes plainJpeg = QVXmpBombs::JpegWithXmp(QVXmpBombs::PlainPacket("Plain caption"));
    const char* tooDeep = "nests too deeply";
    struct Case {
        const char* name;
        const char* file;
        Bytes bytes;
        std::string sidecar;  // beside the picture when not empty
        const char* reason;
    };
    const Case cases[] = {
        {"JPEG, Extended XMP of 100,000 levels",
         "extended.jpg",
         QVXmpBombs::JpegWithExtendedXmp(deep),
         {},
         tooDeep},
        {"JPEG, Extended XMP of 100,000 levels never closed",
         "open.jpg",
         QVXmpBombs::JpegWithExtendedXmp(open),
         {},
         tooDeep},
        {"JPEG, a few tags never closed",
         "unclosed.jpg",
         QVXmpBombs::JpegWithXmp(unclosed),
         {},
         "is not closed"},
        {"TIFF, tag 700 of 100,000 levels", "deep.tif", QVXmpBombs::TiffWithXmp(deep), {}, tooDeep},
        {"PNG, iTXt of 100,000 levels", "deep.png", QVXmpBombs::PngWithXmp(deep), {}, tooDeep},
        {"sidecar of 100,000 levels", "side.jpg", plainJpeg, deep, tooDeep},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const QString path = iDir.Write(QString::fromLatin1(tc.file), tc.bytes);
        QString sidecar;
        if (!tc.sidecar.empty())
            sidecar = iDir.Write(QString::fromLatin1(tc.file).replace(".jpg", ".xmp"),
                                 QByteArray::fromStdString(tc.sidecar));
        const Bytes sidecarBefore = sidecar.isEmpty() ? Bytes() : QVTestDir::ReadBytes(sidecar);

        QVLogLines log;
        QVAsset* asset = QVAsset::GetAssetForFile(MakeNimb<NimbFile>(path));
        ASSERT_NE(asset, nullptr);
        asset->Retain();
        QVAnpaInfo* record = asset->GetAnpaInfo();
        ASSERT_NE(record, nullptr);
        // The bombs carry "Deep caption": none of it reaches the record.
        EXPECT_NE(record->GetCaption(), QStringLiteral("Deep caption"));
        EXPECT_TRUE(log.Joined().contains(tc.sidecar.empty() ? path : sidecar))
            << log.Joined().toStdString();

        record->SetCaption(QStringLiteral("New caption"));
        const QVSaveOutcome outcome = asset->Save();
        EXPECT_EQ(outcome.code, kErrTooComplex);
        EXPECT_TRUE(outcome.reason.contains(QString::fromUtf8(tc.reason)))
            << outcome.reason.toStdString();
        EXPECT_EQ(QVTestDir::ReadBytes(path), tc.bytes);
        if (!sidecar.isEmpty()) {
            EXPECT_EQ(QVTestDir::ReadBytes(sidecar), sidecarBefore);
        }
        NimbFile file(path);
        EXPECT_EQ(CheckXmpReadable(&file), kErrTooComplex);
        (void)asset->Release();
    }
}

TEST_F(XmpBomb, SoundPacketsOfTheSameShapesStillRead) {
    const std::string fine = QVXmpBombs::NestedPacket(200, true, "Fine caption");
    struct Case {
        const char* name;
        const char* file;
        Bytes bytes;
    };
    const Case cases[] = {
        {"JPEG, Extended XMP", "extended.jpg", QVXmpBombs::JpegWithExtendedXmp(fine)},
        {"JPEG", "plain.jpg", QVXmpBombs::JpegWithXmp(fine)},
        {"TIFF", "plain.tif", QVXmpBombs::TiffWithXmp(fine)},
        {"PNG", "plain.png", QVXmpBombs::PngWithXmp(fine)},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const QString path = iDir.Write(QString::fromLatin1(tc.file), tc.bytes);
        NimbFile file(path);
        EXPECT_EQ(CheckXmpReadable(&file), kNoErr);
        QVXmpPtr xmp = ReadXmpFromFile(&file, kXmpReadOnlyXmp);
        ASSERT_NE(xmp, nullptr);
        if (std::string_view(tc.file) != "extended.jpg") {
            EXPECT_EQ(XmpDescription(xmp.get()), "Fine caption");
        }
    }
}

TEST_F(XmpBomb, PacketsTheToolkitWouldParseWhereTheOldWalksLookedElsewhereAreRefused) {
    // Deep enough to be refused, small enough for a quick test; the tool
    // make_xmp_crash_forms writes the same files 200,000 levels deep.
    const std::string deep = QVXmpCrashForms::DeepPacket(5000);
    for (const QVXmpCrashForms::Form& form : QVXmpCrashForms::Forms(deep)) {
        SCOPED_TRACE(form.name);
        const QString path = iDir.Write(QString::fromLatin1(form.name), form.bytes);
        NimbFile file(path);
        QVXmpPacketCheck::Result why = QVXmpPacketCheck::Result::kFine;
        EXPECT_EQ(CheckXmpReadable(&file, &why), kErrTooComplex);
        EXPECT_EQ(why, QVXmpPacketCheck::Result::kTooDeep);
        (void)ExpectReadWithoutXmpAndSaveRefused(path, form.bytes, path, "nests too deeply",
                                                 "<a><a><a>");
    }
}

TEST_F(XmpBomb, SoundPacketsInTheSameCarriersStillRead) {
    const std::string fine = QVXmpBombs::NestedPacket(200, true, "Fine caption");
    for (const QVXmpCrashForms::Form& form : QVXmpCrashForms::Forms(fine)) {
        SCOPED_TRACE(form.name);
        const QString path = iDir.Write(QString::fromLatin1(form.name), form.bytes);
        NimbFile file(path);
        EXPECT_EQ(CheckXmpReadable(&file), kNoErr);
        EXPECT_NE(ReadXmpFromFile(&file, kXmpReadOnlyXmp), nullptr);
    }
}

// Array items of structures give every field to the one total: over it, in a
// JPEG's Extended XMP or in a sidecar, the XMP is left out; at it, it reads.
TEST_F(XmpBomb, PacketsOfTooManyPropertiesAreRefusedInAPictureAndASidecar) {
    using QVXmpCrashForms::Shape;
    // Items of 100 fields, the array and the caption: just under the total,
    // and over it by an item.
    const int items = QVXmpNesting::kMaxProperties / 100;
    const std::string atTotal =
        QVXmpCrashForms::ShapePacket(Shape::kFieldsInItems, items - 1, 100, "Many caption");
    const std::string over =
        QVXmpCrashForms::ShapePacket(Shape::kFieldsInItems, items + 1, 100, "Deep caption");
    const Bytes plainJpeg = QVXmpBombs::JpegWithExtendedXmp(QVXmpBombs::PlainPacket("Plain"));
    {
        SCOPED_TRACE("JPEG under the total");
        const QString path =
            iDir.Write(QStringLiteral("under.jpg"), QVXmpBombs::JpegWithExtendedXmp(atTotal));
        NimbFile file(path);
        EXPECT_EQ(CheckXmpReadable(&file), kNoErr);
        EXPECT_NE(ReadXmpFromFile(&file, kXmpReadOnlyXmp), nullptr);
    }
    {
        SCOPED_TRACE("sidecar under the total");
        const QString path = iDir.Write(QStringLiteral("side-under.jpg"), plainJpeg);
        (void)iDir.Write(QStringLiteral("side-under.xmp"), QByteArray::fromStdString(atTotal));
        NimbFile file(path);
        EXPECT_EQ(CheckXmpReadable(&file), kNoErr);
        QVXmpPtr sidecar = ReadSidecarXmp(&file);
        ASSERT_NE(sidecar, nullptr);
        EXPECT_EQ(XmpDescription(sidecar.get()), "Many caption");
    }
    const char* reason = "gives more properties or elements than the program reads";
    {
        SCOPED_TRACE("JPEG over the total");
        const Bytes bytes = QVXmpBombs::JpegWithExtendedXmp(over);
        const QString path = iDir.Write(QStringLiteral("over.jpg"), bytes);
        (void)ExpectReadWithoutXmpAndSaveRefused(path, bytes, path, reason);
    }
    {
        SCOPED_TRACE("sidecar over the total");
        const QString path = iDir.Write(QStringLiteral("side-over.jpg"), plainJpeg);
        const QString sidecar =
            iDir.Write(QStringLiteral("side-over.xmp"), QByteArray::fromStdString(over));
        (void)ExpectReadWithoutXmpAndSaveRefused(path, plainJpeg, sidecar, reason);
    }
}

TEST_F(XmpBomb, AnExtendedXmpClaimingMoreThanItsFileIsNamedSo) {
    const Bytes bytes =
        QVXmpBombs::JpegWithExtendedXmp(QVXmpBombs::NestedPacket(3, true), false, 0xFE000000u);
    const QString path = iDir.Write(QStringLiteral("claims.jpg"), bytes);
    // The toolkit would set aside the 4 GiB before reading a byte.
    const QString log = ExpectReadWithoutXmpAndSaveRefused(path, bytes, path,
                                                           "claims more bytes than the file holds");
    EXPECT_TRUE(log.contains("its Extended XMP claims more bytes than the file holds"))
        << log.toStdString();
}

// A GIF's packet goes to the toolkit as its handler frames it, marks or not:
// one that nests 200,000 levels without a mark where a packet begins, or
// that passes the byte cap (in bytes the handler steps through as sub-blocks
// of 255 bytes, as few as the walk's cap lets it take), is left out with a
// note, the toolkit is not asked to open the file with its handler or to
// parse anything, and a save is refused.
TEST_F(XmpBomb, AGifsPacketIsCheckedAsItsHandlerTakesIt) {
    struct Case {
        const char* file;
        std::string packet;
        const char* noted;
        const char* reason;
    };
    const Case cases[] = {
        {"unmarked.gif", QVFormatForms::UnmarkedDeepPacket(QVFormatForms::kCrashLevels),
         "nest deeper than the program reads", "nests too deeply"},
        {"over-cap.gif", std::string(QVXmpPacketCheck::kMaxPacketBytes + 1, '\xFE'),
         "its packet is longer than the program reads", "is longer than the program reads"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.file);
        const Bytes bytes = QVFormatForms::GifWithXmp(tc.packet);
        const QString path = iDir.Write(QString::fromLatin1(tc.file), bytes);
        NimbFile file(path);
        EXPECT_TRUE(QVSupplierCreator::IsPictureFile(&file));
        ToolkitReads reads;
        const QString log = ExpectReadWithoutXmpAndSaveRefused(path, bytes, path, tc.reason);
        EXPECT_TRUE(log.contains(QString::fromLatin1(tc.noted))) << log.toStdString();
        EXPECT_EQ(reads.Count(XmpToolkitRead::kSmartOpen), 0);
        EXPECT_EQ(reads.Count(XmpToolkitRead::kParse), 0);
    }
}

// A sound GIF is read and saved through the toolkit's GIF handler, a JPEG
// 2000 file (which the toolkit has no handler for) read by the packet scan.
TEST_F(XmpBomb, SoundGifAndJpeg2000PacketsStillRead) {
    struct Case {
        const char* file;
        Bytes bytes;
        bool handler;
    };
    const Case cases[] = {
        {"sound.gif", QVFormatForms::GifWithXmp(QVXmpBombs::PlainPacket("Sound caption")), true},
        {"sound.jp2", QVFormatForms::Jp2WithXmp(QVXmpBombs::PlainPacket("Sound caption")), false},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.file);
        const QString path = iDir.Write(QString::fromLatin1(tc.file), tc.bytes);
        NimbFile file(path);
        EXPECT_TRUE(QVSupplierCreator::IsPictureFile(&file));
        ToolkitReads reads;
        QVAsset* asset = QVAsset::GetAssetForFile(MakeNimb<NimbFile>(path));
        ASSERT_NE(asset, nullptr);
        asset->Retain();
        QVAnpaInfo* record = asset->GetAnpaInfo();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->GetCaption(), QStringLiteral("Sound caption"));
        EXPECT_EQ(reads.Count(XmpToolkitRead::kSmartOpen) > 0, tc.handler);
        if (tc.handler) {
            // The handler's own GIF passes the walk again.
            record->SetCaption(QStringLiteral("New caption"));
            EXPECT_EQ(asset->Save().code, kNoErr);
            EXPECT_EQ(XmpDescription(ReadXmpFromFile(&file, kXmpReadOnlyXmp).get()), "New caption");
        }
        (void)asset->Release();
    }
}

// The blocks and sub-blocks the check's walk of the GIF at `path` takes:
// the lowest cap that lets it through. The caps are as they were after.
uint32_t GifStructures(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    const QVXmpPacketCheck::WalkCaps before = QVXmpPacketCheck::GetWalkCaps();
    QVXmpPacketCheck::WalkCaps caps;
    uint32_t low = 0;
    uint32_t high = caps.gifStructures;
    while (low < high) {
        caps.gifStructures = low + (high - low) / 2;
        QVXmpPacketCheck::SetWalkCaps(caps);
        if (QVXmpPacketCheck::CheckFile(file.handle(), uint64_t(file.size()), false) ==
            QVXmpPacketCheck::Result::kFine)
            high = caps.gifStructures;
        else
            low = caps.gifStructures + 1;
    }
    QVXmpPacketCheck::SetWalkCaps(before);
    return low;
}

// Every block and sub-block of a GIF counts against the walk's cap, lowered
// here so the files stay small: a comment of one-byte sub-blocks that brings
// the GIF just under the cap reads and saves; one past it is refused with its
// note before the toolkit opens the file or parses anything, and its save is
// refused. A GIF whose packet another program wrote reads and saves.
TEST_F(XmpBomb, AGifsBlocksAndSubBlocksCountAgainstTheirCap) {
    constexpr uint32_t kCap = 3000;
    const std::string packet = QVXmpBombs::PlainPacket("Sound caption");
    const uint32_t own =
        GifStructures(iDir.Write(QStringLiteral("probe.gif"), QVFormatForms::GifWithXmp(packet)));
    ASSERT_GT(own, 0u);
    ASSERT_LT(own + 2, kCap);
    QVXmpPacketCheck::WalkCaps caps;
    caps.gifStructures = kCap;
    std::optional<QVPaddedCarriers::WalkCapsScope> lowered(std::in_place, caps);
    {
        SCOPED_TRACE("just under the cap");
        // The comment's head and its empty sub-block count too, and the
        // packet a save writes may walk as a few sub-blocks more than the
        // one it replaces: the copy the toolkit wrote must pass the walk
        // before it replaces the file.
        constexpr uint32_t kSaveRoom = 64;
        const Bytes bytes = QVFormatForms::GifWithXmp(packet, kCap - own - 2 - kSaveRoom);
        const QString path = iDir.Write(QStringLiteral("under-cap.gif"), bytes);
        EXPECT_EQ(GifStructures(path), kCap - kSaveRoom);
        ToolkitReads reads;
        ExpectReadAndSaved(path, QStringLiteral("Sound caption"));
        EXPECT_GT(reads.Count(XmpToolkitRead::kSmartOpen), 0);
    }
    {
        SCOPED_TRACE("one past the cap");
        const Bytes bytes = QVFormatForms::GifWithXmp(packet, kCap - own - 1);
        const QString path = iDir.Write(QStringLiteral("past-cap.gif"), bytes);
        ToolkitReads reads;
        const QString log = ExpectReadWithoutXmpAndSaveRefused(
            path, bytes, path, "more segments, chunks, blocks, resources or fill bytes",
            "Sound caption");
        EXPECT_TRUE(log.contains("blocks, resources or fill bytes than the program walks"))
            << log.toStdString();
        EXPECT_EQ(reads.Count(XmpToolkitRead::kSmartOpen), 0);
        EXPECT_EQ(reads.Count(XmpToolkitRead::kScanOpen), 0);
        EXPECT_EQ(reads.Count(XmpToolkitRead::kParse), 0);
    }
    lowered.reset();
    if (!QVTestDir::HasTool("exiftool")) return;
    SCOPED_TRACE("a packet another program wrote, at the real cap");
    const QString path = iDir.Write(QStringLiteral("written-by-exiftool.gif"),
                                    QVFormatForms::GifWithXmp(packet, 200));
    const auto exiftool = [](const QStringList& arguments) {
        QProcess tool;
        tool.start("exiftool", arguments);
        EXPECT_TRUE(tool.waitForFinished(60000));
        return tool.readAllStandardOutput();
    };
    (void)exiftool({"-overwrite_original", "-XMP-dc:Description=Their caption", path});
    ExpectReadAndSaved(path, QStringLiteral("Their caption"));
    const QJsonObject tags =
        QJsonDocument::fromJson(exiftool({"-j", "-G1", "-XMP-dc:Description", "-Warning", path}))
            .array()
            .at(0)
            .toObject();
    EXPECT_EQ(tags.value("XMP-dc:Description").toString(), "New caption");
    EXPECT_FALSE(tags.contains("ExifTool:Warning"))
        << tags.value("ExifTool:Warning").toString().toStdString();
}

// The toolkit picks a handler by the name first: a JPEG named as an MPEG
// video would go to the MPEG handler, which reads the sidecar beside it
// unchecked. Its packet is read by the scan instead, and the toolkit's
// handlers never open it.
TEST_F(XmpBomb, APictureNamedAsAnotherFormatIsReadByTheScan) {
    const Bytes bytes = QVXmpBombs::JpegWithXmp(QVXmpBombs::PlainPacket("Named caption"));
    const QString path = iDir.Write(QStringLiteral("clip.mpg"), bytes);
    (void)iDir.Write(QStringLiteral("clip.xmp"),
                     QByteArray::fromStdString(QVXmpBombs::NestedPacket(100000, true)));
    NimbFile file(path);
    EXPECT_TRUE(QVSupplierCreator::IsPictureFile(&file));
    ToolkitReads reads;
    QVXmpPtr xmp = ReadXmpFromFile(&file, kXmpReadOnlyXmp);
    EXPECT_EQ(XmpDescription(xmp.get()), "Named caption");
    EXPECT_EQ(reads.Count(XmpToolkitRead::kSmartOpen), 0);
}

// A file that is no picture by its first bytes, whatever its name, is
// listed as no picture without the toolkit opening it: a zip the toolkit's
// package handler would inflate to the 3 GiB its metadata.xml claims is read
// by the packet scan alone, and saving into it leaves its bytes.
TEST_F(XmpBomb, FilesOfOtherFormatsNeverReachASmartHandler) {
    for (const QVFormatForms::Form& form : QVFormatForms::HostileForms(5000)) {
        if (QString::fromLatin1(form.name).endsWith(QStringLiteral(".gif"))) continue;
        SCOPED_TRACE(form.name);
        const QString path = iDir.Write(QString::fromLatin1(form.name), form.bytes);
        ToolkitReads reads;
        NimbFile file(path);
        EXPECT_FALSE(QVSupplierCreator::IsPictureFile(&file));
        EXPECT_EQ(GetXmpFileFormat(&file), 0u);
        QVAsset* asset = QVAsset::GetAssetForFile(MakeNimb<NimbFile>(path));
        ASSERT_NE(asset, nullptr);
        asset->Retain();
        QVAnpaInfo* record = asset->GetAnpaInfo();
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(record->GetCaption().isEmpty());
        record->SetCaption(QStringLiteral("New caption"));
        const QVSaveOutcome outcome = asset->Save();
        EXPECT_NE(outcome.code, kNoErr);
        EXPECT_FALSE(outcome.reason.isEmpty());
        EXPECT_EQ(QVTestDir::ReadBytes(path), form.bytes);
        EXPECT_EQ(reads.Count(XmpToolkitRead::kSmartOpen), 0);
        (void)asset->Release();
    }
}

// Packets of the largest real shapes, near the caps, read and save.
TEST_F(XmpBomb, PacketsOfRealShapesNearTheCapsReadAndSave) {
    using QVXmpCrashForms::Shape;
    struct Case {
        const char* name;
        std::string packet;
    };
    const Case cases[] = {
        {"a history of 2,000 entries of five fields",
         QVXmpCrashForms::ShapePacket(Shape::kFieldsInItems, 2000, 5)},
        {"5,000 keywords", QVXmpCrashForms::ShapePacket(Shape::kItems, 1, 5000)},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const QString path =
            iDir.Write(QStringLiteral("real.jpg"), QVXmpBombs::JpegWithExtendedXmp(tc.packet));
        ExpectReadAndSaved(path, QStringLiteral("Standard caption"));
    }
}

// Each refusal names its own cause, and every XMP a check leaves out of a
// read is noted, also where the read took a packet by its own parse (a
// JPEG's standard packet).
TEST_F(XmpBomb, EveryRefusalNamesItsCauseAndEveryLeftOutPacketItsNote) {
    const std::string deep = QVXmpCrashForms::DeepPacket(5000);
    const Bytes twoPackets =
        QVXmpCrashForms::JpegWithTwoStandardPackets(QVXmpBombs::PlainPacket("Plain caption"), deep);
    // Stopped inside the closing x:xmpmeta.
    const Bytes cutShort =
        QVXmpCrashForms::JpegWithXmpSegmentCut(QVXmpBombs::PlainPacket("Cut caption"), 30);
    const std::string declared =
        "<!DOCTYPE x:xmpmeta [<!ENTITY e \"x\">]>" + QVXmpBombs::PlainPacket("Deep caption");
    struct Case {
        const char* name;
        const char* file;
        Bytes bytes;
        std::string sidecar;  // beside the picture when not empty
        const char* reason;
        const char* mark;  // in what the toolkit must never be asked to parse
    };
    const Case cases[] = {
        {"JPEG, two standard packets, the second deep",
         "two.jpg",
         twoPackets,
         {},
         "nests too deeply",
         "<a><a><a>"},
        {"JPEG, an XMP segment whose length cuts its packet",
         "cut.jpg",
         cutShort,
         {},
         "is not closed",
         "Cut caption"},
        {"sidecar with a document type declaration", "declared.jpg",
         QVXmpBombs::JpegWithXmp(QVXmpBombs::PlainPacket("Plain caption")), declared,
         "holds a document type declaration", "Deep caption"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const QString path = iDir.Write(QString::fromLatin1(tc.file), tc.bytes);
        QString noted = path;
        if (!tc.sidecar.empty())
            noted = iDir.Write(QString::fromLatin1(tc.file).replace(".jpg", ".xmp"),
                               QByteArray::fromStdString(tc.sidecar));
        const QString log =
            ExpectReadWithoutXmpAndSaveRefused(path, tc.bytes, noted, tc.reason, tc.mark);
        EXPECT_TRUE(log.contains("XMP left out of")) << log.toStdString();
    }
}

// Padding past a walk's cap hides what lies behind it from the check, so the
// file is refused whatever its packet holds: a deep one, or one structure of
// 50,000 fields that kept the toolkit busy for minutes. The caps are lowered
// so the carriers stay small; one PNG is padded past the real cap.
TEST_F(XmpBomb, PaddingPastAWalksCapLeavesTheXmpOutAndRefusesTheSave) {
    using QVPaddedCarriers::Padded;
    using QVPaddedCarriers::Padding;
    constexpr uint32_t kStructures = 500;
    constexpr uint64_t kFill = 2000;
    const std::string deep = QVXmpCrashForms::DeepPacket(5000);
    const std::string wide = QVXmpCrashForms::ShapePacket(QVXmpCrashForms::Shape::kFieldsInItems, 1,
                                                          50000, "Deep caption");
    const char* reason = "more segments, chunks, blocks, resources or fill bytes";
    Bytes (*extendedJpeg)(std::string_view) = [](std::string_view packet) {
        return QVXmpBombs::JpegWithExtendedXmp(packet);
    };
    struct Case {
        const char* name;
        const char* file;
        Padding padding;
        uint32_t count;
        Bytes (*carrier)(std::string_view);
    };
    const Case cases[] = {
        {"JPEG, fill bytes past the cap", "fill.jpg", Padding::kFillBytes, uint32_t(kFill) + 1,
         extendedJpeg},
        {"JPEG, empty segments past the cap", "segments.jpg", Padding::kEmptySegments, kStructures,
         extendedJpeg},
        {"PNG, empty chunks past the cap", "chunks.png", Padding::kEmptyChunks, kStructures,
         &QVXmpBombs::PngWithXmp},
        {"Photoshop, empty resources past the cap", "resources.psd", Padding::kEmptyResources,
         kStructures + 1, &QVXmpBombs::PsdWithXmp},
    };
    {
        const QVPaddedCarriers::WalkCapsScope lowered(
            {kStructures, kStructures, kStructures, kFill});
        for (const Case& tc : cases) {
            for (const std::string* packet : {&deep, &wide}) {
                SCOPED_TRACE(std::string(tc.name) + (packet == &deep ? ", deep" : ", wide"));
                const Bytes bytes = Padded(tc.padding, tc.count, tc.carrier(*packet));
                // A file is noted once a run: each packet has its own.
                const QString path = iDir.Write(
                    (packet == &deep ? QStringLiteral("deep-") : QStringLiteral("wide-")) +
                        QString::fromLatin1(tc.file),
                    bytes);
                const QString log = ExpectReadWithoutXmpAndSaveRefused(path, bytes, path, reason);
                EXPECT_TRUE(log.contains("XMP left out of")) << log.toStdString();
            }
        }
    }
    SCOPED_TRACE("PNG past the real cap");
    const Bytes real = Padded(Padding::kEmptyChunks, QVXmpPacketCheck::kMaxPngChunks,
                              QVXmpBombs::PngWithXmp(deep));
    const QString path = iDir.Write(QStringLiteral("real.png"), real);
    (void)ExpectReadWithoutXmpAndSaveRefused(path, real, path, reason);
}

// Inside the real cap the program's own walks of a PNG go as far as the
// check's: a packet just under the cap of chunks reads, and its save writes
// it and reads it back (the packet's tail mended behind the empty chunks).
TEST_F(XmpBomb, APngPaddedInsideTheChunkCapReadsAndSaves) {
    using QVPaddedCarriers::Padded;
    using QVPaddedCarriers::Padding;
    const Bytes bytes = Padded(Padding::kEmptyChunks, QVXmpPacketCheck::kMaxPngChunks - 20,
                               QVXmpBombs::PngWithXmp(QVXmpBombs::NestedPacket(20, true)));
    ExpectReadAndSaved(iDir.Write(QStringLiteral("padded.png"), bytes),
                       QStringLiteral("Deep caption"));
}
