#pragma once
// The old version of a picture's XMP sidecar while a save writes the pair.
// The sidecar is committed before the picture (a read takes the sidecar
// first). Its old version stays reachable under a temporary name of ours
// (hard-linked, nothing copied) until the picture is written, so that a
// picture the save then fails to write gets its old sidecar back. A kill
// between the two leaves the name for the temporary-file cleaner; the
// destructor removes a kept version nobody restored.

#include <QByteArray>

#include "nimb/NimbTypes.h"

class NimbFile;

class QVSidecarRestorePoint {
public:
    QVSidecarRestorePoint() = default;
    ~QVSidecarRestorePoint();
    QVSidecarRestorePoint(const QVSidecarRestorePoint&) = delete;
    QVSidecarRestorePoint& operator=(const QVSidecarRestorePoint&) = delete;

    // Keeps the sidecar of `file` as it is now; false when there is none
    // or the file system makes no link (the save then goes on without).
    bool Keep(const NimbFile* file);
    // Puts the kept version back under the sidecar's name (kErrNotOpen
    // when nothing was kept).
    [[nodiscard]] NimbErr Restore();
    // Whether the sidecar took the new packet.
    bool IsSidecarWritten() const { return iWritten; }
    void MarkSidecarWritten() { iWritten = true; }

private:
    static constexpr char kRestoreBaseName[] = "QVTempSidecar";
    static constexpr int kMaxRestoreNames = 100;
    QByteArray iSidecar;
    QByteArray iKept;
    bool iWritten = false;
};
