// Stored descriptions and their manager: the file in every version, hostile
// files, the special descriptions, the list operations, menus and paths.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>
#include <functional>

#include "editor/QVClipboard.h"
#include "editor/QVClipboardFile.h"
#include "editor/QVClipboardListWin.h"
#include "editor/QVClipboardMgr.h"
#include "foundation/QVByteWriter.h"
#include "foundation/QVFileLayer.h"
#include "foundation/QVStringItem.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbPrefSpace.h"
#include "nimb/gui/NimbMenu.h"
#include "nimb/gui/NimbMenuItem.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVFailingFileLayer.h"
#include "tests/support/QVTestApplication.h"
#include "tests/support/QVTestDir.h"

namespace {

// The field setters and getters take these numbers. They differ from the record and dataset pair
// that keys an entry in the file, so a test that checks stored entries looks them up by that pair
// instead.
constexpr int32_t kCaptionField = 1;
constexpr int32_t kHeadlineField = 5;
// The kind a converted entry must end up with in two cases: a special entry of old kind 3, and
// plain text that spells the word in whatever case.
constexpr int32_t kKindToday = 3;

// A file that cannot be opened reads the same as an empty one. Both uses below come after a step
// that has already proved the file was written, so an empty result there means a lost file.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The byte layouts of the older versions, from the writer's side.
class OldFile {
public:
    // The version comes first in the layout, so the constructor puts it in before a caller can
    // append anything.
    explicit OldFile(int32_t version) : iOut(iBytes) { I32(version); }
    // The cast keeps the bit pattern of a negative number: -5 goes out as 0xFFFFFFFB. The tests
    // for bad counts depend on that.
    OldFile& I32(int32_t v) {
        iOut.PutU32(uint32_t(v), false);
        return *this;
    }
    OldFile& Byte(uint8_t v) {
        iOut.PutU8(v);
        return *this;
    }
    // The count is in bytes, not characters: "caf\xc3\xa9" shows four letters but is written with
    // a count of 5. An empty text is a count of zero.
    OldFile& Narrow(const std::string& text) {
        I32(int32_t(text.size()));
        iOut.PutText(text);
        return *this;
    }
    // Returns a deep copy, so a chain such as OldFile(0).I32(0).Bytes() may let the temporary
    // builder go at the end of the expression.
    QByteArray Bytes() const {
        return QByteArray(reinterpret_cast<const char*>(iBytes.data()), qsizetype(iBytes.size()));
    }

private:
    // Must stay declared before the writer. Members are built in this order, and the writer is
    // given a reference to the vector in the constructor.
    std::vector<uint8_t> iBytes;
    QVByteWriter iOut;
};

// Versions 1 to 4: description text, flags, then entries of a, b, mode,
// special byte, old kind and text.
QByteArray OldVersion(int32_t version, int32_t a, int32_t b, uint8_t special, int32_t oldKind,
                      const std::string& text) {
    OldFile file(version);
    // An empty first text, the description text, then the two flags that versions 1 to 4 have in
    // common.
    file.Narrow("").Narrow("old text").Byte(1).Byte(1);
    // The header grew by one flag in version 3 and by another in version 4. The third flag is the
    // one that comes back as multi-edit, so files of versions 1 and 2 load with it off.
    if (version >= 3) file.Byte(1);
    if (version >= 4) file.Byte(1);
    // One entry with mode 4. The caller decides what a and b mean: version 1 has the dataset
    // first, so 80, 2 there names the same entry as 2, 80 in versions 2 to 4.
    file.I32(1).I32(a).I32(b).I32(4).Byte(special).I32(oldKind).Narrow(text);
    return file.Bytes();
}

QByteArray Version5To6(int32_t version) {
    OldFile file(version);
    file.Narrow("").Narrow("caf\xc3\xa9").Byte(0).Byte(1).Byte(1).Byte(1);
    if (version == 6) file.Byte(1);
    file.I32(1).I32(2).I32(120).I32(3).I32(0).Narrow("Caption \xc3\xa9").Narrow("");
    return file.Bytes();
}

// Gives each test its own manager on its own folder, with alerts recorded and answered instead of
// shown. SetUp sets the folder path before a description is asked for. Tests that save a
// description without the manager, or put pipes and links into the folder, first make it with
// mkpath or get it made by asking for the standard description.
class DescriptionStore : public ::testing::Test {
protected:
    void SetUp() override {
        // Menus are widgets.
        QVEnsureTestApplication();
        iManager = MakeNimb<QVClipboardMgr>();
        ASSERT_EQ(iManager->Init(), kNoErr);
        iManager->SetFolderPath(iDir.File("Settings/Clipboards"));
    }
    // Lets go of the manager while the test folder and the alert recorder still exist. A test may
    // already have reset it, and a second reset of an empty pointer does nothing.
    void TearDown() override { iManager.reset(); }

    QString Folder() { return iManager->GetFolderPath(); }
    // Goes through the manager on purpose, so the file must pass its checks as well as the
    // reader's. The result is null when the manager refuses the file, and the tests do not release
    // it.
    QVClipboard* Load(const QString& name, const QByteArray& bytes) {
        return iManager->GetClipboardForFile(iDir.Write("Settings/Clipboards/" + name, bytes));
    }
    // Flattens the menu depth first. Each level of recursion puts two more spaces before the
    // titles below it, so a submenu "Agency" holding "Credit" yields "Agency", "  Credit". The
    // expected lists therefore check nesting and order together.
    static QStringList Titles(const NimbMenu& menu) {
        QStringList titles;
        for (int32_t i = 0; i < menu.CountItems(); ++i) {
            titles << menu.GetItem(i)->GetText();
            if (NimbMenu* sub = menu.GetItem(i)->GetSubmenu())
                for (const QString& title : Titles(*sub)) titles << "  " + title;
        }
        return titles;
    }

    QVTestDir iDir;
    QVAlertRecorder iAlerts{NimbAlert::kAnswerOK};
    NimbPtr<QVClipboardMgr> iManager;
};

// Writes with a description that has no manager and reads through the manager, so the values
// compared below must have come from the file and not from an object already in memory.
TEST_F(DescriptionStore, CurrentVersionRoundTrips) {
    const QString path = iDir.File("Settings/Clipboards/Match");
    {
        auto description = MakeNimb<QVClipboard>();
        ASSERT_EQ(description->Init(), kNoErr);
        description->SetFilePath(path);
        description->SetDescription("Match of the day \u00e9");
        description->SetMultiEdit(true);
        description->SetTemporary(true);
        // Kind 0 takes its value from the entry's own text, while the caption below uses kind 6
        // and takes it from a named piece of information. The pair covers both ways a value is
        // stored.
        description->SetValueKind(kHeadlineField, 0);
        description->SetText(kHeadlineField, "Derby \u263a");
        description->SetInsertMode(kHeadlineField, QVClipboard::kModeReplace);
        description->SetValueKind(kCaptionField, 6);
        description->SetInfoName(kCaptionField, "Filesystem: Name");
        ASSERT_TRUE(QDir().mkpath(Folder()));
        ASSERT_EQ(description->Save(), kNoErr);
        EXPECT_FALSE(description->IsDirty());
        // Not freed as temporary: this copy stays on disk for the reader.
        description->SetTemporary(false);
    }
    QVClipboard* read = iManager->GetClipboardForFile(path);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetDescription(), "Match of the day \u00e9");
    EXPECT_TRUE(read->IsMultiEdit());
    EXPECT_FALSE(read->IsTemporary()) << "the temporary flag never comes from disk";
    EXPECT_EQ(read->GetText(kHeadlineField), "Derby \u263a");
    EXPECT_EQ(read->GetInsertMode(kHeadlineField), QVClipboard::kModeReplace);
    EXPECT_EQ(read->GetInfoName(kCaptionField), "Filesystem: Name");
    EXPECT_EQ(read->GetInsertMode(kCaptionField), QVClipboard::kModeAdd) << "a default entry";
    // The file was saved with the temporary flag on and comes back with it off, so equal bytes
    // also show that the flag leaves no trace in the file.
    EXPECT_EQ(QVClipboardFile::Write(read->GetContents()), ReadAll(path));
}

TEST_F(DescriptionStore, NewDescriptionHoldsTheThreeDefaultEntries) {
    auto description = MakeNimb<QVClipboard>();
    ASSERT_EQ(description->Init(), kNoErr);
    const QVClipboard::Contents contents = description->GetContents();
    // This has to be an ASSERT: the loop below indexes three entries and would run past the end of
    // a shorter vector.
    ASSERT_EQ(contents.entries.size(), 3u);
    const int32_t datasets[] = {120, 25, 20};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(contents.entries[i].record, 2);
        EXPECT_EQ(contents.entries[i].dataset, datasets[i]);
        EXPECT_EQ(contents.entries[i].insertMode, QVClipboard::kModeAdd);
        EXPECT_EQ(contents.entries[i].kind, QVClipboard::kKindAbsent);
    }
    // The caption field is among the default entries, whose mode was Add just above. The last mark
    // alone turns the answer for it into Replace, with no call to SetInsertMode.
    description->SetLast(true);
    EXPECT_EQ(description->GetInsertMode(kCaptionField), QVClipboard::kModeReplace);
}

TEST_F(DescriptionStore, OlderVersionsAreConverted) {
    // The name is also the file name, so it must be free of slashes and differ from case to case.
    // Record and dataset are the key after conversion, not as written.
    struct Case {
        const char* name;
        QByteArray bytes;
        int32_t record, dataset, kind;
        NimbWString text;
        bool multiEdit, last;
    };
    // In the special cases the kind decides and the text is dropped: old kind 3 with "ignored"
    // gives kind 3 and an empty text, and old kind 9, which has no known column, gives -1. Plain
    // "tOdAy" has no special byte set, yet it converts to the same kind 3 because the word is
    // matched without regard to case.
    const Case cases[] = {
        {"v1-swaps-key-halves", OldVersion(1, 80, 2, 0, 0, "Smith"), 2, 80, 0, "Smith", false,
         false},
        {"v2-keeps-key-order", OldVersion(2, 2, 80, 0, 0, "Smith"), 2, 80, 0, "Smith", false,
         false},
        {"v3-brings-multi-edit", OldVersion(3, 2, 80, 0, 0, "x"), 2, 80, 0, "x", true, false},
        {"v4-temporary-ignored", OldVersion(4, 2, 80, 0, 0, "x"), 2, 80, 0, "x", true, false},
        {"special-today", OldVersion(4, 2, 55, 1, 3, "ignored"), 2, 55, kKindToday, "", true,
         false},
        {"special-unknown-column", OldVersion(4, 2, 55, 1, 9, ""), 2, 55, -1, "", true, false},
        {"plain-text-named-today", OldVersion(2, 2, 55, 0, 0, "tOdAy"), 2, 55, kKindToday, "",
         false, false},
        {"v5-no-last-flag", Version5To6(5), 2, 120, 0, "Caption \u00e9", true, false},
        {"v6-last-flag", Version5To6(6), 2, 120, 0, "Caption \u00e9", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVClipboard* read = Load(c.name, c.bytes);
        ASSERT_NE(read, nullptr);
        QVClipboard::Entry entry;
        // An ASSERT, because the entry stays at its defaults when the key is not found, and the
        // comparisons after it would then say nothing about the conversion.
        ASSERT_TRUE(read->FindEntry(c.record, c.dataset, entry));
        EXPECT_EQ(entry.kind, c.kind);
        EXPECT_EQ(entry.text, c.text);
        EXPECT_EQ(read->IsMultiEdit(), c.multiEdit);
        EXPECT_EQ(read->IsLast(), c.last);
        // The version 4 files carry a 1 in their fourth flag, so this shows that the reader passes
        // over the value and does not merely find it off.
        EXPECT_FALSE(read->IsTemporary());
    }
}

TEST_F(DescriptionStore, BadFilesFailTheirLoadAndChangeNothing) {
    auto good = MakeNimb<QVClipboard>();
    ASSERT_EQ(good->Init(), kNoErr);
    good->SetDescription("kept");
    good->SetText(kHeadlineField, "headline");
    const QByteArray bytes = QVClipboardFile::Write(good->GetContents());

    // The cuts run from no bytes at all to one byte less than the whole. Together they require
    // that a good file has no tail the reader can do without, and that a missing last byte is
    // already an error.
    std::vector<std::pair<std::string, QByteArray>> bad;
    // Every cut of a good file.
    for (qsizetype n = 0; n < bytes.size(); ++n)
        bad.emplace_back("truncated-to-" + std::to_string(n), bytes.left(n));
    bad.emplace_back("version-zero", OldFile(0).I32(0).Bytes());
    // Read as unsigned, this count is 4294967291. It has to be refused as a count and not turned
    // into a length or an allocation.
    bad.emplace_back("negative-string-count", OldFile(7).I32(-5).Bytes());
    // The largest positive count passes a test for negative numbers, so the reader has to compare
    // it with the bytes left, of which there are none here.
    bad.emplace_back("huge-string-count", OldFile(7).I32(0x7fffffff).Bytes());
    // The header is complete and valid, so the reader gets as far as the entry count. A million
    // entries are announced and no byte follows, so the count cannot be believed before the data
    // is seen.
    bad.emplace_back(
        "entry-count-past-end",
        OldFile(5).Narrow("").Narrow("").Byte(0).Byte(0).Byte(0).Byte(0).I32(1000000).Bytes());
    // Everything up to the entry's text is well formed. The text claims 99 bytes at the very end
    // of the file, which tests the length check inside an entry and not the one in the header.
    bad.emplace_back("old-text-count-past-end", OldFile(2)
                                                    .Narrow("")
                                                    .Narrow("")
                                                    .Byte(0)
                                                    .Byte(0)
                                                    .I32(1)
                                                    .I32(2)
                                                    .I32(5)
                                                    .I32(0)
                                                    .Byte(0)
                                                    .I32(0)
                                                    .I32(99)
                                                    .Bytes());
    // 39 bytes: one special entry whose old kind is the least int32_t; the
    // reader once subtracted from it.
    bad.emplace_back("negative-special-kind", OldFile(1)
                                                  .Narrow("")
                                                  .Narrow("")
                                                  .Byte(0)
                                                  .Byte(0)
                                                  .I32(1)
                                                  .I32(0)
                                                  .I32(0)
                                                  .I32(0)
                                                  .Byte(1)
                                                  .I32(INT32_MIN)
                                                  .Narrow("")
                                                  .Bytes());

    const QString path = iDir.File("Settings/Clipboards/Kept");
    // The good contents are saved first, so the description has a file of its own. The loop then
    // replaces that file on disk behind its back and asks it to load again.
    good->SetFilePath(path);
    ASSERT_TRUE(QDir().mkpath(Folder()));
    ASSERT_EQ(good->Save(), kNoErr);
    for (const auto& [name, content] : bad) {
        SCOPED_TRACE(name);
        QVClipboard::Contents out;
        // The reader is called directly here and must name the error exactly. The calls below go
        // through the description and the manager, where a failure of whatever code is enough.
        EXPECT_EQ(QVClipboardFile::Read(std::span<const uint8_t>(
                                            reinterpret_cast<const uint8_t*>(content.constData()),
                                            size_t(content.size())),
                                        out),
                  kErrCorrupt);
        iDir.Write("Settings/Clipboards/Kept", content);
        EXPECT_NE(good->Load(true), kNoErr);
        // The description and the headline must survive the failed load, also when the file breaks
        // off in its last byte. A load therefore may not change the object until the whole file
        // has been read.
        EXPECT_EQ(good->GetDescription(), "kept");
        EXPECT_EQ(good->GetText(kHeadlineField), "headline");
        // The manager takes no such file, so it never rewrites it.
        EXPECT_EQ(iManager->GetClipboardForFile(iDir.Write("Settings/Clipboards/Bad", content)),
                  nullptr);
    }
    // Takes the path away, so that the description no longer refers to the file when it is
    // destroyed at the end of the test. Other tests do the same with the copies they read for
    // checking.
    good->SetFilePath({});
}

// A pipe named like a description is refused at once instead of blocking the
// program in its open; the description keeps what it held.
TEST_F(DescriptionStore, APipeNamedLikeADescriptionIsRefusedWithoutWaiting) {
    ASSERT_TRUE(QDir().mkpath(Folder()));
    const QString path = Folder() + "/Pipe";
    // The encoded name is a temporary that lives until the end of this statement, which is long
    // enough for the call.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    auto description = MakeNimb<QVClipboard>();
    ASSERT_EQ(description->Init(), kNoErr);
    description->SetDescription("kept");
    description->SetFilePath(path);
    // Opening a pipe for reading waits until someone opens it for writing, and nobody does here. A
    // load that opened first and checked afterwards would hang the test instead of failing it.
    EXPECT_EQ(description->Load(true), kErrNotAFile);
    EXPECT_EQ(description->GetDescription(), "kept");
    description->SetFilePath({});
}

TEST_F(DescriptionStore, SpecialDescriptionsAppearInAnEmptyFolder) {
    // Asking for a special description is what creates it: the folder does not exist before these
    // calls, and each call leaves its file behind.
    QVClipboard* standard = iManager->GetStandardClipboard();
    QVClipboard* last = iManager->GetLastClipboard();
    QVClipboard* multi = iManager->GetMultiEditClipboard();
    ASSERT_TRUE(standard && last && multi);
    EXPECT_TRUE(QFileInfo(Folder()).isDir());
    EXPECT_EQ(standard->GetFilePath(), Folder() + "/Default");
    EXPECT_TRUE(standard->IsStandard());
    EXPECT_TRUE(iManager->IsStandard(standard));
    EXPECT_TRUE(last->IsLast());
    EXPECT_TRUE(multi->IsMultiEdit());
    for (const char* name : {"Default", ".Last Description", ".Multi Edit"})
        EXPECT_TRUE(QFileInfo::exists(Folder() + "/" + name)) << name;

    // Temporary copies take free names and go to the trash with their last user.
    QVClipboard* first = iManager->NewTempClipboard(standard);
    QVClipboard* second = iManager->NewTempClipboard(nullptr);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(QFileInfo(first->GetFilePath()).fileName(), ".temp");
    EXPECT_NE(first->GetFilePath(), second->GetFilePath());
    // Copied before the release, because the description may be gone once its last user lets go of
    // it.
    const QString firstPath = first->GetFilePath();
    first->Release();
    second->Release();
    EXPECT_FALSE(QFileInfo::exists(firstPath));
    // They are the program's own files, deleted rather than put into the user's trash.
    EXPECT_FALSE(QFileInfo::exists(iDir.File(".local/share/Trash/files")));

    // Menus list descriptions, never the program's dot-names.
    NimbMenu menu;
    ASSERT_EQ(menu.InitMenu("Caption"), kNoErr);
    iManager->BuildDescriptionMenu(menu);
    EXPECT_EQ(Titles(menu), QStringList{"Default"});
    menu.FreeMembersOnce();
}

TEST_F(DescriptionStore, ListOperationsKeepPathsAndRefuseBadNames) {
    QVClipboard* standard = iManager->GetStandardClipboard();
    ASSERT_NE(standard, nullptr);
    // Gives the standard description a text of its own, so that a copy of it can be told from a
    // newly made description.
    standard->SetText(kHeadlineField, "agency credit");
    ASSERT_EQ(iManager->Save(standard, false), kNoErr);

    // Add with nothing selected, then copy the selected one.
    NimbWString added, copied, folder, renamed;
    iManager->ShowSelection({});
    ASSERT_EQ(iManager->AddOrCopy("Match", added), kNoErr);
    EXPECT_EQ(added, Folder() + "/Match");
    iManager->ShowSelection(standard->GetFilePath());
    ASSERT_EQ(iManager->AddOrCopy("Credit", copied), kNoErr);
    QVClipboard* copy = iManager->GetClipboardForFile(copied);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetText(kHeadlineField), "agency credit");
    // A copy takes the contents but not the mark, which stays with the one description the manager
    // calls standard.
    EXPECT_FALSE(copy->IsStandard());

    // Typed names are one path component inside the folder.
    for (const char* name : {"../escape", "a/b", ".hidden", "..", ""}) {
        SCOPED_TRACE(name);
        NimbWString out;
        EXPECT_EQ(iManager->Rename(name, out), kErrParam);
        // An empty name is no error for an add or copy, which then picks a free name itself. Here
        // it copies the selected Default and leaves Default1, which turns up in the menu at the
        // end of this test. A rename has no such fallback and refuses the empty name too.
        EXPECT_EQ(iManager->AddOrCopy(name, out), *name ? kErrParam : kNoErr);
    }
    // This is where "../escape" would have led from Settings/Clipboards.
    EXPECT_FALSE(QFileInfo::exists(iDir.File("Settings/escape")));

    // A folder holding the standard description: renaming it moves every path.
    iManager->ShowSelection({});
    ASSERT_EQ(iManager->NewFolder(folder), kNoErr);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // The file is moved without telling the manager, so the description must be found again by its
    // path on disk, not by what the manager remembers of the old place.
    ASSERT_TRUE(QFile::rename(copied, folder + "/Credit"));
    iManager->ShowSelection(folder + "/Credit");
    ASSERT_EQ(iManager->SetCurrentAsStandard(), kNoErr);
    iManager->SetAutoInsertPath(folder + "/Credit");
    iManager->ShowSelection(folder);
    ASSERT_EQ(iManager->Rename("Agency", renamed), kNoErr);
    // Both stored paths began with the old folder name and were not themselves renamed. Unless the
    // manager replaces that leading part in each, they point at a file that no longer exists.
    EXPECT_EQ(iManager->GetStandardPath(), Folder() + "/Agency/Credit");
    EXPECT_EQ(iManager->GetAutoInsertPath(), Folder() + "/Agency/Credit");
    QVClipboard* moved = iManager->GetStandardClipboard();
    ASSERT_NE(moved, nullptr);
    // The text shows that the moved file was found. A standard description newly made for a
    // missing file would not hold it.
    EXPECT_EQ(moved->GetText(kHeadlineField), "agency credit");
    EXPECT_FALSE(standard->IsStandard()) << "the old standard lost its mark";

    // The standard description and its folder stay; others go to the trash.
    iManager->ShowSelection(moved->GetFilePath());
    EXPECT_EQ(iManager->DeleteCurrent(true), kErrPermission);
    iManager->ShowSelection(renamed);
    EXPECT_EQ(iManager->DeleteCurrent(true), kErrPermission);
    iManager->ShowSelection(added);
    QVClipboard* match = iManager->GetCurrent();
    // Keeps the description alive through the delete, so that the manager can be asked about it
    // afterwards and an attempt to save it can be made.
    match->Retain();
    ASSERT_EQ(iManager->DeleteCurrent(false), kNoErr);
    EXPECT_FALSE(QFileInfo::exists(added));
    EXPECT_FALSE(iManager->Knows(match)) << "detached";
    match->SetDescription("changed after delete");
    // The manager refuses a description it no longer knows, even one with unsaved changes.
    // Otherwise a holder of an old pointer could bring the deleted file back.
    EXPECT_EQ(iManager->Save(match, false), kErrParam);
    match->Release();
    EXPECT_FALSE(QFileInfo::exists(added)) << "a deleted description is never written again";

    // Menus show folders as submenus.
    NimbMenu menu;
    ASSERT_EQ(menu.InitMenu("Caption"), kNoErr);
    iManager->BuildDescriptionMenu(menu);
    EXPECT_EQ(Titles(menu), (QStringList{"Agency", "  Credit", "Default", "Default1"}));
    // An item's command carries its description.
    NimbMessage clip(QVClipboardMgr::kMsgClip, menu.GetItem(1), nullptr);
    EXPECT_EQ(QVClipboardMgr::GetDescriptionOf(clip), standard);
    menu.FreeMembersOnce();
}

TEST_F(DescriptionStore, PathsSurviveQuitAndStart) {
    ASSERT_NE(iManager->GetStandardClipboard(), nullptr);
    NimbWString other;
    ASSERT_EQ(iManager->AddOrCopy("Other", other), kNoErr);
    iManager->ShowSelection(other);
    ASSERT_EQ(iManager->SetCurrentAsStandard(), kNoErr);
    iManager->SetAutoInsertPath(other);
    iManager->SetAutoInsertIndex(1);
    // Creates the multi-edit description, so that its path is there to be written and compared
    // after the restart.
    ASSERT_NE(iManager->GetMultiEditClipboard(), nullptr);

    auto prefs = MakeNimb<NimbPrefSpace>();
    ASSERT_EQ(prefs->Init(), kNoErr);
    iManager->WritePrefs(*prefs);
    // Kept in a local because the manager is reset on the next line. The first manager is gone
    // before the second starts, so what the second knows can only come from the preferences and
    // the folder.
    const NimbWString multi = iManager->GetMultiEditPath();
    iManager.reset();

    // An older key is read once and then lives only under the wide one.
    prefs->Remove(QVClipboardMgr::kPrefAutoInsertPath);
    // The new key was just removed, so the path can come from this older key alone. Reading must
    // also delete it, which is checked below.
    prefs->SetWString("QVClipboardMgr_AutoInsertPath", other);
    auto started = MakeNimb<QVClipboardMgr>();
    ASSERT_EQ(started->Init(), kNoErr);
    started->SetFolderPath(iDir.File("Settings/Clipboards"));
    started->ReadPrefs(*prefs);
    EXPECT_EQ(started->GetStandardPath(), other);
    EXPECT_EQ(started->GetMultiEditPath(), multi);
    EXPECT_EQ(started->GetAutoInsertPath(), other);
    EXPECT_EQ(started->GetAutoInsertIndex(), 1);
    EXPECT_FALSE(prefs->HasKey("QVClipboardMgr_AutoInsertPath"));
    ASSERT_NE(started->GetAutoInsertClipboard(), nullptr);
    EXPECT_EQ(started->GetAutoInsertClipboard()->GetFilePath(), other);
    // The flyout and the menus list what the last run left.
    NimbMenu flyout;
    ASSERT_EQ(flyout.InitMenu("Clipboard Flyout"), kNoErr);
    started->BuildDescriptionMenu(flyout);
    EXPECT_EQ(Titles(flyout), (QStringList{"Default", "Other"}));
    flyout.FreeMembersOnce();
}

TEST_F(DescriptionStore, FailedSavesAreReportedAndKeepTheUnsavedMark) {
    QVClipboard* standard = iManager->GetStandardClipboard();
    ASSERT_NE(standard, nullptr);
    // Taken before the failure is switched on, so that the file can be compared byte for byte
    // afterwards.
    const QByteArray before = ReadAll(standard->GetFilePath());
    QVFailingFileLayer failing;
    failing.iFailAfterBytes = 0;
    // Failures apply for as long as this scope lives, here to the end of the test, so they also
    // hit the copy made below. The layer is declared first and thus outlives the scope that points
    // to it.
    QVFileLayerScope scope(&failing);
    standard->SetText(kHeadlineField, "not written");
    EXPECT_NE(iManager->Save(standard, false), kNoErr);
    // The mark must outlast the failure: the change exists only in memory, and a description that
    // looked saved would lose it.
    EXPECT_TRUE(standard->IsDirty());
    EXPECT_EQ(ReadAll(standard->GetFilePath()), before);

    // A copy that cannot be written creates nothing.
    iManager->ShowSelection(standard->GetFilePath());
    NimbWString copied;
    EXPECT_NE(iManager->AddOrCopy("Copy", copied), kNoErr);
    EXPECT_TRUE(copied.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(Folder() + "/Copy"));
}

TEST_F(DescriptionStore, AFailedFirstSaveLeavesNoFile) {
    struct Case {
        const char* what;
        std::function<void(QVFailingFileLayer&)> fail;
    };
    // The faults strike at successive stages: before the first byte, after nine bytes, when the
    // data is flushed, and when the finished file gets its name. Whatever the stage, nothing may
    // stay behind.
    const Case cases[] = {
        {"disk full at once", [](QVFailingFileLayer& l) { l.iFailAfterBytes = 0; }},
        {"disk full midway", [](QVFailingFileLayer& l) { l.iFailAfterBytes = 9; }},
        {"flush fails", [](QVFailingFileLayer& l) { l.iFailSync = true; }},
        {"naming fails", [](QVFailingFileLayer& l) { l.iFailLink = true; }},
    };
    ASSERT_TRUE(QDir().mkpath(Folder()));
    // Runs the four faults twice, eight runs in all: once with a temporary file that has no name
    // yet, and once with the layer refusing such files, so that a named one has to be used and
    // cleaned up.
    for (const bool unnamed : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (unnamed ? ", unnamed temporary" : ", named"));
            QVFailingFileLayer failing;
            failing.iRefuseTmpFile = !unnamed;
            c.fail(failing);
            {
                // The inner block ends the failures before the checks, and before the layer itself
                // is destroyed at the end of the round.
                QVFileLayerScope scope(&failing);
                EXPECT_EQ(iManager->NewClipboardAtPath("Match"), nullptr);
            }
            EXPECT_EQ(iAlerts.Texts().size(), 1) << "told once";
            // Without this the count would grow from round to round and the check for one alert
            // would fail in the second.
            iAlerts.Clear();
            // Hidden entries are included because a leftover temporary with a dot-name would
            // otherwise go unseen. The test must not ask for the standard description before this
            // point, since its file would make the folder non-empty.
            EXPECT_TRUE(QDir(Folder()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot |
                                               QDir::Hidden | QDir::System))
                << QDir(Folder())
                       .entryList(QDir::AllEntries | QDir::Hidden)
                       .join(' ')
                       .toStdString();
        }
    }
    // Without a fault the file appears whole.
    QVClipboard* made = iManager->NewClipboardAtPath("Match");
    ASSERT_NE(made, nullptr);
    auto reread = MakeNimb<QVClipboard>();
    ASSERT_EQ(reread->Init(), kNoErr);
    reread->SetFilePath(made->GetFilePath());
    EXPECT_EQ(reread->Load(true), kNoErr);
    reread->SetFilePath({});
}

TEST_F(DescriptionStore, AnEmptyFileCountsAsMissing) {
    // What an interrupted first save of an older version left under the name.
    iDir.Write("Settings/Clipboards/Default", QByteArray());
    iDir.Write("Settings/Clipboards/Cut short", QByteArray());
    QVClipboard* standard = iManager->GetStandardClipboard();
    ASSERT_NE(standard, nullptr);
    EXPECT_TRUE(standard->IsStandard());
    EXPECT_GT(QFileInfo(Folder() + "/Default").size(), 0) << "written whole now";
    // Only the standard description is made anew when its file is empty. Another empty file is
    // refused and also left out of the listing below, which therefore holds one name and not two.
    EXPECT_EQ(iManager->GetClipboardForFile(Folder() + "/Cut short"), nullptr);
    const auto listed = iManager->ListDescriptions(Folder());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "Default");
}

TEST_F(DescriptionStore, LinksAndSpecialFilesNeverLeadTheListingAstray) {
    ASSERT_NE(iManager->GetStandardClipboard(), nullptr);
    ASSERT_NE(iManager->NewClipboardAtPath("Match"), nullptr);
    ASSERT_TRUE(QDir().mkpath(Folder() + "/Agency"));
    // Copied without the manager, so the listing can only know of it by reading the folder.
    ASSERT_TRUE(QFile::copy(Folder() + "/Match", Folder() + "/Agency/Credit"));
    // Two links to the folder itself made the listing recurse without end.
    ASSERT_TRUE(QFile::link(".", Folder() + "/loop"));
    // A relative target is resolved from where the link lies, so this one leads back to Agency
    // while the one above leads back to the top folder.
    ASSERT_TRUE(QFile::link(".", Folder() + "/Agency/up"));
    ASSERT_TRUE(QFile::link(Folder() + "/Match", Folder() + "/Link to Match"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(Folder() + "/Pipe").constData(), 0600), 0);

    NimbMenu menu;
    ASSERT_EQ(menu.InitMenu("Caption"), kNoErr);
    iManager->BuildDescriptionMenu(menu);
    // The two folder links, the link to a file and the pipe are all left out. Even a link to a
    // perfectly good description is not followed.
    EXPECT_EQ(Titles(menu), (QStringList{"Agency", "  Credit", "Default", "Match"}));
    menu.FreeMembersOnce();

    // Folders nest only so deep.
    QString deep = Folder();
    // Goes three folders past the limit and puts a file in the last one. Without a limit the
    // listing would be kMaxListDepth + 4 levels deep, counting that file.
    for (int level = 0; level < QVClipboardMgr::kMaxListDepth + 3; ++level) deep += "/d";
    ASSERT_TRUE(QDir().mkpath(deep));
    ASSERT_TRUE(QFile::copy(Folder() + "/Match", deep + "/Deepest"));
    // A std::function, because the lambda has to call itself by name through the captured
    // reference. An empty list counts 0 and an item counts one more than its children, so Agency
    // with Credit in it gives 2.
    std::function<int(const std::vector<QVClipboardMgr::ListedItem>&)> depth =
        [&depth](const std::vector<QVClipboardMgr::ListedItem>& items) {
            int most = 0;
            for (const auto& item : items) most = std::max(most, 1 + depth(item.children));
            return most;
        };
    EXPECT_EQ(depth(iManager->ListDescriptions(Folder())), QVClipboardMgr::kMaxListDepth);
}

TEST_F(DescriptionStore, AnotherCopysChangeIsNeverOverwrittenUnasked) {
    QVClipboard* mine = iManager->GetStandardClipboard();
    ASSERT_NE(mine, nullptr);
    // A second copy of the program on the same folder.
    auto other = MakeNimb<QVClipboardMgr>();
    ASSERT_EQ(other->Init(), kNoErr);
    other->SetFolderPath(Folder());
    QVClipboard* theirs = other->GetStandardClipboard();
    ASSERT_NE(theirs, nullptr);
    ASSERT_NE(theirs, mine);

    struct Case {
        int32_t answer;
        const char* kept;
    };
    // The answer No comes first: it must leave both the file and this copy with the other's text.
    // Yes then starts from that shared state and must leave both with this copy's text.
    const Case cases[] = {{NimbAlert::kAnswerNo, "theirs"}, {NimbAlert::kAnswerYes, "mine"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kept);
        // The other copy saves after this one last read the file, which is what makes the next
        // save a conflict. In the second round it stores the word that is already there, and the
        // question is expected all the same.
        theirs->SetText(kHeadlineField, "theirs");
        ASSERT_EQ(other->Save(theirs, false), kNoErr);
        mine->SetText(kHeadlineField, "mine");
        iAlerts.Clear();
        iAlerts.SetAnswers({c.answer});
        const NimbErr err = iManager->Save(mine, false);
        EXPECT_EQ(err, c.answer == NimbAlert::kAnswerYes ? kNoErr : kErrUserCancelled);
        ASSERT_EQ(iAlerts.Texts().size(), 1);
        EXPECT_TRUE(iAlerts.Texts()[0].contains("Default"));
        // After No the description in memory must follow the file, not just the save be dropped.
        // Otherwise its next save would meet the same conflict again.
        EXPECT_EQ(mine->GetText(kHeadlineField), c.kept);
        auto reread = MakeNimb<QVClipboard>();
        ASSERT_EQ(reread->Init(), kNoErr);
        reread->SetFilePath(mine->GetFilePath());
        ASSERT_EQ(reread->Load(true), kNoErr);
        EXPECT_EQ(reread->GetText(kHeadlineField), c.kept);
        reread->SetFilePath({});
        // The other copy now holds an old version: its next save asks too.
        ASSERT_EQ(theirs->Load(true), kNoErr);
    }
    // A save of what was read asks nothing, and a rename is no change by another.
    iAlerts.Clear();
    mine->SetText(kHeadlineField, "again");
    EXPECT_EQ(iManager->Save(mine, false), kNoErr);
    iManager->ShowSelection(mine->GetFilePath());
    NimbWString renamed;
    ASSERT_EQ(iManager->Rename("House", renamed), kNoErr);
    // Renaming changes the path the description was read from. The manager has to carry its
    // knowledge of the file over to the new name, or this save would take the file for a
    // stranger's.
    mine->SetText(kHeadlineField, "after rename");
    EXPECT_EQ(iManager->Save(mine, false), kNoErr);
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
    other.reset();
}

TEST_F(DescriptionStore, TheListWindowAddsCopiesRenamesAndMarksTheStandard) {
    ASSERT_NE(iManager->GetStandardClipboard(), nullptr);
    NimbMessage open(QVClipboardMgr::kMsgOpenList, nullptr, iManager.get());
    EXPECT_TRUE(iManager->HandleMessage(open));
    QVClipboardListWin* window = iManager->GetListWindow();
    ASSERT_NE(window, nullptr);
    QTreeWidget* tree = window->GetTree();
    ASSERT_EQ(tree->topLevelItemCount(), 1) << "dot-names are not listed";
    EXPECT_TRUE(tree->topLevelItem(0)->font(0).bold()) << "the standard description";

    // Nothing selected: Add makes a new description, named by the field.
    tree->clearSelection();
    window->AddOrCopy();
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    QTreeWidgetItem* added = tree->currentItem();
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->text(0), "Untitled");
    window->GetDescriptionField()->setText("For the sports desk");
    // Setting a field's text from code does not count as finished editing in Qt, so the test calls
    // the handler itself. The same goes for the name field below.
    window->DescriptionFromField();
    window->GetNameField()->setText("Sports");
    window->RenameFromField();
    // The current row is asked for again, because the pointer held in added would dangle if the
    // rename rebuilt the tree.
    ASSERT_NE(tree->currentItem(), nullptr);
    EXPECT_EQ(tree->currentItem()->text(0), "Sports");
    EXPECT_EQ(tree->currentItem()->text(1), "For the sports desk");

    // A refused name is told and the old one comes back.
    window->GetNameField()->setText("../Sports");
    window->RenameFromField();
    EXPECT_EQ(window->GetNameField()->text(), "Sports");
    ASSERT_FALSE(iAlerts.Texts().isEmpty());
    EXPECT_TRUE(iAlerts.Texts().back().contains("../Sports"));

    // "Default" moves the bold mark.
    window->SetDefault();
    // Checks the rows in both directions: Sports must be bold and the former standard must not be,
    // so a mark that was added without removing the old one is caught.
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = tree->topLevelItem(i);
        EXPECT_EQ(row->font(0).bold(), row->text(0) == "Sports") << row->text(0).toStdString();
    }
    EXPECT_TRUE(window->GetDefaultBox()->isChecked());
}

// Every command of the description list reaches the manager as a message:
// each row selects something, fills the fields, asks whether the command is
// enabled and then sends it.
TEST_F(DescriptionStore, TheListCommandsArriveAsMessages) {
    struct Row {
        const char* name;
        const char* select;  // relative to the folder; empty: nothing
        uint32_t code;
        const char* nameField;
        // What the manager answers when merely asked whether the command is enabled. The next
        // field is its answer to the real command and is not looked at in rows where the command
        // is not sent.
        bool enabled;
        bool answer;
        // An ASSERT inside a check leaves just that lambda, so the loop still goes on to the
        // remaining rows.
        std::function<void(QVClipboardMgr&, const QString& folder)> check;
    };
    const auto exists = [](const QString& path) { return QFileInfo::exists(path); };
    const std::vector<Row> rows = {
        {"rename renames the file", "Other", QVClipboardMgr::kMsgRename, "Renamed", true, true,
         [&](QVClipboardMgr& mgr, const QString& folder) {
             EXPECT_FALSE(exists(folder + "/Other"));
             EXPECT_TRUE(exists(folder + "/Renamed"));
             ASSERT_NE(mgr.GetCurrent(), nullptr);
             EXPECT_EQ(mgr.GetCurrent()->GetFileName(), "Renamed");
         }},
        {"rename of nothing is disabled", "", QVClipboardMgr::kMsgRename, "Renamed", false, true,
         [&](QVClipboardMgr&, const QString& folder) {
             EXPECT_FALSE(exists(folder + "/Renamed"));
         }},
        {"description text is saved", "Other", QVClipboardMgr::kMsgDescriptionChanged, "", true,
         true,
         [&](QVClipboardMgr& mgr, const QString& folder) {
             auto reread = MakeNimb<QVClipboard>();
             ASSERT_EQ(reread->Init(), kNoErr);
             reread->SetFilePath(folder + "/Other");
             ASSERT_EQ(reread->Load(true), kNoErr);
             // The text was put into the field by the loop for all rows. It is read from disk
             // here, so a change kept only in memory would not pass.
             EXPECT_EQ(reread->GetDescription(), "typed text");
             ASSERT_NE(mgr.GetListWindow()->GetTree()->currentItem(), nullptr);
             EXPECT_EQ(mgr.GetListWindow()->GetTree()->currentItem()->text(1), "typed text");
         }},
        {"remove trashes a description", "Other", QVClipboardMgr::kMsgRemove, "", true, true,
         [&](QVClipboardMgr& mgr, const QString& folder) {
             EXPECT_FALSE(exists(folder + "/Other"));
             EXPECT_EQ(mgr.GetCurrent(), nullptr);
         }},
        {"the standard description stays", "Default", QVClipboardMgr::kMsgRemove, "", false, true,
         [&](QVClipboardMgr&, const QString& folder) { EXPECT_TRUE(exists(folder + "/Default")); }},
        {"a full folder asks and No keeps it", "Desk", QVClipboardMgr::kMsgRemove, "", true, true,
         [&](QVClipboardMgr&, const QString& folder) {
             // The command counts as handled although the answer No leaves the folder as it was.
             EXPECT_TRUE(exists(folder + "/Desk/Inside"));
         }},
        {"edit needs a description", "Desk", QVClipboardMgr::kMsgEdit, "", false, true,
         [&](QVClipboardMgr&, const QString&) {}},
        {"new folder beside the description", "Other", QVClipboardMgr::kMsgNewFolder, "", true,
         true,
         [&](QVClipboardMgr&, const QString& folder) {
             EXPECT_TRUE(QFileInfo(folder + "/Untitled").isDir());
         }},
        {"add without a selection", "", QVClipboardMgr::kMsgAddOrCopy, "", true, true,
         [&](QVClipboardMgr& mgr, const QString& folder) {
             EXPECT_TRUE(QFileInfo(folder + "/Untitled").isFile());
             // The button's label follows the selection, so "Copy" shows that the row just added
             // became the selected one.
             EXPECT_EQ(mgr.GetListWindow()->GetAddButton()->text(), "Copy")
                 << "the new description is selected";
         }},
        {"copy under the typed name", "Other", QVClipboardMgr::kMsgAddOrCopy, "Copied", true, true,
         [&](QVClipboardMgr&, const QString& folder) {
             EXPECT_TRUE(exists(folder + "/Other"));
             EXPECT_TRUE(exists(folder + "/Copied"));
         }},
        {"default moves the standard path", "Other", QVClipboardMgr::kMsgSetDefault, "", true, true,
         [&](QVClipboardMgr& mgr, const QString& folder) {
             EXPECT_EQ(mgr.GetStandardPath(), folder + "/Other");
             EXPECT_TRUE(mgr.GetListWindow()->GetDefaultBox()->isChecked());
         }},
        {"sync clears the selection", "Other", QVClipboardMgr::kMsgSync, "", false, false,
         [&](QVClipboardMgr& mgr, const QString&) {
             EXPECT_EQ(mgr.GetCurrent(), nullptr);
             EXPECT_TRUE(mgr.GetListWindow()->GetTree()->selectedItems().isEmpty());
         }},
    };
    int32_t index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from its own folder and manager.
        iManager.reset();
        iManager = MakeNimb<QVClipboardMgr>();
        ASSERT_EQ(iManager->Init(), kNoErr);
        // The running number gives the folders Row0, Row1 and so on. A file renamed or removed by
        // one row therefore cannot affect the next.
        iManager->SetFolderPath(iDir.File(QString("Row%1/Clipboards").arg(index++)));
        const QString folder = Folder();
        ASSERT_NE(iManager->GetStandardClipboard(), nullptr);
        ASSERT_NE(iManager->NewClipboardAtPath("Other"), nullptr);
        ASSERT_TRUE(QDir(folder).mkdir("Desk"));
        ASSERT_TRUE(QFile::copy(folder + "/Other", folder + "/Desk/Inside"));
        // Applies to each row, yet only the full folder is kept by it: removing the single
        // description must go through without a question that No could stop.
        iAlerts.SetAnswers({NimbAlert::kAnswerNo});

        NimbMessage open(QVClipboardMgr::kMsgOpenList, nullptr, iManager.get());
        ASSERT_TRUE(iManager->HandleMessage(open));
        QVClipboardListWin* window = iManager->GetListWindow();
        ASSERT_NE(window, nullptr);
        window->Rebuild(*row.select ? folder + "/" + row.select : QString());
        // An empty entry in the table leaves the field as the selection filled it and does not
        // clear it.
        if (*row.nameField) window->GetNameField()->setText(row.nameField);
        window->GetDescriptionField()->setText("typed text");

        NimbMessage query(row.code, nullptr, iManager.get());
        query.SetEnableQuery(true);
        EXPECT_EQ(iManager->HandleMessage(query), row.enabled);
        // Sync reports itself as not enabled and still does its work when sent, so it is sent
        // regardless. Other disabled commands are not sent, and their checks show that asking
        // alone changed nothing.
        if (row.enabled || row.code == QVClipboardMgr::kMsgSync) {
            NimbMessage command(row.code, nullptr, iManager.get());
            EXPECT_EQ(iManager->HandleMessage(command), row.answer);
        }
        row.check(*iManager, folder);
    }
}

// With no editor in front and nothing marked a description menu item opens
// the description for editing, and says so; the standard one is named so.
TEST_F(DescriptionStore, DescriptionItemsSayWhatTheyWillDo) {
    ASSERT_NE(iManager->GetStandardClipboard(), nullptr);
    ASSERT_NE(iManager->NewClipboardAtPath("Other"), nullptr);
    NimbMenu menu;
    ASSERT_EQ(menu.InitMenu("Descriptions"), kNoErr);
    iManager->BuildDescriptionMenu(menu);
    ASSERT_EQ(menu.CountItems(), 2);
    const QStringList expected = {"Edit Default (Standard)...", "Edit Other..."};
    for (int32_t i = 0; i < menu.CountItems(); ++i) {
        NimbMenuItem* item = menu.GetItem(i);
        NimbMessage query(QVClipboardMgr::kMsgClip, item, iManager.get());
        query.SetEnableQuery(true);
        (void)iManager->HandleMessage(query);
        // The query itself rewrites the title: the item was built as "Default" and reads "Edit
        // Default (Standard)..." after it. The title is therefore compared after the query and not
        // when the menu is built.
        EXPECT_EQ(item->GetText(), expected[i]);
    }
    menu.FreeMembersOnce();
}

}  // namespace
