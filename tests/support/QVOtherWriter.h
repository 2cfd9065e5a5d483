#pragma once
// Another process (a shell) that holds a file open, for appending or for
// reading, until it is stopped: what another program still copying or
// appending to a picture or its sidecar looks like to the program. Asked to,
// it appends a line and says when the bytes are written. A descriptor of
// this process would not do: a read lease ignores its own holder's opens.

#include <QByteArray>
#include <QProcess>
#include <QString>

class QVOtherWriter {
public:
    enum class Mode { kAppend, kRead };
    explicit QVOtherWriter(const QString& path, Mode mode = Mode::kAppend);
    ~QVOtherWriter();
    QVOtherWriter(const QVOtherWriter&) = delete;
    QVOtherWriter& operator=(const QVOtherWriter&) = delete;

    // Appends `line` and a line end (kAppend), back once they are written.
    void Append(const QByteArray& line);
    // Closes the file and ends the process; nothing once it ended.
    void Stop();

private:
    QProcess iProcess;
};
