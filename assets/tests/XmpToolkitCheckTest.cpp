// The toolkit's output is checked before it replaces a file: a copy whose
// packet, picture or structure is not what was meant, or a failed write
// inside the toolkit, leaves the original byte for byte and no temporary
// file, and a save refused so names its reason. Only a format error is worth
// the packet-scanning retry. The packet scan reads a bounded head and tail,
// however large the file.

#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>
#include <exempi/xmperrors.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <chrono>
#include <thread>

#include "assets/QVAsset.h"
#include "assets/QVSaveOutcome.h"
#include "assets/QVXmpBridge.h"
#include "assets/QVXmpBridgeScan.h"
#include "formats/QVAnpaInfo.h"
#include "formats/QVFormatSniff.h"
#include "formats/QVXmpPacketCheck.h"
#include "nimb/NimbFile.h"
#include "tests/support/QVCaptionXmpTest.h"
#include "tests/support/QVFailingFileLayer.h"
#include "tests/support/QVPictureFixtures.h"
#include "tests/support/QVTestDir.h"
#include "tests/support/QVXmpTestTools.h"

namespace {
using Bytes = std::vector<uint8_t>;

const char kCaption[] = "Boats at dawn";

QVXmpPtr NewDescription(const char* text) {
    InitXmpToolkit();
    QVXmpPtr xmp(xmp_new_empty());
    xmp_set_localized_text(xmp.get(), NS_DC, "description", "", "x-default", text, 0);
    return xmp;
}

// The smallest RGB Photoshop file: no colour mode data, resources or layers,
// a raw merged image of 3 x 2 pixels.
QByteArray Psd() {
    QByteArray bytes("8BPS", 4);
    auto u16 = [&](int v) { bytes.append(char(v >> 8)).append(char(v & 0xFF)); };
    auto u32 = [&](uint32_t v) {
        u16(int(v >> 16));
        u16(int(v & 0xFFFF));
    };
    u16(1);
    bytes.append(6, '\0');
    u16(3);  // channels
    u32(2);  // height
    u32(3);  // width
    u16(8);  // depth
    u16(3);  // RGB
    u32(0);  // colour mode data
    u32(0);  // image resources
    u32(0);  // layers
    u16(0);  // raw merged image
    for (int i = 0; i < 18; ++i) bytes.append(char(0x20 + i));
    return bytes;
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// What the hook does to the toolkit's written copy.
enum class Fault {
    kNone,
    kTruncate,
    kImageByte,
    kPacketText,
    kToolkitIoError,
    kToolkitFormatError
};
Fault gFault = Fault::kNone;
int gHookCalls = 0;

int32_t Hook(const QString& tempPath) {
    ++gHookCalls;
    QByteArray bytes = ReadAll(tempPath);
    switch (gFault) {
        case Fault::kNone:
            return 0;
        case Fault::kTruncate:
            bytes.truncate(bytes.size() / 2);
            break;
        case Fault::kImageByte: {
            // PNG: a byte inside the first IDAT; PSD: the last pixel byte.
            const qsizetype idat = bytes.indexOf("IDAT");
            const qsizetype at = idat >= 0 ? idat + 6 : bytes.size() - 1;
            bytes[at] = char(bytes[at] ^ 0x5A);
            break;
        }
        case Fault::kPacketText:
            bytes.replace(kCaption, "Goats at dawn");
            break;
        case Fault::kToolkitIoError:
            return XMPErr_ExternalFailure;
        case Fault::kToolkitFormatError:
            return XMPErr_BadFileFormat;
    }
    WriteAll(tempPath, bytes);
    return 0;
}

struct HookScope {
    explicit HookScope(Fault fault) {
        gFault = fault;
        gHookCalls = 0;
        SetXmpWriteTestHook(&Hook);
    }
    ~HookScope() { SetXmpWriteTestHook(nullptr); }
};

}  // namespace

TEST(XmpToolkitCheck, FaultyCopyLeavesTheOriginalUntouched) {
    struct Format {
        const char* name;
        QByteArray bytes;
    };
    const Format formats[] = {{"picture.png", QVPictureFixtures::Png(QSize(16, 12), Qt::darkCyan)},
                              {"picture.psd", Psd()}};
    struct Row {
        const char* name;
        Fault fault;
        bool saved;
        bool formatError;
    };
    const Row rows[] = {
        {"clean write is committed", Fault::kNone, true, false},
        {"truncated copy", Fault::kTruncate, false, false},
        {"image data changed", Fault::kImageByte, false, false},
        {"packet says something else", Fault::kPacketText, false, false},
        {"toolkit I/O error", Fault::kToolkitIoError, false, false},
        {"toolkit format error", Fault::kToolkitFormatError, false, true},
    };
    for (const Format& format : formats) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(format.name) + ": " + row.name);
            QVTestDir dir;
            const QString path = dir.Write(format.name, format.bytes);
            NimbFile file(path);
            QVXmpPtr xmp = NewDescription(kCaption);
            NimbErr err;
            {
                HookScope hook(row.fault);
                err = WriteXmpToFile(xmp.get(), &file, 0, 0);
                EXPECT_EQ(gHookCalls, 1);
                EXPECT_EQ(IsXmpFormatError(err), row.formatError);
            }
            EXPECT_EQ(dir.Entries(), QStringList{format.name});  // no temporary file left
            if (row.saved) {
                EXPECT_EQ(err, kNoErr);
                EXPECT_EQ(XmpDescription(ReadXmpFromFile(&file, kXmpReadOnlyXmp).get()), kCaption);
                continue;
            }
            EXPECT_NE(err, kNoErr);
            EXPECT_EQ(ReadAll(path), format.bytes);
        }
    }
}

// The toolkit's TIFF handler writes this broken directory (an entry of no
// known type, a tag 65535 with no value) into a copy whose packet starts two
// bytes behind where its entry points: the handler then reads the copy as
// holding nothing, so does every reader after it, and only a scan finds the
// packet. Such a copy is not a save; the original stays as it was.
TEST(XmpToolkitCheck, ACopyItsHandlerReadsAsEmptyIsNotCommitted) {
    const QByteArray tiff =
        QByteArray::fromBase64("SUkqAAgAAAADAAAB////////////////////////////////AQAAAAAAAAAAAAA=");
    QVTestDir dir;
    const QString path = dir.Write("broken.tif", tiff);
    NimbFile file(path);
    // Read first, as the save after a caption's read is.
    EXPECT_FALSE(XmpHasProperties(ReadXmpFromFile(&file, kXmpReadOnlyXmp).get()));
    // The packet of this length is the one the handler misplaces.
    QVXmpPtr xmp(xmp_new_empty());
    ASSERT_TRUE(xmp_set_property(xmp.get(), NS_DC, "format", "QVXmpFileFuzzMark", 0));
    const NimbErr err = WriteXmpToFile(xmp.get(), &file, 0, 0);
    EXPECT_EQ(dir.Entries(), QStringList{"broken.tif"});
    if (err == kNoErr && ReadAll(path) != tiff) {
        QVXmpPtr read = ReadXmpFromFile(&file, kXmpReadOnlyXmp);
        EXPECT_TRUE(read && xmp_get_property(read.get(), NS_DC, "format", nullptr, nullptr));
    } else {
        EXPECT_NE(err, kNoErr);
        EXPECT_EQ(ReadAll(path), tiff);
    }
}

// Photoshop writes its document's size, depth and the digests of its native
// blocks into the packet. The toolkit's Photoshop handler derives them from
// the document and leaves them out of what it writes; its PNG handler keeps
// them. Neither is a copy that lost what was put.
TEST(XmpToolkitCheck, PhotoshopsOwnPropertiesDoNotStopAWrite) {
    struct Format {
        const char* name;
        QByteArray bytes;
        bool kept;
    };
    const Format formats[] = {
        {"own.png", QVPictureFixtures::Png(QSize(16, 12), Qt::darkCyan), true},
        {"own.psd", Psd(), false}};
    for (const Format& format : formats) {
        SCOPED_TRACE(format.name);
        QVTestDir dir;
        const QString path = dir.Write(format.name, format.bytes);
        NimbFile file(path);
        QVXmpPtr xmp = NewDescription(kCaption);
        (void)xmp_set_property(xmp.get(), NS_TIFF, "ImageWidth", "3", 0);
        (void)xmp_set_property(xmp.get(), NS_TIFF, "ImageLength", "2", 0);
        for (int i = 0; i < 3; ++i)
            (void)xmp_append_array_item(xmp.get(), NS_TIFF, "BitsPerSample",
                                        XMP_PROP_VALUE_IS_ARRAY | XMP_PROP_ARRAY_IS_ORDERED, "8",
                                        0);
        (void)xmp_set_property(xmp.get(), NS_TIFF, "NativeDigest",
                               "256,257,258;0123456789ABCDEF0123456789ABCDEF", 0);
        (void)xmp_set_property(xmp.get(), NS_EXIF, "NativeDigest",
                               "36864,40960;0123456789ABCDEF0123456789ABCDEF", 0);
        ASSERT_EQ(WriteXmpToFile(xmp.get(), &file, 0, 0), kNoErr);
        QVXmpPtr read = ReadXmpFromFile(&file, kXmpReadScanPackets);
        EXPECT_EQ(XmpDescription(read.get()), kCaption);
        EXPECT_EQ(xmp_has_property(read.get(), NS_TIFF, "ImageWidth"), format.kept);
        EXPECT_EQ(xmp_has_property(read.get(), NS_EXIF, "NativeDigest"), format.kept);
    }
}

TEST(XmpToolkitCheck, FailedSidecarWriteKeepsTheOldSidecar) {
    QVTestDir dir;
    const QString image = dir.Write("raw.nef", QByteArray("raw"));
    const QByteArray oldSidecar = SerializeXmp(NewDescription("old sidecar").get());
    const QString sidecar = dir.Write("raw.xmp", oldSidecar);
    NimbFile file(image);
    QVXmpPtr xmp = NewDescription(kCaption);

    for (int64_t failAfter : {int64_t(0), int64_t(100)}) {
        SCOPED_TRACE(failAfter);
        QVFailingFileLayer layer;
        layer.iFailAfterBytes = failAfter;
        NimbErr err;
        {
            QVFileLayerScope scope(&layer);
            err = WriteSidecarXmp(xmp.get(), &file);
        }
        EXPECT_NE(err, kNoErr);
        EXPECT_EQ(ReadAll(sidecar), oldSidecar);
        EXPECT_EQ(dir.Entries(), (QStringList{"raw.nef", "raw.xmp"}));
    }
}

TEST(XmpToolkitCheck, PacketScanReadsOnlyTheHeadAndTailOfALargeFile) {
    QVTestDir dir;
    const QString path = dir.File("zeros.jpg");
    // 2 GiB of nothing but holes.
    const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t(2) << 30), 0);
    ::close(fd);
    NimbFile file(path);

    QVFailingFileLayer layer;  // counts, never fails
    QVXmpPtr xmp;
    {
        QVFileLayerScope scope(&layer);
        xmp = ReadXmpFromFile(&file, kXmpReadScanPackets);
    }
    ASSERT_TRUE(xmp);
    EXPECT_FALSE(XmpHasProperties(xmp.get()));
    // the head that tells its format, and the two windows
    EXPECT_LE(layer.iBytesRead,
              int64_t(2 * QVXmpBridgeScan::kWindowBytes + QVFormatSniff::kHeadBytes));
    EXPECT_GT(layer.iBytesRead, 0);
    // the toolkit's own scan, which reads everything, is not asked either
    EXPECT_EQ(GetXmpFileFormat(&file), 0u);
}

TEST(XmpToolkitCheck, PacketScanFindsPacketsAtBothEnds) {
    QVTestDir dir;
    InitXmpToolkit();
    const QByteArray head = SerializeXmp(NewDescription("in the head").get());
    const QByteArray tail = SerializeXmp(NewDescription("in the tail").get());
    ASSERT_FALSE(head.isEmpty());
    // A small window stands for the 64 MiB of a real scan.
    const uint64_t window = 4096;
    const QByteArray raw = QByteArray("II*\0", 4) + QByteArray(300, '\x5A');
    struct Row {
        const char* name;
        QByteArray bytes;
        const char* expected;
    };
    const Row rows[] = {
        {"head only", head + QByteArray(3 * window, '\0'), "in the head"},
        {"tail wins", head + QByteArray(3 * window, '\0') + tail, "in the tail"},
        {"middle not read", QByteArray(2 * window, '\0') + head + QByteArray(2 * window, '\0'), ""},
        {"packet cut by the end", head.left(head.size() - 4), ""},
        {"no packet", raw + QByteArray(3 * window, '\x11'), ""},
        {"two in the head: the last", raw + head + raw + tail + raw, "in the tail"},
        {"end mark without its close", raw + head.left(head.lastIndexOf("?>")) + raw, ""},
        {"packet running past the head", QByteArray(window - 40, '\0') + head, "in the head"},
    };
    // Reads of a few bytes put every mark across the boundary of two reads
    // somewhere; the real size reads each window at once.
    for (const uint64_t chunk : {QVXmpBridgeScan::kChunkBytes, uint64_t(64), uint64_t(17)}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(::testing::Message() << row.name << ", reads of " << chunk);
            const QString path = dir.Write("scan.bin", row.bytes);
            QByteArray packet;
            ASSERT_EQ(
                QVXmpBridgeScan::FindLastPacket(QFile::encodeName(path), packet, window, chunk),
                kNoErr);
            QVXmpPtr parsed = ParseXmpStream(std::span<const uint8_t>(
                reinterpret_cast<const uint8_t*>(packet.constData()), size_t(packet.size())));
            EXPECT_EQ(XmpDescription(parsed.get()), row.expected);
        }
    }
    // After the whole-file check of the same file, the scan takes the same
    // packet from what the check met, reading only the packet.
    QVXmpBridgeScan::ForgetFilesWithoutPacket();
    std::vector<QString> paths;
    for (const Row& row : rows)
        paths.push_back(dir.Write(QStringLiteral("checked-%1.bin").arg(paths.size()), row.bytes));
    // What the check met is kept only for a file whose times a change could not keep.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    for (size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        const QByteArray native = QFile::encodeName(paths[i]);
        const int fd = ::open(native.constData(), O_RDONLY);
        ASSERT_GE(fd, 0);
        struct stat st {};
        ASSERT_EQ(::fstat(fd, &st), 0);
        QVXmpPacketCheck::ScannedPackets scanned;
        EXPECT_EQ(QVXmpPacketCheck::CheckFile(fd, uint64_t(st.st_size), true, nullptr, &scanned),
                  QVXmpPacketCheck::Result::kFine);
        ::close(fd);
        ASSERT_TRUE(scanned.complete);
        QVXmpBridgeScan::KeepScannedPackets(st, scanned);
        QVFailingFileLayer layer;  // counts, never fails
        QByteArray packet;
        {
            QVFileLayerScope scope(&layer);
            ASSERT_EQ(QVXmpBridgeScan::FindLastPacket(native, packet, window), kNoErr);
        }
        EXPECT_EQ(layer.iBytesRead, packet.size());
        QVXmpPtr parsed = ParseXmpStream(std::span<const uint8_t>(
            reinterpret_cast<const uint8_t*>(packet.constData()), size_t(packet.size())));
        EXPECT_EQ(XmpDescription(parsed.get()), rows[i].expected);
    }
}

// A file of a format without its own walk (JPEG 2000) is searched whole
// by the check before its packet is read: the scan that follows takes the
// packet the check met and reads nothing else.
TEST(XmpToolkitCheck, AFileTheCheckSearchedWholeIsReadOnceForItsPacket) {
    QVTestDir dir;
    InitXmpToolkit();
    QVXmpBridgeScan::ForgetFilesWithoutPacket();
    const QByteArray packet = SerializeXmp(NewDescription(kCaption).get());
    const QByteArray bytes = QByteArray("\0\0\0\x0CjP  \x0D\x0A\x87\x0A", 12) +
                             QByteArray(300000, '\x33') + packet + QByteArray(300000, '\x44');
    NimbFile file(dir.Write("picture.jp2", bytes));
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    QVFailingFileLayer layer;  // counts, never fails
    QVXmpPtr xmp;
    {
        QVFileLayerScope scope(&layer);
        xmp = ReadXmpFromFile(&file, kXmpReadOnlyXmp);
    }
    EXPECT_EQ(XmpDescription(xmp.get()), kCaption);
    EXPECT_LT(layer.iBytesRead, bytes.size() + 2 * packet.size() + 16384)
        << "the file was read twice";
}

// A raw file without a packet is read once: the save after the read takes
// its answer while the file is unchanged, and a change is read again.
TEST(XmpToolkitCheck, PacketScanReadsAnUnchangedFileWithoutPacketOnce) {
    QVTestDir dir;
    InitXmpToolkit();
    QVXmpBridgeScan::ForgetFilesWithoutPacket();
    const QString path = dir.Write("IMG_0001.CR2", QByteArray("II*\0", 4) + QByteArray(70000, 'r'));
    const QByteArray native = QFile::encodeName(path);
    // An answer is kept only for a file whose times a change could not keep.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    auto scan = [&native](QByteArray& packet) {
        QVFailingFileLayer layer;  // counts, never fails
        QVFileLayerScope scope(&layer);
        EXPECT_EQ(QVXmpBridgeScan::FindLastPacket(native, packet), kNoErr);
        return layer.iBytesRead;
    };
    QByteArray packet;
    EXPECT_EQ(scan(packet), 70004);
    EXPECT_TRUE(packet.isEmpty());
    EXPECT_EQ(scan(packet), 0) << "read again though unchanged";
    EXPECT_TRUE(packet.isEmpty());

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(SerializeXmp(NewDescription(kCaption).get()));
    file.close();
    EXPECT_GT(scan(packet), 70004);
    EXPECT_EQ(
        XmpDescription(ParseXmpStream(std::span<const uint8_t>(
                                          reinterpret_cast<const uint8_t*>(packet.constData()),
                                          size_t(packet.size())))
                           .get()),
        kCaption);
}

// The XMP tag's value takes the first byte of the IPTC block behind it. The
// toolkit writes both in place, the IPTC block last: the packet loses its
// closing '>', and the smart handler no longer finds it while the packet
// scan (and exiftool) still do. Whatever the save's options, a save that
// answers success reads back what it wrote; a refused one leaves the file.
TEST(XmpToolkitCheck, PacketOverlappingTheIptcBlockIsSavedWholeOrRefused) {
    const QByteArray original =
        ReadAll(QString::fromUtf8(qgetenv("QV_SOURCE_DIR")) +
                QStringLiteral("/assets/tests/data/xmp-value-overlaps-iptc.tif"));
    ASSERT_EQ(original.size(), 988);
    struct Options {
        int32_t saveType;
        int32_t iptcSaveType;
    };
    for (const Options options : {Options{0, 0}, Options{0, 1}}) {
        SCOPED_TRACE(::testing::Message() << options.saveType << "/" << options.iptcSaveType);
        QVTestDir dir;
        const QString path = dir.Write("overlap.tif", original);
        NimbFile file(path);
        QVXmpPtr xmp = NewDescription(kCaption);
        const NimbErr err =
            WriteXmpToFile(xmp.get(), &file, options.saveType, options.iptcSaveType);
        EXPECT_EQ(dir.Entries(), QStringList{"overlap.tif"});
        if (err != kNoErr) {
            EXPECT_EQ(ReadAll(path), original);
            continue;
        }
        for (int32_t mode : {kXmpReadOnlyXmp, kXmpReadReconciled})
            EXPECT_EQ(XmpDescription(ReadXmpFromFile(&file, mode).get()), kCaption) << mode;
    }
}

namespace {

class XmpToolkitRefusal : public QVCaptionXmpTest {};

}  // namespace

// Every way the toolkit's road refuses a PNG's or a Photoshop document's
// save tells the user why, naming the kind of file, in the outcome the
// editor's alert and the batch reports show; the file stays as it was.
TEST_F(XmpToolkitRefusal, EveryRefusalOfAPngOrPsdSaveNamesItsReason) {
    QByteArray cutPng = QVPictureFixtures::Png(QSize(16, 12), Qt::darkCyan);
    cutPng.truncate(cutPng.indexOf("IEND") - 8);
    cutPng.chop(6);  // the image data's chunk runs past the end
    QByteArray cutPsd = Psd();
    cutPsd.truncate(30);  // the resources' length is missing
    struct Row {
        const char* name;
        Fault fault;
        const char* file;
        const QByteArray* bytes;
        const char* kind;
    };
    const QByteArray png = QVPictureFixtures::Png(QSize(16, 12), Qt::darkCyan);
    const QByteArray psd = Psd();
    const Row rows[] = {
        {"toolkit format error", Fault::kToolkitFormatError, "a.png", &png, "PNG"},
        {"toolkit format error", Fault::kToolkitFormatError, "a.psd", &psd, "Photoshop"},
        {"toolkit I/O error", Fault::kToolkitIoError, "b.png", &png, "PNG"},
        {"toolkit I/O error", Fault::kToolkitIoError, "b.psd", &psd, "Photoshop"},
        {"image data changed", Fault::kImageByte, "c.png", &png, "PNG"},
        {"image data changed", Fault::kImageByte, "c.psd", &psd, "Photoshop"},
        {"packet says something else", Fault::kPacketText, "d.png", &png, "PNG"},
        {"packet says something else", Fault::kPacketText, "d.psd", &psd, "Photoshop"},
        {"truncated copy", Fault::kTruncate, "e.png", &png, "PNG"},
        {"truncated copy", Fault::kTruncate, "e.psd", &psd, "Photoshop"},
        {"damaged original", Fault::kNone, "f.png", &cutPng, "PNG"},
        {"damaged original", Fault::kNone, "f.psd", &cutPsd, "Photoshop"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.file) + ": " + row.name);
        QVTestDir dir;
        const QString path = dir.Write(row.file, *row.bytes);
        QVAsset* asset = QVAsset::GetAssetForFile(MakeNimb<NimbFile>(path));
        ASSERT_NE(asset, nullptr);
        asset->Retain();
        QVAnpaInfo* record = asset->GetAnpaInfo();
        ASSERT_NE(record, nullptr);
        record->SetCaption(QString::fromLatin1(kCaption));
        QVSaveOutcome outcome;
        {
            HookScope hook(row.fault);
            outcome = asset->Save();
        }
        (void)asset->Release();
        EXPECT_NE(outcome.code, kNoErr);
        EXPECT_FALSE(outcome.reason.isEmpty()) << outcome.code;
        EXPECT_TRUE(outcome.reason.contains(QString::fromLatin1(row.kind)))
            << outcome.reason.toStdString();
        EXPECT_EQ(ReadAll(path), *row.bytes);
    }
}
