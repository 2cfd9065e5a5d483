/*
 * Reads a stored caption mask and hands out its parts: InitFromStream fills the mask view, the
 * entry list and the starting view, and MaskNameForSizeCode tells which resource belongs to a size
 * code. The pointers are plain references, so FreeMembers clears them and deletes nothing.
 */
#include "editor/QVEditorMaskModule.h"

#include "editor/QVEntry.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbObjStream.h"
#include "nimb/gui/NimbView.h"
#include "shell/QVAppGlobals.h"

NIMB_DEFINE_CLASS(QVEditorMaskModule, NimbModule)

QVEditorMaskModule::QVEditorMaskModule() = default;
QVEditorMaskModule::~QVEditorMaskModule() { FreeMembersOnce(); }

NimbErr QVEditorMaskModule::InitFromStream(NimbObjStream& stream) {
    NimbErr err = NimbModule::InitFromStream(stream);
    if (err != kNoErr) return err;
    (void)stream.ReadReferenceAs("iMaskView", iMaskView);
    std::vector<NimbObject*> entries;
    (void)stream.ReadReferenceList("iEntryList", entries);
    (void)stream.ReadReferenceAs("iFirstHandler", iFirstHandler);
    // The three reads are not checked one by one; an error standing on the stream here ends the
    // load before the entry list is touched.
    if (stream.GetError() != kNoErr) return stream.GetError();
    iEntryList.clear();
    for (NimbObject* object : entries) {
        // The list names entries only; anything else is a damaged resource.
        auto* entry = dynamic_cast<QVEntry*>(object);
        if (!entry) return kErrCorrupt;
        iEntryList.push_back(entry);
    }
    return kNoErr;
}

void QVEditorMaskModule::FreeMembers() {
    iMaskView = nullptr;
    iEntryList.clear();
    iFirstHandler = nullptr;
    NimbModule::FreeMembers();
}

const char* QVEditorMaskModule::MaskNameForSizeCode(uint32_t sizeCode) {
    if (sizeCode == QVAppGlobals::kSizeCode01) return kMask01;
    if (sizeCode == QVAppGlobals::kSizeCode05) return kMask05;
    if (sizeCode == QVAppGlobals::kSizeCode10) return kMask10;
    if (sizeCode == QVAppGlobals::kSizeCode15) return kMask15;
    return nullptr;
}
