/*
 * Runs QVHFSSupplier against real files in a temporary folder: file facts, reading and saving
 * captions, thumbnails, saving under another name and companion text files. Captions pass through
 * a small XMP module that a test creates when it needs one; without it the supplier can neither
 * read nor write XMP. Where the order of steps matters, subclasses replace the supplier's readers
 * or writers, log each call and return scripted answers. The save and read preferences are shared
 * by the whole process, so the fixture puts them back after each test. Files are read again
 * through new objects after a save, so that no cached record can hide a failed write.
 */
#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>
#include <exempi/xmperrors.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLocale>
#include <algorithm>

#include "assets/QVHFSSupplier.h"
#include "assets/QVxmpWrapper.h"
#include "formats/QVAnpaInfo.h"
#include "formats/QVExifInfo.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbFileDialog.h"
#include "shell/QVSaveOptionsPrefs2.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVTestDir.h"
#include "tests/support/QVXmpTestTools.h"

namespace {

// The test's XMP module: the caption is dc:description.
class CaptionXmpModule : public QVxmpWrapper {
    NIMB_DECLARE_CLASS(CaptionXmpModule)
public:
    // Reports success even when the packet has no description; the caption is then whatever
    // XmpDescription gives for that.
    bool ReadAnpaFromXmp(QVAnpaInfo& record, _Xmp* xmp) override {
        record.SetCaption(QString::fromStdString(XmpDescription(xmp)));
        return true;
    }
    // Sets the default-language description and touches nothing else in the packet. Other
    // properties, such as the label that Packet adds, have to come through a save unchanged.
    void WriteAnpaToXmp(_Xmp* xmp, QVAnpaInfo& record, QVExifInfo*, QVAsset*) override {
        xmp_set_localized_text(xmp, NS_DC, "description", "", "x-default",
                               record.GetCaption().toUtf8().constData(), 0);
    }
};

// Builds a serialized packet with the given description and a Label the module knows nothing of.
// The text unmapped serves as a marker: finding it after a save proves that the old packet was
// updated and not replaced by a new one.
std::string Packet(const char* description) {
    InitXmpToolkit();
    QVXmpPtr xmp(xmp_new_empty());
    xmp_set_localized_text(xmp.get(), NS_DC, "description", "", "x-default", description, 0);
    xmp_set_property(xmp.get(), NS_XAP, "Label", "unmapped", 0);
    return SerializeXmp(xmp.get()).toStdString();
}

// Opens the file through its own NimbFile, so the answer comes from the disk and not from a
// supplier's record.
std::string ReadDescription(const QString& path) {
    NimbFile file(path);
    QVXmpPtr xmp = ReadXmpFromFile(&file, kXmpReadOnlyXmp);
    return XmpDescription(xmp.get());
}

// The result of InitWithFile is dropped on purpose, so a supplier can also be made for a path that
// does not exist, as several tests do.
NimbPtr<QVHFSSupplier> SupplierFor(const QString& path) {
    auto supplier = MakeNimb<QVHFSSupplier>();
    (void)supplier->InitWithFile(MakeNimb<NimbFile>(path));
    return supplier;
}

class HFSSupplierTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.IsValid());
        app = std::make_unique<NimbApplication>();
        InitXmpToolkit();
    }
    // The preferences are set back while the application still exists, and it is shut down before
    // it is destroyed. Suppliers local to a test body are already gone by then.
    void TearDown() override {
        // Back to the shipped defaults for the next test.
        (void)QVSaveOptionsPrefs2::SetTypeForReading(1);
        (void)QVSaveOptionsPrefs2::SetIPTCTypeForReading(1);
        (void)QVSaveOptionsPrefs2::SetTypeForSaving(0);
        (void)QVSaveOptionsPrefs2::SetIPTCTypeForSaving(1);
        app->ShutDown();
        app.reset();
    }
    // The assertion only leaves this helper: when a setter refuses the value, the failure is
    // recorded but the calling test goes on.
    void SetPref(bool (*setter)(int32_t), int32_t value) { ASSERT_TRUE(setter(value)); }
    // Writes a 64 by 48 JPEG and returns its path, replacing a file of the same name. A null
    // description means no XMP packet at all, which differs from a packet with an empty
    // description.
    QString WriteJpeg(const QString& name, const char* description) {
        QVJpegBuilder builder;
        builder.SetImage(64, 48);
        if (description) builder.AddXmp(Packet(description));
        return dir.Write(name, builder.Build());
    }

    // Declared before app, so it is destroyed after it.
    QVTestDir dir;
    std::unique_ptr<NimbApplication> app;
};

}  // namespace

// Completes NIMB_DECLARE_CLASS in the class body and names QVxmpWrapper as the base.
NIMB_DEFINE_CLASS(CaptionXmpModule, QVxmpWrapper)

TEST_F(HFSSupplierTest, FileFacts) {
    const QString path = WriteJpeg("photo.jpg", nullptr);
    auto supplier = SupplierFor(path);
    EXPECT_EQ(supplier->GetTypeCode(), FourCC("hfs "));
    EXPECT_EQ(supplier->GetName(), QStringLiteral("photo.jpg"));
    EXPECT_TRUE(supplier->Exists());
    EXPECT_FALSE(supplier->IsFolder());
    // Starts as an error, so the check for kNoErr proves that GetFileSize sets it on success too.
    NimbErr err = kErrIO;
    EXPECT_EQ(supplier->GetFileSize(err), uint64_t(QFile(path).size()));
    EXPECT_EQ(err, kNoErr);
    QVSize size;
    EXPECT_EQ(supplier->GetPixelSize(size), kNoErr);
    EXPECT_EQ(size, (QVSize{64, 48}));
    EXPECT_TRUE(supplier->IsJpegFile());
    EXPECT_FALSE(supplier->IsTiffFile());
    const QDateTime modified = QFileInfo(path).lastModified();
    EXPECT_EQ(supplier->GetModificationTime(), modified);
    EXPECT_EQ(supplier->GetModificationDateString(),
              QLocale::system().toString(modified.date(), QLocale::ShortFormat));

    // Operations that let the decoders open the file keep the supplier's own handle.
    ASSERT_EQ(supplier->OpenFile(), kNoErr);
    EXPECT_EQ(supplier->GetPixelSize(size), kNoErr);
    EXPECT_TRUE(supplier->IsFileOpen());
    EXPECT_EQ(supplier->CloseFile(), kNoErr);
    EXPECT_FALSE(supplier->IsFileOpen());

    // Sizes beyond 4 GiB (a sparse file costs no disk).
    QFile big(dir.File("big.tif"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // 5 << 30 is 5368709120, above the 32-bit limit of 4294967296. A size cut to 32 bits would
    // come out as 1073741824, which is 1 GiB.
    ASSERT_TRUE(big.resize(qint64(5) << 30));
    big.close();
    EXPECT_EQ(SupplierFor(big.fileName())->GetFileSize(err), uint64_t(5) << 30);

    auto missing = SupplierFor(dir.File("gone.jpg"));
    EXPECT_FALSE(missing->Exists());
    // A size of 0 alone could also mean an empty file; the error code is what tells that the file
    // is missing.
    EXPECT_EQ(missing->GetFileSize(err), 0u);
    EXPECT_EQ(err, kErrFileNotFound);
    EXPECT_TRUE(missing->GetCreationDateString().isEmpty());
}

// Each case reads a caption, changes it and saves, then looks at the JPEG, the sidecar and a new
// supplier. A save has to bring every existing copy of the caption up to date.
TEST_F(HFSSupplierTest, CaptionFromXmpAndSidecarKeptInStep) {
    // The module must exist before a supplier reads its record, and must stay alive through the
    // save. The test WithoutXmpModule shows what happens otherwise.
    CaptionXmpModule module;
    (void)module.Init();
    struct Case {
        const char* name;
        const char* inFile;
        const char* inSidecar;
        const char* expected;
    };
    const Case cases[] = {
        {"the file's own packet", "in file", nullptr, "in file"},
        {"a sidecar wins over the file", "in file", "in sidecar", "in sidecar"},
        {"a sidecar alone", nullptr, "in sidecar", "in sidecar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = WriteJpeg(QStringLiteral("cap.jpg"), c.inFile);
        const QString sidecar = dir.File(QStringLiteral("cap.xmp"));
        // All cases share cap.jpg and cap.xmp, so a sidecar left by the case before would win over
        // the caption in this case's file.
        QFile::remove(sidecar);
        if (c.inSidecar)
            dir.Write(QStringLiteral("cap.xmp"), QByteArray::fromStdString(Packet(c.inSidecar)));

        auto supplier = SupplierFor(path);
        QVAnpaInfo* record = supplier->GetAnpaInfo();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->GetCaption(), QString::fromLatin1(c.expected));
        EXPECT_EQ(supplier->IsSidecarRead(), c.inSidecar != nullptr);

        // The record belongs to the supplier, so a change made through this pointer is what
        // SaveAnpaInfo writes.
        record->SetCaption(QStringLiteral("changed"));
        EXPECT_EQ(supplier->SaveAnpaInfo(), kNoErr);
        EXPECT_EQ(ReadDescription(path), "changed");
        if (c.inSidecar) {
            NimbFile sidecarFile(sidecar);
            QVXmpPtr xmp = ParseXmpStream(QVTestDir::ReadBytes(sidecar));
            EXPECT_EQ(XmpDescription(xmp.get()), "changed");
        } else {
            EXPECT_FALSE(QFile::exists(sidecar));  // never created
        }
        // Properties the module does not map survive the update.
        NimbFile file(path);
        QVXmpPtr saved = ReadXmpFromFile(&file, kXmpReadOnlyXmp);
        // In the case of a sidecar alone the JPEG had no packet, so the marker in it can only have
        // come from the sidecar's packet.
        EXPECT_NE(SerializeXmp(saved.get()).indexOf("unmapped"), -1);

        // A new supplier has no record yet and must read the caption from disk.
        auto fresh = SupplierFor(path);
        EXPECT_EQ(fresh->GetAnpaInfo()->GetCaption(), QStringLiteral("changed"));
    }
}

// No CaptionXmpModule is created here, so XMP can neither be read nor written. Reading then gives
// an empty caption, and saving must refuse rather than lose the text.
TEST_F(HFSSupplierTest, WithoutXmpModule) {
    QVAlertRecorder alerts(NimbAlert::kAnswerOK);
    const QString png = dir.File("plain.png");
    QImage(8, 8, QImage::Format_RGB32).save(png);
    const QString jpeg = WriteJpeg("with-xmp.jpg", "kept");
    // The bytes before any save; each refused save below must leave the file exactly like this.
    const std::vector<uint8_t> before = QVTestDir::ReadBytes(jpeg);

    auto first = SupplierFor(jpeg);
    auto second = SupplierFor(png);
    // Captures the recorder by reference, so each call counts the notes shown up to that moment.
    const auto countNotes = [&alerts] {
        return std::count_if(alerts.Texts().begin(), alerts.Texts().end(), [](const QString& t) {
            return t.contains(QLatin1String("xmp Module is required to read"));
        });
    };
    // A file without XMP data has nothing for the module to read: no note.
    (void)second->GetAnpaInfo();
    EXPECT_EQ(countNotes(), 0);
    // The file does hold the caption "kept", but without the module it does not reach the record.
    EXPECT_TRUE(first->GetAnpaInfo()->GetCaption().isEmpty());
    // The note that XMP needs the module comes once per run, not per file.
    EXPECT_LE(countNotes(), 1);

    // Gives the saves below a changed caption to write. The same supplier goes through all three
    // types, since each refusal leaves it usable.
    first->GetAnpaInfo()->SetCaption(QStringLiteral("new"));
    struct Case {
        int32_t saveType;
        NimbErr expected;
    };
    // Types that keep the caption only in XMP are refused, and so is type 0:
    // the generic supplier writes no IPTC, so the caption would go nowhere.
    for (const Case& c :
         {Case{1, kErrUnsupported}, Case{2, kErrUnsupported}, Case{0, kErrUnsupported}}) {
        SCOPED_TRACE(c.saveType);
        SetPref(&QVSaveOptionsPrefs2::SetTypeForSaving, c.saveType);
        // Drops what earlier steps showed, so the check for an empty list covers this save alone.
        alerts.Clear();
        const QVSaveOutcome outcome = first->Save();
        EXPECT_EQ(outcome.code, c.expected);
        // The supplier shows nothing; the command shows its reason.
        EXPECT_TRUE(alerts.Texts().empty());
        EXPECT_TRUE(outcome.reason.contains("xmp Module is required to write"))
            << outcome.reason.toStdString();
        EXPECT_EQ(QVTestDir::ReadBytes(jpeg), before);
    }
}

namespace {

// Scripted toolkit answers, to follow the retries of a save.
class ScriptedSupplier : public QVHFSSupplier {
public:
    // Used up from front to back, one per XMP write. When the list is empty every further write
    // succeeds, so a case only lists its answers up to the last failure.
    std::vector<NimbErr> answers;
    std::vector<std::string> calls;
    // Logs the call before it answers, so failed attempts appear in the order too, with the save
    // type as a suffix, such as xmp0 or xmp1. Nothing is written to the file.
    NimbErr PutXmpIntoFile(int32_t saveType, int32_t) override {
        calls.push_back("xmp" + std::to_string(saveType));
        if (answers.empty()) return kNoErr;
        const NimbErr answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
    // The scripted write leaves the file alone, so a real look at it could not find the new
    // packet. The answer is fixed to let the save go on to its next step.
    bool XmpReachedFile(const QVFileIdentity&) override { return true; }
    // Logs only calls that carry IPTC data; the other streams pass without a trace.
    NimbErr WriteMetaStreams(const Bytes* iim, const Bytes*, const Bytes*, const Bytes*,
                             QVExifInfo*) override {
        if (iim) calls.push_back("iptc");
        return kNoErr;
    }
    NimbErr WriteExifInfo() override {
        calls.push_back("exif");
        return kNoErr;
    }
    NimbErr DeleteIptc() override {
        calls.push_back("delete");
        return kNoErr;
    }
    // Makes sure there is an Exif record and marks it as changed, which decides whether a 206 is
    // answered by writing Exif or by packet scanning.
    void MarkExifModified() { EnsureExifInfo().SetModified(true); }
};

}  // namespace

// Each case scripts the toolkit's answers and compares the full list of calls. With 120 twice, the
// first xmp0 fails, iptc is written, the second xmp0 fails as well, and xmp1 finds no answer left
// and succeeds.
TEST_F(HFSSupplierTest, SaveRetriesOnToolkitErrors) {
    CaptionXmpModule module;
    (void)module.Init();
    const QString path = WriteJpeg("retry.jpg", "old");
    SetPref(&QVSaveOptionsPrefs2::SetIPTCTypeForSaving, 0);  // no IPTC write before the XMP one
    struct Case {
        const char* name;
        std::vector<NimbErr> answers;
        bool exifModified;
        std::vector<std::string> calls;
        NimbErr result;
        // Last and with a default, so only the cases about deleting IPTC need to name a type.
        int32_t saveType = 0;
    };
    // Where a case scripts two errors but expects a single XMP call, the second error is never
    // used. It is there so that an unwanted retry would fail as well and show in the list of
    // calls.
    const Case cases[] = {
        {"120 writes IPTC and retries", {ToNimbErr(120)}, false, {"xmp0", "iptc", "xmp0"}, kNoErr},
        {"206 writes modified Exif and retries",
         {ToNimbErr(206)},
         true,
         {"xmp0", "exif", "xmp0"},
         kNoErr},
        {"206 without Exif changes goes to packet scanning",
         {ToNimbErr(206)},
         false,
         {"xmp0", "xmp1"},
         kNoErr},
        // A failed write is the answer: only a format error is worth packet scanning.
        {"a failed write is reported at once", {kErrIO, kErrIO}, false, {"xmp0"}, kErrIO},
        {"a format error goes to packet scanning",
         {ToNimbErr(XMPErr_BadJPEG), kErrIO},
         false,
         {"xmp0", "xmp1"},
         kErrIO},
        {"120 twice, then packet scanning",
         {ToNimbErr(120), ToNimbErr(120)},
         false,
         {"xmp0", "iptc", "xmp0", "xmp1"},
         kNoErr},
        {"IPTC is deleted once the caption is in XMP", {}, false, {"xmp2", "delete"}, kNoErr, 2},
        {"IPTC stays when the XMP write failed", {kErrIO, kErrIO}, false, {"xmp2"}, kErrIO, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSupplier supplier;
        (void)supplier.InitWithFile(MakeNimb<NimbFile>(path));
        supplier.answers = c.answers;
        SetPref(&QVSaveOptionsPrefs2::SetTypeForSaving, c.saveType);
        // The case's name serves as the caption because it differs from the "old" in the file. An
        // unchanged caption would make no call at all, as the end of the test shows.
        supplier.GetAnpaInfo()->SetCaption(QString::fromLatin1(c.name));
        if (c.exifModified) supplier.MarkExifModified();
        // Drops anything logged while the record was read and prepared, so that only the save is
        // compared.
        supplier.calls.clear();
        EXPECT_EQ(supplier.SaveAnpaInfo(), c.result);
        EXPECT_EQ(supplier.calls, c.calls);
        // This supplier lives on the stack and not in a NimbPtr, so its members are freed by hand
        // before it goes out of scope.
        supplier.FreeMembersOnce();
    }
    // An unchanged packet is never handed to the toolkit.
    SetPref(&QVSaveOptionsPrefs2::SetTypeForSaving, 0);
    ScriptedSupplier unchanged;
    (void)unchanged.InitWithFile(MakeNimb<NimbFile>(path));
    // The file still says "old", because the scripted suppliers above never wrote to it. Setting
    // the same text again therefore leaves the packet as it was.
    unchanged.GetAnpaInfo()->SetCaption(QStringLiteral("old"));
    unchanged.calls.clear();
    EXPECT_EQ(unchanged.SaveAnpaInfo(), kNoErr);
    EXPECT_TRUE(unchanged.calls.empty());
    unchanged.FreeMembersOnce();
}

namespace {

class ReadOrderSupplier : public QVHFSSupplier {
public:
    std::string log;
    bool iptcFinds = false, xmpFinds = false, mergedFinds = false;
    bool ReadAnpaFromIptc() override {
        log += "I";
        return iptcFinds;
    }
    bool GetAnpaInfoWithXmp() override {
        log += "X";
        return xmpFinds;
    }
    bool GetAnpaInfoWithMergedXmp() override {
        log += "M";
        return mergedFinds;
    }
};

}  // namespace

TEST_F(HFSSupplierTest, ReadingOrderFollowsThePreferences) {
    struct Case {
        int32_t type, iptcType;
        bool iptcFinds, xmpFinds, mergedFinds;
        const char* order;
    };
    const Case cases[] = {
        {1, 1, true, true, true, "IX"},  // the defaults: both, XMP last
        {2, 1, false, false, false, "IMX"}, {2, 1, true, false, false, "I"},
        {0, 1, false, false, false, "XMI"}, {0, 1, false, false, true, "XM"},
        {1, 0, false, false, false, "MIX"}, {1, 0, false, false, true, "M"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        SetPref(&QVSaveOptionsPrefs2::SetTypeForReading, c.type);
        SetPref(&QVSaveOptionsPrefs2::SetIPTCTypeForReading, c.iptcType);
        // No any.jpg is ever written: the three readers are replaced, so the path only has to
        // exist as a name. The preferences must be set before GetAnpaInfo, which follows them.
        ReadOrderSupplier supplier;
        (void)supplier.InitWithFile(MakeNimb<NimbFile>(dir.File("any.jpg")));
        supplier.iptcFinds = c.iptcFinds;
        supplier.xmpFinds = c.xmpFinds;
        supplier.mergedFinds = c.mergedFinds;
        EXPECT_NE(supplier.GetAnpaInfo(), nullptr);  // a record even when nothing was read
        EXPECT_EQ(supplier.log, c.order);
        supplier.FreeMembersOnce();
    }
}

// Builds one thumbnail resource from a 40 by 30 picture, damages copies of it in different ways,
// and checks which of them still give a picture.
TEST_F(HFSSupplierTest, ThumbnailResources) {
    auto supplier = SupplierFor(dir.File("x.jpg"));
    QImage image(40, 30, QImage::Format_ARGB32);
    image.fill(Qt::red);
    NimbPixMap picture(image);
    auto resource = supplier->CreateIrbThumbnailStream(&picture);
    ASSERT_TRUE(resource);

    // Returns a copy with the width in bytes 4 to 7 and the height in bytes 8 to 11, high byte
    // first. 100000 is 0x000186A0, so it is stored as 00 01 86 A0.
    auto withSize = [&](uint32_t width, uint32_t height) {
        std::vector<uint8_t> bytes = *resource;
        for (int i = 0; i < 4; ++i) {
            bytes[size_t(4 + i)] = uint8_t(width >> (24 - 8 * i));
            bytes[size_t(8 + i)] = uint8_t(height >> (24 - 8 * i));
        }
        return bytes;
    };
    std::vector<uint8_t> notJpeg = *resource;
    // Overwrites the first byte behind the head, where the JPEG data starts, so its start marker
    // is gone while the head stays valid.
    notJpeg[QVHFSSupplier::kIrbThumbnailHeadBytes] = 0;
    // 27 bytes, one short of a complete head.
    const std::vector<uint8_t> shortHead(resource->begin(), resource->begin() + 27);
    // Keeps the head and just the first bytes of the JPEG, so the data starts correctly but ends
    // before the picture does.
    std::vector<uint8_t> truncatedJpeg(resource->begin(), resource->begin() + 60);

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool picture;
    };
    const Case cases[] = {
        {"round trip", *resource, true},
        // The picture's size is the JPEG's own, whatever the head claims.
        {"head claims a huge picture", withSize(100000, 100000), true},
        {"head shorter than 28 bytes", shortHead, false},
        {"data that is not JPEG", notJpeg, false},
        {"JPEG cut short", truncatedJpeg, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NimbPtr<NimbPixMap> thumbnail = supplier->ThumbnailFromIrbStream(c.bytes, QVSize{});
        EXPECT_EQ(thumbnail != nullptr, c.picture);
        if (thumbnail) {
            // The original 40 by 30 is expected in the case with the false head as well, which
            // shows that the claimed 100000 is not used as a size.
            EXPECT_EQ(QSize(thumbnail->GetWidth(), thumbnail->GetHeight()), QSize(40, 30));
        }
    }
    NimbPixMap untouched(image);
    const uint8_t text[] = {'a', 'b', 'c'};
    // Three letters are no JPEG; the failure must be reported and the picture passed in must keep
    // its old contents.
    EXPECT_EQ(supplier->DecodeJpegToPicture(text, untouched), kErrNotJPEG);
    EXPECT_EQ(untouched.GetImage(), image);
}

TEST_F(HFSSupplierTest, FolderAndTextFilesGetNoPicturesFromTheDecoder) {
    QDir(dir.Path()).mkdir(QStringLiteral("sub"));
    auto folder = SupplierFor(dir.File("sub"));
    NimbErr err = kErrIO;
    EXPECT_EQ(folder->GetFileSize(err), 0u);
    QVSize size{32, 32};
    // A folder has no embedded picture, yet both calls must return something for it, unlike the
    // text file below, which gets no thumbnail.
    EXPECT_TRUE(folder->GetEmbeddedThumbnailOfSize(size));  // the folder icon
    EXPECT_TRUE(folder->GetPreviewOfSize(size));
    dir.Write(QStringLiteral("notes.txt"), QByteArray("text"));
    EXPECT_EQ(SupplierFor(dir.File("notes.txt"))->CreateThumbnail(size), nullptr);
    WriteJpeg(QStringLiteral("pic.jpg"), nullptr);
    // The counterpart to the text file: the same call on a real JPEG must give a picture.
    EXPECT_TRUE(SupplierFor(dir.File("pic.jpg"))->CreateThumbnail(size));
}

// After a successful save the supplier belongs to the target; after a failed one it stays with the
// original. The original's bytes must be the same in both cases.
TEST_F(HFSSupplierTest, SaveAsCopiesAndMovesToTheTarget) {
    CaptionXmpModule module;
    (void)module.Init();
    const QString original = WriteJpeg("orig.jpg", "first");
    const std::vector<uint8_t> originalBytes = QVTestDir::ReadBytes(original);
    QVAlertRecorder alerts(NimbAlert::kAnswerOK);
    struct Case {
        const char* name;
        QString target;
        bool targetExists;
        bool succeeds;
    };
    const Case cases[] = {
        {"a new name", dir.File("copy.jpg"), false, true},
        {"an existing file is replaced", dir.File("old.jpg"), true, true},
        {"a folder that does not exist", dir.File("missing/copy.jpg"), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts an older picture with another caption at the target, so the check for "saved as"
        // proves it was replaced.
        if (c.targetExists) WriteJpeg(QFileInfo(c.target).fileName(), "stale");
        const std::vector<uint8_t> targetBefore = QVTestDir::ReadBytes(c.target);
        // A new supplier for each case, because a successful SaveAs moves it to the target and the
        // next case must start from the original again.
        auto supplier = SupplierFor(original);
        supplier->GetAnpaInfo()->SetCaption(QStringLiteral("saved as"));
        alerts.Clear();
        // The command asked for the target; the supplier copies and saves.
        const QVSaveOutcome outcome = supplier->SaveAs(MakeNimb<NimbFile>(c.target));
        EXPECT_EQ(outcome.Saved(), c.succeeds);
        EXPECT_EQ(QVTestDir::ReadBytes(original), originalBytes);  // the original is never touched
        if (c.succeeds) {
            EXPECT_EQ(supplier->GetFile()->GetPath(), c.target);
            EXPECT_EQ(ReadDescription(c.target), "saved as");
        } else {
            EXPECT_EQ(supplier->GetFile()->GetPath(), original);
            // The folder is missing, so both reads look at a file that is not there; a failed copy
            // must not create one.
            EXPECT_EQ(QVTestDir::ReadBytes(c.target), targetBefore);
            // The reason is the command's to show; the supplier shows nothing.
            EXPECT_TRUE(alerts.Texts().empty());
            EXPECT_TRUE(outcome.reason.contains("could not be copied"))
                << outcome.reason.toStdString();
        }
    }
}

// The target is the original under another name, so copying would mean writing a file onto itself.
// The supplier must notice this, save in place and keep its old path.
TEST_F(HFSSupplierTest, SaveAsOntoAnotherNameOfTheSameFileSavesTheFileItself) {
    CaptionXmpModule module;
    (void)module.Init();
    QVAlertRecorder alerts(NimbAlert::kAnswerOK);
    // The path sub/../same.jpg can only be resolved when the folder sub exists.
    ASSERT_TRUE(QDir(dir.Path()).mkpath(QStringLiteral("sub")));
    struct Case {
        const char* name;
        const char* target;
        // Creates the second name and reports success. The lambdas below capture nothing, which is
        // what lets them convert to this plain function pointer.
        bool (*make)(const QString& original, const QString& target);
        // A save replaces the file through a rename, which leaves a hard
        // link's other name with the old content, as every save does.
        bool linkKeepsOldContent;
    };
    const Case cases[] = {
        {"a hard link", "linked.jpg",
         [](const QString& original, const QString& target) {
             return ::link(QFile::encodeName(original).constData(),
                           QFile::encodeName(target).constData()) == 0;
         },
         true},
        {"a symbolic link", "symbolic.jpg",
         [](const QString& original, const QString& target) {
             return QFile::link(original, target);
         },
         false},
        {"a path through another folder", "sub/../same.jpg",
         [](const QString&, const QString&) { return true; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString original = WriteJpeg("same.jpg", "first");
        // Joined by hand so that the ".." stays in the path as written.
        const QString target = dir.Path() + QLatin1Char('/') + QLatin1String(c.target);
        ASSERT_TRUE(c.make(original, target));
        const std::vector<uint8_t> before = QVTestDir::ReadBytes(original);
        auto supplier = SupplierFor(original);
        supplier->GetAnpaInfo()->SetCaption(QStringLiteral("saved as"));
        const QVSaveOutcome outcome = supplier->SaveAs(MakeNimb<NimbFile>(target));
        EXPECT_TRUE(outcome.Saved()) << outcome.code;
        EXPECT_EQ(supplier->GetFile()->GetPath(), original) << "still the same file";
        EXPECT_EQ(ReadDescription(original), "saved as") << "the edits are saved, not dropped";
        // The hard link still names the old file, so it must match the bytes from before the save.
        // The symbolic link and the path through sub both lead to the new file and must match the
        // original as it is now.
        EXPECT_EQ(QVTestDir::ReadBytes(target),
                  c.linkKeepsOldContent ? before : QVTestDir::ReadBytes(original))
            << "no copy was made under the other name";
        // Clears both names so the next case starts afresh. For the path through sub the first
        // call already removes the original, and the second then finds nothing, which does no
        // harm.
        QFile::remove(target);
        QFile::remove(original);
    }
}

// Puts the same IIM data next to a .JBH file and a .jpg file: the companion counts for the first
// and is ignored for the second.
TEST_F(HFSSupplierTest, CompanionTextOfJbhFiles) {
    auto record = MakeNimb<QVAnpaInfo>();
    (void)record->Init();
    record->SetCaption(QStringLiteral("from the companion"));
    std::vector<uint8_t> iim;
    (void)record->WriteIIM(iim);
    // The contents do not matter here; the file's name alone decides whether a companion is looked
    // for.
    dir.Write(QStringLiteral("photo.JBH"), QByteArray("x"));
    dir.Write(QStringLiteral("photo.txt"), iim);
    dir.Write(QStringLiteral("other.jpg"), QByteArray("x"));
    dir.Write(QStringLiteral("other.txt"), iim);
    EXPECT_TRUE(SupplierFor(dir.File("photo.JBH"))->HasCompanionCaption());
    EXPECT_FALSE(SupplierFor(dir.File("other.jpg"))->HasCompanionCaption());

    // An oversized companion is refused, not read.
    QFile big(dir.File("photo.txt"));
    ASSERT_TRUE(big.open(QIODevice::ReadWrite));
    // One byte over the limit, the smallest size that must be refused. Resizing keeps the valid
    // IIM data at the start, so only the length can be the reason.
    ASSERT_TRUE(big.resize(QVHFSSupplier::kMaxCompanionBytes + 1));
    big.close();
    std::unique_ptr<QVAssetSupplier::Bytes> stream;
    EXPECT_EQ(SupplierFor(dir.File("photo.JBH"))->OpenCompanionTextFile(stream), kErrTooLarge);
    // A refusal must leave the caller's pointer empty, so no partly read data can be taken for a
    // caption.
    EXPECT_EQ(stream, nullptr);
}
