/*
 * Collects the paths and objects of one file change and passes itself to the shared broadcaster,
 * so it must be filled before Broadcast. The path list and the object are owned, and both Init and
 * FreeMembers release them the same way.
 */
#include "foundation/QVBroadcastModifiedFiles.h"

#include "foundation/QVStringUtils.h"
#include "nimb/NimbBroadcaster.h"
#include "nimb/NimbClassRecord.h"

NIMB_DEFINE_CLASS(QVBroadcastModifiedFiles, NimbObject)

QVBroadcastModifiedFiles::QVBroadcastModifiedFiles() = default;
QVBroadcastModifiedFiles::~QVBroadcastModifiedFiles() = default;

void QVBroadcastModifiedFiles::FreeMembers() {
    DeleteObjectList(&iPathList);
    SetObject(nullptr);
    NimbObject::FreeMembers();
}

NimbErr QVBroadcastModifiedFiles::Init() {
    const NimbErr err = NimbObject::Init();
    DeleteObjectList(&iPathList);
    SetObject(nullptr);
    return err;
}

void QVBroadcastModifiedFiles::SetObject(NimbObject* object) {
    // Without this test the object just stored would be disposed.
    if (object == iObject) return;
    NimbObject* old = iObject;
    iObject = object;
    if (old) old->Dispose();
}

void QVBroadcastModifiedFiles::SetObjectFromPath(const NimbWString& path) {
    SetObject(new NimbFile(path));
}

void QVBroadcastModifiedFiles::SetPathList(NimbList* list, bool deleteOld) {
    if (list == iPathList) return;
    // Runs after the identity test above, since otherwise the list being set could be the one
    // freed.
    if (deleteOld) DeleteObjectList(&iPathList);
    iPathList = list;
}

void QVBroadcastModifiedFiles::AddPath(NimbFile* file) {
    if (!file) return;
    if (!iPathList) iPathList = new NimbList();
    iPathList->Append(file);
}

void QVBroadcastModifiedFiles::Broadcast(uint32_t code) {
    NimbBroadcaster::GetBroadcaster().Broadcast(code, this);
}
