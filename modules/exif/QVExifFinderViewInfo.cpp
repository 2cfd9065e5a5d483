/*
 * Fills the plain values of one tag row; Init goes through InitWith, so both set the same three
 * fields.
 */
#include "modules/exif/QVExifFinderViewInfo.h"

#include "nimb/NimbClassRecord.h"

NIMB_DEFINE_CLASS(QVExifFinderViewInfo, NimbObject)

QVExifFinderViewInfo::QVExifFinderViewInfo() = default;

QVExifFinderViewInfo::~QVExifFinderViewInfo() { FreeMembersOnce(); }

void QVExifFinderViewInfo::FreeMembers() { NimbObject::FreeMembers(); }

NimbErr QVExifFinderViewInfo::Init() {
    InitWith(-1, 0, false);
    iIndex = 0;
    return NimbObject::Init();
}

// iIndex is left alone; image rows set it through SetIndex.
void QVExifFinderViewInfo::InitWith(int32_t tag, int32_t kind, bool removed) {
    iTag = tag;
    iKind = kind;
    iRemoved = removed;
}
