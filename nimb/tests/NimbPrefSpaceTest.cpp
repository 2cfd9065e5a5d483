#include <gtest/gtest.h>

#include <QFile>

#include "nimb/NimbApplication.h"
#include "nimb/NimbPrefSpace.h"
#include "tests/support/QVTestDir.h"

namespace {
void FillEveryKind(NimbPrefSpace& store) {
    store.SetBool("flag", true);
    store.SetInt("count", -123456);
    store.SetFloat("split", 0.375f);
    store.SetString("name8", NimbString("Caf\xE9\0x", 6));  // embedded zero kept
    store.SetWString("title", QString::fromUtf8("Grüße “€”"));
    store.SetBytes("blob", QByteArray("\x00\xFF\x10", 3));
}
}  // namespace

TEST(NimbPrefSpace, EveryKindSurvivesSaveAndReload) {
    QVTestDir dir;
    NimbPrefSpace store;
    store.SetPath(dir.File("Quorvel/PrefFile.prf"));  // the folder is made on save
    FillEveryKind(store);
    ASSERT_EQ(store.Save(), kNoErr);
    EXPECT_FALSE(store.IsDirty());

    NimbPrefSpace reloaded;
    reloaded.SetPath(store.GetPath());
    ASSERT_EQ(reloaded.Load(), kNoErr);
    EXPECT_TRUE(reloaded.GetBool("flag"));
    EXPECT_EQ(reloaded.GetInt("count"), -123456);
    EXPECT_FLOAT_EQ(reloaded.GetFloat("split"), 0.375f);
    EXPECT_EQ(reloaded.GetString("name8"), NimbString("Caf\xE9\0x", 6));
    EXPECT_EQ(reloaded.GetWString("title"), QString::fromUtf8("Grüße “€”"));
    EXPECT_EQ(reloaded.GetBytes("blob"), QByteArray("\x00\xFF\x10", 3));
    EXPECT_EQ(reloaded.GetKeys().size(), 6u);
}

TEST(NimbPrefSpace, AbsentOrOtherKindGivesTheDefault) {
    NimbPrefSpace store;
    store.SetWString("title", QStringLiteral("x"));
    store.SetInt("legacySwitch", 1);
    EXPECT_FALSE(store.HasKey("missing"));
    EXPECT_EQ(store.GetInt("missing", 7), 7);
    EXPECT_TRUE(store.GetBool("missing", true));
    EXPECT_EQ(store.GetWString("missing", QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(store.GetInt("title", 5), 5);             // a text is no number
    EXPECT_EQ(store.GetString("title", "d"), "d");      // nor 8-bit text
    EXPECT_TRUE(store.GetBool("legacySwitch", false));  // integers read as switches
    EXPECT_TRUE(store.Remove("title"));
    EXPECT_FALSE(store.Remove("title"));
    EXPECT_FALSE(store.HasKey("title"));
}

TEST(NimbPrefSpace, DamagedFileLoadsEmpty) {
    QVTestDir dir;
    NimbPrefSpace good;
    good.SetPath(dir.File("good.prf"));
    FillEveryKind(good);
    ASSERT_EQ(good.Save(), kNoErr);
    QFile file(good.GetPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();

    QByteArray hugeCount = bytes;
    hugeCount[8] = hugeCount[9] = hugeCount[10] = hugeCount[11] = char(0xFF);
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"empty", {}},
        {"garbage", "this is no preference file"},
        {"cut in the header", bytes.left(6)},
        {"cut in an entry", bytes.left(bytes.size() / 2)},
        {"cut before the end mark", bytes.left(bytes.size() - 1)},
        {"trailing bytes", bytes + "x"},
        {"huge entry count", hugeCount},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.Write("damaged.prf", c.bytes);
        NimbPrefSpace store;
        store.SetPath(path);
        store.SetBool("before", true);
        EXPECT_EQ(store.Load(), kErrCorrupt);
        EXPECT_TRUE(store.GetKeys().empty());
    }
    NimbPrefSpace missing;
    missing.SetPath(dir.File("absent.prf"));
    EXPECT_EQ(missing.Load(), kNoErr);
}

TEST(NimbPrefSpace, ApplicationKeepsItInTheConfigFolder) {
    QVTestDir dir;  // points XDG_CONFIG_HOME into the test folder
    {
        NimbApplication app;
        EXPECT_EQ(app.GetDataFolder(), dir.File(".config/Quorvel"));
        NimbPrefSpace* store = app.GetPrefSpace();
        ASSERT_NE(store, nullptr);
        EXPECT_EQ(store->GetPath(), dir.File(".config/Quorvel/PrefFile.prf"));
        store->SetInt("QVGallery_Columns", 4);
        app.ShutDown();
    }
    NimbApplication again;
    EXPECT_EQ(again.GetPrefSpace()->GetInt("QVGallery_Columns"), 4);
}

TEST(NimbPrefSpace, ADamagedFileIsKeptBeforeTheDefaultsReplaceIt) {
    QVTestDir dir;
    const QString path = dir.File("PrefFile.prf");
    const QByteArray versions[] = {"first damaged file", "second damaged file"};
    const QString kept[] = {path + ".damaged", path + ".damaged.1"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        dir.Write("PrefFile.prf", versions[i]);
        NimbPrefSpace store;
        store.SetPath(path);
        EXPECT_EQ(store.Load(), kErrCorrupt);
        EXPECT_EQ(store.GetDamagedPath(), kept[i]);
        store.SetBool("default", true);
        ASSERT_EQ(store.Save(), kNoErr);
    }
    for (int i = 0; i < 2; ++i) {
        QFile file(kept[i]);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), versions[i]);
    }
    NimbPrefSpace reread;
    reread.SetPath(path);
    EXPECT_EQ(reread.Load(), kNoErr);
    EXPECT_TRUE(reread.GetBool("default"));
    EXPECT_TRUE(reread.GetDamagedPath().isEmpty());
}
