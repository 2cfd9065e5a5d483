/*
 * Stores one resource's signature, id, name and bytes; both initialisers end in SetData, so the
 * size is derived from the bytes and not passed in.
 */
#include "formats/QVImageResourceBlockEntry.h"

#include "nimb/NimbClassRecord.h"

NIMB_DEFINE_CLASS(QVImageResourceBlockEntry, NimbObject)

QVImageResourceBlockEntry::QVImageResourceBlockEntry() = default;
QVImageResourceBlockEntry::~QVImageResourceBlockEntry() = default;

NimbErr QVImageResourceBlockEntry::InitWithStream(uint32_t type, uint16_t id, Bytes data) {
    NimbErr err = NimbObject::Init();
    // On failure the type, id and data fields stay as they were, and the bytes passed in are
    // dropped.
    if (err != kNoErr) return err;
    iType = type;
    iId = id;
    SetData(std::move(data));
    return kNoErr;
}

NimbErr QVImageResourceBlockEntry::InitWithBytes(uint32_t type, uint16_t id,
                                                 std::span<const uint8_t> bytes) {
    return InitWithStream(type, id, Bytes(bytes.begin(), bytes.end()));
}

// 4294967296 bytes would wrap to size 0 in a plain cast; the clamp records 4294967295.
void QVImageResourceBlockEntry::SetData(Bytes data) {
    iData = std::move(data);
    // The size field is 32 bits; the block writer refuses larger data.
    iSize = iData.size() > UINT32_MAX ? UINT32_MAX : uint32_t(iData.size());
}

void QVImageResourceBlockEntry::SetName(const NimbString& name) { iName = name; }

void QVImageResourceBlockEntry::FreeMembers() {
    // Swapping with an empty temporary releases the buffer at once, where clear() would keep its
    // capacity.
    Bytes().swap(iData);
    iName.reset();
    NimbObject::FreeMembers();
}
