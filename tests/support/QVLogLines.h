#pragma once
// The warnings the program logs while one of these lives, for tests that
// check a refusal was noted once and names its file. Not for use on two
// threads' tests at once: Qt's message handler is one for the process.

#include <QString>
#include <QStringList>
#include <QtGlobal>

class QVLogLines {
public:
    QVLogLines() {
        gLines = &iLines;
        iPrevious = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext&, const QString& text) {
                if (gLines && type == QtWarningMsg) *gLines << text;
            });
    }
    ~QVLogLines() {
        qInstallMessageHandler(iPrevious);
        gLines = nullptr;
    }
    QVLogLines(const QVLogLines&) = delete;
    QVLogLines& operator=(const QVLogLines&) = delete;

    QStringList Lines() const { return iLines; }
    QString Joined() const { return iLines.join('\n'); }

private:
    static inline QStringList* gLines = nullptr;
    QtMessageHandler iPrevious = nullptr;
    QStringList iLines;
};
