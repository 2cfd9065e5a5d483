#pragma once
// What a drag carries between views and from other programs: a list of files.
// Only local file URLs are taken: a remote URL, or a drag without any local
// file, gives an empty item that no view accepts.

#include <QStringList>

#include "nimb/NimbTypes.h"

class QMimeData;

class NimbDragItem {
public:
    NimbDragItem() = default;
    explicit NimbDragItem(const QStringList& paths) : iPaths(paths) {}

    static NimbDragItem FromMimeData(const QMimeData* data);
    // A new mime object holding the paths as file URLs; the caller owns it
    // (a QDrag takes it over).
    QMimeData* ToMimeData() const;

    bool IsEmpty() const { return iPaths.isEmpty(); }
    const QStringList& GetPaths() const { return iPaths; }
    void AddPath(const NimbWString& path) { iPaths.append(path); }

private:
    QStringList iPaths;
};
