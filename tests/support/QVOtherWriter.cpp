/*
 * Runs a shell that holds the file on descriptor 3 and answers on its output, so each step here
 * waits for the answer before going on.
 */
#include "tests/support/QVOtherWriter.h"

#include <gtest/gtest.h>

namespace {

constexpr int kWaitMilliseconds = 10000;

}  // namespace

QVOtherWriter::QVOtherWriter(const QString& path, Mode mode) {
    const QString open = mode == Mode::kAppend ? QStringLiteral("exec 3>>\"$1\"; ")
                                               : QStringLiteral("exec 3<\"$1\"; ");
    // The path goes in as $1, so spaces and quotes in it need no escaping.
    iProcess.start("sh",
                   {"-c",
                    open + "echo ready; while IFS= read -r line; do printf '%s\\n' \"$line\" >&3; "
                           "echo wrote; done",
                    "sh", path});
    EXPECT_TRUE(iProcess.waitForReadyRead(kWaitMilliseconds));
    EXPECT_EQ(iProcess.readAllStandardOutput(), "ready\n");
}

QVOtherWriter::~QVOtherWriter() { Stop(); }

// `line` must hold no line end, as the shell answers once per line.
void QVOtherWriter::Append(const QByteArray& line) {
    iProcess.write(line + '\n');
    EXPECT_TRUE(iProcess.waitForReadyRead(kWaitMilliseconds));
    EXPECT_EQ(iProcess.readAllStandardOutput(), "wrote\n");
}

void QVOtherWriter::Stop() {
    if (iProcess.state() == QProcess::NotRunning) return;
    // End of input ends the shell's read loop, and its exit closes the file.
    iProcess.closeWriteChannel();
    EXPECT_TRUE(iProcess.waitForFinished(kWaitMilliseconds));
}
