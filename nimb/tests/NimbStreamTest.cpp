/*
 * Exercises NimbStream as a byte buffer whose reads and writes share one position, and as a loader
 * and saver of whole files. The first test carries one stream through a sequence, so later
 * expectations rest on the calls before them. The second reuses one path, so a load shows what the
 * last successful save left there.
 */
#include <gtest/gtest.h>

#include "nimb/NimbStream.h"
#include "tests/support/QVFailingFileLayer.h"
#include "tests/support/QVTestDir.h"

TEST(NimbStream, ReadsWritesAndReportsShortReads) {
    NimbStream stream;
    ASSERT_EQ(stream.Write(QByteArray("abcdef")), kNoErr);
    EXPECT_EQ(stream.GetLength(), 6);
    ASSERT_EQ(stream.SetPosition(2), kNoErr);
    ASSERT_EQ(stream.Write("XY", 2), kNoErr);  // overwrites in place
    EXPECT_EQ(stream.GetData(), QByteArray("abXYef"));

    ASSERT_EQ(stream.SetPosition(4), kNoErr);
    char buffer[5] = {'?', '?', '?', '?', '?'};
    int64_t got = -1;
    // From position 4 of 6 only two bytes remain. kErrEOF still delivers them, so a caller must
    // look at the count as well as the code.
    EXPECT_EQ(stream.Read(buffer, 5, &got), kErrEOF);
    EXPECT_EQ(got, 2);
    EXPECT_EQ(QByteArray(buffer, 5), QByteArray("ef\0\0\0", 5));  // the rest is zeroed
    EXPECT_TRUE(stream.AtEnd());

    EXPECT_EQ(stream.SetPosition(7), kErrParam);
    EXPECT_EQ(stream.SetPosition(-1), kErrParam);
    EXPECT_EQ(stream.Read(buffer, -1), kErrParam);
    ASSERT_EQ(stream.SetLength(3), kNoErr);
    EXPECT_EQ(stream.GetPosition(), 3);  // pulled back from past the end
    // Growing must expose zeros, not the old "Ye" that stood at positions 3 and 4 before the cut.
    ASSERT_EQ(stream.SetLength(5), kNoErr);
    EXPECT_EQ(stream.GetData(), QByteArray("abX\0\0", 5));
}

TEST(NimbStream, SavesAndLoadsFiles) {
    QVTestDir dir;
    NimbStream stream(QByteArray("caption text\n"));
    const QString path = dir.File("Description.txt");
    ASSERT_EQ(stream.SaveToFile(path), kNoErr);
    EXPECT_EQ(dir.Entries(), QStringList{QStringLiteral("Description.txt")});  // no temporary left
    uint32_t type = 0, creator = 0;
    if (NimbStream::GetTypeCreator(path, type, creator)) {  // where the file system keeps them
        EXPECT_EQ(type, FourCC("TEXT"));
        EXPECT_EQ(creator, FourCC("NMBA"));
    }

    // A shorter save replaces the whole file.
    ASSERT_EQ(NimbStream(QByteArray("x")).SaveToFile(path), kNoErr);
    NimbStream loaded;
    ASSERT_EQ(loaded.LoadFromFile(path), kNoErr);
    EXPECT_EQ(loaded.GetData(), QByteArray("x"));
    EXPECT_EQ(loaded.GetPosition(), 0);
    EXPECT_EQ(loaded.LoadFromFile(dir.File("absent")), kErrFileNotFound);

    // A dump that cannot be written fully leaves the last one as it was.
    QVFailingFileLayer failing;
    // The new text has 14 bytes, so the failure falls in the middle of the write.
    failing.iFailAfterBytes = 3;
    {
        // The failing layer applies to this block alone; the load after it has to read the real
        // file.
        NimbFileLayerScope scope(&failing);
        EXPECT_EQ(NimbStream(QByteArray("longer caption")).SaveToFile(path), kErrDiskFull);
    }
    ASSERT_EQ(loaded.LoadFromFile(path), kNoErr);
    EXPECT_EQ(loaded.GetData(), QByteArray("x"));
    EXPECT_EQ(dir.Entries(), QStringList{QStringLiteral("Description.txt")});
    EXPECT_EQ(loaded.LoadFromFile(dir.Path()), kErrNotAFile);
}
