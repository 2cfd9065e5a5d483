// A caption save that fails anywhere in the file layer must leave every file
// as it was: one table over each writing road (the way the program saves a
// caption through an asset) and each place a write can fail.

#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "assets/QVAsset.h"
#include "assets/QVAssetSupplier.h"
#include "assets/QVHFSSupplier.h"
#include "assets/QVMetaStreams.h"
#include "assets/QVQuickTimeMgr.h"
#include "assets/QVSaveLater.h"
#include "assets/QVSupplierCreator.h"
#include "assets/QVXmpBridge.h"
#include "assets/QVxmpWrapper.h"
#include "formats/QVAnpaInfo.h"
#include "formats/QVTiffHeader.h"
#include "foundation/QVFileIdentity.h"
#include "foundation/QVFileLayer.h"
#include "foundation/QVSaveBatch.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbSaveFailureText.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVCaptionXmpTest.h"
#include "tests/support/QVFailingFileLayer.h"
#include "tests/support/QVIimBuilder.h"
#include "tests/support/QVIrbBuilder.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVSmallDiskLayer.h"
#include "tests/support/QVTestDir.h"
#include "tests/support/QVTiffBuilder.h"
#include "tests/support/QVXmpTestTools.h"

namespace {
using Bytes = std::vector<uint8_t>;

const char kOldCaption[] = "Old caption";
const char kNewCaption[] = "New caption, long enough to grow every block it goes into";

QVIimBuilder CaptionIim() { return QVIimBuilder().Number16(2, 0, 4).Text(2, 120, kOldCaption); }

Bytes JpegWithIim() {
    return QVJpegBuilder()
        .SetImage(160, 120)
        .AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x0404, CaptionIim().Bytes()).Bytes())
        .Build();
}

QByteArray SidecarPacket() {
    InitXmpToolkit();
    QVXmpPtr xmp(xmp_new_empty());
    xmp_set_localized_text(xmp.get(), NS_DC, "description", "", "x-default", kOldCaption, 0);
    return SerializeXmp(xmp.get());
}

Bytes PacketBytes(const char* caption) {
    InitXmpToolkit();
    QVXmpPtr xmp(xmp_new_empty());
    xmp_set_localized_text(xmp.get(), NS_DC, "description", "", "x-default", caption, 0);
    const QByteArray text = SerializeXmp(xmp.get());
    return Bytes(text.begin(), text.end());
}

enum class TiffKind { kPlain, kCr2, kNef, kDng };

// A small TIFF-structured file of each kind with the old caption in the
// resource block (34377), IPTC-NAA (33723) and XMP (700).
Bytes TiffWithCaption(TiffKind kind, const char* caption = kOldCaption) {
    QVTiffBuilder tiff(kind == TiffKind::kNef);
    const int ifd0 = tiff.AddDirectory();
    tiff.GrayStrips(ifd0, 32, 16, 8);
    const Bytes iim = QVIimBuilder().Number16(2, 0, 4).Text(2, 120, caption).Bytes();
    tiff.Bytes(ifd0, 33723, 7, iim);
    tiff.Bytes(ifd0, 34377, 7, QVIrbBuilder::NoHeader().Add(0x0404, iim).Bytes());
    tiff.Bytes(ifd0, 700, 1, PacketBytes(caption));
    if (kind == TiffKind::kCr2) tiff.Ascii(ifd0, 271, "Canon");
    if (kind == TiffKind::kNef) {
        tiff.Ascii(ifd0, 271, "NIKON CORPORATION");
        const int sub = tiff.AddDirectory();
        tiff.GrayStrips(sub, 16, 8, 8);
        tiff.Pointer(ifd0, 330, sub);
    }
    if (kind == TiffKind::kDng) tiff.Bytes(ifd0, 50706, 1, {1, 4, 0, 0});
    return tiff.Build();
}

bool Contains(const Bytes& bytes, const char* text) {
    const std::string needle(text);
    return std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end()) != bytes.end();
}

// The caption of a TIFF-structured file in its IPTC tag and in its XMP, or
// empty strings when the file does not parse.
std::pair<std::string, std::string> TiffCaptions(const QString& path) {
    NimbPtr<QVTiffHeader> header = QVTiffHeader::Open(path, false);
    if (!header || !header->IsTiff()) return {};
    Bytes iim;
    Bytes xmp;
    (void)header->GetIptcStream(iim);
    (void)header->GetXmpStream(xmp);
    std::pair<std::string, std::string> seen;
    for (const char* caption : {kOldCaption, kNewCaption}) {
        // The new caption starts like no other, so the longer match wins.
        if (Contains(iim, caption)) seen.first = caption;
        if (Contains(xmp, caption)) seen.second = caption;
    }
    return seen;
}

// One way a caption is saved: the files it starts from, and the one whose
// asset is saved. TIFF and the raw formats join as rows of their own.
struct Road {
    const char* name;
    // Writes the road's files into the folder; answers the path of the asset.
    QString (*make)(const QVTestDir& dir);
    // The file is updated where it is (appended and switched): a failure the
    // save never reaches lets it succeed, and the file is then the new version.
    bool appends = false;
};

const Road kRoads[] = {
    {"JPEG caption in IIM and XMP",
     [](const QVTestDir& dir) { return dir.Write("photo.jpg", JpegWithIim()); }},
    {"JPEG with an XMP sidecar",
     [](const QVTestDir& dir) {
         dir.Write("side.xmp", SidecarPacket());
         return dir.Write("side.jpg", JpegWithIim());
     }},
    {"TIFF with IPTC, resource block and XMP",
     [](const QVTestDir& dir) { return dir.Write("photo.tif", TiffWithCaption(TiffKind::kPlain)); },
     true},
    {"CR2-like",
     [](const QVTestDir& dir) { return dir.Write("photo.cr2", TiffWithCaption(TiffKind::kCr2)); },
     true},
    {"NEF-like, big-endian with a sub-directory",
     [](const QVTestDir& dir) { return dir.Write("photo.nef", TiffWithCaption(TiffKind::kNef)); },
     true},
    {"DNG-like",
     [](const QVTestDir& dir) { return dir.Write("photo.dng", TiffWithCaption(TiffKind::kDng)); },
     true},
};

// Where the file layer fails. Byte counts run over all writes of the save,
// and stay below the size of the first file it writes.
struct Failure {
    const char* name;
    void (*arm)(QVFailingFileLayer& layer, int64_t imageSize);
};

const Failure kFailures[] = {
    {"the first write", [](QVFailingFileLayer& l, int64_t) { l.iFailAfterBytes = 0; }},
    {"after one byte", [](QVFailingFileLayer& l, int64_t) { l.iFailAfterBytes = 1; }},
    {"after 512 bytes", [](QVFailingFileLayer& l, int64_t) { l.iFailAfterBytes = 512; }},
    {"halfway", [](QVFailingFileLayer& l, int64_t size) { l.iFailAfterBytes = size / 2; }},
    {"at the last byte of the old size",
     [](QVFailingFileLayer& l, int64_t size) { l.iFailAfterBytes = size - 1; }},
    {"on flush", [](QVFailingFileLayer& l, int64_t) { l.iFailSync = true; }},
    {"on rename", [](QVFailingFileLayer& l, int64_t) { l.iFailRename = true; }},
    {"reading the file", [](QVFailingFileLayer& l, int64_t) { l.iFailReadAfterBytes = 0; }},
    {"reading halfway",
     [](QVFailingFileLayer& l, int64_t size) { l.iFailReadAfterBytes = size / 2; }},
};

// Every file of a folder with its bytes.
std::map<QString, Bytes> Snapshot(const QVTestDir& dir) {
    std::map<QString, Bytes> files;
    for (const QString& name : dir.Entries()) files[name] = QVTestDir::ReadBytes(dir.File(name));
    return files;
}

class SaveFailure : public QVCaptionXmpTest {
protected:
    // Saves the new caption through the file's asset, with the layer given
    // in place while the save runs.
    NimbErr SaveNewCaption(const QString& path, QVFileLayer* layer) {
        QVAsset* asset = QVAsset::GetAssetForFile(MakeNimb<NimbFile>(path));
        if (!asset) return kErrParam;
        asset->Retain();
        NimbErr err = kErrParam;
        if (QVAnpaInfo* record = asset->GetAnpaInfo()) {
            EXPECT_EQ(record->GetCaption(), kOldCaption);
            record->SetCaption(kNewCaption);
            QVFileLayerScope scope(layer);
            err = asset->SaveAnpaInfo();
        }
        (void)asset->Release();
        return err;
    }

    static void ExpectUnchanged(const QVTestDir& dir, const std::map<QString, Bytes>& before) {
        const auto after = Snapshot(dir);
        for (const auto& [name, bytes] : before)
            EXPECT_TRUE(after.count(name) && after.at(name) == bytes)
                << name.toStdString() << " changed";
    }

    static void ExpectWholeNewVersion(const QString& path) {
        EXPECT_EQ(TiffCaptions(path),
                  std::make_pair(std::string(kNewCaption), std::string(kNewCaption)));
    }

    // The write fails after every count of bytes the save writes in all:
    // each time the file is as before, until the save gets past the switch
    // (the appended blocks and the four bytes of the header); from there on
    // it is the whole new version, even when zeroing old places fails.
    void EveryByteCount(const Road& road) {
        int64_t written = 0;
        int64_t switched = 0;
        {
            QVTestDir dir;
            const QString path = road.make(dir);
            const int64_t oldLength = int64_t(QVTestDir::ReadBytes(path).size());
            QVFailingFileLayer counting;
            ASSERT_EQ(SaveNewCaption(path, &counting), kNoErr);
            written = counting.iBytesWritten;
            switched = int64_t(QVTestDir::ReadBytes(path).size()) - oldLength + 4;
        }
        ASSERT_GT(written, 0);
        ASSERT_LE(switched, written);
        const int64_t step = std::max<int64_t>(1, written / 48);
        for (int64_t n = 0; n <= written; n += step) {
            SCOPED_TRACE(std::string(road.name) + ", writes fail after " + std::to_string(n));
            QVTestDir dir;
            const QString path = road.make(dir);
            const QStringList names = dir.Entries();
            const auto before = Snapshot(dir);
            QVFailingFileLayer layer;
            layer.iFailAfterBytes = n;
            const NimbErr err = SaveNewCaption(path, &layer);
            EXPECT_EQ(dir.Entries(), names);
            EXPECT_EQ(err == kNoErr, n >= switched) << "error " << err;
            if (err == kNoErr) {
                ExpectWholeNewVersion(path);
            } else {
                ExpectUnchanged(dir, before);
            }
        }
    }
};

}  // namespace

TEST_F(SaveFailure, EveryFileStaysAsItWasAndNoTemporaryFileRemains) {
    for (const Road& road : kRoads) {
        {
            // Nothing failing, the road rewrites every one of its files; else
            // the rows below would prove nothing.
            SCOPED_TRACE(road.name);
            QVTestDir dir;
            const QString path = road.make(dir);
            const QStringList names = dir.Entries();
            const auto before = Snapshot(dir);
            QVFailingFileLayer unarmed;
            ASSERT_EQ(SaveNewCaption(path, &unarmed), kNoErr) << iAlerts.Joined();
            EXPECT_EQ(dir.Entries(), names);
            const auto after = Snapshot(dir);
            for (const auto& [name, bytes] : before)
                EXPECT_NE(after.at(name), bytes) << name.toStdString() << " not written";
        }
        for (const Failure& failure : kFailures) {
            SCOPED_TRACE(std::string(road.name) + ", failing " + failure.name);
            QVTestDir dir;
            const QString path = road.make(dir);
            const QStringList names = dir.Entries();
            const auto before = Snapshot(dir);
            QVFailingFileLayer layer;
            failure.arm(layer, int64_t(QVTestDir::ReadBytes(path).size()));

            const NimbErr err = SaveNewCaption(path, &layer);
            EXPECT_EQ(dir.Entries(), names);  // no temporary file left
            if (road.appends && err == kNoErr) {
                ExpectWholeNewVersion(path);
                continue;
            }
            EXPECT_NE(err, kNoErr);
            ExpectUnchanged(dir, before);
        }
        if (road.appends) EveryByteCount(road);
    }
}

TEST_F(SaveFailure, AFailedAppendLeavesTheFileReadyForTheNextSave) {
    // The user saves again after a failure of our own (a full disk, say):
    // the rolled-back file is still the version the edits were made on.
    for (const Road& road : kRoads) {
        if (!road.appends) continue;
        SCOPED_TRACE(road.name);
        QVTestDir dir;
        const QString path = road.make(dir);
        const Bytes before = QVTestDir::ReadBytes(path);
        QVAsset* asset = QVAsset::GetAssetForFile(MakeNimb<NimbFile>(path));
        ASSERT_NE(asset, nullptr);
        asset->Retain();
        QVAnpaInfo* record = asset->GetAnpaInfo();
        ASSERT_NE(record, nullptr);
        record->SetCaption(kNewCaption);
        QVFailingFileLayer layer;
        layer.iFailAfterBytes = 512;
        {
            QVFileLayerScope scope(&layer);
            EXPECT_NE(asset->SaveAnpaInfo(), kNoErr);
        }
        EXPECT_EQ(QVTestDir::ReadBytes(path), before);
        EXPECT_EQ(asset->SaveAnpaInfo(), kNoErr) << iAlerts.Joined();
        (void)asset->Release();
        ExpectWholeNewVersion(path);
    }
}

namespace {

// A caption saved through a supplier of its own (no asset), as two windows
// or two programs would.
NimbErr SaveThroughOwnSupplier(const QString& path, const char* caption) {
    NimbPtr<QVHFSSupplier> supplier =
        QVSupplierCreator::DefaultSupplierForFile(MakeNimb<NimbFile>(path).get());
    if (!supplier) return kErrParam;
    QVAnpaInfo* record = supplier->GetAnpaInfo();
    if (!record) return kErrParam;
    record->SetCaption(caption);
    return supplier->SaveAnpaInfo();
}

}  // namespace

TEST_F(SaveFailure, TwoSavesOfOneTiffAtOnceEndAsOneWholeVersion) {
    const char* const kCaptions[] = {"First writer's caption, A", "Second writer's caption, B"};
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        QVTestDir dir;
        const QString path = dir.Write("both.tif", TiffWithCaption(TiffKind::kPlain));
        std::atomic<NimbErr> results[2] = {kErrParam, kErrParam};
        std::thread a([&] { results[0].store(SaveThroughOwnSupplier(path, kCaptions[0])); });
        std::thread b([&] { results[1].store(SaveThroughOwnSupplier(path, kCaptions[1])); });
        a.join();
        b.join();
        // The later one is refused: by the lock, or before it by the other
        // save's descriptor open for writing.
        for (const auto& result : results)
            EXPECT_TRUE(result == kNoErr || result == kErrFileBusy ||
                        result == kErrFileBeingWritten)
                << result.load();
        ASSERT_TRUE(results[0] == kNoErr || results[1] == kNoErr);
        EXPECT_EQ(dir.Entries(), QStringList{"both.tif"});

        NimbPtr<QVTiffHeader> header = QVTiffHeader::Open(path, false);
        ASSERT_TRUE(header && header->IsTiff());
        Bytes iim;
        Bytes xmp;
        ASSERT_TRUE(header->GetIptcStream(iim));
        ASSERT_TRUE(header->GetXmpStream(xmp));
        // IPTC and XMP of one and the same save.
        int matches = 0;
        for (const char* caption : kCaptions)
            if (Contains(iim, caption) && Contains(xmp, caption)) ++matches;
        EXPECT_EQ(matches, 1);
    }
}

TEST_F(SaveFailure, TiffChangedByAnotherWriterSinceLoadIsRefusedAndKeepsTheChange) {
    QVTestDir dir;
    const QString path = dir.Write("other.tif", TiffWithCaption(TiffKind::kPlain));
    NimbPtr<QVHFSSupplier> supplier =
        QVSupplierCreator::DefaultSupplierForFile(MakeNimb<NimbFile>(path).get());
    ASSERT_TRUE(supplier);
    QVAnpaInfo* record = supplier->GetAnpaInfo();
    ASSERT_TRUE(record);
    QVFileIdentity loaded;
    ASSERT_EQ(QVFileIdentity::FromPath(path, loaded), kNoErr);
    supplier->SetBaseIdentity(loaded);

    // Another program writes the file in place, same size.
    Bytes other = QVTestDir::ReadBytes(path);
    const std::string theirs = "Old captioX";
    for (auto it = other.begin();
         (it = std::search(it, other.end(), kOldCaption, kOldCaption + 11)) != other.end();)
        it = std::copy(theirs.begin(), theirs.end(), it);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_EQ(file.write(reinterpret_cast<const char*>(other.data()), qint64(other.size())),
                  qint64(other.size()));
    }

    record->SetCaption(kNewCaption);
    EXPECT_EQ(supplier->SaveAnpaInfo(), kErrFileBusy);
    EXPECT_EQ(QVTestDir::ReadBytes(path), other);

    // Its own save is the version the next save starts from.
    QVFileIdentity now;
    ASSERT_EQ(QVFileIdentity::FromPath(path, now), kNoErr);
    supplier->SetBaseIdentity(now);
    ASSERT_EQ(supplier->SaveAnpaInfo(), kNoErr);
    record->SetCaption("Third caption");
    EXPECT_EQ(supplier->SaveAnpaInfo(), kNoErr);
}

TEST_F(SaveFailure, HardLinkedTiffKeepsTheOldVersionUnderItsOtherName) {
    QVTestDir dir;
    const QString path = dir.Write("linked.tif", TiffWithCaption(TiffKind::kPlain));
    const Bytes before = QVTestDir::ReadBytes(path);
    const QString snapshot = dir.File("snapshot.tif");
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(snapshot).constData()),
              0);
    ASSERT_EQ(SaveNewCaption(path, nullptr), kNoErr);
    EXPECT_EQ(QVTestDir::ReadBytes(snapshot), before);
    ExpectWholeNewVersion(path);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);
}

TEST_F(SaveFailure, TiffSavedTwiceGrowsByAboutTwiceItsMetadata) {
    QVTestDir dir;
    const QString path = dir.Write("twice.tif", TiffWithCaption(TiffKind::kPlain));
    const size_t original = QVTestDir::ReadBytes(path).size();
    ASSERT_EQ(SaveNewCaption(path, nullptr), kNoErr);
    const size_t once = QVTestDir::ReadBytes(path).size();
    // The second save writes another caption of the same length.
    QVAsset* asset = QVAsset::GetAssetForFile(MakeNimb<NimbFile>(path));
    ASSERT_TRUE(asset);
    asset->Retain();
    QVAnpaInfo* record = asset->GetAnpaInfo();
    ASSERT_TRUE(record);
    QString second = kNewCaption;
    second[0] = 'W';
    record->SetCaption(second);
    EXPECT_EQ(asset->SaveAnpaInfo(), kNoErr);
    (void)asset->Release();
    const size_t twice = QVTestDir::ReadBytes(path).size();
    const size_t metadata = once - original;
    ASSERT_GT(metadata, 0u);
    // The image data is never copied again; each save adds its own blocks.
    EXPECT_LE(twice - original, 2 * metadata + 64);
}

namespace {

// The value of one extended attribute; empty when it is not there.
std::vector<char> Xattr(const QString& path, const char* name) {
    std::vector<char> value(256);
    const ssize_t n =
        ::getxattr(QFile::encodeName(path).constData(), name, value.data(), value.size());
    value.resize(n > 0 ? size_t(n) : 0);
    return value;
}

// An access ACL with a named user, in the kernel's xattr layout (so that it
// is not folded into the mode bits): owner rw, user 1234 r, group r, mask r,
// others r.
std::vector<char> ExtendedAcl() {
    std::vector<char> bytes;
    auto put16 = [&](uint16_t v) { bytes.insert(bytes.end(), {char(v & 0xFF), char(v >> 8)}); };
    auto put32 = [&](uint32_t v) {
        put16(uint16_t(v & 0xFFFF));
        put16(uint16_t(v >> 16));
    };
    put32(2);  // the layout's version
    const struct {
        uint16_t tag, perm;
        uint32_t id;
    } entries[] = {{0x01, 6, ~0u}, {0x02, 4, 1234}, {0x04, 4, ~0u}, {0x10, 4, ~0u}, {0x20, 4, ~0u}};
    for (const auto& e : entries) {
        put16(e.tag);
        put16(e.perm);
        put32(e.id);
    }
    return bytes;
}

}  // namespace

// Attributes other programs keep on a picture (a rating, the access list of
// a shared folder) survive every save road, whether it rewrites the file
// through a copy or updates it where it is.
TEST_F(SaveFailure, ExtendedAttributesAndAclSurviveEverySave) {
    for (const Road& road : kRoads) {
        SCOPED_TRACE(road.name);
        QVTestDir dir;
        const QString path = road.make(dir);
        const QByteArray native = QFile::encodeName(path);
        if (::setxattr(native.constData(), "user.qv.rating", "5", 1, 0) != 0)
            GTEST_SKIP() << "no user attributes on this file system";
        const std::vector<char> acl = ExtendedAcl();
        const bool aclSet = ::setxattr(native.constData(), "system.posix_acl_access", acl.data(),
                                       acl.size(), 0) == 0;
        const std::vector<char> aclBefore = Xattr(path, "system.posix_acl_access");

        ASSERT_EQ(SaveNewCaption(path, nullptr), kNoErr);
        EXPECT_EQ(Xattr(path, "user.qv.rating"), std::vector<char>{'5'});
        if (aclSet) {
            EXPECT_FALSE(aclBefore.empty());
            EXPECT_EQ(Xattr(path, "system.posix_acl_access"), aclBefore);
        }
    }
}

TEST_F(SaveFailure, ReadOnlyTiffIsRefusedWithItsReason) {
    QVTestDir dir;
    const QString path = dir.Write("locked.tif", TiffWithCaption(TiffKind::kPlain));
    const Bytes before = QVTestDir::ReadBytes(path);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    NimbPtr<QVHFSSupplier> supplier =
        QVSupplierCreator::DefaultSupplierForFile(MakeNimb<NimbFile>(path).get());
    ASSERT_TRUE(supplier && supplier->GetAnpaInfo());
    supplier->GetAnpaInfo()->SetCaption(kNewCaption);
    const QVSaveOutcome outcome = supplier->Save();
    EXPECT_EQ(outcome.code, kErrFileLocked);
    EXPECT_FALSE(outcome.reason.isEmpty());
    EXPECT_EQ(QVTestDir::ReadBytes(path), before);
}

namespace {

// The other program's edit: the old caption's bytes rewritten, same length.
Bytes TheirEdit(Bytes bytes) {
    const std::string theirs = "Old captioX";
    for (auto it = bytes.begin();
         (it = std::search(it, bytes.end(), kOldCaption, kOldCaption + 11)) != bytes.end();)
        it = std::copy(theirs.begin(), theirs.end(), it);
    return bytes;
}

// How another program that takes no lock writes the file.
enum class Writer {
    kEdit,            // the old caption's bytes, in place (times put back)
    kRewriteLonger,   // the whole file anew, in place: its edit and 600 bytes more
    kRewriteShorter,  // the same, shorter than the old file with our bytes
    kRewriteSmaller,  // a new file of its own, shorter than the old file
    kRename,          // its version written beside and renamed over the name
};

// When it writes: before the Nth write or the Nth flush of our save.
enum class Hook { kWrite, kFlush };

// The file the other program leaves: the edit of the version it had read
// (the one our save started from), and for a rewrite `extra` bytes of its
// own behind it, under the same header.
Bytes TheirVersion(const Bytes& original, size_t extra) {
    Bytes bytes = TheirEdit(original);
    for (size_t i = 0; i < extra; ++i) bytes.push_back(uint8_t("their own data "[i % 15]));
    return bytes;
}

class OtherWriterLayer : public QVFailingFileLayer {
public:
    OtherWriterLayer(QString path, Writer writer, Hook hook, int at, Bytes theirs)
        : iPath(std::move(path)),
          iWriter(writer),
          iHook(hook),
          iAt(at),
          iTheirs(std::move(theirs)) {}
    ssize_t PWrite(int fd, const void* buffer, size_t count, off_t offset) override {
        Step(Hook::kWrite, offset == 4 && count == 4);
        return QVFailingFileLayer::PWrite(fd, buffer, count, offset);
    }
    ssize_t Write(int fd, const void* buffer, size_t count) override {
        Step(Hook::kWrite, false);
        return QVFailingFileLayer::Write(fd, buffer, count);
    }
    int Sync(int fd) override {
        Step(Hook::kFlush, false);
        return QVFailingFileLayer::Sync(fd);
    }
    int iCalls[2] = {0, 0};
    // The switch (the write of the header's first-directory offset) and the
    // flush after it, which the save's last check follows.
    int iSwitchWrite = 0;
    int iSwitchFlush = 0;
    bool iFired = false;
    // The writer came after the save's last check.
    bool iAfterLastCheck = false;

private:
    void Step(Hook hook, bool isSwitch) {
        const int n = ++iCalls[int(hook)];
        if (isSwitch) iSwitchWrite = n;
        if (hook == Hook::kFlush && iSwitchWrite && !iSwitchFlush) iSwitchFlush = n;
        if (hook != iHook || n != iAt || iFired) return;
        iFired = true;
        iAfterLastCheck = hook == Hook::kWrite ? iSwitchWrite && n > iSwitchWrite
                                               : iSwitchFlush && n > iSwitchFlush;
        const QByteArray native = QFile::encodeName(iPath);
        if (iWriter == Writer::kRename) {
            const QString beside = iPath + ".theirs";
            const int fd = ::open(QFile::encodeName(beside).constData(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, iTheirs.data(), iTheirs.size()), ssize_t(iTheirs.size()));
            ::close(fd);
            ASSERT_EQ(::rename(QFile::encodeName(beside).constData(), native.constData()), 0);
            return;
        }
        if (iWriter == Writer::kEdit) {
            struct stat before {};
            ASSERT_EQ(::stat(native.constData(), &before), 0);
            const Bytes bytes = TheirEdit(QVTestDir::ReadBytes(iPath));
            const int fd = ::open(native.constData(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
            const struct timespec times[2] = {before.st_atim, before.st_mtim};
            ASSERT_EQ(::futimens(fd, times), 0);
            ::close(fd);
            return;
        }
        const int fd = ::open(native.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, iTheirs.data(), iTheirs.size()), ssize_t(iTheirs.size()));
        ::close(fd);
    }
    QString iPath;
    Writer iWriter;
    Hook iHook;
    int iAt;
    Bytes iTheirs;
};

}  // namespace

// Another program writes the TIFF, CR2, NEF or DNG while our save runs, just
// before each of our writes and each of our flushes. Our save is refused and
// the file reads as that program left it, byte for byte; or it is saved, and
// then only where the other program wrote after our last check into places
// no structure uses any more (an edit of the old caption lost with the old
// places: the window that stays between that check and the zeroing of old
// places). A success never leaves our caption missing, and a rewrite after
// that check is answered busy although our zeros may have reached it.
TEST_F(SaveFailure, AnotherWriterAtEveryWriteAndFlushIsRefusedOrLosesNothing) {
    const std::pair<const char*, TiffKind> kinds[] = {{"TIFF", TiffKind::kPlain},
                                                      {"CR2", TiffKind::kCr2},
                                                      {"NEF", TiffKind::kNef},
                                                      {"DNG", TiffKind::kDng}};
    const std::pair<const char*, Writer> writers[] = {
        {"same-length edit", Writer::kEdit},
        {"rewrite +600", Writer::kRewriteLonger},
        {"rewrite shorter than old plus ours", Writer::kRewriteShorter},
        {"rewrite shorter than the old file", Writer::kRewriteSmaller},
        {"replacement by rename", Writer::kRename}};
    for (const auto& [kindName, kind] : kinds) {
        const Bytes original = TiffWithCaption(kind);
        int calls[2] = {0, 0};
        size_t ours = 0;
        {
            QVTestDir dir;
            const QString path = dir.Write("count.tif", original);
            OtherWriterLayer counting(path, Writer::kEdit, Hook::kWrite, 0, {});
            QVFileLayerScope scope(&counting);
            ASSERT_EQ(SaveThroughOwnSupplier(path, kNewCaption), kNoErr);
            std::copy(std::begin(counting.iCalls), std::end(counting.iCalls), calls);
            ours = QVTestDir::ReadBytes(path).size() - original.size();
        }
        ASSERT_GT(calls[int(Hook::kWrite)], 1);
        ASSERT_GT(calls[int(Hook::kFlush)], 1);
        ASSERT_GT(ours, 1u);
        for (const auto& [writerName, writer] : writers) {
            const size_t extra = writer == Writer::kRewriteLonger    ? 600
                                 : writer == Writer::kRewriteShorter ? ours / 2
                                                                     : 0;
            const Bytes theirs = writer == Writer::kRewriteSmaller ? TiffWithCaption(kind, "Theirs")
                                                                   : TheirVersion(original, extra);
            ASSERT_TRUE(writer != Writer::kRewriteSmaller || theirs.size() < original.size());
            for (Hook hook : {Hook::kWrite, Hook::kFlush}) {
                for (int at = 1; at <= calls[int(hook)]; ++at) {
                    SCOPED_TRACE(std::string(kindName) + ", " + writerName + ", before " +
                                 (hook == Hook::kWrite ? "write " : "flush ") + std::to_string(at));
                    QVTestDir dir;
                    const QString path = dir.Write("race.tif", original);
                    OtherWriterLayer layer(path, writer, hook, at, theirs);
                    NimbErr err = kNoErr;
                    {
                        QVFileLayerScope scope(&layer);
                        err = SaveThroughOwnSupplier(path, kNewCaption);
                    }
                    ASSERT_TRUE(layer.iFired);
                    EXPECT_EQ(dir.Entries(), QStringList{"race.tif"});
                    if (err == kNoErr) {
                        EXPECT_TRUE(layer.iAfterLastCheck) << "the other program's change was lost";
                        EXPECT_EQ(writer, Writer::kEdit);
                        ExpectWholeNewVersion(path);
                        continue;
                    }
                    EXPECT_EQ(err, kErrFileBusy);
                    // The zeros that keep old text out of the file follow the
                    // last check: a whole rewrite just before them is hit.
                    if (layer.iAfterLastCheck && writer != Writer::kRename) continue;
                    EXPECT_TRUE(QVTestDir::ReadBytes(path) == theirs);
                }
            }
        }
    }
}

TEST_F(SaveFailure, ABatchNamesEveryTiffAndRawFileWhoseSaveFailed) {
    const std::pair<const char*, TiffKind> kinds[] = {{"TIFF", TiffKind::kPlain},
                                                      {"CR2", TiffKind::kCr2},
                                                      {"NEF", TiffKind::kNef},
                                                      {"DNG", TiffKind::kDng}};
    for (const auto& [name, kind] : kinds) {
        SCOPED_TRACE(name);
        QVTestDir dir;
        const QString path = dir.Write("full.tif", TiffWithCaption(kind));
        const Bytes before = QVTestDir::ReadBytes(path);
        QVFailingFileLayer full;
        full.iFailAfterBytes = 100;
        QVFileLayerScope scope(&full);
        QVSaveBatch batch;
        EXPECT_EQ(SaveThroughOwnSupplier(path, kNewCaption), kErrDiskFull);
        ASSERT_EQ(batch.GetFailures().size(), 1u);
        EXPECT_EQ(batch.GetFailures()[0].path, path);
        EXPECT_EQ(batch.GetFailures()[0].err, kErrDiskFull);
        EXPECT_TRUE(QVTestDir::ReadBytes(path) == before);
    }
}

namespace {

// exiftool's warnings about a file's structure, one per line.
QStringList ValidationWarnings(const QString& path) {
    QProcess exiftool;
    exiftool.setProcessChannelMode(QProcess::MergedChannels);
    exiftool.start("exiftool", {"-validate", "-warning", "-a", "-s", path});
    exiftool.waitForFinished(60000);
    QStringList warnings;
    for (const QString& line : QString::fromUtf8(exiftool.readAll()).split('\n'))
        if (line.startsWith("Warning")) warnings << line.section(':', 1).trimmed();
    return warnings;
}

}  // namespace

// JPEG pictures saved as the hidden editor run saves them, each inside the
// batch's group (their commits held back): every picture hears what the disk
// holds. A folder whose flush failed leaves each of them saved but not
// confirmed; a disk with room for one new copy at a time (not for a group's
// copies beside their originals) takes every one, each picture the same
// bytes as a single save of it writes.
TEST_F(SaveFailure, AGroupOfPicturesHearsWhatTheDiskHolds) {
    constexpr int kPictures = 5;
    // Large enough that what each save adds (the XMP packet) stays small
    // beside the picture: the disk then takes every picture one at a time.
    const Bytes original =
        QVJpegBuilder()
            .SetImage(640, 480)
            .AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x0404, CaptionIim().Bytes()).Bytes())
            .Build();
    Bytes single;
    {
        QVTestDir dir;
        const QString path = dir.Write("single.jpg", original);
        ASSERT_EQ(SaveThroughOwnSupplier(path, kNewCaption), kNoErr) << iAlerts.Joined();
        single = QVTestDir::ReadBytes(path);
    }
    ASSERT_NE(single, original);
    struct Row {
        const char* name;
        std::function<std::unique_ptr<QVFailingFileLayer>()> layer;
        bool unconfirmed;
    };
    const int64_t oneCopy = int64_t(single.size());
    const Row rows[] = {
        {"the folder flush fails",
         [] {
             auto layer = std::make_unique<QVFailingFileLayer>();
             layer->iFailFolderSync = true;
             return layer;
         },
         true},
        {"room for one new copy at a time",
         [oneCopy] { return std::make_unique<QVSmallDiskLayer>(oneCopy + oneCopy / 2); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QVTestDir dir;
        QStringList paths;
        for (int i = 0; i < kPictures; ++i)
            paths << dir.Write(QStringLiteral("p%1.jpg").arg(i), original);
        std::vector<QVSaveOutcome> heard(kPictures, QVSaveOutcome::Failed(kErrParam));
        int pending = 0;
        {
            const std::unique_ptr<QVFailingFileLayer> layer = row.layer();
            const QVFileLayerScope scope(layer.get());
            QVSaveBatch batch;
            std::vector<NimbPtr<QVHFSSupplier>> suppliers;
            for (int i = 0; i < kPictures; ++i) {
                suppliers.push_back(
                    QVSupplierCreator::DefaultSupplierForFile(MakeNimb<NimbFile>(paths[i]).get()));
                ASSERT_TRUE(suppliers.back() && suppliers.back()->GetAnpaInfo());
                suppliers.back()->GetAnpaInfo()->SetCaption(kNewCaption);
                const QVSaveBatch::GroupScope group(batch);
                QVSaveOutcome outcome = suppliers.back()->Save();
                if (!outcome.Pending()) {
                    heard[size_t(i)] = outcome;
                    continue;
                }
                ++pending;
                outcome.later->Then([&heard, i](QVSaveOutcome& later) {
                    heard[size_t(i)] = later;
                    heard[size_t(i)].later.reset();
                });
            }
            EXPECT_EQ(batch.Finish() == kErrSavedNotConfirmed, row.unconfirmed);
        }
        EXPECT_GT(pending, 0) << "the saves were held for their group";
        for (int i = 0; i < kPictures; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(heard[size_t(i)].code, kNoErr) << heard[size_t(i)].reason.toStdString();
            EXPECT_EQ(heard[size_t(i)].unconfirmed, row.unconfirmed);
            EXPECT_TRUE(QVTestDir::ReadBytes(paths[i]) == single);
        }
        EXPECT_EQ(dir.Entries().size(), kPictures) << dir.Entries().join(' ').toStdString();
    }
    QVTestDir dir;
    const QString saved = dir.Write("saved.jpg", single);
    EXPECT_EQ(ValidationWarnings(saved), QStringList());
    EXPECT_EQ(QVJpegBuilder::ScanData(single), QVJpegBuilder::ScanData(original));
}
