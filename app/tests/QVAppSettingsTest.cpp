/*
 * Checks where the application object keeps its settings, modules, switches and image dumps, using
 * real folders that each test lays out through iDir. The fixture supplies iApp with its program
 * and data folders. A test plants marker files or folders, asks iApp a question, then looks at
 * both the answer and what appeared on disk. Order matters, because some calls create folders and
 * a switch keeps its first answer, so markers have to be in place before the first question.
 */
#include <QFile>
#include <QFileInfo>

#include "app/QVUnitTest.h"
#include "app/tests/QVAppFixture.h"
#include "nimb/NimbBroadcaster.h"
#include "nimb/NimbStream.h"

namespace {

using QVAppSettingsTest = QVAppFixture;

TEST_F(QVAppSettingsTest, SettingsLiveInTheDataFolderWithoutTheMarker) {
    EXPECT_EQ(iApp->GetSettingsFolder(false)->GetPath(), iDataFolder + "/Settings");
    // This must be checked before the call below that passes true, since that call makes the
    // folder.
    EXPECT_FALSE(QFileInfo::exists(iDataFolder + "/Settings"));

    NimbWString path;
    iApp->GetFolderPath(path, true);
    EXPECT_EQ(path, iDataFolder + "/Settings");
    EXPECT_TRUE(QFileInfo(path).isDir());
}

// The program lies in install/bin, so two levels up is the root of the test directory, and
// QuorvelSetting is expected there. Feature folders follow the move, and the data folder stays
// without a Settings folder.
TEST_F(QVAppSettingsTest, MarkerMovesSettingsTwoLevelsAboveTheProgram) {
    iDir.Write("install/bin/SettingsToPrefs", QByteArray());
    const QString shared = iDir.File("QuorvelSetting");
    EXPECT_EQ(iApp->GetSettingsFolder(false)->GetPath(), shared);
    // The shared folder is made even when not asked for.
    EXPECT_TRUE(QFileInfo(shared).isDir());

    EXPECT_EQ(iApp->GetFeatureFolder("Clipboards", true)->GetPath(), shared + "/Clipboards");
    EXPECT_TRUE(QFileInfo(shared + "/Clipboards").isDir());
    EXPECT_FALSE(QFileInfo::exists(iDataFolder + "/Settings"));
}

TEST_F(QVAppSettingsTest, ModulesFolderIsBesideTheProgramUnlessPointedElsewhere) {
    EXPECT_EQ(iApp->GetModulesFolder(false)->GetPath(), iAppFolder + "/Modules");
    iApp->SetModulesFolder(iDir.File("plugins"));
    EXPECT_EQ(iApp->GetModulesFolder(true)->GetPath(), iDir.File("plugins"));
    EXPECT_TRUE(QFileInfo(iDir.File("plugins")).isDir());
}

TEST_F(QVAppSettingsTest, SwitchesComeFromTheLogFolder) {
    // Only the existence of a name in the Log folder counts, so an empty file is enough. The row
    // for it holds only if iDataFolder is config/Quorvel in the test directory.
    iDir.Write("config/Quorvel/Settings/Log/writeJPEGStructure", QByteArray());
    ASSERT_TRUE(QDir().mkpath(iDataFolder + "/Settings/Log/UnitTests"));

    struct Case {
        const char* name;
        bool on;
    } const cases[] = {
        {"writeJPEGStructure", true},  // a file
        {"UnitTests", true},           // a folder
        {"writeTiffStructure", false},
        {"FolderTasks", true},   // always on, without a marker
        {"foldertasks", false},  // letter case counts
        {"../Log", false},       // never leaves the Log folder
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(iApp->IsSwitchOn(c.name), c.on) << c.name;
}

TEST_F(QVAppSettingsTest, SwitchKeepsItsFirstAnswer) {
    EXPECT_FALSE(iApp->IsSwitchOn("noThumbnailStreaming"));
    // The marker appears after the first question, so a second look at the disk would now answer
    // true.
    iDir.Write("config/Quorvel/Settings/Log/noThumbnailStreaming", QByteArray());
    EXPECT_FALSE(iApp->IsSwitchOn("noThumbnailStreaming"));
}

TEST_F(QVAppSettingsTest, DumpGoesBesideTheImageAndReplacesTheOldOne) {
    const QString image = iDir.Write("photos/IMG_1.jpg", QByteArray("jpeg"));
    const QString dump = iDir.File("photos/dumping/IMG_1.jpg.JPEGInfo.txt");
    const NimbFile file(image);

    // The first dump is 24 bytes and the second 6, so overwriting without truncating would leave
    // 18 old bytes behind the new text.
    NimbStream first(QByteArray("a much longer first dump"));
    iApp->DumpObject(first, file, "JPEGInfo.txt");
    NimbStream second(QByteArray("second"));
    ASSERT_EQ(second.SetPosition(3), kNoErr);  // written from its start all the same
    iApp->DumpObject(second, file, "JPEGInfo.txt");

    QFile written(dump);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("second"));
    // The dump is the only entry, so no temporary file may stay behind either.
    EXPECT_EQ(iDir.Entries("photos/dumping"), QStringList{"IMG_1.jpg.JPEGInfo.txt"});
}

TEST_F(QVAppSettingsTest, DumpNeverFollowsAPlantedLink) {
    const QString image = iDir.Write("photos/IMG_1.jpg", QByteArray("jpeg"));
    const QString victim = iDir.Write("victim.txt", QByteArray("keep"));
    ASSERT_TRUE(QDir().mkpath(iDir.File("photos/dumping")));
    ASSERT_TRUE(QFile::link(victim, iDir.File("photos/dumping/IMG_1.jpg.JPEGInfo.txt")));
    iApp->DumpObject(NimbStream(QByteArray("dump")), NimbFile(image), "JPEGInfo.txt");
    EXPECT_EQ(QVTestDir::ReadBytes(victim), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    // The dump must not leave the link under its name, or a later dump could still end up in
    // victim.txt.
    EXPECT_FALSE(QFileInfo(iDir.File("photos/dumping/IMG_1.jpg.JPEGInfo.txt")).isSymLink());

    // A link in place of the dump folder: nothing is written through it.
    const QString other = iDir.Write("other/IMG_2.jpg", QByteArray("jpeg"));
    ASSERT_TRUE(QDir().mkpath(iDir.File("elsewhere")));
    ASSERT_TRUE(QFile::link(iDir.File("elsewhere"), iDir.File("other/dumping")));
    iApp->DumpObject(NimbStream(QByteArray("dump")), NimbFile(other), "JPEGInfo.txt");
    EXPECT_TRUE(iDir.Entries("elsewhere").isEmpty());
}

TEST_F(QVAppSettingsTest, UnitTestsMenuFollowsItsSwitch) {
    for (bool on : {false, true}) {
        QVTestDir dir;  // its own settings folder, so the switch cache starts empty
        iApp.reset();   // one application object at a time
        NimbPtr<QVApp> app(new QVApp());
        app->SetApplicationFolder(iAppFolder);
        app->SetDataFolder(dir.File("config"));
        if (on) {
            ASSERT_TRUE(QDir().mkpath(dir.File("config/Settings/Log/UnitTests")));
        }
        // Declared after app, the menu is destroyed before it, and app is gone before the next
        // round builds another.
        NimbPtr<QVUnitTest> menu(new QVUnitTest());
        ASSERT_EQ(menu->Init(), kNoErr);
        NimbBroadcaster::GetBroadcaster().Broadcast(QVUnitTest::kMsgMenusReady, app.get());
        EXPECT_EQ(menu->IsMenuWanted(), on);
    }
}

}  // namespace
