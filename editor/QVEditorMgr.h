#pragma once
// The editor manager: owner of the field definitions (one per field id) and,
// later, of the open editors.

#include <vector>

#include "nimb/NimbMessageHandler.h"

class QVEntryControl;

class QVEditorMgr : public NimbMessageHandler {
    NIMB_DECLARE_CLASS(QVEditorMgr)
public:
    static constexpr int32_t kPictureFieldId = 20;

    QVEditorMgr();
    ~QVEditorMgr() override;

    // The one manager; null until one was created.
    static QVEditorMgr* GetInstance();

    NimbErr Init() override;
    void FreeMembers() override;

    // The definition of a field id, created (and kept) when missing.
    QVEntryControl* GetOrCreateDefinition(int32_t fieldId);
    // The number of definitions; without the picture field when includePicture is false.
    int32_t GetDefinitionCount(bool includePicture) const;
    // The definition at that index of the same enumeration, or null; the
    // manager keeps it.
    QVEntryControl* GetDefinitionAt(int32_t index, bool includePicture) const;

private:
    std::vector<QVEntryControl*> iDefinitions;  // owned
};
