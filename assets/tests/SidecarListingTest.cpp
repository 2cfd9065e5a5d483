// A gallery's listing answers a sidecar lookup as the looks at each spelling
// do, and only where it is trusted.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <chrono>
#include <thread>
#include <vector>

#include "assets/QVSidecarListing.h"
#include "assets/QVSidecarMemo.h"
#include "assets/QVXmpBridge.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbFileName.h"
#include "tests/support/QVTestDir.h"

namespace {

enum class Kind { kFile, kFolder, kLink, kDanglingLink, kFifo };

struct Item {
    const char* name;
    Kind kind = Kind::kFile;
};

struct Case {
    const char* what;
    const char* picture;
    std::vector<Item> items;
    // The sidecar's name the looks give (the new name ".xmp" when none).
    const char* sidecar;
    // Whether the listing alone answers (else the lookup asks the file system).
    bool ruledOut;
};

// Names are made from their bytes, so that a name that is no UTF-8 is one too.
bool WriteFile(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool written = ::write(fd, "<x:xmpmeta/>", 12) == 12;
    return ::close(fd) == 0 && written;
}

bool Make(const QString& folder, const Item& item) {
    const QByteArray path = NimbFileName::Encode(folder) + '/' + QByteArray(item.name);
    switch (item.kind) {
        case Kind::kFile:
            return WriteFile(path);
        case Kind::kFolder:
            return ::mkdir(path.constData(), 0755) == 0;
        case Kind::kLink: {
            const QByteArray target = NimbFileName::Encode(folder) + "/elsewhere.txt";
            return WriteFile(target) && ::symlink(target.constData(), path.constData()) == 0;
        }
        case Kind::kDanglingLink:
            return ::symlink("nowhere.xmp", path.constData()) == 0;
        case Kind::kFifo:
            return ::mkfifo(path.constData(), 0644) == 0;
    }
    return false;
}

// Longer than a folder's times take to settle (QVFileSettle).
void WaitUntilSettled() { std::this_thread::sleep_for(std::chrono::milliseconds(120)); }

TEST(SidecarListing, AnswersAsTheLooksAtEachSpelling) {
    const std::vector<Case> cases = {
        {"no sidecar", "a.jpg", {}, "a.xmp", true},
        {"another picture's", "a.jpg", {{"b.xmp"}, {"ab.xmp"}, {"a.xmp.bak"}}, "a.xmp", true},
        {"only the last extension goes", "a.b.jpg", {{"a.xmp"}}, "a.b.xmp", true},
        {"one spelling", "a.jpg", {{"a.XMP"}}, "a.XMP", false},
        {"the usual spelling", "a.jpg", {{"a.xmp"}}, "a.xmp", false},
        {"several: the first in order", "a.jpg", {{"a.xmP"}, {"a.Xmp"}, {"a.xMp"}}, "a.Xmp", false},
        {"a folder counts as today",
         "a.jpg",
         {{"a.xmp", Kind::kFolder}, {"a.XMP"}},
         "a.xmp",
         false},
        {"a FIFO counts as today", "a.jpg", {{"a.XMP", Kind::kFifo}}, "a.XMP", false},
        {"a link to a file", "a.jpg", {{"a.Xmp", Kind::kLink}}, "a.Xmp", false},
        {"a dangling link does not",
         "a.jpg",
         {{"a.xmp", Kind::kDanglingLink}, {"a.xMP"}},
         "a.xMP",
         false},
        {"only a dangling link", "a.jpg", {{"a.XMP", Kind::kDanglingLink}}, "a.xmp", false},
        {"another case of the name", "a.jpg", {{"A.xmp"}}, "a.xmp", false},
        {"a name a folding file system joins",
         "Straße.jpg",
         {{"STRASSE.XMP"}},
         "Straße.xmp",
         false},
        {"no extension", "a", {{"a.XMP"}}, "a.XMP", false},
        {"a name that is no UTF-8", "\xff\xfe.jpg", {{"\xff\xfe.xMp"}}, "\xff\xfe.xMp", false},
        {"no UTF-8, no sidecar", "\xff\xfe.jpg", {{"\xff\xfd.xmp"}}, "\xff\xfe.xmp", true},
    };
    QVTestDir dir;
    ASSERT_TRUE(dir.IsValid());
    const auto folderOf = [&dir](size_t index) {
        return dir.File(QStringLiteral("case%1").arg(index));
    };
    for (size_t index = 0; index < cases.size(); ++index) {
        const Case& c = cases[index];
        SCOPED_TRACE(c.what);
        const QString folder = folderOf(index);
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(Make(folder, {c.picture}));
        for (const Item& item : c.items) ASSERT_TRUE(Make(folder, item)) << item.name;
    }
    // Folders changed a moment ago keep no answer of their lookups: these
    // are old enough that the second lookup of each is answered from the first.
    WaitUntilSettled();
    for (size_t index = 0; index < cases.size(); ++index) {
        const Case& c = cases[index];
        SCOPED_TRACE(c.what);
        const QString folder = folderOf(index);
        const NimbFile picture(
            NimbFileName::Decode(NimbFileName::Encode(folder) + '/' + QByteArray(c.picture)));
        const QString looked = GetSidecarPath(&picture);
        EXPECT_EQ(NimbFileName::Encode(looked),
                  NimbFileName::Encode(folder) + '/' + QByteArray(c.sidecar));
        EXPECT_EQ(GetSidecarPath(&picture), looked) << "the lookup's answer kept";

        const std::shared_ptr<QVSidecarListing> listing = QVSidecarListing::Take({folder});
        EXPECT_FALSE(QVSidecarListing::RulesOutSidecarOf(picture.GetPath())) << "outside a scope";
        const QVSidecarListing::Scope scope(listing);
        EXPECT_EQ(QVSidecarListing::RulesOutSidecarOf(picture.GetPath()), c.ruledOut);
        EXPECT_EQ(GetSidecarPath(&picture), looked);
    }
}

TEST(SidecarListing, TrustedOnlyInItsScopeAndUntilWithdrawn) {
    QVTestDir dir;
    ASSERT_TRUE(dir.IsValid());
    const QString picture = dir.Write("a.jpg", QByteArray("a"));
    const NimbFile file(picture);
    const std::shared_ptr<QVSidecarListing> listing = QVSidecarListing::Take({dir.Path()});
    // A sidecar that comes after the listing: the listing does not know it,
    // which is why the folder's watch withdraws it on such a change.
    const QString sidecar = dir.Write("a.XMP", QByteArray("<x:xmpmeta/>"));
    EXPECT_EQ(GetSidecarPath(&file), sidecar) << "outside the scope: the file system";
    {
        const QVSidecarListing::Scope scope(listing);
        EXPECT_EQ(GetSidecarPath(&file), dir.File("a.xmp"));
        {
            const QVSidecarListing::Scope none(nullptr);
            EXPECT_EQ(GetSidecarPath(&file), sidecar) << "an inner scope without a listing";
        }
        listing->Withdraw();
        EXPECT_EQ(GetSidecarPath(&file), sidecar) << "withdrawn in an open scope";
    }
    // A folder that was not listed, or could not be, is asked.
    const std::shared_ptr<QVSidecarListing> missing =
        QVSidecarListing::Take({dir.File("gone"), dir.File("other")});
    const QVSidecarListing::Scope scope(missing);
    EXPECT_EQ(GetSidecarPath(&file), sidecar);
    EXPECT_FALSE(missing->RulesOut(dir.File("gone"), "a"));
}

// The read, the check before the save and the save each look the sidecar
// up: the names are asked once while the folder stays as it was, and any
// change of the folder is seen at the next lookup.
TEST(SidecarMemo, AsksTheNamesOnceWhileTheFolderIsUnchanged) {
    QVTestDir dir;
    ASSERT_TRUE(dir.IsValid());
    QVSidecarMemo::ForgetAll();
    const QString picture = dir.Write("a.jpg", QByteArray("a"));
    const NimbFile file(picture);
    const auto lookUp = [&file](QString& outSidecar) {
        const int64_t before = QVSidecarMemo::NamesAsked();
        outSidecar = GetSidecarPath(&file);
        return QVSidecarMemo::NamesAsked() - before;
    };
    QString sidecar;
    EXPECT_EQ(lookUp(sidecar), 8) << "a folder changed a moment ago keeps no answer";
    {
        // One save: the check before it and the save itself ask once, and
        // a sidecar the save writes is one from then on.
        const QVSidecarMemo::SaveScope save;
        EXPECT_EQ(lookUp(sidecar), 8);
        EXPECT_EQ(lookUp(sidecar), 0);
        EXPECT_FALSE(IsOwnSidecar(&file));
        ASSERT_EQ(WriteXmpPacketFile(std::span<const uint8_t>(
                                         reinterpret_cast<const uint8_t*>("<x:xmpmeta/>"), 12),
                                     &file),
                  kNoErr);
        EXPECT_EQ(lookUp(sidecar), 1);
        EXPECT_EQ(sidecar, dir.File("a.xmp"));
        ASSERT_TRUE(QFile::remove(sidecar));
    }
    EXPECT_EQ(lookUp(sidecar), 8) << "after the save the folder's times decide";
    WaitUntilSettled();
    EXPECT_EQ(lookUp(sidecar), 8);
    for (int turn = 0; turn < 3; ++turn) {
        EXPECT_EQ(lookUp(sidecar), 0);
        EXPECT_EQ(sidecar, dir.File("a.xmp"));
        EXPECT_FALSE(IsOwnSidecar(&file));
    }
    // Another program puts a sidecar beside the picture, then takes it away.
    const QString other = dir.Write("a.XMP", QByteArray("<x:xmpmeta/>"));
    EXPECT_GT(lookUp(sidecar), 0);
    EXPECT_EQ(sidecar, other);
    WaitUntilSettled();
    EXPECT_GT(lookUp(sidecar), 0) << "the folder changed after the last lookup";
    EXPECT_EQ(lookUp(sidecar), 0);
    EXPECT_EQ(sidecar, other);
    ASSERT_TRUE(QFile::remove(other));
    EXPECT_GT(lookUp(sidecar), 0);
    EXPECT_EQ(sidecar, dir.File("a.xmp"));
    // A link may lead into a folder whose changes this one does not show.
    WaitUntilSettled();
    ASSERT_EQ(::symlink("elsewhere/a.xmp", NimbFileName::Encode(dir.File("a.xMp")).constData()), 0);
    WaitUntilSettled();
    EXPECT_GT(lookUp(sidecar), 0);
    EXPECT_GT(lookUp(sidecar), 0) << "an answer through a link is not kept";
}

}  // namespace
