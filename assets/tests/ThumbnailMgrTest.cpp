/*
 * Checks how thumbnails are stored in a cache folder beside the pictures and read back. The first
 * two tests go through files on disk, and the last one works on the byte stream alone, where
 * damaged copies of a good record must be rejected.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "assets/QVThumbnailMgr.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbPixMap.h"
#include "tests/support/QVTestDir.h"

namespace {
// Both sides must be at least 2, because the marked pixel sits at (1, 1).
NimbPtr<NimbPixMap> Picture(int w, int h) {
    auto p = MakeNimb<NimbPixMap>();
    EXPECT_TRUE(p->Create32(w, h));
    p->GetImage().setPixel(1, 1, qRgb(200, 10, 30));
    return p;
}
}  // namespace

TEST(ThumbnailMgr, RoundTripThroughTheCacheFolder) {
    QVTestDir dir;
    QVThumbnailMgr manager;
    NimbFile jpg(dir.Write("photo.jpg", QByteArray("x")));
    NimbFile tif(dir.Write("photo.tif", QByteArray("y")));

    // Writing never creates the folder.
    auto picture = Picture(20, 10);
    EXPECT_EQ(manager.WriteCachedThumbnail(&jpg, picture.get()), kErrUserCancelled);
    EXPECT_EQ(dir.Entries().join(','), "photo.jpg,photo.tif");

    // Reading creates it, then misses the file.
    NimbPtr<NimbPixMap> read;
    EXPECT_EQ(manager.ReadCachedThumbnail(&jpg, read), kErrFileNotFound);
    EXPECT_TRUE(QFileInfo(dir.File("Caption Cache Folder")).isDir());

    ASSERT_EQ(manager.WriteCachedThumbnail(&jpg, picture.get()), kNoErr);
    ASSERT_EQ(manager.WriteCachedThumbnail(&tif, Picture(5, 5).get()), kNoErr);
    // The whole file name is kept, extension included; with "photo" alone the two pictures would
    // share one entry.
    EXPECT_EQ(dir.Entries("Caption Cache Folder").join(','), "photo.jpg.QVCache,photo.tif.QVCache");
    ASSERT_EQ(manager.ReadCachedThumbnail(&jpg, read), kNoErr);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->GetImage(), picture->GetImage());
}

TEST(ThumbnailMgr, FolderNameTakenByAFile) {
    QVTestDir dir;
    QVThumbnailMgr manager;
    dir.Write("Caption Cache Folder", QByteArray("not a folder"));
    NimbFile jpg(dir.Write("photo.jpg", QByteArray("x")));
    NimbPtr<NimbPixMap> read;
    // The blocked folder gives a different error from the kErrFileNotFound of an ordinary miss.
    EXPECT_EQ(manager.ReadCachedThumbnail(&jpg, read), kErrUserCancelled);
    EXPECT_EQ(manager.WriteCachedThumbnail(&jpg, Picture(2, 2).get()), kErrUserCancelled);
}

TEST(ThumbnailMgr, RecordHeads) {
    QVThumbnailMgr manager;
    const QByteArray good = manager.PictureToStream(Picture(4, 3).get());
    // The length is given because the literal contains zero bytes; without it the array would end
    // after "QvTh".
    ASSERT_EQ(good.left(12), QByteArray("QvTh\0\0\0\1QvWi", 12));
    EXPECT_TRUE(manager.PictureFromStream(good));

    QByteArray version2 = good;
    // Byte 7 is the last of the four bytes 0, 0, 0, 1 after the first tag, and byte 9 is the
    // second letter of "QvWi".
    version2[7] = 2;
    QByteArray badTag = good;
    badTag[9] = 'X';
    // Eleven bytes stop one short of the second tag's end, while forty keep both tags and cut what
    // follows.
    for (const QByteArray& bad : {version2, badTag, good.left(11), good.left(40), QByteArray()})
        EXPECT_EQ(manager.PictureFromStream(bad), nullptr);
    EXPECT_TRUE(manager.PictureToStream(nullptr).isEmpty());
}
