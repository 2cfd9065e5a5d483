#pragma once
// One resource of a Photoshop image resource block: signature, id, name and
// data. The data is the entry's own copy.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "nimb/NimbObject.h"

class QVImageResourceBlockEntry : public NimbObject {
    NIMB_DECLARE_CLASS(QVImageResourceBlockEntry)
public:
    using Bytes = std::vector<uint8_t>;

    QVImageResourceBlockEntry();
    ~QVImageResourceBlockEntry() override;

    // type is the four-character signature (FourCC("8BIM")). The entry takes
    // the data; the size follows from it. No name.
    virtual NimbErr InitWithStream(uint32_t type, uint16_t id, Bytes data);
    // Copies the bytes.
    virtual NimbErr InitWithBytes(uint32_t type, uint16_t id, std::span<const uint8_t> bytes);

    virtual uint16_t GetId() const { return iId; }
    virtual uint32_t GetType() const { return iType; }
    // The entry's own data.
    virtual const Bytes& GetData() const { return iData; }
    virtual void SetData(Bytes data);
    // Null when the entry has no name.
    virtual const NimbString* GetName() const { return iName ? &*iName : nullptr; }
    virtual void SetName(const NimbString& name);

    uint32_t GetSize() const { return iSize; }

    void FreeMembers() override;

private:
    uint16_t iId = 0;
    uint32_t iSize = 0;
    Bytes iData;
    uint32_t iType = 0;
    std::optional<NimbString> iName;
};
