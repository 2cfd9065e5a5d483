/*
 * Tests the folder scanner, which turns a start folder, a file list or a drag into a flat list of
 * entries and reports its progress through messages. The scanner is initialised first, then Scan
 * walks the tree and sends messages to a Recorder, whose answers can cut the work short. The
 * recorder logs each message and sets every reported folder as the result, which that folder's
 * children then carry as their value. A shared fixture builds a small tree with a link loop and
 * hidden entries; the last test makes its own folder with links and a pipe.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <functional>

#include "foundation/FQFolderScanner.h"
#include "tests/support/QVTestDir.h"

namespace {

// Records every notification; `answer` decides what the scanner hears back.
class Recorder : public NimbMessageHandler {
public:
    bool HandleMessage(NimbMessage& message) override {
        // The cast is unchecked, so a Recorder may receive messages only from an FQFolderScanner.
        auto* scanner = static_cast<FQFolderScanner*>(message.GetTarget());
        const uint32_t code = message.GetCode();
        NimbString line = FourCCText(code);
        // Only this message gets the entry's name in its log line, as in "NewS root"; the others
        // appear as their bare code.
        if (code == FQFolderScanner::kMsgNewScanObj)
            line += " " + scanner->GetCurrentItem()->GetName().toStdString();
        iLog.push_back(line);
        // The folder hands itself down as the value for its children, which the value checks on x
        // and a rely on.
        if (code == FQFolderScanner::kMsgNewFolder) scanner->SetResult(scanner->GetCurrentItem());
        // The log already holds the current message, so call numbers start at 1. Without an answer
        // function the scanner always hears true.
        return iAnswer ? iAnswer(code, int(iLog.size())) : true;
    }
    std::vector<NimbString> iLog;
    std::function<bool(uint32_t code, int callNumber)> iAnswer;
};

// root/a/x, root/a/up -> root (a loop), root/b/y, plus hidden entries.
class FolderScannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(iDir.IsValid());
        iRoot = iDir.File(QStringLiteral("root"));
        iDir.Write(QStringLiteral("root/a/x"), QByteArray("x"));
        iDir.Write(QStringLiteral("root/b/y"), QByteArray("y"));
        iDir.Write(QStringLiteral("root/.hidden"), QByteArray("h"));
        iDir.Write(QStringLiteral("root/.hiddir/z"), QByteArray("z"));
        // This link leads back to the top, so a walk that followed it blindly would never end.
        ASSERT_TRUE(QFile::link(iRoot, iRoot + QStringLiteral("/a/up")));
    }

    static std::vector<NimbString> Names(const FQFolderScanner& scanner) {
        std::vector<NimbString> names;
        for (int32_t i = 0; i < scanner.GetScanObjCount(); ++i)
            names.push_back(scanner.GetScanObj(i)->GetName().toStdString());
        return names;
    }

    QVTestDir iDir;
    QString iRoot;
};

}  // namespace

TEST_F(FolderScannerTest, WalksBreadthFirstWithoutHiddenEntriesOrLinkLoops) {
    struct Case {
        const char* name;
        bool scanAll;
        std::vector<NimbString> names;
    };
    // Each level is finished before the next begins: a and b first, then up and x from a, then y
    // from b. The start folder itself is not in the list because the fourth argument of
    // InitWithFolder, which keeps it, is false.
    const Case cases[] = {
        {"whole tree", true, {"a", "b", "up", "x", "y"}},
        {"start folder only", false, {"a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NimbFile root(iRoot);
        Recorder receiver;
        NimbPtr<FQFolderScanner> scanner(new FQFolderScanner());
        ASSERT_EQ(scanner->InitWithFolder(&root, &receiver, nullptr, false, c.scanAll, false),
                  kNoErr);
        EXPECT_TRUE(scanner->Scan());
        EXPECT_EQ(Names(*scanner), c.names);
        // A folder's path ends in a slash; a file's, such as that of x in the next test, does not.
        EXPECT_EQ(scanner->GetScanObj(0)->GetRelativePath(), iRoot + QStringLiteral("/a/"));
        EXPECT_TRUE(scanner->GetScanObj(0)->IsFolder());
    }
}

TEST_F(FolderScannerTest, RelativePathsAndValuesFollowTheTree) {
    NimbFile root(iRoot);
    // No answer function is set, so the scan runs to its end.
    Recorder receiver;  // sets each folder's result to its own entry
    int clientValue = 0;
    NimbPtr<FQFolderScanner> scanner(new FQFolderScanner());
    ASSERT_EQ(scanner->InitWithFolder(&root, &receiver, &clientValue, false, true, false), kNoErr);
    ASSERT_TRUE(scanner->Scan());
    // The order is a, b, up, x, y. The check is fatal because the fixed indexes below need all
    // five entries.
    ASSERT_EQ(scanner->GetScanObjCount(), 5);
    FQFolderScanObj* a = scanner->GetScanObj(0);
    FQFolderScanObj* up = scanner->GetScanObj(2);
    FQFolderScanObj* x = scanner->GetScanObj(3);
    EXPECT_EQ(x->GetRelativePath(), iRoot + QStringLiteral("/a/x"));
    EXPECT_EQ(x->GetParent(), a);
    // The recorder set a as the result when folder a was reported, and x, found inside a, received
    // it.
    EXPECT_EQ(x->GetValue(), a);
    EXPECT_TRUE(up->IsLink());
    // The start entry is gone; its children keep the value it handed down.
    EXPECT_EQ(a->GetParent(), nullptr);
    EXPECT_EQ(a->GetValue(), &clientValue);
}

TEST_F(FolderScannerTest, NotificationOrderAndAnswers) {
    struct Case {
        const char* name;
        bool keepFirst;
        std::function<bool(uint32_t, int)> answer;
        bool result;
        std::vector<NimbString> log;
    };
    // The table and the recorder hold copies of this function, so the count sits behind a shared
    // pointer that all copies use. It is never reset, so only one row may use it. Only NewS
    // messages count: root is 1, a is 2, and b is 3, which gets the false answer.
    const auto stopThirdEntry = [count = std::make_shared<int>(0)](uint32_t code, int) {
        return code != FQFolderScanner::kMsgNewScanObj || ++*count != 3;
    };
    // Every log starts with "Scan" and ends with "ScSt", even when the pass is cut short. A false
    // answer does not always make Scan return false: stopping the walk only shortens the list,
    // while refusing "Impt" or a "NewS" does.
    const Case cases[] = {
        {"start folder reported first when kept",
         true,
         nullptr,
         true,
         {"Scan", "NeOb", "NeOb", "NeOb", "NeOb", "Impt", "NewS root", "NewO", "NewS a", "NewO",
          "NewS b", "NewO", "ScSt"}},
        {"false NewS ends the pass",
         true,
         stopThirdEntry,
         false,
         {"Scan", "NeOb", "NeOb", "NeOb", "NeOb", "Impt", "NewS root", "NewO", "NewS a", "NewO",
          "NewS b", "ScSt"}},
        {"false first NeOb skips the walk",
         true,
         [](uint32_t code, int call) {
             // Call 1 is "Scan", so call 2 is the first "NeOb". Refusing it leaves only the start
             // folder, which is still reported in full, and Scan returns true.
             return !(code == FQFolderScanner::kMsgNextObject && call == 2);
         },
         true,
         {"Scan", "NeOb", "Impt", "NewS root", "NewO", "ScSt"}},
        {"false Impt skips the pass",
         false,
         [](uint32_t code, int) { return code != FQFolderScanner::kMsgImport; },
         false,
         {"Scan", "NeOb", "NeOb", "NeOb", "NeOb", "Impt", "ScSt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NimbFile root(iRoot);
        Recorder receiver;
        receiver.iAnswer = c.answer;
        NimbPtr<FQFolderScanner> scanner(new FQFolderScanner());
        // The scan-all argument is false, so only the direct children of root appear in the logs.
        ASSERT_EQ(scanner->InitWithFolder(&root, &receiver, nullptr, c.keepFirst, false, false),
                  kNoErr);
        EXPECT_EQ(scanner->Scan(), c.result);
        EXPECT_EQ(receiver.iLog, c.log);
    }
}

TEST_F(FolderScannerTest, SameFolderReachedTwiceIsWalkedOnce) {
    // Two different paths lead to one folder, so comparing paths as text would not notice the
    // repetition.
    const QString alias = iDir.File(QStringLiteral("alias"));
    ASSERT_TRUE(QFile::link(iRoot, alias));
    NimbList files;
    // The file objects pass from the list to the scanner's entries during InitWithList; nothing
    // here deletes them.
    files.Append(new NimbFile(iRoot));
    files.Append(new NimbFile(alias));
    int value = 0;
    NimbPtr<FQFolderScanner> scanner(new FQFolderScanner());
    ASSERT_EQ(scanner->InitWithList(&files, nullptr, &value, false, false), kNoErr);
    EXPECT_TRUE(files.IsEmpty());  // the entries took the file objects
    (void)scanner->Scan();
    // Both start entries stay in the list, but the children a and b appear only once.
    EXPECT_EQ(Names(*scanner), (std::vector<NimbString>{"root", "alias", "a", "b"}));
}

TEST_F(FolderScannerTest, DragStartEntries) {
    QMimeData drag;
    // Only the first URL names a local file; the web address never becomes an entry.
    drag.setUrls({QUrl::fromLocalFile(iRoot + QStringLiteral("/a/x")),
                  QUrl(QStringLiteral("https://example.org/p.jpg"))});
    int value = 0;
    // The casts give both elements the type void*, which the braced list needs. With a null value
    // even the local file makes no entry; with a value there is one.
    for (void* v : {static_cast<void*>(nullptr), static_cast<void*>(&value)}) {
        NimbPtr<FQFolderScanner> scanner(new FQFolderScanner());
        ASSERT_EQ(scanner->InitWithDrag(&drag, nullptr, v, true, false), kNoErr);
        EXPECT_EQ(scanner->GetScanObjCount(), v ? 1 : 0);
    }
}

TEST_F(FolderScannerTest, ListingFunctions) {
    QStringList listed;
    ListFolderW(iRoot + QStringLiteral("/a"), listed, true);
    // Folder a holds the links and files "up" and "x"; the link is listed under the path it points
    // to, which is root.
    EXPECT_EQ(listed, QStringList({iRoot, iRoot + QStringLiteral("/a/x")}));  // "up" as its target

    QStringList files;
    CollectFilesRecursive(iRoot, files);
    // The loop through a/up adds nothing a second time, and neither .hidden nor the file in
    // .hiddir shows up.
    EXPECT_EQ(files, QStringList({iRoot + QStringLiteral("/a/x"), iRoot + QStringLiteral("/b/y")}));

    QStringList none;
    // A missing folder adds nothing to the list and is no failure for the caller.
    CollectFilesRecursive(iDir.File(QStringLiteral("missing")), none);
    ListFolderW(iDir.File(QStringLiteral("missing")), none, true);
    EXPECT_TRUE(none.isEmpty());
}

// The listing's own entry types decide, and only files and folders (also
// reached through a link) are listed, in name order: a dangling link, a pipe
// and dot names stay out.
TEST(FolderListing, OnlyFilesAndFoldersInNameOrder) {
    QVTestDir dir;
    ASSERT_TRUE(dir.IsValid());
    const QString root = dir.File(QStringLiteral("list"));
    dir.Write(QStringLiteral("list/b.jpg"), QByteArray("b"));
    // Two names that differ only by case need a file system that keeps them apart.
    dir.Write(QStringLiteral("list/B.jpg"), QByteArray("B"));
    dir.Write(QStringLiteral("list/sub/inside.jpg"), QByteArray("i"));
    dir.Write(QStringLiteral("list/.dot.jpg"), QByteArray("d"));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/b.jpg"), root + QStringLiteral("/c-file")));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/sub"), root + QStringLiteral("/d-folder")));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/gone"), root + QStringLiteral("/e-dangling")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + QStringLiteral("/f-pipe")).constData(), 0600), 0);

    NimbFile start(root);
    Recorder receiver;
    NimbPtr<FQFolderScanner> scanner(new FQFolderScanner());
    // With scan-all off the walk stays in the start folder, so inside.jpg is not expected below.
    ASSERT_EQ(scanner->InitWithFolder(&start, &receiver, nullptr, false, false, false), kNoErr);
    ASSERT_TRUE(scanner->Scan());
    struct Expected {
        const char* name;
        bool folder;
        bool link;
    };
    // Files and folders are mixed in one order by name, with "B" (66) before "b" (98). A link to a
    // folder counts as both a folder and a link.
    const Expected expected[] = {
        {"B.jpg", false, false},  {"b.jpg", false, false}, {"c-file", false, true},
        {"d-folder", true, true}, {"sub", true, false},
    };
    // This has to be fatal: the loop indexes the expected table by the scanner's count.
    ASSERT_EQ(scanner->GetScanObjCount(), int32_t(std::size(expected)));
    for (int32_t i = 0; i < scanner->GetScanObjCount(); ++i) {
        FQFolderScanObj* entry = scanner->GetScanObj(i);
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(entry->GetName(), QString::fromUtf8(expected[i].name));
        // An entry reached through a link keeps the link's own path, not that of its target.
        EXPECT_EQ(entry->GetFile()->GetPath(), root + u'/' + QString::fromUtf8(expected[i].name));
        EXPECT_EQ(entry->IsFolder(), expected[i].folder);
        EXPECT_EQ(entry->IsLink(), expected[i].link);
    }
}
