#pragma once
// A Photoshop image resource block: the container in which JPEG (APP13) and
// TIFF (tag 34377) files carry the IPTC-IIM data, the URL resource, the
// thumbnail and resources of other programs. Resources the program does not
// know, and bytes after the last resource that do not parse, are kept and
// written back in their place.
//
// The list owns its QVImageResourceBlockEntry items.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "formats/QVImageResourceBlockEntry.h"
#include "nimb/NimbList.h"

class QVAnpaInfo;

class QVImageResourceBlock : public NimbList {
    NIMB_DECLARE_CLASS(QVImageResourceBlock)
public:
    using Bytes = std::vector<uint8_t>;

    static constexpr uint16_t kIptcId = 0x0404;
    static constexpr uint16_t kUrlId = 0x040B;
    static constexpr uint16_t kThumbnailId = 0x040C;
    static constexpr uint16_t kOldThumbnailId = 0x0409;
    static constexpr uint16_t kIptcDigestId = 0x0425;
    static constexpr const char* kJpegHeader = "Photoshop 3.0";
    static constexpr const char* kAddToIrbFileName = "AddToIRB";
    // A larger "AddToIRB" file is refused: it would not fit any segment.
    static constexpr int64_t kMaxAddToIrbBytes = 16 * 1024 * 1024;

    QVImageResourceBlock();
    ~QVImageResourceBlock() override;

    // A new block read from data (never null). The data starts with the header
    // text and its zero byte; callers whose data has none put one zero byte in
    // front. Never fails: what does not parse is kept as the block's tail.
    static NimbPtr<QVImageResourceBlock> Parse(std::span<const uint8_t> data);
    // A block with the header "Photoshop 3.0" and no resources.
    static NimbPtr<QVImageResourceBlock> NewEmpty();

    NimbErr Init() override;
    void FreeMembers() override;

    // Appends the block. Answers kErrTooLarge (and appends nothing) when a
    // resource's data does not fit its 32-bit size field.
    virtual NimbErr Write(Bytes& out, bool withHeader) const;
    virtual QVImageResourceBlockEntry* FindResource(uint16_t id) const;
    virtual void RemoveResource(uint16_t id);
    virtual bool HasIptc() const { return FindResource(kIptcId) != nullptr; }
    // Replaces every '8BIM' IPTC resource of the block by one holding data.
    // An IPTC resource under another signature (AgHg, DCSR, PHUT ...), which
    // most readers skip, is kept as it is; the new '8BIM' one goes before it.
    virtual void SetIptc(std::span<const uint8_t> data);
    // The IIM of every '8BIM' IPTC resource in order, as one
    // (QVAnpaInfo::MergeIimParts); without any, of the IPTC resources under
    // other signatures.
    virtual std::optional<Bytes> GetIptc() const;
    // The datasets that may occur once (record in the high byte) to which two
    // of the '8BIM' IPTC resources give different values: GetIptc holds the
    // first one's only, and a save writes one resource. `alsoIim`, when not
    // empty, is weighed after them (a TIFF's tag 33723, which a save writes
    // from the same IIM).
    std::vector<uint16_t> GetIptcDisagreements(std::span<const uint8_t> alsoIim = {}) const;
    // The text of such a dataset in a caption record, as compared there.
    static NimbWString IptcValueText(const QVAnpaInfo& record, uint16_t key);
    // Removes every IPTC resource.
    virtual void RemoveIptc() {
        while (HasIptc()) RemoveResource(kIptcId);
    }
    virtual void SetUrl(std::span<const uint8_t> data) { SetResource(kUrlId, data, 1); }
    virtual std::optional<Bytes> GetUrl() const { return GetResourceStream(kUrlId); }
    virtual void SetThumbnail(std::span<const uint8_t> data) { SetResource(kThumbnailId, data, 2); }
    // 0x040C, else the older 0x0409, else nothing.
    virtual std::optional<Bytes> GetThumbnail() const;
    // Stores the content of the file "AddToIRB" of the modules folder as
    // resource 0x0425; nothing when the format settings give no modules folder or
    // the file is absent. Errors reading the file are returned.
    virtual NimbErr AddToIRBFile();
    // Replaces the data of the first resource with that id, or inserts a new
    // '8BIM' resource before list position `position`. The caller keeps data.
    virtual void SetResource(uint16_t id, std::span<const uint8_t> data, int32_t position);
    // A copy of the first such resource's data; nothing when absent.
    virtual std::optional<Bytes> GetResourceStream(uint16_t id) const;

    // As AddToIRBFile, with the folder given (the modules folder in the program).
    NimbErr AddToIRBFileFrom(const NimbWString& folder);
    // When the block has a digest resource (0x0425) and IPTC data, sets the
    // digest to the MD5 of the IPTC data (GetIptc); answers whether it changed. The JPEG
    // and TIFF savers call it after storing new IPTC when the file has no XMP
    // (with XMP the old digest tells readers that the IPTC is newer).
    bool UpdateIptcDigest();
    static Bytes IptcDigest(std::span<const uint8_t> iptc);

    // Null when parsed from no data.
    const NimbString* GetHeader() const { return iHeader ? &*iHeader : nullptr; }
    // Bytes after the last resource that parsed, written back after the resources.
    const Bytes& GetTail() const { return iTail; }
    QVImageResourceBlockEntry* GetEntry(int32_t index) const {
        return static_cast<QVImageResourceBlockEntry*>(GetItem(index));
    }

    // The signatures of resources that other programs write besides '8BIM'.
    static bool IsResourceSignature(uint32_t signature);

private:
    void ParseResources(std::span<const uint8_t> data, size_t offset);
    void DeleteEntries();

    std::optional<NimbString> iHeader;
    // A header of even length was followed by a pad byte; written back the same way.
    bool iHeaderPadded = false;
    Bytes iTail;
};
