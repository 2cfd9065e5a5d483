// The benchmarks' progress marks: nothing without the variable; with it, the
// end of start-up and every key the user pressed, once handled, and never a
// modifier pressed alone.

#include <gtest/gtest.h>

#include <QFile>
#include <QTest>
#include <QWidget>

#include "app/QVBenchTrace.h"
#include "tests/support/QVTestDir.h"

namespace {

// The lines written so far whose first word is `what`.
int CountLines(const QString& path, const QByteArray& what) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    int count = 0;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith(what + ' ')) ++count;
    return count;
}

TEST(BenchTrace, NothingIsMadeWithoutTheVariable) {
    qunsetenv(QVBenchTrace::kVariable);
    EXPECT_EQ(QVBenchTrace::InstallIfAsked(), nullptr);
    EXPECT_EQ(QVBenchTrace::Get(), nullptr);
}

TEST(BenchTrace, MarksTheEndOfStartUpAndEachKeyHandled) {
    QVTestDir dir;
    const QString path = dir.File(QStringLiteral("trace"));
    qputenv(QVBenchTrace::kVariable, path.toLocal8Bit());
    QVBenchTrace* trace = QVBenchTrace::InstallIfAsked();
    qunsetenv(QVBenchTrace::kVariable);
    ASSERT_NE(trace, nullptr);
    EXPECT_EQ(QVBenchTrace::Get(), trace);

    trace->NoteStartUpDone();
    EXPECT_TRUE(QTest::qWaitFor([&] { return CountLines(path, "ready") == 1; }))
        << CountLines(path, "ready");

    QWidget field;
    field.show();
    QTest::keyClick(&field, Qt::Key_A);
    EXPECT_TRUE(QTest::qWaitFor([&] { return CountLines(path, "input") == 1; }))
        << CountLines(path, "input");
    QTest::keyClick(&field, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return CountLines(path, "input") == 2; }))
        << CountLines(path, "input");
    // A modifier alone: nothing happened for the user.
    QTest::keyClick(&field, Qt::Key_Control);
    QCoreApplication::processEvents();
    EXPECT_EQ(CountLines(path, "input"), 2);

    delete trace;
    EXPECT_EQ(QVBenchTrace::Get(), nullptr);
}

}  // namespace
