#pragma once
// Watches the thumbnail worker threads through their decode hook: records the
// path of every decode that starts and, when closed, holds each decoding
// thread until the gate opens (so a test can act while jobs wait). The hook is
// removed and the gate opened when the object goes.

#include <QString>
#include <QStringList>
#include <condition_variable>
#include <mutex>

#include "assets/QVThumbnailWorkers.h"

class QVDecodeGate {
public:
    explicit QVDecodeGate(bool closed = false) : iClosed(closed) {
        QVThumbnailWorkers::SetDecodeHook([this](const QString& path) { Enter(path); });
    }
    ~QVDecodeGate() {
        Open();
        QVThumbnailWorkers::SetDecodeHook({});
    }
    QVDecodeGate(const QVDecodeGate&) = delete;
    QVDecodeGate& operator=(const QVDecodeGate&) = delete;

    void Open() {
        std::lock_guard lock(iLock);
        iClosed = false;
        iChanged.notify_all();
    }
    QStringList Decoded() const {
        std::lock_guard lock(iLock);
        return iDecoded;
    }
    // Waits (at most about 10 s) until `count` decodes have started.
    bool WaitForDecodes(int count) {
        std::unique_lock lock(iLock);
        return iChanged.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return iDecoded.size() >= count; });
    }

private:
    void Enter(const QString& path) {
        std::unique_lock lock(iLock);
        iDecoded << path;
        iChanged.notify_all();
        iChanged.wait(lock, [this] { return !iClosed; });
    }

    mutable std::mutex iLock;
    std::condition_variable iChanged;
    QStringList iDecoded;
    bool iClosed;
};
