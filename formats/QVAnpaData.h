#pragma once
// One IIM dataset that the caption record does not decode, kept byte for byte
// so that a save writes it back unchanged.

#include <cstdint>

#include "nimb/NimbObject.h"

class QVAnpaData : public NimbObject {
    NIMB_DECLARE_CLASS(QVAnpaData)
public:
    QVAnpaData();
    ~QVAnpaData() override;

    // tag: the marker 0x1C in the high byte, the record number in the low byte.
    // length: what the dataset declared; data may be shorter when the source
    // was cut, and the writer always writes data's own size.
    virtual NimbErr InitWithData(uint16_t tag, uint8_t dataset, int32_t length,
                                 const NimbString& data);
    // The tag with its bytes exchanged: the record number in the high byte.
    virtual uint16_t GetTag() const;

    uint8_t GetRecord() const { return uint8_t(iTag & 0xFF); }
    uint8_t GetDataset() const { return iDataset; }
    int32_t GetLength() const { return iLength; }
    const NimbString& GetData() const { return iData; }
    void SetData(const NimbString& data) { iData = data; }

    void FreeMembers() override;

private:
    uint16_t iTag = 0;
    uint8_t iDataset = 0;
    int32_t iLength = 0;
    NimbString iData;
};
