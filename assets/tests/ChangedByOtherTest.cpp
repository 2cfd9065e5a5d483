// A save writes the caption back over the version of the file it was read
// from, never over another program's newer one: a file (or sidecar) changed
// in between answers kErrFileBusy and keeps the other program's bytes, a
// writer holding its lock on the file keeps it, and our own writes never
// count as another program's.

#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <functional>
#include <set>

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
#include "foundation/QVOfdLock.h"
#include "foundation/QVSafeRewrite.h"
#include "foundation/QVSaveBatch.h"
#include "foundation/QVWriterProbe.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbPixMap.h"
#include "nimb/NimbSaveFailureText.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVIimBuilder.h"
#include "tests/support/QVIrbBuilder.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVTestDir.h"
#include "tests/support/QVXmpTestTools.h"

namespace {
using Bytes = std::vector<uint8_t>;

const char kOldCaption[] = "Old caption";
const char kOtherCaption[] = "Caption another program wrote meanwhile, longer than ours";
const char kNewCaption[] = "New caption";

Bytes JpegWith(const char* caption) {
    const Bytes iim = QVIimBuilder().Number16(2, 0, 4).Text(2, 120, caption).Bytes();
    return QVJpegBuilder()
        .SetImage(160, 120)
        .AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x0404, iim).Bytes())
        .Build();
}

QByteArray PacketWith(const char* caption) {
    InitXmpToolkit();
    QVXmpPtr xmp(xmp_new_empty());
    xmp_set_localized_text(xmp.get(), NS_DC, "description", "", "x-default", caption, 0);
    return SerializeXmp(xmp.get());
}

QByteArray AsBytes(const Bytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// Writes the file the way another program might: into the same file, or as
// a new file renamed over the name.
void WriteInPlace(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}
void WriteAndRename(const QString& path, const QByteArray& bytes) {
    const QString temp = path + QStringLiteral(".other");
    WriteInPlace(temp, bytes);
    ASSERT_EQ(::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()),
              0);
}

class ChangedByOther : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(iDir.IsValid());
        InitXmpToolkit();
        QVxmpWrapper::SetInstance(iModule.get());
        QVMetaStreams::SetExifModuleOverride(false);
    }
    void TearDown() override {
        QVMetaStreams::SetExifModuleOverride(std::nullopt);
        iModule.reset();
        QVQuickTimeMgr::DeleteInstance();
    }

    // The asset of the file with its caption read, held by the test.
    static QVAsset* Loaded(const QString& path) {
        QVAsset* asset = QVAsset::GetAssetForFile(MakeNimb<NimbFile>(path));
        if (!asset) return nullptr;
        asset->Retain();
        EXPECT_NE(asset->GetAnpaInfo(), nullptr);
        return asset;
    }
    static NimbErr SaveCaption(QVAsset* asset, const char* caption) {
        QVAnpaInfo* record = asset->GetAnpaInfo();
        if (!record) return kErrParam;
        record->SetCaption(QString::fromUtf8(caption));
        return asset->SaveAnpaInfo();
    }

    QVTestDir iDir;
    NimbPtr<QVCaptionXmpModule> iModule{new QVCaptionXmpModule()};
    QVAlertRecorder iAlerts{NimbAlert::kAnswerOK};
};

}  // namespace

TEST_F(ChangedByOther, SaveIsRefusedAndTheOtherWritersBytesStay) {
    struct Case {
        const char* name;
        bool withSidecar;
        bool changeSidecar;  // else the picture
        void (*write)(const QString& path, const QByteArray& bytes);
    };
    const Case cases[] = {
        {"JPEG written in place", false, false, WriteInPlace},
        {"JPEG replaced through a rename", false, false, WriteAndRename},
        {"sidecar written in place", true, true, WriteInPlace},
        {"sidecar replaced through a rename", true, true, WriteAndRename},
        {"JPEG with a sidecar, the picture written", true, false, WriteInPlace},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVTestDir dir;
        const QString sidecar = dir.File(QStringLiteral("side.xmp"));
        if (c.withSidecar) dir.Write(QStringLiteral("side.xmp"), PacketWith(kOldCaption));
        const QString path = dir.Write(QStringLiteral("side.jpg"), JpegWith(kOldCaption));
        QVAsset* asset = Loaded(path);
        ASSERT_NE(asset, nullptr);
        EXPECT_EQ(asset->GetAnpaInfo()->GetCaption(), kOldCaption);

        const QString changed = c.changeSidecar ? sidecar : path;
        const QByteArray other =
            c.changeSidecar ? PacketWith(kOtherCaption) : AsBytes(JpegWith(kOtherCaption));
        c.write(changed, other);
        const QByteArray untouched = c.withSidecar && !c.changeSidecar
                                         ? AsBytes(QVTestDir::ReadBytes(sidecar))
                                         : QByteArray();

        EXPECT_EQ(SaveCaption(asset, kNewCaption), kErrFileBusy);
        EXPECT_EQ(AsBytes(QVTestDir::ReadBytes(changed)), other) << "the other writer's version";
        if (c.withSidecar && !c.changeSidecar) {
            EXPECT_EQ(AsBytes(QVTestDir::ReadBytes(sidecar)), untouched);
        }
        if (c.changeSidecar) {
            EXPECT_EQ(AsBytes(QVTestDir::ReadBytes(path)), AsBytes(JpegWith(kOldCaption)))
                << "the picture is not written without its sidecar";
        }
        EXPECT_EQ(dir.Entries().size(), c.withSidecar ? 2 : 1) << "no temporary file left";

        // The user chose to replace the other program's changes.
        QVAssetSupplier* supplier = asset->GetSupplier();
        supplier->TakeAgreedVersion(supplier->VersionNow());
        EXPECT_EQ(asset->SaveAnpaInfo(), kNoErr);
        EXPECT_NE(AsBytes(QVTestDir::ReadBytes(changed)), other);
        (void)asset->Release();
    }
}

// A save in which no value changed writes nothing only when the file still
// holds what was read: one another program changed is refused as such, not
// answered as saved; a mode changed alone is no change. After the user chose
// to write over the other program ("Save Anyway"), the file as it is now
// decides: the values go in where it holds others, nothing is written where
// it holds the same.
TEST_F(ChangedByOther, NothingToSaveIsDecidedAgainstTheFileAsItIsNow) {
    struct Case {
        const char* name;
        std::function<void(const QString& path)> change;
        bool saveAnyway;
        NimbErr answer;
        const char* captionAfter;
        bool written;
    };
    const Case cases[] = {
        {"another program's caption",
         [](const QString& p) { WriteAndRename(p, AsBytes(JpegWith(kOtherCaption))); }, false,
         kErrFileBusy, kOtherCaption, false},
        {"the mode alone",
         [](const QString& p) {
             ASSERT_TRUE(QFile::setPermissions(p, QFile::ReadOwner | QFile::WriteOwner));
         },
         false, kNoErr, kOldCaption, false},
        {"another program's caption, saved anyway",
         [](const QString& p) { WriteAndRename(p, AsBytes(JpegWith(kOtherCaption))); }, true,
         kNoErr, kOldCaption, true},
        {"the same bytes again, saved anyway",
         [](const QString& p) { WriteInPlace(p, AsBytes(JpegWith(kOldCaption))); }, true, kNoErr,
         kOldCaption, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVTestDir dir;
        const QString path = dir.Write(QStringLiteral("same.jpg"), JpegWith(kOldCaption));
        QVAsset* asset = Loaded(path);
        ASSERT_NE(asset, nullptr);
        c.change(path);
        const QByteArray before = AsBytes(QVTestDir::ReadBytes(path));
        if (c.saveAnyway)
            asset->GetSupplier()->TakeAgreedVersion(asset->GetSupplier()->VersionNow());
        EXPECT_EQ(asset->SaveAnpaInfo(), c.answer);
        EXPECT_EQ(AsBytes(QVTestDir::ReadBytes(path)) != before, c.written);
        const NimbPtr<QVAssetSupplier> file = QVAssetSupplier::NewSupplierForFile(asset->GetFile());
        ASSERT_NE(file, nullptr);
        ASSERT_NE(file->GetAnpaInfo(), nullptr);
        EXPECT_EQ(file->GetAnpaInfo()->GetCaption(), c.captionAfter);
        (void)asset->Release();
    }
}

// The one answer every road asks: a file nothing was read from is no
// change (a scan does not read every picture it lists again); one whose
// version was never known, or that cannot be looked up now, is; a mode
// changed alone is one only when the change time counts. A save refuses
// each change with what it is, and only the file as read proves the values.
TEST_F(ChangedByOther, OneAnswerToWhetherTheFileChangedSinceItsRead) {
    struct Case {
        const char* name;
        bool read;
        std::function<void(QVAssetSupplier&, const QString& path)> after;
        bool changed;          // IsFileChangedSinceRead(false)
        bool contentsChanged;  // IsFileChangedSinceRead(true)
        bool proof;            // IsFileKnownAsRead
        NimbErr save;
    };
    const Case cases[] = {
        {"nothing read", false, {}, false, false, false, kNoErr},
        {"as read", true, {}, false, false, true, kNoErr},
        {"removed", true, [](QVAssetSupplier&, const QString& p) { ASSERT_TRUE(QFile::remove(p)); },
         true, true, false, kErrFileNotFound},
        {"renamed away", true,
         [](QVAssetSupplier&, const QString& p) { ASSERT_TRUE(QFile::rename(p, p + ".away")); },
         true, true, false, kErrFileNotFound},
        {"version never known", true,
         [](QVAssetSupplier& s, const QString&) { s.SetBaseIdentity(QVFileIdentity()); }, true,
         true, false, kErrFileBusy},
        {"the mode alone", true,
         [](QVAssetSupplier&, const QString& p) {
             ASSERT_TRUE(QFile::setPermissions(p, QFile::ReadOwner | QFile::WriteOwner));
         },
         true, false, false, kNoErr},
        {"another program's change, agreed to", true,
         [](QVAssetSupplier& s, const QString& p) {
             WriteAndRename(p, AsBytes(JpegWith(kOtherCaption)));
             s.TakeAgreedVersion(s.VersionNow());
         },
         true, true, false, kNoErr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVTestDir dir;
        const QString path = dir.Write(QStringLiteral("one.jpg"), JpegWith(kOldCaption));
        QVAsset* asset = QVAsset::GetAssetForFile(MakeNimb<NimbFile>(path));
        ASSERT_NE(asset, nullptr);
        asset->Retain();
        if (c.read) {
            ASSERT_NE(asset->GetAnpaInfo(), nullptr);
        }
        QVAssetSupplier* supplier = asset->GetSupplier();
        ASSERT_NE(supplier, nullptr);
        if (c.after) c.after(*supplier, path);
        EXPECT_EQ(asset->IsFileChangedSinceRead(false), c.changed);
        EXPECT_EQ(asset->IsFileChangedSinceRead(true), c.contentsChanged);
        EXPECT_EQ(asset->IsFileKnownAsRead(), c.proof);
        EXPECT_EQ(SaveCaption(asset, kNewCaption), c.save);
        (void)asset->Release();
    }
}

TEST_F(ChangedByOther, OwnWritesNeverCountAsAnotherProgramsChange) {
    for (bool withSidecar : {false, true}) {
        SCOPED_TRACE(withSidecar ? "with a sidecar" : "JPEG alone");
        QVTestDir dir;
        if (withSidecar) dir.Write(QStringLiteral("own.xmp"), PacketWith(kOldCaption));
        const QString path = dir.Write(QStringLiteral("own.jpg"), JpegWith(kOldCaption));
        QVAsset* asset = Loaded(path);
        ASSERT_NE(asset, nullptr);
        // As a run of saves makes it before it begins: no version of ours yet.
        asset->GetSupplier()->ReserveSaveNote();
        EXPECT_FALSE(asset->GetSupplier()->IsLastSavedByProgram());
        EXPECT_EQ(SaveCaption(asset, "First save"), kNoErr);
        EXPECT_TRUE(asset->GetSupplier()->IsLastSavedByProgram());
        EXPECT_EQ(SaveCaption(asset, "Second save"), kNoErr) << iAlerts.Joined();
        // A thumbnail written into the file is our own write as well.
        auto picture = MakeNimb<NimbPixMap>();
        ASSERT_TRUE(picture->Create32(32, 24));
        picture->GetImage().fill(Qt::darkCyan);
        const Bytes beforeThumbnail = QVTestDir::ReadBytes(path);
        EXPECT_EQ(asset->GetSupplier()->WriteThumbnail(picture.get()), kNoErr);
        EXPECT_NE(QVTestDir::ReadBytes(path), beforeThumbnail) << "the thumbnail was written";
        EXPECT_EQ(SaveCaption(asset, "Third save"), kNoErr);
        (void)asset->Release();

        QVAsset* fresh = QVAsset::GetAssetForFileCopy(NimbFile(path));
        ASSERT_NE(fresh, nullptr);
        fresh->Retain();
        EXPECT_EQ(fresh->GetAnpaInfo()->GetCaption(), "Third save");
        (void)fresh->Release();
    }
}

TEST_F(ChangedByOther, WriterHoldingItsLockKeepsTheFile) {
    const QString path = iDir.Write(QStringLiteral("locked.jpg"), JpegWith(kOldCaption));
    QVAsset* asset = Loaded(path);
    ASSERT_NE(asset, nullptr);
    const QByteArray before = AsBytes(QVTestDir::ReadBytes(path));
    const int writer = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const NimbErr locked = QVOfdLock::Acquire(writer, QVOfdLock::Kind::kExclusive);
    if (locked == kErrUnsupported) {
        ::close(writer);
        (void)asset->Release();
        GTEST_SKIP() << "the file system keeps no locks";
    }
    ASSERT_EQ(locked, kNoErr);

    // The writer has the file open for writing: the save refuses before it
    // looks at the lock. Where the system cannot tell of the writer (another
    // user's file), the lock keeps the file.
    EXPECT_EQ(SaveCaption(asset, kNewCaption), kErrFileBeingWritten);
    EXPECT_EQ(AsBytes(QVTestDir::ReadBytes(path)), before);
    QVWriterProbe::SetLeaseSeamForTest([](bool fileSystemCheck) {
        return fileSystemCheck ? std::nullopt : std::optional(EACCES);
    });
    EXPECT_EQ(SaveCaption(asset, kNewCaption), kErrFileBusy);
    QVWriterProbe::SetLeaseSeamForTest({});
    EXPECT_EQ(AsBytes(QVTestDir::ReadBytes(path)), before);
    EXPECT_EQ(iDir.Entries(), QStringList{"locked.jpg"}) << "no temporary file left";

    ::close(writer);  // the other writer is done: the save goes through
    EXPECT_EQ(asset->SaveAnpaInfo(), kNoErr);
    EXPECT_NE(AsBytes(QVTestDir::ReadBytes(path)), before);
    (void)asset->Release();
}

TEST_F(ChangedByOther, SaveRemovesOurStaleTemporaryFilesButNotALockedOne) {
    const QString path = iDir.Write(QStringLiteral("clean.jpg"), JpegWith(kOldCaption));
    iDir.Write(QStringLiteral("QVTempJPG3"), QByteArray("left by a killed save"));
    const QString running = iDir.Write(QStringLiteral("QVTempJPG4"), QByteArray("being written"));
    const int held = ::open(QFile::encodeName(running).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    if (QVOfdLock::Acquire(held, QVOfdLock::Kind::kExclusive) == kErrUnsupported) {
        ::close(held);
        GTEST_SKIP() << "the file system keeps no locks";
    }

    QVAsset* asset = Loaded(path);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(SaveCaption(asset, kNewCaption), kNoErr);
    EXPECT_EQ(iDir.Entries(), (QStringList{"QVTempJPG4", "clean.jpg"}));
    ::close(held);
    (void)asset->Release();
}

// A batch run whose saves wait for their group commit, over more pictures
// than a group holds and each group larger than 64: every picture's next
// save builds on the version its own rename left, taken from the file it
// wrote. Another program edits p000 and p127 in place after their group's
// renames and before their outcomes are told (the outcome of an extra first
// commit in each group, told first, is where it writes). The next run, with
// the same values and with new ones, treats both as changed since read: it
// refuses them and keeps that program's bytes, and it saves the others.
TEST_F(ChangedByOther, EveryPictureOfAGroupBuildsOnTheVersionItsOwnRenameLeft) {
    constexpr int kPictures = 130;
    const std::set<int> edited = {0, 127};
    // Each group: the extra commit, then this many pictures.
    const int perGroup = int(QVSaveBatch::GroupFiles()) - 1;
    if (perGroup <= 64) GTEST_SKIP() << "the process may open too few files for full groups";
    QStringList paths;
    std::vector<NimbPtr<QVHFSSupplier>> suppliers;
    for (int i = 0; i < kPictures; ++i) {
        paths << iDir.Write(QStringLiteral("p%1.jpg").arg(i, 3, 10, QLatin1Char('0')),
                            JpegWith(kOldCaption));
        suppliers.push_back(
            QVSupplierCreator::DefaultSupplierForFile(MakeNimb<NimbFile>(paths.back()).get()));
        ASSERT_TRUE(suppliers.back() && suppliers.back()->GetAnpaInfo());
    }
    const QString extra = iDir.Write(QStringLiteral("extra.bin"), QByteArray("extra"));
    const QByteArray theirs = AsBytes(JpegWith(kOtherCaption));
    // One run as the hidden editor run saves: every picture with `caption`;
    // the extra commit's outcome runs `meanwhile` on each picture of its group.
    const auto run = [&](const char* caption, const std::function<void(int)>& meanwhile) {
        std::vector<NimbErr> heard(kPictures, kErrParam);
        QVSaveBatch batch;
        for (int i = 0; i < kPictures; ++i) {
            const QVSaveBatch::GroupScope group(batch);
            if (i % perGroup == 0) {
                QVSaveBatch::CommitMayWait mayWait;
                QVSafeRewrite rewrite;
                EXPECT_EQ(rewrite.Begin(extra, "QVTempJPG"), kNoErr);
                EXPECT_EQ(rewrite.Write(QVTestDir::ReadBytes(extra)), kNoErr);
                EXPECT_EQ(rewrite.Commit(), kNoErr);
                EXPECT_TRUE(mayWait.IsHeld());
                const int end = std::min(i + perGroup, kPictures);
                mayWait.Then([&meanwhile, i, end](NimbErr, const QVFileIdentity&) {
                    for (int j = i; j < end; ++j) meanwhile(j);
                });
            }
            suppliers[size_t(i)]->GetAnpaInfo()->SetCaption(QString::fromUtf8(caption));
            QVSaveOutcome outcome = suppliers[size_t(i)]->Save();
            if (!outcome.Pending()) {
                heard[size_t(i)] = outcome.code;
                continue;
            }
            outcome.later->Then(
                [&heard, i](QVSaveOutcome& later) { heard[size_t(i)] = later.code; });
        }
        EXPECT_EQ(batch.Finish(), kNoErr);
        return heard;
    };

    std::vector<NimbErr> heard = run(kNewCaption, [&](int i) {
        if (edited.count(i)) WriteInPlace(paths[i], theirs);
    });
    std::vector<Bytes> saved;
    for (int i = 0; i < kPictures; ++i) {
        SCOPED_TRACE(paths[i].toStdString());
        EXPECT_EQ(heard[size_t(i)], kNoErr);
        const bool other = edited.count(i) != 0;
        EXPECT_EQ(suppliers[size_t(i)]->IsFileChangedSinceRead(true, nullptr), other);
        EXPECT_EQ(suppliers[size_t(i)]->IsLastSavedByProgram(), !other);
        saved.push_back(QVTestDir::ReadBytes(paths[i]));
    }
    for (const char* caption : {kNewCaption, "A third caption"}) {
        SCOPED_TRACE(caption);
        heard = run(caption, [](int) {});
        const bool same = std::string(caption) == kNewCaption;
        for (int i = 0; i < kPictures; ++i) {
            SCOPED_TRACE(paths[i].toStdString());
            const bool other = edited.count(i) != 0;
            EXPECT_EQ(heard[size_t(i)], other ? kErrFileBusy : kNoErr);
            const Bytes now = QVTestDir::ReadBytes(paths[i]);
            if (other)
                EXPECT_EQ(AsBytes(now), theirs) << "the other program's bytes";
            else
                EXPECT_EQ(now == saved[size_t(i)], same)
                    << "a save that changes nothing writes nothing";
        }
    }
    const NimbPtr<QVHFSSupplier> fresh =
        QVSupplierCreator::DefaultSupplierForFile(MakeNimb<NimbFile>(paths[1]).get());
    ASSERT_TRUE(fresh && fresh->GetAnpaInfo());
    EXPECT_EQ(fresh->GetAnpaInfo()->GetCaption(), "A third caption");
    EXPECT_EQ(iDir.Entries().filter(QStringLiteral("QVTemp")), QStringList());
}
