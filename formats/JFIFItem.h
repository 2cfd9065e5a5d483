#pragma once
// One marker segment from the head of a JPEG file: its marker, its data
// (without marker and length field) and what kind of metadata it carries.
// A segment read from a file views the bytes of the head it was parsed from
// (shared by every segment of that head) instead of holding a copy of its
// own: a folder's caption read parses thousands of heads and copies only
// what it keeps. A segment owns its bytes once they are set or asked for as
// a vector.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "nimb/NimbObject.h"

// What a segment holds; -1 until first asked.
enum QVJpegSegmentKind : int32_t {
    kJpegSegmentUndetermined = -1,
    kJpegSegmentXmp = 0,
    kJpegSegmentExif = 1,
    kJpegSegmentIrbWithIptc = 2,  // given only by the segment list, never by the data
    kJpegSegmentPhotoshop = 3,
    kJpegSegmentOther = 4,
};

class JFIFItem : public NimbObject {
    NIMB_DECLARE_CLASS(JFIFItem)
public:
    static constexpr uint16_t kAPP0 = 0xFFE0;
    static constexpr uint16_t kAPP1 = 0xFFE1;
    static constexpr uint16_t kAPP13 = 0xFFED;
    // The 16-bit length field counts itself.
    static constexpr size_t kMaxDataLength = 65533;

    JFIFItem();
    ~JFIFItem() override;

    void FreeMembers() override;

    // A segment without data (also used for markers that have no length field).
    virtual NimbErr InitWithMarker(uint16_t marker);
    // A segment with a copy of the given data.
    virtual NimbErr InitWithData(uint16_t marker, std::span<const uint8_t> data);
    // A segment whose data is `data`, a part of `head`, which it keeps alive.
    NimbErr InitWithView(uint16_t marker, std::shared_ptr<const std::vector<uint8_t>> head,
                         std::span<const uint8_t> data);
    // The data as an owned vector (a viewed segment makes its copy here).
    virtual const std::vector<uint8_t>& GetData() const;
    // The data without a copy; valid while the segment lives and is unchanged.
    std::span<const uint8_t> GetBytes() const;
    // Takes the bytes over; the kind stays as it was.
    virtual void SetData(std::vector<uint8_t> data);
    virtual uint16_t GetMarker() const;
    virtual bool IsXMP();
    virtual bool IsExif();
    virtual QVJpegSegmentKind GetKind();
    virtual void SetKind(QVJpegSegmentKind kind);
    // The data length as the file recorded it.
    virtual uint32_t GetLength() const;

    // A "Photoshop 3.0" APP13 segment, the only kind that holds a resource block.
    bool IsPhotoshop();
    // Markers that stand alone, without a length field (RSTn, TEM).
    static bool IsStandaloneMarker(uint16_t marker);
    bool IsStandalone() const { return IsStandaloneMarker(iMarker); }
    // FF bytes that preceded the marker in the file; written back as they were.
    uint32_t GetFillBytes() const { return iFillBytes; }
    void SetFillBytes(uint32_t count) { iFillBytes = count; }

private:
    uint16_t iMarker = 0;
    uint32_t iRecordedLength = 0;
    // Owned data; unused while the segment views its head.
    mutable std::vector<uint8_t> iData;
    // The head viewed and the segment's part of it; null when owned.
    mutable std::shared_ptr<const std::vector<uint8_t>> iHead;
    std::span<const uint8_t> iView;
    QVJpegSegmentKind iKind = kJpegSegmentUndetermined;
    uint32_t iFillBytes = 0;
};
