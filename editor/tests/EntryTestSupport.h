#pragma once
// Builds one entry view from a test's object-resource document, as a mask
// would hold it; null when the document cannot be read.

#include <QByteArray>
#include <QString>
#include <vector>

#include "editor/QVEntry.h"
#include "editor/QVMacroManager.h"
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

// A lone entry of an Exif field, as the Exif sub-editor holds them.
inline NimbPtr<QVEntry> MakeLoneEntry(int32_t fieldId) {
    const QByteArray json = QStringLiteral(R"({"format": "quorvel-objects", "version": 1,
      "module": "TestEntry", "code": "test", "objects": [
        {"class": "QVEntry", "members": [["iBounds", [0, 0, 260, 48]], ["iSubviews", [
            {"class": "QVHashTextField", "id": "f", "members": [["iBounds", [4, 20, 200, 22]]]}]],
          ["iFramed", true], ["iAnpaID", %1], ["iPopup", null], ["iButton", null],
          ["iText", {"ref": "f"}], ["iTitle", null], ["iTextView", null],
          ["iPictureView", null], ["iCount", null]]}]})")
                                .arg(fieldId)
                                .toUtf8();
    return ReadEntryResource(json);
}

// Points the popup files at a test's folder for one scope.
struct PopupFolderScope {
    explicit PopupFolderScope(const QString& folder) { QVPopupFile::SetFolder(folder); }
    ~PopupFolderScope() { QVPopupFile::SetFolder({}); }
    PopupFolderScope(const PopupFolderScope&) = delete;
    PopupFolderScope& operator=(const PopupFolderScope&) = delete;
};

// Points the text macros' settings folder at a test's folder for one scope.
struct MacroFolderScope {
    explicit MacroFolderScope(const QString& folder) { QVMacroManager::SetSettingsFolder(folder); }
    ~MacroFolderScope() { QVMacroManager::SetSettingsFolder({}); }
    MacroFolderScope(const MacroFolderScope&) = delete;
    MacroFolderScope& operator=(const MacroFolderScope&) = delete;
};
