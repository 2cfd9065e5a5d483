// A gallery's listing answers a sidecar lookup as the looks at each spelling
// do, and only where it is trusted.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <vector>

#include "assets/QVSidecarListing.h"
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
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = dir.File(QStringLiteral("case%1").arg(index++));
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(Make(folder, {c.picture}));
        for (const Item& item : c.items) ASSERT_TRUE(Make(folder, item)) << item.name;
        const NimbFile picture(
            NimbFileName::Decode(NimbFileName::Encode(folder) + '/' + QByteArray(c.picture)));
        const QString looked = GetSidecarPath(&picture);
        EXPECT_EQ(NimbFileName::Encode(looked),
                  NimbFileName::Encode(folder) + '/' + QByteArray(c.sidecar));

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

}  // namespace
