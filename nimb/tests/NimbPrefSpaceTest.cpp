/*
 * Tests the preference store: typed values kept in memory, saved to one file and read back, with
 * the failures a real disk brings. Faults are injected by file layers that a scope object puts in
 * place of the normal one, so Load and Save meet a full disk, a refused open or a taken lock at a
 * chosen point. The tests then compare the file's bytes, the folder's entries and the codes
 * returned. Several tests open more than one store on the same path, because Save merges its own
 * changes over what the file holds by then.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "nimb/NimbApplication.h"
#include "nimb/NimbPrefSpace.h"
#include "nimb/NimbWholeFile.h"
#include "tests/support/QVFailingFileLayer.h"
#include "tests/support/QVTestDir.h"

namespace {
void FillEveryKind(NimbPrefSpace& store) {
    store.SetBool("flag", true);
    store.SetInt("count", -123456);
    store.SetFloat("split", 0.375f);
    // Six bytes with the zero included, so the length is given; without it the text would end
    // after the fourth byte.
    store.SetString("name8", NimbString("Caf\xE9\0x", 6));  // embedded zero kept
    store.SetWString("title", QString::fromUtf8("Grüße “€”"));
    store.SetBytes("blob", QByteArray("\x00\xFF\x10", 3));
}
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A store loaded from `path` whose next save writes a file well over one
// write buffer (16 KiB, where a buffered writer used to lose its last part).
void ChangeLarge(NimbPrefSpace& store, const QString& path) {
    // Load comes before the changes, as they have to be changes against the file. The 23000 bytes
    // alone exceed 16384, and the removal of "old" makes the change cover a deleted key as well.
    store.SetPath(path);
    ASSERT_EQ(store.Load(), kNoErr);
    store.SetBytes("recentFolders", QByteArray(23000, 'r'));
    store.SetInt("QVGallery_Columns", 7);
    store.Remove("old");
}
// Tells when a save first finds the file's lock taken.
class RefusalSignal : public NimbFileLayer {
public:
    // Passes the lock request on and only watches the answer. A taken lock is reported as EAGAIN
    // or EACCES, depending on the system. errno is kept and put back because the mutex and the
    // notification may change it before the caller reads it.
    int LockControl(int fd, int command, struct flock* lock) override {
        const int result = NimbFileLayer::LockControl(fd, command, lock);
        const int error = errno;
        if (result != 0 && (error == EAGAIN || error == EACCES)) {
            {
                std::lock_guard<std::mutex> guard(iMutex);
                iRefused = true;
            }
            iChanged.notify_all();
        }
        errno = error;
        return result;
    }
    // Until the save found the lock taken, or ended without ever waiting.
    void WaitForRefusal() {
        std::unique_lock<std::mutex> guard(iMutex);
        // The condition is checked under the mutex before waiting, so a refusal that came earlier
        // is not missed; iDone keeps the test from hanging when the save never met the lock.
        iChanged.wait(guard, [this] { return iRefused || iDone; });
    }
    void NoteDone() {
        {
            std::lock_guard<std::mutex> guard(iMutex);
            iDone = true;
        }
        iChanged.notify_all();
    }

private:
    std::mutex iMutex;
    std::condition_variable iChanged;
    bool iRefused = false;
    bool iDone = false;
};
}  // namespace

TEST(NimbPrefSpace, EveryKindSurvivesSaveAndReload) {
    QVTestDir dir;
    NimbPrefSpace store;
    store.SetPath(dir.File("Quorvel/PrefFile.prf"));  // the folder is made on save
    FillEveryKind(store);
    ASSERT_EQ(store.Save(), kNoErr);
    EXPECT_FALSE(store.IsDirty());

    NimbPrefSpace reloaded;
    reloaded.SetPath(store.GetPath());
    ASSERT_EQ(reloaded.Load(), kNoErr);
    EXPECT_TRUE(reloaded.GetBool("flag"));
    EXPECT_EQ(reloaded.GetInt("count"), -123456);
    EXPECT_FLOAT_EQ(reloaded.GetFloat("split"), 0.375f);
    EXPECT_EQ(reloaded.GetString("name8"), NimbString("Caf\xE9\0x", 6));
    EXPECT_EQ(reloaded.GetWString("title"), QString::fromUtf8("Grüße “€”"));
    EXPECT_EQ(reloaded.GetBytes("blob"), QByteArray("\x00\xFF\x10", 3));
    EXPECT_EQ(reloaded.GetKeys().size(), 6u);
}

TEST(NimbPrefSpace, AbsentOrOtherKindGivesTheDefault) {
    NimbPrefSpace store;
    store.SetWString("title", QStringLiteral("x"));
    store.SetInt("legacySwitch", 1);
    EXPECT_FALSE(store.HasKey("missing"));
    EXPECT_EQ(store.GetInt("missing", 7), 7);
    EXPECT_TRUE(store.GetBool("missing", true));
    EXPECT_EQ(store.GetWString("missing", QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(store.GetInt("title", 5), 5);             // a text is no number
    EXPECT_EQ(store.GetString("title", "d"), "d");      // nor 8-bit text
    EXPECT_TRUE(store.GetBool("legacySwitch", false));  // integers read as switches
    EXPECT_TRUE(store.Remove("title"));
    EXPECT_FALSE(store.Remove("title"));
    EXPECT_FALSE(store.HasKey("title"));
}

TEST(NimbPrefSpace, DamagedFileLoadsEmpty) {
    QVTestDir dir;
    NimbPrefSpace good;
    good.SetPath(dir.File("good.prf"));
    FillEveryKind(good);
    ASSERT_EQ(good.Save(), kNoErr);
    QFile file(good.GetPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();

    QByteArray hugeCount = bytes;
    // Four bytes of FF make the count 4294967295, far more entries than the file has bytes for.
    hugeCount[8] = hugeCount[9] = hugeCount[10] = hugeCount[11] = char(0xFF);
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"empty", {}},
        {"garbage", "this is no preference file"},
        {"cut in the header", bytes.left(6)},
        {"cut in an entry", bytes.left(bytes.size() / 2)},
        {"cut before the end mark", bytes.left(bytes.size() - 1)},
        {"trailing bytes", bytes + "x"},
        {"huge entry count", hugeCount},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.Write("damaged.prf", c.bytes);
        NimbPrefSpace store;
        store.SetPath(path);
        // Set before loading so that the empty key list shows that a failed load clears the store.
        store.SetBool("before", true);
        EXPECT_EQ(store.Load(), kErrCorrupt);
        EXPECT_TRUE(store.GetKeys().empty());
    }
    NimbPrefSpace missing;
    // An absent file is no error: it is the state before the first save.
    missing.SetPath(dir.File("absent.prf"));
    EXPECT_EQ(missing.Load(), kNoErr);
}

TEST(NimbPrefSpace, ApplicationKeepsItInTheConfigFolder) {
    QVTestDir dir;  // points XDG_CONFIG_HOME into the test folder
    {
        NimbApplication app;
        EXPECT_EQ(app.GetDataFolder(), dir.File(".config/Quorvel"));
        NimbPrefSpace* store = app.GetPrefSpace();
        ASSERT_NE(store, nullptr);
        EXPECT_EQ(store->GetPath(), dir.File(".config/Quorvel/PrefFile.prf"));
        store->SetInt("QVGallery_Columns", 4);
        // The shutdown has to leave the value on disk, since the second application starts with a
        // store of its own.
        app.ShutDown();
    }
    NimbApplication again;
    EXPECT_EQ(again.GetPrefSpace()->GetInt("QVGallery_Columns"), 4);
}

TEST(NimbPrefSpace, ADamagedFileIsKeptBeforeTheDefaultsReplaceIt) {
    QVTestDir dir;
    const QString path = dir.File("PrefFile.prf");
    const QByteArray versions[] = {"first damaged file", "second damaged file"};
    const QString kept[] = {path + ".damaged", path + ".damaged.1"};
    // The first pass moves the damaged file to ".damaged"; the second finds that name taken and
    // uses ".damaged.1", so neither damaged version is lost.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        dir.Write("PrefFile.prf", versions[i]);
        NimbPrefSpace store;
        store.SetPath(path);
        EXPECT_EQ(store.Load(), kErrCorrupt);
        EXPECT_EQ(store.GetDamagedPath(), kept[i]);
        store.SetBool("default", true);
        ASSERT_EQ(store.Save(), kNoErr);
    }
    for (int i = 0; i < 2; ++i) {
        QFile file(kept[i]);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), versions[i]);
    }
    NimbPrefSpace reread;
    reread.SetPath(path);
    EXPECT_EQ(reread.Load(), kNoErr);
    EXPECT_TRUE(reread.GetBool("default"));
    EXPECT_TRUE(reread.GetDamagedPath().isEmpty());
}

TEST(NimbPrefSpace, AFailedSaveIsReportedAndLeavesTheOldFileAsItWas) {
    QVTestDir dir;
    const QString path = dir.File("PrefFile.prf");
    {
        NimbPrefSpace old;
        old.SetPath(path);
        FillEveryKind(old);
        old.SetBool("old", true);
        ASSERT_EQ(old.Save(), kNoErr);
    }
    const QByteArray before = ReadAll(path);
    // The size the changed store writes, from a save of the same change elsewhere.
    const QString probe = dir.File("probe/PrefFile.prf");
    // The same starting file in another folder, so the size can be measured without touching the
    // file under test.
    dir.Write("probe/PrefFile.prf", before);
    NimbPrefSpace measured;
    ChangeLarge(measured, probe);
    ASSERT_EQ(measured.Save(), kNoErr);
    const int64_t total = QFileInfo(probe).size();
    // Every limit below must fall inside the file; otherwise the save with a limit of 16385 bytes
    // would have room for the whole file and succeed.
    ASSERT_GT(total, 16385);

    struct Case {
        const char* what;
        std::function<void(QVFailingFileLayer&)> fail;
    };
    const Case cases[] = {
        {"disk full at byte 0", [](QVFailingFileLayer& l) { l.iFailAfterBytes = 0; }},
        {"disk full after one buffer", [](QVFailingFileLayer& l) { l.iFailAfterBytes = 16384; }},
        {"disk full one byte later", [](QVFailingFileLayer& l) { l.iFailAfterBytes = 16385; }},
        {"disk full at the last byte",
         [total](QVFailingFileLayer& l) { l.iFailAfterBytes = total - 1; }},
        {"flush fails", [](QVFailingFileLayer& l) { l.iFailSync = true; }},
        {"rename fails", [](QVFailingFileLayer& l) { l.iFailRename = true; }},
    };
    // Both ways of making the temporary file are tried: without a name, and with one when the
    // layer refuses that.
    for (const bool unnamed : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (unnamed ? ", unnamed temporary" : ", named"));
            NimbPrefSpace store;
            ChangeLarge(store, path);
            QVFailingFileLayer failing;
            failing.iRefuseTmpFile = !unnamed;
            // Short transfers: the whole file takes many writes.
            failing.iMaxTransfer = 4096;
            c.fail(failing);
            {
                NimbFileLayerScope scope(&failing);
                EXPECT_NE(store.Save(), kNoErr);
            }
            EXPECT_EQ(ReadAll(path), before);
            EXPECT_EQ(dir.Entries(), (QStringList{"PrefFile.prf", "probe"})) << "no leftover";
            EXPECT_TRUE(store.IsDirty()) << "the changes wait for the next save";
        }
    }
    // The next save without a fault writes them.
    NimbPrefSpace store;
    ChangeLarge(store, path);
    ASSERT_EQ(store.Save(), kNoErr);
    EXPECT_EQ(ReadAll(path), ReadAll(probe));
}

TEST(NimbPrefSpace, TwoStoresOnOneFileKeepEachOthersKeys) {
    QVTestDir dir;
    const QString path = dir.File("PrefFile.prf");
    {
        NimbPrefSpace start;
        start.SetPath(path);
        start.SetInt("shared", 1);
        start.SetInt("changedByA", 1);
        start.SetBool("removedByB", true);
        ASSERT_EQ(start.Save(), kNoErr);
    }
    // Both stores read the same starting file, so b knows nothing of a's changes when it saves
    // second. It has to apply only its own two changes, "onlyB" added and "removedByB" removed, to
    // what a wrote; "changedByA" therefore ends as 2, although b held 1.
    NimbPrefSpace a, b;
    a.SetPath(path);
    b.SetPath(path);
    ASSERT_EQ(a.Load(), kNoErr);
    ASSERT_EQ(b.Load(), kNoErr);
    a.SetInt("onlyA", 10);
    a.SetInt("changedByA", 2);
    b.SetInt("onlyB", 20);
    b.Remove("removedByB");
    // Writing back what was read is no change: it must not undo A's.
    b.SetInt("changedByA", 1);
    b.SetInt("shared", 1);
    ASSERT_EQ(a.Save(), kNoErr);
    ASSERT_EQ(b.Save(), kNoErr);
    // B now holds what the file holds.
    EXPECT_EQ(b.GetInt("onlyA"), 10);

    NimbPrefSpace reread;
    reread.SetPath(path);
    ASSERT_EQ(reread.Load(), kNoErr);
    EXPECT_EQ(reread.GetInt("onlyA"), 10);
    EXPECT_EQ(reread.GetInt("onlyB"), 20);
    EXPECT_EQ(reread.GetInt("changedByA"), 2);
    EXPECT_EQ(reread.GetInt("shared"), 1);
    EXPECT_FALSE(reread.HasKey("removedByB"));

    // A save with nothing changed writes nothing: the file stays the same file.
    struct stat before {
    }, after{};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
    // The value is the one the file has, so the store stays unchanged. A rewritten file would be a
    // new one under the old name and so have another inode number, which the last check would
    // notice.
    reread.SetInt("shared", 1);
    EXPECT_FALSE(reread.IsDirty());
    ASSERT_EQ(reread.Save(), kNoErr);
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
}

namespace {
// Refuses to open the preference file, as a file without read permission does.
class DeniedOpenLayer : public QVFailingFileLayer {
public:
    int Open(const char* path, int flags, mode_t mode) override {
        // Matched by the end of the path, so other files opened under this layer go on to the base
        // class.
        if (QByteArray(path).endsWith("PrefFile.prf")) {
            errno = EACCES;
            return -1;
        }
        return QVFailingFileLayer::Open(path, flags, mode);
    }
};
}  // namespace

TEST(NimbPrefSpace, AFileThatCannotBeReadStaysAsItIsAndIsNotWrittenOver) {
    struct Case {
        const char* what;
        std::function<std::unique_ptr<QVFailingFileLayer>()> layer;
        NimbErr expected;
    };
    const Case cases[] = {
        {"permission denied", [] { return std::make_unique<DeniedOpenLayer>(); }, kErrPermission},
        {"read error",
         [] {
             auto layer = std::make_unique<QVFailingFileLayer>();
             layer->iFailReadAfterBytes = 0;
             return layer;
         },
         kErrIO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QVTestDir dir;
        const QString path = dir.File("PrefFile.prf");
        {
            NimbPrefSpace old;
            old.SetPath(path);
            old.SetInt("QVGallery_Columns", 7);
            ASSERT_EQ(old.Save(), kNoErr);
        }
        const QByteArray before = ReadAll(path);
        NimbPrefSpace store;
        store.SetPath(path);
        {
            // The layer is declared before the scope, so it is destroyed after it and is still
            // alive while in use.
            const std::unique_ptr<QVFailingFileLayer> layer = c.layer();
            QVFileLayerScope scope(layer.get());
            EXPECT_EQ(store.Load(), c.expected);
        }
        // A file that could not be read is not known to be damaged, so it is not moved aside; the
        // store only notes that it was left unread.
        EXPECT_TRUE(store.GetDamagedPath().isEmpty());
        EXPECT_TRUE(store.IsUnreadKept());
        // The session runs on defaults; the quit's save leaves the file alone.
        store.SetInt("QVGallery_Columns", 4);
        // The fault is gone by now, yet the save still returns the code from Load. Otherwise the
        // defaults would replace settings that were never read.
        EXPECT_EQ(store.Save(), c.expected);
        EXPECT_EQ(ReadAll(path), before);
        EXPECT_EQ(dir.Entries(), QStringList{"PrefFile.prf"});
    }
}

TEST(NimbPrefSpace, APipeNamedLikeTheFileIsRefusedWithoutWaiting) {
    QVTestDir dir;
    const QString path = dir.File("PrefFile.prf");
    // Opening a pipe for reading normally blocks until a writer comes, and none comes here, so a
    // plain open in Load would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    NimbPrefSpace store;
    store.SetPath(path);
    EXPECT_EQ(store.Load(), kErrNotAFile);
    EXPECT_EQ(store.GetLoadError(), kErrNotAFile);
    EXPECT_TRUE(store.GetDamagedPath().isEmpty()) << "not ours to move";
    store.SetInt("QVGallery_Columns", 3);
    EXPECT_EQ(store.Save(), kErrNotAFile);
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(NimbPrefSpace, ASaveWaitsForAnotherCopysSaveAndMergesOverIt) {
    QVTestDir dir;
    const QString path = dir.File("PrefFile.prf");
    NimbPrefSpace start;
    start.SetPath(path);
    start.SetInt("shared", 1);
    ASSERT_EQ(start.Save(), kNoErr);
    NimbPrefSpace mine;
    mine.SetPath(path);
    // mine loads before the other copy's values exist, so "theirs" can reach it only through the
    // merge in Save.
    ASSERT_EQ(mine.Load(), kNoErr);
    mine.SetInt("mine", 1);
    // What the other copy's save will write.
    NimbPrefSpace theirs;
    theirs.SetPath(dir.File("elsewhere/PrefFile.prf"));
    theirs.SetInt("shared", 1);
    theirs.SetInt("theirs", 2);
    ASSERT_EQ(theirs.Save(), kNoErr);
    QFile theirFile(theirs.GetPath());
    ASSERT_TRUE(theirFile.open(QIODevice::ReadOnly));
    const QByteArray theirBytes = theirFile.readAll();

    // The other copy is in the middle of its save: it holds the file's lock.
    const int held = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // The zeroed start and length cover the whole file, since a length of 0 means to the end.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // This lock belongs to the open file and not to the process, so it also blocks a save made by
    // another thread of this same test through its own descriptor.
    ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &lock), 0);
    RefusalSignal layer;
    NimbFileLayerScope scope(&layer);
    // Written by the thread and read only after join(), which makes the value visible here; the
    // start value is an error so that a save that never ran is noticed.
    NimbErr saved = kErrParam;
    std::thread saving([&] {
        saved = mine.Save();
        layer.NoteDone();
    });
    // From here the save is known to be waiting or over. The new file must take the name before
    // the lock goes: in the other order the save could go on with the old file and never see
    // "theirs".
    layer.WaitForRefusal();
    // It ends: its file takes the name, then its lock goes.
    EXPECT_EQ(NimbWholeFile::Replace(path, theirBytes, "QVTempPrefs"), kNoErr);
    ::close(held);
    saving.join();
    EXPECT_EQ(saved, kNoErr);

    NimbPrefSpace reread;
    reread.SetPath(path);
    ASSERT_EQ(reread.Load(), kNoErr);
    EXPECT_EQ(reread.GetInt("theirs"), 2);
    EXPECT_EQ(reread.GetInt("mine"), 1);
    EXPECT_EQ(reread.GetInt("shared"), 1);
}
