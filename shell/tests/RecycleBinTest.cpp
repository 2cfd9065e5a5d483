// A move to the trash for a command: the question before anything is
// deleted for good is asked here, at the command's level, never below it.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <vector>

#include "nimb/NimbAlert.h"
#include "nimb/NimbFile.h"
#include "shell/QVRecycleBin.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVTestDir.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(RecycleBin, MovesToTheTrashWithoutAsking) {
    QVTestDir dir;
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.File("share")));
    const QString path = dir.Write("photo.jpg", Bytes{5});
    QVAlertRecorder asked;
    NimbErr reported = kErrIO;
    const NimbFile file(path);
    EXPECT_EQ(MoveToRecycleBin(&file, &reported), kNoErr);
    EXPECT_EQ(reported, kNoErr);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(QFileInfo::exists(dir.File("share/Trash/files/photo.jpg")));
    EXPECT_EQ(MoveToRecycleBin(nullptr), kErrParam);
    EXPECT_EQ(MoveToRecycleBinW(dir.File("missing.jpg")), kErrFileNotFound);
    EXPECT_TRUE(asked.Alerts().empty()) << asked.Joined();
    qputenv("XDG_DATA_HOME", dataHome);
}

// Without a usable trash nothing is deleted unless the user says yes.
TEST(RecycleBin, NoTrashAsksBeforeDeletingForGood) {
    QVTestDir dir;
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    // The data folder cannot be made: a file stands where a folder must go.
    dir.Write("blocked", Bytes{});
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.File("blocked/share")));
    const QString oldCurrent = QDir::currentPath();
    ASSERT_TRUE(QDir().mkpath(dir.File("cwd")));
    ASSERT_TRUE(QDir::setCurrent(dir.File("cwd")));

    const QString path = dir.Write("keep.jpg", Bytes{1});
    const NimbFile file(path);
    QVAlertRecorder asked;
    asked.SetAnswers({NimbAlert::kAnswerNo, NimbAlert::kAnswerYes});
    const NimbErr declined = MoveToRecycleBin(&file);
    const NimbErr accepted = MoveToRecycleBin(&file);
    QDir::setCurrent(oldCurrent);
    qputenv("XDG_DATA_HOME", dataHome);

    EXPECT_EQ(declined, kErrUserCancelled);
    EXPECT_EQ(accepted, kNoErr);
    EXPECT_EQ(asked.Alerts().size(), 2u);
    EXPECT_FALSE(QFileInfo::exists(path));
    // No record and no folder were left below the current folder in place of a trash.
    EXPECT_EQ(dir.Entries("cwd"), QStringList());
}

}  // namespace
