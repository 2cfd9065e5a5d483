/*
 * Checks popup files from their bytes up to their fate on disk: how each version is read and
 * written, which file belongs to a field, what limits apply to reading, how two definitions share
 * a list, and what an interrupted save leaves behind. Tests that create definitions first point
 * the popup folder at a directory of their own, since a definition reads its file when it is
 * initialised. Save errors come from a replaced file layer, which either fails chosen calls or
 * ends a forked child at a given call while the parent inspects the result.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include "editor/QVEntryControl.h"
#include "editor/QVPopup.h"
#include "editor/QVPopupFile.h"
#include "editor/tests/EntryTestSupport.h"
#include "foundation/QVFileLayer.h"
#include "tests/support/QVFailingFileLayer.h"
#include "tests/support/QVTestDir.h"

namespace {

QByteArray Crlf(std::initializer_list<const char*> lines) {
    QByteArray bytes;
    for (const char* line : lines) bytes += QByteArray(line) + "\r\n";
    return bytes;
}

// A file that cannot be opened gives the same empty array as an empty file, so a caller that must
// tell them apart checks for existence first.
QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Uses EXPECT because the ASSERT macros return without a value and so do not compile in a function
// that returns one.
NimbPtr<QVEntryControl> Definition(int32_t fieldId) {
    auto definition = MakeNimb<QVEntryControl>();
    EXPECT_EQ(definition->Init(fieldId), kNoErr);
    return definition;
}

// Writes an item as kind:text@key, with the stored text and not the name a menu shows. Today is
// "3:", and kind 6 with text " x" and key "IPTC:120" is "6: x@IPTC:120".
QStringList Texts(const QVPopupItemList& items) {
    QStringList texts;
    for (const QVPopupItem& item : items)
        texts << QString::number(item.GetKind()) + QLatin1Char(':') + item.GetText() +
                     (item.GetKey().empty()
                          ? QString()
                          : QLatin1Char('@') + QString::fromStdString(item.GetKey()));
    return texts;
}

// Ends the process at its Nth call that changes the disk (0: never), as a
// kill would; counts the calls so that a run without a kill learns how many.
class KillAtCall : public QVFailingFileLayer {
public:
    // Must differ from 0, the status of a child whose save ran to its end.
    static constexpr int kKilled = 42;
    explicit KillAtCall(int at) : iAt(at) {}
    int Open(const char* path, int flags, mode_t mode) override {
        // Counted before the call is passed on, so a kill at call 3 leaves two calls done and the
        // third not begun.
        Step();
        return QVFailingFileLayer::Open(path, flags, mode);
    }
    ssize_t Write(int fd, const void* buffer, size_t count) override {
        Step();
        return QVFailingFileLayer::Write(fd, buffer, count);
    }
    ssize_t PWrite(int fd, const void* buffer, size_t count, off_t offset) override {
        Step();
        return QVFailingFileLayer::PWrite(fd, buffer, count, offset);
    }
    int Sync(int fd) override {
        Step();
        return QVFailingFileLayer::Sync(fd);
    }
    int Link(const char* from, const char* to, int flags) override {
        Step();
        return QVFailingFileLayer::Link(from, to, flags);
    }
    int Rename(const char* from, const char* to) override {
        Step();
        return QVFailingFileLayer::Rename(from, to);
    }
    int iCalls = 0;

private:
    void Step() {
        // _exit runs no destructors or exit handlers, so the save gets no chance to tidy up, just
        // as in a kill. The count is at least 1 when compared, which is why 0 never matches.
        if (++iCalls == iAt) _exit(kKilled);
    }
    int iAt;
};

}  // namespace

TEST(PopupFile, ReadsEveryVersionItWrites) {
    struct Case {
        const char* name;
        QByteArray bytes;
        int32_t version;
        QStringList items;
    };
    // Without a "Version" line the bytes are version 0, even if they start with a digit. Its first
    // case has six lines but five items, because the blank line is skipped, and it mixes both line
    // ends. In version 1 the value of AssetInfo is the key; version 2 has a column each for key
    // and text, keeps the leading space of " more" and drops the tabs after it. An unknown kind
    // becomes -1 and loses its text.
    const Case cases[] = {
        {"version 0: one item a line, fixed kinds by name",
         QByteArray("Zurich\r\n-\r\nToday\nEdit...\r\n\r\nZ\xc3\xbcrich\r\n"),
         0,
         {"0:Zurich", "1:", "3:", "5:", "0:Z\u00fcrich"}},
        {"version 0 starting with digits is still item by item",
         Crlf({"1 - High", "2"}),
         0,
         {"0:1 - High", "0:2"}},
        {"version 1: kind word and value",
         Crlf({"Version\t1", "Custom\tBern", "Separator\t", "AssetInfo\tFile:name"}),
         1,
         {"0:Bern", "1:", "6:@File:name"}},
        {"version 2: UTF-8 texts, empty custom dropped, unknown kind kept",
         Crlf({"Version\t2", "Custom\t\tZ\xc3\xbcrich", "Custom\t\t", "Bogus\t\tx", "Today\t\t",
               "AssetInfo\tIPTC:120\t more\t\t"}),
         2,
         {"0:Z\u00fcrich", "-1:", "3:", "6: more@IPTC:120"}},
        {"version 3: code-page texts",
         Crlf({"Version\t3", "Custom\t\tZ\xfcrich", "TodayShort\t\t", "Edit\t\t"}),
         3,
         {"0:Z\u00fcrich", "4:", "5:"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVPopupItemList items;
        EXPECT_EQ(QVPopupFile::ReadItems(c.bytes, items), c.version);
        EXPECT_EQ(Texts(items), c.items);
    }
}

TEST(PopupFile, WritesCodePageWhenItFitsElseUtf8AndReadsBack) {
    struct Case {
        const char* name;
        QVPopupItemList items;
        QByteArray expected;
    };
    const Case cases[] = {
        {"code page",
         {QVPopupItem(0, QStringLiteral("Z\u00fcrich")), QVPopupItem::Separator(),
          QVPopupItem(3, {}), QVPopupItem(6, QStringLiteral(" x"), "IPTC:120")},
         Crlf({"Version\t3", "Custom\t\tZ\xfcrich", "Separator\t\t-", "Today\t\t",
               "AssetInfo\tIPTC:120\t x"})},
        {"a character outside the code page",
         {QVPopupItem(0, QStringLiteral("Z\u00fcrich")), QVPopupItem(0, QStringLiteral("\u03a9"))},
         Crlf({"Version\t2", "Custom\t\tZ\xc3\xbcrich", "Custom\t\t\xce\xa9"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = QVPopupFile::WriteItems(c.items);
        EXPECT_EQ(bytes, c.expected);
        QVPopupItemList read;
        (void)QVPopupFile::ReadItems(bytes, read);
        EXPECT_EQ(Texts(read), Texts(c.items));
    }
}

TEST(PopupFile, TabsAndLineEndsCannotAddItems) {
    QVTestDir dir;
    PopupFolderScope folder(dir.Path());
    const QString injected = QStringLiteral("Paris\r\nCustom\t\tEvil\nSeparator\t\t-");
    // Written directly...
    QVPopupItemList read;
    (void)QVPopupFile::ReadItems(QVPopupFile::WriteItems({QVPopupItem(0, injected)}), read);
    // Three lines of input stay one item of kind 0. The CR LF pair becomes one space, and so does
    // each tab and the single LF, hence the double spaces after "Custom" and "Separator".
    EXPECT_EQ(Texts(read), QStringList{"0:Paris Custom  Evil Separator  -"});
    // ...and remembered from a caption, then read by another workstation.
    auto definition = Definition(12);
    bool changed = false;
    EXPECT_TRUE(definition->RememberValue(injected, changed));
    auto other = Definition(12);
    EXPECT_EQ(Texts(other->GetPopupItems()), QStringList{"0:Paris Custom  Evil Separator  -"});
}

TEST(PopupFile, FixedNamesAndTheFieldsFile) {
    QVTestDir dir;
    PopupFolderScope folder(dir.Path());
    const struct {
        int32_t id;
        const char* name;  // null: no popup file
    } cases[] = {{1, "Popup_2_120.txt"},  {19, "Popup_2_25.txt"},
                 {40, "Popup_15_40.txt"}, {61, "Popup_9999_61.txt"},
                 {20, "Popup_id20.txt"},  {99, "Popup_id99.txt"},
                 {52, nullptr},           {53, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(Definition(c.id)->GetPopupFilePath(),
                  c.name ? dir.File(QLatin1String(c.name)) : QString());
    }
    // A field's file replaces its built-in items; label and rating keep theirs.
    dir.Write("Popup_2_5.txt", Crlf({"Version\t3", "Custom\t\tOwn"}));
    EXPECT_EQ(Texts(Definition(10)->GetPopupItems()), QStringList{"0:Own"});
    dir.Write("Popup_id52.txt", Crlf({"Version\t3", "Custom\t\tOwn"}));
    // Had the file been used, the list would hold its single item instead of the seven built-in
    // ones.
    EXPECT_EQ(Definition(52)->GetPopupItems().size(), 7u);
}

TEST(PopupFile, ReadingNeverRewritesAndIsCapped) {
    QVTestDir dir;
    PopupFolderScope folder(dir.Path());
    const QByteArray old = Crlf({"Bern", "-", "Today"});
    const QString path = dir.Write("Popup_2_90.txt", old);
    auto definition = Definition(12);
    EXPECT_EQ(definition->GetPopupItems().size(), 3u);
    EXPECT_EQ(FileBytes(path), old);  // a shared old file stays readable by old workstations

    // Filled beforehand to show that a refused load leaves the caller's list as it was.
    QVPopupItemList items{QVPopupItem(0, QStringLiteral("kept"))};
    dir.Write("big.txt", QByteArray(QVPopupFile::kMaxFileBytes + 1, 'a'));
    EXPECT_EQ(QVPopupFile::Load(dir.File("big.txt"), items), kErrTooLarge);
    EXPECT_EQ(Texts(items), QStringList{"0:kept"});

    QByteArray many = "Version\t3\r\n";
    // Each line takes just 11 bytes, so that the item limit is reached and not the byte limit. The
    // 50 items too many are dropped without an error.
    for (size_t i = 0; i < QVPopupFile::kMaxItems + 50; ++i) many += "Custom\t\tv\r\n";
    dir.Write("many.txt", many);
    EXPECT_EQ(QVPopupFile::Load(dir.File("many.txt"), items), kNoErr);
    EXPECT_EQ(items.size(), QVPopupFile::kMaxItems);
}

TEST(PopupFile, TwoInstancesRememberingBothKeepTheirValues) {
    QVTestDir dir;
    PopupFolderScope folder(dir.Path());
    auto first = Definition(12);
    auto second = Definition(12);  // both read the list before either saved
    bool changed = false;
    EXPECT_TRUE(first->RememberValue(QStringLiteral("Bern"), changed));
    // The second definition still holds the list from before "Bern" was saved. It must take in the
    // file's items before writing, or "Bern" would be lost; the first picks up "Genf" in the same
    // way when it adds "Zug".
    EXPECT_TRUE(second->RememberValue(QStringLiteral("Genf"), changed));
    EXPECT_TRUE(first->RememberValue(QStringLiteral("Zug"), changed));
    const QStringList all{"0:Bern", "0:Genf", "0:Zug"};
    EXPECT_EQ(Texts(first->GetPopupItems()), all);
    EXPECT_EQ(Texts(Definition(12)->GetPopupItems()), all);
    // Already on disk: nothing is written again.
    const QVFileIdentity before = first->GetPopupFileIdentity();
    EXPECT_FALSE(first->RememberValue(QStringLiteral("Genf"), changed));
    EXPECT_FALSE(changed);
    EXPECT_FALSE(first->PopupFileChangedSince(before));
}

TEST(PopupFile, AFailedSaveLeavesTheOldFileOrNone) {
    QVTestDir dir;
    PopupFolderScope folder(dir.Path());
    const QVPopupItemList items{QVPopupItem(0, QStringLiteral("new"))};
    QVFailingFileLayer failing;
    failing.iFailRename = true;
    failing.iFailLink = true;
    {
        QVFileLayerScope scope(&failing);
        EXPECT_NE(QVPopupFile::Save(dir.File("fresh.txt"), items), kNoErr);
    }
    EXPECT_TRUE(dir.Entries().isEmpty());

    const QByteArray old = Crlf({"Version\t3", "Custom\t\told"});
    const QString path = dir.Write("Popup_2_90.txt", old);
    // Five bytes end inside the word "Version", so the write breaks off in the first line. The old
    // file must survive unchanged, with no partial file beside it.
    failing.iFailAfterBytes = 5;
    {
        QVFileLayerScope scope(&failing);
        EXPECT_NE(QVPopupFile::Save(path, items), kNoErr);
    }
    EXPECT_EQ(FileBytes(path), old);
    EXPECT_EQ(dir.Entries(), QStringList{"Popup_2_90.txt"});
}

TEST(PopupFile, AKilledFirstSaveLeavesTheWholeListOrNone) {
    const QVPopupItemList items{QVPopupItem(0, QStringLiteral("Bern")),
                                QVPopupItem(0, QStringLiteral("Genf"))};
    QByteArray whole;
    int calls = 0;
    {
        QVTestDir dir;
        KillAtCall counting(0);
        QVFileLayerScope scope(&counting);
        ASSERT_EQ(QVPopupFile::Save(dir.File("Popup_2_90.txt"), items), kNoErr);
        calls = counting.iCalls;
        whole = FileBytes(dir.File("Popup_2_90.txt"));
    }
    // With no calls counted, the loop below would pass without testing a single kill.
    ASSERT_GT(calls, 0);
    for (int at = 1; at <= calls; ++at) {
        SCOPED_TRACE(at);
        QVTestDir dir;
        const QString path = dir.File("Popup_2_90.txt");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            KillAtCall layer(at);
            QVFileLayer::Install(&layer);
            (void)QVPopupFile::Save(path, items);
            // Reached if the kill did not happen, and the parent then reports 0 instead of
            // kKilled. Leaving by _exit also keeps the child from running the remaining tests and
            // the destructor of its copy of dir.
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), KillAtCall::kKilled);
        // A missing file is a valid outcome of an early kill; a file under the final name must be
        // complete.
        if (QFileInfo::exists(path)) {
            EXPECT_EQ(FileBytes(path), whole);
        }
    }
}
