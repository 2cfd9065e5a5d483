#include "editor/QVEditorMgr.h"

#include "editor/QVEntryControl.h"
#include "nimb/NimbClassRecord.h"

NIMB_DEFINE_CLASS(QVEditorMgr, NimbMessageHandler)

namespace {
QVEditorMgr* gInstance = nullptr;
}

QVEditorMgr::QVEditorMgr() { gInstance = this; }

QVEditorMgr::~QVEditorMgr() {
    if (gInstance == this) gInstance = nullptr;
}

QVEditorMgr* QVEditorMgr::GetInstance() { return gInstance; }

NimbErr QVEditorMgr::Init() { return NimbMessageHandler::Init(); }

void QVEditorMgr::FreeMembers() {
    for (QVEntryControl* definition : iDefinitions) NimbDeleter()(definition);
    iDefinitions.clear();
    NimbMessageHandler::FreeMembers();
}

QVEntryControl* QVEditorMgr::GetOrCreateDefinition(int32_t fieldId) {
    for (QVEntryControl* definition : iDefinitions) {
        if (definition->GetId() == fieldId) return definition;
    }
    auto definition = MakeNimb<QVEntryControl>();
    (void)definition->Init(fieldId);
    iDefinitions.push_back(definition.release());
    return iDefinitions.back();
}

int32_t QVEditorMgr::GetDefinitionCount(bool includePicture) const {
    int32_t count = 0;
    for (const QVEntryControl* definition : iDefinitions) {
        if (includePicture || definition->GetId() != kPictureFieldId) ++count;
    }
    return count;
}

QVEntryControl* QVEditorMgr::GetDefinitionAt(int32_t index, bool includePicture) const {
    for (QVEntryControl* definition : iDefinitions) {
        if (!includePicture && definition->GetId() == kPictureFieldId) continue;
        if (index-- == 0) return definition;
    }
    return nullptr;
}
