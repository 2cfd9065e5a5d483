/*
 * Exercises the path and file helpers: finding free names, splitting and comparing names, copying,
 * moving, trashing and opening through the desktop shell. Each test builds its files in its own
 * QVTestDir and checks both the returned code and what is on disk afterwards. Two pieces of
 * process-wide state are changed for a while, the current folder and the installed shell, and both
 * have to be put back before the test ends. Write failures come from a QVFailingFileLayer that is
 * active only while its scope object lives.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <vector>

#include "foundation/QVFileUtils.h"
#include "foundation/QVShell.h"
#include "tests/support/QVFailingFileLayer.h"
#include "tests/support/QVTestDir.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(FileUtils, MakeUniqueNameCountsTheDigitRunUp) {
    QVTestDir dir;
    // Thirty nines fit in no 64-bit integer, so the count has to be carried out on the digits
    // themselves.
    const QString longRun = QStringLiteral("a") + QString(30, u'9') + QStringLiteral(".txt");
    // img007 and img008 both exist, so counting up from img007 has to pass over a taken name as
    // well.
    for (const QString& name :
         {QStringLiteral("img.jpg"), QStringLiteral("img007.jpg"), QStringLiteral("img008.jpg"),
          QStringLiteral("a99.txt"), QStringLiteral("Folder"), QStringLiteral(".hidden"), longRun})
        dir.Write(name, Bytes{});
    struct Case {
        QString name;
        QString expected;
    };
    // Leading zeros keep their width (img007, then 008 is taken, then 009), and a run of nines
    // grows by a digit (a99 to a100). Names without digits get a 1 before the extension. The dot
    // that starts ".hidden" does not begin an extension, so the 1 goes to the end.
    const Case cases[] = {
        {"img.jpg", "img1.jpg"},
        {"img007.jpg", "img009.jpg"},
        {"a99.txt", "a100.txt"},
        {"Folder", "Folder1"},
        {".hidden", ".hidden1"},
        {"absent.jpg", "absent.jpg"},
        {"IMG.jpg", "IMG.jpg"},  // names differ by case: the name is free
        {longRun, QStringLiteral("a1") + QString(30, u'0') + QStringLiteral(".txt")},
    };
    for (const Case& c : cases) {
        // The name is both input and output, so each case works on a copy.
        QString name = c.name;
        EXPECT_EQ(MakeUniqueName(dir.Path(), name), kNoErr) << c.name.toStdString();
        EXPECT_EQ(name, c.expected) << c.name.toStdString();
    }

    // MakeUniquePath only finds a free path and creates nothing, which is why CreateUniqueFile
    // below can still get img1.jpg.
    QString path = dir.File("img.jpg");
    ASSERT_EQ(MakeUniquePath(path), kNoErr);
    EXPECT_EQ(path, dir.File("img1.jpg"));

    QString created = QStringLiteral("img.jpg");
    ASSERT_EQ(CreateUniqueFile(dir.Path(), created), kNoErr);
    EXPECT_EQ(created, QStringLiteral("img1.jpg"));
    EXPECT_TRUE(QFileInfo::exists(dir.File("img1.jpg")));
    // The first call really created img1.jpg, so the same request now moves on to img2.jpg.
    created = QStringLiteral("img.jpg");
    ASSERT_EQ(CreateUniqueFile(dir.Path(), created), kNoErr);
    EXPECT_EQ(created, QStringLiteral("img2.jpg"));
}

TEST(FileUtils, NamesFoldersAndLinks) {
    QVTestDir dir;
    const QString picture = dir.Write("sub/Pic.final.jpg", Bytes{1});
    const NimbFile file(picture);
    // Only the last dot splits the name, and the flag asks for upper case.
    EXPECT_EQ(GetFileNameWithoutExtension(&file, true), QStringLiteral("PIC.FINAL"));
    EXPECT_EQ(GetFileExtensionA(&file, true), "JPG");
    const NimbFile hidden(dir.File(".profile"));
    // A name whose only dot comes first has no extension and comes back unchanged, even with the
    // upper-case flag set.
    EXPECT_EQ(GetFileNameWithoutExtension(&hidden, true), QStringLiteral(".profile"));
    EXPECT_EQ(GetFileExtensionA(nullptr, false), "");
    EXPECT_EQ(GetFileName(nullptr), QString());

    // "sub" precedes "zzz.jpg" in the alphabet, yet the answer is 1, because a folder ranks behind
    // a file.
    EXPECT_EQ(ComparePaths(dir.File("sub"), dir.File("zzz.jpg")), 1);
    // By byte value "B" (66) would precede "a" (97), so -1 shows that letters are compared without
    // case first. Names that differ only by case must still not count as equal.
    EXPECT_EQ(ComparePaths(dir.File("a.jpg"), dir.File("B.jpg")), -1);
    EXPECT_NE(ComparePaths(dir.File("b.jpg"), dir.File("B.jpg")), 0);

    // The depth is the number of slashes in the clean path: /t/sub/p.jpg has 3.
    EXPECT_EQ(GetFolderDepth(&file), QDir::cleanPath(picture).count(u'/'));
    EXPECT_FALSE(ItemOrRootExists(nullptr));
    const NimbFile gone(dir.File("sub/gone.jpg"));
    EXPECT_TRUE(ItemOrRootExists(&gone));  // its volume is there
    const NimbFile unmounted(QStringLiteral("/no-such-volume-here/x.jpg"));
    EXPECT_FALSE(ItemOrRootExists(&unmounted));

    ASSERT_TRUE(QFile::link(picture, dir.File("link.jpg")));
    const NimbFile link(dir.File("link.jpg"));
    NimbPtr<NimbFile> target = ResolveShortcut(&link);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->GetPath(), QDir::cleanPath(picture));
    EXPECT_EQ(ResolveShortcut(&file), nullptr);

    // Only the last extension is exchanged, so "Pic.final" keeps its inner dot.
    NimbPtr<NimbFile> sidecar = NewSiblingFileWithExtension(&file, QStringLiteral("xmp"));
    EXPECT_EQ(sidecar->GetPath(), dir.File("sub/Pic.final.xmp"));
    EXPECT_EQ(CreateFolderW(dir.File("sub")), kErrDuplicateFile);
    EXPECT_EQ(CreateFolderW(dir.File("new")), kNoErr);
}

TEST(FileUtils, CopyAndMoveNeverReplaceByAccident) {
    QVTestDir dir;
    // The two files of the same name hold different bytes, so an unwanted replacement would show.
    const QString source = dir.Write("a.jpg", Bytes{1, 2, 3});
    const QString other = dir.Write("dest/a.jpg", Bytes{9});
    const NimbFile file(source);
    const NimbFile folder(dir.File("dest"));

    // The last argument set to true refuses an existing target; the calls with false below may
    // replace it.
    EXPECT_EQ(CopyFileToFolder(&file, &folder, true), kErrDuplicateFile);
    EXPECT_EQ(QVTestDir::ReadBytes(other), Bytes{9});
    EXPECT_EQ(MoveFileToFolder(&file, &folder), kErrDuplicateFile);
    EXPECT_TRUE(QFileInfo::exists(source));

    // A copy that fails halfway leaves the destination as it was, and no
    // temporary file behind.
    {
        QVFailingFileLayer layer;
        // One of the three bytes gets through before the disk counts as full, so the copy breaks
        // off in the middle.
        layer.iFailAfterBytes = 1;
        QVFileLayerScope scope(&layer);
        EXPECT_EQ(CopyFileToFolder(&file, &folder, false), kErrDiskFull);
    }
    EXPECT_EQ(QVTestDir::ReadBytes(other), Bytes{9});
    EXPECT_EQ(dir.Entries("dest"), QStringList{"a.jpg"});

    EXPECT_EQ(CopyFileToFolder(&file, &folder, false), kNoErr);
    EXPECT_EQ(QVTestDir::ReadBytes(other), (Bytes{1, 2, 3}));
    EXPECT_EQ(MoveFileToFolder(&file, &folder, QStringLiteral("b.jpg")), kNoErr);
    EXPECT_FALSE(QFileInfo::exists(source));
    EXPECT_EQ(QVTestDir::ReadBytes(dir.File("dest/b.jpg")), (Bytes{1, 2, 3}));
    const NimbFile moved(dir.File("dest/b.jpg"));
    // A new name must be a plain name; "../c.jpg" would land outside the destination folder.
    EXPECT_EQ(MoveFileToFolder(&moved, &folder, QStringLiteral("../c.jpg")), kErrParam);
}

// The data folder does not exist yet: the trash folders are made inside it,
// nothing lands below the current folder, and the item gets its record.
TEST(FileUtils, TrashMakesItsFoldersAndRecordsTheItem) {
    QVTestDir dir;
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    ASSERT_FALSE(QFileInfo::exists(dataHome));
    const QString oldCurrent = QDir::currentPath();
    ASSERT_TRUE(QDir().mkpath(dir.File("cwd")));
    // An empty current folder makes any file created through a relative path visible in the check
    // below.
    ASSERT_TRUE(QDir::setCurrent(dir.File("cwd")));

    const QString path = dir.Write("photo one.jpg", Bytes{5});
    QString trashed;
    const NimbErr err = TryMoveToTrash(path, &trashed);
    // The old folder is restored before the first check that can end the test, or later tests
    // would run in the wrong place. The cwd folder itself is also trashed further down.
    QDir::setCurrent(oldCurrent);
    ASSERT_EQ(err, kNoErr);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(dir.Entries("cwd"), QStringList());
    EXPECT_EQ(trashed, dataHome + QStringLiteral("/Trash/files/photo one.jpg"));
    EXPECT_EQ(QVTestDir::ReadBytes(trashed), Bytes{5});
    EXPECT_TRUE(
        QFileInfo::exists(dataHome + QStringLiteral("/Trash/info/photo one.jpg.trashinfo")));
    // None of these bits may be set: group and others cannot list the trash, and others cannot
    // enter it.
    EXPECT_EQ(QFileInfo(dataHome + QStringLiteral("/Trash/files")).permissions() &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther),
              QFile::Permissions());

    EXPECT_EQ(TryMoveToTrash(dir.File("cwd")), kNoErr);
    EXPECT_FALSE(QFileInfo::exists(dir.File("cwd")));
    EXPECT_EQ(TryMoveToTrash(QString()), kErrParam);
    EXPECT_EQ(TryMoveToTrash(dir.File("missing.jpg")), kErrFileNotFound);
}

// Takes the place of the desktop, so nothing is really launched. It keeps the local path of each
// URL it receives and reports success, which OpenWithShell passes on as kNoErr.
class RecordingShell : public QVShell {
public:
    bool OpenUrl(const QUrl& url) override {
        iOpened.push_back(url.toLocalFile());
        return true;
    }
    QStringList iOpened;
};

TEST(FileUtils, ShellOpensDocumentsButNeverPrograms) {
    QVTestDir dir;
    const QString picture = dir.Write("p.jpg", Bytes{1});
    const QString script = dir.Write("run.sh", QByteArray("#!/bin/sh\n"));
    // run.sh is refused with its execute bit set; app.desktop is given no such bit here and is
    // refused all the same.
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString entry = dir.Write("app.desktop", QByteArray("[Desktop Entry]\n"));
    RecordingShell shell;
    // The installed pointer refers to a local object, so the previous shell must be back before
    // this function returns. The checks up to that point are all EXPECT, which do not leave early.
    QVShell* previous = QVShell::Install(&shell);
    struct Case {
        QString path;
        NimbErr expected;
    };
    const Case cases[] = {{picture, kNoErr},
                          {dir.Path(), kNoErr},
                          {script, kErrPermission},
                          {entry, kErrPermission},
                          {dir.File("missing.jpg"), kErrFileNotFound}};
    for (const Case& c : cases) {
        const NimbFile file(c.path);
        EXPECT_EQ(OpenWithShell(&file), c.expected) << c.path.toStdString();
    }
    const NimbFile file(picture);
    EXPECT_EQ(OpenContainingFolder(&file), kNoErr);
    EXPECT_EQ(OpenWithShell(nullptr), kErrParam);
    QVShell::Install(previous);
    // Three requests reached the shell: the picture, the folder, and the folder containing the
    // picture. The refused, missing and null ones did not. Paths arrive in canonical form, with
    // links resolved.
    EXPECT_EQ(shell.iOpened,
              (QStringList{QDir(dir.Path()).canonicalPath() + "/p.jpg",
                           QDir(dir.Path()).canonicalPath(), QDir(dir.Path()).canonicalPath()}));
}

}  // namespace
