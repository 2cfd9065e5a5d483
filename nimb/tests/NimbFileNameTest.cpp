// File names as bytes: every name, valid UTF-8 or not, becomes one text and
// back to the same bytes; names that differ only in bytes that are not UTF-8
// stay different; what is shown marks those bytes, and the folder listing
// gives each name as it is.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QByteArray>
#include <QSet>
#include <QString>

#include "nimb/NimbFileName.h"
#include "tests/support/QVTestDir.h"

TEST(NimbFileNameTest, EveryNameRoundTripsAndValidUtf8ReadsAsItsText) {
    struct Row {
        const char* what;
        QByteArray bytes;
        bool valid;     // valid UTF-8: the text is what UTF-8 says
        QString shown;  // what the user sees
    };
    const QString replacement(QChar(0xFFFD));
    const Row rows[] = {
        {"plain ASCII", "IMG_0001.jpg", true, "IMG_0001.jpg"},
        {"valid two-byte letter", "caf\xc3\xa9.jpg", true, QString::fromUtf8("caf\xc3\xa9.jpg")},
        {"letter outside the basic plane", "x\xf0\x90\x90\xa8.jpg", true,
         QString::fromUtf8("x\xf0\x90\x90\xa8.jpg")},
        {"Latin-1 byte", "caf\xe9.jpg", false, "caf" + replacement + ".jpg"},
        {"truncated two-byte sequence at the end", "ab\xc3", false, "ab" + replacement},
        {"lone continuation byte", "a\x80z", false, "a" + replacement + "z"},
        {"overlong slash", "a\xc0\xafz", false, "a" + replacement + replacement + "z"},
        {"encoded surrogate", "a\xed\xb2\x80z", false,
         "a" + replacement + replacement + replacement + "z"},
        {"past the last code point", "\xf4\x90\x80\x80", false, QString(4, QChar(0xFFFD))},
        {"valid sequence after an invalid byte", "\xff\xc3\xa9", false,
         replacement + QString::fromUtf8("\xc3\xa9")},
        {"control characters stay", "tab\there\nnew", true, "tab\there\nnew"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString text = NimbFileName::Decode(row.bytes);
        EXPECT_EQ(NimbFileName::Encode(text), row.bytes);
        EXPECT_EQ(NimbFileName::HasRawBytes(text), !row.valid);
        if (row.valid) {
            EXPECT_EQ(text, QString::fromUtf8(row.bytes));
        }
        EXPECT_EQ(NimbFileName::Display(text), row.shown);
        EXPECT_FALSE(NimbFileName::HasRawBytes(NimbFileName::Display(text)));
    }
    // The tooltip form tells the bytes apart.
    EXPECT_EQ(NimbFileName::Escaped(NimbFileName::Decode(QByteArray("caf\xe9.jpg"))),
              "caf\\xE9.jpg");
    // Typed text is written as UTF-8, a half character as the replacement.
    EXPECT_EQ(NimbFileName::Encode(QString::fromUtf8("r\xc3\xa9sum\xc3\xa9")),
              QByteArray("r\xc3\xa9sum\xc3\xa9"));
    EXPECT_EQ(NimbFileName::Encode(QString(QChar(0xD800))), QByteArray("\xef\xbf\xbd"));
}

TEST(NimbFileNameTest, NamesDifferingOnlyInInvalidBytesAreListedAsTwo) {
    QVTestDir dir;
    ASSERT_TRUE(dir.IsValid());
    const QByteArray folder = NimbFileName::Encode(dir.Path());
    const QByteArray names[] = {"caf\xe9.jpg", "caf\xe8.jpg", "caf\xc3\xa9.jpg"};
    for (const QByteArray& name : names) {
        const int fd = ::open((folder + '/' + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    const QStringList listed = NimbFileName::List(dir.Path());
    QSet<QByteArray> bytes;
    for (const QString& name : listed) bytes << NimbFileName::Encode(name);
    EXPECT_EQ(bytes, (QSet<QByteArray>{names[0], names[1], names[2]}));
    EXPECT_EQ(QSet<QString>(listed.begin(), listed.end()).size(), 3);
    EXPECT_TRUE(NimbFileName::List(dir.File("missing")).isEmpty());
    // The temporary folder's own removal goes by text: these go by their bytes.
    for (const QByteArray& name : names) EXPECT_EQ(::unlink((folder + '/' + name).constData()), 0);
}
