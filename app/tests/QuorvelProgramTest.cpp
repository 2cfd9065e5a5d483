// The program itself: it starts, builds its application object, runs start-up
// and 'Init', and quits cleanly.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include "tests/support/QVTestDir.h"

namespace {

QString ProgramPath() {
    const QString build = qEnvironmentVariable("QV_BUILD_DIR");
    return build.isEmpty() ? QString() : build + "/bin/Quorvel";
}

TEST(QuorvelProgramTest, VersionAndQuitAfterStartExitCleanly) {
    const QString program = ProgramPath();
    if (program.isEmpty() || !QFileInfo(program).isExecutable())
        GTEST_SKIP() << "the program is not built";
    QVTestDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", dir.File("config"));
    env.insert("XDG_DATA_HOME", dir.File("data"));
    env.insert("XDG_RUNTIME_DIR", dir.Path());
    env.insert("QT_QPA_PLATFORM", "offscreen");

    // A picture opens in an editor, a folder in a gallery; a missing file is
    // reported. All of it must start and quit cleanly.
    const QString sample = qEnvironmentVariable("QV_SOURCE_DIR") + "/samples/harbour.jpg";
    ASSERT_TRUE(QFile::copy(sample, dir.File("a.jpg")));
    ASSERT_TRUE(QDir().mkpath(dir.File("pics")));
    ASSERT_TRUE(QFile::copy(sample, dir.File("pics/b.jpg")));
    // Two links to the descriptions folder itself made the start-up list it without end.
    const QString descriptions = dir.File("config/Quorvel/Settings/Clipboards");
    ASSERT_TRUE(QDir().mkpath(descriptions));
    ASSERT_TRUE(QFile::link(".", descriptions + "/again"));
    ASSERT_TRUE(QFile::link(".", descriptions + "/once more"));
    struct Case {
        QStringList arguments;
        const char* output;
    } const cases[] = {
        {{"--version"}, "Quorvel "},
        {{"--quit-after-start", dir.File("a.jpg"), dir.File("pics"), dir.File("missing.jpg")}, ""},
    };
    for (const Case& c : cases) {
        QProcess process;
        QByteArray errors;
        // The leak checker's own thread-stopping helper now and then dies at
        // exit in sanitizer builds; that is the tool failing, not a leak
        // found (which it reports as such), so such a run is made once more.
        for (int attempt = 0; attempt < 2; ++attempt) {
            process.setProcessEnvironment(env);
            process.setWorkingDirectory(dir.Path());
            process.start(program, c.arguments);
            ASSERT_TRUE(process.waitForFinished(300000)) << c.arguments.join(' ').toStdString();
            errors = process.readAllStandardError();
            if (!errors.contains("LeakSanitizer has encountered a fatal error")) break;
        }
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << errors.toStdString();
        EXPECT_TRUE(process.readAllStandardOutput().startsWith(c.output));
    }
}

}  // namespace
