/*
 * Swaps the held description, retaining the new one before releasing the old, and remembers in
 * iCounted whether it was retained, so the later release matches without asking the manager again.
 */
#include "editor/QVEditedDescription.h"

#include "editor/QVClipboard.h"
#include "editor/QVClipboardMgr.h"

void QVEditedDescription::Set(QVClipboard* description) {
    if (description == iDescription) return;
    QVClipboardMgr* manager = QVClipboardMgr::GetInstance();
    QVClipboard* previous = iDescription;
    const bool previousCounted = iCounted;
    iDescription = description;
    iCounted =
        description && (description->IsTemporary() || (manager && manager->Knows(description)));
    if (iCounted) description->Retain();
    if (previousCounted) previous->Release();
}
