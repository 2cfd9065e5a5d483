#pragma once
// The door to the optional XMP module ("XmpModule" 'xmpM'), which maps XMP
// properties to caption fields. The module's object is a subclass that
// overrides these operations; every default does nothing, so the host can
// call through an instance without knowing what the module does.
//
// The instance is the first module object initialised. It is cleared when
// that object is freed, so no caller ever reaches a deleted module.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "assets/QVXmpBridge.h"
#include "nimb/NimbModule.h"

class QVAnpaInfo;
class QVAsset;
class QVExifInfo;

class QVxmpWrapper : public NimbModule {
    NIMB_DECLARE_CLASS(QVxmpWrapper)
public:
    static constexpr const char* kModuleName = "XmpModule";
    static constexpr uint32_t kModuleCode = FourCC("xmpM");
    // The first mode value of MergeXmpStreamIntoAnpa: how the IPTC digest
    // resource (0x0425) stands to the IIM the record was read from. Zero is
    // "absent", so a caller that knows nothing of the digest claims nothing.
    static constexpr int32_t kIptcDigestAbsent = 0;
    static constexpr int32_t kIptcDigestCurrent = 1;
    static constexpr int32_t kIptcDigestStale = 2;

    QVxmpWrapper();
    ~QVxmpWrapper() override;

    // The module object, or null when the module is not installed.
    static QVxmpWrapper* GetInstance();
    // Makes the object the instance unless one is already set.
    static void SetInstance(QVxmpWrapper* module);

    NimbErr Init() override;
    NimbErr InitFromStream(NimbObjStream& stream) override;
    void FreeMembers() override;

    virtual bool ReservedQuery(int32_t first, int32_t second, int32_t third);
    // Fills the record from the XMP object; the answer says whether it did.
    virtual bool ReadAnpaFromXmp(QVAnpaInfo& record, _Xmp* xmp);
    // Fills the record from a serialised packet; true means the record is
    // complete and no IPTC fallback follows.
    virtual bool ReadAnpaFromXmpStream(QVAnpaInfo& record, std::span<const uint8_t> packet);
    virtual void ReservedRead(int32_t first, int32_t second, int32_t third, int32_t& outValue,
                              int32_t fifth);
    // Merges a packet into a record that also holds IPTC data; true means done.
    virtual bool MergeXmpStreamIntoAnpa(QVAnpaInfo& record, std::span<const uint8_t> packet,
                                        int32_t firstMode, int32_t secondMode);
    // Writes the caption (and what it takes from the Exif record, which may be
    // null, and the asset) into the XMP object.
    virtual void WriteAnpaToXmp(_Xmp* xmp, QVAnpaInfo& record, QVExifInfo* exif, QVAsset* asset);
    // A fresh object for a file without XMP; null lets the caller make an empty one.
    virtual QVXmpPtr NewXmpMeta();
    // The packet the JPEG writer puts into its XMP segment; null for none.
    virtual std::unique_ptr<std::vector<uint8_t>> XmpToStream(_Xmp* xmp);
    // The orientation held in the XMP object; false leaves outValue untouched.
    virtual bool GetXmpOrientation(_Xmp* xmp, int32_t& outValue);
    // What MergeXmpPacketIntoAnpa found.
    struct PacketMerge {
        bool merged = false;         // parsed and weighed against the record
        bool hasProperties = false;  // the packet holds at least one property
        int32_t orientation = 0;     // its orientation (1 to 8), 0 without one
    };
    // Last, so that the operations above keep their slots.
    // MergeXmpStreamIntoAnpa for the packet bytes as the host read them from
    // the file, not parsed by the host: the module parses them once (every
    // check of ParseXmpStream first) and keeps nothing of the parsed object.
    // A packet without properties leaves the record as it is. Not merged: the
    // host reads the packet its own way.
    virtual PacketMerge MergeXmpPacketIntoAnpa(QVAnpaInfo& record, std::span<const uint8_t> packet,
                                               int32_t firstMode, int32_t secondMode);
    // Last too. WriteAnpaToXmp for a further packet of the file, one the
    // caption was not read from: only the fields the user changed go in, and
    // every other property keeps the value the packet holds, which lost to
    // nothing when the caption was read. The default writes nothing: a module
    // that knows only WriteAnpaToXmp would lay the record's values over the
    // packet's own, and a packet left as it is loses nothing.
    virtual void WriteChangedAnpaToXmp(_Xmp* xmp, QVAnpaInfo& record);
    // Last too. MergeXmpPacketIntoAnpa for a packet the toolkit read for the
    // host (a file whose handler folds the file's own fields into it, a
    // sidecar): read from the object as MergeXmpStreamIntoAnpa would read its
    // serialisation, which is then never made nor parsed again; the caller
    // keeps no object after. Not merged: the host goes the stream's way.
    virtual PacketMerge MergeXmpIntoAnpa(QVAnpaInfo& record, _Xmp* xmp, int32_t firstMode,
                                         int32_t secondMode);
    // Last too. Whether WriteAnpaToXmp and WriteChangedAnpaToXmp put no item
    // in a language other than x-default into a packet (they may set
    // x-default beside the languages it holds). The host then serialises a
    // packet that held none after them without looking for one. The
    // default: a module may write any language.
    virtual bool WritesOnlyDefaultLanguage() const;
};
