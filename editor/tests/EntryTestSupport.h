#pragma once
// Builds one entry view from a test's object-resource document, as a mask
// would hold it; null when the document cannot be read.

#include <QByteArray>
#include <vector>

#include "editor/QVEntry.h"
#include "editor/QVPopupFile.h"
#include "nimb/NimbObjStream.h"

inline NimbPtr<QVEntry> ReadEntryResource(const QByteArray& json) {
    NimbObjStream stream;
    std::vector<NimbPtr<NimbObject>> objects;
    if (stream.OpenForReading(json) != kNoErr || stream.ReadTopLevelObjects(objects) != kNoErr ||
        objects.empty())
        return nullptr;
    auto* entry = dynamic_cast<QVEntry*>(objects.front().get());
    if (entry) (void)objects.front().release();
    return NimbPtr<QVEntry>(entry);
}

// Points the popup files at a test's folder for one scope.
struct PopupFolderScope {
    explicit PopupFolderScope(const QString& folder) { QVPopupFile::SetFolder(folder); }
    ~PopupFolderScope() { QVPopupFile::SetFolder({}); }
    PopupFolderScope(const PopupFolderScope&) = delete;
    PopupFolderScope& operator=(const PopupFolderScope&) = delete;
};
