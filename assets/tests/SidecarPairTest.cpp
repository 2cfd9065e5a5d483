// A picture and its XMP sidecar are saved as one pair on every road: the
// sidecar's version is checked before anything is written, the sidecar is
// committed first (a read takes it first), a picture that then fails to be
// written gets its old sidecar back, and a pair left split all the same
// reads as the picture says and is named in the failure. Neither file is
// written while another program still has one of them open for writing.

#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "assets/QVHFSSupplier.h"
#include "assets/QVMetaStreams.h"
#include "assets/QVQuickTimeMgr.h"
#include "assets/QVSupplierCreator.h"
#include "assets/QVXmpBridge.h"
#include "assets/QVxmpWrapper.h"
#include "formats/QVAnpaInfo.h"
#include "foundation/QVFileLayer.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbSaveFailureText.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVCaptionXmpTest.h"
#include "tests/support/QVFailingFileLayer.h"
#include "tests/support/QVIimBuilder.h"
#include "tests/support/QVIrbBuilder.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVOtherWriter.h"
#include "tests/support/QVPictureFixtures.h"
#include "tests/support/QVTestDir.h"
#include "tests/support/QVTiffBuilder.h"
#include "tests/support/QVXmpTestTools.h"

namespace {
using Bytes = std::vector<uint8_t>;

const char kOldCaption[] = "Old caption";
const char kNewCaption[] = "New caption";
const char kOtherCaption[] = "Caption another program wrote meanwhile";

QByteArray PacketWith(const char* caption) {
    InitXmpToolkit();
    QVXmpPtr xmp(xmp_new_empty());
    xmp_set_localized_text(xmp.get(), NS_DC, "description", "", "x-default", caption, 0);
    return SerializeXmp(xmp.get());
}

Bytes IimWith(const char* caption) {
    return QVIimBuilder().Number16(2, 0, 4).Text(2, 120, caption).Bytes();
}

Bytes JpegWith(const char* caption) {
    return QVJpegBuilder()
        .SetImage(160, 120)
        .AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x0404, IimWith(caption)).Bytes())
        .Build();
}

enum class TiffKind { kPlain, kCr2, kNef, kDng };

// A small TIFF-structured file of each kind with the caption in IPTC-NAA
// (33723) and the resource block (34377).
Bytes TiffWith(TiffKind kind, const char* caption) {
    QVTiffBuilder tiff(kind == TiffKind::kNef);
    const int ifd0 = tiff.AddDirectory();
    tiff.GrayStrips(ifd0, 32, 16, 8);
    tiff.Bytes(ifd0, 33723, 7, IimWith(caption));
    tiff.Bytes(ifd0, 34377, 7, QVIrbBuilder::NoHeader().Add(0x0404, IimWith(caption)).Bytes());
    if (kind == TiffKind::kCr2) tiff.Ascii(ifd0, 271, "Canon");
    if (kind == TiffKind::kNef) tiff.Ascii(ifd0, 271, "NIKON CORPORATION");
    if (kind == TiffKind::kDng) tiff.Bytes(ifd0, 50706, 1, {1, 4, 0, 0});
    return tiff.Build();
}

// One kind of picture with a sidecar: its name (the sidecar is the same
// name with .xmp) and its bytes holding the old caption.
struct Pair {
    const char* name;
    const char* file;
    QByteArray (*picture)(const char* caption);
};

QByteArray AsBytes(const Bytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

const Pair kPairs[] = {
    {"JPEG", "pair.jpg", [](const char* caption) { return AsBytes(JpegWith(caption)); }},
    {"TIFF", "pair.tif",
     [](const char* caption) { return AsBytes(TiffWith(TiffKind::kPlain, caption)); }},
    {"CR2-like", "pair.cr2",
     [](const char* caption) { return AsBytes(TiffWith(TiffKind::kCr2, caption)); }},
    {"NEF-like, big-endian", "pair.nef",
     [](const char* caption) { return AsBytes(TiffWith(TiffKind::kNef, caption)); }},
    {"DNG-like", "pair.dng",
     [](const char* caption) { return AsBytes(TiffWith(TiffKind::kDng, caption)); }},
};

QString SidecarOf(const QString& path) { return path.left(path.lastIndexOf('.')) + ".xmp"; }

class SidecarPair : public QVCaptionXmpTest {
protected:
    // A supplier with the pair's caption read (from the sidecar).
    static NimbPtr<QVHFSSupplier> Loaded(const QString& path) {
        NimbPtr<QVHFSSupplier> supplier =
            QVSupplierCreator::DefaultSupplierForFile(MakeNimb<NimbFile>(path).get());
        if (!supplier || !supplier->GetAnpaInfo()) return nullptr;
        EXPECT_EQ(supplier->GetAnpaInfo()->GetCaption(), kOldCaption);
        EXPECT_TRUE(supplier->IsSidecarRead());
        return supplier;
    }
};

}  // namespace

TEST_F(SidecarPair, SidecarChangedSinceTheReadIsRefusedOnEveryRoad) {
    std::vector<Pair> pairs(std::begin(kPairs), std::end(kPairs));
    // The generic road: a picture only the XMP toolkit writes.
    pairs.push_back({"PNG through the toolkit", "pair.png", [](const char*) {
                         return QVPictureFixtures::Png(QSize(16, 12), Qt::darkGreen);
                     }});
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(pair.name);
        QVTestDir dir;
        const QString path = dir.Write(pair.file, pair.picture(kOldCaption));
        const QString sidecar =
            dir.Write(QFileInfo(SidecarOf(path)).fileName(), PacketWith(kOldCaption));
        NimbPtr<QVHFSSupplier> supplier = Loaded(path);
        ASSERT_TRUE(supplier);
        const Bytes picture = QVTestDir::ReadBytes(path);

        // Another program replaces the sidecar through a rename.
        const QByteArray theirs = PacketWith(kOtherCaption);
        dir.Write(QStringLiteral("theirs.tmp"), theirs);
        ASSERT_TRUE(QFile::remove(sidecar));
        ASSERT_TRUE(QFile::rename(dir.File(QStringLiteral("theirs.tmp")), sidecar));

        supplier->GetAnpaInfo()->SetCaption(kNewCaption);
        EXPECT_EQ(supplier->SaveAnpaInfo(), kErrFileBusy);
        EXPECT_EQ(AsBytes(QVTestDir::ReadBytes(sidecar)), theirs) << "the other writer's sidecar";
        EXPECT_EQ(QVTestDir::ReadBytes(path), picture) << "the picture waits for its sidecar";
        EXPECT_EQ(dir.Entries().size(), 2) << "no temporary file left";
    }
}

TEST_F(SidecarPair, PictureFailingAfterTheSidecarsCommitLeavesAWholePair) {
    struct Failure {
        const char* name;
        bool restoreFails;  // the old sidecar cannot be put back either
    };
    const Failure failures[] = {
        {"the picture's write fails: the old sidecar comes back", false},
        {"the picture's write and the sidecar's return fail", true},
    };
    for (const Pair& pair : kPairs) {
        // How many bytes the sidecar's commit writes: the armed save fails
        // right after them, at the picture's first write.
        int64_t sidecarBytes = 0;
        {
            QVTestDir dir;
            const QString path = dir.Write(pair.file, pair.picture(kOldCaption));
            dir.Write(QFileInfo(SidecarOf(path)).fileName(), PacketWith(kOldCaption));
            NimbPtr<QVHFSSupplier> supplier = Loaded(path);
            ASSERT_TRUE(supplier);
            supplier->GetAnpaInfo()->SetCaption(kNewCaption);
            ASSERT_EQ(supplier->SaveAnpaInfo(), kNoErr) << pair.name;
            sidecarBytes = int64_t(QVTestDir::ReadBytes(SidecarOf(path)).size());
        }
        for (const Failure& failure : failures) {
            SCOPED_TRACE(std::string(pair.name) + ": " + failure.name);
            QVTestDir dir;
            const QString path = dir.Write(pair.file, pair.picture(kOldCaption));
            const QString sidecar =
                dir.Write(QFileInfo(SidecarOf(path)).fileName(), PacketWith(kOldCaption));
            const Bytes pictureBefore = QVTestDir::ReadBytes(path);
            const Bytes sidecarBefore = QVTestDir::ReadBytes(sidecar);
            NimbPtr<QVHFSSupplier> supplier = Loaded(path);
            ASSERT_TRUE(supplier);
            supplier->GetAnpaInfo()->SetCaption(kNewCaption);

            QVFailingFileLayer layer;
            layer.iFailAfterBytes = sidecarBytes;
            // The sidecar's own commit renames once; the return would be the second.
            if (failure.restoreFails) layer.iFailRenamesAfter = 1;
            QVSaveOutcome outcome;
            {
                QVFileLayerScope scope(&layer);
                outcome = supplier->Save();
            }
            EXPECT_NE(outcome.code, kNoErr);
            EXPECT_EQ(QVTestDir::ReadBytes(path), pictureBefore);
            EXPECT_EQ(dir.Entries().size(), 2) << "no temporary file left";
            if (failure.restoreFails) {
                EXPECT_TRUE(outcome.reason.contains(sidecar)) << outcome.reason.toStdString();
                EXPECT_NE(QVTestDir::ReadBytes(sidecar), sidecarBefore);
            } else {
                EXPECT_FALSE(outcome.reason.contains(sidecar)) << outcome.reason.toStdString();
                EXPECT_EQ(QVTestDir::ReadBytes(sidecar), sidecarBefore);
            }
            // Whole or split, the pair reads as the picture says.
            EXPECT_EQ(FreshCaption(path), kOldCaption);

            // The next save, of the pair as read now, writes both again, and
            // they read in step.
            NimbPtr<QVHFSSupplier> next =
                QVSupplierCreator::DefaultSupplierForFile(MakeNimb<NimbFile>(path).get());
            ASSERT_TRUE(next && next->GetAnpaInfo());
            next->GetAnpaInfo()->SetCaption(kNewCaption);
            outcome = next->Save();
            EXPECT_EQ(outcome.code, kNoErr) << outcome.reason.toStdString();
            EXPECT_EQ(FreshCaption(path), kNewCaption);
            const QByteArray side = AsBytes(QVTestDir::ReadBytes(sidecar));
            EXPECT_TRUE(side.contains(kNewCaption)) << side.toStdString();
        }
    }
}

TEST_F(SidecarPair, SplitPairFromAKillBetweenTheCommitsReadsAsThePicture) {
    for (const Pair& pair : kPairs) {
        SCOPED_TRACE(pair.name);
        QVTestDir dir;
        const QString path = dir.Write(pair.file, pair.picture(kOldCaption));
        const QString sidecar =
            dir.Write(QFileInfo(SidecarOf(path)).fileName(), PacketWith(kOldCaption));
        const Bytes pictureBefore = QVTestDir::ReadBytes(path);
        NimbPtr<QVHFSSupplier> supplier = Loaded(path);
        ASSERT_TRUE(supplier);
        supplier->GetAnpaInfo()->SetCaption(kNewCaption);
        ASSERT_EQ(supplier->SaveAnpaInfo(), kNoErr);
        EXPECT_EQ(FreshCaption(path), kNewCaption) << "a whole pair reads from its sidecar";

        // As a kill right after the sidecar's commit leaves it: the picture
        // as it was, the sidecar new.
        dir.Write(pair.file, pictureBefore);
        EXPECT_EQ(FreshCaption(path), kOldCaption);
        // A save of the caption as read, no value changed, makes the pair
        // whole: the sidecar takes the picture's caption.
        NimbPtr<QVHFSSupplier> mend =
            QVSupplierCreator::DefaultSupplierForFile(MakeNimb<NimbFile>(path).get());
        ASSERT_TRUE(mend && mend->GetAnpaInfo());
        EXPECT_EQ(mend->GetAnpaInfo()->GetCaption(), kOldCaption);
        EXPECT_EQ(mend->SaveAnpaInfo(), kNoErr);
        const QByteArray mended = AsBytes(QVTestDir::ReadBytes(sidecar));
        EXPECT_TRUE(mended.contains(kOldCaption) && !mended.contains(kNewCaption))
            << mended.toStdString();
        EXPECT_EQ(FreshCaption(path), kOldCaption);
        // A picture another program wrote after our save counts the same.
        dir.Write(pair.file, pair.picture(kOtherCaption));
        EXPECT_EQ(FreshCaption(path), kOtherCaption);
        // A sidecar made elsewhere, without the picture's digest, is still
        // read first.
        dir.Write(QFileInfo(sidecar).fileName(), PacketWith(kNewCaption));
        EXPECT_EQ(FreshCaption(path), kNewCaption);
    }
}

namespace {

ino_t InodeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

QString ExifToolTag(const QString& path, const char* tag) {
    QProcess tool;
    tool.start("exiftool", {"-s3", tag, path});
    if (!tool.waitForFinished(60000)) return {};
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

}  // namespace

// Another program still has a file of the pair open for writing: the save
// writes neither file, says which one is held, and goes through once that
// program closed it. A sidecar it goes on appending to keeps every byte it
// wrote, and the save then finds it changed since it was read.
TEST_F(SidecarPair, AFileOfThePairAnotherProgramStillWritesStopsTheSave) {
    const QString sidecarReason = QStringLiteral(
        "The caption was not saved: another program is still writing its XMP sidecar file "
        "\u201C%1\u201D. The picture and its sidecar were left as they were.");
    struct Row {
        const char* name;
        const char* file;
        QByteArray (*picture)(const char* caption);  // null: the file is its own sidecar
        const char* pictureTag;                      // the caption as exiftool names it
        bool sidecarHeld;                            // else the picture itself is held
        bool goesOnWriting;  // it appends before the read and after the refusal
    };
    const auto jpeg = [](const char* caption) { return AsBytes(JpegWith(caption)); };
    const auto tiff = [](const char* caption) {
        return AsBytes(TiffWith(TiffKind::kPlain, caption));
    };
    const auto png = [](const char*) {
        return QVPictureFixtures::Png(QSize(16, 12), Qt::darkGreen);
    };
    const Row rows[] = {
        {"JPEG, the sidecar held idle", "pair.jpg", jpeg, "-IPTC:Caption-Abstract", true, false},
        {"JPEG, the sidecar written slowly", "pair.jpg", jpeg, "-IPTC:Caption-Abstract", true,
         true},
        {"TIFF, the sidecar held idle", "pair.tif", tiff, "-IPTC:Caption-Abstract", true, false},
        {"TIFF, the sidecar written slowly", "pair.tif", tiff, "-IPTC:Caption-Abstract", true,
         true},
        {"PNG through the toolkit, the sidecar held idle", "pair.png", png, "-XMP-dc:Description",
         true, false},
        {"PNG through the toolkit, the sidecar written slowly", "pair.png", png,
         "-XMP-dc:Description", true, true},
        {"JPEG, the picture held", "pair.jpg", jpeg, "-IPTC:Caption-Abstract", false, false},
        {"an XMP file, its own sidecar, held", "own.xmp", nullptr, "-XMP-dc:Description", false,
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QVTestDir dir;
        const QString path = row.picture ? dir.Write(row.file, row.picture(kOldCaption))
                                         : dir.Write(row.file, PacketWith(kOldCaption));
        const QString sidecar =
            row.picture ? dir.Write(QFileInfo(SidecarOf(path)).fileName(), PacketWith(kOldCaption))
                        : path;
        const QString held = row.sidecarHeld ? sidecar : path;
        const ino_t heldInode = InodeOf(held);
        QVOtherWriter writer(held);
        // A writer under way when the picture is read: its first bytes are
        // part of what the caption was read from.
        if (row.goesOnWriting) writer.Append("   ");
        const Bytes picture = QVTestDir::ReadBytes(path);
        const Bytes side = QVTestDir::ReadBytes(sidecar);
        NimbPtr<QVHFSSupplier> supplier = Loaded(path);
        ASSERT_TRUE(supplier);
        supplier->GetAnpaInfo()->SetCaption(kNewCaption);

        QVSaveOutcome outcome = supplier->Save();
        EXPECT_EQ(outcome.code, kErrFileBeingWritten);
        const NimbFile file(path);
        EXPECT_EQ(SaveFailureText(outcome.code, &file, outcome.reason).toStdString(),
                  (row.sidecarHeld
                       ? sidecarReason.arg(QFileInfo(sidecar).fileName()) + "\nFile: " + path
                       : QStringLiteral("Could not save \u201C%1\u201D: another program is still "
                                        "writing this file.")
                             .arg(row.file))
                      .toStdString());
        EXPECT_EQ(QVTestDir::ReadBytes(path), picture);
        EXPECT_EQ(QVTestDir::ReadBytes(sidecar), side);
        EXPECT_EQ(InodeOf(held), heldInode) << "not replaced";
        EXPECT_EQ(dir.Entries().size(), row.picture ? 2 : 1) << "no temporary file left";

        // Its later bytes reach the file under its name, after ours would have.
        Bytes theirs = side;
        if (row.goesOnWriting) {
            writer.Append("    ");
            theirs.insert(theirs.end(), {' ', ' ', ' ', ' ', '\n'});
        }
        writer.Stop();
        EXPECT_EQ(QVTestDir::ReadBytes(sidecar), theirs);

        // Closed: the same save goes through; a sidecar appended to since the
        // read is another program's change, saved over only once read again.
        outcome = supplier->Save();
        if (row.goesOnWriting) {
            EXPECT_EQ(outcome.code, kErrFileBusy);
            EXPECT_EQ(QVTestDir::ReadBytes(sidecar), theirs);
            supplier = Loaded(path);
            ASSERT_TRUE(supplier);
            supplier->GetAnpaInfo()->SetCaption(kNewCaption);
            outcome = supplier->Save();
        }
        EXPECT_EQ(outcome.code, kNoErr) << outcome.reason.toStdString();
        EXPECT_EQ(FreshCaption(path), kNewCaption);
        if (QVTestDir::HasTool("exiftool")) {
            EXPECT_EQ(ExifToolTag(path, row.pictureTag), kNewCaption);
            EXPECT_EQ(ExifToolTag(sidecar, "-XMP-dc:Description"), kNewCaption);
        }
    }
}
