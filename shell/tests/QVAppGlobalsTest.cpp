/*
 * Checks how the shell's global settings travel between an object and a preference store: the
 * defaults, the older keys a value may come from, and the thesaurus password, which is kept as a
 * hash. The tests set up a fresh object through Read(), which reads the fixture's store, and then
 * look at the object, the store's keys or the bytes of the saved file. Reading can itself change
 * the store and its file, as the clear-text password test shows.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <functional>

#include "nimb/NimbPrefSpace.h"
#include "shell/QVAppGlobals.h"
#include "tests/support/QVTestDir.h"

namespace {

// Whether the bytes hold the text in any encoding a store might use.
bool HoldsText(const QByteArray& bytes, const QString& text) {
    // Both byte orders of UTF-16 are built by hand. The letter U+00FC is looked for as 00 FC, FC
    // 00, C3 BC (UTF-8) and FC (Latin-1).
    QByteArray utf16be, utf16le;
    for (QChar c : text) {
        utf16be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
        utf16le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    }
    return bytes.contains(text.toUtf8()) || bytes.contains(text.toLatin1()) ||
           bytes.contains(utf16be) || bytes.contains(utf16le);
}

class QVAppGlobalsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(iDir.IsValid());
        iStore.SetPath(iDir.File("PrefFile.prf"));
    }
    // A fresh object set up without an application, then read from the store.
    NimbPtr<QVAppGlobals> Read() {
        NimbPtr<QVAppGlobals> globals(new QVAppGlobals());
        EXPECT_EQ(globals->Init(), kNoErr);
        globals->ReadPrefs(iStore);
        return globals;
    }
    // A file that cannot be opened gives an empty array, in which no text is found, so checking
    // that a text is absent calls for a saved file.
    QByteArray FileBytes() {
        QFile file(iStore.GetPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QVTestDir iDir;
    NimbPrefSpace iStore;
};

TEST_F(QVAppGlobalsTest, DefaultsAfterSetUp) {
    NimbPtr<QVAppGlobals> g = Read();
    EXPECT_FALSE(g->GetUseThesaurusFolder());
    EXPECT_TRUE(g->GetThesaurusFolder().isEmpty());
    EXPECT_TRUE(g->GetAlwaysApplySynonyms());
    EXPECT_FALSE(g->GetLockEditing());
    EXPECT_FALSE(g->HasThesaurusPassword());
    EXPECT_EQ(g->GetSynonymSeparator(), ", ");
    EXPECT_FALSE(g->GetUsePopupFolder());
    EXPECT_EQ(g->GetPopupListMode(), 1);
    EXPECT_EQ(g->GetDateMode(), FourCC("ma10"));
    EXPECT_EQ(g->GetIptcSaveMode(), FourCC("Sa01"));
    EXPECT_EQ(g->GetExifSaveMode(), FourCC("Sa15"));
    EXPECT_FALSE(g->IsXmpInitialized());
    EXPECT_TRUE(g->GetReadXmpSidecar());
}

TEST_F(QVAppGlobalsTest, SynonymSeparatorFallsBackThroughOlderKeys) {
    // The order of preference is the wide key, the 8-bit key, the keywords list separator and last
    // ", ". The 8-bit key is read in the Windows code page, where A7 is the section sign, but the
    // keywords separator as UTF-8, where C2 B7 is one middle dot. The keys are spelled as the
    // store has them, "Seperator" included.
    struct Case {
        const char* what;
        std::function<void(NimbPrefSpace&)> fill;
        const char16_t* expected;
    } const cases[] = {
        {"empty store", [](NimbPrefSpace&) {}, u", "},
        {"8-bit key (Windows code page)",
         [](NimbPrefSpace& s) { s.SetString("Thesaurus_SynonymSeperator_Data", "\xA7 "); },
         u"\u00A7 "},
        {"keywords list separator (UTF-8)",
         [](NimbPrefSpace& s) { s.SetString("QVEntry_19ListSepString", "\xC2\xB7"); }, u"\u00B7"},
        {"wide key wins",
         [](NimbPrefSpace& s) {
             s.SetWString("Thesaurus_SynonymSeperator_DataW", "; ");
             s.SetString("Thesaurus_SynonymSeperator_Data", "|");
         },
         u"; "},
    };
    for (const Case& c : cases) {
        // A wide key left from another case would win over the key under test.
        iStore.RemoveAll();
        c.fill(iStore);
        EXPECT_EQ(Read()->GetSynonymSeparator(), QString::fromUtf16(c.expected)) << c.what;
    }
}

TEST_F(QVAppGlobalsTest, WrittenValuesReadBackAndModesAreNotStored) {
    NimbPtr<QVAppGlobals> g = Read();
    g->SetUseThesaurusFolder(true);
    g->SetThesaurusFolder(QString::fromUtf8("/data/Thesaurus \u00FC"));
    g->SetAlwaysApplySynonyms(false);
    g->SetLockEditing(true);
    ASSERT_EQ(g->SetThesaurusPassword("s3cret"), kNoErr);
    g->SetSynonymSeparator(" / ");
    g->SetDateMode(FourCC("ma15"));
    g->WritePrefs(iStore);
    ASSERT_EQ(iStore.Save(), kNoErr);

    // A second store loads the file, so the values below come from disk and not from the first
    // store's memory.
    NimbPrefSpace reloaded;
    reloaded.SetPath(iStore.GetPath());
    ASSERT_EQ(reloaded.Load(), kNoErr);
    NimbPtr<QVAppGlobals> back(new QVAppGlobals());
    ASSERT_EQ(back->Init(), kNoErr);
    back->ReadPrefs(reloaded);
    EXPECT_TRUE(back->GetUseThesaurusFolder());
    EXPECT_EQ(back->GetThesaurusFolder(), QString::fromUtf8("/data/Thesaurus \u00FC"));
    EXPECT_FALSE(back->GetAlwaysApplySynonyms());
    EXPECT_TRUE(back->GetLockEditing());
    EXPECT_TRUE(back->CheckThesaurusPassword("s3cret"));
    EXPECT_EQ(back->GetSynonymSeparator(), " / ");
    // "ma15" was set before writing, but a fresh object starts with the default again because
    // modes are not stored.
    EXPECT_EQ(back->GetDateMode(), FourCC("ma10"));
    EXPECT_FALSE(HoldsText(FileBytes(), "s3cret"));
}

TEST_F(QVAppGlobalsTest, ClearTextPasswordIsHashedOnLoadAndItsKeysRemoved) {
    struct Case {
        const char* what;
        std::function<void(NimbPrefSpace&)> fill;
        const char* password;
    } const cases[] = {
        {"wide key",
         [](NimbPrefSpace& s) { s.SetWString("Thesaurus_PasswordStringW", "Gr\u00FCn42"); },
         "Gr\u00FCn42"},
        {"8-bit key",
         [](NimbPrefSpace& s) { s.SetString("Thesaurus_PasswordString", "Gr\xFCn42"); },
         "Gr\u00FCn42"},
        {"both keys: the wide one counts",
         [](NimbPrefSpace& s) {
             s.SetWString("Thesaurus_PasswordStringW", "Gr\u00FCn42");
             s.SetString("Thesaurus_PasswordString", "old");
         },
         "Gr\u00FCn42"},
    };
    for (const Case& c : cases) {
        iStore.RemoveAll();
        c.fill(iStore);
        // Puts the clear text on disk first, so the checks at the end show that reading alone
        // removed it: the test calls neither WritePrefs nor Save after this.
        ASSERT_EQ(iStore.Save(), kNoErr);

        NimbPtr<QVAppGlobals> g = Read();
        EXPECT_TRUE(g->HasThesaurusPassword()) << c.what;
        EXPECT_TRUE(g->CheckThesaurusPassword(QString::fromUtf8(c.password))) << c.what;
        EXPECT_FALSE(g->CheckThesaurusPassword("old")) << c.what;
        EXPECT_FALSE(g->CheckThesaurusPassword("")) << c.what;
        EXPECT_FALSE(iStore.HasKey("Thesaurus_PasswordStringW")) << c.what;
        EXPECT_FALSE(iStore.HasKey("Thesaurus_PasswordString")) << c.what;
        // The hash must be in the store at once, in the Argon2 text form, which begins with its
        // own name.
        EXPECT_TRUE(iStore.GetString("Thesaurus_PasswordHash").starts_with("$argon2")) << c.what;
        // Already gone from the file, not only from memory.
        const QByteArray onDisk = FileBytes();
        // One search covers both keys, as the wide key's name begins with the 8-bit key's.
        EXPECT_FALSE(onDisk.contains("Thesaurus_PasswordString")) << c.what;
        EXPECT_FALSE(HoldsText(onDisk, QString::fromUtf8(c.password))) << c.what;
    }
}

TEST_F(QVAppGlobalsTest, EmptyPasswordMeansNone) {
    NimbPtr<QVAppGlobals> g = Read();
    ASSERT_EQ(g->SetThesaurusPassword("x"), kNoErr);
    // An empty password takes the earlier one away. From then on the empty string passes the
    // check, "x" fails, and writing leaves no hash key.
    ASSERT_EQ(g->SetThesaurusPassword(""), kNoErr);
    EXPECT_FALSE(g->HasThesaurusPassword());
    EXPECT_TRUE(g->CheckThesaurusPassword(""));
    EXPECT_FALSE(g->CheckThesaurusPassword("x"));
    g->WritePrefs(iStore);
    EXPECT_FALSE(iStore.HasKey("Thesaurus_PasswordHash"));
}

// A hash that cannot be read still counts as a password that is set, and no candidate fits it,
// neither the empty one nor the stored text itself.
TEST_F(QVAppGlobalsTest, DamagedHashKeepsTheLockClosed) {
    iStore.SetString("Thesaurus_PasswordHash", "not a hash");
    NimbPtr<QVAppGlobals> g = Read();
    EXPECT_TRUE(g->HasThesaurusPassword());
    for (const char* candidate : {"", "not a hash"})
        EXPECT_FALSE(g->CheckThesaurusPassword(candidate));
}

}  // namespace
