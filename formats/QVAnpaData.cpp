/*
 * Stores one dataset's fields as given, without checking the declared length against the bytes.
 */
#include "formats/QVAnpaData.h"

#include "nimb/NimbClassRecord.h"

NIMB_DEFINE_CLASS(QVAnpaData, NimbObject)

QVAnpaData::QVAnpaData() = default;
QVAnpaData::~QVAnpaData() = default;

NimbErr QVAnpaData::InitWithData(uint16_t tag, uint8_t dataset, int32_t length,
                                 const NimbString& data) {
    NimbErr err = NimbObject::Init();
    if (err != kNoErr) return err;
    iTag = tag;
    iDataset = dataset;
    iLength = length;
    iData = data;
    return kNoErr;
}

// 0x1C02 gives 0x021C; the cast drops what the left shift pushes past 16 bits.
uint16_t QVAnpaData::GetTag() const { return uint16_t((iTag << 8) | (iTag >> 8)); }

void QVAnpaData::FreeMembers() {
    // The temporary takes the old bytes and is destroyed when this statement ends.
    NimbString().swap(iData);
    NimbObject::FreeMembers();
}
